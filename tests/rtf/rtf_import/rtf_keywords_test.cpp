// rtf_keywords_test.cpp - the generated control-word table of rtf_import against its vocabulary:
// every word reaches its handler and argument, the table holds nothing else, and it is up to date.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "rtf_format.h"
#include "rtf_import_keywords.h"
#include "test_support.h"

namespace {

struct Entry {
    std::string word, handler;
    unsigned arg = 0;
    int line = 0;
};

uint32_t key_of(const std::string& w)
{
    if (w[0] == '#') return (uint32_t)std::stoul(w.substr(1));
    if (w[0] == '\'') return (uint32_t)(uint8_t)w[1] * (uint8_t)w[1];
    uint32_t k = 0;
    for (char c : w) k = rtf_key_add(k, (uint8_t)c);
    return k;
}

std::vector<Entry> vocabulary()
{
    std::ifstream in(std::string(XLAT_SOURCE_DIR) + "/filters/rtf/rtf_import_vocabulary.txt");
    std::vector<Entry> out;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        n++;
        std::istringstream s(line);
        Entry e;
        if (!(s >> e.word)) continue;
        if (e.word[0] == '#' && !(e.word.size() > 1 && isdigit((unsigned char)e.word[1]))) continue;
        s >> e.handler;
        s >> e.arg;
        e.line = n;
        out.push_back(e);
    }
    return out;
}

int find(uint32_t key)
{
    int lo = 0, hi = RTF_KEY_COUNT - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (rtf_keys[mid] == key) return mid;
        if (rtf_keys[mid] < key) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

TEST(RtfKeywords, EveryWordReachesItsHandler)
{
    std::vector<Entry> vocab = vocabulary();
    ASSERT_GT(vocab.size(), 100u);
    std::set<uint32_t> keys;
    for (const Entry& e : vocab) {
        uint32_t k = key_of(e.word);
        keys.insert(k);
        int i = find(k);
        ASSERT_GE(i, 0) << e.word << " (line " << e.line << ") is not in the table";
        EXPECT_STREQ(rtf_handler_names[rtf_key_rows[i].handler], e.handler.c_str()) << e.word;
        EXPECT_EQ(rtf_key_rows[i].arg, e.arg) << e.word;
    }
    // Nothing in the table that the vocabulary does not name.
    for (unsigned i = 0; i < RTF_KEY_COUNT; i++) EXPECT_TRUE(keys.count(rtf_keys[i])) << rtf_keys[i];
    EXPECT_STREQ(rtf_handler_names[rtf_key_rows[RTF_KEY_COUNT].handler], "unknown");
}

TEST(RtfKeywords, KeysAscendStrictly)
{
    for (unsigned i = 1; i < RTF_KEY_COUNT; i++) EXPECT_LT(rtf_keys[i - 1], rtf_keys[i]) << i;
}

TEST(RtfKeywords, SameLettersSameKey)
{
    EXPECT_EQ(rtf_key("dn"), rtf_key("nd"));
    EXPECT_EQ(rtf_key("B"), rtf_key("b"));
    EXPECT_EQ(rtf_key("fi"), rtf_key("IF"));
    EXPECT_EQ(rtf_key("sl"), rtf_key("ls"));
    EXPECT_EQ(rtf_key("rtf"), 36856u);
    // The words the table shares with later RTF words reach the older word's handler.
    struct {
        const char* later;
        const char* handler;
    } shared[] = {{"listtable", "pattern"}, {"fftype", "vertalign"}, {"dplinecob", "clpattern"}};
    for (auto& s : shared) {
        int i = find(rtf_key(s.later));
        ASSERT_GE(i, 0) << s.later;
        EXPECT_STREQ(rtf_handler_names[rtf_key_rows[i].handler], s.handler) << s.later;
        // ...but the row names its own words, so the reader takes the later word as unknown.
        std::string words = rtf_key_rows[i].words;
        EXPECT_EQ(words.find(std::string(s.later) + " "), std::string::npos) << words;
        EXPECT_NE(words, "*");
    }
}

TEST(RtfKeywords, WordsOutsideTheVocabularyAreUnknown)
{
    // (\\u and \\uc are known: Unicode characters are read.)
    for (const char* w : {"rtf", "pc", "vertalb", "shppict", "levelnfc"}) EXPECT_LT(find(rtf_key(w)), 0) << w;
    for (int c : {10, (int)':', (int)'|'}) EXPECT_LT(find((uint32_t)c * (uint32_t)c), 0) << c;
}

TEST(RtfKeywords, GeneratedSourcesAreUpToDate)
{
    std::string out;
    int rc = run_command("python3 '" + std::string(XLAT_SOURCE_DIR) + "/tools/gen_rtf_keywords.py' --check 2>&1", &out);
    EXPECT_EQ(rc, 0) << out;
}

}  // namespace

// plain_text_robustness_test.cpp - random text into every import variant, and random token streams
// into every export variant: each converts with a normal status, without leaks or stray accesses
// (the sanitizer build checks the accesses).
#include <random>

#include "text_test_helpers.h"
#include "token_feed.h"

namespace {

const uint16_t k_export_formats[] = {FMT_TEXT, FMT_TEXT_COLUMNS, FMT_TEXT_DELIMITED, FMT_TEXT_WP51,
                                     FMT_TEXT_UNFORMATTED};

// Bytes a text reader treats specially come often: line ends, tabs, quotes, commas, lead bytes.
std::string random_text(std::mt19937& rng, size_t size)
{
    static const char special[] = "\r\n\t\f\v\",\x81\x9f\xe0\xfc\xa1\xfe\x80\x1a ";
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        uint32_t r = rng() % 10;
        if (r < 5)
            s += (char)('a' + rng() % 26);
        else if (r < 9)
            s += special[rng() % (sizeof special - 1)];
        else
            s += (char)(rng() & 0xFF);
    }
    return s;
}

TEST(PlainTextRobustness, RandomTextConvertsInEveryVariant)
{
    std::string dir = scratch_dir("pt-random-text");
    std::mt19937 rng(20260403);
    const uint16_t imports[] = {FMT_TEXT, FMT_TEXT_DELIMITED, FMT_TEXT_WRAPPED};
    const int pages[] = {1252, 932, 936};
    for (int round = 0; round < 12; ++round) {
        std::string input = random_text(rng, 200 + rng() % 9000);
        uint16_t from = imports[round % 3];
        uint16_t to = k_export_formats[round % 5];
        int page = pages[round % 3];
        TextRun run = convert_bytes(dir, "plain_text_import", from, "plain_text_export", to, input,
                                    [page](ConversionRequest& rq) { rq.in_code_page = rq.out_code_page = page; });
        EXPECT_EQ(run.result.status, ST_OK) << "round " << round << ": " << from << " -> " << to;
    }
}

// Codes the writer acts on, with data bytes that are mostly random, so records carry any value.
TEST(PlainTextRobustness, RandomTokensConvertInEveryVariant)
{
    std::string dir = scratch_dir("pt-random-tokens");
    std::mt19937 rng(4096);
    const uint8_t codes[] = {TK_TEXT,           TK_HARD_RETURN,   TK_SOFT_RETURN, TK_HARD_PAGE,    TK_TAB,
                             TK_INDENT,         TK_END_INDENT,    TK_END_ALIGN,   TK_EXT_CHAR,     TK_HYPH_ALT_CHAR,
                             TK_HYPHEN_EOL,     TK_COLUMNS_ON,    TK_COLUMNS_OFF, TK_GROUP_PAGEFMT, TK_GROUP_DEF,
                             TK_GROUP_TABLE,    TK_GROUP_TABLEPG, TK_GROUP_MERGE, TK_GROUP_HF,     TK_GROUP_DISP,
                             TK_GROUP_GEN,      TK_GROUP_MARK,    TK_GROUP_MISC};
    for (int round = 0; round < 10; ++round) {
        TokenFeed feed;
        for (int i = 0; i < 400; ++i) {
            uint8_t code = codes[rng() % sizeof codes];
            uint8_t sub = (uint8_t)(rng() % 12);
            if (code == TK_GROUP_MERGE) sub = (uint8_t)(rng() % 2 ? TK_MERGE_END_FIELD : rng() % 2 ? TK_MERGE_END_RECORD : TK_MERGE_CMD_98);
            if (code == TK_GROUP_DEF && rng() % 2) sub = TK_DEF_TABLE;
            std::string data(rng() % 2 ? 8 : 700, '\0');
            for (char& c : data) c = (char)(rng() % 3 ? rng() & 0xFF : 0);
            if (code == TK_TEXT) {
                feed.text(random_text(rng, 1 + rng() % 3000));
            } else {
                feed.token(code, sub, data.data(), (uint16_t)data.size());
            }
        }
        for (uint16_t to : k_export_formats) {
            TextRun run = tokens_to_text(dir, to, feed.bytes);
            EXPECT_EQ(run.result.status, ST_OK) << "round " << round << ", format " << to;
        }
    }
}

}  // namespace

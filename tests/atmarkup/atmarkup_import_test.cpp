// atmarkup_import_test.cpp - at-sign markup import: fixtures in both languages, the start check,
// literals, deferred headers, the generated index at the end, long lines and deep nesting.
#include "family_test_util.h"

namespace {

const std::string FROM = "atmarkup_import";

std::string joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

std::vector<std::string> trace(const std::string& body, Status* status = nullptr)
{
    return trace_of(FROM, "\x0f" "device x\x0e" + body, 0, status);
}

struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> expected;
};

TEST(AtMarkupImport, CommandsGiveTheirTokensInBothLanguages)
{
    const std::vector<Case> cases = {
        {"literals", "a@@b @5 @ c", {"TK_TEXT \"a@b @5 @ c\""}},
        {"bold, only the closing bracket closes", "@b[a(b)c]",
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"a(b)c\"", "TK_ATTR_OFF attr=ATTR_BOLD"}},
        {"names are case-blind", "@B(x)", {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"x\"", "TK_ATTR_OFF attr=ATTR_BOLD"}},
        {"italic, English and French", "@i(a)@e{b}",
         {"TK_ATTR_ON attr=ATTR_ITALIC", "TK_TEXT \"a\"", "TK_ATTR_OFF attr=ATTR_ITALIC", "TK_ATTR_ON attr=ATTR_ITALIC",
          "TK_TEXT \"b\"", "TK_ATTR_OFF attr=ATTR_ITALIC"}},
        {"an unknown command keeps its argument", "@unknown(kept)", {"TK_TEXT \"kept\""}},
        {"environment names are not text", "@begin(itemize)x@end(itemize)@debut(liste)y@fin(liste)", {"TK_TEXT \"xy\""}},
        {"footnote, English and French", "a@fnote(n1)b@noteb(n2)",
         {"TK_TEXT \"a\"", "TK_NOTE_FOOTNOTE number=0x0001", "TK_NOTE_NUMBER", "TK_TEXT \"n1\"", "TK_NOTE_FOOTNOTE",
          "TK_TEXT \"b\"", "TK_NOTE_FOOTNOTE number=0x0002", "TK_NOTE_NUMBER", "TK_TEXT \"n2\"", "TK_NOTE_FOOTNOTE"}},
        {"headers wait for the paragraph end", "@header(H1)one\n@entete(H2)two\n",
         {"TK_TEXT \"one\"", "TK_HARD_RETURN", "TK_HF_HEADER_A occurrence=1", "TK_TEXT \"H1\"", "TK_HF_HEADER_A",
          "TK_TEXT \"two\"", "TK_HARD_RETURN", "TK_HF_HEADER_A occurrence=1", "TK_TEXT \"H2\"", "TK_HF_HEADER_A"}},
        {"the index comes at the end", "@index(Term)text\n",
         {"TK_GEN_INDEX_ENTRY heading=\"Term\"", "TK_TEXT \"text\"", "TK_HARD_RETURN", "TK_GEN_DEFINE kind=0x10",
          "TK_END_GENERATED"}},
        {"control bytes", "\x02" "b\x0e\x15u\x0e\x09t\x1c\x1f" "w",
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"b\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_ATTR_ON attr=ATTR_UNDERLINE",
          "TK_TEXT \"u\"", "TK_ATTR_OFF attr=ATTR_UNDERLINE", "TK_TAB", "TK_TEXT \"t\"", "TK_HARD_SPACE", "TK_TEXT \" w\""}},
        {"headings", "@chapter(One)@chapitre[Deux]",
         {"TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"One\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_HARD_RETURN",
          "TK_ATTR_ON attr=ATTR_BOLD", "TK_TEXT \"Deux\"", "TK_ATTR_OFF attr=ATTR_BOLD", "TK_HARD_RETURN"}},
        {"page break", "a@newpage b", {"TK_TEXT \"a\"", "TK_HARD_PAGE", "TK_TEXT \" b\""}},
    };
    for (const Case& c : cases) {
        Status st = 0;
        std::vector<std::string> got = trace(c.body, &st);
        EXPECT_TRUE(conversion_succeeded(st)) << c.what << " " << status_name(st);
        EXPECT_EQ(joined(got), joined(c.expected)) << c.what;
    }
}

TEST(AtMarkupImport, StartIsChecked)
{
    Status st = 0;
    trace_of(FROM, "@b(x)", 0, &st);
    EXPECT_EQ(status_low(st), ST_BAD_FORMAT);
    trace_of(FROM, "", 0, &st);
    EXPECT_EQ(status_low(st), ST_BAD_FORMAT);
    std::vector<std::string> lines = trace_of(FROM, "\r\n\r\n\x0f" "x\x0etext", 0, &st);
    EXPECT_TRUE(conversion_succeeded(st));
    EXPECT_EQ(trace_text(lines), "text ");
    lines = trace_of(FROM, "\x0bL10,R70\nruled", 0, &st);
    EXPECT_TRUE(conversion_succeeded(st));
    EXPECT_EQ(trace_text(lines), "ruled ");
}

TEST(AtMarkupImport, LongLinesAndDeepNestingAreSafe)
{
    Status st = 0;
    std::vector<std::string> lines = trace(std::string(3000, 'x') + "@b(" + std::string(3000, 'y') + ")", &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    EXPECT_EQ(lines.at(0), "TK_TEXT \"" + std::string(2048, 'x') + "\"");
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "@b(@fnote(@header(";
    deep += "core";
    for (int i = 0; i < 200; ++i) deep += ")))";
    lines = trace(deep + "\nafter", &st);
    EXPECT_TRUE(conversion_succeeded(st)) << status_name(st);
    EXPECT_NE(trace_text(lines).find("after"), std::string::npos);
    for (const char* cut : {"@", "@b(", "@index(", "@header(x", "\x04", "\x0c", "@-", "@+(", "@\x0e"}) {
        trace(cut, &st);
        EXPECT_TRUE(conversion_succeeded(st)) << cut << " " << status_name(st);
    }
}

TEST(AtMarkupImport, FixturesConvertToTextWithTheirWords)
{
    struct Fixture {
        const char* name;
        std::vector<std::string> words;
    };
    const Fixture fixtures[] = {{"both_languages.mss", {"bold", "text", "para", "one", "two", "intro", "rest", "kept"}},
                                {"french.mss", {"start", "texte", "avec", "italique", "et", "gras"}}};
    for (const Fixture& f : fixtures) {
        std::string path = std::string(XLAT_SOURCE_DIR) + "/tests/atmarkup/data/" + f.name;
        Converted text = convert_file("atm_text", FROM, "plain_text_export", path);
        ASSERT_TRUE(conversion_succeeded(text.result.status)) << f.name;
        std::vector<std::string> got = words_of(text.output);
        for (const std::string& w : f.words)
            EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << f.name << ": " << w << "\n" << text.output;
    }
}

}  // namespace

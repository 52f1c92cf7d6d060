// wp5x_tokens_test.cpp - WordPerfect 5.x export from token scripts: every group comes back through
// the import, the byte forms of single codes, pictures, objects, nesting, full brackets, failures.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <functional>

#include "wp5x_test_util.h"

namespace {

std::string script_trace(const std::string& script_path)
{
    std::string out = scratch() + "/script.trace";
    ConversionRequest rq = test_request("token_script", "token_trace", script_path, out);
    rq.export_flags_set = true;
    rq.export_flags = DRV_PICTURES | DRV_STYLES | DRV_OBJECTS;
    ConversionResult r = run_conversion(rq);
    EXPECT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    return read_file(out);
}

uint32_t le32_at(const std::string& s, size_t at)
{
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

// The body of a written file: what follows the prefix.
std::string body_of(const std::string& file)
{
    if (file.size() < 16) return "";
    uint32_t at = le32_at(file, 4);
    return at <= file.size() ? file.substr(at) : "";
}

std::string hex_run(const std::string& s)
{
    std::string h;
    char b[4];
    for (unsigned char c : s) {
        snprintf(b, sizeof b, "%02x", c);
        h += b;
    }
    return h;
}

std::vector<std::string> lines_of(const std::string& text) { return trace_lines(text); }

void replace_all(std::string* s, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = s->find(from, at)) != std::string::npos; at += to.size()) s->replace(at, from.size(), to);
}

// A field (name=value) removed from a trace line.
std::string without_field(std::string line, const std::string& name)
{
    size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return line;
    size_t end = at + 1;
    bool quoted = false;
    for (; end < line.size(); ++end) {
        if (line[end] == '"' && line[end - 1] != '\\') quoted = !quoted;
        if (line[end] == ' ' && !quoted) break;
    }
    return line.erase(at, end - at);
}

// What the format cannot carry as the token stream has it, as changes of the script's own trace:
// after them, the import of the written file must give exactly the same lines.
struct Carried {
    const char* what;
    std::function<void(std::vector<std::string>*)> apply;
};

void each_line(std::vector<std::string>* lines, const std::function<void(std::string*)>& f)
{
    for (std::string& l : *lines) f(&l);
}

const Carried NOT_CARRIED[] = {
    {"the binding packet's flags carry the writer's mark 0x08",
     [](std::vector<std::string>* v) { each_line(v, [](std::string* l) { replace_all(l, "TK_DOC_BINDING flags=0x01", "TK_DOC_BINDING flags=0x09"); }); }},
    {"the summary's creation date, name and type are fixed fields padded with spaces",
     [](std::vector<std::string>* v) {
         each_line(v, [](std::string* l) {
             if (l->compare(0, 14, "TK_DOC_SUMMARY") != 0) return;
             replace_all(l, "created=\"Dec 15, 2026\"", "created=\"Dec 15, 2026" + std::string(13, ' ') + "\"");
             replace_all(l, "title=\"Every group\"", "title=\"Every group" + std::string(57, ' ') + "\"");
             replace_all(l, "doc_type=\"test\"", "doc_type=\"test" + std::string(16, ' ') + "\"");
         });
     }},
    {"a face name comes from the typeface the reader resolves, and typeface numbers are the writer's own",
     [](std::vector<std::string>* v) {
         each_line(v, [](std::string* l) {
             for (const char* f : {"face_name", "family", "output_name", "flags", "pool_index", "typeface_class_bytes",
                                   "font.face_name", "font.family", "font.output_name", "font.flags", "font.pool_index",
                                   "font.typeface_class_bytes"})
                 if (l->compare(0, 15, "TK_FONT_CHANGE ") == 0 || l->compare(0, 20, "TK_DOC_INITIAL_FONT ") == 0)
                     *l = without_field(*l, f);
         });
     }},
    {"an entry of the table of authorities with only a short form still ends with a closing token",
     [](std::vector<std::string>* v) {
         for (size_t i = 0; i < v->size(); ++i)
             if ((*v)[i].find("TK_GEN_TOA_ENTRY section=0x20") == 0) v->insert(v->begin() + (long)i + 1, "TK_GEN_TOA_ENTRY");
     }},
    {"a comment ends with a space",
     [](std::vector<std::string>* v) { each_line(v, [](std::string* l) { replace_all(l, "TK_TEXT \"a comment\"", "TK_TEXT \"a comment \""); }); }},
    {"box text records the length of the text it holds",
     [](std::vector<std::string>* v) { each_line(v, [](std::string* l) { replace_all(l, "TK_BOXTEXT rotation=1 char_count=6", "TK_BOXTEXT rotation=1 char_count=6 source_text_length=7"); }); }},
    {"a table definition comes back with the number of its rows",
     [](std::vector<std::string>* v) { each_line(v, [](std::string* l) { if (l->compare(0, 13, "TK_DEF_TABLE ") == 0) *l += " row_count=2"; }); }},
    {"a cell with a formula is flagged and carries the file formula's kind and length",
     [](std::vector<std::string>* v) {
         each_line(v, [](std::string* l) {
             replace_all(l, "TK_TABLE_CELL col_span=0x01 row_span=1 formula=",
                         "TK_TABLE_CELL flags=0x20 col_span=0x01 row_span=1 ext_flags=0x01 wp_formula_length=11 formula=");
         });
     }},
    {"paragraph spacing becomes hard returns (before now, after at the next hard return)",
     [](std::vector<std::string>* v) {
         for (size_t i = 0; i < v->size(); ++i)
             if ((*v)[i].find("TK_MARK_PARA_SPACING") == 0) {
                 (*v)[i] = "TK_HARD_RETURN";
                 v->insert(v->begin() + (long)i + 1, "TK_HARD_RETURN");
                 for (size_t k = i + 2; k < v->size(); ++k)
                     if ((*v)[k] == "TK_HARD_RETURN") {
                         v->insert(v->begin() + (long)k, "TK_HARD_RETURN");
                         break;
                     }
                 break;
             }
     }},
};

// Every group the writer handles, written as 5.1 and read back by the import.
TEST(Wp5xTokens, EveryGroupComesBackThroughTheImport)
{
    std::string script = std::string(XLAT_SOURCE_DIR) + "/tests/wordperfect/wordperfect5_export/data/every_group.script";
    ExportRun run = export_file("token_script", script, "every_group.wp");
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    EXPECT_EQ(run.result.leaked_blocks, 0u);
    std::vector<std::string> want = lines_of(script_trace(script));
    ASSERT_GT(want.size(), 150u);
    for (const Carried& c : NOT_CARRIED) c.apply(&want);
    std::vector<std::string> got = lines_of(reimport_trace(run.output));
    for (const Carried& c : NOT_CARRIED)
        if (std::string(c.what).find("face name") != std::string::npos) c.apply(&got);
    size_t same = 0;
    while (same < got.size() && same < want.size() && got[same] == want[same]) ++same;
    EXPECT_TRUE(same == got.size() && same == want.size())
        << "line " << same + 1 << "\n  got:  " << (same < got.size() ? got[same] : "(end)")
        << "\n  want: " << (same < want.size() ? want[same] : "(end)");
    if (have_tool("wpd2text")) {
        std::string text = tool_output("wpd2text '" + run.output + "'");
        for (const char* w : {"Left column.", "Right column.", "Styled", "indented", "An endnote.", "a footnote."})
            EXPECT_NE(text.find(w), std::string::npos) << w;
    }
}

// Byte forms of single tokens: the body written for a short script.
struct BodyCase {
    const char* name;
    uint16_t format;
    const char* script;
    const char* body;  // hexadecimal
};
const BodyCase BODY_CASES[] = {
    {"attribute 18 is written as small caps", FMT_WP51, "TK_ATTR_ON attr=ATTR_ALL_CAPS", "c30fc3"},
    {"justification on is a group in 5.1", FMT_WP51, "TK_JUSTIFY_ON", "d006060001010600" "06d0"},
    {"justification on is a byte in 5.0", FMT_WP50, "TK_JUSTIFY_ON", "81"},
    {"a sub-code beyond its group's table writes nothing", FMT_WP51, "TK_GROUP_PAGEFMT sub=12", ""},
    {"hidden text is left out whole", FMT_WP51, "TK_MARK_HIDDEN\nTK_TEXT \"x\"\nTK_MARK_HIDDEN value=0x80\nTK_TEXT \"y\"", "79"},
    {"a 5.0 field merge code and its argument's end", FMT_WP50, "TK_MERGE_FIELD\nTK_TEXT \"a~b\"", "06615e62"},
    {"an entry with only a short form is one closed group", FMT_WP51,
     "TK_GEN_TOA_ENTRY section=0x20 short_form=\"Short\"", "d7040c00200053686f7274000c0004d7"},
    {"an end of indent writes the margins of the last margin group", FMT_WP51,
     "TK_PAGEFMT_LR_MARGINS left=1000 right=1000\nTK_PAGEFMT_LR_MARGINS left=600 right=600\nTK_END_INDENT",
     "d0010c00b004b004e803e8030c0001d0d0010c00e803e80358025802" "0c0001d0c658025802c6"},
    {"a header: fixed content, text, patched length", FMT_WP51, "TK_HF_HEADER_A occurrence=1 height=300\nTK_TEXT \"Hi\"\nTK_HF_HEADER_A",
     "d5001800" "00000000000000" "012c01" "0000000000000000" "4869" "180000d5"},
    {"a cell whose formula is only a number carries none", FMT_WP51,
     "TK_DEF_TABLE column_count=1 width=[1200]\n"
     "TK_TABLE_CELL col_span=1 row_span=1 formula=#1e0000000000001440010035 formula_length=12",
     "...dc000f00" "00000101" "00000000" "0000" "00" "0f0000dc"},
    {"a cell outside a table is left out, its text stays", FMT_WP51, "TK_TABLE_CELL col_span=1\nTK_TEXT \"x\"", "78"},
    {"a plain tab character is a left tab", FMT_WP51, "TK_TAB_CHAR", "c1" "00" "0000" "0000" "0000" "c1"},
    {"a code reference to no function writes nothing", FMT_WP51, "TK_MISC_CODE_REF high=0xfb low=0x20", ""},
    {"a code reference to bold on", FMT_WP51, "TK_MISC_CODE_REF high=0xfc low=0x72", "d9080700c30cc3070008d9"},
};

TEST(Wp5xTokens, BodyBytesOfSingleTokens)
{
    int n = 0;
    for (const BodyCase& c : BODY_CASES) {
        ExportOptions o;
        o.export_format = c.format;
        ExportRun run = export_script(std::string(c.script) + "\n", "case" + std::to_string(n++), o);
        ASSERT_TRUE(conversion_succeeded(run.status)) << c.name << " " << status_name(run.status);
        std::string got = hex_run(body_of(run.bytes)), want = c.body;
        if (want.compare(0, 3, "...") == 0) {  // only the end of the body
            want = want.substr(3);
            got = got.size() > want.size() ? got.substr(got.size() - want.size()) : got;
        }
        EXPECT_EQ(got, want) << c.name;
    }
}

// Text the writer leaves out is reported, and the document is still written.
TEST(Wp5xTokens, DroppedTextIsReported)
{
    struct Case {
        const char* name;
        const char* script;
        uint32_t runs;  // 0: nothing is left out
    };
    const Case cases[] = {
        {"hidden text", "TK_MARK_HIDDEN\nTK_TEXT \"x\"\nTK_TEXT \"z\"\nTK_MARK_HIDDEN value=0x80\nTK_TEXT \"y\"\n", 2},
        {"watermark", "TK_HF_WATERMARK_A\nTK_TEXT \"x\"\nTK_HF_WATERMARK_A\nTK_TEXT \"y\"\n", 1},
        {"a cell past the 32nd column",
         "TK_DEF_TABLE column_count=1 width=[1200]\nTK_TABLE_CELL column=40 col_span=1 row_span=1\nTK_TEXT \"x\"\n"
         "TK_TABLE_OFF\nTK_TEXT \"y\"\n",
         1},
        {"an empty hidden region", "TK_MARK_HIDDEN\nTK_MARK_HIDDEN value=0x80\nTK_TEXT \"y\"\n", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        ExportRun run = export_script(c.script, "dropped" + std::to_string(n++));
        ASSERT_TRUE(conversion_succeeded(run.status)) << c.name << " " << status_name(run.status);
        if (!c.runs) {
            EXPECT_TRUE(run.result.losses.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(run.result.losses.size(), 1u) << c.name;
        EXPECT_EQ(run.result.losses[0].kind, (Status)ST_LEFT_OUT) << c.name;
        EXPECT_EQ(run.result.losses[0].count, c.runs) << c.name;
    }
}

TEST(Wp5xTokens, ParagraphBorderEndsWithItsSubCode)
{
    ExportRun run = export_script("TK_DEF_PARA_BORDER border=#0102\n", "border");
    std::string body = body_of(run.bytes);
    ASSERT_EQ(body.size(), 61u);
    EXPECT_EQ(hex_run(body.substr(body.size() - 2)), "11d2");
}

TEST(Wp5xTokens, FiveZeroTableBecomesParallelColumns)
{
    ExportOptions o;
    o.export_format = FMT_WP50;
    ExportRun run = export_script("TK_DEF_TABLE column_count=2 left_edge=120 gutter_left=10 gutter_right=10 width=[240,240]\n",
                                  "table50", o);
    std::string body = body_of(run.bytes);
    ASSERT_EQ(body.size(), 202u);
    EXPECT_EQ(hex_run(body.substr(0, 4)), "d201c600");
    // Count byte with the parallel kind, then the edges 130/350 and 370/590.
    EXPECT_EQ(hex_run(body.substr(101, 9)), "42" "8200" "5e01" "7201" "4e02");
}

// A document without document-level tokens: header, an index block of unused entries, the last
// block, the binding packet and a zero picture count, then the body.
TEST(Wp5xTokens, NoDocumentRecordsGiveTheBarePrefix)
{
    ExportRun run = export_script("TK_TEXT \"Hi\"\n", "bare");
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    std::string unused = bytes({0xFF, 0xFF}) + std::string(8, '\0');
    std::string want = bytes({0xFF, 'W', 'P', 'C'}) + le32(126) + bytes({1, 0x0A, 0, 1}) + le16(0) + le16(0) +
                       le16(0xFFFB) + le16(5) + le16(50) + le32(66) + unused + unused + unused + unused +
                       le16(0xFFFB) + le16(5) + le16(50) + le32(0) + le16(6) + le32(8) + le32(116) + le16(8) + le32(2) +
                       le32(124) + std::string(20, '\0') + bytes({0x08, 0x00, 0x7C, 0x00, 0x78, 0x00, 0x00, 0x00}) +
                       le16(0) + "Hi";
    EXPECT_EQ(hex_run(run.bytes), hex_run(want));
}

// Two picture tokens of one and of two pictures: the graphics packet has three lengths, each right.
TEST(Wp5xTokens, PictureStreamsKeepEveryLength)
{
    std::string script =
        "TK_DOC_PICTURE stream=8 count=1 format=725\n  | 04000000a1a2a3a4\n"
        "TK_DOC_PICTURE stream=13 count=2 format=725\n  | 0200000003000000b1b2c1c2c3\n"
        "TK_DOC_OBJECT stream=11 count=1\n  | 0100" "41" "04000000d1d2d3d4\n"
        "TK_BOX_FIGURE number=0x0020 contents=0x80\nTK_BOX_FIGURE\nTK_TEXT \"after\"\n";
    ExportRun run = export_script(script, "pictures");
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    std::string trace = reimport_trace(run.output);
    EXPECT_NE(trace.find("TK_DOC_PICTURE stream=21 count=3 format=725\n  | 040000000200000003000000a1a2a3a4b1b2c1c2c3\n"),
              std::string::npos) << trace;
    EXPECT_NE(trace.find("TK_DOC_OBJECT stream=11 count=1\n  | 01004104000000d1d2d3d4\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("TK_TEXT \"after\""), std::string::npos);
}

// A picture that cannot be converted is left out and reported; the conversion still succeeds.
TEST(Wp5xTokens, FailedPictureConversionIsReported)
{
    std::string script = "TK_DOC_START\nTK_DOC_PICTURE stream=4 count=1 format=729\n  | 01020304\n"
                         "TK_BOX_FIGURE number=0x0020 contents=0x80 width=1200\nTK_BOX_FIGURE\nTK_TEXT \"text\"\n";
    ExportRun run = export_script(script, "badpicture");
    EXPECT_EQ(run.status, ST_OK);
    ASSERT_EQ(run.result.losses.size(), 1u);
    EXPECT_EQ(run.result.losses[0].kind, (Status)ST_OBJECT_FAILED);
    EXPECT_EQ(run.result.losses[0].count, 1u);
    EXPECT_EQ(run.result.leaked_blocks, 0u);
}

// The box of a picture that failed is not written, with or without its closing token: a box left
// open would take every word after it (an importer may send no closing token for a picture's box).
TEST(Wp5xTokens, FailedPictureBoxKeepsTheTextAfterIt)
{
    const char* closes[] = {"", "TK_BOX_FIGURE\n"};
    for (uint16_t format : {uint16_t(0), uint16_t(FMT_WP50)})
        for (const char* close : closes) {
            std::string script = std::string("TK_DOC_START\nTK_TEXT \"Bitmap\"\nTK_DOC_PICTURE stream=4 count=1 format=729\n") +
                                 "  | 01020304\nTK_BOX_FIGURE number=0x0020 contents=0x80 width=1200\n" + close +
                                 "TK_TEXT \" here.\"\nTK_HARD_RETURN\nTK_TEXT \"more\"\n";
            ExportOptions o;
            o.export_format = format;
            ExportRun run = export_script(script, "picturebox" + std::to_string(format) + (*close ? "c" : ""), o);
            EXPECT_EQ(run.status, ST_OK) << format << close;
            EXPECT_EQ(run.result.losses.size(), 1u) << format << close;
            std::string trace = reimport_trace(run.output, format);
            EXPECT_EQ(trace.find("TK_BOX_FIGURE"), std::string::npos) << trace;
            EXPECT_NE(trace.find("here."), std::string::npos) << trace;
            EXPECT_NE(trace.find("TK_TEXT \"more\""), std::string::npos) << trace;
            EXPECT_EQ(words_of(tool_output("wpd2text " + run.output)), (std::vector<std::string>{"Bitmap", "here", "more"}));
        }
}

// 5.0 has no equation boxes: the box and its source are left out and reported; 5.1 keeps them.
TEST(Wp5xTokens, EquationSourceStaysOutOfTheFiveZeroBody)
{
    std::string script = "TK_DOC_START\nTK_TEXT \"Before\"\nTK_HARD_RETURN\nTK_BOX_EQUATION number=0x0020\n"
                         "TK_TEXT \"x~=~{1}over{2}\"\nTK_BOX_EQUATION\nTK_TEXT \"After\"\nTK_HARD_RETURN\n";
    for (uint16_t format : {uint16_t(FMT_WP50), uint16_t(0)}) {
        ExportOptions o;
        o.export_format = format;
        ExportRun run = export_script(script, "equation" + std::to_string(format), o);
        ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
        std::string trace = reimport_trace(run.output, format);
        EXPECT_NE(trace.find("TK_TEXT \"After\""), std::string::npos) << trace;
        if (format == FMT_WP50) {
            EXPECT_EQ(trace.find("over"), std::string::npos) << trace;
            EXPECT_EQ(words_of(tool_output("wpd2text " + run.output)), (std::vector<std::string>{"Before", "After"}));
            ASSERT_EQ(run.result.losses.size(), 1u);
            EXPECT_EQ(run.result.losses[0].kind, (Status)ST_LEFT_OUT);
        } else {
            EXPECT_NE(trace.find("TK_BOX_EQUATION"), std::string::npos) << trace;
            EXPECT_TRUE(run.result.losses.empty());
        }
    }
}

// A file whose header names minor version 0 is read as 5.0 when no format is named (a tab's
// current position is a 5.0 field there); a named format stays the reader's choice.
TEST(Wp5xTokens, MinorVersionZeroIsReadAsFiveZero)
{
    ExportOptions o;
    o.export_format = FMT_WP50;
    ExportRun run = export_script("TK_DOC_START\nTK_TAB kind=0x00 current=1200 target=2400\nTK_TEXT \"a\"\n", "minor0", o);
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    ASSERT_GT(run.bytes.size(), 11u);
    EXPECT_EQ(run.bytes[11], 0);
    std::string unnamed = reimport_trace(run.output), as50 = reimport_trace(run.output, FMT_WP50);
    EXPECT_EQ(unnamed, as50);
    EXPECT_NE(as50.find("TK_TAB current=1200 target=2400"), std::string::npos) << as50;
    EXPECT_NE(reimport_trace(run.output, FMT_WP51), as50);
}

// A language code in the initial codes is written there and comes back.
TEST(Wp5xTokens, InitialLanguageIsKept)
{
    ExportRun run = export_script("TK_DOC_INITIAL_CODES\nTK_SET_LANGUAGE code=\"UK\"\nTK_DOC_INITIAL_CODES\nTK_TEXT \"x\"\n",
                                  "language");
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    std::string trace = reimport_trace(run.output);
    EXPECT_NE(trace.find("TK_DOC_INITIAL_CODES\nTK_SET_LANGUAGE code=\"UK\"\nTK_DOC_INITIAL_CODES\n"), std::string::npos) << trace;
    EXPECT_TRUE(run.result.losses.empty());
}

// Boxes in boxes and notes in notes: every group is whole and comes back nested as it was.
TEST(Wp5xTokens, NestedBracketsStayBalanced)
{
    std::string script = "TK_BOX_TEXT number=0x0020 width=4800 contents=0x10\nTK_TEXT \"outer\"\n"
                         "TK_BOX_TEXT number=0x0040 width=2400 contents=0x10\nTK_TEXT \"inner\"\nTK_BOX_TEXT\n"
                         "TK_TEXT \"outer again\"\nTK_BOX_TEXT\n"
                         "TK_NOTE_FOOTNOTE number=0x0001\nTK_TEXT \"note\"\nTK_NOTE_FOOTNOTE number=0x0002\n"
                         "TK_TEXT \"note in note\"\nTK_NOTE_FOOTNOTE\nTK_TEXT \"note again\"\nTK_NOTE_FOOTNOTE\n"
                         "TK_TEXT \"body\"\n";
    ExportRun run = export_script(script, "nested");
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    std::vector<std::string> got = lines_of(reimport_trace(run.output));
    std::vector<std::string> want = {
        "TK_BOX_TEXT number=0x0020 width=4800 contents=0x10", "TK_TEXT \"outer\"",
        "TK_BOX_TEXT number=0x0040 width=2400 contents=0x10", "TK_TEXT \"inner\"", "TK_BOX_TEXT",
        "TK_TEXT \"outer again\"", "TK_BOX_TEXT", "TK_NOTE_FOOTNOTE number=0x0001", "TK_TEXT \"note\"",
        "TK_NOTE_FOOTNOTE number=0x0002", "TK_TEXT \"note in note\"", "TK_NOTE_FOOTNOTE", "TK_TEXT \"note again\"",
        "TK_NOTE_FOOTNOTE", "TK_TEXT \"body\""};
    std::vector<std::string> body;
    for (const std::string& l : got)
        if (l.compare(0, 7, "TK_DOC_") != 0) body.push_back(l);
    EXPECT_EQ(body, want);
}

// A short-form authority entry ends at once; the importer's empty closing token after it writes
// nothing, so the text after it stays in the body, and a full entry still takes the text up to its end.
TEST(Wp5xTokens, ShortAuthorityEntryEndsAtOnce)
{
    std::string script = "TK_TEXT \"Before \"\nTK_GEN_TOA_ENTRY section=0x20 short_form=\"Short\"\nTK_GEN_TOA_ENTRY\n"
                         "TK_TEXT \" after the entry.\"\nTK_HARD_RETURN\n"
                         "TK_GEN_TOA_ENTRY section=0x01 short_form=\"S\"\nTK_TEXT \"Full form\"\nTK_GEN_TOA_ENTRY\n"
                         "TK_TEXT \"Second paragraph.\"\nTK_HARD_RETURN\n";
    ExportRun run = export_script(script, "toa");
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    std::vector<std::string> body;
    for (const std::string& l : trace_lines(reimport_trace(run.output)))
        if (l.compare(0, 7, "TK_DOC_") != 0) body.push_back(l);
    std::vector<std::string> want = {"TK_TEXT \"Before \"", "TK_GEN_TOA_ENTRY section=0x20 short_form=\"Short\"",
                                     "TK_GEN_TOA_ENTRY", "TK_TEXT \" after the entry.\"", "TK_HARD_RETURN",
                                     "TK_GEN_TOA_ENTRY section=0x01 short_form=\"S\"", "TK_TEXT \"Full form\"",
                                     "TK_GEN_TOA_ENTRY", "TK_TEXT \"Second paragraph.\"", "TK_HARD_RETURN"};
    EXPECT_EQ(body, want);
    if (!have_tool("wpd2text")) GTEST_SKIP() << "libwpd-tools is not installed";
    std::vector<std::string> words = words_of(tool_output("wpd2text '" + run.output + "'"));
    for (const char* w : {"Before", "after", "entry", "Second", "paragraph"})
        EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << w;
}

// A box has one caption: later caption markers inside it write nothing, their text stays in the box.
TEST(Wp5xTokens, OneCaptionPerBox)
{
    ExportRun run = export_script("TK_BOX_FIGURE number=0x0020 width=1200\nTK_MARK_CAPTION\nTK_TEXT \"first\"\nTK_MARK_CAPTION\n"
                                  "TK_MARK_CAPTION\nTK_TEXT \"second\"\nTK_MARK_CAPTION\nTK_BOX_FIGURE\nTK_TEXT \"after\"\n",
                                  "captions");
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    std::vector<std::string> body;
    for (const std::string& l : trace_lines(reimport_trace(run.output)))
        if (l.compare(0, 7, "TK_DOC_") != 0) body.push_back(l);
    std::vector<std::string> want = {"TK_BOX_FIGURE number=0x0020 width=1200", "TK_MARK_CAPTION", "TK_TEXT \"first\"",
                                     "TK_MARK_CAPTION", "TK_TEXT \"second\"", "TK_BOX_FIGURE", "TK_TEXT \"after\""};
    EXPECT_EQ(body, want);
}

// A header longer than a group's length word can say: its text is cut where it still fits, the
// group closes with a right length and the body goes on after it.
TEST(Wp5xTokens, OverlongBracketIsCutNotWrapped)
{
    std::string script = "TK_HF_HEADER_A occurrence=1\n";
    std::string run_text(2000, 'x');
    for (int i = 0; i < 40; ++i) script += "TK_TEXT \"" + run_text + "\"\n";
    script += "TK_HF_HEADER_A\nTK_TEXT \"after\"\n";
    ExportRun run = export_script(script, "long");
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    std::string body = body_of(run.bytes);
    ASSERT_GT(body.size(), 20u);
    uint16_t length = (uint8_t)body[2] | (uint8_t)body[3] << 8;
    ASSERT_GT(length, 50000u);
    ASSERT_LE(4u + length, body.size());
    EXPECT_EQ(hex_run(body.substr(length, 4)), hex_run(le16(length) + bytes({0x00, 0xD5})));
    EXPECT_EQ(body.substr(4u + length), "after");
    std::string trace = reimport_trace(run.output);
    EXPECT_NE(trace.find("TK_TEXT \"after\""), std::string::npos);
}

// A failed write, at any point of the conversion or of the file's assembly, ends it with a status.
TEST(Wp5xTokens, EveryFailedWriteIsAStatus)
{
    std::string script = "TK_DOC_SUMMARY author=\"me\"\nTK_DOC_STYLE_DEF name=\"S\" number=0\nTK_ATTR_ON attr=ATTR_BOLD\n"
                         "TK_DOC_STYLE_DEF\nTK_DOC_START\nTK_DOC_PICTURE stream=8 count=1 format=725\n  | 04000000a1a2a3a4\n"
                         "TK_TEXT \"body\"\nTK_HF_HEADER_A occurrence=1\nTK_TEXT \"h\"\nTK_HF_HEADER_A\n"
                         "TK_FONT_CHANGE point_size=600 flags=0x10 face_name=\"Roman\"\nTK_HARD_RETURN\n";
    ExportRun good = export_script(script, "faults");
    ASSERT_TRUE(conversion_succeeded(good.status)) << status_name(good.status);
    uint32_t writes = good.result.writes;
    ASSERT_GT(writes, 10u);
    for (uint32_t n = 1; n <= writes; ++n) {
        ExportOptions o;
        o.faults.fail_write = n;
        ExportRun run = export_script(script, "faults", o);
        EXPECT_FALSE(conversion_succeeded(run.status)) << "write " << n << " of " << writes;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << "write " << n;
    }
    for (uint32_t n = 1; n <= good.result.allocations; ++n) {
        ExportOptions o;
        o.faults.fail_allocation = n;
        ExportRun run = export_script(script, "faults", o);
        EXPECT_FALSE(conversion_succeeded(run.status)) << "allocation " << n;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << "allocation " << n;
    }
}

// The double-byte edition: row 1 of set 11 and the JIS sets as pairs, half-width katakana as
// extended characters; all read back as the same characters.
TEST(Wp5xTokens, DoubleBytePairs)
{
    ExportOptions o;
    o.export_format = FMT_WP51_DBCS;
    o.out_code_page = 932;
    ExportRun run = export_script("TK_EXT_CHAR number=0 set=11\nTK_EXT_CHAR number=93 set=11\n"
                                  "TK_EXT_CHAR number=0xb1 set=11\nTK_EXT_CHAR number=109 set=36\nTK_TEXT \"a b\"\n",
                                  "dbcs", o);
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    std::string body = body_of(run.bytes);
    EXPECT_NE(hex_run(body).find("2221227ec0b10bc024302161202162"), std::string::npos) << hex_run(body);
    std::string trace = reimport_trace(run.output, FMT_WP51_DBCS);
    for (const char* c : {"TK_EXT_CHAR set=11", "TK_EXT_CHAR number=93 set=11", "TK_EXT_CHAR number=177 set=11",
                          "TK_EXT_CHAR number=109 set=36"})
        EXPECT_NE(trace.find(std::string(c) + "\n"), std::string::npos) << c << "\n" << trace;
}

// The packets of a written file's index: (type, length) in order.
std::vector<std::pair<uint16_t, uint32_t>> packets_of(const std::string& file)
{
    std::vector<std::pair<uint16_t, uint32_t>> out;
    uint32_t at = 16;
    for (int blocks = 0; at && at + 50 <= file.size() && blocks < 100; ++blocks) {
        for (uint32_t e = at + 10; e < at + 50; e += 10) {
            uint16_t type = (uint8_t)file[e] | (uint8_t)file[e + 1] << 8;
            if (type != 0 && type != 0xFFFF) out.push_back({type, le32_at(file, e + 2)});
        }
        at = le32_at(file, at + 6);
    }
    return out;
}

// Style packets number their part-length words 1, 2, 3, ... across the document.
TEST(Wp5xTokens, StyleSequenceWords)
{
    ExportRun run = export_script("TK_DOC_STYLE_DEF name=\"A\" number=0\nTK_ATTR_ON attr=ATTR_BOLD\nTK_DOC_STYLE_PART2\n"
                                  "TK_ATTR_OFF attr=ATTR_BOLD\nTK_DOC_STYLE_DEF\nTK_DOC_STYLE_DEF name=\"B\" number=1\n"
                                  "TK_HARD_RETURN\nTK_DOC_STYLE_DEF\nTK_TEXT \"x\"\n", "sequence");
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    const std::string& f = run.bytes;
    std::vector<std::string> heads;
    for (uint32_t e = 16 + 10; e < 16 + 50; e += 10) {
        uint16_t type = (uint8_t)f[e] | (uint8_t)f[e + 1] << 8;
        if (type < 256 || type > 511) continue;
        uint32_t at = le32_at(f, e + 6);
        heads.push_back(std::to_string(type) + ":" + hex_run(f.substr(at + 78, 10)) + ":" + std::to_string(le32_at(f, e + 2)));
    }
    // Part 1 (3 bytes), sequence 1, part 2 (3 bytes), sequence 2, no part 3; then 1 byte, 3, 0, 4, 0.
    std::vector<std::string> want = {"256:03000100030002000000:94", "257:01000300000004000000:89"};
    EXPECT_EQ(heads, want);
}

// The double-byte edition's own items, its text and its default initial codes.
TEST(Wp5xTokens, DoubleByteItemsComeBack)
{
    std::string script = "TK_DBCS_SUB0\nTK_DBCS_OVERLAY values=[1,2,3,4,5,6,7,8]\nTK_EXT_CHAR number=109 set=36\n"
                         "TK_DBCS_OVERLAY\nTK_DBCS_SUB2 value_0=0x01 value_1=0x0203 value_3=0x0405 value_5=0x06\n"
                         "TK_DBCS_SETTING setting=0x02\nTK_DBCS_SUB4 kind=0x01 value_1=0x0010 value_3=0x0020\n"
                         "TK_DBCS_SUB4 value_1=240\nTK_TEXT \"Mixed text\"\nTK_EXT_CHAR set=43\nTK_HARD_RETURN\n";
    ExportOptions o;
    o.export_format = FMT_WP51_DBCS;
    o.out_code_page = 932;
    ExportRun run = export_script(script, "dbcs_items", o);
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    EXPECT_EQ((uint8_t)run.bytes[9], 0x3A);
    std::vector<std::pair<uint16_t, uint32_t>> packets = packets_of(run.bytes);
    EXPECT_NE(std::find(packets.begin(), packets.end(), std::make_pair((uint16_t)768, (uint32_t)8)), packets.end());
    // No initial codes came: the defaults, without the hyphenation code under code page 932.
    EXPECT_NE(std::find(packets.begin(), packets.end(), std::make_pair((uint16_t)3, (uint32_t)867)), packets.end());
    TraceOptions t;
    t.format = FMT_WP51_DBCS;
    t.flags_set = true;
    t.export_flags = DRV_PICTURES | DRV_STYLES | DRV_OBJECTS | DRV_DBCS;
    std::vector<std::string> lines = trace_lines(wp5_trace_file(run.output, t).trace);
    std::vector<std::string> body;
    bool initial = false;
    for (const std::string& l : lines) {
        if (l == "TK_DOC_INITIAL_CODES") {
            initial = !initial;
            continue;
        }
        if (!initial && l.compare(0, 7, "TK_DOC_") != 0) body.push_back(l);
    }
    std::vector<std::string> want = {
        "TK_DBCS_SUB0", "TK_DBCS_OVERLAY values=[0x0001,0x0002,0x0003,0x0004,0x0005,0x0006,0x0007,0x0008]", "TK_EXT_CHAR number=109 set=36", "TK_DBCS_OVERLAY",
        "TK_DBCS_SUB2 value_0=0x01 value_1=0x0203 value_3=0x0405 value_5=0x06", "TK_DBCS_SETTING setting=0x02",
        "TK_DBCS_SUB4 kind=0x01 value_1=16 value_3=32",
        "TK_PAGEFMT_LINE_HEIGHT height=240",  // a double-byte line height of kind 0 is the plain line height
        "TK_TEXT \"Mixed text\"", "TK_EXT_CHAR set=43", "TK_HARD_RETURN"};
    EXPECT_EQ(body, want);
}

// Initial codes of the double-byte edition: the document's own groups, then the defaults it lacks.
TEST(Wp5xTokens, DoubleByteInitialCodesGetTheMissingDefaults)
{
    ExportOptions o;
    o.export_format = FMT_WP51_DBCS;
    o.out_code_page = 932;
    ExportRun run = export_script("TK_DOC_INITIAL_CODES\nTK_PAGEFMT_TB_MARGINS top=600 bottom=700\n"
                                  "TK_SET_LANGUAGE code=\"DE\"\nTK_DOC_INITIAL_CODES\nTK_TEXT \"x\"\n", "dbcs_initial", o);
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    TraceOptions t;
    t.format = FMT_WP51_DBCS;
    t.flags_set = true;
    t.export_flags = DRV_PICTURES | DRV_STYLES | DRV_OBJECTS | DRV_DBCS;
    std::vector<std::string> initial;
    bool in = false;
    for (const std::string& l : trace_lines(wp5_trace_file(run.output, t).trace)) {
        if (l == "TK_DOC_INITIAL_CODES") in = !in;
        else if (in) initial.push_back(l.substr(0, l.find(' ')) + (l.find("TB_MARGINS") != std::string::npos ? l.substr(l.find(' ')) : ""));
    }
    // The language inside the initial codes is the edition's own; the margins are the document's.
    std::vector<std::string> want = {"TK_PAGEFMT_TB_MARGINS top=600 bottom=700", "TK_SET_LANGUAGE", "TK_PAGEFMT_PAGE_SIZE",
                                     "TK_PAGEFMT_LR_MARGINS", "TK_PAGEFMT_TAB_SET", "TK_MISC_LEADING",
                                     "TK_DEF_FOOTNOTE_OPTS", "TK_DEF_ENDNOTE_OPTS"};
    EXPECT_EQ(initial, want);
}

// The token stream ends inside brackets: they are closed, and the file reads.
TEST(Wp5xTokens, BracketsLeftOpenAreClosedAtTheEnd)
{
    ExportRun run = export_script("TK_TEXT \"start\"\nTK_NOTE_FOOTNOTE number=0x0001\nTK_MISC_COMMENT\nTK_TEXT \"unended\"\n", "open");
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    std::vector<std::string> lines = trace_lines(reimport_trace(run.output));
    std::vector<std::string> want = {"TK_TEXT \"start\"", "TK_NOTE_FOOTNOTE number=0x0001", "TK_MISC_COMMENT",
                                     "TK_TEXT \"unended \"", "TK_MISC_COMMENT", "TK_NOTE_FOOTNOTE"};
    std::vector<std::string> body;
    for (const std::string& l : lines)
        if (l.compare(0, 7, "TK_DOC_") != 0) body.push_back(l);
    EXPECT_EQ(body, want);
}

// Records that come after the prefix was written (an importer without 252/0 put body tokens
// first): a late style definition is left out with its codes, a late picture is reported.
TEST(Wp5xTokens, LateDocumentRecords)
{
    ExportRun run = export_script("TK_TEXT \"body\"\nTK_DOC_STYLE_DEF name=\"Late\" number=2\nTK_TEXT \"style codes\"\n"
                                  "TK_DOC_STYLE_DEF\nTK_TEXT \"more\"\n", "late_style");
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    EXPECT_EQ(body_of(run.bytes), "bodymore");
    ExportRun pic = export_script("TK_TEXT \"body\"\nTK_DOC_PICTURE stream=8 count=1 format=725\n  | 04000000a1a2a3a4\n", "late_picture");
    EXPECT_EQ(pic.status, ST_OK);
    ASSERT_EQ(pic.result.losses.size(), 1u);
    EXPECT_EQ(pic.result.losses[0].kind, (Status)ST_OBJECT_FAILED);
    EXPECT_EQ(pic.result.leaked_blocks, 0u);
}

// More packets than the index keeps, and a style definition the stream leaves open: the packets
// written are whole and indexed, so the file still reads.
TEST(Wp5xTokens, PacketsStayWhole)
{
    std::string script;
    for (int i = 0; i < 300; ++i) script += "TK_DOC_SUMMARY author=\"author " + std::to_string(i) + "\"\n";
    script += "TK_DOC_STYLE_DEF name=\"Late\" number=4\nTK_ATTR_ON attr=ATTR_BOLD\nTK_DOC_STYLE_DEF\nTK_TEXT \"body\"\n";
    ExportRun run = export_script(script, "many_packets");
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    EXPECT_LE(packets_of(run.bytes).size(), 280u + 2u);
    EXPECT_EQ(body_of(run.bytes), "body");  // the definition that found no room is left out whole
    std::string trace = reimport_trace(run.output);
    EXPECT_NE(trace.find("author=\"author 0\""), std::string::npos);
    EXPECT_EQ(trace.find("Late"), std::string::npos);

    ExportRun open = export_script("TK_DOC_STYLE_DEF name=\"Open\" number=3\nTK_ATTR_ON attr=ATTR_BOLD\n", "open_style");
    ASSERT_TRUE(conversion_succeeded(open.status)) << status_name(open.status);
    EXPECT_NE(reimport_trace(open.output).find("TK_DOC_STYLE_DEF name=\"Open\" number=3\nTK_ATTR_ON attr=ATTR_BOLD\nTK_DOC_STYLE_DEF\n"),
              std::string::npos);
}

// A file without prefix: the body only; document-level records have nowhere to go.
TEST(Wp5xTokens, WithoutPrefixOnlyTheBody)
{
    std::string path = scratch() + "/noprefix.script";
    write_file(path, "TK_DOC_SUMMARY author=\"me\"\nTK_DOC_STYLE_DEF name=\"S\" number=0\nTK_TEXT \"style\"\n"
                     "TK_DOC_STYLE_DEF\nTK_DOC_PICTURE stream=8 count=1 format=725\n  | 04000000a1a2a3a4\n"
                     "TK_TEXT \"Body\"\n");
    std::string out = scratch() + "/noprefix.wp";
    ConversionRequest rq = test_request("token_script", "wordperfect5_export", path, out);
    rq.no_prefix = true;
    ConversionResult r = run_conversion(rq);
    ASSERT_TRUE(conversion_succeeded(r.status)) << status_name(r.status);
    EXPECT_EQ(read_file(out), "Body");
    EXPECT_EQ(r.leaked_blocks, 0u);
}

// Every group also goes into 5.0, whose reader and wpd2text read it.
TEST(Wp5xTokens, EveryGroupAsFiveZero)
{
    std::string script = std::string(XLAT_SOURCE_DIR) + "/tests/wordperfect/wordperfect5_export/data/every_group.script";
    ExportOptions o;
    o.export_format = FMT_WP50;
    ExportRun run = export_file("token_script", script, "every_group50.wp", o);
    ASSERT_TRUE(conversion_succeeded(run.status)) << status_name(run.status);
    EXPECT_EQ((uint8_t)run.bytes[11], 0);
    TraceOptions t;
    t.format = FMT_WP50;
    TraceRun back = wp5_trace_file(run.output, t);
    EXPECT_TRUE(conversion_succeeded(back.status)) << status_name(back.status);
    for (const char* w : {"TK_TEXT \"Styled\"", "TK_TEXT \"Text in a box\"", "TK_TEXT \"indented\""})
        EXPECT_NE(back.trace.find(w), std::string::npos) << w;
    if (have_tool("wpd2text")) {
        std::string text = tool_output("wpd2text '" + run.output + "'");
        EXPECT_NE(text.find("Right column."), std::string::npos) << text;
    }
}

}  // namespace

// The body follows the document start and is written in place behind the prefix: whether the
// prefix keeps its size or grows after the body began (a late style, a late picture), the body
// starts at the document offset, runs to the end of the file and the prefix keeps every record.
TEST(Wp5xTokens, BodyStartsAtTheDocumentOffset)
{
    std::string long_text;
    for (int i = 0; i < 2000; ++i) long_text += "TK_TEXT \"line " + std::to_string(i) + " of a body longer than a window\"\n";
    std::string long_body;
    for (int i = 0; i < 2000; ++i) long_body += "line " + std::to_string(i) + " of a body longer than a window";
    // A prefix that gets shorter: the typefaces of the initial font count when the body begins, and
    // late initial codes fill the index, which then leaves them out (zeros stand before the body).
    std::string full_index = "TK_DOC_START\nTK_DOC_INITIAL_FONT font.point_size=600 font.face_name=\"Courier\" font.flags=0x10\n";
    for (int i = 0; i < 278; ++i) full_index += "TK_DOC_SUMMARY author=\"a" + std::to_string(i) + "\"\n";
    full_index += "TK_TEXT \"body\"\nTK_DOC_INITIAL_CODES\nTK_ATTR_ON attr=ATTR_BOLD\nTK_DOC_INITIAL_CODES\nTK_TEXT \"more\"\n";
    struct Case {
        const char* name;
        std::string script, body, record;
    } cases[] = {
        {"same_prefix", "TK_DOC_START\nTK_DOC_SUMMARY author=\"Ann\"\nTK_TEXT \"body\"\n", "body", "author=\"Ann\""},
        {"late_style",
         "TK_DOC_START\nTK_TEXT \"body\"\nTK_DOC_STYLE_DEF name=\"Late\" number=2\nTK_TEXT \"codes\"\nTK_DOC_STYLE_DEF\n"
         "TK_TEXT \"more\"\n",
         "bodymore", "name=\"Late\""},
        {"late_picture", "TK_DOC_START\nTK_TEXT \"body\"\nTK_DOC_PICTURE stream=8 count=1 format=725\n  | 04000000a1a2a3a4\nTK_TEXT \"more\"\n",
         "bodymore", "TK_DOC_PICTURE stream=8 count=1 format=725\n  | 04000000a1a2a3a4"},
        {"long_late_style",
         "TK_DOC_START\n" + long_text + "TK_DOC_STYLE_DEF name=\"Late\" number=2\nTK_TEXT \"codes\"\nTK_DOC_STYLE_DEF\n",
         long_body, "name=\"Late\""},
        {"index_filled", full_index, "bodymore", "TK_DOC_INITIAL_CODES\nTK_ATTR_ON attr=ATTR_BOLD\nTK_DOC_INITIAL_CODES\n"},
    };
    for (const Case& c : cases) {
        ExportRun run = export_script(c.script, c.name);
        ASSERT_TRUE(conversion_succeeded(run.status)) << c.name << " " << status_name(run.status);
        ASSERT_GE(run.bytes.size(), 16u) << c.name;
        EXPECT_EQ(le32_at(run.bytes, 4) + c.body.size(), run.bytes.size()) << c.name;
        EXPECT_EQ(body_of(run.bytes), c.body) << c.name;
        EXPECT_NE(reimport_trace(run.output).find(c.record), std::string::npos) << c.name;
    }
}

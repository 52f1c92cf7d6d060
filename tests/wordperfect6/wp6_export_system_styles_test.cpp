// wp6_export_system_styles_test.cpp - wordperfect6_export: the built-in styles that definitions,
// headers and the body's opening group name, and the placeholders filled in at the end.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "wp6_test_util.h"

namespace {

uint16_t u16(const std::string& s, size_t at) { return (uint16_t)((uint8_t)s[at] | (uint8_t)s[at + 1] << 8); }
uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | (uint32_t)u16(s, at + 2) << 16; }

struct Packet {
    uint16_t id;
    uint8_t type;
    uint16_t uses;
    std::string data;
};

std::vector<Packet> packets_of(const std::string& f)
{
    std::vector<Packet> out;
    if (f.size() < 30) return out;
    uint16_t n = u16(f, 18);
    for (uint16_t j = 1; j < n && 16 + 14u * j + 14 <= f.size(); ++j) {
        size_t e = 16 + 14u * j;
        uint32_t len = u32(f, e + 6), off = u32(f, e + 10);
        out.push_back({j, (uint8_t)f[e + 1], u16(f, e + 2), off + len <= f.size() ? f.substr(off, len) : ""});
    }
    return out;
}

const Packet* packet(const std::vector<Packet>& p, uint16_t id) { return id && id <= p.size() ? &p[id - 1] : nullptr; }

// The style packet of a built-in letter (its name is the letter + 0x80).
const Packet* system_style(const std::vector<Packet>& p, uint8_t letter)
{
    for (const Packet& k : p)
        if (k.type == 48 && k.data.size() > 34 && u16(k.data, 32) == letter + 0x80u) return &k;
    return nullptr;
}

// A style's codes: from the end of its header (the word at +6) to its end.
std::string codes_of(const Packet& k) { return k.data.substr(u16(k.data, 6)); }

std::string export_script(const std::string& script)
{
    std::string in = scratch6() + "/styles.script", out = scratch6() + "/styles.wpd";
    FILE* f = fopen(in.c_str(), "wb");
    if (!f) return "";
    fwrite(script.data(), 1, script.size(), f);
    fclose(f);
    remove(out.c_str());
    ConversionRequest rq = test_request("token_script", "wordperfect6_export", in, out);
    ConversionResult r = run_conversion(rq);
    EXPECT_EQ(status_low(r.status), ST_OK) << script;
    EXPECT_EQ(r.leaked_blocks, 0u);
    std::string bytes;
    if (FILE* g = fopen(out.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, g)) > 0) bytes.append(buf, n);
        fclose(g);
    }
    return bytes;
}

// A text as 16-bit characters ending in a zero word.
std::string wide(const std::string& t)
{
    std::string out;
    for (char c : t) out += le16((uint8_t)c);
    return out + le16(0);
}

std::string e0(uint8_t sub) { return wp6_group(0xE0, sub, ""); }

TEST(Wp6ExportSystemStyles, TemplatesOfTheBuiltInLetters)
{
    std::string doc33 = wp6_group(0xDD, 10, le16(0) + "!", {0}, "", 0x03) + wp6_group(0xDD, 11, "", {}, "", 3);
    struct Case {
        const char* script;
        uint8_t letter, type;
        std::string codes;
        uint32_t parts[4];
    } cases[] = {
        // Contents levels 1 and 2: the first level's return comes before its text.
        {"TK_GEN_DEFINE kind=0x01 numbering=#0203\nTK_END_GENERATED\n", 24, 3,
         std::string(1, '\xCC') + e0(48) + e0(0), {1, 20, 0, 0}},
        {"TK_GEN_DEFINE kind=0x01 numbering=#0203\nTK_END_GENERATED\n", 25, 3, e0(48) + e0(48) + e0(0), {0, 30, 0, 0}},
        {"TK_GEN_DEFINE kind=0x23 numbering=#01\nTK_END_GENERATED\n", 31, 3, e0(48) + e0(0), {0, 20, 0, 0}},
        // Authorities: all in the second part, whose last return is not kept; a section without
        // flag 0x10 takes the first one too.
        {"TK_GEN_DEFINE kind=0x30 numbering=#10\nTK_END_GENERATED\n", 32, 3, std::string("\xCC\0", 2), {0, 0, 2, 0}},
        {"TK_GEN_DEFINE kind=0x30 numbering=#00\nTK_END_GENERATED\n", 32, 3, std::string("\0\0", 2), {0, 0, 2, 0}},
        {"TK_HF_HEADER_A occurrence=1\nTK_TEXT \"h\"\nTK_HF_HEADER_A\n", 39, 1, doc33, {0, 26, 0, 0}},
        {"TK_HF_WATERMARK_B occurrence=1\nTK_TEXT \"w\"\nTK_HF_WATERMARK_B\n", 44, 1,
         doc33 + wp6_group(0xD4, 25, std::string(1, '\x19')), {0, 37, 0, 0}},
    };
    for (const Case& c : cases) {
        std::string f = export_script(std::string("TK_DOC_START\n") + c.script);
        std::vector<Packet> p = packets_of(f);
        const Packet* k = system_style(p, c.letter);
        ASSERT_TRUE(k) << c.script << (int)c.letter;
        EXPECT_EQ((uint8_t)k->data[26], c.type) << (int)c.letter;
        EXPECT_EQ(codes_of(*k), c.codes) << (int)c.letter;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(u32(k->data, 10 + 4 * i), c.parts[i]) << (int)c.letter << " part " << i;
    }
}

TEST(Wp6ExportSystemStyles, DefinitionsNameTheirStylesAndCounters)
{
    // A contents definition names the level styles; list 6 names the caption counter of box kind
    // 1, which comes only later and is filled in at the end; list 2, used but never defined, and
    // section 4, used by a full-form authority, get their definitions at the end.
    std::string f = export_script(
        "TK_DOC_START\nTK_GEN_DEFINE kind=0x01 numbering=#0203\nTK_END_GENERATED\n"
        "TK_GEN_DEFINE kind=0x26 numbering=#01\nTK_END_GENERATED\n"
        "TK_GEN_MARK_BEGIN kind=0x22\nTK_TEXT \"m\"\nTK_GEN_MARK_END kind=0x22\n"
        "TK_GEN_TOA_ENTRY section=0x04 short_form=\"AB\"\nTK_TEXT \"full\"\nTK_GEN_TOA_ENTRY section=0x04\n"
        "TK_SET_TABLEBOX_NUMBER number=3\n");
    std::vector<Packet> p = packets_of(f);
    std::vector<const Packet*> defs;
    for (const Packet& k : p)
        if (k.type == 11) defs.push_back(&k);
    ASSERT_EQ(defs.size(), 4u);
    // Contents: two level styles, 24 and 25.
    ASSERT_EQ(u16(defs[0]->data, 0), 3);
    EXPECT_EQ(packet(p, u16(defs[0]->data, 2)), system_style(p, 24));
    EXPECT_EQ(packet(p, u16(defs[0]->data, 4)), system_style(p, 25));
    // List 6: the list style, the counter of box kind 1 (type 17, kind code 130), "7".
    ASSERT_EQ(u16(defs[1]->data, 0), 3);
    EXPECT_EQ(packet(p, u16(defs[1]->data, 2)), system_style(p, 31));
    const Packet* counter = packet(p, u16(defs[1]->data, 6));
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->type, 17);
    EXPECT_EQ((uint8_t)counter->data[0], 130);
    EXPECT_EQ(counter->uses, 2);  // the counter set and the list
    EXPECT_EQ(defs[1]->data.substr(defs[1]->data.size() - 4), le16('7') + le16(0));
    // The ones written at the end: list 2 ("3"), section 4 ("5") with the authorities style.
    EXPECT_EQ(defs[2]->uses, 1);
    EXPECT_EQ(defs[2]->data.substr(defs[2]->data.size() - 4), le16('3') + le16(0));
    EXPECT_EQ(u16(defs[3]->data, 0), 2);
    EXPECT_EQ(packet(p, u16(defs[3]->data, 2)), system_style(p, 32));
    EXPECT_EQ(defs[3]->data.substr(defs[3]->data.size() - 4), le16('5') + le16(0));
    // The document packet says lists are to be generated.
    for (const Packet& k : p)
        if (k.type == 2) {
            EXPECT_EQ((uint8_t)k.data[0] & 0x18, 0x18);
        }
}

TEST(Wp6ExportSystemStyles, InitialCodesStyleIsWrittenAtTheEndWithTheDefaults)
{
    // The body's opening group and a header's style name the initial-codes style, written at the
    // end from the whole initial-codes stream, which the body repeats inside its opening group.
    std::string f = export_script("TK_DOC_START\nTK_DOC_INITIAL_CODES\nTK_PAGEFMT_LR_MARGINS left=1800 right=1800\n"
                                  "TK_DOC_INITIAL_CODES\nTK_HF_HEADER_A occurrence=1\nTK_TEXT \"h\"\nTK_HF_HEADER_A\n"
                                  "TK_TEXT \"x\"\n");
    std::vector<Packet> p = packets_of(f);
    const Packet* initial = system_style(p, 33);
    ASSERT_TRUE(initial);
    EXPECT_EQ(initial->id, p.size() - 1);  // written after every other but the document packet
    EXPECT_EQ(initial->uses, 3);           // the body, the header style
    std::string margins = wp6_group(0xD2, 0, le16(1800)) + wp6_group(0xD2, 1, le16(1800));
    std::string codes = codes_of(*initial);
    EXPECT_EQ(codes.substr(0, margins.size()), margins);
    size_t body = u32(f, 4);
    EXPECT_EQ(f.substr(body + 16, codes.size()), codes);
    EXPECT_EQ(u16(f, body + 6), initial->id);
    const Packet* header = system_style(p, 39);
    ASSERT_TRUE(header);
    EXPECT_EQ(u16(codes_of(*header), 6), initial->id);
    // Without initial codes from the source the groups name no style.
    std::string none = export_script("TK_DOC_START\nTK_TEXT \"x\"\n");
    EXPECT_EQ(u16(none, u32(none, 4) + 6), 0);
    EXPECT_FALSE(system_style(packets_of(none), 33));
}

// A note whose text starts with its number opens with the note-text style, which holds the
// number; the import reads one number per note (before, the number came twice).
TEST(Wp6ExportSystemStyles, NoteTextStyleHoldsTheNumber)
{
    struct Case {
        const char* notes;
        int style_uses;   // of the note-text style, 0: not written
        int numbers;      // TK_NOTE_NUMBER read back
    } cases[] = {
        {"TK_NOTE_FOOTNOTE\nTK_NOTE_NUMBER\nTK_TEXT \"one\"\nTK_NOTE_FOOTNOTE\n", 2, 1},
        {"TK_NOTE_FOOTNOTE\nTK_NOTE_NUMBER\nTK_TEXT \"one\"\nTK_NOTE_FOOTNOTE\n"
         "TK_NOTE_FOOTNOTE\nTK_NOTE_NUMBER\nTK_TEXT \"two\"\nTK_NOTE_FOOTNOTE\n", 3, 2},
        {"TK_NOTE_FOOTNOTE\nTK_TEXT \"plain\"\nTK_NOTE_FOOTNOTE\n", 0, 0},
    };
    for (const Case& c : cases) {
        std::string f = export_script(std::string("TK_DOC_START\nTK_TEXT \"x\"\n") + c.notes);
        std::vector<Packet> p = packets_of(f);
        ASSERT_TRUE(system_style(p, 16)) << c.notes;  // the number in the text
        const Packet* note = system_style(p, 36);
        if (!c.style_uses) {
            EXPECT_FALSE(note) << c.notes;
        } else {
            ASSERT_TRUE(note) << c.notes;
            EXPECT_EQ(note->uses, c.style_uses) << c.notes;
            std::string codes = codes_of(*note);
            // The document style, the spacing inside notes, then the counter display.
            EXPECT_EQ(codes.substr(0, 2), "\xDD\x0A");
            EXPECT_NE(codes.find(wp6_group(0xD3, 1, le16(0) + le16(1))), std::string::npos);
            EXPECT_NE(codes.find(wp6_group(0xDA, 14, std::string(1, '\0'), {}, "", 3) + "1"), std::string::npos);
        }
        Wp6Run back = wp6_trace_bytes(f);
        ASSERT_EQ(back.status, ST_OK);
        int numbers = 0;
        for (const std::string& l : lines_of(back.trace)) numbers += l == "TK_NOTE_NUMBER";
        EXPECT_EQ(numbers, c.numbers) << back.trace;
    }
}

// An outline packet named after level styles takes the first level style's description and names
// each level's style.
TEST(Wp6ExportSystemStyles, OutlinePacketTakesTheFirstLevelStylesDescription)
{
    std::string f = export_script(
        "TK_DOC_STYLE_DEF name=\"\\x7fx1Doc\" description=\"Top\"\nTK_DOC_STYLE_DEF\n"
        "TK_DOC_STYLE_DEF name=\"\\x7fx2Doc\" description=\"Next\"\nTK_DOC_STYLE_DEF\n"
        "TK_DOC_START\nTK_DEF_PARANUM level_chars=[0x3120,0x202e,0x2e61] carried_66=#446f63\nTK_TEXT \"x\"\n");
    std::vector<Packet> p = packets_of(f);
    const Packet* outline = nullptr;
    for (const Packet& k : p)
        if (k.type == 49) outline = &k;
    ASSERT_TRUE(outline);
    const std::string& d = outline->data;
    ASSERT_GE(d.size(), 49u);
    EXPECT_EQ((uint8_t)d[18], 0x20);  // named
    const Packet* first = packet(p, u16(d, 2));
    const Packet* second = packet(p, u16(d, 4));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->type, 48);
    EXPECT_NE(first, second);
    uint16_t desc = u16(d, 29), text1 = u16(d, 31);
    std::string top = le16('T') + le16('o') + le16('p') + le16(0);
    EXPECT_EQ(d.substr(desc, top.size()), top);
    EXPECT_EQ(text1, desc + top.size());
    EXPECT_EQ(d.substr(text1, 6), le16('1') + le16('.') + le16(0));
    EXPECT_EQ(wp6_trace_bytes(f).status, ST_OK);
}

// Targets share a packet by name however many names came before (the list grows), and only when
// their characters agree, letters of either case alike.
TEST(Wp6ExportSystemStyles, NamedReferencesShareTheirPacketByName)
{
    std::string script = "TK_DOC_START\n";
    for (int i = 0; i < 70; ++i) script += "TK_GEN_TARGET len=4 data=\"t" + std::to_string(100 + i) + "\"\n";
    script += "TK_GEN_TARGET len=4 data=\"T169\"\nTK_GEN_TARGET len=4 data=\"t961\"\n";
    std::vector<Packet> p = packets_of(export_script(script));
    std::vector<const Packet*> targets;
    for (const Packet& k : p)
        if (k.type == 15) targets.push_back(&k);
    ASSERT_EQ(targets.size(), 71u);  // "t961": the characters of "t169" in another order
    EXPECT_EQ(targets[69]->uses, 2);
    EXPECT_EQ(targets[69]->data, le16('t') + le16('1') + le16('6') + le16('9') + le16(0));
    EXPECT_EQ(targets[70]->uses, 1);
}

// A style definition starts from the defaults and leaves the document's margin as it was: columns
// whose first edge is the document's margin move no margin.
TEST(Wp6ExportSystemStyles, DefinitionsKeepTheDocumentsStateAside)
{
    std::string f = export_script("TK_DOC_STYLE_DEF name=\"Wide\" type=1\nTK_PAGEFMT_LR_MARGINS left=2400 right=2400\n"
                                  "TK_DOC_STYLE_DEF\nTK_DOC_START\nTK_DEF_COLUMNS count_flags=0x02 "
                                  "edges=[1200,4800,5400,9000]\nTK_COLUMNS_ON\nTK_TEXT \"a\"\n");
    std::string body = f.substr(u32(f, 4));
    size_t columns = body.find("\xD2\x02");
    ASSERT_NE(columns, std::string::npos);
    EXPECT_EQ(body.find(std::string("\xD2\x00", 2)), std::string::npos) << "a margin function before the columns";
    Wp6Run back = wp6_trace_bytes(f);
    EXPECT_EQ(back.trace.find("TK_PAGEFMT_LR_MARGINS"), std::string::npos) << back.trace;
}

// Box options that no box used and a border slot that no border named still get their packets at
// the end; without them nothing is written.
TEST(Wp6ExportSystemStyles, SettingsNoBoxUsedGetTheirPacketsAtTheEnd)
{
    struct Case {
        const char* tokens;
        size_t box_styles, line_styles;
    } cases[] = {
        {"TK_DEF_FIGURE_OPTS numbering=19\n", 1, 0},
        {"TK_DEF_PARA_BORDER border=#1e0064100064100064100064" "4b0064960064" "1000" "10004000" "1000\n", 0, 1},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<Packet> p = packets_of(export_script(std::string("TK_DOC_START\n") + c.tokens + "TK_TEXT \"x\"\n"));
        size_t boxes = 0, lines = 0;
        for (const Packet& k : p) boxes += k.type == 65, lines += k.type == 66;
        EXPECT_EQ(boxes, c.box_styles) << c.tokens;
        EXPECT_GE(lines, c.line_styles) << c.tokens;
        if (!*c.tokens) {
            EXPECT_EQ(lines, 0u);
        }
    }
}

// An expanded sub-document's end names the packet its start wrote (used twice), and one the
// document leaves open is closed at its end.
TEST(Wp6ExportSystemStyles, ExpandedSubdocumentsEndWithTheirStartsPacket)
{
    struct Case {
        const char* tokens;
        int ends;
    } cases[] = {
        {"TK_GEN_SUBDOC_BEGIN value=0x01 file_name=\"sub.wp\" len=7\nTK_TEXT \"in\"\n"
         "TK_GEN_SUBDOC_END value=0x01 file_name=\"sub.wp\" len=7\n", 1},
        {"TK_GEN_SUBDOC_BEGIN value=0x01 file_name=\"sub.wp\" len=7\nTK_TEXT \"in\"\n", 1},
        {"TK_GEN_SUBDOC_END value=0x01 file_name=\"sub.wp\" len=7\n", 0},
    };
    for (const Case& c : cases) {
        std::string f = export_script(std::string("TK_DOC_START\n") + c.tokens + "TK_TEXT \"x\"\n");
        std::vector<Packet> p = packets_of(f);
        std::vector<const Packet*> names;
        for (const Packet& k : p)
            if (k.type == 12) names.push_back(&k);
        std::string body = f.substr(u32(f, 4));
        int ends = 0;
        for (size_t at = 0; (at = body.find("\xD4\x0F", at)) != std::string::npos; at += 2) {
            ++ends;
            ASSERT_FALSE(names.empty());
            EXPECT_EQ(u16(body, at + 6), names[0]->id) << c.tokens;  // the prefix id
        }
        EXPECT_EQ(ends, c.ends) << c.tokens;
        EXPECT_EQ(names.size(), c.ends ? 1u : 0u) << c.tokens;
        if (!names.empty()) {
            EXPECT_EQ(names[0]->uses, 2) << c.tokens;
        }
        EXPECT_EQ(wp6_trace_bytes(f).status, ST_OK);
    }
}

// An index definition names its heading and subheading styles (29, 30) and, when it has one, the
// concordance file (a type 7 packet of its name); the import reads the file back from there.
TEST(Wp6ExportSystemStyles, AnIndexNamesItsStylesAndItsConcordanceFile)
{
    struct Case {
        const char* define;
        std::string file;  // the concordance packet's data, empty: none
        char numbering;
        const char* back;
    } cases[] = {
        {"TK_GEN_DEFINE len=8 kind=0x11 numbering=#03 concordance=\"CONC.IDX\"", wide("CONC.IDX"), 3,
         "TK_GEN_DEFINE len=8 kind=0x11 numbering=#03 concordance=\"CONC.IDX\""},
        {"TK_GEN_DEFINE kind=0x10 numbering=#02", "", 2, "TK_GEN_DEFINE kind=0x10 numbering=#02"},
    };
    for (const Case& c : cases) {
        std::string f = export_script(std::string("TK_DOC_START\n") + c.define + "\nTK_TEXT \"x\"\nTK_END_GENERATED\n");
        std::vector<Packet> p = packets_of(f);
        const Packet* def = nullptr;
        for (const Packet& k : p)
            if (k.type == 11) def = &k;
        ASSERT_TRUE(def) << c.define;
        ASSERT_EQ(def->data.size(), 15u) << c.define;
        EXPECT_EQ(u16(def->data, 0), 4) << c.define;
        EXPECT_EQ(packet(p, u16(def->data, 2)), system_style(p, 29)) << c.define;
        EXPECT_EQ(packet(p, u16(def->data, 4)), system_style(p, 30)) << c.define;
        const Packet* file = packet(p, u16(def->data, 6));
        if (c.file.empty()) {
            EXPECT_EQ(file, nullptr) << c.define;
        } else {
            ASSERT_TRUE(file) << c.define;
            EXPECT_EQ(file->type, 7);
            EXPECT_EQ(file->data, c.file);
        }
        EXPECT_EQ(def->data.substr(8), le16(0) + std::string("\x02", 1) + c.numbering +
                                           std::string("\x02\0\0", 3))
            << c.define;
        Wp6Run back = wp6_trace_bytes(f);
        EXPECT_NE(back.trace.find(std::string(c.back) + "\n"), std::string::npos) << back.trace;
    }
}

// A graphic line names the line style of slot 0 as the slot stands at the end (a fix-up), unless
// it is a vertical line between columns, which gets the packet of the slot as it is then; a line
// after a change of a slot that has its packet gets a new one.
TEST(Wp6ExportSystemStyles, AGraphicLineNamesTheLastLineStyleOfSlotZero)
{
    const char* widen = "TK_DEF_PARA_BORDER border=#1e0064100064100064100064\n";  // slot 0: width 30
    struct Case {
        const char* script;
        uint16_t widths[2];  // of the line styles the lines name, in order
    } cases[] = {
        {"TK_BOX_HLINE number=0x0020 width=7200 height=20\nTK_BOX_HLINE\n%s", {30, 0}},
        {"TK_BOX_VLINE align=0x02 width=20 height=7200\nTK_BOX_VLINE\n%sTK_BOX_HLINE width=7200 height=20\nTK_BOX_HLINE\n",
         {16, 30}},
        {"%sTK_BOX_HLINE width=7200 height=20\nTK_BOX_HLINE\n", {30, 0}},
    };
    for (const Case& c : cases) {
        char script[512];
        snprintf(script, sizeof script, c.script, widen);
        std::string f = export_script(std::string("TK_DOC_START\nTK_TEXT \"a\"\n") + script + "TK_TEXT \"b\"\n");
        std::vector<Packet> p = packets_of(f);
        std::string body = f.substr(u32(f, 4));
        size_t at = 0;
        for (uint16_t want : c.widths) {
            if (!want) break;
            at = body.find("\xDF\x03", at);
            ASSERT_NE(at, std::string::npos) << script;
            ASSERT_EQ((uint8_t)body[at + 4], 0x80);
            const Packet* line = packet(p, u16(body, at + 6));
            ASSERT_TRUE(line) << script;
            EXPECT_EQ(line->type, 66) << script;
            uint16_t name = u16(line->data, 8);  // twice a generated name's length, else negative
            EXPECT_EQ(u16(line->data, 13 + (name < 0x8000 ? name : 0)), want) << script;  // the total width
            at += 2;
        }
        EXPECT_EQ(wp6_trace_bytes(f).status, ST_OK);
    }
}

// A graphic line inside the initial codes: the initial-codes style, made from them at the end,
// holds the line with its line style filled in.
TEST(Wp6ExportSystemStyles, AGraphicLineInTheInitialCodesNamesItsLineStyle)
{
    std::string f = export_script(
        "TK_DOC_START\nTK_DOC_INITIAL_CODES\nTK_BOX_HLINE width=7200 height=20\nTK_BOX_HLINE\nTK_DOC_INITIAL_CODES\n"
        "TK_TEXT \"a\"\n");
    std::vector<Packet> p = packets_of(f);
    const Packet* initial = system_style(p, 33);
    ASSERT_TRUE(initial);
    std::string codes = codes_of(*initial);
    size_t at = codes.find("\xDF\x03");
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(codes.size(), at + 8);
    const Packet* line = packet(p, u16(codes, at + 6));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->type, 66);
}

}  // namespace

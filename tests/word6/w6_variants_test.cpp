// w6_variants_test.cpp - Word 6/95 documents laid out as real saves lay them out (make_variants.py):
// each converts, and what the independent readers get from it survives through rtf_export.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "conv.h"
#include "w6_test_util.h"

namespace {

const std::string& variants_dir()
{
    static std::string dir;
    if (dir.empty()) {
        dir = scratch_dir("w6-variants");
        std::string out;
        int rc = run_command("/usr/bin/python3 '" + std::string(XLAT_SOURCE_DIR) +
                                 "/tests/word6/make_variants.py' '" + dir + "/in' 2>&1",
                             &out);
        EXPECT_EQ(rc, 0) << out;
    }
    return dir;
}
std::string variant(const std::string& name) { return variants_dir() + "/in/" + name; }
std::string stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

// The trace with the text of consecutive TK_TEXT tokens joined: a fast save cuts runs at its pieces.
std::string joined_trace(const std::string& trace)
{
    std::string out, text;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("TK_PAGEFMT_", 0) == 0 || line.rfind("TK_FONT_CHANGE", 0) == 0) continue;
        if (line.rfind("TK_TEXT \"", 0) == 0) {
            text += line.substr(9, line.size() - 10);
            continue;
        }
        if (!text.empty()) out += "TEXT " + text + "\n";
        text.clear();
        out += line + "\n";
    }
    return out + (text.empty() ? "" : "TEXT " + text + "\n");
}

// The text of the TK_TEXT tokens alone, a line for each paragraph: attributes do not split words.
std::string text_only(const std::string& trace)
{
    std::string out;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("TK_TEXT \"", 0) == 0) out += line.substr(9, line.size() - 10);
        else if (line == "TK_HARD_RETURN") out += "\n";
    }
    return out;
}

struct Reader {
    const char* file;
    bool libreoffice, antiword, wvtext;
    const char* known = "";  // words the RTF side is known to lose
};

// Which reader reads each file the way it was meant: LibreOffice does not open 4096-byte sectors,
// antiword neither those nor a mini stream, and both splits its words at the pieces of a fast
// save and puts its own marks into tables and notes.
const Reader k_readers[] = {
    {"v_fastsave_many.doc", true, true, false},   {"v_fastsave_plain.doc", true, true, false},
    {"v_full_many.doc", true, true, true},        {"v_complex_one.dot", true, true, true},
    {"v_charsets.doc", true, false, false},
    // The RTF export writes an endnote as a footnote, so LibreOffice numbers it on from the
    // footnotes: "endnote1" reads back as "endnote2".
    {"v_substories.doc", true, false, false, " endnote1"},
    {"v_substories_fast.doc", true, false, false, " endnote1"},
    {"v_table.doc", true, false, false},
    {"v_table_fast.doc", true, false, false},     {"v_table_wide.doc", true, false, false},
    // A row of more cell marks than its definition has cells: LibreOffice glues the last cell's text
    // to the paragraph after the row, wvText keeps the cell marks as characters.
    {"v_table_extra_cells.doc", true, false, false, " cellAfter"},     {"v_sector4096.doc", false, false, true},
    {"v_difat.doc", true, true, true},            {"v_directory.doc", true, true, true},
    {"v_short_tail.doc", true, false, true},      {"v_mini.doc", true, false, true},
    {"v_version101.doc", true, true, true},       {"v_version103.doc", true, true, true},
    {"v_version104.doc", true, true, true},       {"v_version105.doc", true, false, false},
    {"v_nested_word.doc", true, true, true},
    {"v_macro_story.dot", true, false, false},    {"v_macro_story_fast.dot", true, false, false},
    // LibreOffice reads the single bytes of wide text in the Western code page: the half-width
    // katakana of a Japanese font read back as Latin letters.
    {"v_wide.doc", true, false, false, " \xC2\xB6\xC3\x80\xC2\xB6\xC3\x85"},
};

TEST(W6Variants, ReadersWordsSurviveThroughRtf)
{
    W6_REQUIRE_TOOL("soffice");
    W6_REQUIRE_TOOL("antiword");
    W6_REQUIRE_TOOL("wvText");
    const std::string& dir = variants_dir();
    run_command("mkdir -p '" + dir + "/rtf' '" + dir + "/ref'");
    std::vector<std::string> inputs, rtfs;
    for (const Reader& r : k_readers) {
        std::string rtf = dir + "/rtf/" + stem(r.file) + ".rtf";
        ConversionResult res = run_conversion(test_request("winword6_import", "rtf_export", variant(r.file), rtf));
        EXPECT_EQ(res.status, 0u) << r.file << ": " << status_name(res.status) << " " << res.message;
        EXPECT_EQ(res.leaked_blocks, 0u) << r.file;
        if (r.libreoffice) inputs.push_back(variant(r.file));
        rtfs.push_back(rtf);
    }
    soffice_text(dir, "MS Word 95", inputs, dir + "/lo");
    soffice_text(dir, "Rich Text Format", rtfs, dir + "/ours");
    for (const Reader& r : k_readers) {
        std::string base = stem(r.file);
        std::string ours = dir + "/ours/" + base + ".txt";
        ASSERT_TRUE(file_exists(ours)) << "LibreOffice did not read our RTF of " << r.file;
        std::vector<std::pair<std::string, std::string>> refs;
        if (r.libreoffice) refs.push_back({"LibreOffice", dir + "/lo/" + base + ".txt"});
        if (r.antiword) {
            refs.push_back({"antiword", dir + "/ref/" + base + ".aw"});
            run_command("antiword -t '" + variant(r.file) + "' > '" + refs.back().second + "' 2>/dev/null");
        }
        if (r.wvtext) {
            refs.push_back({"wvText", dir + "/ref/" + base + ".wv"});
            run_command("wvText '" + variant(r.file) + "' '" + refs.back().second + "' >/dev/null 2>&1");
        }
        for (const auto& [reader, path] : refs) {
            ASSERT_TRUE(file_exists(path)) << reader << " did not read " << r.file;
            auto ref = reader_words(path);
            EXPECT_GT(ref.size(), 2u) << reader << " read no words from " << r.file;
            std::string missing;
            double share = word_count_share(ref, reader_words(ours), &missing);
            if (missing == r.known) continue;
            EXPECT_GE(share, 0.97) << r.file << " keeps " << share << " of " << reader << "'s words; missing:" << missing;
        }
    }
}

// Pieces out of file order, cut inside words, runs and paragraphs, whose paragraph marks lie in
// other pieces: the tokens are those of the same text saved in full.
TEST(W6Variants, FastSaveGivesTheTokensOfTheFullSave)
{
    W6Run full = w6_trace_file(variant("v_full_many.doc"));
    W6Run fast = w6_trace_file(variant("v_fastsave_plain.doc"));
    ASSERT_EQ(full.status, 0);
    ASSERT_EQ(fast.status, 0);
    EXPECT_GT(full.trace.size(), 2000u);
    EXPECT_EQ(joined_trace(fast.trace), joined_trace(full.trace));
    // With modifiers on some pieces only the attributes differ: the text is the same.
    W6Run modified = w6_trace_file(variant("v_fastsave_many.doc"));
    ASSERT_EQ(modified.status, 0);
    EXPECT_EQ(text_only(modified.trace), text_only(full.trace));
    EXPECT_NE(joined_trace(modified.trace), joined_trace(full.trace));
}

// A template's macro story lies between the headers and the annotations: the endnote after them
// reads its own text, saved in full and fast-saved with a piece of no characters among the others.
TEST(W6Variants, StoriesAfterTheMacrosAndAPieceOfNoCharacters)
{
    const std::string expected = "Template text with an endnote Endnote after macros.\n and a comment Remark words.\n end.\n";
    for (const char* name : {"v_macro_story.dot", "v_macro_story_fast.dot"}) {
        W6Run run = w6_trace_file(variant(name));
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(text_only(run.trace), expected) << name;
    }
}

// Random documents of paragraphs, table rows, footnotes and headers (r: the last eight in wide
// text), and of sections with their headers and annotations (q: every other one wide),
// fast-saved with random cuts in a random order: each gives the tokens of its full save.
TEST(W6Variants, RandomFastSavesGiveTheTokensOfTheirFullSaves)
{
    for (int at = 0; at < 48; at++) {
        char full[32], fast[32];
        char kind = at < 24 ? 'r' : 'q';
        int seed = at % 24;
        snprintf(full, sizeof full, "%c%02d_full.doc", kind, seed);
        snprintf(fast, sizeof fast, "%c%02d_fast.doc", kind, seed);
        W6Run a = w6_trace_file(variant(full));
        W6Run b = w6_trace_file(variant(fast));
        EXPECT_EQ(a.status, 0) << full;
        EXPECT_EQ(b.status, 0) << fast;
        EXPECT_NE(a.trace.find("TK_TEXT"), std::string::npos) << full;
        EXPECT_EQ(joined_trace(b.trace), joined_trace(a.trace)) << fast;
    }
}

// The flag of two bytes a character on 8-bit text is not believed.
TEST(W6Variants, WideFlagOnEightBitText)
{
    for (const char* name : {"v_flag_narrow.doc", "v_flag_narrow_fast.doc"}) {
        W6Run run = w6_trace_file(variant(name));
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(text_only(run.trace), "Eight bit text under the flag of wide text.\nIt reads as it is.\n") << name;
    }
}

// The document is the root's WordDocument stream, not an embedded document's stored before it.
TEST(W6Variants, MainStreamIsTheRoots)
{
    W6Run run = w6_trace_file(variant("v_nested_word.doc"));
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.trace.find("Main document text of the root."), std::string::npos) << run.trace;
    EXPECT_EQ(run.trace.find("Embedded"), std::string::npos) << run.trace;
}

// The same document in containers of every layout gives the same tokens.
TEST(W6Variants, EveryContainerLayoutGivesTheSameTokens)
{
    W6Run first = w6_trace_file(variant("v_difat.doc"));
    ASSERT_EQ(first.status, 0);
    EXPECT_NE(first.trace.find("TK_TEXT"), std::string::npos);
    for (const char* name : {"v_sector4096.doc", "v_directory.doc", "v_short_tail.doc"}) {
        W6Run run = w6_trace_file(variant(name));
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(run.trace, first.trace) << name;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << name;
    }
}

// An object in a container of 4096-byte sectors reaches the export side whole: its native data
// is a compound file of its own that olefile opens, with both of its streams.
TEST(W6Variants, ObjectOfA4096ByteSectorContainer)
{
    W6Options all;
    all.flags_set = true;
    all.export_flags = DRV_PICTURES | DRV_OBJECTS;
    W6Run run = w6_trace_file(variant("v_object4096.doc"), all);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.result.leaked_blocks, 0u);
    EXPECT_NE(run.trace.find("TK_TEXT \" done.\""), std::string::npos);
    // The stream after the token: name length, "object1", data length, the OLE 1.0 form.
    size_t at = run.trace.find("TK_DOC_OBJECT");
    ASSERT_NE(at, std::string::npos) << run.trace;
    std::istringstream in(run.trace.substr(at));
    std::string line, bytes;
    std::getline(in, line);
    while (std::getline(in, line) && line.rfind("  | ", 0) == 0)
        for (size_t i = 4; i + 1 < line.size(); i += 2) bytes += (char)strtol(line.substr(i, 2).c_str(), nullptr, 16);
    auto le32 = [&](size_t p) {
        return (uint8_t)bytes[p] | (uint8_t)bytes[p + 1] << 8 | (uint8_t)bytes[p + 2] << 16 | (uint32_t)(uint8_t)bytes[p + 3] << 24;
    };
    ASSERT_GT(bytes.size(), 40u);
    std::string ole1 = bytes.substr(14);
    uint32_t native_at = 12 + le32(14 + 8) + 8;
    uint32_t native = le32(14 + native_at);
    ASSERT_LE(native_at + 4 + native, ole1.size());
    std::string dir = scratch_dir("w6-variant-object");
    write_file(dir + "/native.ole", ole1.substr(native_at + 4, native));
    W6_REQUIRE_TOOL("/usr/bin/python3");
    std::string out;
    int rc = run_command("/usr/bin/python3 -c \"import olefile; o = olefile.OleFileIO('" + dir +
                             "/native.ole'); print(len(o.openstream('CONTENTS').read()), o.openstream('Small').read().decode())\" 2>&1",
                         &out);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "8800 small stream\n");
}

uint32_t get32(const std::string& f, size_t at)
{
    return (uint8_t)f[at] | (uint8_t)f[at + 1] << 8 | (uint8_t)f[at + 2] << 16 | (uint32_t)(uint8_t)f[at + 3] << 24;
}
void put32(std::string& f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) f[at + i] = (char)(v >> (8 * i));
}

// A container of 4096-byte sectors with its chains damaged: each ends with 36, no hang or leak.
TEST(W6Variants, DamagedContainersOf4096ByteSectors)
{
    const std::string good = read_file(variant("v_sector4096.doc"));
    ASSERT_EQ(good[30], 12);
    const std::string name("W\0o\0r\0d\0D\0o\0c\0u\0m\0e\0n\0t\0\0\0", 26);
    size_t entry = good.find(name);
    ASSERT_NE(entry, std::string::npos);
    uint32_t first = get32(good, entry + 116);
    auto fat = [](const std::string& f) { return 4096 * (1 + (size_t)get32(f, 76)); };
    struct Case {
        const char* what;
        std::function<void(std::string&)> apply;
        uint16_t status;
    } cases[] = {
        {"as written", [](std::string&) {}, ST_OK},
        {"huge FAT count", [](std::string& f) { put32(f, 44, 0x7FFFFFFF); }, ST_BAD_FORMAT},
        {"FAT count past the header's list, no DIFAT", [](std::string& f) { put32(f, 44, 110); }, ST_BAD_FORMAT},
        {"stream chain into itself", [=](std::string& f) { put32(f, fat(f) + 4 * first, first); }, ST_BAD_FORMAT},
        {"directory chain into itself", [=](std::string& f) { put32(f, fat(f) + 4 * get32(f, 48), get32(f, 48)); }, ST_BAD_FORMAT},
        {"directory beyond the file", [](std::string& f) { put32(f, 48, 0x00FFFFFF); }, ST_BAD_FORMAT},
        {"cut inside the stream", [=](std::string& f) { f.resize(4096 * (1 + (size_t)first) + 1000); }, ST_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        std::string f = good;
        c.apply(f);
        W6Run run = w6_trace_bytes(f);
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.result.leaked_blocks, 0u) << c.what;
    }
}

// Double-byte text, in a font of its character set or under the document's Far-East language,
// reads back through RTF as the same characters. (LibreOffice, antiword and wvText read such
// 8-bit text byte by byte in the Western code page, so they are no reference here; LibreOffice
// reads the wide text of the Far-East editions, saved in full, which the table above checks.)
TEST(W6Variants, FarEastTextReadsBackThroughRtf)
{
    W6_REQUIRE_TOOL("soffice");
    const std::string& dir = variants_dir();
    std::vector<std::string> rtfs;
    for (const char* name : {"v_japanese.doc", "v_japanese_lid.doc", "v_wide.doc", "v_wide_fast.doc"}) {
        std::string rtf = dir + "/rtf/" + stem(name) + ".rtf";
        run_command("mkdir -p '" + dir + "/rtf'");
        ConversionResult res = run_conversion(test_request("winword6_import", "rtf_export", variant(name), rtf));
        EXPECT_EQ(res.status, 0u) << name;
        rtfs.push_back(rtf);
    }
    soffice_text(dir, "Rich Text Format", rtfs, dir + "/fe");
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0";
    for (const char* name : {"v_japanese.doc", "v_japanese_lid.doc"}) {
        std::string text = read_file(dir + "/fe/" + stem(name) + ".txt");
        EXPECT_NE(text.find("Japanese " + japanese), std::string::npos) << name << ": " << text;
    }
    // Two bytes a character; half-width katakana are single bytes among them.
    for (const char* name : {"v_wide.doc", "v_wide_fast.doc"}) {
        std::string text = read_file(dir + "/fe/" + stem(name) + ".txt");
        EXPECT_NE(text.find("Wide " + japanese), std::string::npos) << name << ": " << text;
        EXPECT_NE(text.find("text in \xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85 two\nSecond paragraph of wide text."),
                  std::string::npos)
            << name << ": " << text;
    }
    W6Run full = w6_trace_file(variant("v_wide.doc")), fast = w6_trace_file(variant("v_wide_fast.doc"));
    EXPECT_EQ(joined_trace(fast.trace), joined_trace(full.trace));
}

}  // namespace

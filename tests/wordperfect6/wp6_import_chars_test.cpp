// wp6_import_chars_test.cpp - the characters of the WordPerfect 6 sets through the neutral tables:
// a real document of every set keeps what wpd2text reads of it through RTF (read back by
// LibreOffice), and Arabic, Hebrew and Cyrillic text goes RTF -> WordPerfect 6 -> RTF whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "wp6_test_util.h"

namespace {

// Checks that characters survive conversion by comparing multisets of code points, so text order,
// white space and layout do not count. Each test gets its expected text from a source outside the
// conversion (wpd2text for the sample document, the generated script text for the round trip),
// runs the conversions, and has LibreOffice turn the resulting RTF into plain text. Both texts go
// through code_points, and kept gives the share that survived. A test first asks need_tool for its
// programs: a missing one fails the test when CI is set, elsewhere it prints a note and the test
// returns early.
bool need_tool(const std::string& tool)
{
    if (have_tool(tool)) return true;
    if (getenv("CI")) ADD_FAILURE() << tool << " is missing";
    else printf("SKIPPED: %s is not installed\n", tool.c_str());
    return false;
}

// The code points of UTF-8 text, white space and the byte-order mark left out.
std::map<uint32_t, int> code_points(const std::string& utf8)
{
    std::map<uint32_t, int> out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = (unsigned char)utf8[i];
        unsigned n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The mask strips the length bits of the lead byte: for D7 90, n is 2, D7 & 1F gives 17,
        // and 17 << 6 | 10 is U+05D0. The bound in the loop below keeps a sequence cut at the end
        // from reading past the string.
        uint32_t u = n == 1 ? c : c & (0x7F >> n);
        for (unsigned k = 1; k < n && i + k < utf8.size(); ++k) u = u << 6 | ((unsigned char)utf8[i + k] & 0x3F);
        i += n;
        if (u > ' ' && u != 0xFEFF && u != 0xA0) ++out[u];
    }
    return out;
}

// The share of want's characters (as a multiset) that got holds; *missing lists some that it lacks.
double kept(const std::map<uint32_t, int>& want, const std::map<uint32_t, int>& got, std::string* missing)
{
    long all = 0, found = 0;
    for (const auto& w : want) {
        auto g = got.find(w.first);
        int have = g == got.end() ? 0 : g->second;
        all += w.second;
        // Takes the smaller count, so 3 wanted and 2 found adds 2, and surplus characters in got
        // cannot make up for missing ones.
        found += have < w.second ? have : w.second;
        if (have < w.second && missing->size() < 400) {
            char b[16];
            snprintf(b, sizeof b, "U+%04X ", (unsigned)w.first);
            *missing += b;
        }
    }
    // An empty want scores 1.0, so a caller whose expected text comes from a tool has to check
    // that it got some.
    return all ? (double)found / all : 1.0;
}

// Encodes up to U+FFFF, as three bytes is the longest form here; a script added to the table below
// must stay under that.
std::string utf8(uint32_t u)
{
    std::string s;
    if (u < 0x80) s += (char)u;
    else if (u < 0x800) s += (char)(0xC0 | u >> 6), s += (char)(0x80 | (u & 0x3F));
    else s += (char)(0xE0 | u >> 12), s += (char)(0x80 | (u >> 6 & 0x3F)), s += (char)(0x80 | (u & 0x3F));
    return s;
}

// LibreOffice's UTF-8 text of each file (forced through the named reader), by file.
std::vector<std::string> libreoffice_text(const std::string& dir, const std::vector<std::string>& files,
                                          const std::string& filter)
{
    std::string list, log;
    for (const std::string& f : files) list += " '" + f + "'";
    // A profile of its own keeps this run apart from a LibreOffice the user has open. The file URL
    // needs dir to be an absolute path, and the quoting needs paths without a single quote.
    run_command("soffice -env:UserInstallation=file://" + dir + "/profile --headless --norestore --infilter='" + filter +
                    "' --convert-to txt:Text --outdir '" + dir + "/out'" + list + " 2>&1",
                &log);
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    std::vector<std::string> out;
    for (const std::string& f : files) {
        std::string base = f.substr(f.rfind('/') + 1);
        // The output takes the input's name with its last extension replaced, so back.rtf is read
        // from out/back.txt; files in one call need different stems.
        out.push_back(read_file(dir + "/out/" + base.substr(0, base.rfind('.')) + ".txt"));
    }
    return out;
}

TEST(Wp6Chars, EverySetOfARealDocumentKeepsItsCharactersThroughRtf)
{
    const std::string src = "/usr/share/doc/wp2latex/examples/chars6.wp";
    if (!need_tool("wpd2text") || !need_tool("soffice") || !need_tool("wp2latex")) return;
    ASSERT_TRUE(file_exists(src));
    std::string dir = scratch6() + "/chars6";
    // Clears earlier output, so a failed conversion cannot pass on a text file left by a previous
    // run.
    run_command("rm -rf '" + dir + "' && mkdir -p '" + dir + "/out'");
    std::string want;
    run_command("wpd2text '" + src + "' 2>/dev/null", &want);
    std::string rtf = dir + "/chars6.rtf";
    ConversionResult r = run_conversion(test_request("wordperfect6_import", "rtf_export", src, rtf));
    ASSERT_TRUE(conversion_succeeded(r.status)) << r.message;
    EXPECT_EQ(r.leaked_blocks, 0u);
    std::string got = libreoffice_text(dir, {rtf}, "Rich Text Format")[0];
    std::map<uint32_t, int> w = code_points(want);
    long above_ascii = 0;
    for (const auto& c : w) above_ascii += c.first >= 0x80 ? c.second : 0;
    // Without this an empty or ASCII-only wpd2text result would pass the share check below.
    EXPECT_GT(above_ascii, 2500);  // the document holds the sets' characters
    std::string missing;
    EXPECT_GE(kept(w, code_points(got), &missing), 0.99) << "missing: " << missing;
}

TEST(Wp6Chars, ArabicHebrewAndCyrillicGoRtfToWordPerfect6AndBack)
{
    if (!need_tool("wpd2text") || !need_tool("soffice")) return;
    struct Script { const char* name; uint32_t first, last; };
    const Script scripts[] = {
        {"arabic", 0x0622, 0x063A},       {"arabic", 0x0640, 0x064A},        {"arabic marks", 0x064B, 0x0652},
        {"arabic digits", 0x0660, 0x0669}, {"arabic final forms", 0xFE8E, 0xFE8E}, {"lam-alef", 0xFEFB, 0xFEFC},
        {"persian", 0x067E, 0x067E},      {"hebrew", 0x05D0, 0x05EA},        {"hebrew points", 0x05B0, 0x05B9},
        {"cyrillic", 0x0400, 0x045F},     {"kazakh", 0x0492, 0x0493},        {"kazakh", 0x04D8, 0x04D9},
    };
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\uc1{\\fonttbl{\\f0 Arial;}}\\f0\n", text;
    for (const Script& sc : scripts) {
        for (uint32_t u = sc.first; u <= sc.last; ++u) {
            if (u == 0x040D || u == 0x045D || u == 0x0400 || u == 0x0450) continue;  // no WordPerfect 6 character
            rtf += "\\u" + std::to_string(u > 0x7FFF ? (int)u - 0x10000 : (int)u) + "?";
            text += utf8(u);
        }
        rtf += "\\par\n";
    }
    rtf += "}\n";
    std::string dir = scratch6() + "/scripts";
    run_command("rm -rf '" + dir + "' && mkdir -p '" + dir + "/out'");
    std::string in = dir + "/scripts.rtf", wp = dir + "/scripts.wpd", back = dir + "/back.rtf";
    write_file(in, rtf);
    ConversionResult r = run_conversion(test_request("rtf_import", "wordperfect6_export", in, wp));
    ASSERT_EQ(status_low(r.status), ST_OK) << r.message;  // nothing replaced
    r = run_conversion(test_request("wordperfect6_import", "rtf_export", wp, back));
    ASSERT_EQ(status_low(r.status), ST_OK) << r.message;
    std::map<uint32_t, int> want = code_points(text);
    std::string read, missing;
    // Reading the WordPerfect file itself first shows whether a lost character went missing in the
    // export or on the way back.
    run_command("wpd2text '" + wp + "' 2>/dev/null", &read);
    EXPECT_GE(kept(want, code_points(read), &missing), 1.0) << "WordPerfect 6 file lacks " << missing;
    // kept appends to the list, so the first comparison's entries must go before the second.
    missing.clear();
    std::string got = libreoffice_text(dir, {back}, "Rich Text Format")[0];
    EXPECT_GE(kept(want, code_points(got), &missing), 1.0) << "the RTF read back lacks " << missing;
}

}  // namespace

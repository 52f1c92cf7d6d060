// family_test_util.h - conversions through the engine for the WordStar, Ami Pro and at-sign markup
// tests: bytes or token scripts in, traces or files out, word lists and LibreOffice as a reader.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats.h"
#include "test_support.h"

struct Converted {
    ConversionResult result;
    std::string output;  // the output file, when the conversion succeeded
};

struct ConvertOptions {
    uint16_t from_format = 0;
    uint16_t to_format = 0;
    bool flags_set = false;
    uint16_t export_flags = 0;
};

// Converts the bytes of an input file; the engine checks that nothing leaked.
inline Converted convert_bytes(const std::string& name, const std::string& from, const std::string& to,
                               const std::string& input, const ConvertOptions& o = ConvertOptions())
{
    std::string dir = scratch_dir(name);
    std::string in = dir + "/input.bin", out = dir + "/output.bin";
    write_file(in, input);
    remove(out.c_str());
    ConversionRequest rq = test_request(from, to, in, out);
    rq.import_format = o.from_format;
    rq.export_format = o.to_format;
    rq.export_flags_set = o.flags_set;
    rq.export_flags = o.export_flags;
    Converted c;
    c.result = run_conversion(rq);
    EXPECT_EQ(c.result.leaked_blocks, 0u) << from << " -> " << to;
    EXPECT_EQ(c.result.bad_releases, 0u) << from << " -> " << to;
    if (conversion_succeeded(c.result.status) && file_exists(out)) c.output = read_file(out);
    return c;
}

inline Converted convert_file(const std::string& name, const std::string& from, const std::string& to,
                              const std::string& path, const ConvertOptions& o = ConvertOptions())
{
    return convert_bytes(name, from, to, read_file(path), o);
}

inline std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The token trace of an input, one line a token.
inline std::vector<std::string> trace_of(const std::string& from, const std::string& input, uint16_t format = 0,
                                         Status* status = nullptr, uint16_t export_flags = 0)
{
    ConvertOptions o;
    o.from_format = format;
    o.flags_set = export_flags != 0;
    o.export_flags = export_flags;
    Converted c = convert_bytes("trace_" + from, from, "token_trace", input, o);
    if (status) *status = c.result.status;
    return split_lines(c.output);
}

// The lines of a trace from the first one that starts with `from` on.
inline std::vector<std::string> lines_from(const std::vector<std::string>& lines, const std::string& from)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, from.size(), from) == 0) return std::vector<std::string>(lines.begin() + i, lines.end());
    return {};
}

inline bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A token script put through an export filter: the bytes it wrote.
inline Converted script_to(const std::string& to, uint16_t to_format, const std::string& script)
{
    ConvertOptions o;
    o.to_format = to_format;
    return convert_bytes("script_" + to, "token_script", to, script, o);
}

// The text of TK_TEXT lines of a trace, joined.
inline std::string trace_text(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines) {
        if (l.compare(0, 9, "TK_TEXT \"") != 0) continue;
        std::string s = l.substr(9, l.size() - 10);
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 1 < s.size()) {
                char c = s[++i];
                if (c == 'x' && i + 2 < s.size()) {
                    text += (char)strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
                    i += 2;
                } else {
                    text += c == 'n' ? '\n' : c;
                }
            } else {
                text += s[i];
            }
        }
        text += ' ';
    }
    return text;
}

// Words: runs of letters and digits, lower-cased.
inline std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    std::string w;
    for (unsigned char c : text) {
        if (isalnum(c)) {
            w += (char)tolower(c);
        } else if (!w.empty()) {
            words.push_back(w);
            w.clear();
        }
    }
    if (!w.empty()) words.push_back(w);
    return words;
}

// The share of the reference's words (with their counts) that the other text holds.
inline double word_survival(const std::string& reference, const std::string& other)
{
    std::map<std::string, int> want, got;
    for (const std::string& w : words_of(reference)) want[w]++;
    for (const std::string& w : words_of(other)) got[w]++;
    int total = 0, kept = 0;
    for (const auto& e : want) {
        total += e.second;
        kept += std::min(e.second, got[e.first]);
    }
    return total ? (double)kept / total : 1.0;
}

inline bool tool_available(const std::string& command)
{
    return run_command("command -v " + command + " >/dev/null 2>&1") == 0;
}

// Without the tool the test fails in CI and skips with a visible message elsewhere.
#define REQUIRE_TOOL(name)                                           \
    do {                                                             \
        if (!tool_available(name)) {                                 \
            if (getenv("CI")) FAIL() << name << " is not installed"; \
            GTEST_SKIP() << name << " is not installed";             \
        }                                                            \
    } while (0)

// LibreOffice's text of an RTF file (empty when it could not read it).
inline std::string libreoffice_text(const std::string& dir, const std::string& rtf_name)
{
    std::string cmd = "cd " + dir + " && soffice -env:UserInstallation=file://" + dir +
                      "/lo-profile --headless --norestore --infilter=\"Rich Text Format\" --convert-to txt:Text --outdir " +
                      dir + "/lo '" + rtf_name + "' 2>&1";
    std::string out;
    run_command(cmd, &out);
    std::string txt = dir + "/lo/" + rtf_name.substr(0, rtf_name.rfind('.')) + ".txt";
    if (!file_exists(txt)) return "";
    std::string text = read_file(txt);
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
}

inline std::string corpus(const std::string& path) { return std::string(XLAT_CORPUS_DIR) + "/" + path; }

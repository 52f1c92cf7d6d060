// rtf_test_util.cpp - helpers of the RTF import tests: conversions through the engine and line checks.
#include "rtf_test_util.h"

#include <stdio.h>

#include <sstream>

// Drives RTF test conversions and turns their output into lines that tests can search. The trace
// and text helpers differ only in the export filter and options they hand to run, which performs
// the conversion and fills an RtfRun with the result, low status, raw output and split lines.
// Conversions share one folder and fixed file names, so each run overwrites the last one's files.
// The matching helpers then work on the returned strings alone and need no files.
static std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// One scratch folder for the whole test program: conversions run one after the other.
static const std::string& work_dir()
{
    // Initialised once because scratch_dir empties the folder: calling it again would delete the
    // in.rtf that rtf_trace has just written.
    static const std::string dir = scratch_dir("rtf");
    return dir;
}

static RtfRun run(const std::string& input, const std::string& export_filter, const RtfOptions& o)
{
    const std::string& dir = work_dir();
    // Clears the previous run's output, so a conversion that creates no file yields an empty
    // output instead of old text.
    remove((dir + "/out.txt").c_str());
    ConversionRequest rq = test_request("rtf_import", export_filter, input, dir + "/out.txt");
    rq.export_flags_set = o.flags_set;
    rq.export_flags = o.export_flags;
    rq.export_format = o.export_format;
    rq.in_code_page = o.in_code_page;
    rq.fragment = o.fragment;
    RtfRun r;
    r.result = run_conversion(rq);
    r.status = status_low(r.result.status);
    if (file_exists(dir + "/out.txt")) r.output = read_file(dir + "/out.txt");
    r.lines = split_lines(r.output);
    return r;
}

RtfRun rtf_trace_file(const std::string& path, const RtfOptions& options) { return run(path, "token_trace", options); }

RtfRun rtf_trace(const std::string& rtf, const RtfOptions& options)
{
    write_file(work_dir() + "/in.rtf", rtf);
    return rtf_trace_file(work_dir() + "/in.rtf", options);
}

RtfRun rtf_text_file(const std::string& path) { return run(path, "plain_text_export", RtfOptions()); }

std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    std::string w;
    for (unsigned char c : text) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum) {
            w.push_back((char)c);
        } else if (!w.empty()) {
            words.push_back(w);
            w.clear();
        }
    }
    if (!w.empty()) words.push_back(w);
    return words;
}

// The line is the wanted text, or starts with it and goes on with further fields.
static bool line_matches(const std::string& line, const std::string& wanted)
{
    if (line.compare(0, wanted.size(), wanted) != 0) return false;
    // The blank keeps a token name from matching a longer one: "TK_TAB" matches "TK_TAB kind=1"
    // but not "TK_TABLE_ROW".
    return line.size() == wanted.size() || line[wanted.size()] == ' ';
}

bool lines_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted,
                    std::string* missing)
{
    size_t at = 0;
    for (const std::string& w : wanted) {
        while (at < lines.size() && !line_matches(lines[at], w)) at++;
        if (at == lines.size()) {
            if (missing) *missing = w;
            return false;
        }
        // Steps past the matched line, so a text wanted twice needs two lines.
        at++;
    }
    return true;
}

size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t n = 0;
    for (const std::string& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) n++;
    return n;
}

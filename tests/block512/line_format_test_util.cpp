// line_format_test_util.cpp - helpers of the block512 and dotline tests, the WordPerfect 5.x sample trips included.
#include "line_format_test_util.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

// Low byte first whatever the host's byte order: 300 (0x012C) gives the bytes 2C 01.
std::string le16(uint16_t v) { return bytes({v & 0xFF, v >> 8}); }

// The function-local static makes the directory on first use and keeps it for the whole process.
// The helpers reuse fixed file names in it, so each conversion overwrites the files of the one
// before; results must be taken from ConvOut, not from disk.
static const std::string& scratch()
{
    static const std::string dir = scratch_dir("lineformats");
    return dir;
}

// The conversion helpers all end here. The outcome is left in status and result for the caller to
// judge; nothing is asserted.
static ConvOut run(const std::string& from, const std::string& in, const std::string& to, uint16_t format,
               FaultPlan faults)
{
    std::string out = scratch() + "/out.bin";
    // Without this, a conversion that writes no file would pick up the previous run's output
    // below.
    remove(out.c_str());
    ConversionRequest rq = test_request(from, to, in, out);
    rq.export_format = format;
    rq.faults = faults;
    ConvOut r;
    r.result = run_conversion(rq);
    r.status = status_low(r.result.status);
    // With no file written, out stays empty, so an empty string can mean either no file or an
    // empty one.
    if (file_exists(out)) r.out = read_file(out);
    return r;
}

ConvOut convert_bytes(const std::string& import_filter, const std::string& input, const std::string& export_filter,
                  uint16_t export_format, FaultPlan faults)
{
    std::string in = scratch() + "/in.bin";
    write_file(in, input);
    return run(import_filter, in, export_filter, export_format, faults);
}

ConvOut convert_path(const std::string& import_filter, const std::string& path, const std::string& export_filter,
                 uint16_t export_format)
{
    return run(import_filter, path, export_filter, export_format, FaultPlan());
}

ConvOut trace_bytes(const std::string& import_filter, const std::string& document)
{
    return convert_bytes(import_filter, document, "token_trace");
}

ConvOut write_script(const std::string& export_filter, const std::string& script, uint16_t export_format, FaultPlan faults)
{
    return convert_bytes("token_script", script, export_filter, export_format, faults);
}

// A final newline adds no empty last line, and empty text gives an empty vector, so callers that
// index into it need a non-empty trace.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

std::string trace_text(const std::string& trace)
{
    std::string text;
    for (const std::string& l : lines_of(trace)) {
        // The prefix is 9 characters and the closing quote is dropped: TK_TEXT "ment" has 14, so
        // substr(9, 4) gives ment. The size test keeps size() - 10 from wrapping. Adjacent runs
        // join without a blank, so a word split over two of them stays whole.
        if (l.compare(0, 9, "TK_TEXT \"") == 0 && l.size() >= 10) text += l.substr(9, l.size() - 10);
        else text += ' ';
    }
    return text;
}

bool need_tool(const std::string& name)
{
    if (run_command("command -v " + name + " >/dev/null 2>&1") == 0) return true;
    if (getenv("CI")) ADD_FAILURE() << name << " is missing (scripts/setup-deps.sh installs it)";
    return false;
}

std::string tool_output(const std::string& command)
{
    std::string out;
    run_command(command + " 2>/dev/null", &out);
    return out;
}

// A word is a run of alphanumeric bytes or bytes from 0x80 up, so UTF-8 letters stay inside their
// words. The blank appended to the text flushes the last word.
static std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    std::string w;
    for (unsigned char c : text + " ") {
        if (isalnum(c) || c >= 0x80) {
            w += (char)c;
        } else if (!w.empty()) {
            words.push_back(w);
            w.clear();
        }
    }
    return words;
}

// Order is ignored and extra words in the candidate cost nothing, so an exact match needs a call
// in each direction. Reference "a a b" against "a b c" scores 2/3: the second a finds its count
// used up. An empty reference scores 1.0, which count lets the caller tell apart.
double word_share(const std::string& reference, const std::string& candidate, size_t* count)
{
    std::map<std::string, int> have;
    for (const std::string& w : words_of(candidate)) have[w]++;
    std::vector<std::string> ref = words_of(reference);
    size_t hit = 0;
    for (const std::string& w : ref)
        if (have[w]-- > 0) hit++;
    if (count) *count = ref.size();
    return ref.empty() ? 1.0 : (double)hit / (double)ref.size();
}

std::string words_through_rtf(const std::string& import_filter, const std::string& path)
{
    ConvOut r = convert_path(import_filter, path, "rtf_export");
    std::string rtf = scratch() + "/through.rtf";
    write_file(rtf, r.out);
    return tool_output("unrtf --text '" + rtf + "'");
}

std::vector<std::string> wp5_samples()
{
    std::vector<std::string> out;
    for (const char* dir : {XLAT_CORPUS_DIR "/wordperfect51", XLAT_SOURCE_DIR "/tests/wordperfect/wordperfect5/data"}) {
        DIR* d = opendir(dir);
        // A directory that cannot be opened is passed over, so the list may be empty.
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name[0] == '.' || name == "README.md") continue;
            out.push_back(std::string(dir) + "/" + name);
        }
        closedir(d);
    }
    return out;
}

// The sample's direct trace is the reference, compared with the trace after export and re-import.
// A failed ASSERT leaves only this helper, skipping the remaining samples.
void check_samples_keep_words(const char* import_filter, const char* export_filter, uint16_t format)
{
    std::vector<std::string> samples = wp5_samples();
    ASSERT_FALSE(samples.empty());
    for (const std::string& path : samples) {
        ConvOut direct = convert_path("wordperfect5_import", path, "token_trace");
        if (!conversion_succeeded(direct.status)) continue;  // an encrypted sample: nothing to carry
        ConvOut written = convert_path("wordperfect5_import", path, export_filter, format);
        ASSERT_TRUE(conversion_succeeded(written.status)) << path;
        ConvOut back = trace_bytes(import_filter, written.out);
        ASSERT_TRUE(conversion_succeeded(back.status)) << path;
        size_t words = 0;
        double share = word_share(trace_text(direct.out), trace_text(back.out), &words);
        EXPECT_GE(share, 0.97) << path << " (" << words << " words)";
    }
}

void check_independent_reader_words(const char* import_filter, const char* export_filter, const char* file_name)
{
    if (!need_tool("unrtf") || !need_tool("wpd2text")) GTEST_SKIP() << "unrtf or wpd2text is missing";
    for (const std::string& path : wp5_samples()) {
        std::string reference = tool_output("wpd2text '" + path + "'");
        size_t words = 0;
        // The base share absorbs what the RTF path itself loses: with a base of 0.95, the trip
        // must reach 0.94.
        double base = word_share(reference, words_through_rtf("wordperfect5_import", path), &words);
        // Without reference words both shares would be 1.0 and prove nothing.
        if (words == 0) continue;
        ConvOut written = convert_path("wordperfect5_import", path, export_filter);
        std::string file = scratch_dir(std::string("trip_") + import_filter) + "/" + file_name;
        write_file(file, written.out);
        double trip = word_share(reference, words_through_rtf(import_filter, file));
        EXPECT_GE(trip, base - 0.01) << path;
    }
}

// filter_runs.cpp - helpers of the fixed-field and escape-text tests.
#include "filter_runs.h"

#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

// The static is set on the first call, so later calls return the same directory and a reused file
// name there overwrites the earlier file.
std::string run_dir()
{
    static const std::string dir = scratch_dir("fixesc");
    return dir;
}

// The shell's own lookup decides, by exit status 0. With CI set to any value, even an empty one, a
// missing tool is also recorded as a test failure; false comes back either way, so the caller
// still has to stop.
bool need_tool(const std::string& name)
{
    if (run_command("command -v " + name + " >/dev/null 2>&1") == 0) return true;
    if (getenv("CI")) ADD_FAILURE() << name << " is missing (scripts/setup-deps.sh installs it)";
    return false;
}

FilterRun run_file(const std::string& import_filter, const std::string& input, const std::string& export_filter,
                   const std::string& out_name, FaultPlan faults)
{
    FilterRun run;
    run.path = run_dir() + "/" + out_name;
    // Output left by an earlier run under this name has to go first, or a conversion that writes
    // nothing would seem to have produced that old text.
    remove(run.path.c_str());
    ConversionRequest rq = test_request(import_filter, export_filter, input, run.path);
    rq.faults = faults;
    run.result = run_conversion(rq);
    run.status = status_low(run.result.status);
    if (file_exists(run.path)) run.text = read_file(run.path);
    return run;
}

FilterRun trace_bytes(const std::string& import_filter, const std::string& document)
{
    // The input and trace names are fixed, so the next call replaces both files; the returned text
    // is already in memory and stays as it was.
    std::string in = run_dir() + "/in.doc";
    write_file(in, document);
    return run_file(import_filter, in, "token_trace", "out.trace");
}

FilterRun run_script(const std::string& export_filter, const std::string& script, FaultPlan faults)
{
    std::string in = run_dir() + "/in.script";
    write_file(in, script);
    return run_file("token_script", in, export_filter, "out.doc", faults);
}

bool clean(const FilterRun& run)
{
    return run.result.leaked_blocks == 0 && run.result.bad_releases == 0 && run.result.streams_left == 0;
}

std::vector<std::string> lines_of(const std::string& trace)
{
    std::vector<std::string> lines;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Wanted lines must equal whole trace lines and come in order, but other lines may stand between
// them: A, X, B satisfies A, B. An empty list is found in any trace.
bool has_sequence(const std::string& trace, const std::vector<std::string>& wanted)
{
    std::vector<std::string> lines = lines_of(trace);
    size_t at = 0;
    for (const std::string& line : lines) {
        if (at < wanted.size() && line == wanted[at]) ++at;
    }
    return at == wanted.size();
}

std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    std::string w;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            w.push_back((char)c);
        } else if (!w.empty()) {
            words.push_back(w);
            w.clear();
        }
    }
    if (!w.empty()) words.push_back(w);
    return words;
}

double word_share(const std::vector<std::string>& reference, const std::vector<std::string>& candidate)
{
    // Without this an empty reference would divide by zero below.
    if (reference.empty()) return 1.0;
    std::map<std::string, int> have;
    for (const std::string& w : candidate) ++have[w];
    size_t kept = 0;
    for (const std::string& w : reference) {
        auto it = have.find(w);
        if (it != have.end() && it->second > 0) {
            // A match uses up one occurrence: for reference a a b and candidate a b c, the second
            // a finds none left and the share is 2/3.
            --it->second;
            ++kept;
        }
    }
    return (double)kept / (double)reference.size();
}

std::vector<std::string> wp5_samples()
{
    const std::string src = XLAT_SOURCE_DIR;
    std::vector<std::string> files = {src + "/tests/corpus/wordperfect51/testWordPerfect_51_52.doc"};
    for (const char* name : {"test5.wp", "chars5.wp", "equation5.wp", "images5.wp", "prn_test5.wp", "texchars.wp",
                             "FormTab5FE.wp"})
        files.push_back(src + "/tests/wordperfect/wordperfect5/data/" + name);
    return files;
}

void check_samples_keep_words(const char* export_filter, const char* import_filter, const char* ext, double least)
{
    // GTEST_SKIP and the ASSERT macros return from this function, not from the calling test, and
    // need its return type to be void.
    if (!need_tool("unrtf")) GTEST_SKIP() << "unrtf is not installed";
    for (const std::string& in : wp5_samples()) {
        std::string name = in.substr(in.rfind('/') + 1);
        FilterRun direct = run_file("wordperfect5_import", in, "rtf_export", name + ".direct.rtf");
        ASSERT_EQ(direct.status, ST_OK) << name;
        FilterRun written = run_file("wordperfect5_import", in, export_filter, name + ext);
        ASSERT_EQ(written.status, ST_OK) << name << " " << status_name(written.status);
        EXPECT_TRUE(clean(written)) << name;
        FilterRun back = run_file(import_filter, written.path, "rtf_export", name + ext + ".rtf");
        ASSERT_EQ(back.status, ST_OK) << name << " " << status_name(back.status);
        EXPECT_TRUE(clean(back)) << name;
        std::string a, b;
        // Lines that start with ### are unrtf's own notices, whose words would count on both
        // sides; -a makes grep print lines even when the text holds binary bytes.
        run_command("unrtf --text '" + direct.path + "' 2>/dev/null | grep -av '^###'", &a);
        run_command("unrtf --text '" + back.path + "' 2>/dev/null | grep -av '^###'", &b);
        // The direct conversion is the reference, so words lost on the trip lower the share and
        // words added by it do not.
        double share = word_share(words_of(a), words_of(b));
        EXPECT_GE(share, least) << name << ": " << share;
    }
}

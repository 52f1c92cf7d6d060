// test_support.cpp - helpers shared by the tests.
#include "test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

// The scratch directories of this process, removed when it exits (XLAT_KEEP_SCRATCH=1 keeps them
// for a look after a failure). Only the process that made them removes them: a forked child that
// exits leaves its parent's alone.
static std::vector<std::string> scratch_dirs;
// Set by the first scratch_dir call, and compared with the running process at exit because a
// forked child inherits both the list and the exit handler.
static pid_t scratch_owner;

static void remove_scratch_dirs()
{
    if (getpid() != scratch_owner) return;
    const char* keep = getenv("XLAT_KEEP_SCRATCH");
    // Unset, empty or exactly "0" means remove; any other value keeps the folders.
    if (keep && *keep && strcmp(keep, "0") != 0) return;
    for (const std::string& dir : scratch_dirs) {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) continue;
    }
}

// The process id in the path keeps test programs running at the same time apart. Within one
// process the same name gives the same path, emptied again on each call, so earlier files there
// are lost.
std::string scratch_dir(const std::string& name)
{
    const char* tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/xlat-test-" + std::to_string(getpid()) + "-" + name;
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    if (system(cmd.c_str()) != 0) abort();
    // Registers the handler once, with the first folder; later calls only extend the list it
    // walks.
    if (scratch_dirs.empty()) {
        scratch_owner = getpid();
        atexit(remove_scratch_dirs);
    }
    if (std::find(scratch_dirs.begin(), scratch_dirs.end(), dir) == scratch_dirs.end()) scratch_dirs.push_back(dir);
    return dir;
}

// A file that cannot be opened gives an empty string, the same as an empty file; file_exists tells
// them apart.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    // The stream's destructor flushes and closes the file, so the bytes are handed over before a
    // conversion opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool file_exists(const std::string& path)
{
    struct stat sb;
    return stat(path.c_str(), &sb) == 0;
}

ConversionRequest test_request(const std::string& from, const std::string& to, const std::string& input,
                               const std::string& output)
{
    ConversionRequest rq;
    rq.import_filter = from;
    rq.export_filter = to;
    rq.input_path = input;
    rq.output_path = output;
    rq.filter_dir = XLAT_TEST_FILTER_DIR;
    // A fixed date, 3 April 2026 12:05, keeps output that contains dates the same on every run.
    rq.date.set = true;
    rq.date.year = 2026, rq.date.month = 4, rq.date.day = 3, rq.date.hour = 12, rq.date.minute = 5;
    rq.status_noise = true;
    return rq;
}

// Returns -1 if the pipe cannot be opened or the command did not exit normally, for example when a
// signal ended it. Only standard output is captured.
int run_command(const std::string& command, std::string* out)
{
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int st = pclose(p);
    if (out) *out = text;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list) s.push_back((char)b);
    return s;
}

void add_text_run_lines(std::vector<std::string>& lines, const std::string& text)
{
    std::string run;
    for (char c : text) {
        // The length is tested before adding, so 2049 plain characters give runs of 2048 and 1. A
        // hyphen ends the run early: "a-b" gives a text line, TK_HYPHEN and another text line.
        if (c == '-' || run.size() == 2048) {
            if (!run.empty()) lines.push_back("TK_TEXT \"" + run + "\"");
            run.clear();
        }
        if (c == '-') lines.push_back("TK_HYPHEN");
        else run += c;
    }
    if (!run.empty()) lines.push_back("TK_TEXT \"" + run + "\"");
}

std::string hex(const std::string& s)
{
    static const char* const DIGITS = "0123456789abcdef";
    std::string out;
    // Unsigned, so that bytes from 0x80 up give a valid digit index after the shift.
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
    }
    return out;
}

std::map<std::string, int> word_counts(const std::string& text)
{
    std::map<std::string, int> words;
    std::istringstream in(text);
    const std::string punct = ".,;:!?()[]\"'*-";
    for (std::string w; in >> w;) {
        while (!w.empty() && punct.find(w.back()) != std::string::npos) w.pop_back();
        while (!w.empty() && punct.find(w.front()) != std::string::npos) w.erase(0, 1);
        bool word = false;
        // In UTF-8 text, 0xC3 and up covers the lead bytes of accented letters, while a lone
        // section sign (C2 A7) stays below it and is no word.
        for (unsigned char c : w) word = word || isalnum(c) || c >= 0xC3;
        if (word) words[w]++;
    }
    return words;
}

double word_count_share(const std::map<std::string, int>& ref, const std::map<std::string, int>& got, std::string* missing)
{
    int total = 0, kept = 0;
    for (const auto& [w, n] : ref) {
        total += n;
        auto it = got.find(w);
        // Surplus words in got earn nothing: with ref a=2, b=1 and got a=1, b=3, kept is 2 of 3
        // and "a" is reported missing. An empty ref gives 1.0.
        int k = std::min(n, it == got.end() ? 0 : it->second);
        kept += k;
        if (k < n) *missing += " " + w;
    }
    return total ? (double)kept / total : 1.0;
}

// rtf_test_util.cpp - helpers of the RTF import tests: conversions through the engine and line checks.
#include "rtf_test_util.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <sstream>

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
    static const std::string dir = scratch_dir("rtf");
    return dir;
}

static RtfRun run(const std::string& input, const std::string& export_filter, const RtfOptions& o)
{
    const std::string& dir = work_dir();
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

static double process_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

ConversionWork conversion_work(const std::string& import_filter, const std::string& export_filter,
                               const std::string& input, int runs)
{
    ConversionWork w;
    w.cpu = 1e9;
    const std::string& dir = work_dir();
    for (int i = 0; i < runs; i++) {
        ConversionRequest rq = test_request(import_filter, export_filter, input, dir + "/work.out");
        double t0 = process_seconds();
        ConversionResult r = run_conversion(rq);
        double t = process_seconds() - t0;
        w.status = status_low(r.status);
        w.counted = (uint64_t)r.reads + r.writes + r.tokens + r.allocations;
        if (t < w.cpu) w.cpu = t;
    }
    return w;
}

void expect_linear_growth(const std::string& name, const std::string& import_filter, const std::string& export_filter,
                          std::string (*make)(int n), int n)
{
    ConversionWork w[2];
    for (int k = 0; k < 2; k++) {
        std::string path = work_dir() + "/growth_" + std::to_string(k);
        write_file(path, make(k ? 8 * n : n));
        w[k] = conversion_work(import_filter, export_filter, path);
        EXPECT_TRUE(w[k].status == ST_OK || w[k].status == ST_END_OF_INPUT) << name << ": status " << w[k].status;
    }
    if (getenv("XLAT_GROWTH_SHOW")) printf("%s: %llu %llu  %.4f %.4f\n", name.c_str(), (unsigned long long)w[0].counted, (unsigned long long)w[1].counted, w[0].cpu, w[1].cpu);
    EXPECT_LE((double)w[1].counted, 8 * 1.15 * (double)w[0].counted + 256)
        << name << ": counted work " << w[0].counted << ", then " << w[1].counted;
    EXPECT_LE(w[1].cpu, 24 * w[0].cpu + 0.05) << name << ": " << w[0].cpu << " s, then " << w[1].cpu << " s";
}

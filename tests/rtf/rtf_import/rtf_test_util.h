// rtf_test_util.h - helpers of the RTF import tests: token traces of RTF texts, text conversions,
// and the words of a text as the oracle comparison counts them.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "test_support.h"

struct RtfRun {
    uint16_t status = 0;
    ConversionResult result;
    std::string output;               // the trace or the text written
    std::vector<std::string> lines;   // the output's lines
};

struct RtfOptions {
    bool flags_set = false;     // preset the export record's flags
    uint16_t export_flags = 0;
    uint16_t export_format = 0;
    int32_t in_code_page = -1;
    bool fragment = false;
};

// The token trace of an RTF text (or file) through rtf_import and token_trace.
RtfRun rtf_trace(const std::string& rtf, const RtfOptions& options = RtfOptions());
RtfRun rtf_trace_file(const std::string& path, const RtfOptions& options = RtfOptions());
// An RTF file through rtf_import and plain_text_export.
RtfRun rtf_text_file(const std::string& path);

// Runs of ASCII letters and digits, in order: punctuation and characters outside ASCII, which
// the readers spell differently, separate words and are not compared.
std::vector<std::string> words_of(const std::string& text);

// True when `wanted` occurs in `lines` in this order (other lines may lie between; a line may go on
// with fields after the wanted text, such as the engine's font resolution); on failure
// `missing` names the first line not found.
bool lines_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted,
                    std::string* missing);
// Number of lines that start with `prefix`.
size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix);

// The work one conversion does, as the engine counts it (reads, writes, tokens put, allocations)
// and as the process's CPU time (the best of `runs`).
struct ConversionWork {
    uint64_t counted = 0;
    double cpu = 0;
    uint16_t status = 0;
};
ConversionWork conversion_work(const std::string& import_filter, const std::string& export_filter,
                               const std::string& input, int runs = 3);
// Generates a document of n units, converts it at n and 8n, and checks that the counted work grows
// at most linearly (8 times, with 15 percent and a constant for the fixed part) and the CPU time no
// more than a linear reader's can under load (24 times: a quadratic one takes 64).
void expect_linear_growth(const std::string& name, const std::string& import_filter, const std::string& export_filter,
                          std::string (*make)(int n), int n);

// w6_test_util.h - helpers of the Word 6/7 import tests: conversions of fixtures and real files
// through the engine, the token trace without its page setup, and word lists for the oracles.
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

struct W6Run {
    uint16_t status = 0;
    std::string trace;
    ConversionResult result;
};
struct W6Options {
    bool flags_set = false;
    uint16_t export_flags = 0;
    int32_t in_code_page = -1;
    uint16_t export_format = 0;
    FaultPlan faults;
};

W6Run w6_trace_file(const std::string& path, const W6Options& options = W6Options());
W6Run w6_trace_bytes(const std::string& bytes, const W6Options& options = W6Options());
// The trace lines that the text put: without the document start, page format and font lines.
std::vector<std::string> w6_body(const std::string& trace);
// Words of letters and digits, in order; every character outside ASCII ends a word.
std::vector<std::string> ascii_words(const std::string& text);
// The text of a trace: TK_TEXT runs, with a blank for every other token.
std::string trace_text(const std::string& trace);
std::string w6_data(const std::string& name);
std::string w6_corpus(const std::string& name);
bool w6_have_tool(const std::string& name);
// Words of a reader's text file as counts: split at white space, without the punctuation around them.
std::map<std::string, int> reader_words(const std::string& path);
// LibreOffice's text of each file (forced to the reader `filter`) into outdir.
void soffice_text(const std::string& dir, const std::string& filter, const std::vector<std::string>& files,
                  const std::string& outdir);

// Without the tool the test fails in CI and skips with a visible message elsewhere.
#define W6_REQUIRE_TOOL(name)                                        \
    do {                                                             \
        if (!w6_have_tool(name)) {                                   \
            if (getenv("CI")) FAIL() << name << " is not installed"; \
            GTEST_SKIP() << name << " is not installed";             \
        }                                                            \
    } while (0)

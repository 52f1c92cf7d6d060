// wd_test_util.h - helpers of the Word for DOS and Write tests: conversions through the engine,
// token traces, the words that independent readers (wps2text, LibreOffice) find in a file.
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

struct WdRun {
    uint16_t status = 0;
    std::string trace;  // token_trace output, or the written file for conversions
    ConversionResult result;
};
struct WdOptions {
    bool flags_set = false;
    uint16_t export_flags = 0;
    uint16_t export_format = 0;
    int32_t in_code_page = -1;
    FaultPlan faults;
};

std::string wd_scratch();
WdRun wd_trace_file(const std::string& import_filter, const std::string& path, const WdOptions& o = WdOptions());
WdRun wd_trace_bytes(const std::string& import_filter, const std::string& bytes, const WdOptions& o = WdOptions());
// Converts input with import_filter into export_filter; the output lands at output.
WdRun wd_convert(const std::string& import_filter, const std::string& export_filter, const std::string& input,
                 const std::string& output, const WdOptions& o = WdOptions());
// The trace without the document start, page format and font lines.
std::vector<std::string> wd_body(const std::string& trace);
// True when every line of want appears in lines in this order (others may lie between).
bool wd_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& want, std::string* missing);

// Words as a reader shows them: split at white space, punctuation around them dropped.
std::map<std::string, int> wd_words(const std::string& text);
// Text of an HTML file without its tags and style.
std::string wd_html_text(const std::string& html);
std::string wd_tool(const std::string& command);
bool wd_have_tool(const std::string& name);
// LibreOffice converts files with the input filter into the folder, as `to` ("html", "txt:Text").
void wd_soffice(const std::string& filter, const std::string& to, const std::vector<std::string>& files,
                const std::string& outdir);
std::string wd_data(const std::string& folder, const std::string& name);
std::string wd_corpus(const std::string& folder, const std::string& name);

// Without the tool the test fails in CI and skips with a visible message elsewhere.
#define WD_REQUIRE_TOOL(name)                                        \
    do {                                                             \
        if (!wd_have_tool(name)) {                                   \
            if (getenv("CI")) FAIL() << name << " is not installed"; \
            GTEST_SKIP() << name << " is not installed";             \
        }                                                            \
    } while (0)

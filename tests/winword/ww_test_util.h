// ww_test_util.h - conversions for the Word for Windows tests: through the engine into the token
// trace or another export, the trace's text, and independent readers of the files.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "ww_fixture.h"

struct WwRun {
    Status status = 0;
    std::string trace;
    ConversionResult result;
};
struct WwOptions {
    uint16_t format = 0;
    bool flags_set = false;
    uint16_t export_flags = 0;
    uint16_t export_format = 0;
    int32_t in_code_page = -1;
};
// Converts a file with the given import filter into the token trace.
WwRun ww_trace_file(const std::string& filter, const std::string& path, const WwOptions& o = WwOptions());
WwRun ww_trace_bytes(const std::string& filter, const std::string& file, const WwOptions& o = WwOptions());
// The trace lines that follow TK_DOC_START and the document settings, up to the first body
// token that is not a setting; with all = true every line.
std::vector<std::string> ww_lines(const std::string& trace);
// Lines that start with one of the prefixes, in order.
std::vector<std::string> ww_only(const std::string& trace, const std::vector<std::string>& prefixes);
// The text of the trace: TK_TEXT runs, spaces for tabs, new lines for hard returns.
std::string ww_trace_text(const std::string& trace);
// Words of a text, in order.
std::vector<std::string> ww_words(const std::string& text);
// Share of the reference's words (as a multiset) found in the other text.
double ww_word_survival(const std::string& reference, const std::string& text);
std::string ww_scratch();
bool ww_have_tool(const std::string& name);
// antiword's text of a file (empty when it failed).
std::string ww_antiword(const std::string& path);
// LibreOffice's plain text of a Word file (empty when it failed).
std::string ww_libreoffice_text(const std::string& path, const std::string& filter);

// LibreOffice's HTML of a Word file (empty when it failed).
std::string ww_libreoffice_html(const std::string& path, const std::string& filter);
// LibreOffice's output of each file in one run, in the order given (empty where it failed); format
// as --convert-to takes it ("txt:Text", "html").
std::vector<std::string> ww_libreoffice_batch(const std::vector<std::string>& paths, const std::string& filter,
                                              const std::string& format);

#define WW_NEED_TOOL(name)                                                                      \
    do {                                                                                        \
        if (!ww_have_tool(name)) {                                                              \
            if (getenv("CI")) FAIL() << name << " is not installed";                            \
            GTEST_SKIP() << name << " is not installed: install it to run this interop test"; \
        }                                                                                       \
    } while (0)

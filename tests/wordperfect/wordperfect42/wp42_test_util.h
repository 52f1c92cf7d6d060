// wp42_test_util.h - helpers of the WordPerfect 4.2 tests: conversions through the engine into the token
// trace or the 4.2 writer, and what the independent readers (wpd2text, wpd2raw) make of a file.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "test_support.h"

std::string scratch42();
bool have_tool(const std::string& name);
// Fails in CI when the tool is missing; elsewhere the caller skips.
bool need_tool(const std::string& name);
std::string tool_output(const std::string& command);

struct ConvRun {
    Status status = 0;
    std::string text;  // the trace, or the written file
    ConversionResult result;
};
// `input` (a path) through `import_filter` into token_trace.
ConvRun trace_file(const std::string& import_filter, const std::string& input);
// A 4.2 document given as bytes, through wordperfect42_import into token_trace.
ConvRun trace42(const std::string& document);
// The trace's lines.
std::vector<std::string> lines_of(const std::string& trace);
// `input` through `import_filter` into `export_filter`; the output is read back.
ConvRun convert(const std::string& import_filter, const std::string& input, const std::string& export_filter,
            const std::string& out_name, FaultPlan faults = FaultPlan());
// A token script (token_trace's line form) written by wordperfect42_export.
ConvRun export42(const std::string& script, FaultPlan faults = FaultPlan());

// One character of the body as wpd2raw reports it: outside headers, footers, notes and boxes,
// ASCII and not white space, with its bold and underline state.
struct RawChar {
    char c;
    bool bold;
    bool underline;
};
std::vector<RawChar> raw_body(const std::string& path);
// Characters of `reference` that `candidate` has in the same order, and how many of those carry the
// same bold and underline state.
struct RawMatch {
    size_t reference = 0;
    size_t matched = 0;
    size_t same_attributes = 0;
};
RawMatch match_body(const std::vector<RawChar>& reference, const std::vector<RawChar>& candidate);
// The text without white space.
std::string squeeze(const std::string& text);

// The trace's text runs joined, as the trace writes them.
std::string text_runs(const std::string& trace);
// Converts `cuts` copies of the file at `path` cut short after byte `from` (each shorter than the
// last by an even step) through `import_filter` into the trace, and checks each as a document cut
// short must end: success, only the text that came before the cut (the start of the whole file's
// text), and at most one loss, of kind ST_BAD_FORMAT. Returns how many of them reported the loss.
size_t check_cut_copies(const std::string& import_filter, const std::string& path, size_t from, int cuts);

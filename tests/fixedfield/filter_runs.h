// filter_runs.h - helpers of the fixed-field and escape-text tests: documents, scripts and files run
// through the engine into traces or files, the lines of a trace, and the words of a text.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "test_support.h"

std::string run_dir();
// Fails in CI when the tool is missing; elsewhere the caller skips.
bool need_tool(const std::string& name);

struct FilterRun {
    Status status = 0;
    std::string text;  // the trace or the written file
    std::string path;  // where it was written
    ConversionResult result;
};
// A file through `import_filter` into `export_filter`.
FilterRun run_file(const std::string& import_filter, const std::string& input, const std::string& export_filter,
                   const std::string& out_name, FaultPlan faults = FaultPlan());
// A document given as bytes into token_trace.
FilterRun trace_bytes(const std::string& import_filter, const std::string& document);
// A token script (token_trace's line form) written by `export_filter`.
FilterRun run_script(const std::string& export_filter, const std::string& script, FaultPlan faults = FaultPlan());
// True when the run left no block, stream or bad release behind.
bool clean(const FilterRun& run);

std::vector<std::string> lines_of(const std::string& trace);
// The trace's lines from the first one that starts with `from`.
bool has_sequence(const std::string& trace, const std::vector<std::string>& wanted);
// Words of letters and digits, in order.
std::vector<std::string> words_of(const std::string& text);
// The share of `reference`'s words (counted with repeats) that `candidate` holds.
double word_share(const std::vector<std::string>& reference, const std::vector<std::string>& candidate);
// The real WordPerfect 5.x documents of the repository (the locked one left out).
std::vector<std::string> wp5_samples();
// Each of them straight to RTF, and written by export_filter (files named with `ext`) and read by
// import_filter to RTF: unrtf reads at least the share `least` of the direct conversion's words
// from the trip. Skips without unrtf.
void check_samples_keep_words(const char* export_filter, const char* import_filter, const char* ext, double least);

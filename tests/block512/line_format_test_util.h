// line_format_test_util.h - helpers of the block512 and dotline tests: conversions through the engine
// from bytes or token scripts, traces as lines, and the share of a reference's words another text keeps.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "test_support.h"

std::string le16(uint16_t v);

struct ConvOut {
    Status status = 0;
    std::string out;  // the trace or the written file
    ConversionResult result;
};

// `input` (bytes) through `import_filter` into `export_filter` (format code 0 = its main variant).
ConvOut convert_bytes(const std::string& import_filter, const std::string& input, const std::string& export_filter,
                  uint16_t export_format = 0, FaultPlan faults = FaultPlan());
// A file through the pair.
ConvOut convert_path(const std::string& import_filter, const std::string& path, const std::string& export_filter,
                 uint16_t export_format = 0);
// The token trace of a document given as bytes.
ConvOut trace_bytes(const std::string& import_filter, const std::string& document);
// A token script (token_trace's line form) written by an export filter.
ConvOut write_script(const std::string& export_filter, const std::string& script, uint16_t export_format = 0,
                 FaultPlan faults = FaultPlan());

std::vector<std::string> lines_of(const std::string& text);
bool has_line(const std::vector<std::string>& lines, const std::string& line);
// The trace's text runs joined, with a blank for every other token.
std::string trace_text(const std::string& trace);

bool need_tool(const std::string& name);  // fails in CI when missing; elsewhere the caller skips
std::string tool_output(const std::string& command);
// Share (0..1) of the words of `reference` that `candidate` holds, each word counted as often as it occurs.
double word_share(const std::string& reference, const std::string& candidate, size_t* words = nullptr);
// What unrtf reads of `path` converted by `import_filter` to RTF.
std::string words_through_rtf(const std::string& import_filter, const std::string& path);

// The WordPerfect 5.x samples: the corpus's and the WordPerfect 5 tests' own.
std::vector<std::string> wp5_samples();
// Each sample written by export_filter (format code 0 = its main variant) and read back by
// import_filter keeps 97% of the words of its own import.
void check_samples_keep_words(const char* import_filter, const char* export_filter, uint16_t format = 0);
// What an independent reader sees: each sample's trip through the format (as file_name) loses no
// more words than the sample's own conversion to RTF. Skips without unrtf or wpd2text.
void check_independent_reader_words(const char* import_filter, const char* export_filter, const char* file_name);

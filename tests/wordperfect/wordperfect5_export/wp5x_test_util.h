// wp5x_test_util.h - helpers of the WordPerfect 5.x export tests: conversions into the writer, the
// import's trace of what it wrote, and the texts and attribute spans of the independent readers.
#pragma once
#include <string>
#include <vector>

#include "wp5_test_util.h"

struct ExportRun {
    Status status = 0;
    std::string output;  // path of the written file
    std::string bytes;   // its contents
    ConversionResult result;
};
struct ExportOptions {
    uint16_t import_format = 0;
    uint16_t export_format = 0;
    int32_t in_code_page = -1;
    int32_t out_code_page = -1;
    FaultPlan faults;
};
// Converts `input` with `import_filter` into wordperfect5_export; the output lands in the test's
// scratch folder under `name`.
ExportRun export_file(const std::string& import_filter, const std::string& input, const std::string& name,
                      const ExportOptions& options = ExportOptions());
// A token script (token_script's line form) converted into wordperfect5_export.
ExportRun export_script(const std::string& script, const std::string& name,
                        const ExportOptions& options = ExportOptions());
// What wordperfect5_import puts for a file, all capabilities on (pictures, styles, objects).
std::string reimport_trace(const std::string& path, uint16_t format = 0);
std::string scratch();
std::string tool_output(const std::string& command);
// A sample of the import tests, by name or full path.
std::string sample_path(const std::string& name);
// wpd2raw's text runs with their bold, italic and underline state, adjacent runs of one state joined.
std::vector<std::string> raw_spans(const std::string& path);
// The words (letters and digits) of a text, in order.
std::vector<std::string> words_of(const std::string& text);

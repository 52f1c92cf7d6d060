// wp5x_test_util.cpp - helpers of the WordPerfect 5.x export tests.
#include "wp5x_test_util.h"

#include <ctype.h>
#include <stdio.h>

#include <sstream>

// The folder is created on the first call and shared by the whole process, so two exports given
// the same name write to the same file.
std::string scratch()
{
    static const std::string dir = scratch_dir("wp5x");
    return dir;
}

// Standard error is discarded and the exit status ignored, so a tool that fails shows only as
// empty or partial text; callers assert non-empty output before comparing.
std::string tool_output(const std::string& command)
{
    std::string out;
    run_command(command + " 2>/dev/null", &out);
    return out;
}

std::string sample_path(const std::string& name)
{
    if (name.find('/') != std::string::npos) return name;
    return data_dir() + "/" + name;
}

ExportRun export_file(const std::string& import_filter, const std::string& input, const std::string& name,
                      const ExportOptions& options)
{
    ExportRun run;
    run.output = scratch() + "/" + name;
    // A name may be reused, as the fault loops do; without this, output of an earlier run could
    // pass for this one's.
    remove(run.output.c_str());
    ConversionRequest rq = test_request(import_filter, "wordperfect5_export", input, run.output);
    rq.import_format = options.import_format;
    rq.export_format = options.export_format;
    rq.in_code_page = options.in_code_page;
    rq.out_code_page = options.out_code_page;
    rq.faults = options.faults;
    run.result = run_conversion(rq);
    run.status = status_low(run.result.status);
    // When the conversion leaves no file, bytes stays empty, so check the status before indexing
    // into it.
    if (file_exists(run.output)) run.bytes = read_file(run.output);
    return run;
}

ExportRun export_script(const std::string& script, const std::string& name, const ExportOptions& options)
{
    // The suffix keeps the script from colliding with the output, which takes the bare name in the
    // same folder.
    std::string path = scratch() + "/" + name + ".script";
    write_file(path, script);
    return export_file("token_script", path, name, options);
}

std::string reimport_trace(const std::string& path, uint16_t format)
{
    TraceOptions options;
    options.format = format;
    options.flags_set = true;
    options.export_flags = DRV_PICTURES | DRV_STYLES | DRV_OBJECTS;
    return wp5_trace_file(path, options).trace;
}

std::vector<std::string> raw_spans(const std::string& path)
{
    std::vector<std::string> spans;
    std::istringstream in(tool_output("wpd2raw '" + path + "'"));
    // Text ahead of the first openSpan counts as plain; afterwards a state holds until the next
    // openSpan, since closing lines are not looked at.
    std::string line, state = "----";
    while (std::getline(in, line)) {
        size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos) continue;
        line = line.substr(at);
        if (line.compare(0, 9, "openSpan(") == 0) {
            state = std::string(line.find("fo:font-weight: bold") != std::string::npos ? "B" : "-") +
                    (line.find("fo:font-style: italic") != std::string::npos ? "I" : "-") +
                    (line.find("underline-type: single") != std::string::npos ? "U" : "-") +
                    (line.find("underline-type: double") != std::string::npos ? "D" : "-");
        } else if (line.compare(0, 17, "insertText(text: ") == 0) {
            // Drops the 17-character prefix and the closing parenthesis: "insertText(text: Hi)"
            // has 20 characters, leaving 2, "Hi".
            std::string text = line.substr(17, line.size() - 18);
            // Five characters are the four flags and the space. Joining "B--- Hel" and "lo" into
            // "B--- Hello" hides where each file happens to split its runs.
            if (!spans.empty() && spans.back().compare(0, 5, state + " ") == 0) spans.back() += text;
            else spans.push_back(state + " " + text);
        }
    }
    return spans;
}

std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    std::string w;
    // Unsigned, because isalnum is undefined for negative values.
    for (unsigned char c : text) {
        if (isalnum(c)) {
            w += (char)c;
        } else if (!w.empty()) {
            words.push_back(w);
            w.clear();
        }
    }
    // Text ending in a letter or digit has no separator to flush its last word.
    if (!w.empty()) words.push_back(w);
    return words;
}

// batch.h - xlat convert --outdir: many inputs, files and folders, each converted by a process of
// its own into a folder of outputs, with a report of one JSON object a file.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct BatchOptions {
    std::string outdir;
    std::string report;        // "" none, "-" standard output
    bool recursive = false;    // -r: folders among the inputs are walked
    bool resume = false;       // skip what the report shows converted
    unsigned jobs = 0;         // conversions at once; 0: the number of cores
    unsigned shard = 1, shards = 1;  // --shard K/N, K from 1
    unsigned timeout = 60;     // seconds a conversion may take
    std::string extension;     // the export's, with its dot: ".rtf"
    std::vector<std::string> convert_args;  // the options each conversion gets (--from, --to, ...)
};

struct BatchItem {
    std::string input;     // the path as given, or the INPUT folder joined with the walked path
    std::string relative;  // below the INPUT folder ('/' between names); a file INPUT's own name
    std::string output;    // under the output folder; empty until named
    std::string refusal;   // set where the walk refuses the entry (a link, a device): reported, not converted
    uint64_t bytes = 0;
};

// What one conversion came to, for the report.
struct BatchOutcome {
    std::string input, output, filter;  // output empty: none written; filter empty: none chosen
    unsigned format = 0;                // 0: none
    int exit = 1;                       // 0, 1 or 3
    std::string reason;                 // the lines xlat printed, without their final newline
    double seconds = 0;
    uint64_t bytes_in = 0, bytes_out = 0;
};

// batch_inputs.cpp: the files of the inputs (folders walked without following links, the output
// folder and the report left out), each named once under the output folder. Prints a refusal and
// returns false on an input that cannot be used (usage set where the command line is at fault).
bool batch_collect(const std::vector<std::string>& inputs, const BatchOptions& opt, std::vector<BatchItem>* items,
                   bool* usage);
void batch_name_outputs(const BatchOptions& opt, std::vector<BatchItem>* items);
// The share of --shard K/N a relative path falls in: stable across machines and runs.
bool batch_in_shard(const std::string& relative, unsigned shard, unsigned shards);
// Creates the folders from the output folder down to the output's own; "" or the reason it cannot.
std::string batch_make_folders(const std::string& outdir, const std::string& output);

// batch_report.cpp: one JSON line an outcome; the inputs a report shows converted (the last
// line of each input counts) with the exit it recorded.
std::string batch_report_line(const BatchOutcome& o);
struct BatchDone {
    std::string input, output;
    int exit;
};
bool batch_read_report(const std::string& path, std::vector<BatchDone>* done);
std::string json_string(const std::string& bytes);

// batch_run.cpp: runs the conversions; the batch's exit status.
int batch_run(const BatchOptions& opt, std::vector<BatchItem>* items);

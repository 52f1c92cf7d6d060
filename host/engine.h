// engine.h - the conversion engine: runs one import and one export filter (or a transport filter)
// on a pair of files, with every host service, and reports what happened.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "conv.h"

// Statuses of the engine's own services (never used by filters for their own failures).
enum : uint16_t {
    HOST_READ_FAILED = 21,    // a read failed for another reason than the end of the file
    HOST_OPEN_FAILED = 23,    // a file could not be opened or created
    HOST_NO_MEMORY = 24,      // an allocation failed
    HOST_NOT_SUPPORTED = 25,  // a conversion or service the engine does not offer
    HOST_BAD_ARGUMENT = 27,   // a service was called with an argument it refuses (a bad name, a foreign pointer)
    HOST_NO_FILTER = 28,      // a filter library or its entry point was not found
};

// Fail the Nth allocation, write or read of a conversion (1-based; 0 = never).
struct FaultPlan {
    uint32_t fail_allocation = 0;
    uint32_t fail_write = 0;
    uint32_t fail_read = 0;
    uint32_t shrink_input = 0;  // at the Nth read the input file is cut to half its length (a file cut meanwhile)
    uint32_t fail_sync = 0;     // the Nth background sync pass of each file synced at the end reports EIO
    bool no_room = false;       // ext_services offers no room at a file's start, as a host without it
};

struct FixedDate {
    bool set = false;
    uint16_t year = 2000;
    uint8_t month = 1, day = 1, hour = 0, minute = 0;
};

struct ConversionRequest {
    std::string import_filter;  // deliverable name; empty = a transport encoder runs alone
    std::string export_filter;  // deliverable name; empty = a transport decoder runs alone
    uint16_t import_format = 0; // 0 = the filter's main variant
    uint16_t export_format = 0;
    std::string input_path;
    std::string output_path;    // "-" = standard output, written directly
    std::string filter_dir;     // empty = XLAT_FILTER_PATH, or ../lib beside the program
    int32_t in_code_page = -1;  // -1 = the engine's default
    int32_t out_code_page = -1;
    uint16_t line_width = 0;    // 0 = the engine's default
    bool fragment = false;
    bool no_prefix = false;
    bool export_flags_set = false;  // trace: preset the export record's flags
    uint16_t export_flags = 0;
    FixedDate date;
    FaultPlan faults;
    bool status_noise = false;  // every service status carries a non-zero upper half
};

// Content a finished conversion left out, as a filter or the engine reported it.
struct ConversionLoss {
    Status kind = 0;     // ST_LEFT_OUT, ST_CHARS_REPLACED, ST_OBJECT_FAILED, ST_BAD_FORMAT (input cut short)...
    uint32_t count = 0;  // how many of what
    std::string what;    // a short phrase: "table cells past the 10th"
};

struct ConversionResult {
    Status status = 0;          // low 16 bits: ST_OK, or the first failure
    uint32_t allocations = 0;   // counts of the conversion's service calls
    uint32_t writes = 0;
    uint32_t reads = 0;
    uint32_t leaked_blocks = 0;   // blocks the filters did not release
    uint32_t bad_releases = 0;    // releases of foreign or already released pointers
    uint32_t streams_left = 0;    // files the engine closed at the end
    uint32_t tokens = 0;          // put_token calls
    std::string message;        // what failed, for people
    std::vector<ConversionLoss> losses;  // what a kept output left out; empty when nothing was lost
};

// Runs one conversion. The output goes to a temporary file beside the target and replaces the
// target only on success (or when only a picture or object was lost, status ST_OBJECT_FAILED);
// on failure an existing target is left untouched. Input and output that are the same file are
// refused before either is opened (HOST_BAD_ARGUMENT), and so is an input that is not a regular file.
ConversionResult run_conversion(const ConversionRequest& request);

// True when a conversion with this final status kept its output: success, or success with a
// picture or object left out (ST_OBJECT_FAILED).
bool conversion_kept_output(Status status);

// True when the low half of a conversion status means success (0, or the end of the input).
bool conversion_succeeded(Status status);

// "ST_BAD_FORMAT" and so on; "status N" for values without a name.
std::string status_name(Status status);

// The folder where filters are looked up for a request.
std::string filter_folder(const std::string& requested);

// The deliverables the engine knows, with their kind and format codes (main variant first).
struct DeliverableInfo {
    const char* name;
    bool import;         // import filter (XlatDrvrInitFr) or export filter (XlatDrvrInitTo)
    bool transport;      // runs alone, without tokens
    uint16_t formats[8]; // 0-terminated
    bool picture;        // reads or writes the picture-record stream, not tokens
    bool companions;     // an export that writes further files beside its output (needs an output file)
};
const DeliverableInfo* find_deliverable(const std::string& name);
const DeliverableInfo* deliverables(int* count);
// What a filter reads or writes, for people ("WordPerfect 6 to 8 (.wpd)"); "" for names without one.
const char* deliverable_description(const std::string& name);
// A format code's name for people ("WordPerfect 5.1"); "" for codes without one.
const char* format_name(uint16_t code);

// The engine's host-service table, for tests that drive services directly outside a conversion.
HostServices* host_services();

// fuzz_driver.cpp - the libFuzzer entry shared by every fuzz target: runs one import filter (named
// at build time) through the engine on each input, into the null export (the TGA export for a
// picture import) or, for a decoder, alone.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine.h"

// A target may name its own export (a picture import whose records only that export reads).
#ifndef XLAT_FUZZ_EXPORT
#define XLAT_FUZZ_EXPORT ""
#endif

static std::string g_input, g_output;
static bool g_transport;
static bool g_picture;  // a picture import: its records go to the TGA export

static void remove_scratch()
{
    remove(g_input.c_str());
    remove(g_output.c_str());
    rmdir(g_input.substr(0, g_input.rfind('/')).c_str());
}

static ConversionResult convert()
{
    ConversionRequest rq;
    rq.import_filter = XLAT_FUZZ_FILTER;
    rq.export_filter = g_transport ? "" : *XLAT_FUZZ_EXPORT ? XLAT_FUZZ_EXPORT : g_picture ? "tga_export" : "null_export";
    rq.input_path = g_input;
    rq.output_path = g_output;
    const char* env = getenv("XLAT_FILTER_PATH");
    rq.filter_dir = env && *env ? env : XLAT_FUZZ_FILTER_DIR;
    rq.date.set = true;
    rq.status_noise = true;  // filters must test only the low half of a status
    return run_conversion(rq);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("XLAT_NULL_EXPORT_STRICT", "1", 1);  // a token no receiver may get stops the target
    const char* tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/xlat-fuzz-" XLAT_FUZZ_FILTER "-" +
                      std::to_string((long)getpid());
    mkdir(dir.c_str(), 0700);
    g_input = dir + "/input";
    g_output = dir + "/output";
    atexit(remove_scratch);
    const DeliverableInfo* d = find_deliverable(XLAT_FUZZ_FILTER);
    g_transport = d && d->transport;
    g_picture = d && d->picture;

    FILE* f = fopen(g_input.c_str(), "wb");
    if (f) fclose(f);
    ConversionResult r = convert();
    if (r.status == HOST_NO_FILTER || !f) {
        fprintf(stderr, "fuzz: cannot run %s: %s\n", XLAT_FUZZ_FILTER, r.message.c_str());
        exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fopen(g_input.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    ConversionResult r = convert();
    // A crash or hang is caught by libFuzzer itself; what the filter left behind is caught here.
    if (r.leaked_blocks || r.bad_releases || r.streams_left) {
        fprintf(stderr, "fuzz: %s left %u blocks and %u streams, %u bad releases (status %u)\n", XLAT_FUZZ_FILTER,
                (unsigned)r.leaked_blocks, (unsigned)r.streams_left, (unsigned)r.bad_releases, (unsigned)r.status);
        abort();
    }
    return 0;
}

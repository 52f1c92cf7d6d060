// xlat_main.cpp - the xlat command: converts a document between any import and export filter,
// runs a transport filter alone, prints the token stream of an import filter, lists the filters.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "charmap.h"
#include "engine.h"

static const char k_usage[] =
    "usage:\n"
    "  xlat convert --from IMPORT[:FORMAT] --to EXPORT[:FORMAT] [OPTIONS] INPUT OUTPUT\n"
    "  xlat convert --from DECODER INPUT OUTPUT      a transport decoder alone\n"
    "  xlat convert --to ENCODER INPUT OUTPUT        a transport encoder alone\n"
    "  xlat trace --from IMPORT[:FORMAT] [OPTIONS] INPUT   the token stream on standard output\n"
    "  xlat list                                     the filters built, with their format codes\n"
    "options:\n"
    "  --in-code-page N    code page of the input (default 1252)\n"
    "  --out-code-page N   code page of the output (default 1252)\n"
    "  --line-width N      width of a source text line in 1/1200 inch\n"
    "  --fragment          the input is a fragment, not a whole document\n"
    "  --no-prefix         the WordPerfect-family file has no prefix\n"
    "  --date YYYY-MM-DDTHH:MM   the date and time the filters see (default: now)\n"
    "  --export-flags HEX  trace: capability flags of the export side\n"
    "  --export-format N   trace: format code of the export side\n"
    "Filters are looked up in ../lib beside the program, or in XLAT_FILTER_PATH.\n"
    "exit status:\n"
    "  0   converted\n"
    "  1   failed: the output was not written and an existing OUTPUT is untouched\n"
    "  2   bad usage\n"
    "  3   converted, but something was left out: a picture or object that could not be\n"
    "      converted, content the target format cannot hold, characters its code page lacks,\n"
    "      or the rest of an input that ends inside a structure; one warning line on standard\n"
    "      error says what and how much, and OUTPUT holds the rest of the document\n";

// Exit statuses of the command.
enum { EXIT_CONVERTED = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_CONTENT_LOST = 3 };

static int usage_error(const char* what)
{
    fprintf(stderr, "xlat: %s\n%s", what, k_usage);
    return EXIT_USAGE;
}

static bool parse_number(const char* text, long lo, long hi, int base, long* out)
{
    char* end = nullptr;
    long v = strtol(text, &end, base);
    if (!*text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// NAME or NAME:FORMAT.
static bool parse_filter(const char* arg, std::string* name, uint16_t* format)
{
    const char* colon = strchr(arg, ':');
    if (!colon) {
        *name = arg;
        return !name->empty();
    }
    *name = std::string(arg, colon);
    long v;
    if (name->empty() || !parse_number(colon + 1, 1, 65535, 10, &v)) return false;
    *format = (uint16_t)v;
    return true;
}

static bool parse_date(const char* text, FixedDate* d)
{
    int y, mo, da, h, mi;
    char tail;
    if (sscanf(text, "%4d-%2d-%2dT%2d:%2d%c", &y, &mo, &da, &h, &mi, &tail) != 5) return false;
    if (y < 1900 || y > 2099 || mo < 1 || mo > 12 || da < 1 || da > 31 || h > 23 || mi > 59 || h < 0 || mi < 0)
        return false;
    d->set = true;
    d->year = (uint16_t)y, d->month = (uint8_t)mo, d->day = (uint8_t)da, d->hour = (uint8_t)h, d->minute = (uint8_t)mi;
    return true;
}

// Parses the options shared by convert and trace; positional arguments land in files.
static int parse_request(int argc, char** argv, bool trace, ConversionRequest* rq, std::string files[2], int* nfiles)
{
    *nfiles = 0;
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long v;
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            fputs(k_usage, stdout);
            exit(0);
        } else if (!strcmp(a, "--from")) {
            if (!value || !parse_filter(value, &rq->import_filter, &rq->import_format)) return usage_error("--from needs IMPORT[:FORMAT]");
            i++;
        } else if (!strcmp(a, "--to") && !trace) {
            if (!value || !parse_filter(value, &rq->export_filter, &rq->export_format)) return usage_error("--to needs EXPORT[:FORMAT]");
            i++;
        } else if (!strcmp(a, "--in-code-page") || !strcmp(a, "--out-code-page")) {
            if (!value || !parse_number(value, 1, 65535, 10, &v)) return usage_error("a code page is a number");
            if (!charmap_supports((uint16_t)v) || v == 1200) {  // never read or written as ASCII only
                char held[160];
                charmap_describe_pages(held, sizeof held);
                fprintf(stderr, "xlat: code page %ld is not one the engine holds; it holds %s\n", v, held);
                return 2;
            }
            (a[2] == 'i' ? rq->in_code_page : rq->out_code_page) = (int32_t)v;
            i++;
        } else if (!strcmp(a, "--line-width")) {
            if (!value || !parse_number(value, 1, 65535, 10, &v)) return usage_error("--line-width needs a number");
            rq->line_width = (uint16_t)v;
            i++;
        } else if (!strcmp(a, "--fragment")) {
            rq->fragment = true;
        } else if (!strcmp(a, "--no-prefix")) {
            rq->no_prefix = true;
        } else if (!strcmp(a, "--date")) {
            if (!value || !parse_date(value, &rq->date)) return usage_error("--date needs YYYY-MM-DDTHH:MM");
            i++;
        } else if (!strcmp(a, "--export-flags") && trace) {
            if (!value || !parse_number(value, 0, 0xFFFF, 16, &v)) return usage_error("--export-flags needs HEX");
            rq->export_flags_set = true;
            rq->export_flags = (uint16_t)v;
            i++;
        } else if (!strcmp(a, "--export-format") && trace) {
            if (!value || !parse_number(value, 0, 65535, 10, &v)) return usage_error("--export-format needs a number");
            rq->export_format = (uint16_t)v;
            i++;
        } else if (a[0] == '-' && a[1] == '-') {
            return usage_error((std::string("unknown option ") + a).c_str());
        } else if (*nfiles < 2) {
            files[(*nfiles)++] = a;
        } else {
            return usage_error("too many file names");
        }
    }
    return 0;
}

// One warning line per kind of loss: what was left out and how much.
static void warn_losses(const ConversionRequest& rq, const ConversionResult& r)
{
    for (const ConversionLoss& l : r.losses)
        fprintf(stderr, "xlat: warning: %s: %s: %u (%s, %u)\n", rq.input_path.c_str(), l.what.c_str(),
                (unsigned)l.count, status_name(l.kind).c_str(), (unsigned)l.kind);
}

static int report(const ConversionRequest& rq, const ConversionResult& r)
{
    if (r.status == ST_OK && r.losses.empty()) return EXIT_CONVERTED;
    if (conversion_kept_output(r.status)) {
        if (r.status != ST_OK)
            fprintf(stderr, "xlat: warning: converted %s to %s, but %s (%u): %s\n", rq.input_path.c_str(),
                    rq.output_path.c_str(), status_name(r.status).c_str(), (unsigned)r.status, r.message.c_str());
        warn_losses(rq, r);
        return EXIT_CONTENT_LOST;
    }
    fprintf(stderr, "xlat: conversion of %s failed: %s (%u)%s%s\n", rq.input_path.c_str(),
            status_name(r.status).c_str(), (unsigned)r.status, r.message.empty() ? "" : ": ", r.message.c_str());
    return EXIT_FAILED;
}

// Test hooks: XLAT_FAULT_WRITE=N (and _READ, _ALLOCATION) fail the Nth such operation.
static void apply_fault_hooks(ConversionRequest* rq)
{
    long v;
    const char* w = getenv("XLAT_FAULT_WRITE");
    const char* r = getenv("XLAT_FAULT_READ");
    const char* a = getenv("XLAT_FAULT_ALLOCATION");
    if (w && parse_number(w, 1, 0x7FFFFFFF, 10, &v)) rq->faults.fail_write = (uint32_t)v;
    if (r && parse_number(r, 1, 0x7FFFFFFF, 10, &v)) rq->faults.fail_read = (uint32_t)v;
    if (a && parse_number(a, 1, 0x7FFFFFFF, 10, &v)) rq->faults.fail_allocation = (uint32_t)v;
}

static int cmd_convert(int argc, char** argv)
{
    ConversionRequest rq;
    apply_fault_hooks(&rq);
    std::string files[2];
    int n;
    if (int e = parse_request(argc, argv, false, &rq, files, &n)) return e;
    if (n != 2) return usage_error("convert needs INPUT and OUTPUT");
    if (rq.import_filter.empty() && rq.export_filter.empty()) return usage_error("convert needs --from or --to");
    rq.input_path = files[0];
    rq.output_path = files[1];
    return report(rq, run_conversion(rq));
}

static int cmd_trace(int argc, char** argv)
{
    ConversionRequest rq;
    std::string files[2];
    int n;
    if (int e = parse_request(argc, argv, true, &rq, files, &n)) return e;
    if (n != 1 || rq.import_filter.empty()) return usage_error("trace needs --from IMPORT and INPUT");
    rq.export_filter = "token_trace";
    rq.input_path = files[0];
    rq.output_path = "-";
    fflush(stdout);
    return report(rq, run_conversion(rq));
}

static int cmd_list()
{
    std::string folder = filter_folder("");
    int count;
    const DeliverableInfo* d = deliverables(&count);
    int found = 0;
    for (int i = 0; i < count; i++) {
#if defined(_WIN32)
        std::string path = folder + "/" + d[i].name + ".dll";
#else
        std::string path = folder + "/lib" + d[i].name + ".so";
#endif
        struct stat sb;
        if (stat(path.c_str(), &sb) != 0) continue;
        found++;
        const char* kind = d[i].transport ? (d[i].import ? "decoder" : "encoder")
                           : d[i].picture ? (d[i].import ? "picture-import" : "picture-export")
                           : d[i].import  ? "import"
                                          : "export";
        printf("%-26s %-7s", d[i].name, kind);
        for (int k = 0; k < 8 && (k == 0 || d[i].formats[k]); k++)
            if (d[i].formats[k]) printf(" %u", (unsigned)d[i].formats[k]);
        printf("\n");
    }
    if (!found) fprintf(stderr, "xlat: no filters in %s\n", folder.c_str());
    return found ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc < 2) return usage_error("no command");
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        fputs(k_usage, stdout);
        return 0;
    }
    if (cmd == "convert") return cmd_convert(argc - 2, argv + 2);
    if (cmd == "trace") return cmd_trace(argc - 2, argv + 2);
    if (cmd == "list") return cmd_list();
    return usage_error(("unknown command " + cmd).c_str());
}

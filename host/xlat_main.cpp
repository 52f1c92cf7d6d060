// xlat_main.cpp - the xlat command: converts a document between any import and export filter,
// runs a transport filter alone, prints the token stream of an import filter, lists the filters.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ctype.h>
#include <errno.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "batch.h"
#include "charmap.h"
#include "detect.h"
#include "file_guard.h"
#include "engine.h"
#include "formats.h"
#include "unicode_pages.h"

// Runs the command named by the first argument and turns its outcome into the exit status. convert
// and trace share one path: parse_request fills a ConversionRequest, check_request tests it,
// take_input brings in standard input if asked, refuse_foreign_input looks at the file, and report
// explains what run_conversion returned. Names and options are checked before input is read, so a
// bad request costs nothing. Steps that return int give 0 to go on, or the exit status after
// printing their own message. g_input_name, g_stdin_copy and g_stdin_limit carry the state of
// standard input between them.
#define XLAT_VERSION "1.0"

static const char k_usage[] =
    "usage:\n"
    "  xlat convert [--from IMPORT[:FORMAT]|auto] [--to EXPORT[:FORMAT]] [OPTIONS] INPUT OUTPUT\n"
    "                                                --from left out or auto: the import xlat detect\n"
    "                                                names; --to left out: the export OUTPUT's\n"
    "                                                extension names (.rtf, .txt, .wpd)\n"
    "  xlat convert [--from IMPORT[:FORMAT]|auto] --to EXPORT[:FORMAT] --outdir DIR [-r] [-j N]\n"
    "               [--report FILE] [--resume] [--shard K/N] [--timeout S] [OPTIONS] INPUT...\n"
    "                                                many files: each INPUT file, and with -r the\n"
    "                                                files of each INPUT folder, into DIR at its path\n"
    "                                                below the folder with the export's extension\n"
    "  xlat convert --from DECODER INPUT OUTPUT      a transport decoder alone\n"
    "  xlat convert --to ENCODER INPUT OUTPUT        a transport encoder alone\n"
    "  xlat trace --from IMPORT[:FORMAT] [OPTIONS] INPUT   the token stream on standard output\n"
    "  xlat detect FILE...                           the filter that reads each file, or what it is\n"
    "  xlat list                                     the filters built, with their format codes\n"
    "  xlat --version                                the version of xlat\n"
    "INPUT - reads standard input; OUTPUT - writes standard output (not for writers that put\n"
    "companion files beside their output). An OUTPUT that is a device or FIFO is written in place;\n"
    "one that is a link replaces the file it names. Options take their value as --opt VALUE or\n"
    "--opt=VALUE; -- ends the options.\n"
    "options:\n"
    "  --in-code-page N    code page of the input (default 1252); utf-8 (65001) or utf-16 (1200)\n"
    "                      for plain text: a byte-order mark is not needed\n"
    "  --out-code-page N   code page of the output (default 1252); utf-8 (65001, written without a\n"
    "                      byte-order mark) or utf-16 (1200, little-endian with one) for plain text\n"
    "  --line-width N      width of a source text line in 1/1200 inch\n"
    "  --stdin-limit N     the most bytes INPUT - may hold (default 512M; K, M, G allowed)\n"
    "  --fragment          the input is a fragment, not a whole document\n"
    "  --no-prefix         the WordPerfect-family file has no prefix\n"
    "  --date YYYY-MM-DDTHH:MM   the date and time the filters see (default: now)\n"
    "  --export-flags HEX  trace: capability flags of the export side\n"
    "  --export-format N   trace: format code of the export side\n"
    "  -r                  many files: walk the INPUT folders (links are reported, not followed)\n"
    "  -j N                many files: N conversions at once (default: the number of cores)\n"
    "  --report FILE       many files: one JSON line a file (input, output, filter, format, exit,\n"
    "                      reason, seconds, bytes_in, bytes_out); - for standard output\n"
    "  --resume            many files: skip what the report shows converted whose output is there\n"
    "  --shard K/N         many files: only the K-th of N shares (a stable split by path)\n"
    "  --timeout S         many files: the seconds a conversion may take (default 60); each runs\n"
    "                      in a process of its own, with at most 1 GB of memory\n"
    "Filters are looked up in ../lib beside the program, or in XLAT_FILTER_PATH.\n"
    "exit status:\n"
    "  0   converted\n"
    "  1   failed: the output was not written and an existing OUTPUT is untouched\n"
    "  2   bad usage\n"
    "  3   converted, but something was left out: a picture or object that could not be\n"
    "      converted, content the target format cannot hold, characters its code page lacks,\n"
    "      or the rest of an input that ends inside a structure; one warning line on standard\n"
    "      error says what and how much, and OUTPUT holds the rest of the document\n"
    "  many files: 0 all converted, 3 all converted but some with losses, 1 some failed\n";

// Exit statuses of the command.
enum { EXIT_CONVERTED = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_CONTENT_LOST = 3 };

// The most bytes standard input as INPUT may hold (--stdin-limit).
static uint64_t g_stdin_limit = 512ull << 20;

// Returns the exit status so that callers can print and leave in one statement.
static int usage_error(const char* what)
{
    fprintf(stderr, "xlat: %s\nTry 'xlat --help'.\n", what);
    return EXIT_USAGE;
}

static bool parse_number(const char* text, long lo, long hi, int base, long* out)
{
    char* end = nullptr;
    long v = strtol(text, &end, base);
    // strtol stops at the first character it cannot use, so a rest as in 12x is refused, and so is
    // an empty text. *out is written only on success. In base 16 both 1F and 0x1F give 31.
    if (!*text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// NAME or NAME:FORMAT.
static bool parse_filter(const char* arg, std::string* name, uint16_t* format)
{
    const char* colon = strchr(arg, ':');
    // Without a colon *format keeps the value it had; with one, the code must be 1 to 65535, so
    // NAME: and NAME:0 are refused.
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
    // The extra %c catches text after the minutes: a complete date gives 5 conversions, the same
    // with a Z behind it gives 6 and is refused.
    if (sscanf(text, "%4d-%2d-%2dT%2d:%2d%c", &y, &mo, &da, &h, &mi, &tail) != 5) return false;
    if (y < 1900 || y > 2099 || mo < 1 || mo > 12 || da < 1 || da > 31 || h > 23 || mi > 59 || h < 0 || mi < 0)
        return false;
    d->set = true;
    d->year = (uint16_t)y, d->month = (uint8_t)mo, d->day = (uint8_t)da, d->hour = (uint8_t)h, d->minute = (uint8_t)mi;
    return true;
}

// Parses the options shared by convert and trace; positional arguments land in files.
static int parse_request(int argc, char** argv, bool trace, ConversionRequest* rq, std::vector<std::string>* files,
                         size_t most_files = 2)
{
    bool options_done = false;
    for (int i = 0; i < argc; i++) {
        std::string arg = argv[i];
        // A lone - (standard input or output) and an empty argument count as file names, as does
        // everything after --.
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            if (files->size() == most_files) return usage_error(("too many file names: " + arg).c_str());
            files->push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        // --opt=VALUE is --opt VALUE.
        std::string inline_value;
        bool has_inline = false;
        size_t eq = arg.find('=');
        // Only long options are split, at the first =, so --to=a=b has the value a=b.
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            inline_value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_inline = true;
        }
        const char* a = arg.c_str();
        // This only looks at the next argument. It is consumed by the i++ at the end of the loop,
        // and only by options that leave takes_value true.
        const char* value = has_inline ? inline_value.c_str() : i + 1 < argc ? argv[i + 1] : nullptr;
        bool takes_value = true;
        long v;
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            fputs(k_usage, stdout);
            exit(0);
        } else if (!strcmp(a, "--version")) {
            printf("xlat %s\n", XLAT_VERSION);
            exit(0);
        } else if (!strcmp(a, "--from")) {
            if (!value || !parse_filter(value, &rq->import_filter, &rq->import_format)) return usage_error("--from needs IMPORT[:FORMAT]");
        } else if (!strcmp(a, "--to") && !trace) {
            if (!value || !parse_filter(value, &rq->export_filter, &rq->export_format)) return usage_error("--to needs EXPORT[:FORMAT]");
        } else if (!strcmp(a, "--in-code-page") || !strcmp(a, "--out-code-page")) {
            // Names are tried before numbers. 65001 and 1200 are caught here too, so the Unicode
            // pages do not go through charmap_supports below.
            if (value && unicode_page_named(value)) {
                (a[2] == 'i' ? rq->in_code_page : rq->out_code_page) = (int32_t)unicode_page_named(value);
                // The continue passes over the shared step at the end of the loop, so the value is
                // consumed here.
                if (takes_value && !has_inline) i++;
                continue;
            }
            if (!value || !parse_number(value, 1, 65535, 10, &v))
                return usage_error("a code page is a number, or utf-8 (65001) or utf-16 (1200)");
            if (!charmap_supports((uint16_t)v)) {  // never read or written as ASCII only
                char held[160];
                charmap_describe_pages(held, sizeof held);
                fprintf(stderr, "xlat: code page %ld is not one the engine holds; it holds %s\n", v, held);
                return EXIT_USAGE;
            }
            (a[2] == 'i' ? rq->in_code_page : rq->out_code_page) = (int32_t)v;
        } else if (!strcmp(a, "--stdin-limit")) {
            char* end = nullptr;
            unsigned long long n = value ? strtoull(value, &end, 10) : 0;
            // Something follows the digits: one unit letter, or an error. 2M gives 2 * 1048576 =
            // 2097152, while 2MB and 2X end as 0 and are refused. Holding n below 2^34 keeps the
            // product with the largest unit, 2^30, below 2^64.
            if (end && *end) {
                unsigned long long unit = *end == 'K' || *end == 'k' ? 1ull << 10 : *end == 'M' || *end == 'm' ? 1ull << 20
                                          : *end == 'G' || *end == 'g' ? 1ull << 30 : 0;
                n = unit && !end[1] && n < (1ull << 34) ? n * unit : 0;
            }
            if (!value || !*value || !n) return usage_error("--stdin-limit needs a number of bytes (K, M, G allowed)");
            g_stdin_limit = n;
        } else if (!strcmp(a, "--line-width")) {
            if (!value || !parse_number(value, 1, 65535, 10, &v)) return usage_error("--line-width needs a number");
            rq->line_width = (uint16_t)v;
        } else if (!strcmp(a, "--fragment")) {
            rq->fragment = true;
            takes_value = false;
        } else if (!strcmp(a, "--no-prefix")) {
            rq->no_prefix = true;
            takes_value = false;
        } else if (!strcmp(a, "--date")) {
            if (!value || !parse_date(value, &rq->date)) return usage_error("--date needs YYYY-MM-DDTHH:MM");
        } else if (!strcmp(a, "--export-flags") && trace) {
            if (!value || !parse_number(value, 0, 0xFFFF, 16, &v)) return usage_error("--export-flags needs HEX");
            // The separate flag lets an explicit value of 0 be told from an option not given.
            rq->export_flags_set = true;
            rq->export_flags = (uint16_t)v;
        } else if (!strcmp(a, "--export-format") && trace) {
            if (!value || !parse_number(value, 0, 65535, 10, &v)) return usage_error("--export-format needs a number");
            rq->export_format = (uint16_t)v;
        } else {
            // Shows argv[i] rather than a, so that the user sees the argument with its =VALUE
            // part.
            return usage_error((std::string("unknown option ") + argv[i]).c_str());
        }
        // Refuses forms such as --fragment=yes instead of dropping the value silently.
        if (!takes_value && has_inline) return usage_error((std::string(a) + " takes no value").c_str());
        if (takes_value && !has_inline) i++;
    }
    return 0;
}

// ---- what a request may name -------------------------------------------------------------------

static size_t edit_distance(const std::string& a, const std::string& b)
{
    // One row of the usual distance table is enough: after round i, row[j] is the number of edits
    // between the first i letters of a and the first j of b. wp5 against wp6 gives 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        // diag keeps the previous round's row[j - 1], which the loop has overwritten by the time
        // row[j] needs it.
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            size_t up = row[j];
            row[j] = std::min(std::min(row[j] + 1, row[j - 1] + 1), diag + (a[i - 1] == b[j - 1] ? 0 : 1));
            diag = up;
        }
    }
    return row[b.size()];
}

// A name with the usual short forms spelled out: wp6_import is wordperfect6_import.
static std::string spelled_out(const std::string& name)
{
    static const char* const k_short[][2] = {{"wp", "wordperfect"}, {"ww", "winword"}, {"ws", "wordstar"},
                                             {"word6", "winword6"}, {"word2", "winword2"}, {"txt", "plain_text"},
                                             {"text", "plain_text"}, {"xy", "xywrite"}, {"ami", "amipro"}};
    for (const auto& k : k_short) {
        size_t n = strlen(k[0]);
        // The second test leaves names alone that are already long: xy_export becomes
        // xywrite_export, but xywrite_export stays as it is. The first short form that matches is
        // used.
        if (name.compare(0, n, k[0]) == 0 && name.compare(0, strlen(k[1]), k[1]) != 0) return k[1] + name.substr(n);
    }
    return name;
}

// The filter names of the wanted kind closest to a name that is none: those that contain it or
// its spelled-out form, then the nearest by spelling.
static std::string closest_names(const std::string& name, bool want_import)
{
    int count;
    const DeliverableInfo* d = deliverables(&count);
    std::string longer = spelled_out(name);
    std::vector<std::pair<size_t, std::string>> ranked;
    for (int i = 0; i < count; i++) {
        if (d[i].import != want_import) continue;
        std::string n = d[i].name;
        // Lower is closer: 0 for the spelled-out name itself, 1 for a name that contains either
        // form, and 100 plus the edit distance for the rest, so a near spelling never comes before
        // a containing name.
        size_t score = n == longer ? 0 : n.find(name) != std::string::npos || n.find(longer) != std::string::npos
                                              ? 1
                                              : 100 + std::min(edit_distance(name, n), edit_distance(longer, n));
        ranked.push_back({score, n});
    }
    // Sorting the pairs puts equal scores in alphabetical order, which keeps the suggestions the
    // same from run to run.
    std::sort(ranked.begin(), ranked.end());
    std::string out;
    for (size_t i = 0; i < ranked.size() && i < 3; i++) out += (i ? ", " : "") + ranked[i].second;
    return out;
}

static bool library_present(const std::string& folder, const std::string& name)
{
#if defined(_WIN32)
    std::string path = folder + "/" + name + ".dll";
#else
    std::string path = folder + "/lib" + name + ".so";
#endif
    struct stat sb;
    // Tests only that the path exists; the library is not loaded.
    return stat(path.c_str(), &sb) == 0;
}

static std::string format_list(const DeliverableInfo* d)
{
    std::string out;
    for (int k = 0; k < 8; k++) {
        // A zero ends the list except in slot 0. Codes {0, 3, 4, 0} list 3 and 4 without a star,
        // and {2, 5, 0} lists 2 with the star of the default and then 5.
        if (!d->formats[k]) {
            if (k == 0) continue;  // the main variant has no code of its own
            break;
        }
        char item[96];
        const char* n = format_name(d->formats[k]);
        snprintf(item, sizeof item, "%s%u%s%s%s", out.empty() ? "" : ", ", (unsigned)d->formats[k], k == 0 ? "*" : "",
                 *n ? " " : "", n);
        out += item;
    }
    return out;
}

// Refuses, with exit 2, a filter name that names no filter, a filter on the wrong side, a format
// code the filter does not have, and pairs that cannot convert anything.
static int check_request(const ConversionRequest& rq, bool trace)
{
    std::string folder = filter_folder("");
    // These stay null for a side that was not named and for a filter known by its library alone,
    // so the checks below test them before use.
    const DeliverableInfo* from = nullptr;
    const DeliverableInfo* to = nullptr;
    struct Side {
        const std::string& name;
        uint16_t format;
        bool import;
        // Points at from or to, so that the loop can fill in whichever side it is looking at.
        const DeliverableInfo** info;
    } sides[2] = {{rq.import_filter, rq.import_format, true, &from}, {rq.export_filter, rq.export_format, false, &to}};
    for (const Side& s : sides) {
        if (s.name.empty()) continue;
        const DeliverableInfo* d = find_deliverable(s.name);
        *s.info = d;
        if (!d) {
            // Test and local filters are found by their library alone.
            if (library_present(folder, s.name) && s.name.find('/') == std::string::npos) continue;
            fprintf(stderr, "xlat: no filter named %s; the closest %s: %s (xlat list shows those built)\n",
                    s.name.c_str(), s.import ? "imports" : "exports", closest_names(s.name, s.import).c_str());
            return EXIT_USAGE;
        }
        if (d->import != s.import) {
            fprintf(stderr, "xlat: %s is an %s filter: name it with %s\n", s.name.c_str(),
                    d->import ? "import" : "export", d->import ? "--from" : "--to");
            return EXIT_USAGE;
        }
        // Format 0 means that no code was asked for, so there is nothing to look up.
        if (s.format) {
            bool known = false;
            for (int k = 0; k < 8; k++) known |= d->formats[k] && d->formats[k] == s.format;
            if (!known) {
                std::string list = format_list(d);
                fprintf(stderr, "xlat: %s has no format %u; %s\n", s.name.c_str(), (unsigned)s.format,
                        list.empty() ? "it has no format codes to choose from" : ("its formats: " + list).c_str());
                return EXIT_USAGE;
            }
        }
    }
    // UTF-8 and UTF-16 are pages of plain text, which the text filters read and write.
    if (unicode_page(rq.in_code_page) && !rq.import_filter.empty() && rq.import_filter != "plain_text_import") {
        fprintf(stderr, "xlat: --in-code-page %s is read by plain_text_import only\n",
                rq.in_code_page == PAGE_UTF8 ? "utf-8" : "utf-16");
        return EXIT_USAGE;
    }
    if (unicode_page(rq.out_code_page) && !rq.export_filter.empty() &&
        (rq.export_filter != "plain_text_export" || rq.export_format == FMT_TEXT_WP51)) {
        fprintf(stderr, "xlat: --out-code-page %s is written by plain_text_export only (not its WordPerfect form)\n",
                rq.out_code_page == PAGE_UTF8 ? "utf-8" : "utf-16");
        return EXIT_USAGE;
    }
    // A trace has no export of the user's, so it ends here, before the rules about pairs.
    if (trace) {
        if (from && from->transport) {
            fprintf(stderr, "xlat: %s is a transport decoder: it puts no tokens to trace\n", rq.import_filter.c_str());
            return EXIT_USAGE;
        }
        return 0;
    }
    // With one side missing, only a transport filter may run. A filter found by its library alone
    // has no entry to consult, and alone is then null and the request passes.
    if (rq.import_filter.empty() || rq.export_filter.empty()) {
        const DeliverableInfo* alone = from ? from : to;
        const std::string& name = from ? rq.import_filter : rq.export_filter;
        if (alone && !alone->transport) {
            fprintf(stderr, "xlat: %s needs %s; only a transport filter (transport7_decode, transport7_encode) runs alone\n",
                    name.c_str(), from ? "--to EXPORT" : "--from IMPORT");
            return EXIT_USAGE;
        }
        return 0;
    }
    // Both sides are named from here on, so a transport filter on either one is refused.
    if ((from && from->transport) || (to && to->transport)) {
        const std::string& t = from && from->transport ? rq.import_filter : rq.export_filter;
        fprintf(stderr, "xlat: %s is a transport filter: it runs alone (%s %s INPUT OUTPUT), without %s\n", t.c_str(),
                from && from->transport ? "--from" : "--to", t.c_str(), from && from->transport ? "--to" : "--from");
        return EXIT_USAGE;
    }
    // Pictures and documents use separate filters: both sides must be picture filters or neither.
    // The check is skipped when either side has no entry.
    if (from && to && from->picture != to->picture) {
        fprintf(stderr, "xlat: %s %s; %s %s\n", rq.import_filter.c_str(),
                from->picture ? "reads pictures" : "reads documents", rq.export_filter.c_str(),
                to->picture ? "writes pictures (a picture import such as planar_bitmap_import feeds it)"
                            : "writes documents (a picture import feeds only a picture export such as tga_export)");
        return EXIT_USAGE;
    }
    return 0;
}

// One line per kind of loss: what was left out and how much. The line is put together without
// the C library's formatted printing, which a conversion without losses never reaches: its pages
// (64 KB here) would add to the peak memory of exactly the conversions that warn.
static void warn_losses(const std::string& input, const ConversionResult& r)
{
    bool object_counted = false;
    for (const ConversionLoss& l : r.losses) {
        // Remembers whether the losses already include failed objects, so that the extra line
        // below does not report them twice.
        object_counted |= l.kind == ST_OBJECT_FAILED;
        std::string line = "xlat: " + input + ": " + l.what + ": " + std::to_string((unsigned)l.count) + " (" +
                           status_name(l.kind) + ", " + std::to_string((unsigned)l.kind) + ")\n";
        fputs(line.c_str(), stderr);
    }
    // A filter that returned the status without counting what it left out.
    if (r.status == ST_OBJECT_FAILED && !object_counted) {
        std::string line = "xlat: " + input + ": pictures or objects that could not be converted: at least 1 (" +
                           status_name(r.status) + ", " + std::to_string((unsigned)r.status) + ")\n";
        fputs(line.c_str(), stderr);
    }
}

// The input as the user named it ("-" for standard input, not its temporary copy).
static std::string g_input_name;

// take_input sets g_input_name only for standard input, so for a file given by name the path
// itself is shown.
static std::string shown_input(const ConversionRequest& rq)
{
    return g_input_name.empty() ? rq.input_path : g_input_name == "-" ? std::string("standard input") : g_input_name;
}

// Failures that say the input is not what the import reads (rather than a write, a missing filter...).
static bool input_refused(Status st)
{
    // report runs detection only for these statuses, since looking at the file again would not
    // explain a failed write or a lack of memory.
    switch (st) {
    case ST_BAD_FORMAT: case ST_CORRUPT: case ST_BAD_STRUCTURE: case ST_BAD_RECORD: case ST_UNTERMINATED_TEXT:
    case ST_TOO_DEEP: case ST_BAD_TOKEN:
        return true;
    default:
        return false;
    }
}

static bool generic_message(const std::string& m)
{
    // These messages say nothing about the cause, so refusal_reason may replace them; other
    // messages hold the filter's own words and are kept.
    return m.empty() || m == "conversion failed" || m.find(" refused to start") != std::string::npos;
}

// The reason for a refusal in words, and (in hint) the filter that reads the file where another does.
static std::string refusal_reason(const ConversionRequest& rq, const std::string& message, const Detection& det,
                                  std::string* hint)
{
    const std::string& import = rq.import_filter;
    std::string input = shown_input(rq);
    // Comes first, because an empty file has no format to name and needs no hint.
    if (det.empty) return "the file is empty";
    std::string reason = message;
    const DeliverableInfo* info = find_deliverable(import);
    // Without a code in the request, the filter's first format is what was asked for; 0 means that
    // it is not known.
    uint16_t asked = rq.import_format ? rq.import_format : info ? info->formats[0] : 0;
    // The same filter but another variant: if code 5 was asked for and detection finds 6, the user
    // is pointed to the detected one. A zero on either side is no evidence and does not count.
    bool other_variant = det.filter == import && det.format && asked && det.format != asked;
    if ((!det.filter.empty() && det.filter != import) || other_variant) {
        // The filter's own explanation stays if it gave one; the hint about the other filter is
        // added in either case.
        if (generic_message(reason)) reason = "not a file " + import + " reads";
        *hint = "xlat: " + input + " looks like " + det.name + ": use --from " + detection_filter_arg(det) + "\n";
    } else if (det.filter.empty() && !det.name.empty()) {
        // What the file is, unless the filter's own words already say it.
        if (generic_message(reason)) reason = "not a file " + import + " reads: it is " + det.name;
        else if (reason.find(det.name) == std::string::npos) reason += ": it is " + det.name;
    } else if (generic_message(reason)) {
        // Detection agrees with the chosen import, so the file is damaged or of an unread variant;
        // otherwise detection found nothing and the reason can only say that the import does not
        // read it.
        reason = det.filter == import ? "a damaged " + det.name + " file, or a variant " + import + " does not read"
                                      : "not a file " + import + " reads";
    }
    return reason;
}

static int report(const ConversionRequest& rq, const ConversionResult& r)
{
    std::string input = shown_input(rq);
    std::string message = r.message;
    // For standard input the filters saw the temporary copy, so its path is exchanged for the
    // shown name wherever it occurs in the message.
    if (!g_input_name.empty())
        for (size_t at; (at = message.find(rq.input_path)) != std::string::npos;)
            message.replace(at, rq.input_path.size(), input);
    if (r.status == ST_OK && r.losses.empty()) return EXIT_CONVERTED;
    // The output exists although something was left out, so this is exit 3 with warnings and not a
    // failure.
    if (conversion_kept_output(r.status)) {
        warn_losses(input, r);
        return EXIT_CONTENT_LOST;
    }
    if (r.status == ST_PROTECTED && message.find("password") == std::string::npos)
        message = "password-protected (encrypted or locked)" + (message.empty() ? "" : "; " + message);
    std::string hint;
    // Detection reads the input again, so it runs only where the status blames the input and an
    // import was named.
    if (!rq.import_filter.empty() && input_refused(r.status)) {
        Detection det;
        std::string error;
        if (detect_file(rq.input_path, &det, &error)) message = refusal_reason(rq, message, det, &hint);
    }
    // The input's name leads the line; a message that starts with it says it once.
    if (message.empty()) message = "conversion failed";
    // With the input a.wpd, the message "a.wpd ends early" is printed as it is, while "ends early"
    // becomes "a.wpd: ends early".
    std::string line = message.compare(0, input.size() + 1, input + " ") == 0 ? message : input + ": " + message;
    fprintf(stderr, "xlat: %s (%s, %u)\n%s", line.c_str(), status_name(r.status).c_str(), (unsigned)r.status, hint.c_str());
    return EXIT_FAILED;
}

// Before a headerless import runs: a file that carries another format's signature, or none at
// all, would be read as text and control codes and give garbage or nothing with exit 0.
static int refuse_foreign_input(const ConversionRequest& rq)
{
    // Other imports are let through here, and a refusal of theirs is explained later by report.
    if (!import_is_headerless(rq.import_filter)) return 0;
    Detection det;
    std::string error;
    if (!detect_file(rq.input_path, &det, &error)) return 0;  // the conversion says why it cannot open it
    // Only an empty file or the signature of a different filter stops the run. Weaker evidence for
    // another format is not enough, since a headerless file may resemble many things.
    if (!det.empty && !(det.signature && det.filter != rq.import_filter)) return 0;
    std::string hint;
    std::string reason = refusal_reason(rq, "", det, &hint);
    fprintf(stderr, "xlat: %s: %s (%s, %u)\n%s", shown_input(rq).c_str(), reason.c_str(),
            status_name(ST_BAD_FORMAT).c_str(), (unsigned)ST_BAD_FORMAT, hint.c_str());
    return EXIT_FAILED;
}

// --from auto: the import detect names, or a refusal that says what the file is.
static int choose_import(ConversionRequest* rq)
{
    Detection det;
    std::string error;
    std::string input = shown_input(*rq);
    // Detection must open the file itself, so an unreadable input is reported here, with the
    // status for a failed open, before any filter starts.
    if (!detect_file(rq->input_path, &det, &error)) {
        fprintf(stderr, "xlat: %s: cannot read it to detect its format: %s (%s, %u)\n", input.c_str(), error.c_str(),
                status_name(HOST_OPEN_FAILED).c_str(), (unsigned)HOST_OPEN_FAILED);
        return EXIT_FAILED;
    }
    // A file can be known by name and still have no filter that reads it; the message then says
    // what it is.
    if (det.filter.empty()) {
        fprintf(stderr, "xlat: %s: not a format xlat reads%s%s (%s, %u)\n", input.c_str(), det.name.empty() ? "" : ": it is ",
                det.name.c_str(), status_name(ST_BAD_FORMAT).c_str(), (unsigned)ST_BAD_FORMAT);
        return EXIT_FAILED;
    }
    rq->import_filter = det.filter;
    rq->import_format = 0;
    const DeliverableInfo* info = find_deliverable(det.filter);
    // The code is copied only if the detection's own argument form spells it out. Otherwise
    // import_format stays 0, which leaves the choice of variant to the filter's default.
    if (info && det.format) {
        std::string arg = detection_filter_arg(det);
        if (arg.find(':') != std::string::npos) rq->import_format = det.format;
    }
    return 0;
}

// "-" as INPUT: standard input copied to a temporary file first, since filters seek in their
// input. The copy is bounded (--stdin-limit) and removed at exit and on SIGINT, SIGTERM, SIGHUP.
static std::string g_stdin_copy;

#if !defined(_WIN32)
static void remove_stdin_copy()
{
    // The name is empty unless standard input was copied. A second call does no harm: the file is
    // already gone and the result of remove is not used.
    if (!g_stdin_copy.empty()) remove(g_stdin_copy.c_str());
}

static bool write_all(int fd, const char* buf, size_t n)
{
    // write may take only part of the data, so the loop goes on from done. A signal that
    // interrupts it is no failure, but a result of 0 counts as one, or the loop could run forever.
    for (size_t done = 0; done < n;) {
        ssize_t w = write(fd, buf + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += (size_t)w;
    }
    return true;
}

// Fills buf from standard input; the count read, or -1 on an error.
static ssize_t read_full(char* buf, size_t size)
{
    size_t got = 0;
    // A pipe hands over data in small pieces. Reading until buf is full or the input ends means
    // that a count below size marks the end of the input, which copy_standard_input relies on.
    while (got < size) {
        ssize_t n = read(0, buf + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += (size_t)n;
    }
    return (ssize_t)got;
}
#endif

// Returns 0, or the exit status of a refusal it printed.
static int copy_standard_input(const std::string& import, std::string* path)
{
#if defined(_WIN32)
    (void)import;
    (void)path;
    fprintf(stderr, "xlat: standard input as INPUT is not available on Windows\n");
    return EXIT_FAILED;
#else
    enum { FIRST_BLOCK = 65536 };
    static char buf[FIRST_BLOCK];
    // The first block decides before anything is written: an import with a signature of its own
    // refuses a stream without it at once (not after gigabytes of zeros).
    ssize_t first = read_full(buf, sizeof buf);
    if (first < 0) {
        fprintf(stderr, "xlat: cannot read standard input: %s\n", strerror(errno));
        return EXIT_FAILED;
    }
    // Only a result of 0 refuses the input. With detection import is still empty, so the test is
    // skipped and choose_import decides later from the copy.
    if (!import.empty() && import_signature_matches(import, (const uint8_t*)buf, (size_t)first) == 0) {
        fprintf(stderr, "xlat: standard input: %s (%s, %u)\n",
                first == 0 ? "it is empty" : ("not a file " + import + " reads: its first bytes lack the signature").c_str(),
                status_name(ST_BAD_FORMAT).c_str(), (unsigned)ST_BAD_FORMAT);
        return EXIT_FAILED;
    }
    const char* dir = getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/xlat-stdin-XXXXXX";
    // mkstemp replaces the XXXXXX inside p, so p is the real name only after this call. It also
    // creates the file, so no other process can take the name in between.
    int fd = mkstemp(&p[0]);
    if (fd < 0) {
        fprintf(stderr, "xlat: cannot create a temporary file for standard input in %s: %s\n", dir && *dir ? dir : "/tmp",
                strerror(errno));
        return EXIT_FAILED;
    }
    // The name is recorded and the cleanup set up before the first byte is copied, so that a copy
    // broken off halfway is removed too.
    g_stdin_copy = p;
    temporary_spool_arm(p);
    atexit(remove_stdin_copy);
    uint64_t total = (uint64_t)first;
    // ok also becomes false when the first block alone is over the limit. The limit is tested
    // before !ok further down, so the user gets the right message.
    bool ok = total <= g_stdin_limit && write_all(fd, buf, (size_t)first);
    // A first block that is not full was the whole input, so the loop is entered only when more
    // may follow.
    while (ok && first == (ssize_t)sizeof buf) {
        ssize_t n = read_full(buf, sizeof buf);
        if (n < 0) {
            int e = errno;
            close(fd);
            fprintf(stderr, "xlat: cannot read standard input: %s\n", strerror(e));
            return EXIT_FAILED;
        }
        if (n == 0) break;
        total += (uint64_t)n;
        // Counted before it is written, so the copy never grows past the limit. With a limit of
        // 100000, the first 65536 bytes are written, a second full block brings total to 131072,
        // and the loop stops without writing it.
        if (total > g_stdin_limit) break;
        if (!write_all(fd, buf, (size_t)n)) {
            int e = errno;
            close(fd);
            fprintf(stderr, "xlat: cannot copy standard input to %s: %s\n", p.c_str(), strerror(e));
            return EXIT_FAILED;
        }
        if (n < (ssize_t)sizeof buf) break;
    }
    if (total > g_stdin_limit) {
        close(fd);
        // Removes a copy that may be large at once, without waiting for the exit handler.
        remove_stdin_copy();
        fprintf(stderr, "xlat: standard input is longer than %llu bytes, the limit of its copy; raise it with "
                        "--stdin-limit BYTES (or give the file by name)\n",
                (unsigned long long)g_stdin_limit);
        return EXIT_FAILED;
    }
    // Failures inside the loop have returned already, so this is a failed write of the first
    // block.
    if (!ok) {
        int e = errno;
        close(fd);
        fprintf(stderr, "xlat: cannot copy standard input to %s: %s\n", p.c_str(), strerror(e));
        return EXIT_FAILED;
    }
    *path = p;
    // Some file systems report a failed write only on close, so its result decides whether the
    // copy is complete.
    if (close(fd) != 0) {
        fprintf(stderr, "xlat: cannot copy standard input to %s: %s\n", p.c_str(), strerror(errno));
        return EXIT_FAILED;
    }
    return 0;
#endif
}

// Sets the request's input, copying standard input where it is "-".
static int take_input(ConversionRequest* rq, const std::string& name)
{
    rq->input_path = name;
    if (name != "-") return 0;
    // Set before the copy, because the next line changes input_path to the temporary file and the
    // messages need the name that the user gave.
    g_input_name = name;
    return copy_standard_input(rq->import_filter, &rq->input_path);
}

// Test hooks: XLAT_FAULT_WRITE=N (and _READ, _ALLOCATION) fail the Nth such operation;
// XLAT_FAULT_SHRINK_INPUT=N cuts the input to half at the Nth read; XLAT_FAULT_SYNC=N makes the
// Nth background sync of each output file fail (EIO).
static void apply_fault_hooks(ConversionRequest* rq)
{
    // Values that are no number from 1 to 0x7FFFFFFF are ignored and leave the fault unset. Only
    // cmd_convert calls this, so a trace runs without these hooks.
    long v;
    const char* w = getenv("XLAT_FAULT_WRITE");
    const char* r = getenv("XLAT_FAULT_READ");
    const char* a = getenv("XLAT_FAULT_ALLOCATION");
    if (w && parse_number(w, 1, 0x7FFFFFFF, 10, &v)) rq->faults.fail_write = (uint32_t)v;
    if (r && parse_number(r, 1, 0x7FFFFFFF, 10, &v)) rq->faults.fail_read = (uint32_t)v;
    if (a && parse_number(a, 1, 0x7FFFFFFF, 10, &v)) rq->faults.fail_allocation = (uint32_t)v;
    const char* k = getenv("XLAT_FAULT_SHRINK_INPUT");
    if (k && parse_number(k, 1, 0x7FFFFFFF, 10, &v)) rq->faults.shrink_input = (uint32_t)v;
    const char* y = getenv("XLAT_FAULT_SYNC");
    if (y && parse_number(y, 1, 0x7FFFFFFF, 10, &v)) rq->faults.fail_sync = (uint32_t)v;
}

// The export an OUTPUT's extension names, where it names exactly one.
static int export_of_extension(const std::string& output, ConversionRequest* rq)
{
    size_t dot = output.find_last_of('.'), slash = output.find_last_of("/\\");
    // The last dot counts only after the last slash: out.d/file has no extension, while
    // out.d/file.RTF gives RTF, lowered to rtf on the next line.
    std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : output.substr(dot + 1);
    // The cast matters because tolower is undefined for negative values, which a plain char above
    // 0x7F can have.
    for (char& c : ext) c = (char)tolower((unsigned char)c);
    static const struct {
        const char* ext;
        const char* filter;
    } k_ext[] = {{"rtf", "rtf_export"}, {"txt", "plain_text_export"}, {"wpd", "wordperfect6_export"},
                 {"wp5", "wordperfect5_export"}, {"wp6", "wordperfect6_export"}, {"sam", "amipro_export"},
                 {"ws", "wordstar_export"}, {"rft", "dca_export"}, {"xy", "xywrite_export"}};
    for (const auto& k : k_ext)
        if (ext == k.ext) {
            rq->export_filter = k.filter;
            return 0;
        }
    // Several exports write .doc files, so the user must choose instead of getting one of them
    // unasked.
    if (ext == "doc")
        return usage_error("OUTPUT's extension .doc names several exports (winword2_export, winword1_export, "
                           "worddos_export, wordperfect5_export...): name one with --to");
    return usage_error(("convert needs --to EXPORT: OUTPUT's extension " + (ext.empty() ? std::string("(none)") : "." + ext) +
                        " names no export")
                           .c_str());
}

// ---- many inputs: convert --outdir DIR INPUT... ------------------------------------------------

#if !defined(_WIN32)
// The extension of an export's files: the first its description names, else its family's name.
static std::string export_extension(const std::string& filter)
{
    std::string d = deliverable_description(filter);
    size_t at = d.find("(.");
    // Takes the text from the dot up to the next comma or bracket: "(.abc, .abd)" gives .abc.
    // Without such a list the name is cut at its last underscore, so dca_export gives .dca.
    if (at != std::string::npos) return d.substr(at + 1, d.find_first_of(",)", at + 1) - at - 1);
    return "." + filter.substr(0, filter.rfind('_'));
}

static std::string filter_arg(const std::string& name, uint16_t format)
{
    // Gives the NAME:FORMAT form that parse_filter reads, and leaves out a code of 0, which
    // parse_filter would refuse.
    return format ? name + ":" + std::to_string((unsigned)format) : name;
}

// The options of a request, as each conversion of the batch gets them.
static std::vector<std::string> request_args(const ConversionRequest& rq)
{
    // This is parse_request in reverse. An option added to the parser must be added here as well,
    // or the conversions of a batch run without it. --stdin-limit is not passed on, since a batch
    // takes no standard input.
    std::vector<std::string> a;
    if (!rq.import_filter.empty()) a.insert(a.end(), {"--from", filter_arg(rq.import_filter, rq.import_format)});
    if (!rq.export_filter.empty()) a.insert(a.end(), {"--to", filter_arg(rq.export_filter, rq.export_format)});
    // A negative page means that the option was not given, and the conversion then uses its own
    // default.
    if (rq.in_code_page >= 0) a.insert(a.end(), {"--in-code-page", std::to_string(rq.in_code_page)});
    if (rq.out_code_page >= 0) a.insert(a.end(), {"--out-code-page", std::to_string(rq.out_code_page)});
    if (rq.line_width) a.insert(a.end(), {"--line-width", std::to_string((unsigned)rq.line_width)});
    if (rq.fragment) a.push_back("--fragment");
    if (rq.no_prefix) a.push_back("--no-prefix");
    if (rq.date.set) {
        char d[32];
        // The same layout that parse_date reads, with the zeros filled in.
        snprintf(d, sizeof d, "%04u-%02u-%02uT%02u:%02u", (unsigned)rq.date.year, (unsigned)rq.date.month,
                 (unsigned)rq.date.day, (unsigned)rq.date.hour, (unsigned)rq.date.minute);
        a.insert(a.end(), {"--date", d});
    }
    return a;
}

// Creates a folder and those above it that are missing.
static bool make_folder(const std::string& path)
{
    struct stat sb;
    // A path that exists ends the recursion: it succeeds for a folder and fails for anything else
    // of that name.
    if (stat(path.c_str(), &sb) == 0) return S_ISDIR(sb.st_mode);
    // Searching from the last but one character passes over a slash at the end: for out/a/ it
    // finds the one after out, so out is made first and then out/a/. The test slash > 0 stops
    // before the root folder.
    size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    if (slash != std::string::npos && slash > 0 && !make_folder(path.substr(0, slash))) return false;
    // EEXIST counts as success because another process may make the folder between the stat and
    // this call.
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

#endif

static int cmd_batch(int argc, char** argv)
{
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    fprintf(stderr, "xlat: convert --outdir (many inputs) is not available on Windows\n");
    return EXIT_FAILED;
#else
    BatchOptions opt;
    // Options are read in two passes: those of the batch are taken out here, and the others go
    // into rest for parse_request.
    std::vector<char*> rest;
    bool options_done = false;
    long v;
    for (int i = 0; i < argc; i++) {
        std::string arg = argv[i];
        if (options_done || arg == "--") {
            // The -- itself is passed on too, so that parse_request also treats what follows as
            // file names.
            options_done = true;
            rest.push_back(argv[i]);
            continue;
        }
        std::string inline_value;
        bool has_inline = false;
        size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            inline_value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_inline = true;
        } else if (arg.compare(0, 2, "-j") == 0 && arg.size() > 2) {
            // -j8 is read as -j with the value 8.
            inline_value = arg.substr(2);
            arg = "-j";
            has_inline = true;
        }
        // Unlike the look ahead in parse_request, this consumes the next argument at once, so it
        // may be called only once for an option. It gives null when the arguments have run out.
        auto value = [&]() -> const char* {
            if (has_inline) return inline_value.c_str();
            return i + 1 < argc ? argv[++i] : nullptr;
        };
        if (arg == "--outdir") {
            const char* d = value();
            if (!d || !*d) return usage_error("--outdir needs a folder");
            opt.outdir = d;
            while (opt.outdir.size() > 1 && opt.outdir.back() == '/') opt.outdir.pop_back();
        } else if (arg == "-r" || arg == "--recursive") {
            opt.recursive = true;
        } else if (arg == "-j" || arg == "--jobs") {
            const char* n = value();
            if (!n || !parse_number(n, 1, 1024, 10, &v)) return usage_error("-j needs a number of conversions at once (1 to 1024)");
            opt.jobs = (unsigned)v;
        } else if (arg == "--report") {
            const char* r = value();
            if (!r || !*r) return usage_error("--report needs a file (- for standard output)");
            opt.report = r;
        } else if (arg == "--resume") {
            opt.resume = true;
        } else if (arg == "--shard") {
            const char* s = value();
            unsigned k = 0, n = 0;
            char tail;
            // Exactly two conversions are wanted: 2/8 gives 2, while 2/8x also fills tail, gives 3
            // and is refused. K counts from 1.
            if (!s || sscanf(s, "%u/%u%c", &k, &n, &tail) != 2 || n < 1 || k < 1 || k > n || n > 1000000)
                return usage_error("--shard needs K/N, 1 <= K <= N");
            opt.shard = k, opt.shards = n;
        } else if (arg == "--timeout") {
            const char* t = value();
            if (!t || !parse_number(t, 1, 86400, 10, &v)) return usage_error("--timeout needs seconds (1 to 86400)");
            opt.timeout = (unsigned)v;
        } else {
            // The argument goes on as it was given, not the part before =. A value that stands
            // apart from its option follows in the next round.
            rest.push_back(argv[i]);
        }
    }
    ConversionRequest rq;
    std::vector<std::string> inputs;
    // The largest size_t lifts the limit of two file names, since a batch takes any number of
    // inputs.
    if (int e = parse_request((int)rest.size(), rest.data(), false, &rq, &inputs, (size_t)-1)) return e;
    if (inputs.empty()) return usage_error("convert --outdir DIR needs INPUT...");
    if (std::find(inputs.begin(), inputs.end(), "-") != inputs.end())
        return usage_error("standard input cannot be one of many inputs: give files and folders");
    if (rq.export_filter.empty()) return usage_error("convert --outdir needs --to EXPORT");
    // Resuming reads an earlier report, which must therefore be a file and cannot be standard
    // output.
    if (opt.resume && (opt.report.empty() || opt.report == "-")) return usage_error("--resume needs --report FILE");
    const DeliverableInfo* to = find_deliverable(rq.export_filter);
    if (rq.import_filter == "auto") rq.import_filter.clear();
    // Without an import the format is found file by file, so only the export side can be checked
    // now. A transport encoder needs no import and goes through the full check.
    if (rq.import_filter.empty() && !(to && to->transport)) {
        ConversionRequest export_side = rq;
        export_side.import_filter = "plain_text_import";  // the export's own checks
        if (int e = check_request(export_side, false)) return e;
    } else if (int e = check_request(rq, false)) {
        return e;
    }
    opt.extension = export_extension(rq.export_filter);
    opt.convert_args = request_args(rq);
    // Made before the inputs are gathered, so that a folder that cannot be made stops the batch
    // before any conversion.
    if (!make_folder(opt.outdir)) {
        fprintf(stderr, "xlat: cannot make the output folder %s: %s\n", opt.outdir.c_str(),
                errno == 0 || errno == EEXIST ? "it is not a folder" : strerror(errno));
        return EXIT_FAILED;
    }
    std::vector<BatchItem> items;
    bool usage = false;
    // The flag tells a mistake in the command line, exit 2, from a failure while the inputs are
    // gathered, exit 1.
    if (!batch_collect(inputs, opt, &items, &usage)) return usage ? EXIT_USAGE : EXIT_FAILED;
    batch_name_outputs(opt, &items);
    return batch_run(opt, &items);
#endif
}

static int cmd_convert(int argc, char** argv)
{
    // The search stops at --, so a file that is really called --outdir can still be converted when
    // it is named after it.
    for (int i = 0; i < argc && strcmp(argv[i], "--") != 0; i++)
        if (!strcmp(argv[i], "--outdir") || !strncmp(argv[i], "--outdir=", 9)) return cmd_batch(argc, argv);
    ConversionRequest rq;
    apply_fault_hooks(&rq);
    std::vector<std::string> files;
    if (int e = parse_request(argc, argv, false, &rq, &files)) return e;
    if (files.size() != 2) return usage_error("convert needs INPUT and OUTPUT");
    const DeliverableInfo* from = find_deliverable(rq.import_filter);
    // A transport decoder runs alone and must not be given an export from the extension of OUTPUT.
    if (rq.export_filter.empty() && !(from && from->transport))
        if (int e = export_of_extension(files[1], &rq)) return e;
    const DeliverableInfo* to = find_deliverable(rq.export_filter);
    // --from auto, and the default without --from but for a transport encoder, which runs alone.
    bool autodetect = rq.import_filter == "auto" || (rq.import_filter.empty() && !(to && to->transport));
    if (autodetect) {
        // auto is not the name of a filter, and check_request would refuse it as one.
        rq.import_filter.clear();
        rq.import_format = 0;
        ConversionRequest export_side = rq;
        export_side.import_filter = "plain_text_import";  // the export's own checks, before any input is read
        if (int e = check_request(export_side, false)) return e;
    } else {
        if (rq.import_filter.empty() && rq.export_filter.empty()) return usage_error("convert needs --from or --to");
        if (int e = check_request(rq, false)) return e;
    }
    // Comes after the checks above, so that a mistake in the options does not first swallow a long
    // standard input.
    if (int e = take_input(&rq, files[0])) return e;
    if (autodetect) {
        if (int e = choose_import(&rq)) return e;
        // The rules about pairs, pictures and Unicode pages depend on the import, so they are
        // tested again now that it is known.
        if (int e = check_request(rq, false)) return e;
    }
    // With OUTPUT - the document itself goes to standard output, and this line would end up in it.
    if (getenv("XLAT_BATCH_CHILD") && !rq.import_filter.empty() && files[1] != "-") {
        // The import chosen, on the standard output that only the batch running this conversion reads.
        const DeliverableInfo* info = find_deliverable(rq.import_filter);
        printf("filter %s %u\n", rq.import_filter.c_str(),
               (unsigned)(rq.import_format ? rq.import_format : info ? info->formats[0] : 0));
        // Sent before the conversion starts, so the batch learns the filter even if the conversion
        // crashes or is stopped.
        fflush(stdout);
    }
    // Needs input_path to be a real file, so it must follow take_input.
    if (int e = refuse_foreign_input(rq)) return e;
    rq.output_path = files[1];
    return report(rq, run_conversion(rq));
}

static int cmd_trace(int argc, char** argv)
{
    ConversionRequest rq;
    std::vector<std::string> files;
    // The true admits --export-flags and --export-format and makes --to an unknown option.
    if (int e = parse_request(argc, argv, true, &rq, &files)) return e;
    if (files.size() != 1 || rq.import_filter.empty()) return usage_error("trace needs --from IMPORT and INPUT");
    if (int e = check_request(rq, true)) return e;
    // Set after check_request, which therefore sees no export and makes none of its export checks
    // on this name.
    rq.export_filter = "token_trace";
    if (int e = take_input(&rq, files[0])) return e;
    if (int e = refuse_foreign_input(rq)) return e;
    rq.output_path = "-";
    fflush(stdout);
    return report(rq, run_conversion(rq));
}

// xlat detect FILE...: one line a file, the filter that reads it and how sure, or what it is.
static int cmd_detect(int argc, char** argv)
{
    if (argc < 1) return usage_error("detect needs FILE...");
    // One unreadable or unknown file makes the exit status 1, but the remaining files are still
    // examined.
    int rc = EXIT_CONVERTED;
    for (int i = 0; i < argc; i++) {
        Detection det;
        std::string error;
        if (!detect_file(argv[i], &det, &error)) {
            printf("%s: cannot read: %s\n", argv[i], error.c_str());
            rc = EXIT_FAILED;
        } else if (det.filter.empty()) {
            printf("%s: not recognised%s%s\n", argv[i], det.name.empty() ? "" : ": ", det.name.c_str());
            rc = EXIT_FAILED;
        } else {
            const DeliverableInfo* info = find_deliverable(det.filter);
            // Falls back to the filter's first code when detection gives none; if that is 0 as
            // well, the name is printed without a code.
            uint16_t code = det.format ? det.format : info ? info->formats[0] : 0;
            std::string arg = code ? det.filter + ":" + std::to_string((unsigned)code) : det.filter;
            printf("%s: %s %s (%s: %s)\n", argv[i], arg.c_str(), det.name.c_str(),
                   det.signature ? "signature" : "evidence", det.evidence.c_str());
        }
    }
    return rc;
}

static int cmd_list()
{
    std::string folder = filter_folder("");
    int count;
    const DeliverableInfo* d = deliverables(&count);
    int found = 0;
    for (int i = 0; i < count; i++) {
        // Lists only filters whose library is in the folder, which can be fewer than the table
        // holds.
        if (!library_present(folder, d[i].name)) continue;
        // The heading waits for the first filter found, so an empty folder leaves standard output
        // empty and gets the error below.
        if (!found++)
            printf("%-26s %-14s %-44s %s\n", "FILTER", "KIND", "READS OR WRITES", "FORMAT CODES (NAME:CODE; * the default)");
        // transport is tested before picture, so a transport filter shows as decoder or encoder
        // whatever its picture flag says.
        const char* kind = d[i].transport ? (d[i].import ? "decoder" : "encoder")
                           : d[i].picture ? (d[i].import ? "picture-import" : "picture-export")
                           : d[i].import  ? "import"
                                          : "export";
        std::string codes = format_list(&d[i]);
        printf("%-26s %-14s %-44s %s\n", d[i].name, kind, deliverable_description(d[i].name), codes.c_str());
    }
    if (!found) {
        fprintf(stderr, "xlat: no filters in %s\n", folder.c_str());
        return EXIT_FAILED;
    }
    printf("import: reads a document (--from); export: writes one (--to); decoder, encoder: a transport\n"
           "filter that runs alone; picture-import, picture-export: pictures, from one to the other.\n");
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 2) return usage_error("no command");
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        fputs(k_usage, stdout);
        return 0;
    }
    if (cmd == "--version") {
        printf("xlat %s\n", XLAT_VERSION);
        return 0;
    }
    // The commands get the arguments after the program and command names, so their index 0 is the
    // first option or file.
    if (cmd == "convert") return cmd_convert(argc - 2, argv + 2);
    if (cmd == "trace") return cmd_trace(argc - 2, argv + 2);
    if (cmd == "list") return cmd_list();
    if (cmd == "detect") return cmd_detect(argc - 2, argv + 2);
    return usage_error(("unknown command " + cmd).c_str());
}

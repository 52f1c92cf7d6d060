// conversion.cpp - the order of one conversion: fill the control block and the records, call the
// export entry point, the import entry point, the import main callback and both terminate
// callbacks; then reclaim what the filters left and replace the target only on success.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#endif

#include "code_conversion.h"
#include "engine.h"
#include "engine_context.h"
#include "file_guard.h"
#include "host_file.h"
#include "loader.h"
#include "program_path.h"
#include "unicode_pages.h"

enum : uint16_t {
    DEFAULT_CODE_PAGE = 1252,
    DEFAULT_LINE_WIDTH = 9600,  // 80 columns of a 10-pitch line
    INCH = 1200,
    WP42_COURIER_TYPE_BITS = 0x0080,  // one of FONT_FIXED_PITCH_MASK: a fixed-pitch kind
};

static const char* const k_month_names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
static const char* const k_weekday_names[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};

struct Conversion {
    EngineContext ctx;
    ConvControl cc{};
    DriverRecord import_record{};
    DriverRecord export_record{};
    TokenRecord token{};
    OptionsRecord options{};
    PageDefaults page{};
    DefaultsHolder holder{};
    PictureRecord picture{};
    ExtServices ext{};
    std::unique_ptr<uint8_t[]> buffer;
    std::unique_ptr<uint8_t[]> picture_buffer;
    std::string input_path, output_path;
};

// Day of the week, 1 = Sunday, for a Gregorian date.
static uint8_t weekday_of(int y, int m, int d)
{
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) y -= 1;
    return (uint8_t)((y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7 + 1);
}

static void fill_date(DateStamp* now, const FixedDate& fixed)
{
    int y, mo, d, h, mi;
    if (fixed.set) {
        y = fixed.year, mo = fixed.month, d = fixed.day, h = fixed.hour, mi = fixed.minute;
    } else {
        time_t t = time(nullptr);
        struct tm tmv {};
#if defined(_WIN32)
        localtime_s(&tmv, &t);
#else
        localtime_r(&t, &tmv);
#endif
        y = tmv.tm_year + 1900, mo = tmv.tm_mon + 1, d = tmv.tm_mday, h = tmv.tm_hour, mi = tmv.tm_min;
    }
    now->year = (uint16_t)y;
    now->year2 = (uint8_t)(y % 100);
    now->month = (uint8_t)mo;
    now->day = (uint8_t)d;
    now->weekday = weekday_of(y, mo, d);
    now->hour = (uint8_t)h;
    now->minute = (uint8_t)mi;
    for (int i = 0; i < 12; i++) now->month_names[i] = k_month_names[i];
    for (int i = 0; i < 7; i++) now->weekday_names[i] = k_weekday_names[i];
}

static void fill_options(OptionsRecord* o, const ConversionRequest& rq)
{
    fill_date(&o->now, rq.date);
    strcpy(o->field_delimiter, ",");
    strcpy(o->record_delimiter, "\r\n");
    strcpy(o->quote_text, "\"");
}

// The user's WordPerfect 4.2 font table: fixed-pitch Courier rows, as the printers of those documents
// had them. Row 1 is Courier 10 (10 characters per inch, 12 point), row 2 Courier 12 (12 per inch,
// 10 point), row 3 Courier 15 (15 per inch, 8 point), rows 4..8 Courier 10 again. The type bits mark
// the fixed-pitch kind, so that font resolution names the face Courier.
static void fill_wp42_fonts(Wp42FontEntry* rows)
{
    static const uint16_t k_pitch[8] = {120, 100, 80, 120, 120, 120, 120, 120};
    static const uint16_t k_points[8] = {600, 500, 400, 600, 600, 600, 600, 600};  // 1/50 point
    for (int i = 0; i < 8; i++) {
        rows[i].pitch = k_pitch[i];
        rows[i].type_bits = WP42_COURIER_TYPE_BITS;
        rows[i].point_size = k_points[i];
    }
}

// The user's DCA font table: the typewriter fonts the DCA writer falls back to when no row matches
// (Courier 10, 12 and 15 and the proportional Boldface, ids 11, 85, 223 and 159), each with the
// descriptor kind the DCA reader gives a font id it does not know (fixed pitch: type bits 1024,
// classes 17 and 64; proportional: 4352, 32 and 80), so that a font read from a DCA document is
// written back under its own id. Sizes in 1/50 point (12, 10, 8 and 12 point), also the first metric
// word. Rows 5..16 repeat Courier 10, so that no empty row matches a font id 0.
static void fill_dca_fonts(DcaFontEntry* rows)
{
    static const DcaFontEntry k_rows[4] = {
        {11, 600, 120, 1024, 17, 64, 600},
        {85, 500, 100, 1024, 17, 64, 500},
        {223, 400, 80, 1024, 17, 64, 400},
        {159, 600, 100, 4352, 32, 80, 600},
    };
    for (int i = 0; i < 16; i++) rows[i] = k_rows[i < 4 ? i : 0];
}

static void fill_page_defaults(PageDefaults* p)
{
    p->left_margin = p->right_margin = p->top_margin = p->bottom_margin = INCH;
    p->page_width = INCH * 17 / 2;
    p->page_height = INCH * 11;
    p->wp42_initial_font = 1;
    fill_wp42_fonts(p->wp42_fonts);
    fill_dca_fonts(p->dca_fonts);
    p->align_char = '.';
    p->thousands_char = ',';
}

static uint16_t main_format(const std::string& name)
{
    const DeliverableInfo* d = find_deliverable(name);
    return d ? d->formats[0] : 0;
}

static std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

static void setup_records(Conversion* c, const ConversionRequest& rq)
{
    c->buffer.reset(new uint8_t[TOKEN_BUFFER_SIZE]());
    c->token.data = c->buffer.get();
    // The picture-record buffer holds the largest record a producer fills in place: a 4-bit row
    // of the widest 16-bit width.
    c->picture_buffer.reset(new uint8_t[PICTURE_BUFFER_BYTES]());
    c->picture.record_data = c->picture_buffer.get();
    fill_options(&c->options, rq);
    fill_page_defaults(&c->page);
    c->holder.page_defaults = &c->page;

    // A Unicode input is read through a copy with its byte-order mark, which the import follows;
    // a Unicode output is written in the engine's own page and turned into UTF-8 or UTF-16 at the end.
    uint16_t in_cp = rq.in_code_page >= 0 && !unicode_page(rq.in_code_page) ? (uint16_t)rq.in_code_page
                                                                            : (uint16_t)DEFAULT_CODE_PAGE;
    uint16_t out_cp = unicode_page(rq.out_code_page) ? (uint16_t)ENGINE_UNICODE_OUT_PAGE
                      : rq.out_code_page >= 0       ? (uint16_t)rq.out_code_page
                                                    : (uint16_t)DEFAULT_CODE_PAGE;
    uint16_t width = rq.line_width ? rq.line_width : (uint16_t)DEFAULT_LINE_WIDTH;

    c->import_record.file_path = c->input_path.c_str();
    c->import_record.format_code = rq.import_format ? rq.import_format : main_format(rq.import_filter);
    if (!rq.import_format) c->import_record.driver_flags |= DRV_DEFAULT_FORMAT;
    c->import_record.code_page = in_cp;
    c->import_record.line_width = width;
    if (rq.fragment) c->import_record.driver_flags |= DRV_FRAGMENT;
    if (rq.no_prefix) c->import_record.driver_flags |= DRV_NO_PREFIX;

    c->export_record.file_path = c->output_path.c_str();
    c->export_record.format_code = rq.export_format ? rq.export_format : main_format(rq.export_filter);
    c->export_record.code_page = out_cp;
    c->export_record.line_width = width;
    if (rq.no_prefix) c->export_record.driver_flags |= DRV_NO_PREFIX;
    if (rq.export_flags_set) c->export_record.driver_flags = rq.export_flags;

    c->ctx.default_code_page[SIDE_IMPORT] = c->ctx.code_page[SIDE_IMPORT] = (int16_t)in_cp;
    c->ctx.default_code_page[SIDE_EXPORT] = c->ctx.code_page[SIDE_EXPORT] = (int16_t)out_cp;
    c->ctx.faults = rq.faults;
    c->ctx.noise = rq.status_noise ? (uint32_t)HOST_STATUS_NOISE : 0;
    c->ctx.cc = &c->cc;

    c->cc.token = &c->token;
    c->cc.options = &c->options;
    c->cc.import_driver = &c->import_record;
    c->cc.export_driver = &c->export_record;
    c->cc.services = host_services();
    c->cc.defaults = &c->holder;
    c->cc.ext_services = &c->ext;
    c->cc.picture = &c->picture;
}

// Converts the codes of a temporary stream between format codes (code_conversion.cpp).
static Status ext_convert_codes(ConvControl* cc, HostFile** file, uint16_t from, uint16_t to, uint16_t flags)
{
    return convert_stream_codes(cc, file, from, to, flags);
}

// ext_services entry 1: a filter left something out of a document it still finished.
static void ext_report_loss(ConvControl*, Status kind, uint32_t count, const char* what)
{
    engine_record_loss(kind, count, what);
}

// ext_services entry 2: room at the start of a written file (host_file.cpp).
static Status ext_make_room(HostFile* file, uint32_t count) { return host_status(host_file_make_room(file, count)); }

void engine_record_loss(Status kind, uint32_t count, const char* what)
{
    EngineContext* ctx = engine_context();
    std::string text = what ? std::string(what, strnlen(what, 200)) : std::string();
    kind = status_low(kind);
    if (kind == ST_REFUSAL_REASON) {  // not a loss: why the filter is about to fail
        if (ctx->refusal.empty()) ctx->refusal = text;
        return;
    }
    for (ConversionLoss& l : ctx->losses)
        if (l.kind == kind && l.what == text) {
            l.count = l.count + count < l.count ? 0xFFFFFFFFu : l.count + count;
            return;
        }
    ConversionLoss l;
    l.kind = kind;
    l.count = count;
    l.what = text;
    ctx->losses.push_back(l);
}

// The status that decides a conversion: its first failure, where a lost picture or object (67),
// after which the document was still converted, gives way to any later real failure.
static Status first_failure(Status a, Status b)
{
    if (status_low(a) && status_low(a) != ST_OBJECT_FAILED) return a;
    if (status_low(b)) return b;
    return a;
}

// Runs the filters of a prepared conversion; returns the conversion's status.
static Status drive(Conversion* c, const ConversionRequest& rq, std::string* message)
{
    ConvControl* cc = &c->cc;
    std::string folder = filter_folder(rq.filter_dir);
    c->ctx.filter_folder = folder;
    DriverEntry import_entry = nullptr, export_entry = nullptr;
    if (!rq.import_filter.empty()) {
        import_entry = load_filter_entry(folder, rq.import_filter, true, message);
        if (!import_entry) return HOST_NO_FILTER;
    }
    if (!rq.export_filter.empty()) {
        export_entry = load_filter_entry(folder, rq.export_filter, false, message);
        if (!export_entry) return HOST_NO_FILTER;
    }
    if (!import_entry && !export_entry) {
        *message = "no filter named";
        return HOST_NO_FILTER;
    }
    // A picture import puts picture records, which only a picture export reads as such.
    const DeliverableInfo* from = find_deliverable(rq.import_filter);
    const DeliverableInfo* to = find_deliverable(rq.export_filter);
    if (from && from->picture && export_entry && !(to && to->picture)) {
        *message = rq.import_filter + " reads pictures: it converts only to a picture export such as tga_export";
        return HOST_NOT_SUPPORTED;
    }

    if (!import_entry) {  // a transport encoder alone: its main callback converts the whole file
        Status st = export_entry(cc);
        if (status_low(st)) return st;
        c->ctx.export_running++;
        st = c->export_record.main_callback(cc);
        st = first_failure(conversion_succeeded(st) ? 0 : st, c->export_record.terminate_callback(cc));
        c->ctx.export_running--;
        return st;
    }

    Status st = ST_OK;
    if (export_entry) {
        st = export_entry(cc);
        if (status_low(st)) {
            *message = rq.export_filter + " refused to start";
            return st;
        }
    }
    st = import_entry(cc);
    if (status_low(st)) {
        *message = rq.import_filter + " refused to start";
        if (export_entry) c->export_record.terminate_callback(cc);
        return st;
    }
    st = c->import_record.main_callback(cc);
    if (conversion_succeeded(st)) st = ST_OK;
    st = first_failure(st, c->import_record.terminate_callback(cc));
    if (export_entry) {
        c->ctx.export_running++;
        st = first_failure(st, c->export_record.terminate_callback(cc));
        c->ctx.export_running--;
    }
    return st;
}

bool conversion_kept_output(Status status)
{
    uint16_t s = status_low(status);
    return s == ST_OK || s == ST_OBJECT_FAILED;
}

static std::string reason(int e) { return e ? std::string(": ") + strerror(e) : std::string(); }

static Status write_bytes(int fd, const std::string& bytes, int* error_number)
{
#if defined(_WIN32)
    _setmode(fd, O_BINARY);
#endif
    for (size_t done = 0; done < bytes.size();) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            *error_number = errno;
            return ST_WRITE_FAILED;
        }
        done += (size_t)w;
    }
    return ST_OK;
}

// Puts the finished temporary file under the target's name (beside it, so that the rename is atomic).
static bool replace_target(const std::string& temp, const std::string& target)
{
    if (rename(temp.c_str(), target.c_str()) == 0) {
#if !defined(_WIN32)
        // The new name on the device too.
        size_t slash = target.find_last_of('/');
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
#endif
        return true;
    }
#if defined(_WIN32)
    // Windows' rename does not replace an existing file: MoveFileEx does, in one step.
    if (MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    errno = EACCES;
#endif
    return false;
}

ConversionResult run_conversion(const ConversionRequest& rq)
{
    ConversionResult result;
    OutputTarget target;
    Status resolved = resolve_output_target(rq.output_path, &target, &result.message);
    if (status_low(resolved)) {
        result.status = resolved;
        return result;
    }
    // A stream written in one pass cannot carry the files some writers put beside their output.
    const DeliverableInfo* to = find_deliverable(rq.export_filter);
    if (target.kind != OUTPUT_REPLACE && to && to->companions) {
        result.status = HOST_BAD_ARGUMENT;
        result.message = rq.export_filter + " writes companion files beside its output: it needs an output file, not " +
                         (target.kind == OUTPUT_STDOUT ? std::string("standard output") : rq.output_path);
        return result;
    }
    bool in_memory = target.kind != OUTPUT_REPLACE;  // finished in memory, then copied out in order
    // Before anything is opened: writing the output would destroy the input.
    if (!in_memory) {
        FileId in = file_id_of_path(rq.input_path), out = file_id_of_path(target.path);
        if (in == out) {
            result.status = HOST_BAD_ARGUMENT;
            result.message = rq.input_path + " and " + rq.output_path + " are the same file";
            return result;
        }
    }
    std::unique_ptr<Conversion> c(new Conversion());
    c->input_path = rq.input_path;
    c->output_path = in_memory ? rq.output_path : target.path;
    c->ext.convert_codes = ext_convert_codes;
    c->ext.make_room = rq.faults.no_room ? nullptr : ext_make_room;
    c->ext.report_loss = ext_report_loss;
    setup_records(c.get(), rq);
    confine_to_folders(&c->ctx, rq.input_path, c->output_path);

    Status open_status = ST_OK;
    bool not_regular = false;
    std::string unicode_copy;
    if (unicode_page(rq.in_code_page) &&
        !unicode_input_copy(rq.input_path, (uint16_t)rq.in_code_page, &unicode_copy, &result.message)) {
        result.status = HOST_OPEN_FAILED;
        return result;
    }
    errno = 0;
    EngineFile* input = host_file_open_existing(unicode_copy.empty() ? rq.input_path : unicode_copy, &open_status,
                                                &not_regular);
#if !defined(_WIN32)
    if (!unicode_copy.empty()) remove(unicode_copy.c_str());  // open, it needs no name
#endif
    if (!input) {
        result.status = open_status;
        result.message = not_regular ? rq.input_path + " is not a regular file" : "cannot open " + rq.input_path + reason(errno);
        return result;
    }
    c->ctx.protected_files.push_back(file_id_of_fd(input->fd));
    c->ctx.input_fd = input->fd;
    std::string temp;
    EngineFile* output = nullptr;
    int create_errno = 0;
    if (in_memory) {
        // Filters patch and place what they write: standard output, a device or a FIFO gets the
        // finished output.
        output = host_file_open_temporary();
        open_status = HOST_NO_MEMORY;
    } else {
        c->ctx.protected_files.push_back(file_id_of_path(target.path));
        int fd = temporary_target_create(target.path, &temp, &open_status);
        if (fd < 0) create_errno = errno;
        if (fd >= 0) {
            temporary_target_arm(temp);
            c->ctx.protected_files.push_back(file_id_of_fd(fd));
            output = host_file_wrap_new(fd, &open_status);
            host_file_write_behind(output, c->ctx.faults.fail_sync);  // it is synced before the rename
        }
    }
    if (!output) {
        host_file_close(input);
        if (!temp.empty()) {
            remove(temp.c_str());
            temporary_target_disarm();
        }
        result.status = open_status ? open_status : (Status)HOST_NO_MEMORY;
        result.message = "cannot create a temporary file beside " + rq.output_path + reason(create_errno);
        return result;
    }
    c->cc.input = &input->pub;
    c->cc.output = &output->pub;
    c->ctx.files.insert(input);
    c->ctx.files.insert(output);

    EngineContext* previous = engine_context();
    engine_enter(&c->ctx);
    Status st = drive(c.get(), rq, &result.message);
    engine_leave(previous == &c->ctx ? nullptr : previous);
    engine_record_replaced_chars(&c->ctx);

    // An input that changed its length while it was read was not converted whole.
    if (host_file_changed_size(input)) {
        if (conversion_kept_output(st)) st = HOST_READ_FAILED;
        result.message = rq.input_path + " changed while it was read (it held " + std::to_string(input->length) +
                         " bytes at the start)";
    }
    // The conversion's own files are closed here; what else is open the filters left behind.
    c->ctx.files.erase(input);
    c->ctx.files.erase(output);
    host_file_close(input);
    c->ctx.input_fd = -1;
#if defined(_WIN32)
    if (!unicode_copy.empty()) remove(unicode_copy.c_str());
#endif
    Status close_status = ST_OK;
    int write_errno = 0;
    std::string written = rq.output_path;
    // A companion whose writing failed leaves the conversion failed before anything is put in place.
    int damage = 0;
    std::string damaged = companions_damaged(&c->ctx, &damage);
    if (!damaged.empty() && conversion_kept_output(st)) {
        st = ST_WRITE_FAILED;
        result.message = "writing " + damaged + " failed" + reason(damage);
    }
    bool unicode_out = unicode_page(rq.out_code_page) && conversion_kept_output(st);
    std::string unicode_bytes;
    if (unicode_out) {
        std::string raw(output->length, '\0');
        raw.resize(host_file_read_at(output, 0, (uint8_t*)&raw[0], output->length));
        unicode_bytes = unicode_out_bytes(&c->ctx, (const uint8_t*)raw.data(), (uint32_t)raw.size(),
                                          (uint16_t)rq.out_code_page);
    }
    if (conversion_kept_output(st)) {
        if (target.kind == OUTPUT_STDOUT) {
            close_status = unicode_out ? write_bytes(1, unicode_bytes, &output->error_number) : host_file_copy_out(output, 1);
        } else if (target.kind == OUTPUT_IN_PLACE) {
            int fd = open_output_in_place(target, &result.message);
            if (fd < 0) {
                st = HOST_OPEN_FAILED;
            } else {
                close_status = unicode_out ? write_bytes(fd, unicode_bytes, &output->error_number)
                                           : host_file_copy_out(output, fd);
                if (close(fd) != 0 && !status_low(close_status) && errno != EINVAL) close_status = ST_WRITE_FAILED;
            }
        } else {
            // On the device before the rename: a crash must not leave an empty file under the target's name.
            close_status = host_file_sync(output);
            if (unicode_out && !status_low(close_status)) {
                // The temporary file gets the Unicode form in place of the export's bytes.
                if (ftruncate(output->fd, 0) != 0 || lseek(output->fd, 0, SEEK_SET) != 0)
                    close_status = ST_WRITE_FAILED, output->error_number = errno;
                else
                    close_status = write_bytes(output->fd, unicode_bytes, &output->error_number);
#if !defined(_WIN32)
                if (!status_low(close_status) && fsync(output->fd) != 0 && errno != EINVAL && errno != EROFS)
                    close_status = ST_WRITE_FAILED, output->error_number = errno;
#endif
            }
        }
        write_errno = output->error_number;
    }
    // A write the filter itself saw fail: the system's reason with the output's name, whatever
    // status the filter made of it.
    if (!conversion_kept_output(st) && output->error_number &&
        (result.message.empty() || result.message.find(" refused to start") != std::string::npos)) {
        result.message = "writing " + written + " failed" + reason(output->error_number);
        c->ctx.refusal.clear();
    }
    Status closed = host_file_close(output);
    if (!status_low(close_status)) close_status = closed;
    if (status_low(close_status) && conversion_kept_output(st)) {
        st = close_status;
        result.message = "writing " + written + " failed" + reason(write_errno);
    }
    engine_reclaim(&c->ctx, &result.leaked_blocks, &result.streams_left);
    result.allocations = c->ctx.allocations;
    result.writes = c->ctx.writes;
    result.reads = c->ctx.reads;
    result.bad_releases = c->ctx.bad_releases;
    result.tokens = c->ctx.tokens;
    result.status = status_low(st);
    if (conversion_kept_output(result.status)) result.losses = c->ctx.losses;

    if (target.kind == OUTPUT_REPLACE) {
        // A lost picture or object leaves the rest of the document written: it is kept.
        bool keep = conversion_kept_output(result.status);
        if (keep && !replace_target(temp, target.path)) {
            keep = false;
            result.status = ST_WRITE_FAILED;
            result.message = "cannot replace " + rq.output_path + reason(errno);
        }
        if (!keep) remove(temp.c_str());
        std::string failed;
        if (keep) companions_commit(&c->ctx, &failed);
        else companions_discard(&c->ctx);
        if (!failed.empty()) {
            result.status = ST_WRITE_FAILED;
            result.message = "cannot put the companion file " + failed;
        }
        temporary_target_disarm();
    } else {
        companions_discard(&c->ctx);
    }
    // The filter's own words for a refusal take the place of the engine's general ones.
    if (!conversion_kept_output(result.status) && !c->ctx.refusal.empty() &&
        (result.message.empty() || result.message.find(" refused to start") != std::string::npos))
        result.message = c->ctx.refusal;
    if (result.status == ST_OBJECT_FAILED && result.message.empty())
        result.message = "a picture or object could not be converted and was left out";
    if (result.status == ST_PROTECTED && result.message.empty())
        result.message = rq.input_path + " is password-protected (encrypted or locked)";
    if (result.status != ST_OK && result.message.empty()) result.message = "conversion failed";
    return result;
}

std::string filter_folder(const std::string& requested)
{
    if (!requested.empty()) return requested;
    const char* env = getenv("XLAT_FILTER_PATH");
    if (env && *env) return env;
    // Installed, the filters have a folder of their own under lib; in the build tree they are in lib.
    std::string lib = folder_of(folder_of(program_path())) + "/lib";
    struct stat sb;
    if (stat((lib + "/xlat").c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) return lib + "/xlat";
    return lib;
}

// unicode_pages.cpp - UTF-8 and UTF-16 as code pages of plain text (unicode_pages.h).
#include "unicode_pages.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include "engine_context.h"
#include "file_guard.h"

// Carries UTF-8 and UTF-16 text through filters that handle bytes. On output, unicode_out_code
// enters units in a list in the EngineContext and unicode_out_bytes looks them up again, so both
// calls need the same context. On input, unicode_input_copy writes a marked temporary copy, which
// stays on disk for the caller. A code leaves 15 bits for the place, hence LIST_MAX of 0x8000.
enum : uint16_t { LIST_MAX = 0x8000, REPLACEMENT = 0xFFFD };

bool unicode_page(int32_t page) { return page == PAGE_UTF8 || page == PAGE_UTF16; }

uint16_t unicode_page_named(const std::string& name)
{
    std::string n;
    // Only ASCII letters are lowered, so the result does not depend on the locale.
    for (char c : name) n += (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (n == "utf-8" || n == "utf8" || n == "65001") return PAGE_UTF8;
    if (n == "utf-16" || n == "utf16" || n == "utf-16le" || n == "1200") return PAGE_UTF16;
    return 0;
}

uint16_t unicode_out_code(EngineContext* ctx, uint16_t unit, bool* found)
{
    *found = true;
    if (unit < 0x80) return unit;
    // A unit seen before keeps its code: if 0x20AC comes first it gets place 0 and code 0x8000,
    // the next new unit gets 0x8001, and 0x20AC again gives 0x8000.
    auto at = ctx->unicode_index.find(unit);
    if (at != ctx->unicode_index.end()) return (uint16_t)(0x8000 | at->second);
    if (ctx->unicode_units.size() >= LIST_MAX) {
        *found = false;
        return 0x20;
    }
    uint16_t place = (uint16_t)ctx->unicode_units.size();
    ctx->unicode_units.push_back(unit);
    ctx->unicode_index[unit] = place;
    return (uint16_t)(0x8000 | place);
}

// One 16-bit unit needs at most three bytes: 0x20AC becomes E2 82 AC.
static void put_utf8(std::string* out, uint16_t u)
{
    if (u >= 0xD800 && u <= 0xDFFF) u = REPLACEMENT;  // half a pair has no UTF-8 form
    if (u < 0x80) {
        *out += (char)u;
    } else if (u < 0x800) {
        *out += (char)(0xC0 | u >> 6);
        *out += (char)(0x80 | (u & 0x3F));
    } else {
        *out += (char)(0xE0 | u >> 12);
        *out += (char)(0x80 | (u >> 6 & 0x3F));
        *out += (char)(0x80 | (u & 0x3F));
    }
}

std::string unicode_out_bytes(const EngineContext* ctx, const uint8_t* data, uint32_t n, uint16_t page)
{
    std::string out;
    out.reserve(page == PAGE_UTF16 ? 2 * (size_t)n + 2 : (size_t)n + n / 2);
    if (page == PAGE_UTF16) out += "\xFF\xFE";
    for (uint32_t i = 0; i < n; i++) {
        uint16_t u = data[i];
        // The export writes ASCII as it is and every other character as one of its two-byte codes.
        if (u >= 0x80) {
            // Bytes 81 02 give place 0x0102, or 258. A lead byte at the very end gets LIST_MAX,
            // which is past any place in the list, and so becomes U+FFFD.
            uint16_t place = i + 1 < n ? (uint16_t)((u & 0x7F) << 8 | data[++i]) : (uint16_t)LIST_MAX;
            u = place < ctx->unicode_units.size() ? ctx->unicode_units[place] : (uint16_t)REPLACEMENT;
        }
        if (page == PAGE_UTF16) {
            out += (char)(u & 0xFF);
            out += (char)(u >> 8);
        } else {
            put_utf8(&out, u);
        }
    }
    return out;
}

bool unicode_input_copy(const std::string& path, uint16_t page, std::string* copy, std::string* error)
{
    copy->clear();
#if defined(_WIN32)
    int in = _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer.
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
#endif
    if (in < 0) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    const char* mark = page == PAGE_UTF8 ? "\xEF\xBB\xBF" : "\xFF\xFE";
    size_t mark_len = page == PAGE_UTF8 ? 3 : 2;
    char head[3] = {0, 0, 0};
    ssize_t got = read(in, head, mark_len);
    bool marked = got == (ssize_t)mark_len && memcmp(head, mark, mark_len) == 0;
    if (page == PAGE_UTF16 && got >= 2 && memcmp(head, "\xFE\xFF", 2) == 0) marked = true;  // big-endian, marked
    if (marked || got < 0) {
        close(in);
        return true;  // marked already; a read error is the conversion's to report
    }
#if defined(_WIN32)
    const char* dir = getenv("TEMP");
#else
    const char* dir = getenv("TMPDIR");
#endif
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/xlat-text-" + temporary_name_part();
#if defined(_WIN32)
    int out = _open(p.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, 0600);
#else
    // O_EXCL makes the open fail if the name exists already, and 0600 keeps the copy to its owner.
    int out = open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
#endif
    if (out < 0) {
        *error = "cannot make a temporary copy of " + path + ": " + strerror(errno);
        close(in);
        return false;
    }
    // The bytes read into head are gone from the input's position, so they are written back after
    // the mark; an empty input gets the mark alone.
    bool ok = write(out, mark, mark_len) == (ssize_t)mark_len && (got == 0 || write(out, head, (size_t)got) == got);
    char buf[65536];
    for (ssize_t n; ok && (n = read(in, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0 && write(out, buf, (size_t)n) == n;
    }
    // Saved first, because close and remove may change errno.
    int e = errno;
    close(in);
    if (close(out) != 0) ok = false;
    if (!ok) {
        remove(p.c_str());
        *error = "cannot make a temporary copy of " + path + ": " + strerror(e);
        return false;
    }
    *copy = p;
    return true;
}

// detect.cpp - a file's format from its first bytes. Formats with a signature are named by it;
// the headerless ones only on strong evidence in the first 4 KB (WordStar's high-bit word ends and
// dot commands, XyWrite's braced commands, the WordPerfect 4.2 codes whose closing byte repeats the
// lead). The extension is never looked at: a name says nothing a user cannot get wrong.
#include "detect.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>
#if !defined(_WIN32)
#include <unistd.h>
#else
#include <io.h>
#endif

#include "engine.h"
#include "formats.h"

namespace {

// Classifies a file by an ordered series of tests over its head and fills a Detection with an
// import filter, a format code and the evidence. detect_file opens the path, reads the head
// through Reader and tries fixed signatures first, then the helper tests; a helper that returns
// true has filled the result and ends the search. The guesses from byte counts come last, so a
// signature outranks them. Compound files need further reads, so their helper takes the Reader
// too. The closing functions answer questions about an import filter by name or turn a Detection
// into a filter argument.
enum : uint32_t { HEAD_BYTES = 4096, CFB_MAX_SECTORS = 4096, CFB_MAX_DIR_SECTORS = 64 };

// Random access to the opened file. detect_file sets both fields, and length must be in place
// before the first read, because its initial 0 makes at() refuse any read of one byte or more. The
// struct does not close fd.
struct Reader {
    int fd = -1;
    uint64_t length = 0;
    // Reads count bytes at offset; false when they are not all there.
    bool at(uint64_t offset, void* out, size_t count) const
    {
        // Comparing count with what is left, instead of adding it to offset, cannot wrap round.
        // With length 100, offset 90 and count 20 the test is 20 > 10 and the read is refused.
        if (offset > length || count > length - offset) return false;
#if defined(_WIN32)
        if (_lseeki64(fd, (long long)offset, SEEK_SET) < 0) return false;
        return _read(fd, out, (unsigned)count) == (int)count;
#else
        size_t done = 0;
        while (done < count) {
            // pread may deliver fewer bytes than asked, so the loop goes on from what it has. A
            // result of zero means the file ended early, for instance because it was shortened
            // after its length was taken.
            ssize_t n = pread(fd, (char*)out + done, count - done, (off_t)(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += (size_t)n;
        }
        return true;
#endif
    }
};

uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
// The top byte is widened first, since shifting 0x80 or more by 24 bits would not fit a signed
// int.
uint32_t le32(const uint8_t* p) { return (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24); }

// Sets these five fields on every call, so a later call fully replaces an earlier answer;
// compound_file depends on that. A null filter becomes an empty string, because a std::string
// cannot be assigned from null.
void name_it(Detection* d, const char* filter, uint16_t format, const std::string& name, bool signature,
             const std::string& evidence)
{
    d->filter = filter ? filter : "";
    d->format = format;
    d->name = name;
    d->signature = signature;
    d->evidence = evidence;
}

// For files that are recognised but have no import filter. The filter is empty and signature is
// true, which sets them apart from unrecognised files, where signature is false.
void foreign(Detection* d, const std::string& name, const std::string& evidence)
{
    name_it(d, nullptr, 0, name, true, evidence);
}

// The WordPerfect prefix: product 1, a file type and the major and minor version.
bool wordperfect_prefix(const uint8_t* p, size_t n, Detection* d)
{
    if (n < 16 || memcmp(p, "\xFFWPC", 4) != 0) return false;
    uint8_t type = p[9], major = p[10], minor = p[11];
    // The lock is only reported in the text; a readable type still gets its filter.
    bool locked = le16(p + 12) != 0;
    std::string ev = "the WordPerfect prefix, file type " + std::to_string(type) + ", version " +
                     std::to_string(major) + "." + std::to_string(minor) + (locked ? ", password-protected" : "");
    if (type == 0x0A && major == 0) {
        name_it(d, "wordperfect5_import", minor == 0 ? FMT_WP50 : FMT_WP51, minor == 0 ? "WordPerfect 5.0" : "WordPerfect 5.1", true, ev);
    } else if (type == 0x3A && major == 0) {
        name_it(d, "wordperfect5_import", FMT_WP51_DBCS, "WordPerfect 5.1, double-byte", true, ev);
    } else if (type == 0x0A && major == 2) {
        name_it(d, "wordperfect6_import", FMT_WP6, "WordPerfect 6", true, ev);
    } else if (type == 0x2C && (major == 2 || major == 3)) {
        name_it(d, major == 2 ? "macwordperfect2_import" : "macwordperfect3_import", 0,
                major == 2 ? "WordPerfect 2 for the Macintosh" : "WordPerfect 3 for the Macintosh", true, ev);
    } else if (type == 0x2C && major > 3) {
        foreign(d, "a Macintosh WordPerfect document of version " + std::to_string(major) + ", which no filter reads" +
                       (locked ? " (password-protected)" : ""),
                ev);
    } else if (type == 0x16) {
        foreign(d, "a WordPerfect graphic (WPG)", ev);
    } else {
        foreign(d, "a WordPerfect-family file of another kind (file type " + std::to_string(type) + ")", ev);
    }
    // Once the magic matches, the file is claimed whatever its type, so no later test can take it
    // for something else.
    return true;
}

// The Word for Windows 1 and 2 idents and versions.
bool winword_ident(const uint8_t* p, size_t n, Detection* d)
{
    if (n < 12) return false;
    uint16_t ident = le16(p), version = le16(p + 2), flags = le16(p + 10);
    std::string extra = (flags & 0x0100) ? ", encrypted" : (flags & 0x0004) ? ", fast-saved" : "";
    // Spells the ident one nibble at a time: 0xA5DB gives 10, 5, 13 and 11, thus "A5DB". The first
    // digit is wrapped in a std::string so that + joins text instead of moving a pointer.
    std::string ev = "the Word ident 0x" + std::string(1, "0123456789ABCDEF"[ident >> 12]) +
                     "0123456789ABCDEF"[(ident >> 8) & 15] + "0123456789ABCDEF"[(ident >> 4) & 15] +
                     "0123456789ABCDEF"[ident & 15] + ", version " + std::to_string(version) + extra;
    // Ident and version must match as a pair; a known ident with an unexpected version goes on to
    // the later tests.
    if ((ident == 0xA5DB && version == 45) || (ident == 0xA694 && version == 46)) {
        name_it(d, "winword2_import", 0, "Word for Windows 2", true, ev);
        return true;
    }
    if ((ident == 0xA59B && version == 33) || (ident == 0xA691 && version == 34) || (ident == 0xA693 && version == 36)) {
        name_it(d, "winword1_import", 0, "Word for Windows 1", true, ev);
        return true;
    }
    return false;
}

// Word for DOS and Write: the same ident; Write keeps its page count at +96, Word for DOS at +106.
bool word_dos_ident(const uint8_t* p, size_t n, Detection* d)
{
    if (n < 128) return false;
    uint16_t ident = le16(p);
    if ((ident != 0xBE31 && ident != 0xBE32) || le16(p + 2) != 0 || le16(p + 4) != 0xAB00) return false;
    // Word for DOS names its printer driver at +98; Write leaves the field empty.
    uint16_t write_pages = le16(p + 96), dos_pages = le16(p + 106);
    bool printer = p[98] >= 0x20 && p[98] < 0x7F;
    // Ident 0xBE32 settles it at once; otherwise the page counts decide. With 3 at +96 and 0 at
    // +106 it is Write; with 0 and 3 the printer name has the say.
    if (ident == 0xBE32 || (write_pages != 0 && dos_pages == 0))
        name_it(d, "write_import", 0, "Windows Write", true, "the Write ident and its page count");
    else if (printer || (write_pages == 0 && dos_pages == 0))
        name_it(d, "worddos_import", 0, "Word for DOS", true, "the Word for DOS ident and its printer name");
    else
        name_it(d, "write_import", 0, "Windows Write", true, "the Write ident without a printer name");
    return true;
}

// DCA: the fields form opens with a structured field (length, class 0xE1, begin document); the
// controls form with a control sequence (0x2B, a class 0xD0..0xDF).
bool dca_form(const uint8_t* p, size_t n, Detection* d)
{
    // The length is big-endian, unlike the words read by le16: 00 10 gives 16. A value under 5
    // could not even span the five bytes that n must cover.
    if (n >= 5 && p[2] == 0xE1 && p[3] == 0x03 && (p[0] << 8 | p[1]) >= 5) {
        name_it(d, "dca_import", FMT_DCA_FIELDS, "DCA (revisable form, structured fields)", true,
                "a begin-document structured field");
        return true;
    }
    if (n >= 4 && p[0] == 0x2B && p[1] >= 0xD0 && p[1] <= 0xDF && p[2] >= 2) {
        name_it(d, "dca_import", FMT_DCA_CONTROLS, "DCA (control sequences)", true, "a control sequence at the start");
        return true;
    }
    return false;
}

std::string utf16_name(const uint8_t* e)
{
    std::string s;
    uint16_t bytes = le16(e + 64);
    // The size comes from the file, so i is also held below 64, the room the name has. "Book" with
    // its closing zero has size 10: i runs through 0, 2, 4 and 6 and stops at the zero at 8.
    for (uint16_t i = 0; i + 1 < bytes && i < 64; i += 2) {
        uint16_t c = le16(e + i);
        if (!c) break;
        s += c < 128 ? (char)c : '?';
    }
    return s;
}

// A compound file: the Word version of its WordDocument stream, or what else it holds.
void compound_file(const Reader& r, const uint8_t* head, size_t n, Detection* d)
{
    // Set first as the fallback: a short head, another sector size or a failed directory read
    // returns early and leaves this answer standing.
    foreign(d, "a compound (OLE) file without a Word document: an Excel, PowerPoint or other Office file",
            "the compound-file signature");
    if (n < 512) return;
    uint16_t shift = le16(head + 30);
    // Accepts 512-byte and 4096-byte sectors, which also bounds the allocations and keeps the
    // shift in range.
    if (shift != 9 && shift != 12) return;
    uint32_t sector = 1u << shift;
    // The FAT, from the sectors the header lists (enough for the directory of a file of some MB).
    std::vector<uint32_t> fat;
    // The header holds 109 FAT sector numbers, from offset 76 up to 512, hence the test for a
    // 512-byte head. With 512-byte sectors each one lists 128 entries, so the table covers 109 *
    // 128 = 13952 sectors, about 7 MB.
    for (int k = 0; k < 109 && fat.size() < CFB_MAX_SECTORS * 128; k++) {
        uint32_t s = le32(head + 76 + 4 * k);
        // Values from 0xFFFFFFFA upwards are markers, not sector numbers; stopping there also
        // keeps s + 1 from wrapping.
        if (s >= 0xFFFFFFFA) break;
        std::vector<uint8_t> block(sector);
        // Sector 0 lies one sector into the file, behind the header: s = 2 with shift 9 is offset
        // 3 * 512 = 1536. A failed read keeps the part of the table loaded so far.
        if (!r.at((uint64_t)(s + 1) << shift, block.data(), sector)) break;
        for (uint32_t i = 0; i < sector; i += 4) fat.push_back(le32(&block[i]));
    }
    uint32_t dir = le32(head + 48);
    std::vector<uint8_t> block(sector);
    bool excel = false, powerpoint = false;
    // The count bounds the walk, so a chain that loops back on itself ends after 64 sectors.
    for (uint32_t count = 0; dir < 0xFFFFFFFA && count < CFB_MAX_DIR_SECTORS; count++) {
        if (!r.at((uint64_t)(dir + 1) << shift, block.data(), sector)) return;
        for (uint32_t e = 0; e + 128 <= sector; e += 128) {
            const uint8_t* entry = &block[e];
            std::string name = utf16_name(entry);
            excel |= name == "Workbook" || name == "Book";
            powerpoint |= name == "PowerPoint Document";
            // Type 2 is a stream; a storage of the same name is passed over.
            if (name != "WordDocument" || entry[66] != 2) continue;
            uint8_t fib[12];
            uint32_t start = le32(entry + 116);
            if (!r.at((uint64_t)(start + 1) << shift, fib, sizeof fib)) return;
            uint16_t ident = le16(fib), version = le16(fib + 2), flags = le16(fib + 10);
            std::string ev = "a compound file whose WordDocument stream has version " + std::to_string(version);
            if (ident == 0xA5DC && version >= 101 && version <= 105) {
                std::string extra = (flags & 0x0100) ? ", encrypted" : (flags & 0x0004) ? ", fast-saved" : "";
                name_it(d, "winword6_import", 0, version >= 104 ? "Word 95" : "Word 6", true, ev + extra);
            } else if (ident == 0xA5EC || version >= 193) {
                foreign(d, "a Word 97 or later document: winword6_import reads Word 6/95", ev);
            } else {
                foreign(d, "a Word document of an unknown version (" + std::to_string(version) + ")", ev);
            }
            return;
        }
        // A directory sector beyond the loaded table has no known successor, so the chain ends
        // there and the names found so far still count.
        dir = dir < fat.size() ? fat[dir] : 0xFFFFFFFE;
    }
    // Decided after the walk, since a workbook embedded in a Word document may be listed before
    // the WordDocument entry.
    if (excel) foreign(d, "an Excel workbook", "a compound file with a Workbook stream");
    else if (powerpoint) foreign(d, "a PowerPoint presentation", "a compound file with a PowerPoint Document stream");
}

bool contains(const uint8_t* p, size_t n, const char* what)
{
    size_t k = strlen(what);
    // Written as i + k <= n, because n - k would wrap for a head shorter than the text. memcmp is
    // used since the head may hold zero bytes, where string functions stop.
    for (size_t i = 0; i + k <= n; i++)
        if (memcmp(p + i, what, k) == 0) return true;
    return false;
}

// Signatures of formats no filter here reads.
bool foreign_signature(const uint8_t* p, size_t n, Detection* d)
{
    struct Known {
        const char* magic;
        size_t length;
        const char* name;
    } k_known[] = {
        {"%PDF", 4, "a PDF document"},
        {"\x89PNG", 4, "a PNG image"},
        {"GIF8", 4, "a GIF image"},
        {"\xFF\xD8\xFF", 3, "a JPEG image"},
        {"%!PS", 4, "a PostScript document"},
        {"\x7F" "ELF", 4, "an ELF program"},
        {"MZ", 2, "a DOS or Windows program"},
        {"\x1F\x8B", 2, "a gzip archive"},
        {"Rar!", 4, "a RAR archive"},
        {"7z\xBC\xAF", 4, "a 7-Zip archive"},
    };
    for (const Known& k : k_known)
        if (n >= k.length && memcmp(p, k.magic, k.length) == 0) {
            foreign(d, k.name, "its signature");
            return true;
        }
    if (n >= 4 && memcmp(p, "PK\x03\x04", 4) == 0) {
        // Order matters: an archive with both word/ and xl/ in its head is reported as a Word
        // document. The search covers just the bytes passed in, so names further on in the file do
        // not count.
        if (contains(p, n, "word/")) foreign(d, "a Word 2007 or later document (.docx)", "a ZIP archive with word/ in it");
        else if (contains(p, n, "application/vnd.oasis.opendocument")) foreign(d, "an OpenDocument file", "its mimetype entry");
        else if (contains(p, n, "xl/")) foreign(d, "an Excel 2007 or later workbook (.xlsx)", "a ZIP archive with xl/ in it");
        else foreign(d, "a ZIP archive", "its signature");
        return true;
    }
    return false;
}

bool is_letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Headerless formats on strong evidence only.
bool headerless(const uint8_t* p, size_t n, Detection* d)
{
    // WordStar 5 and later: the version record at the start.
    if (n >= 5 && p[0] == 0x1D && p[1] == 0x7D && p[2] == 0 && p[3] == 0) {
        static const struct {
            uint8_t version;
            uint16_t format;
            const char* name;
        } k_ws[] = {{0x50, FMT_WS5, "WordStar 5"}, {0x55, FMT_WS55, "WordStar 5.5"}, {0x60, FMT_WS6, "WordStar 6"}, {0x70, FMT_WS7, "WordStar 7"}};
        for (const auto& w : k_ws)
            if (p[4] == w.version) {
                name_it(d, "wordstar_import", w.format, w.name, true, "the WordStar version record");
                return true;
            }
    }
    uint32_t nul = 0, high_ends = 0, spaces = 0, dots = 0, xy = 0, wp_match = 0, wp_miss = 0, low_ascii_text = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t c = p[i];
        if (c == 0) nul++;
        if (c == ' ') spaces++;
        if ((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t') low_ascii_text++;
        // A WordStar word end: a letter with the high bit set after a letter, before a space or a line end.
        if (c >= 0x80 && is_letter(c & 0x7F) && i > 0 && is_letter(p[i - 1]) &&
            (i + 1 == n || p[i + 1] == ' ' || p[i + 1] == '\r' || p[i + 1] == '\n' || p[i + 1] == 0x8D))
            high_ends++;
        // A dot command: a line that starts with a dot and two lower- or upper-case letters.
        if (c == '.' && (i == 0 || p[i - 1] == '\n') && i + 2 < n && is_letter(p[i + 1]) && is_letter(p[i + 2])) dots++;
        // A XyWrite command: «XX...» with two or more capitals.
        if (c == 0xAE && i + 3 < n && p[i + 1] >= 'A' && p[i + 1] <= 'Z' && p[i + 2] >= 'A' && p[i + 2] <= 'Z') {
            // The closing brace must come within 80 bytes of the opening one. A control byte or a
            // new opening brace ends the search, and the command is not counted.
            for (size_t k = i + 3; k < n && k < i + 80; k++)
                if (p[k] == 0xAF) {
                    xy++;
                    break;
                } else if (p[k] < 0x20 || p[k] == 0xAE) {
                    break;
                }
        }
        // A WordPerfect 4.2 function of fixed length whose closing byte repeats its lead.
        if (c >= 0xC0 && c <= 0xF3) {
            // Distance from a lead byte to its closing byte, indexed by lead minus 0xC0; 255 marks
            // leads that are not tested. For 0xC0 the entry is 5, so the byte at i + 5 must be
            // 0xC0 again.
            static const uint8_t k_len[0xF4 - 0xC0] = {
                5, 3, 2, 4, 4, 5, 3, 5, 7, 41, 2, 5, 3, 2, 3, 2, 5, 255, 255, 3, 3, 3, 5, 255, 3, 3,
                3, 3, 255, 23, 3, 255, 3, 2, 255, 149, 5, 22, 10, 255, 2, 255, 255, 31, 3, 255, 43, 17,
                5, 105, 255, 99};
            uint8_t len = k_len[c - 0xC0];
            // A function cut off by the end of the head counts neither as a match nor as a miss.
            if (len != 255 && i + len < n) {
                if (p[i + len] == c) {
                    wp_match++;
                    // Jumps to the closing byte, and the loop's i++ steps past it. Otherwise that
                    // byte would be taken for a new lead, and the function's contents would enter
                    // the other counts.
                    i += len;
                } else {
                    wp_miss++;
                }
            }
        }
    }
    // Word ends must number at least a quarter of the spaces, and under one byte in fifty may be
    // zero: 4096 bytes with 600 spaces need 150 ends and may hold 81 zeros. Without the test for
    // spaces the ratio would hold for a head that has none.
    if (high_ends >= 3 && spaces && high_ends * 4 >= spaces && nul * 50 < n) {
        name_it(d, "wordstar_import", FMT_WS_CLASSIC_A, "WordStar (classic)", false,
                std::to_string(high_ends) + " word ends with the high bit set");
        return true;
    }
    if (xy >= 3 && nul * 50 < n) {
        name_it(d, "xywrite_import", 0, "XyWrite", false, std::to_string(xy) + " braced commands");
        return true;
    }
    // Up to one miss for four matches is tolerated, so 12 matches allow 3 misses. Zeros may make
    // up almost a tenth here, more than in the two tests above.
    if (wp_match >= 3 && wp_miss * 4 <= wp_match && nul * 10 < n) {
        name_it(d, "wordperfect42_import", 0, "WordPerfect 4.2", false,
                std::to_string(wp_match) + " function codes that close with their lead byte");
        return true;
    }
    // Dot lines are weaker evidence, so a single zero byte rules this out and nine tenths of the
    // head must be ASCII text.
    if (dots >= 2 && nul == 0 && low_ascii_text * 10 >= n * 9) {
        name_it(d, "wordstar_import", FMT_WS_DOT, "WordStar with dot commands", false,
                std::to_string(dots) + " dot-command lines");
        return true;
    }
    // Text: no NUL, no control bytes but line ends, tabs and page breaks.
    bool text = n > 0;
    for (size_t i = 0; i < n && text; i++) {
        uint8_t c = p[i];
        // Bytes of 0x80 and above pass, as they may be letters of a code page. 0x1A is the
        // end-of-file mark of DOS text files.
        if (c < 0x20 && c != '\r' && c != '\n' && c != '\t' && c != '\f' && c != 0x1A) text = false;
    }
    if (text) {
        name_it(d, "plain_text_import", 0, "plain text", false, "text without control codes");
        return true;
    }
    return false;
}

}  // namespace

// Returns false when the file cannot be opened, is not a regular file or cannot be read, with the
// reason in error. An unrecognised file still returns true, with an empty filter, so callers must
// look at the filter as well.
bool detect_file(const std::string& path, Detection* out, std::string* error)
{
    *out = Detection();
    Reader r;
#if defined(_WIN32)
    r.fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    // O_NONBLOCK keeps the open of a pipe without a writer from hanging; the fstat check then
    // turns it away.
    r.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
#endif
    if (r.fd < 0) {
        *error = strerror(errno);
        return false;
    }
    struct stat sb;
    if (fstat(r.fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        *error = "not a regular file";
#if defined(_WIN32)
        _close(r.fd);
#else
        close(r.fd);
#endif
        return false;
    }
    r.length = (uint64_t)sb.st_size;
    uint8_t head[HEAD_BYTES];
    size_t n = r.length < HEAD_BYTES ? (size_t)r.length : (size_t)HEAD_BYTES;
    // For an empty file this asks for zero bytes and succeeds, so the n == 0 case below is
    // reached.
    bool ok = r.at(0, head, n);
    if (!ok) {
        *error = "cannot read it";
    } else if (n == 0) {
        out->empty = true;
        foreign(out, "an empty file", "no bytes");
    } else if (n >= 8 && memcmp(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) {
        compound_file(r, head, n, out);
    } else if (n >= 5 && memcmp(head, "{\\rtf", 5) == 0) {
        name_it(out, "rtf_import", 0, "RTF", true, "the {\\rtf header");
    } else if (n >= 5 && memcmp(head, "[ver]", 5) == 0) {
        name_it(out, "amipro_import", 0, "Ami Pro", true, "the [ver] header");
    } else if (n >= 4 && memcmp(head, "\xFE\xFF\x61\x61", 4) == 0) {
        name_it(out, "wordperfect42_import", 0, "WordPerfect 4.2, locked", true, "the locked-document signature");
    } else if (wordperfect_prefix(head, n, out) || winword_ident(head, n, out) || word_dos_ident(head, n, out) ||
               dca_form(head, n, out) || foreign_signature(head, n, out) || headerless(head, n, out)) {
    } else {
        // Nothing recognised: no signature, so a headerless import may still read it.
        name_it(out, nullptr, 0, "", false, "");
    }
#if defined(_WIN32)
    _close(r.fd);
#else
    close(r.fd);
#endif
    return ok;
}

// Gives 1 when the head bears the filter's signature, 0 when it does not and -1 when there is no
// test for that filter. Since -1 is nonzero, the result must not be used as a plain truth value.
int import_signature_matches(const std::string& f, const uint8_t* p, size_t n)
{
    Detection d;
    if (f == "rtf_import") return n >= 5 && memcmp(p, "{\\rtf", 5) == 0;
    if (f == "wordperfect5_import" || f == "wordperfect6_import" || f == "macwordperfect2_import" ||
        f == "macwordperfect3_import")
        return n >= 4 && memcmp(p, "\xFFWPC", 4) == 0;
    if (f == "winword6_import") return n >= 8 && memcmp(p, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0;
    // The helper accepts both generations, so a match does not tell which of the two filters fits.
    if (f == "winword1_import" || f == "winword2_import") return winword_ident(p, n, &d);
    if (f == "write_import" || f == "worddos_import") return word_dos_ident(p, n, &d);
    if (f == "amipro_import") return n >= 5 && memcmp(p, "[ver]", 5) == 0;
    if (f == "dca_import") return dca_form(p, n, &d);
    return -1;
}

// Not the same set as the -1 answers above: plain_text_import gets -1 there and false here, so
// neither function can stand in for the other.
bool import_is_headerless(const std::string& f)
{
    return f == "wordperfect42_import" || f == "wordstar_import" || f == "xywrite_import" ||
           f == "jwp_multifile_import" || f == "cell_text_import" || f == "block512_import";
}

// Adds ":" and the decimal code to the filter name when that filter lists the code, and otherwise
// gives the bare name, so an unlisted code is not passed on. A detection without a filter gives an
// empty string.
std::string detection_filter_arg(const Detection& d)
{
    const DeliverableInfo* info = find_deliverable(d.filter);
    if (!info || !d.format) return d.filter;
    // Zero ends the list except in first place, where it stands for a main variant without a code:
    // {0, FMT_WFW2_DBCS} must be searched past it. The bound of 8 matches the longest lists, the
    // WordStar ones, which have no closing zero.
    for (int k = 0; k < 8 && (k == 0 || info->formats[k]); k++)
        if (info->formats[k] == d.format) return d.filter + ":" + std::to_string(d.format);
    return d.filter;
}

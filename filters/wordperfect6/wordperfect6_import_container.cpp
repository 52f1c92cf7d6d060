// wordperfect6_import_container.cpp - documents saved inside a compound file: the document is the
// stream "PerfectOffice_MAIN", copied into a temporary stream that the reader then reads.
#include "refusal.h"
#include "wp6_import.h"

namespace {

// These eight bytes open each OLE compound file. Input without them is left as it is and reported
// as ST_OK.
const uint8_t SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// END_OF_CHAIN is also what failed lookups return. It lies above any possible sector count, so the
// `< c.sectors` tests end a walk on it without a separate check.
enum : uint32_t { END_OF_CHAIN = 0xFFFFFFFE, HEADER_FAT_SECTORS = 109, DIR_ENTRY = 128 };

// The geometry taken from the header and handed to each helper. Valid sector numbers run from 0 to
// `sectors` - 1, with the header itself not counted.
struct Compound {
    uint32_t length;
    uint32_t sector;  // sector size
    uint32_t sectors;  // sectors in the file
    uint32_t fat_sectors;
};

// Reads a little-endian 32-bit value. A read that would pass the end of the file yields
// END_OF_CHAIN, so a cut-off table looks like the end of a chain.
uint32_t u32(const Compound& c, uint32_t at)
{
    if (at > c.length || c.length - at < 4) return END_OF_CHAIN;
    return wp6_word_at(at) | (uint32_t)wp6_word_at(at + 2) << 16;
}

// The header fills the room of one sector, hence the + 1: with 512-byte sectors, sector 0 starts
// at 512 and sector 3 at 2048. Callers check n against `sectors` first, which keeps the product
// within the file.
uint32_t sector_at(const Compound& c, uint32_t n) { return (n + 1) * c.sector; }

// The next sector of a chain through the allocation table (only the table sectors the header lists).
uint32_t next_sector(const Compound& c, uint32_t n)
{
    // With 512-byte sectors a table sector holds 128 entries, so sector 300 is described by entry
    // 44 of table sector 2.
    uint32_t per = c.sector / 4;
    uint32_t index = n / per;
    if (index >= HEADER_FAT_SECTORS || index >= c.fat_sectors) return END_OF_CHAIN;
    uint32_t fat = u32(c, 76 + 4 * index);
    if (fat >= c.sectors) return END_OF_CHAIN;
    return u32(c, sector_at(c, fat) + 4 * (n % per));
}

// Copies `size` bytes of the chain from `start` into out (sector-sized pieces); false when it breaks.
// Either `mem` gets them or the stream `f`.
bool read_chain(const Compound& c, uint32_t start, uint32_t size, uint8_t* mem, HostFile* f, Status* s)
{
    uint32_t done = 0, n = start, steps = 0;
    uint8_t buf[512];
    while (done < size) {
        // A chain cannot visit more sectors than the file has, so one that loops back on itself
        // fails here.
        if (n >= c.sectors || ++steps > c.sectors) return false;
        uint32_t at = sector_at(c, n);
        uint32_t take = size - done < c.sector ? size - done : c.sector;
        if (at > c.length || c.length - at < take) return false;
        for (uint32_t i = 0; i < take;) {
            uint16_t k = take - i < sizeof buf ? (uint16_t)(take - i) : (uint16_t)sizeof buf;
            for (uint16_t j = 0; j < k; ++j) buf[j] = wp6_byte_at(at + i + j);
            if (mem) {
                for (uint16_t j = 0; j < k; ++j) mem[done + i + j] = buf[j];
            } else if ((*s = status_low(wp6.sv->write_block(f, buf, k))) != ST_OK) {
                // *s now holds the write error. The other false returns leave *s alone, which lets
                // the caller tell a failed write from a broken chain.
                return false;
            }
            i += k;
        }
        done += take;
        n = next_sector(c, n);
    }
    return true;
}

// Directory names are 16-bit characters, so each must match in its low byte and have a zero high
// byte. The closing zero is required too, or a longer name with the same beginning would match.
bool name_is(const Compound& c, uint32_t entry, const char* name)
{
    uint32_t i = 0;
    for (; name[i]; ++i) {
        uint32_t at = entry + 2 * i;
        if (at + 1 >= c.length || wp6_byte_at(at) != (uint8_t)name[i] || wp6_byte_at(at + 1) != 0) return false;
    }
    return entry + 2 * i + 1 < c.length && wp6_word_at(entry + 2 * i) == 0;
}

}  // namespace

// Finds the document's directory entry, copies its stream to a new file and makes that the input.
// Input that is no compound file returns ST_OK untouched. The new file is closed on each failure
// up to the hand-over to st->doc_stream.
Status wp6_unwrap_container()
{
    Wp6ImportState* st = wp6.st;
    if (st->input_length < 512) return ST_OK;
    for (unsigned i = 0; i < 8; ++i)
        if (wp6_byte_at(i) != SIGNATURE[i]) return ST_OK;
    Compound c{st->input_length, 0, 0, 0};
    // Both sizes are stored as powers of two: 9 means 512-byte sectors, 6 means 64-byte mini
    // sectors. The lower limit of 7 leaves room for at least one 128-byte directory entry per
    // sector.
    uint16_t shift = wp6_word_at(30), mini_shift = wp6_word_at(32);
    if (shift < 7 || shift > 16 || mini_shift > shift)
        return refuse(wp6.cc, ST_BAD_FORMAT, "a compound file whose header is damaged");
    c.sector = 1u << shift;
    c.sectors = st->input_length / c.sector;
    if (c.sectors) --c.sectors;  // the header takes the first sector's room
    c.fat_sectors = u32(c, 44);
    uint32_t cutoff = u32(c, 56), mini_fat = u32(c, 60);
    uint32_t mini_sector = 1u << mini_shift;
    // Walk the directory chain for the document stream; the root entry holds the mini stream.
    uint32_t dir = u32(c, 48), steps = 0;
    uint32_t root_start = END_OF_CHAIN, root_size = 0, start = END_OF_CHAIN, size = 0;
    bool found = false;
    while (dir < c.sectors && ++steps <= c.sectors && !found) {
        for (uint32_t e = 0; e < c.sector / DIR_ENTRY; ++e) {
            uint32_t at = sector_at(c, dir) + e * DIR_ENTRY;
            if (at > c.length || c.length - at < DIR_ENTRY) break;
            uint8_t type = wp6_byte_at(at + 66);
            if (type == 5 && root_start == END_OF_CHAIN) root_start = u32(c, at + 116), root_size = u32(c, at + 120);
            if (type == 2 && name_is(c, at, "PerfectOffice_MAIN")) {
                start = u32(c, at + 116);
                size = u32(c, at + 120);
                found = true;
                break;
            }
        }
        dir = next_sector(c, dir);
    }
    if (!found) return refuse(wp6.cc, ST_BAD_FORMAT, "a compound file without a WordPerfect document (no PerfectOffice_MAIN)");
    if (size == 0 || size > st->input_length)
        return refuse(wp6.cc, ST_BAD_FORMAT, "its compound file gives the document a size it does not have");
    HostFile* f = nullptr;
    Status s = status_low(wp6.sv->open_file(&f, nullptr, FILE_WRITE));
    if (s != ST_OK) return s;
    bool ok;
    // Streams of at least `cutoff` bytes have sectors of their own and are copied straight to the
    // file.
    if (size >= cutoff) {
        ok = read_chain(c, start, size, nullptr, f, &s);
    } else {
        // A small stream lives in the mini stream, chained through the mini allocation table.
        ok = root_size <= st->input_length;
        uint8_t* mini = nullptr;
        // The extra byte keeps an empty mini stream from asking for zero bytes.
        if (ok) s = status_low(wp6.sv->allocate((void**)&mini, root_size + 1));
        if (s != ST_OK || !mini) {
            wp6.sv->close_file(&f);
            return s == ST_OK ? (Status)ST_BAD_FORMAT : s;
        }
        ok = read_chain(c, root_start, root_size, mini, nullptr, &s);
        uint32_t done = 0, n = start, guard = 0;
        while (ok && done < size) {
            if (++guard > root_size / mini_sector + 1 || (uint64_t)(n + 1) * mini_sector > root_size) {
                ok = false;
                break;
            }
            uint32_t take = size - done < mini_sector ? size - done : mini_sector;
            s = status_low(wp6.sv->write_block(f, mini + n * mini_sector, (uint16_t)take));
            if (s != ST_OK) ok = false;
            done += take;
            // The mini allocation table is a regular chain of sectors.
            uint32_t per = c.sector / 4, fat = mini_fat;
            // The table is walked from its first sector for each step: with 128 entries per
            // sector, mini sector 300 needs two steps and then entry 44.
            for (uint32_t k = 0; k < n / per && fat < c.sectors; ++k) fat = next_sector(c, fat);
            n = fat < c.sectors ? u32(c, sector_at(c, fat) + 4 * (n % per)) : END_OF_CHAIN;
        }
        wp6.sv->release((void**)&mini);
    }
    // Flushed and rewound so that reading starts at the document's first byte.
    if (ok) s = status_low(wp6.sv->flush_file(f));
    if (ok && s == ST_OK) s = status_low(wp6.sv->seek(f, 0, FILE_REWIND_TEMP));
    if (!ok || s != ST_OK) {
        wp6.sv->close_file(&f);
        return s != ST_OK ? s : refuse(wp6.cc, ST_BAD_FORMAT, "its compound file's sector chains are damaged");
    }
    st->doc_stream = f;
    return wp6_open_input(f);
}

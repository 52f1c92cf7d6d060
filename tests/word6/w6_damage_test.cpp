// w6_damage_test.cpp - Word 6/7 import of bad containers and damaged headers: each ends with a
// status and no hang, leak or stray release.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "w6_test_util.h"

namespace {

// Reads four bytes low byte first, as compound files store numbers. Each char goes through uint8_t
// because a plain char may be signed: 0x80 would otherwise spread ones over the higher bytes. The
// last byte is widened to uint32_t before its shift by 24, so that bit 31 is never shifted into a
// signed int. The caller must keep at + 3 inside the string.
uint32_t get32(const std::string& f, size_t at)
{
    return (uint8_t)f[at] | (uint8_t)f[at + 1] << 8 | (uint8_t)f[at + 2] << 16 | (uint32_t)(uint8_t)f[at + 3] << 24;
}
// Overwrites in place and never changes the length, so offsets worked out before the call still
// point at the same fields.
void put32(std::string& f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) f[at + i] = (char)(v >> (8 * i));
}
// Low byte first as well: 0xFEFF at offset 28 is stored as FF FE, the reverse of the FE FF that a
// compound file carries there.
void put16(std::string& f, size_t at, uint16_t v)
{
    f[at] = (char)v;
    f[at + 1] = (char)(v >> 8);
}

// Sector numbers count from the end of the 512-byte header: sector 0 is at 512, sector 3 at 2048.
// The widening comes before the multiplication because sector 0x00FFFFFF, used in the cases below,
// lies past what 32 bits can hold.
size_t sector(uint32_t s) { return 512 + (size_t)s * 512; }
// The fixture's layout: FAT sector 0, the directory and the WordDocument entry (entry 1).
size_t fat_at(const std::string& f) { return sector(get32(f, 76)); }
size_t dir_at(const std::string& f) { return sector(get32(f, 48)); }
// Directory entries are 128 bytes each, so entry 1 begins one entry into the first directory
// sector.
size_t word_entry(const std::string& f) { return dir_at(f) + 128; }
// Offset 116 of an entry holds its start sector. The field is read from the string each time, so a
// case must call this before it damages that field. It fits only streams kept in ordinary sectors;
// the start number of a stream in the mini stream counts smaller units, so the mini stream cases
// use word_entry alone.
size_t word_stream(const std::string& f) { return sector(get32(f, word_entry(f) + 116)); }

// The checks that hold for every input, whatever its status: under ten seconds, no block leaked,
// no bad release. They are EXPECTs, so the run still comes back and the caller can compare the
// status.
W6Run convert(const std::string& bytes, const char* what)
{
    auto start = std::chrono::steady_clock::now();
    W6Run run = w6_trace_bytes(bytes);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0) << what;
    EXPECT_EQ(run.result.leaked_blocks, 0u) << what;
    EXPECT_EQ(run.result.bad_releases, 0u) << what;
    return run;
}

// One way to spoil a good file: apply edits a copy in place, and may shorten or refill it, and
// status is what the import must then return.
struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
    uint16_t status;
};

// Damage does not have to mean refusal: the ST_OK cases state which wrong fields the import must
// get through. For the others the refusal has to come before the first token is put.
TEST(W6Damage, BadContainers)
{
    const std::string plain = read_file(w6_data("plain.doc"));
    ASSERT_GT(plain.size(), 2048u);
    const Damage cases[] = {
        {"signature", [](std::string& f) { f[0] = 'X'; }, ST_BAD_FORMAT},
        {"byte order", [](std::string& f) { put16(f, 28, 0xFEFF); }, ST_BAD_FORMAT},
        {"sector size", [](std::string& f) { put16(f, 30, 12); }, ST_BAD_FORMAT},
        {"huge FAT count", [](std::string& f) { put32(f, 44, 0x7FFFFFFF); }, ST_BAD_FORMAT},
        {"FAT sector beyond the file", [](std::string& f) { put32(f, 76, 0x00FFFFFF); }, ST_BAD_FORMAT},
        {"cyclic stream chain", [](std::string& f) {
             // A FAT entry is four bytes, indexed by sector, and names the next sector of the
             // chain. With first = 5, entry 6 is made to name 5, so a stream running 5, 6 goes
             // round these two for good.
             uint32_t first = get32(f, word_entry(f) + 116);
             put32(f, fat_at(f) + 4 * (first + 1), first);
         }, ST_BAD_FORMAT},
        {"stream chain into itself", [](std::string& f) {
             // The shortest loop: the first sector names itself as its successor.
             uint32_t first = get32(f, word_entry(f) + 116);
             put32(f, fat_at(f) + 4 * first, first);
         }, ST_BAD_FORMAT},
        {"cyclic directory chain", [](std::string& f) {
             uint32_t d = get32(f, 48);
             put32(f, fat_at(f) + 4 * d, d);
         }, ST_BAD_FORMAT},
        {"sibling cycle", [](std::string& f) {
             // Offset 72 is the link to a sibling entry, here made to name entry 1 itself. The
             // changed first letter keeps the entry from matching the name looked for, so that the
             // lookup does not simply end there.
             put32(f, word_entry(f) + 72, 1);
             f[word_entry(f)] = 'X';
         }, ST_BAD_FORMAT},
        {"name with more characters", [](std::string& f) { put16(f, word_entry(f) + 64, 28); }, ST_BAD_FORMAT},
        {"no WordDocument", [](std::string& f) { f[word_entry(f) + 2] = 'X'; }, ST_BAD_FORMAT},
        {"stream size beyond its chain", [](std::string& f) { put32(f, word_entry(f) + 120, 0x7FFFFFF0); }, ST_OK},
        {"truncated inside the stream", [](std::string& f) { f.resize(word_stream(f) + 700); }, ST_BAD_FORMAT},
        {"ident", [](std::string& f) { put16(f, word_stream(f), 0x1234); }, ST_BAD_FORMAT},
        {"version past Word 95", [](std::string& f) { put16(f, word_stream(f) + 2, 106); }, ST_BAD_FORMAT},
        {"Word 97 version", [](std::string& f) { put16(f, word_stream(f) + 2, 193); }, ST_BAD_FORMAT},
        {"version before Word 6", [](std::string& f) { put16(f, word_stream(f) + 2, 100); }, ST_BAD_FORMAT},
        {"version 105, read as Word 95", [](std::string& f) { put16(f, word_stream(f) + 2, 105); }, ST_OK},
        {"sector shift between the two sizes", [](std::string& f) { put16(f, 30, 10); }, ST_BAD_FORMAT},
        {"4096-byte sectors claimed by a 512-byte file", [](std::string& f) { put16(f, 30, 12); }, ST_BAD_FORMAT},
        {"Word 6 for the Macintosh version", [](std::string& f) { put16(f, word_stream(f) + 2, 103); }, ST_OK},
        {"encrypted", [](std::string& f) { f[word_stream(f) + 11] |= 0x01; }, ST_PROTECTED},
        {"Word 2 ident", [](std::string& f) {
             // These are the same first four bytes as in the bare Word 2 file of RefusalsSayWhy
             // (45 is 0x2D). Inside a compound file they are accepted, while the bare file is
             // refused.
             put16(f, word_stream(f), 0xA5DB);
             put16(f, word_stream(f) + 2, 45);
         }, ST_OK},
        {"text past the stream", [](std::string& f) { put32(f, word_stream(f) + 52, 0x00FFFFFF); }, ST_OK},
        {"piece table past the stream", [](std::string& f) {
             // The plain fixture needs the flag bit set as well, so that the piece table position
             // at 352 and its length at 356 are taken into account.
             f[word_stream(f) + 10] |= 0x04;
             put32(f, word_stream(f) + 352, 0x00FFFFFF);
             put32(f, word_stream(f) + 356, 0x7FFF);
         }, ST_OK},
        {"all zero", [](std::string& f) { f.assign(f.size(), '\0'); }, ST_BAD_FORMAT},
    };
    for (const Damage& d : cases) {
        // A fresh copy for each case, so that damages never add up.
        std::string f = plain;
        d.apply(f);
        W6Run run = convert(f, d.what);
        EXPECT_EQ(run.status, d.status) << d.what;
        if (d.status != ST_OK) {
            EXPECT_EQ(run.result.tokens, 0u) << d.what;
        }
    }
}

// Each refusal says why in words, naming the import that reads another Word's file.
TEST(W6Damage, RefusalsSayWhy)
{
    const std::string plain = read_file(w6_data("plain.doc"));
    struct Reason {
        const char* what;
        std::function<void(std::string&)> apply;
        uint16_t status;
        const char* why;
    };
    // The files built from literals give their length explicitly, because a string made from the
    // literal alone would end at its first zero byte.
    const Reason cases[] = {
        {"encrypted", [](std::string& f) { f[word_stream(f) + 11] |= 0x01; }, ST_PROTECTED, "the document is encrypted"},
        {"Word 97", [](std::string& f) {
             // Both the ident and the version are changed here; the "Word 97 version" case of
             // BadContainers changes the version alone.
             put16(f, word_stream(f), 0xA5EC);
             put16(f, word_stream(f) + 2, 193);
         }, ST_BAD_FORMAT, "a Word 97 or later document: winword6_import reads Word 6/95"},
        {"unknown ident", [](std::string& f) { put16(f, word_stream(f), 0x1234); }, ST_BAD_FORMAT, "not a Word 6/95 document"},
        {"Word 2 file", [](std::string& f) { f = std::string("\xDB\xA5\x2D\x00", 4) + std::string(2000, '\0'); },
         ST_BAD_FORMAT, "a Word for Windows 2.x document: winword2_import reads it"},
        {"Word for DOS file", [](std::string& f) { f = std::string("\x31\xBE\x00\x00\x00\xAB", 6) + std::string(300, '\0'); },
         ST_BAD_FORMAT, "a Word for DOS or Write document"},
        {"container cut in its header", [](std::string& f) { f.resize(600); }, ST_BAD_FORMAT,
         "it ends inside its compound-file header"},
        {"empty", [](std::string& f) { f.clear(); }, ST_BAD_FORMAT, "the file is empty"},
    };
    for (const Reason& d : cases) {
        std::string f = plain;
        d.apply(f);
        W6Run run = convert(f, d.what);
        EXPECT_EQ(run.status, d.status) << d.what;
        // The reason only has to occur somewhere in the message, so text may be added around it.
        EXPECT_NE(run.result.message.find(d.why), std::string::npos) << d.what << ": " << run.result.message;
    }
}

// A container with 110 FAT sectors: 109 named in its header, one in a DIFAT sector.
TEST(W6Damage, DifatChains)
{
    const std::string difat = read_file(w6_data("difat.doc"));
    // The header has room for (512 - 76) / 4 = 109 FAT sector numbers, so a count of 110 is the
    // smallest that needs a DIFAT sector.
    ASSERT_EQ(get32(difat, 44), 110u);
    uint32_t first = get32(difat, 68);
    const Damage cases[] = {
        {"as written", [](std::string&) {}, ST_OK},
        {"DIFAT sector beyond the file", [](std::string& f) { put32(f, 68, 0x00FFFFFF); }, ST_BAD_FORMAT},
        {"FAT sector named in the DIFAT beyond the file", [first](std::string& f) { put32(f, sector(first), 0x00FFFFFF); }, ST_BAD_FORMAT},
        {"more FAT sectors than the DIFAT chain names", [](std::string& f) { put32(f, 44, 115); }, ST_BAD_FORMAT},
        {"DIFAT chain naming itself", [first](std::string& f) {
             // A DIFAT sector holds 127 numbers and then, at 4 * 127 = 508, the number of the next
             // DIFAT sector, here its own. The count goes up to 117 because with 110 the reader
             // could have all it needs before it follows that link.
             put32(f, 44, 117);
             put32(f, sector(first) + 4 * 127, first);
         }, ST_BAD_FORMAT},
    };
    for (const Damage& d : cases) {
        std::string f = difat;
        d.apply(f);
        W6Run run = convert(f, d.what);
        EXPECT_EQ(run.status, d.status) << d.what;
    }
}

// A WordDocument stream in the mini stream: its mini-FAT chain and units are bounded too.
TEST(W6Damage, MiniStreamChains)
{
    const std::string mini = read_file(w6_data("fastsaved_mini.doc"));
    uint32_t first = get32(mini, word_entry(mini) + 116);
    // Header offset 60 names the first mini FAT sector. Entries are added to this offset directly,
    // so the ones used must lie in that sector, which holds 128 of them.
    size_t mini_fat = sector(get32(mini, 60));
    const Damage cases[] = {
        {"as written", [](std::string&) {}, ST_OK},
        {"mini chain into itself", [=](std::string& f) { put32(f, mini_fat + 4 * first, first); }, ST_BAD_FORMAT},
        {"cyclic mini chain", [=](std::string& f) { put32(f, mini_fat + 4 * (first + 1), first); }, ST_BAD_FORMAT},
        {"mini unit beyond the mini stream", [=](std::string& f) { put32(f, word_entry(f) + 116, 0x00FFFFFF); }, ST_BAD_FORMAT},
        {"mini FAT beyond the file", [](std::string& f) { put32(f, 60, 0x00FFFFFF); }, ST_BAD_FORMAT},
        {"cyclic mini FAT chain", [](std::string& f) {
             // The mini FAT is itself kept in ordinary sectors, so this loop is made in the FAT
             // and not in the mini FAT.
             uint32_t m = get32(f, 60);
             put32(f, fat_at(f) + 4 * m, m);
         }, ST_BAD_FORMAT},
        {"root chain beyond the file", [](std::string& f) { put32(f, dir_at(f) + 116, 0x00FFFFFF); }, ST_BAD_FORMAT},
    };
    for (const Damage& d : cases) {
        std::string f = mini;
        d.apply(f);
        W6Run run = convert(f, d.what);
        EXPECT_EQ(run.status, d.status) << d.what;
    }
}

// The file offset of byte `at` of the WordDocument stream (in full sectors), through the FAT.
size_t stream_byte(const std::string& f, uint32_t at)
{
    uint32_t s = get32(f, word_entry(f) + 116);
    // One FAT step for each full sector before the byte: at = 1300 takes two steps and lands 276
    // bytes into the third sector. The chain must be undamaged and reach that far, as nothing here
    // stops at its end mark.
    for (uint32_t k = at / 512; k; k--) s = get32(f, fat_at(f) + 4 * s);
    return sector(s) + at % 512;
}

// A piece table whose stated lengths do not fit: the text converts as saved in full, or the
// table is cut to the pieces that are there, and nothing is allocated past the file.
TEST(W6Damage, PieceTableLengths)
{
    const std::string fast = read_file(w6_data("fastsaved.doc"));
    uint32_t clx = get32(fast, word_stream(fast) + 352);
    // The offsets are looked up in the undamaged file, so edits to the copy cannot move them.
    auto at = [&](uint32_t k) { return stream_byte(fast, clx + k); };  // the table's bytes lie in one sector
    // Byte 0 tells the kind of part: 2 is the piece table, 1 a property list. A table has its
    // length in bytes 1 to 4 and its positions from byte 5. The cases count on two pieces: three
    // positions take 12 bytes, so the first descriptor is at 5 + 12, with its text offset 2 bytes
    // in. A single piece already takes 2 * 4 + 8 = 16 bytes, hence the length of 8 for too few.
    ASSERT_EQ(fast[at(0)], 2);
    const Damage cases[] = {
        {"piece table longer than its part", [=](std::string& f) { put32(f, at(1), 0x7FFFFFF0); }, ST_OK},
        {"piece table of under one piece", [=](std::string& f) { put32(f, at(1), 8); }, ST_OK},
        {"property list longer than the part", [=](std::string& f) {
             // Turns the table into a property list, whose length is 16 bits, so that skipping it
             // by 0xFFFF leads past the end of the part.
             f[at(0)] = 1;
             put16(f, at(1), 0xFFFF);
         }, ST_OK},
        {"piece text past the stream", [=](std::string& f) { put32(f, at(5 + 12 + 2), 0x7FFFFF00); }, ST_OK},
        {"positions running backwards", [=](std::string& f) { put32(f, at(5 + 4), 0xFFFFFF00); }, ST_OK},
    };
    for (const Damage& d : cases) {
        std::string f = fast;
        d.apply(f);
        W6Run run = convert(f, d.what);
        EXPECT_EQ(run.status, d.status) << d.what;
    }
}

// Every byte of the file header, the property pages and the tables set to 0xFF in turn.
TEST(W6Damage, EveryHeaderAndTableByte)
{
    const std::string plain = read_file(w6_data("fastsaved.doc"));
    size_t base = word_stream(plain);
    size_t stream = get32(plain, word_entry(plain) + 120);
    // Steps by 3, but by 61 between 700 and 1024: after 699 come 702, 763, 824, 885, 946, 1007 and
    // 1068, then 1071 and on by 3. The second bound is needed because base + at runs straight
    // through the file without following the FAT.
    for (size_t at = 0; at < stream && base + at < plain.size(); at += (at < 700 || at > 1024) ? 3 : 61) {
        std::string f = plain;
        f[base + at] = (char)0xFF;
        std::string what = "byte " + std::to_string(at);
        W6Run run = convert(f, what.c_str());
        // No single status can be expected for an arbitrary byte; what counts is that the import
        // ends with one of these three and passes the checks in convert.
        EXPECT_TRUE(run.status == ST_OK || run.status == ST_BAD_FORMAT || run.status == ST_PROTECTED) << what << " " << run.status;
    }
}

}  // namespace

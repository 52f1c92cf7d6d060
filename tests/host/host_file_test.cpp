// host_file_test.cpp - the 512-byte block view of host files and temporary streams, as a table of
// cases: each case is a list of steps on one temporary stream, with what each step must give.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "background_sync.h"
#include "engine.h"
#include "host_file.h"

namespace {

enum Op { WRITE_N, SEEK, READ, READ_END, UNREAD, INDEX_IS, SET_INDEX, TELL, POKE, UNWRITE, SKIP_FAILS, LENGTH_IS, WRITE_BYTE };
struct Step {
    Op op;
    uint32_t a;      // count, position, value or expected value
    uint32_t b = 0;  // seek mode / tell mode / second value
};
struct Case {
    const char* name;
    std::vector<Step> steps;
};

// The byte at position p of the pattern WRITE_N writes: distinct across neighbouring blocks.
uint8_t pattern(uint32_t p) { return (uint8_t)(p * 7 + (p >> 9)); }

const Case k_cases[] = {
    {"boundary read leaves index 512, the next read 1",
     {{WRITE_N, 1024}, {SEEK, 0, FILE_REWIND_TEMP}, {READ, 511}, {INDEX_IS, 511}, {READ, 1}, {INDEX_IS, 512},
      {TELL, 512, FILE_READ}, {READ, 1}, {INDEX_IS, 1}, {TELL, 513, FILE_READ}}},
    {"seek to a block start then set the index",
     {{WRITE_N, 1536}, {SEEK, 512, FILE_READ}, {INDEX_IS, 0}, {SET_INDEX, 7}, {TELL, 519, FILE_READ}, {READ, 1},
      {TELL, 520, FILE_READ}}},
    {"seek inside a block shows the index",
     {{WRITE_N, 1536}, {SEEK, 1030, FILE_READ}, {INDEX_IS, 6}, {TELL, 1030, FILE_READ}}},
    {"index rewrite, write, restore overwrites inside the block",
     {{WRITE_N, 600}, {INDEX_IS, 88}, {SET_INDEX, 10}, {WRITE_BYTE, 0xAA}, {SET_INDEX, 88}, {WRITE_BYTE, 0xBB},
      {LENGTH_IS, 601}, {SEEK, 522, FILE_READ}, {READ, 0, 0xAA}, {SEEK, 600, FILE_READ}, {READ, 0, 0xBB}}},
    {"unread steps back across a block boundary",
     {{WRITE_N, 1024}, {SEEK, 0, FILE_REWIND_TEMP}, {READ, 513}, {INDEX_IS, 1}, {UNREAD, 512}, {INDEX_IS, 0},
      {UNREAD, 511}, {INDEX_IS, 511}, {TELL, 511, FILE_READ}, {READ, 1}, {TELL, 512, FILE_READ}}},
    {"unread after a failed read at the end undoes only that read",
     {{WRITE_N, 3}, {SEEK, 0, FILE_REWIND_TEMP}, {READ, 3}, {READ_END, 0}, {UNREAD, 0xFFFF}, {TELL, 3, FILE_READ},
      {READ_END, 0}, {UNREAD, 0xFFFF}, {UNREAD, 2}, {READ, 1}, {READ_END, 0}}},
    {"unread is repeatable",
     {{WRITE_N, 10}, {SEEK, 0, FILE_REWIND_TEMP}, {READ, 10}, {UNREAD, 9}, {UNREAD, 8}, {UNREAD, 7}, {TELL, 7, FILE_READ}}},
    {"mode-2 seek turns a written temporary stream into one read from its start",
     {{WRITE_N, 700}, {SEEK, 0, FILE_REWIND_TEMP}, {TELL, 0, FILE_READ}, {READ, 700}, {READ_END, 0},
      {TELL, 700, FILE_WRITE}}},
    {"read and write positions are separate",
     {{WRITE_N, 100}, {SEEK, 10, FILE_READ}, {READ, 5}, {WRITE_N, 20}, {TELL, 15, FILE_READ}, {TELL, 120, FILE_WRITE},
      {READ, 1}, {TELL, 16, FILE_READ}}},
    {"poke writes elsewhere and leaves the write position",
     {{WRITE_N, 50}, {POKE, 3, 0x42}, {TELL, 50, FILE_WRITE}, {SEEK, 3, FILE_READ}, {READ, 0, 0x42}}},
    {"unwrite takes back the last byte",
     {{WRITE_N, 513}, {UNWRITE, 512}, {LENGTH_IS, 512}, {INDEX_IS, 512}, {TELL, 512, FILE_WRITE}}},
    {"writes past the end leave zeros between, also over bytes taken back",
     {{WRITE_N, 20}, {UNWRITE, 19}, {UNWRITE, 18}, {SEEK, 30, FILE_WRITE}, {WRITE_BYTE, 0xAA}, {LENGTH_IS, 31},
      {POKE, 40, 0x55}, {LENGTH_IS, 41}, {SEEK, 17, FILE_READ}, {READ, 0, pattern(17)}, {READ, 0, 0}, {READ, 0, 0},
      {SEEK, 29, FILE_READ}, {READ, 0, 0}, {READ, 0, 0xAA}, {READ, 0, 0}, {SEEK, 39, FILE_READ}, {READ, 0, 0},
      {READ, 0, 0x55}, {READ_END, 0}}},
    {"a skip before the start is refused",
     {{WRITE_N, 20}, {SEEK, 5, FILE_READ}, {SKIP_FAILS, (uint32_t)-6}, {TELL, 5, FILE_READ}}},
    // Past 16 KB a stream moves from memory to a file: from memory of the window's size, from
    // smaller memory, by a byte and by a write further on; its bytes, gaps and taken-back bytes stay.
    {"a stream moving to a file by its next byte keeps every byte and takes bytes back",
     {{WRITE_N, 16384}, {WRITE_N, 1}, {LENGTH_IS, 16385}, {UNWRITE, 16384}, {UNWRITE, 16383}, {LENGTH_IS, 16383},
      {WRITE_BYTE, 0xAA}, {SEEK, 0, FILE_REWIND_TEMP}, {READ, 16383}, {READ, 0, 0xAA}, {READ_END, 0}}},
    {"a stream moving to a file by a write past its end keeps the gap zero",
     {{WRITE_N, 16000}, {SEEK, 16400, FILE_WRITE}, {WRITE_BYTE, 0xAA}, {LENGTH_IS, 16401}, {POKE, 3, 0x42},
      {SEEK, 15999, FILE_READ}, {READ, 0, pattern(15999)}, {READ, 0, 0}, {SEEK, 16399, FILE_READ}, {READ, 0, 0},
      {READ, 0, 0xAA}, {READ_END, 0}, {SEEK, 2, FILE_READ}, {READ, 0, pattern(2)}, {READ, 0, 0x42},
      {READ, 0, pattern(4)}}},
    {"a stream moving to a file from memory smaller than a window keeps its bytes",
     {{WRITE_N, 5000}, {SEEK, 20000, FILE_WRITE}, {WRITE_BYTE, 0xAA}, {LENGTH_IS, 20001}, {SEEK, 0, FILE_REWIND_TEMP},
      {READ, 5000}, {READ, 0, 0}, {SEEK, 19999, FILE_READ}, {READ, 0, 0}, {READ, 0, 0xAA}, {READ_END, 0}}},
};

class HostFileBlocks : public ::testing::TestWithParam<Case> {};

TEST_P(HostFileBlocks, StepsGiveTheirResults)
{
    HostServices* s = host_services();
    HostFile* h = nullptr;
    ASSERT_EQ(status_low(s->open_file(&h, nullptr, FILE_WRITE)), ST_OK);
    uint32_t written = 0, read_pos = 0;
    int n = 0;
    for (const Step& st : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        uint8_t b = 0;
        uint32_t v = 0;
        switch (st.op) {
        case WRITE_N:
            for (uint32_t i = 0; i < st.a; i++) ASSERT_EQ(status_low(s->write_byte(h, pattern(written + i))), ST_OK);
            written += st.a;
            break;
        case WRITE_BYTE: ASSERT_EQ(status_low(s->write_byte(h, st.a)), ST_OK); break;
        case SEEK:
            ASSERT_EQ(status_low(s->seek(h, st.a, st.b)), ST_OK);
            read_pos = st.a;
            break;
        case READ:
            if (st.a == 0) {  // one byte, expected value in b
                ASSERT_EQ(status_low(s->read_byte(h, &b)), ST_OK);
                EXPECT_EQ(b, st.b);
                break;
            }
            s->tell(h, &read_pos, FILE_READ);
            for (uint32_t i = 0; i < st.a; i++) {
                ASSERT_EQ(status_low(s->read_byte(h, &b)), ST_OK);
                ASSERT_EQ(b, pattern(read_pos + i));
            }
            break;
        case READ_END: EXPECT_EQ(status_low(s->read_byte(h, &b)), ST_END_OF_INPUT); break;
        case UNREAD:
            ASSERT_EQ(status_low(s->unread_byte(h, &b)), ST_OK);
            if (st.a != 0xFFFF) {
                EXPECT_EQ(b, pattern(st.a));
            }
            break;
        case INDEX_IS: EXPECT_EQ(h->block_index, st.a); break;
        case SET_INDEX: h->block_index = (uint16_t)st.a; break;
        case TELL:
            ASSERT_EQ(status_low(s->tell(h, &v, st.b)), ST_OK);
            EXPECT_EQ(v, st.a);
            break;
        case POKE: ASSERT_EQ(status_low(s->poke_byte(h, st.a, st.b)), ST_OK); break;
        case UNWRITE:
            ASSERT_EQ(status_low(s->unwrite_byte(h, &b)), ST_OK);
            EXPECT_EQ(b, pattern(st.a));
            break;
        case SKIP_FAILS: EXPECT_NE(status_low(s->skip(h, (int32_t)st.a)), ST_OK); break;
        case LENGTH_IS: EXPECT_EQ(s->file_length(h), st.a); break;
        }
    }
    s->close_file(&h);
    EXPECT_EQ(h, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostFileBlocks, ::testing::ValuesIn(k_cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(HostFile, CopyStartsWhereTheLastSeekPutTheSource)
{
    HostServices* s = host_services();
    HostFile *a = nullptr, *b = nullptr;
    ASSERT_EQ(status_low(s->open_file(&a, nullptr, FILE_WRITE)), ST_OK);
    ASSERT_EQ(status_low(s->open_file(&b, nullptr, FILE_WRITE)), ST_OK);
    s->write_block(a, "0123456789", 10);
    s->seek(a, 4, FILE_WRITE);  // either mode fixes the copy origin
    ASSERT_EQ(status_low(s->copy_file(a, b, 3)), ST_OK);
    ASSERT_EQ(status_low(s->copy_file(a, b, 0)), ST_OK);  // continues after what was copied, to the end
    s->seek(b, 0, FILE_REWIND_TEMP);
    char got[16] = {};
    uint16_t n = 0;
    EXPECT_EQ(status_low(s->read_block(b, got, sizeof got, &n)), ST_END_OF_INPUT);  // short read at the end
    EXPECT_EQ(std::string(got, n), "456789");
    s->close_file(&a);
    s->close_file(&b);
}

TEST(HostFile, WordsAndDwordsKeepTheirByteOrder)
{
    HostServices* s = host_services();
    HostFile* h = nullptr;
    s->open_file(&h, nullptr, FILE_WRITE);
    s->write_word_lsb(h, 0x1234);
    s->write_word_msb(h, 0x1234);
    s->write_block(h, "\x01\x02\x03\x04", 4);
    s->seek(h, 0, FILE_REWIND_TEMP);
    uint16_t w;
    uint32_t d;
    s->read_word_lsb(h, &w);
    EXPECT_EQ(w, 0x1234);
    s->read_word_msb(h, &w);
    EXPECT_EQ(w, 0x1234);
    s->read_dword_lsb(h, &d);
    EXPECT_EQ(d, 0x04030201u);
    EXPECT_EQ(status_low(s->read_word_lsb(h, &w)), ST_END_OF_INPUT);
    s->close_file(&h);
}

TEST(HostFile, NamesOutsideTheConversionFoldersAreRefused)
{
    HostServices* s = host_services();
    const char* names[] = {"/etc/passwd", "../x.txt", "sub/../../x", "NUL", "con.txt", "LPT1", "a:b"};
    for (const char* n : names) {
        HostFile* h = nullptr;
        EXPECT_NE(status_low(s->open_file(&h, n, FILE_READ)), ST_OK) << n;
        EXPECT_EQ(h, nullptr) << n;
    }
}

}  // namespace

TEST(HostFile, ALargeTemporaryStreamKeepsItsBytesAndBlockView)
{
    // Past a few megabytes a temporary stream leaves memory for a file, and past sixteen its window
    // grows; nothing a filter sees changes, bytes written back across either window included.
    HostServices* s = host_services();
    HostFile* h = nullptr;
    ASSERT_EQ(status_low(s->open_file(&h, nullptr, FILE_WRITE)), ST_OK);
    std::vector<uint8_t> chunk(4096);
    const uint32_t widen = 16u * 1024 * 1024, total = widen + 100 * 1024 + 100;
    for (uint32_t pos = 0; pos < total;) {
        uint32_t n = std::min<uint32_t>(chunk.size(), total - pos);
        for (uint32_t i = 0; i < n; i++) chunk[i] = pattern(pos + i);
        ASSERT_EQ(status_low(s->write_block(h, chunk.data(), (uint16_t)n)), ST_OK);
        pos += n;
    }
    EXPECT_EQ(s->file_length(h), total);
    const uint32_t poked[] = {10, widen - 1, widen + 70000, total - 1};
    for (uint32_t at : poked) ASSERT_EQ(status_low(s->poke_byte(h, at, 0x5A)), ST_OK);
    ASSERT_EQ(status_low(s->seek(h, 0, FILE_REWIND_TEMP)), ST_OK);
    uint8_t b = 0;
    for (uint32_t pos = 0; pos < total; pos++) {
        ASSERT_EQ(status_low(s->read_byte(h, &b)), ST_OK) << pos;
        bool was_poked = std::find(std::begin(poked), std::end(poked), pos) != std::end(poked);
        ASSERT_EQ(b, was_poked ? 0x5A : pattern(pos)) << pos;
    }
    EXPECT_EQ(h->block_index, (total - 1) % 512 + 1);
    EXPECT_EQ(status_low(s->read_byte(h, &b)), ST_END_OF_INPUT);
    s->close_file(&h);
}

TEST(HostFile, LengthsPatchedBehindTheWindowKeepTheRecordsWhole)
{
    // A writer of records patches each record's length into its start once the record is
    // written, often behind the window of the moment; the stream keeps every byte either way.
    HostServices* s = host_services();
    HostFile* h = nullptr;
    ASSERT_EQ(status_low(s->open_file(&h, nullptr, FILE_WRITE)), ST_OK);
    std::vector<uint8_t> expect, record;
    for (uint32_t r = 0; expect.size() < 3u * 1024 * 1024; r++) {
        uint32_t start = (uint32_t)expect.size(), n = 2 + (r * 7919) % 60000;
        record.assign(n, 0);
        for (uint32_t i = 2; i < n; i++) record[i] = pattern(start + i);
        for (uint32_t done = 0; done < n;) {
            uint16_t k = (uint16_t)std::min<uint32_t>(n - done, 4096);
            ASSERT_EQ(status_low(s->write_block(h, record.data() + done, k)), ST_OK);
            done += k;
        }
        ASSERT_EQ(status_low(s->poke_word(h, start, (uint16_t)n)), ST_OK);
        record[0] = (uint8_t)n;
        record[1] = (uint8_t)(n >> 8);
        expect.insert(expect.end(), record.begin(), record.end());
        uint32_t at = 0;
        ASSERT_EQ(status_low(s->tell(h, &at, FILE_WRITE)), ST_OK);
        ASSERT_EQ(at, (uint32_t)expect.size());
    }
    ASSERT_EQ(s->file_length(h), (uint32_t)expect.size());
    ASSERT_EQ(status_low(s->seek(h, 0, FILE_REWIND_TEMP)), ST_OK);
    uint8_t b = 0;
    for (uint32_t pos = 0; pos < expect.size(); pos++) {
        ASSERT_EQ(status_low(s->read_byte(h, &b)), ST_OK) << pos;
        ASSERT_EQ(b, expect[pos]) << pos;
    }
    s->close_file(&h);
}

namespace {

// Writes total bytes of the pattern, starting at pattern position first, to h's write position.
void write_pattern(HostServices* s, HostFile* h, uint32_t first, uint32_t total)
{
    std::vector<uint8_t> chunk(4096);
    for (uint32_t done = 0; done < total;) {
        uint32_t n = std::min<uint32_t>(chunk.size(), total - done);
        for (uint32_t i = 0; i < n; i++) chunk[i] = pattern(first + done + i);
        ASSERT_EQ(status_low(s->write_block(h, chunk.data(), (uint16_t)n)), ST_OK);
        done += n;
    }
}

}  // namespace

TEST(HostFile, ACopyBetweenLargeStreamsKeepsEveryByteAndPosition)
{
    // Both streams are past the size kept in memory, so the copy goes between two files; the
    // target's write position sits inside bytes written just before, which the copy replaces.
    struct CopyCase {
        uint32_t target_bytes, write_at, source_from, count;
    };
    const CopyCase cases[] = {
        {1536u * 1024, 100, 5, 2u * 1024 * 1024 + 77},  // over the target's last bytes and past its end
        {1536u * 1024, 1536u * 1024, 0, 0},             // all the source, appended
        {1100u * 1024, 70000, 3, 200000},               // inside the target: its tail stays
        {1100u * 1024, 10, 1000, 9000},                 // shorter than a window
    };
    const uint32_t source_bytes = 2u * 1024 * 1024 + 4000;
    HostServices* s = host_services();
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.write_at);
        HostFile *a = nullptr, *b = nullptr;
        ASSERT_EQ(status_low(s->open_file(&a, nullptr, FILE_WRITE)), ST_OK);
        ASSERT_EQ(status_low(s->open_file(&b, nullptr, FILE_WRITE)), ST_OK);
        write_pattern(s, a, 1000000, source_bytes);
        write_pattern(s, b, 0, c.target_bytes);
        std::vector<uint8_t> want(c.target_bytes);
        for (uint32_t i = 0; i < c.target_bytes; i++) want[i] = pattern(i);
        uint32_t n = c.count ? c.count : source_bytes - c.source_from;
        want.resize(std::max<size_t>(want.size(), c.write_at + n));
        for (uint32_t i = 0; i < n; i++) want[c.write_at + i] = pattern(1000000 + c.source_from + i);

        ASSERT_EQ(status_low(s->seek(a, c.source_from, FILE_READ)), ST_OK);
        ASSERT_EQ(status_low(s->seek(b, c.write_at, FILE_WRITE)), ST_OK);
        ASSERT_EQ(status_low(s->copy_file(a, b, c.count)), ST_OK);
        uint32_t at = 0;
        s->tell(b, &at, FILE_WRITE);
        EXPECT_EQ(at, c.write_at + n);
        EXPECT_EQ(b->block_index, (c.write_at + n - 1) % 512 + 1);
        s->tell(a, &at, FILE_READ);
        EXPECT_EQ(at, c.source_from + n);
        EXPECT_EQ(s->file_length(b), want.size());
        // Writing on after the copy, and patching a byte it wrote, land where they should.
        ASSERT_EQ(status_low(s->write_byte(b, 0xC3)), ST_OK);
        if (want.size() == c.write_at + n) want.push_back(0xC3);
        else want[c.write_at + n] = 0xC3;  // writing over what the target held there
        ASSERT_EQ(status_low(s->poke_byte(b, c.write_at + 1, 0x3C)), ST_OK);
        want[c.write_at + 1] = 0x3C;
        EXPECT_EQ(s->file_length(b), want.size());

        ASSERT_EQ(status_low(s->seek(b, 0, FILE_REWIND_TEMP)), ST_OK);
        std::vector<uint8_t> got(want.size() + 1);
        uint32_t total = 0;
        for (;;) {
            uint16_t k = 0;
            Status st = s->read_block(b, got.data() + total, (uint16_t)std::min<size_t>(32768, got.size() - total), &k);
            total += k;
            if (status_low(st) != ST_OK || total == got.size()) break;
        }
        ASSERT_EQ(total, want.size());
        got.resize(total);
        EXPECT_TRUE(got == want) << "first difference at "
                                 << (std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
        s->close_file(&a);
        s->close_file(&b);
    }
}

// A temporary stream holds little memory however long it grows (past its window it moves to a
// file), however many a writer keeps, and every stream keeps its bytes.
TEST(HostFile, TemporaryStreamsHoldBoundedMemory)
{
    HostServices* s = host_services();
    const uint32_t per_stream = 200 * 1024;
    HostFile* h[6] = {};
    for (uint32_t k = 0; k < 6; k++) {
        ASSERT_EQ(status_low(s->open_file(&h[k], nullptr, FILE_WRITE)), ST_OK);
        write_pattern(s, h[k], k, per_stream);
    }
    uint64_t in_memory = 0;
    for (HostFile* f : h) {
        EngineFile* e = (EngineFile*)f;
        if (e->backing == BACKING_MEMORY) in_memory += e->mem_capacity;
    }
    EXPECT_LE(in_memory, 6u * 16 * 1024) << "six streams of 200 KB";
    for (uint32_t k = 0; k < 6; k++) {
        ASSERT_EQ(status_low(s->seek(h[k], 0, FILE_REWIND_TEMP)), ST_OK);
        uint8_t b = 0;
        for (uint32_t pos = 0; pos < per_stream; pos += 997) {
            ASSERT_EQ(status_low(s->seek(h[k], pos, FILE_READ)), ST_OK);
            ASSERT_EQ(status_low(s->read_byte(h[k], &b)), ST_OK);
            ASSERT_EQ(b, pattern(k + pos)) << k << " " << pos;
        }
        s->close_file(&h[k]);
    }
}

// A file of the temporary folder holding pattern(0..total), for a test to read; empty when it
// cannot be written.
static std::string pattern_file(const char* name, uint32_t total)
{
    std::string path = std::string(getenv("TMPDIR") && *getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") +
                       "/xlat-host-file-" + name + "-" + std::to_string(getpid());
    std::vector<uint8_t> all(total);
    for (uint32_t i = 0; i < total; i++) all[i] = pattern(i);
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return std::string();
    bool written = fwrite(all.data(), 1, total, out) == total;
    if (fclose(out) != 0 || !written) return std::string();
    return path;
}

TEST(HostFile, AnInputReadByTurnsInSeveralPlacesGivesItsBytes)
{
    // A reader going back and forth between its text and its notes (and a third place now and
    // then) is served from the window it left as well as from a fresh one: every byte as in the file.
    const uint32_t total = 700 * 1024 + 33;
    std::string path = pattern_file("turns", total);
    ASSERT_FALSE(path.empty());
    Status st = ST_OK;
    EngineFile* f = host_file_open_existing(path, &st);
    ASSERT_TRUE(f);
    const uint32_t places[] = {0, 400 * 1024, 650 * 1024 + 7};
    uint32_t at[3] = {places[0], places[1], places[2]};
    uint8_t buf[1500];
    for (int turn = 0; turn < 600; turn++) {
        int which = turn % 7 == 6 ? 2 : turn % 2;
        uint32_t n = std::min<uint32_t>(sizeof buf - (uint32_t)(turn % 5) * 200, total - at[which]);
        ASSERT_EQ(host_file_read_at(f, at[which], buf, n), n) << turn;
        for (uint32_t i = 0; i < n; i++) ASSERT_EQ(buf[i], pattern(at[which] + i)) << turn << " " << i;
        at[which] += n;
        if (at[which] >= total) at[which] = places[which];
    }
    EXPECT_EQ(host_file_close(f), ST_OK);
    unlink(path.c_str());
}

TEST(HostFile, AnInputReadInOrderWithLooksBackKeepsNoSpareWindows)
{
    // A reader that reads on and, at every window's start, looks back across it (a record read
    // again) gets its bytes and keeps no spare windows: its memory does not depend on how long
    // the file is.
    const uint32_t window = 64 * 1024, total = 40 * window + 123;
    std::string path = pattern_file("looks-back", total);
    ASSERT_FALSE(path.empty());
    Status st = ST_OK;
    EngineFile* f = host_file_open_existing(path, &st);
    ASSERT_TRUE(f);
    uint8_t buf[1000];
    for (uint32_t pos = 0; pos < total;) {
        uint32_t n = std::min<uint32_t>(sizeof buf, total - pos);
        ASSERT_EQ(host_file_read_at(f, pos, buf, n), n) << pos;
        for (uint32_t i = 0; i < n; i++) ASSERT_EQ(buf[i], pattern(pos + i)) << pos << " " << i;
        if (pos % window + n > window && pos + n < total) {
            // Across the start just passed: 20 bytes before it, read again.
            uint32_t back = pos - pos % window + window - 20;
            ASSERT_EQ(host_file_read_at(f, back, buf, 10), 10u) << back;
            for (uint32_t i = 0; i < 10; i++) ASSERT_EQ(buf[i], pattern(back + i)) << back << " " << i;
        }
        pos += n;
    }
    EXPECT_EQ(f->spare_count, 0u);
    EXPECT_EQ(host_file_close(f), ST_OK);
    unlink(path.c_str());
}

TEST(HostFile, LargeInputReadsGoStraightToTheCallerAndMixWithSmallOnes)
{
    // Blocks of 16 KB and more that no window holds are read into the caller's buffer: no window
    // is taken for them. Small reads between them, and large ones a window holds, come from the
    // window. A large read past a cut gives what is left and marks the file as changed.
    const uint32_t total = 300 * 1024 + 77;
    std::string path = pattern_file("direct", total);
    ASSERT_FALSE(path.empty());
    Status st = ST_OK;
    EngineFile* f = host_file_open_existing(path, &st);
    ASSERT_TRUE(f);
    std::vector<uint8_t> buf(40000);
    auto check = [&](uint32_t pos, uint32_t n, uint32_t want) {
        ASSERT_EQ(host_file_read_at(f, pos, buf.data(), n), want) << pos;
        for (uint32_t i = 0; i < want; i++) ASSERT_EQ(buf[i], pattern(pos + i)) << pos << " " << i;
    };
    check(32768, 32768, 32768);
    EXPECT_EQ(f->window, nullptr);
    check(100, 200, 200);  // a small read takes a window
    ASSERT_NE(f->window, nullptr);
    check(16384, 20000, 20000);  // in the window: from it
    check(total - 20000, 30000, 20000);  // clipped at the end
    EXPECT_FALSE(host_file_changed_size(f));
    ASSERT_EQ(truncate(path.c_str(), 200 * 1024), 0);
    check(190 * 1024, 20000, 10 * 1024);
    EXPECT_TRUE(host_file_changed_size(f));
    EXPECT_EQ(host_file_close(f), ST_OK);
    unlink(path.c_str());
}

// Room made at the start of a written file: its bytes move up by the room's length, the room reads
// as zeros until written, and the write position is at its start. A multiple of 4096 bytes in a
// file moves the file's blocks on the file systems that can; any other count, a temporary stream
// and a file of those that cannot move the bytes themselves: the same result either way.
TEST(HostFile, RoomAtTheStartMovesEveryByteUp)
{
    struct Case {
        const char* name;
        int kind;  // 0 a temporary stream, 1 a file written through the engine, 2 a pipe
        uint32_t length, count;
    };
    const Case cases[] = {
        {"a stream in memory", 0, 1000, 100},
        {"a stream moved to a file, bytes moved", 0, 300 * 1024 + 5, 5000},
        {"a file, whole blocks", 1, 300 * 1024 + 17, 8192},
        {"a file, bytes moved across windows", 1, 200 * 1024, 70000},
        {"an empty file", 1, 0, 4096},
        {"a pipe cannot", 2, 0, 0},
    };
    HostServices* s = host_services();
    for (const Case& c : cases) {
        HostFile* h = nullptr;
        EngineFile* f = nullptr;
        std::string path;
        int fds[2] = {-1, -1};
        Status st = ST_OK;
        if (c.kind == 0) {
            ASSERT_EQ(status_low(s->open_file(&h, nullptr, FILE_WRITE)), ST_OK) << c.name;
        } else if (c.kind == 1) {
            char name[] = "/tmp/xlat-room-test-XXXXXX";
            int fd = mkstemp(name);
            ASSERT_GE(fd, 0) << c.name;
            path = name;
            f = host_file_wrap_new(fd, &st);
            ASSERT_NE(f, nullptr) << c.name;
            host_file_write_behind(f, 0);
            h = &f->pub;
        } else {
            ASSERT_EQ(pipe(fds), 0) << c.name;
            f = host_file_wrap_new(fds[1], &st);
            ASSERT_NE(f, nullptr) << c.name;
            h = &f->pub;
            EXPECT_EQ(host_file_make_room(h, 0), (Status)HOST_NOT_SUPPORTED) << c.name;
            EXPECT_EQ(host_file_make_room(h, 16), (Status)HOST_NOT_SUPPORTED) << c.name;
            host_file_close(f);
            close(fds[0]);
            continue;
        }
        std::vector<uint8_t> chunk(4096);
        for (uint32_t pos = 0; pos < c.length;) {
            uint32_t n = std::min<uint32_t>(chunk.size(), c.length - pos);
            for (uint32_t i = 0; i < n; i++) chunk[i] = pattern(pos + i);
            ASSERT_EQ(status_low(s->write_block(h, chunk.data(), (uint16_t)n)), ST_OK) << c.name;
            pos += n;
        }
        EXPECT_EQ(host_file_make_room(h, 0), (Status)ST_OK) << c.name;
        ASSERT_EQ(host_file_make_room(h, c.count), (Status)ST_OK) << c.name;
        ASSERT_EQ(s->file_length(h), c.length + c.count) << c.name;
        ASSERT_EQ(status_low(s->write_block(h, "HEAD", 4)), ST_OK) << c.name;
        ASSERT_EQ(status_low(s->seek(h, 0, FILE_REWIND_TEMP)), ST_OK) << c.name;
        std::vector<uint8_t> all(c.length + c.count);
        uint16_t got = 0;
        for (uint32_t pos = 0; pos < all.size(); pos += got) {
            Status r = status_low(s->read_block(h, all.data() + pos, (uint16_t)std::min<size_t>(8192, all.size() - pos), &got));
            ASSERT_TRUE(r == ST_OK || r == ST_END_OF_INPUT) << c.name;
            ASSERT_GT(got, 0) << c.name;
        }
        EXPECT_EQ(std::string(all.begin(), all.begin() + 4), "HEAD") << c.name;
        for (uint32_t i = 4; i < c.count; i++) ASSERT_EQ(all[i], 0) << c.name << " " << i;
        for (uint32_t i = 0; i < c.length; i++) ASSERT_EQ(all[c.count + i], pattern(i)) << c.name << " " << i;
        if (f) {
            EXPECT_EQ(host_file_sync(f), ST_OK) << c.name;
            EXPECT_EQ(host_file_close(f), ST_OK) << c.name;
            std::string disk;
            if (FILE* in = fopen(path.c_str(), "rb")) {
                char buf[65536];
                for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;) disk.append(buf, n);
                fclose(in);
            }
            EXPECT_EQ(disk, std::string(all.begin(), all.end())) << c.name;
            unlink(path.c_str());
        } else {
            s->close_file(&h);
        }
    }
}

namespace {

int g_first_calls, g_second_calls;
Status first_handler(ConvControl*) { return ++g_first_calls, (Status)7; }
Status second_handler(ConvControl*) { return ++g_second_calls, (Status)ST_OK; }

// The engine's put joins the import to the export's handler as the handler stands at each put,
// and refuses a put that has no handler to reach.
TEST(HostFile, PutTokenReachesTheHandlerOfTheMoment)
{
    HostServices* s = host_services();
    DriverRecord none{};
    ConvControl no_driver{};
    ConvControl no_handler{};
    no_handler.export_driver = &none;
    struct Refused {
        const char* name;
        ConvControl* cc;
    } refused[] = {{"no control block", nullptr}, {"no export record", &no_driver}, {"no handler", &no_handler}};
    for (const Refused& r : refused) EXPECT_EQ(status_low(s->put_token(r.cc)), HOST_NOT_SUPPORTED) << r.name;

    DriverRecord exp{};
    exp.main_callback = first_handler;
    ConvControl cc{};
    cc.export_driver = &exp;
    g_first_calls = g_second_calls = 0;
    EXPECT_EQ(status_low(s->put_token(&cc)), 7u);
    exp.main_callback = second_handler;  // an export may change its handler between tokens
    EXPECT_EQ(status_low(s->put_token(&cc)), ST_OK);
    EXPECT_EQ(g_first_calls, 1);
    EXPECT_EQ(g_second_calls, 1);
}

#if defined(__linux__)
// The sync thread of a file synced at the end: the device writes of the ranges asked for go on
// without failing the file, every pass asked is made (asks that meet one pass under way may share
// the next), and the pass the fault plan fails is what the stop returns. A pipe takes neither range
// writes nor passes, which leaves all to the sync at the end without a failure.
TEST(HostFile, TheSyncThreadMakesEveryPassAskedAndReturnsTheOneThatFailed)
{
    struct Ask {
        uint32_t written;
        bool pass;
    };
    struct Case {
        const char* name;
        bool pipe;
        uint32_t fail_pass;
        std::vector<Ask> asks;
        int stop;
    };
    const uint32_t mb = 1024 * 1024;
    const Case cases[] = {
        {"range writes only: no pass, so none fails", false, 1, {{mb, false}, {2 * mb, false}, {3 * mb, false}}, 0},
        {"a pass asked just before the stop is made", false, 1, {{mb, false}, {3 * mb, true}}, EIO},
        {"a range below the one handed already", false, 1, {{3 * mb, false}, {mb, true}}, EIO},
        {"one pass asked: a fault at the second is not met", false, 2, {{2 * mb, true}, {3 * mb, false}}, 0},
        {"two passes asked: a fault at the third is not met", false, 3, {{mb, true}, {3 * mb, true}}, 0},
        {"a pipe", true, 0, {{mb, false}, {2 * mb, true}}, 0},
    };
    const std::string bytes(3 * mb, 'x');
    for (const Case& c : cases) {
        int fds[2] = {-1, -1};
        std::string path;
        if (c.pipe) {
            ASSERT_EQ(pipe(fds), 0) << c.name;
        } else {
            char name[] = "/tmp/xlat-sync-test-XXXXXX";
            fds[1] = mkstemp(name);
            ASSERT_GE(fds[1], 0) << c.name;
            path = name;
            ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), (ssize_t)bytes.size()) << c.name;
        }
        BackgroundSync* s = background_sync_start(fds[1], c.fail_pass);
        ASSERT_NE(s, nullptr) << c.name;
        for (const Ask& a : c.asks) background_sync_ask(s, a.written, a.pass);
        EXPECT_EQ(background_sync_stop(s), c.stop) << c.name;
        close(fds[1]);
        if (fds[0] >= 0) close(fds[0]);
        if (!path.empty()) unlink(path.c_str());
    }
}
#endif

}  // namespace

// buffered_writer_test.cpp - the buffered writer hands the engine the same bytes of each file, in
// order, as writing each piece at once would; a failed write is returned and nothing waits after it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "buffered_writer.h"

namespace {

struct Write {
    HostFile* file;
    std::string bytes;
};
std::vector<Write> g_writes;
int g_fail_at = -1;  // the write_block call that fails

Status record_block(HostFile* f, const void* p, uint16_t n)
{
    if ((int)g_writes.size() == g_fail_at) return ST_WRITE_FAILED;
    g_writes.push_back({f, std::string((const char*)p, n)});
    return ST_OK;
}

// What each file received, whatever the blocks were.
std::string received(HostFile* f)
{
    std::string s;
    for (const Write& w : g_writes)
        if (w.file == f) s += w.bytes;
    return s;
}

TEST(BufferedWriter, FilesGetTheirBytesInOrderAcrossBlocks)
{
    HostFile* files[3] = {(HostFile*)0x10, (HostFile*)0x20, (HostFile*)0x30};
    static BufferedWriter w;
    for (uint32_t seed : {1u, 2u, 3u}) {
        g_writes.clear();
        g_fail_at = -1;
        bw_init(&w, record_block);
        std::mt19937 rng(seed);
        std::string want[3];
        for (int step = 0; step < 3000; step++) {
            int k = (int)(rng() % 3);
            // Mostly small pieces (bytes and words), now and then one longer than a block.
            uint32_t n = rng() % 10 == 0 ? rng() % (3 * BW_BLOCK_SIZE) : rng() % 5;
            std::string piece(n, '\0');
            for (char& c : piece) c = (char)rng();
            want[k] += piece;
            ASSERT_EQ(bw_put(&w, files[k], piece.data(), n), ST_OK);
        }
        ASSERT_EQ(bw_flush(&w), ST_OK);
        for (int k = 0; k < 3; k++) EXPECT_EQ(received(files[k]), want[k]) << "seed " << seed << " file " << k;
        for (const Write& wr : g_writes) EXPECT_LE(wr.bytes.size(), (size_t)BW_BLOCK_SIZE);
        EXPECT_EQ(w.fill, 0);
    }
}

TEST(BufferedWriter, AFailedWriteIsReturnedAndNothingWaits)
{
    HostFile* f = (HostFile*)0x10;
    HostFile* g = (HostFile*)0x20;
    static BufferedWriter w;
    // The failure met by a full block, by a change of file, and by the last flush.
    for (int fail_at : {0, 1}) {
        g_writes.clear();
        g_fail_at = fail_at;
        bw_init(&w, record_block);
        std::string big(BW_BLOCK_SIZE + 10, 'x');
        Status s = bw_put(&w, f, big.data(), (uint32_t)big.size());
        if (s == ST_OK) s = bw_put(&w, g, "y", 1);
        if (s == ST_OK) s = bw_flush(&w);
        EXPECT_EQ(s, ST_WRITE_FAILED) << fail_at;
    }
    g_writes.clear();
    g_fail_at = 0;
    bw_init(&w, record_block);
    ASSERT_EQ(bw_put(&w, f, "abc", 3), ST_OK);
    EXPECT_EQ(bw_flush(&w), ST_WRITE_FAILED);
    EXPECT_EQ(w.fill, 0);
    EXPECT_EQ(bw_flush(&w), ST_OK);  // what failed is not written again
}

}  // namespace

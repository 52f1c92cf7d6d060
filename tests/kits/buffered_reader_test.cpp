// buffered_reader_test.cpp - the buffered reader gives what the engine's own read services give:
// the same bytes, statuses and positions, for long random sequences of every operation, on files
// around the block size, and passes on the engine's read failures.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "buffered_reader.h"
#include "engine_context.h"
#include "host_file.h"
#include "test_support.h"

namespace {

// The odd factor gives the 256 bytes of a run distinct values, and the shifted term adds one every
// 512 bytes, so that data taken from a wrong multiple of 512 shows: offsets 0 and 256 both give 0,
// offset 512 gives 1.
uint8_t pattern(uint32_t i) { return (uint8_t)(i * 131 + (i >> 9)); }

std::string make_file(const std::string& dir, uint32_t size)
{
    std::string bytes(size, '\0');
    for (uint32_t i = 0; i < size; i++) bytes[i] = (char)pattern(i);
    std::string path = dir + "/in-" + std::to_string(size);
    write_file(path, bytes);
    return path;
}

// OP_COUNT stays last, as it is the modulus of the random choice. A new operation also needs its
// own case below, since the default does nothing.
enum Op { GET, UNGET, READ, WORD, DWORD, SEEK, SKIP, OP_COUNT };

// Each random operation is run on both sides and its status, data and resulting position are
// compared at once. The first difference ends the test, because every later step would start from
// different positions.
TEST(BufferedReader, EveryOperationMatchesTheEnginesServices)
{
    std::string dir = scratch_dir("buffered-reader");
    HostServices* sv = host_services();
    const uint32_t sizes[] = {0, 1, 511, BR_BLOCK_SIZE - 1, BR_BLOCK_SIZE, BR_BLOCK_SIZE + 1, 3 * BR_BLOCK_SIZE + 77};
    for (uint32_t size : sizes) {
        std::string path = make_file(dir, size);
        // Two separate opens of one file, so that each side moves a position of its own.
        Status st;
        EngineFile* direct = host_file_open_existing(path, &st);
        EngineFile* buffered = host_file_open_existing(path, &st);
        ASSERT_TRUE(direct && buffered);
        BufferedReader r;
        ASSERT_EQ(br_open(&r, sv, &buffered->pub), ST_OK);
        HostFile* d = &direct->pub;
        // The seed depends on the size alone, so a failing step comes up again on the next run.
        std::mt19937 rng(size + 7);
        for (int step = 0; step < 20000; step++) {
            Op op = (Op)(rng() % OP_COUNT);
            std::string what = "size " + std::to_string(size) + " step " + std::to_string(step) + " op " +
                               std::to_string(op);
            // Both sides start from zero because the values are compared even when the call
            // reports an error or the end.
            uint8_t a = 0, b = 0;
            uint16_t wa = 0, wb = 0;
            uint32_t da = 0, db = 0;
            switch (op) {
            case GET:
                ASSERT_EQ(status_low(sv->read_byte(d, &a)), br_get(&r, &b)) << what;
                ASSERT_EQ(a, b) << what;
                break;
            case UNGET:
                ASSERT_EQ(status_low(sv->unread_byte(d, &a)), br_unget(&r, &b)) << what;
                ASSERT_EQ(a, b) << what;
                break;
            case READ: {
                // About a third of the reads range up to one byte short of two blocks, to cross
                // block ends; the others ask for 0 to 39 bytes.
                uint16_t n = (uint16_t)(rng() % 3 == 0 ? rng() % (2 * BR_BLOCK_SIZE) : rng() % 40);
                std::string x(n, '\0'), y(n, '\0');
                uint16_t gx = 0, gy = 0;
                ASSERT_EQ(status_low(sv->read_block(d, &x[0], n, &gx)), br_read(&r, &y[0], n, &gy)) << what;
                ASSERT_EQ(gx, gy) << what;
                ASSERT_EQ(x.substr(0, gx), y.substr(0, gy)) << what;
                break;
            }
            case WORD:
                ASSERT_EQ(status_low(sv->read_word_lsb(d, &wa)), br_get_word_lsb(&r, &wb)) << what;
                ASSERT_EQ(wa, wb) << what;
                break;
            case DWORD:
                ASSERT_EQ(status_low(sv->read_dword_lsb(d, &da)), br_get_dword_lsb(&r, &db)) << what;
                ASSERT_EQ(da, db) << what;
                break;
            case SEEK: {
                // Targets run from 0 to size + 19, so some lie past the end, even in the empty
                // file.
                uint32_t pos = (uint32_t)(rng() % (size + 20));
                ASSERT_EQ(status_low(sv->seek(d, pos, FILE_READ)), br_seek(&r, pos)) << what;
                break;
            }
            case SKIP: {
                // The cast comes before the subtraction to keep it signed: the distances are -300
                // to 299, and may lead before the start or past the end.
                int32_t n = (int32_t)(rng() % 600) - 300;
                ASSERT_EQ(status_low(sv->skip(d, n)), br_skip(&r, n)) << what;
                break;
            }
            default: break;
            }
            uint32_t pos = 0;
            sv->tell(d, &pos, FILE_READ);
            ASSERT_EQ(pos, br_tell(&r)) << what;
        }
        br_close(&r);
        host_file_close(direct);
        host_file_close(buffered);
    }
}

// A read of the engine that fails reaches the caller with the engine's status, and the position
// stays where it was, so that nothing is taken for the end of the input.
TEST(BufferedReader, AFailedEngineReadIsPassedOn)
{
    std::string dir = scratch_dir("buffered-reader-fault");
    std::string path = make_file(dir, 3 * BR_BLOCK_SIZE);
    HostServices* sv = host_services();
    // The file is three blocks long, so each block's read fails in turn.
    for (uint32_t fail_at = 1; fail_at <= 3; fail_at++) {
        EngineContext ctx;
        ctx.faults.fail_read = fail_at;
        EngineContext* previous = engine_context();
        engine_enter(&ctx);
        Status st;
        EngineFile* f = host_file_open_existing(path, &st);
        BufferedReader r;
        ASSERT_EQ(br_open(&r, sv, &f->pub), ST_OK);
        uint32_t got = 0;
        Status last = ST_OK;
        uint8_t b;
        while ((last = br_get(&r, &b)) == ST_OK) {
            ASSERT_EQ(b, pattern(got)) << fail_at;
            got++;
        }
        EXPECT_EQ(last, 21) << fail_at;  // the engine's failed read, not the end
        // With fail_at 2 the first block arrives whole and the second not at all. The count relies
        // on one engine read per block and none spent on opening.
        EXPECT_EQ(got, (fail_at - 1) * BR_BLOCK_SIZE) << fail_at;
        EXPECT_EQ(br_tell(&r), got) << fail_at;
        br_close(&r);
        host_file_close(f);
        // The context lives on this round's stack, so it must not stay current after the round.
        engine_leave(previous == &ctx ? nullptr : previous);
    }
}

}  // namespace

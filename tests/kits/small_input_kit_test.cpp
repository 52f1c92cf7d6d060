// small_input_kit_test.cpp - the small import kit driven directly: block-mode reads and ungets,
// block-relative save and return, text runs, clearing after puts, emitters and failures.
#include <gtest/gtest.h>

#include <vector>

#include "kit_harness.h"
#include "small_input_kit.h"
#include "token_records.h"
#include "tokens.h"

namespace {

#pragma pack(push, 1)
// Packing to one byte puts the kit's record directly behind the three own bytes, so its offset is
// exactly 3 and its fields may be unaligned.
struct ProbeState {
    uint8_t own[3];  // the filter's own fields come first: the kit must not assume offset 0
    SmallInputState kit;
};
#pragma pack(pop)

// Value initialisation leaves the unnamed fields zero or null, so a test that needs before_content
// or skip_mode sets it on the returned copy.
SmallInputConfig config_for(uint16_t clear_size, uint8_t word_order = SIK_WORD_BYTES_LSB, uint8_t flags = 0)
{
    SmallInputConfig c{};
    c.state_offset = offsetof(ProbeState, kit);
    c.clear_size = clear_size;
    c.word_order = word_order;
    c.flags = flags;
    return c;
}

// Three 512-byte blocks in which neighbouring offsets hold different bytes.
uint8_t pattern(uint32_t offset) { return (uint8_t)(offset * 37 + (offset >> 8) * 101); }
std::string three_blocks()
{
    std::string s;
    // Neighbouring bytes differ by 37, or by 138 where offset >> 8 steps up: pattern(511) is 64
    // and pattern(512) is 202. The same index one block later differs by 202, so both an
    // off-by-one and a read from the wrong block change the byte.
    for (uint32_t i = 0; i < 3 * 512; i++) s += (char)pattern(i);
    return s;
}

// The kit's calls take no context argument, so they act on the Reader bound last. Making a second
// Reader in a test redirects get_byte and the others to it.
struct Reader {
    KitHarness h;
    SmallInputConfig cfg;
    ProbeState* st;
    Reader(const std::string& input, bool block_mode, SmallInputConfig c = config_for(8),
           const FaultPlan& faults = FaultPlan())
        : h(faults), cfg(c)
    {
        st = (ProbeState*)h.allocate_state(true, sizeof(ProbeState));
        h.set_input(input);
        // Binds the address of the member cfg, not of the parameter c, which is gone once the
        // constructor returns. A Reader must therefore stay in place while the kit is in use.
        small_input_bind(&h.cc, &cfg);
        small_input_init();
        // Set after small_input_init, so that nothing the initialisation writes to the state can
        // undo the mode the test asked for.
        st->kit.block_mode = block_mode;
    }
    // Adds the block start and the index within it, giving the absolute file offset of the next
    // byte. The sum is the same whether a finished block is told as its own end or as the start of
    // the next one.
    uint32_t position()
    {
        uint32_t start = 0;
        uint16_t index = tell_input(&start);
        return start + index;
    }
};

struct Step {
    char op;          // 'g' get_byte, 'u' unget_byte
    uint32_t offset;  // file offset of the byte it must return
};

struct BlockCase {
    const char* name;
    bool block_mode;
    // In block mode 510 data bytes follow the two link bytes of each block. So 509 gets consume
    // offsets 2 to 510 and leave 511 next, while 1020 gets use up two blocks and leave 1024 + 2 =
    // 1026 next.
    uint32_t gets_before;  // plain get_byte calls first
    std::vector<Step> steps;
};

TEST(SmallInputKit, ReadsAndUngetsLandOnTheRightOffsets)
{
    const BlockCase cases[] = {
        {"first read skips the link bytes", true, 0, {{'g', 2}, {'g', 3}}},
        {"a read across a block end skips the next block's links", true, 509, {{'g', 511}, {'g', 514}, {'g', 515}}},
        {"the third block", true, 1020, {{'g', 1026}}},
        {"unget of a block's first data byte", true, 510, {{'g', 514}, {'u', 514}, {'g', 514}}},
        {"unget before a block's first data byte lands on the previous block",
         true, 510, {{'g', 514}, {'u', 514}, {'u', 511}, {'g', 511}, {'g', 514}}},
        {"ungets inside a block", true, 20, {{'u', 21}, {'u', 20}, {'g', 20}}},
        {"plain reads see every byte", false, 510, {{'g', 510}, {'g', 511}, {'g', 512}, {'u', 512}, {'u', 511}}},
    };
    for (const BlockCase& c : cases) {
        Reader r(three_blocks(), c.block_mode);
        for (uint32_t i = 0; i < c.gets_before; i++) get_byte();
        for (const Step& s : c.steps) {
            // unget_byte returns the byte it steps back over, so a get and the unget that reverses
            // it are checked against the same pattern offset.
            uint8_t b = s.op == 'g' ? get_byte() : unget_byte();
            EXPECT_EQ(r.st->kit.read_status, 0) << c.name;
            EXPECT_EQ(b, pattern(s.offset)) << c.name << ": " << s.op << " expected offset " << s.offset;
            // After a get the position is one past the byte, after an unget it is the byte itself.
            // Reading 511 must therefore tell 512, not 514: the links are passed over by the next
            // read and not in advance.
            EXPECT_EQ(r.position(), s.op == 'g' ? s.offset + 1 : s.offset) << c.name << ": " << s.op;
        }
    }
}

TEST(SmallInputKit, BlockModeEndsAtTheEndOfTheFile)
{
    Reader r(three_blocks(), true);
    // 1530 data bytes are all that three blocks hold without their links. The status must still be
    // 0 after the last of them; only the read beyond it returns 0 and sets the end status.
    for (int i = 0; i < 3 * 510; i++) get_byte();
    EXPECT_EQ(r.st->kit.read_status, 0);
    EXPECT_EQ(get_byte(), 0);
    EXPECT_EQ(r.st->kit.read_status, ST_END_OF_INPUT);
}

// The return of tell_input, handed to seek_input after reading elsewhere, resumes the same bytes.
TEST(SmallInputKit, TellAndSeekReturnExactlyToTheSavedPlace)
{
    // The counts sit around the places where the block view turns over: in block mode 510 ends the
    // first block's data and 1020 the second's. Even 1500 leaves at least 30 bytes, so reading
    // five never meets the end of the input.
    const uint32_t saved_after[] = {0, 1, 300, 509, 510, 511, 1019, 1020, 1500};
    for (bool block_mode : {true, false}) {
        for (uint32_t k : saved_after) {
            Reader r(three_blocks(), block_mode);
            for (uint32_t i = 0; i < k; i++) get_byte();
            uint32_t start = 0;
            uint16_t index = tell_input(&start);
            std::string first;
            for (int i = 0; i < 5; i++) first += (char)get_byte();
            seek_input(0, 1024);  // elsewhere: the start of the third block
            // Reading after the seek makes the kit really work at the other place, so a restore
            // that relied on leftover position or block data would show.
            get_byte();
            // seek_input takes the index first and the block start second, the two values
            // tell_input hands out.
            seek_input(index, start);
            std::string again;
            for (int i = 0; i < 5; i++) again += (char)get_byte();
            EXPECT_EQ(again, first) << (block_mode ? "block mode" : "plain") << ", saved after " << k;
            EXPECT_EQ(r.st->kit.read_status, 0);
        }
    }
}

TEST(SmallInputKit, SeekToABlockStartInBlockModeSkipsItsLinks)
{
    Reader r(three_blocks(), true);
    // Index 0 of the block at 512 is its first link byte, so the next read must come from 514.
    // Without block mode the same seek would give the byte at 512.
    seek_input(0, 512);
    EXPECT_EQ(get_byte(), pattern(514));
}

TEST(SmallInputKit, The2049thByteOfARunStartsANewRun)
{
    Reader r("", false);
    // A run holds 2048 bytes at most, so the last append finds it full and must put it before
    // storing its own byte. That byte is 'a' + 2048 % 26, which is 'u'.
    for (int i = 0; i < 2049; i++) append_text((uint8_t)('a' + i % 26));
    ASSERT_EQ(r.h.puts.size(), 1u);
    EXPECT_EQ(r.h.puts[0].code, TK_TEXT);
    EXPECT_EQ(r.h.puts[0].length, 2048);
    // The full run was cleared and the new byte starts the next run.
    EXPECT_EQ(r.h.token.length, 1);
    EXPECT_EQ(r.h.buffer[0], (uint8_t)('a' + 2048 % 26));
    // The configured clear size here is only 8, yet the whole buffer behind the new byte must be
    // zero. A text run has to be cleared by its own length, or old letters would remain after the
    // next token's data.
    for (int i = 1; i < TOKEN_BUFFER_SIZE; i++) ASSERT_EQ(r.h.buffer[i], 0) << i;
    flush_text();
    ASSERT_EQ(r.h.puts.size(), 2u);
    EXPECT_EQ(r.h.puts[1].length, 1);
    EXPECT_EQ(r.h.puts[1].data[0], (char)('a' + 2048 % 26));
    flush_text();  // nothing pending
    EXPECT_EQ(r.h.puts.size(), 2u);
}

TEST(SmallInputKit, FlushTextPutsNothingWhileAFixedTokenIsPrepared)
{
    Reader r("", false);
    // The length is non-zero but the code is not TK_TEXT, so flush_text has to look at the code
    // too. Judging by length alone it would put a half-prepared token.
    r.h.token.code = TK_ATTR_ON;
    r.h.token.length = 3;
    flush_text();
    EXPECT_TRUE(r.h.puts.empty());
}

TEST(SmallInputKit, EmitTokenClearsTheDefaultOrTheHandlersSizeFromTheFirstPut)
{
    struct {
        uint16_t default_size;
        uint16_t handler_size;  // 0 = the handler leaves clear_size alone
        uint16_t cleared;
    } cases[] = {{5, 0, 5}, {8, 0, 8}, {16, 0, 16}, {5, 12, 12}, {8, 104, 104}};
    for (auto& c : cases) {
        Reader r("", false, config_for(c.default_size));
        // The second pass reuses the same Reader without touching clear_size, which shows that a
        // handler's size lasts for one put. With {5, 12, 12} the first put clears 12 bytes and the
        // second 5.
        for (int pass = 0; pass < 2; pass++) {
            // The filled 200 bytes reach past the largest size in the table, 104, so clearing too
            // much is caught as well as clearing too little.
            memset(r.h.buffer, 0xAA, 200);
            r.h.token.length = 7;
            if (pass == 0 && c.handler_size) r.st->kit.clear_size = c.handler_size;
            emit_token(TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS);
            uint16_t cleared = pass == 0 ? c.cleared : c.default_size;
            for (int i = 0; i < 200; i++) ASSERT_EQ(r.h.buffer[i], i < cleared ? 0 : 0xAA) << "pass " << pass << " byte " << i;
            EXPECT_EQ(r.h.token.length, 0);
            EXPECT_EQ(r.st->kit.clear_size, c.default_size);
            EXPECT_EQ(r.h.token.code, TK_GROUP_PAGEFMT);
            EXPECT_EQ(r.h.token.sub_code, TK_PAGEFMT_TB_MARGINS);
        }
    }
}

TEST(SmallInputKit, CodeBecomesTextAfterThePutWhenTheMemberAsks)
{
    Reader r("", false, config_for(8, SIK_WORD_SERVICE_MSB, SIK_CODE_ZERO_AFTER_PUT));
    emit_token(TK_HARD_PAGE, 0);
    // The recorded put must still carry the emitted code, so the change to TK_TEXT may happen only
    // after the token has been handed over.
    EXPECT_EQ(r.h.puts.at(0).code, TK_HARD_PAGE);
    EXPECT_EQ(r.h.token.code, TK_TEXT);
}

TEST(SmallInputKit, ReadWordInEachByteOrder)
{
    struct {
        uint8_t order;
        uint16_t value;
    } cases[] = {{SIK_WORD_BYTES_LSB, 0x3412}, {SIK_WORD_BYTES_MSB, 0x1234},
                 {SIK_WORD_SERVICE_LSB, 0x3412}, {SIK_WORD_SERVICE_MSB, 0x1234}};
    for (auto& c : cases) {
        // The input is exactly one word: 0x12 then 0x34 reads as 0x3412 with the low byte first
        // and as 0x1234 with the high byte first. A second read_word finds nothing, returns 0 and
        // sets the end status.
        Reader r("\x12\x34", false, config_for(8, c.order));
        EXPECT_EQ(read_word(), c.value) << (int)c.order;
        EXPECT_EQ(r.st->kit.read_status, 0);
        EXPECT_EQ(read_word(), 0);
        EXPECT_EQ(r.st->kit.read_status, ST_END_OF_INPUT);
    }
}

TEST(SmallInputKit, EmittersFillTheirRecordsAndPutAPendingRunFirst)
{
    struct {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*emit)();
        uint8_t code, sub_code;
        // The expected record as raw bytes, words low byte first: 1200 is 0x04B0 and so B0 04.
        // Strings are built with an explicit length because a zero byte would otherwise end them
        // early.
        std::string data;
    } cases[] = {
        {"attribute on", [] { emit_attribute_on(ATTR_BOLD); }, TK_ATTR_ON, 0, std::string("\x0C", 1)},
        {"attribute off", [] { emit_attribute_off(ATTR_ITALIC); }, TK_ATTR_OFF, 0, std::string("\x08", 1)},
        {"line height", [] { emit_line_height(200); }, TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_HEIGHT, std::string("\xC8\x00", 2)},
        {"left and right margins", [] { emit_lr_margins(1200, 600); }, TK_GROUP_PAGEFMT, TK_PAGEFMT_LR_MARGINS,
         std::string("\xB0\x04\x58\x02", 4)},
        {"line spacing", [] { emit_line_spacing(SPACING_DOUBLE); }, TK_GROUP_PAGEFMT, TK_PAGEFMT_LINE_SPACING,
         std::string("\x00\x02", 2)},
        {"top and bottom margins", [] { emit_tb_margins(720, 1440); }, TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS,
         std::string("\xD0\x02\xA0\x05", 4)},
        {"justification", [] { emit_justification(JUSTIFY_CENTER); }, TK_GROUP_PAGEFMT, TK_PAGEFMT_JUSTIFY,
         std::string("\x02", 1)},
        {"page size", [] { emit_page_size(13200, 10200); }, TK_GROUP_PAGEFMT, TK_PAGEFMT_PAGE_SIZE,
         std::string("\x90\x33\xD8\x27\x01", 5)},
    };
    for (auto& c : cases) {
        Reader r("", false, config_for(5));
        // Leaves a two-letter run pending, so each emitter must put it before filling the shared
        // buffer with its own record. That is why two puts are expected.
        append_text('h');
        append_text('i');
        c.emit();
        ASSERT_EQ(r.h.puts.size(), 2u) << c.name;
        EXPECT_EQ(r.h.puts[0].code, TK_TEXT) << c.name;
        EXPECT_EQ(r.h.puts[0].data.substr(0, 3), std::string("hi\0", 3)) << c.name;
        EXPECT_EQ(r.h.puts[1].code, c.code) << c.name;
        EXPECT_EQ(r.h.puts[1].sub_code, c.sub_code) << c.name;
        // Compares one byte more than the record. For a one-byte attribute record that extra byte
        // would still be the 'i' of "hi" if the text had not been cleared first.
        EXPECT_EQ(r.h.puts[1].data.substr(0, c.data.size() + 1), c.data + std::string(1, '\0')) << c.name;
        for (int i = 0; i < 16; i++) ASSERT_EQ(r.h.buffer[i], 0) << c.name;
    }
}

TEST(SmallInputKit, EmitCharPutsTheMappedPair)
{
    Reader r("", false);
    emit_char('A');
    ASSERT_EQ(r.h.puts.size(), 1u);
    EXPECT_EQ(r.h.puts[0].code, TK_EXT_CHAR);
    // The expected pair comes from the same mapping service the kit is given, so the test fixes
    // only the order, number before set, and not the mapping itself.
    uint16_t mapped = r.h.services.map_char_in(&r.h.cc, 'A');
    EXPECT_EQ((uint8_t)r.h.puts[0].data[0], ext_char_number(mapped));
    EXPECT_EQ((uint8_t)r.h.puts[0].data[1], ext_char_set(mapped));
}

TEST(SmallInputKit, BeforeContentRunsAheadOfTextAndAttributeOn)
{
    // A static local can be used by a lambda without captures. It is reset on the next line
    // because it would keep its count if the test ran again in the same process.
    static int calls;
    calls = 0;
    SmallInputConfig c = config_for(5);
    c.before_content = [] { calls++; };
    Reader r("", false, c);
    append_text('x');
    emit_attribute_on(ATTR_BOLD);
    emit_attribute_off(ATTR_BOLD);
    // One call for the appended 'x' and one for the attribute on; switching the attribute off adds
    // none.
    EXPECT_EQ(calls, 2);
}

TEST(SmallInputKit, AFailedPutStaysInReadStatus)
{
    Reader r("abc", false);
    r.h.fail_put_at = 1;
    emit_token(TK_HARD_RETURN, 0);
    EXPECT_EQ(r.st->kit.read_status, ST_WRITE_FAILED);
    // A read and an unget that both have data must leave the earlier put's failure in read_status.
    get_byte();
    unget_byte();
    emit_token(TK_HARD_RETURN, 0);  // a later put that succeeds does not hide it either
    EXPECT_EQ(r.st->kit.read_status, ST_WRITE_FAILED);
}

TEST(SmallInputKit, SkipStopsAtTheEndOfTheInput)
{
    Reader r("0123456789", false);
    skip_input(30000);
    EXPECT_EQ(r.st->kit.read_status, ST_END_OF_INPUT);
    // Ten reads for the bytes and one that meets the end. The skip has to stop on the status and
    // not go through all 30000 steps.
    EXPECT_LE(r.h.ctx.reads, 11u);
    Reader s("0123456789", false);
    // Acts on s, which is now the bound Reader. A negative count moves nothing in either
    // direction, so the first byte is still next.
    skip_input(-5);
    EXPECT_EQ(get_byte(), '0');
}

// A failing read is what the reader sees, in block mode too: the link-byte re-read must not hide it.
TEST(SmallInputKit, FailingTheNthReadGivesItsStatus)
{
    for (bool block_mode : {true, false}) {
        for (uint32_t n = 1; n <= 6; n++) {
            FaultPlan f;
            f.fail_read = n;
            Reader r(three_blocks(), block_mode, config_for(8), f);
            int reads = 0;
            // Stops at the first non-zero status. The cap of ten gets is enough to reach the sixth
            // read and keeps the loop finite if the failure never shows.
            while (!r.st->kit.read_status && reads < 10) {
                get_byte();
                reads++;
            }
            EXPECT_EQ(r.st->kit.read_status, HOST_READ_FAILED) << "read " << n << (block_mode ? " block" : " plain");
        }
    }
}

TEST(SmallInputKit, FinishImportReleasesTheState)
{
    Reader r("", false);
    // The only live block is the import state; finish_import must free it and null the pointer in
    // the context.
    EXPECT_EQ(r.h.live_blocks(), 1u);
    EXPECT_EQ(finish_import(&r.h.cc), ST_OK);
    EXPECT_EQ(r.h.cc.import_state, nullptr);
    EXPECT_EQ(r.h.live_blocks(), 0u);
}

// The buffered form gives what the engine's own reads give, operation by operation: bytes, words,
// statuses, end-of-input ungets and the block view of tell_input, across loads, jumps and the end.
TEST(SmallInputKit, BufferedReadsMatchTheEngineReads)
{
    std::string input;
    // 40000 is 78 blocks of 512 and 64 bytes more, so the input ends inside a block.
    for (uint32_t i = 0; i < 40000; i++) input += (char)pattern(i);
    struct Form {
        const char* name;
        uint8_t word_order, skip_mode;
    } forms[] = {{"bytes", SIK_WORD_BYTES_LSB, SIK_SKIP_BY_BYTES}, {"services", SIK_WORD_SERVICE_MSB, SIK_SKIP_SERVICE}};
    for (const Form& form : forms) {
        for (uint32_t seed : {1u, 7u, 12345u}) {
            std::vector<std::string> seen[2];
            // Pass 0 runs without the buffer and pass 1 with it. Both restart from the same seed,
            // so they perform the same operations in the same order.
            for (int b = 0; b < 2; b++) {
                SmallInputConfig c = config_for(8, form.word_order, b ? SIK_BUFFERED : 0);
                c.skip_mode = form.skip_mode;
                Reader r(input, false, c);
                uint32_t rnd = seed, saved_start = 0;
                uint16_t saved_index = 0;
                for (int step = 0; step < 6000; step++) {
                    rnd = rnd * 1103515245u + 12345u;
                    // The operation is drawn from the upper bits because the low bits of a
                    // generator modulo 2^32 repeat after short cycles. Unsigned arithmetic makes
                    // the wrap-around well defined.
                    uint32_t op = (rnd >> 16) % 100, arg = rnd >> 8;
                    std::string what;
                    if (op < 55) {
                        what = "g" + std::to_string(get_byte());
                    } else if (op < 70) {
                        what = "u" + std::to_string(unget_byte());
                    } else if (op < 78) {
                        what = "w" + std::to_string(read_word());
                    } else if (op < 84) {
                        // Skips run from 0 to 699 bytes, so some pass over a whole 512-byte block;
                        // the range also fits the signed argument.
                        skip_input((int16_t)(arg % 700));
                        what = "s";
                    } else if (op < 90) {
                        saved_index = tell_input(&saved_start);
                        what = "t" + std::to_string(saved_index) + "/" + std::to_string(saved_start);
                    } else if (op < 94) {
                        // Before any tell has been saved, both values are 0 and this goes back to
                        // the start of the file.
                        seek_input(saved_index, saved_start);
                        what = "back";
                    } else {
                        // Anywhere, the end and past it included; block starts often.
                        uint32_t to = arg % 42000;
                        // Odd operation numbers round down to a block start: 1300 becomes 1024.
                        // Left unrounded, 1300 is sought as index 276 in the block at 1024.
                        if (op & 1) to &= ~511u;
                        seek_input((uint16_t)(to & 511), to & ~511u);
                        what = "j" + std::to_string(to);
                    }
                    uint32_t start = 0;
                    uint16_t index = tell_input(&start);
                    // The status and position are logged after every step, so a difference shows
                    // at the step that caused it and not at some later read.
                    seen[b].push_back(what + " " + std::to_string(r.st->kit.read_status) + " @" + std::to_string(index) +
                                      "/" + std::to_string(start));
                }
                EXPECT_EQ(finish_import(&r.h.cc), ST_OK);
                // In the buffered pass this also covers the read buffer, which finish_import has
                // to free along with the state.
                EXPECT_EQ(r.h.live_blocks(), 0u) << form.name;
            }
            ASSERT_EQ(seen[0].size(), seen[1].size());
            for (size_t i = 0; i < seen[0].size(); i++)
                ASSERT_EQ(seen[1][i], seen[0][i]) << form.name << ", seed " << seed << ", step " << i;
        }
    }
}

// A failed read of a block is the reader's status, and the buffer goes with the state.
TEST(SmallInputKit, BufferedReadFailuresAreKept)
{
    for (uint32_t n = 1; n <= 3; n++) {
        FaultPlan f;
        f.fail_read = n;
        Reader r(std::string(20000, 'x'), false, config_for(8, SIK_WORD_BYTES_LSB, SIK_BUFFERED), f);
        int reads = 0;
        // The input is long enough for the third block read to be reached. The count keeps the
        // loop finite if no failure is reported.
        while (!r.st->kit.read_status && reads < 20000) {
            get_byte();
            reads++;
        }
        EXPECT_EQ(r.st->kit.read_status, HOST_READ_FAILED) << n;
        // Finishing succeeds although a read failed: the failure is told through read_status and
        // does not stop the release of memory.
        EXPECT_EQ(finish_import(&r.h.cc), ST_OK);
        EXPECT_EQ(r.h.live_blocks(), 0u) << n;
    }
}

}  // namespace

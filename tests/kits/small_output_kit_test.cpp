// small_output_kit_test.cpp - the small export kit driven directly: routing through the collection
// buffer, scratch file and output, the sticky write status, region suppression and the small writers.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "kit_harness.h"
#include "small_output_kit.h"
#include "tokens.h"

namespace {

#pragma pack(push, 1)
// The packed layout puts the kit's record at offset 5, behind fields that are not its own, and the
// collection buffer after it. Bytes collected beyond the sixteenth would run past the end of the
// state.
struct ProbeState {
    uint8_t own[5];
    SmallOutputState out;
    uint8_t header[16];  // the collection buffer lives in the filter's state
};
#pragma pack(pop)

std::string g_chars;  // what the member's character writer was given
// Logs the set before the number, the reverse of the parameter order: number 65 in set 4 appears
// as "<4,65>".
void record_char(uint8_t number, uint8_t set) { g_chars += "<" + std::to_string(set) + "," + std::to_string(number) + ">"; }

SmallOutputConfig config_for(uint8_t word_order = SOK_WORD_MSB, uint8_t decimal = SOK_DECIMAL_16BIT, uint8_t skip = 0)
{
    SmallOutputConfig c{};
    c.state_offset = offsetof(ProbeState, out);
    // The limit is the size of the header array, 16 bytes, so the two change together.
    c.collect_limit = sizeof(ProbeState::header);
    c.word_order = word_order;
    c.decimal_form = decimal;
    c.skip_regions = skip;
    c.put_char = record_char;
    return c;
}

// Owns the harness and the configuration the kit points to. The kit's writers take no context, so
// they work on the Writer bound last, and this object must stay in place while they are used.
struct Writer {
    KitHarness h;
    SmallOutputConfig cfg;
    ProbeState* st;
    explicit Writer(SmallOutputConfig c = config_for(), const FaultPlan& f = FaultPlan()) : h(f), cfg(c)
    {
        st = (ProbeState*)h.allocate_state(false, sizeof(ProbeState));
        h.set_output();
        small_output_bind(&h.cc, &cfg);
        // The log is global and outlives a Writer, so it is emptied here to keep one case's
        // characters out of the next.
        g_chars.clear();
    }
    void put(const std::string& s)
    {
        // Drops the status of the single writes. Tests that expect a failure look at output_status
        // or finish_export, where it is kept.
        for (char c : s) put_byte((uint8_t)c);
    }
};

TEST(SmallOutputKit, RoutedBytesBeyondTheCollectBufferGoOnward)
{
    const std::string text = "0123456789abcdefGHIJ";  // 20 bytes; the buffer takes 16
    struct {
        const char* name;
        bool collect, scratch;
        std::string collected, output, scratch_bytes;
    } cases[] = {
        {"collect, then the output", true, false, "0123456789abcdef", "GHIJ", ""},
        {"collect, then the scratch file", true, true, "0123456789abcdef", "", "GHIJ"},
        {"scratch file only", false, true, "", "", text},
        {"output only", false, false, "", text, ""},
    };
    for (auto& c : cases) {
        Writer w;
        // Goes directly to the output before any routing is set, so the later comparison also
        // shows that routed bytes land behind it.
        write_out_byte('[');
        if (c.collect) collect_begin(w.st->header);
        // Both routes may be on together. The collection buffer is then served first: of the 20
        // bytes, 16 go to the header and "GHIJ" to the scratch file.
        route_to_scratch(c.scratch);
        w.put(text);
        // collect_end returns how many bytes were stored, which is 16 here although 20 were put.
        uint16_t n = c.collect ? collect_end() : 0;
        EXPECT_EQ(std::string((char*)w.st->header, n), c.collected) << c.name;
        EXPECT_EQ(w.h.output_bytes(), "[" + c.output) << c.name;
        // Also called in the cases that never opened a scratch file, where it must succeed and add
        // nothing.
        EXPECT_EQ(append_scratch(), ST_OK);
        EXPECT_EQ(w.h.output_bytes(), "[" + c.output + c.scratch_bytes) << c.name << ": the scratch follows at the end";
        EXPECT_EQ(w.h.open_files(), 1u) << c.name << ": the scratch file is closed";
        EXPECT_EQ(finish_export(&w.h.cc), ST_OK);
        EXPECT_EQ(w.h.live_blocks(), 0u);
    }
}

TEST(SmallOutputKit, AWordKeepsItsTwoBytesTogether)
{
    struct {
        uint8_t order;
        uint16_t room;  // free bytes left in the buffer
        std::string collected_tail, output;
    } cases[] = {
        {SOK_WORD_MSB, 2, "\x12\x34", ""},
        {SOK_WORD_LSB, 2, "\x34\x12", ""},
        {SOK_WORD_MSB, 1, "", "\x12\x34"},
    };
    for (auto& c : cases) {
        Writer w(config_for(c.order));
        collect_begin(w.st->header);
        // Fills the buffer until exactly c.room bytes are free.
        w.put(std::string(16 - c.room, '.'));
        // With one byte free neither half may be stored: the buffer keeps its 15 dots and both
        // bytes go on to the output. A split word would leave its halves in two different places.
        write_word(0x1234);
        uint16_t n = collect_end();
        EXPECT_EQ(std::string((char*)w.st->header, n), std::string(16 - c.room, '.') + c.collected_tail);
        EXPECT_EQ(w.h.output_bytes(), c.output);
    }
}

TEST(SmallOutputKit, OutputWrappersWriteStraightToTheOutput)
{
    Writer w(config_for(SOK_WORD_LSB));
    // Collection is on throughout and must stay empty, which shows that these writers ignore the
    // routing that put_byte follows.
    collect_begin(w.st->header);
    write_out_byte('a');
    write_out_word(0x4241);
    EXPECT_EQ(unwrite_out_byte(), 'B');
    write_out_word_msb(0x4344);
    write_out_word_lsb(0x4546);
    EXPECT_EQ(collect_end(), 0);
    // The word 0x4241 goes out low byte first as "AB", and the unwrite takes the 'B' back. Then
    // 0x4344 high byte first gives "CD" and 0x4546 low byte first gives "FE".
    EXPECT_EQ(w.h.output_bytes(), "aACDFE");
}

Status refuse_open(HostFile**, const char*, uint16_t) { return HOST_OPEN_FAILED; }

TEST(SmallOutputKit, AScratchFileThatCannotBeMadeIsAFailedWrite)
{
    Writer w;
    // Replaced only after the Writer has set up its output, so the scratch file is the one whose
    // opening fails.
    w.h.services.open_file = refuse_open;
    route_to_scratch(true);
    EXPECT_EQ(put_byte('n'), HOST_OPEN_FAILED);
    route_to_scratch(false);
    // put_byte reports on its own write, which succeeds, while output_status and finish_export
    // keep the earlier failure.
    EXPECT_EQ(put_byte('x'), ST_OK);
    EXPECT_EQ(output_status(), HOST_OPEN_FAILED) << "the lost note stays reported";
    EXPECT_EQ(finish_export(&w.h.cc), HOST_OPEN_FAILED);
}

// The scratch file is copied a block at a time: a failed second read leaves the first block
// written and the failure reported.
TEST(SmallOutputKit, AScratchReadFailureIsNotTakenForItsEnd)
{
    FaultPlan f;
    f.fail_read = 2;
    Writer w(config_for(), f);
    route_to_scratch(true);
    std::string note;
    // Ten bytes more than one piece, so copying needs a second read, the one set to fail. Taking
    // that failure for the end of the file would silently lose those ten bytes.
    for (uint32_t i = 0; i < SOK_SCRATCH_PIECE + 10; i++) note += (char)('a' + i % 26);
    w.put(note);
    EXPECT_EQ(append_scratch(), HOST_READ_FAILED);
    EXPECT_EQ(w.h.output_bytes(), note.substr(0, SOK_SCRATCH_PIECE));
    EXPECT_EQ(w.h.open_files(), 1u);
}

// A scratch file of several blocks, and an empty one, are appended whole and in order.
TEST(SmallOutputKit, AppendedScratchKeepsEveryByte)
{
    // The sizes lie around the piece length. At exactly one piece a full read is followed by
    // nothing more, and the last size ends in a partial piece after three full ones.
    for (uint32_t size : {0u, 1u, (uint32_t)SOK_SCRATCH_PIECE - 1, (uint32_t)SOK_SCRATCH_PIECE,
                          3u * SOK_SCRATCH_PIECE + 5}) {
        Writer w;
        w.put("body|");
        route_to_scratch(true);
        std::string note;
        // The pattern starts with a zero byte and meets more of them, so a copy that treated the
        // note as a C string would come out short.
        for (uint32_t i = 0; i < size; i++) note += (char)(i * 7 % 251);
        w.put(note);
        route_to_scratch(false);
        EXPECT_EQ(append_scratch(), ST_OK) << size;
        EXPECT_EQ(w.h.output_bytes(), size ? "body|" + note : std::string("body|")) << size;
        EXPECT_EQ(w.h.open_files(), 1u) << size;
        EXPECT_EQ(finish_export(&w.h.cc), ST_OK);
    }
}

// put_bytes routes as put_byte does byte by byte: into the collection buffer while it has room,
// the scratch file, the output, and in the buffered form across the gathered block's end.
TEST(SmallOutputKit, PutBytesRoutesAsPutByteDoes)
{
    std::string run;
    for (uint32_t i = 0; i < 3 * SOK_BLOCK_SIZE + 17; i++) run += (char)('A' + i % 23);
    // Form 0 goes to the output, 1 to the collection buffer, 2 to the scratch file, 3 is a short
    // run of 20 bytes and 4 uses the buffered output.
    for (int form = 0; form < 5; form++) {
        std::string outputs[2], collected[2];
        for (int runs = 0; runs < 2; runs++) {
            SmallOutputConfig c = config_for();
            if (form == 4) c.flags = SOK_BUFFERED;
            Writer w(c);
            if (form == 4) {  // past the direct start, so that the bytes are gathered
                std::string start(SOK_DIRECT_BYTES + 3, '.');
                w.put(start);
            }
            if (form == 1) collect_begin(w.st->header);
            if (form == 2) route_to_scratch(true);
            const std::string piece = form == 3 ? run.substr(0, 20) : run;
            // The second pass hands over the piece in one call and the first byte by byte. The
            // length argument has 16 bits, so a piece must stay below 65536 bytes.
            if (runs) EXPECT_EQ(put_bytes((const uint8_t*)piece.data(), (uint16_t)piece.size()), ST_OK);
            else w.put(piece);
            uint16_t n = form == 1 ? collect_end() : 0;
            collected[runs] = std::string((char*)w.st->header, n);
            route_to_scratch(false);
            append_scratch();
            // Has to come before the output is read, because in the buffered form the last
            // gathered bytes may not have been written yet.
            EXPECT_EQ(finish_export(&w.h.cc), ST_OK);
            outputs[runs] = w.h.output_bytes();
        }
        EXPECT_EQ(outputs[1], outputs[0]) << "form " << form;
        EXPECT_EQ(collected[1], collected[0]) << "form " << form;
    }
}

// Output bytes, notes to the scratch file, header bytes past the buffer, then the scratch appended.
void write_scenario(Writer& w)
{
    w.put("body ");
    route_to_scratch(true);
    w.put("note");
    route_to_scratch(false);
    collect_begin(w.st->header);
    // The first 16 characters, "a header longer " with its last space, are collected and "than
    // sixteen" goes on to the output, because scratch routing was switched off before.
    w.put("a header longer than sixteen");
    collect_end();
    write_word(0x0D0A);
    // The note was written second but ends up last, which gives "body than sixteen", a line end
    // and then "note".
    append_scratch();
}

TEST(SmallOutputKit, FailingTheNthWriteGivesItsStatusAndLeaksNothing)
{
    uint32_t writes;
    {
        Writer w;
        write_scenario(w);
        EXPECT_EQ(output_status(), ST_OK);
        EXPECT_EQ(w.h.output_bytes(), "body than sixteen\r\nnote");
        // The run without a fault counts the writes, so the loop below can fail each of them once
        // without the number being fixed here.
        writes = w.h.ctx.writes;
    }
    // At least 5 + 12 + 2 = 19 bytes go to the output one at a time. The check also keeps the loop
    // from passing without having tested anything.
    ASSERT_GE(writes, 19u);
    for (uint32_t n = 1; n <= writes; n++) {
        FaultPlan f;
        f.fail_write = n;
        Writer w(config_for(), f);
        write_scenario(w);
        EXPECT_EQ(output_status(), ST_WRITE_FAILED) << "write " << n;
        EXPECT_EQ(finish_export(&w.h.cc), ST_WRITE_FAILED) << "write " << n;
        EXPECT_EQ(w.h.live_blocks(), 0u) << "write " << n;
        EXPECT_EQ(w.h.open_files(), 1u) << "write " << n << ": only the output is left";
    }
}

TEST(SmallOutputKit, SkipRegionToggleFlipsOnTheRegionsOfTheMember)
{
    struct {
        const char* name;
        uint8_t skip;
        uint8_t code, sub_code, data0;
        bool toggles;
    } cases[] = {
        {"watermark A", 0, TK_GROUP_HF, TK_HF_WATERMARK_A, 0, true},
        {"watermark B", 0, TK_GROUP_HF, TK_HF_WATERMARK_B, 0, true},
        {"header", SOK_SKIP_NOTES | SOK_SKIP_COMMENT, TK_GROUP_HF, TK_HF_HEADER_A, 0, false},
        {"caption", 0, TK_GROUP_MARK, TK_MARK_CAPTION, 0, true},
        {"hidden text", 0, TK_GROUP_MARK, TK_MARK_HIDDEN, 0x80, true},
        {"bookmark", 0, TK_GROUP_MARK, TK_MARK_BOOKMARK, 0, false},
        {"authority entry with a category", 0, TK_GROUP_GEN, TK_GEN_TOA_ENTRY, '3', true},
        {"authority entry without a category", 0, TK_GROUP_GEN, TK_GEN_TOA_ENTRY, ' ', false},
        {"note, notes dropped", SOK_SKIP_NOTES, TK_GROUP_NOTE, TK_NOTE_ENDNOTE, 0, true},
        {"note, notes written", SOK_SKIP_COMMENT, TK_GROUP_NOTE, TK_NOTE_FOOTNOTE, 0, false},
        {"comment, comments dropped", SOK_SKIP_COMMENT, TK_GROUP_MISC, TK_MISC_COMMENT, 1, true},
        {"comment, comments written", SOK_SKIP_NOTES, TK_GROUP_MISC, TK_MISC_COMMENT, 1, false},
        {"text", 0xFF, TK_TEXT, 0, 0, false},
    };
    for (auto& c : cases) {
        Writer w(config_for(SOK_WORD_MSB, SOK_DECIMAL_16BIT, c.skip));
        // Some tokens are judged by their data as well as their codes: an authority entry is
        // dropped with '3' in its first byte but not with a space.
        w.h.buffer[0] = c.data0;
        w.h.token.code = c.code;
        EXPECT_EQ(skip_region_toggle(c.code, c.sub_code), c.toggles) << c.name << ": opening";
        // The same token opens and closes a region. A dropped region answers true at its opening
        // and false at its closing; one that is written answers false both times, whatever the
        // other skip flags say.
        EXPECT_FALSE(skip_region_toggle(c.code, c.sub_code)) << c.name << ": closing";
    }
}

TEST(SmallOutputKit, CharacterWritersTakeTheRightCharacter)
{
    struct {
        const char* name;
        bool alt;
        std::string data;
        std::string chars;
    } cases[] = {
        {"extended character", false, std::string("\x41\x04", 2), "<4,65>"},
        {"alternative, normal form", true, std::string("\x00\x2D\x01\x2E\x02", 5), "<1,45>"},
        {"alternative, hyphenated form", true, std::string("\x01\x2D\x01\x2E\x02", 5), "<2,46>"},
        {"alternative, no character", true, std::string("\x01\x2D\x01\x00\x00", 5), ""},
        {"alternative, both zero", true, std::string("\x00\x00\x00\x00\x00", 5), ""},
    };
    for (auto& c : cases) {
        Writer w;
        // For the alternative token the first byte chooses between two pairs of number and set:
        // with 00 the pair 2D 01 gives "<1,45>", with 01 the pair 2E 02 gives "<2,46>". A chosen
        // pair of zeros must not reach the character writer at all.
        memcpy(w.h.buffer, c.data.data(), c.data.size());
        c.alt ? put_alt_char() : put_ext_char();
        EXPECT_EQ(g_chars, c.chars) << c.name;
    }
}

TEST(SmallOutputKit, DecimalsAndCountedStringsPerForm)
{
    struct {
        uint8_t form;
        int32_t value;
        // The 8-bit form keeps only the low byte, so 300 becomes 300 - 256 = 44, and it writes
        // nothing for zero. The EBCDIC form also writes nothing for zero or below, and its digits
        // are 0xF0 plus the digit.
        std::string written;
    } numbers[] = {
        {SOK_DECIMAL_8BIT, 0, ""},          {SOK_DECIMAL_8BIT, 7, "7"},     {SOK_DECIMAL_8BIT, 300, "44"},
        {SOK_DECIMAL_16BIT, 0, "0"},        {SOK_DECIMAL_16BIT, 65535, "65535"}, {SOK_DECIMAL_16BIT, 1200, "1200"},
        {SOK_DECIMAL_EBCDIC, 0, ""},        {SOK_DECIMAL_EBCDIC, -4, ""},  {SOK_DECIMAL_EBCDIC, 305, "\xF3\xF0\xF5"},
    };
    for (auto& c : numbers) {
        Writer w(config_for(SOK_WORD_MSB, c.form));
        put_decimal(c.value);
        EXPECT_EQ(w.h.output_bytes(), c.written) << (int)c.form << " " << c.value;
    }
    struct {
        // The first byte is the count, and 0xFF writes nothing instead of 255 bytes. The literals
        // are split after the escape because the letters that follow are hex digits and would be
        // read as part of it.
        std::string text, written;
    } strings[] = {{std::string("\x03" "abcd", 5), "abc"}, {std::string("\x00" "ab", 3), ""}, {"\xFF" "ab", ""}};
    for (auto& c : strings) {
        Writer w;
        put_counted_string((const uint8_t*)c.text.data());
        EXPECT_EQ(w.h.output_bytes(), c.written);
    }
}

// The buffered form writes the same bytes as the engine's own writes, past the direct start and
// across block ends: bytes, words, unwrites, tells and patches before and inside what is gathered.
void buffered_scenario(std::string* tells)
{
    for (uint32_t i = 0; i < 3 * SOK_DIRECT_BYTES; i++) {
        // Takes the top four bits of a wrapping product, giving a scattered but repeatable
        // operation from 0 to 15. Nine of the sixteen values write one byte, so the output grows
        // in spite of the unwrites.
        uint32_t op = (i * 2654435761u) >> 28;
        if (op < 9) {
            write_out_byte((uint8_t)(i * 7));
        } else if (op < 11) {
            write_out_word_msb((uint16_t)i);
        } else if (op < 12) {
            write_out_word_lsb((uint16_t)i);
        } else if (op < 13) {
            *tells += std::to_string(tell_output()) + " ";
        } else if (op < 14) {
            unwrite_out_byte();
        } else {
            uint32_t end = tell_output();
            // The first patch reaches back as far as end - 9 and the last one starts at end - 2.
            // With at least ten bytes written, each of them stays inside the output.
            if (end < 10) continue;
            poke_output_byte(end - 1 - i % 9, (uint8_t)i);  // a patch of recent bytes
            poke_output_word(end / 2, (uint16_t)i);          // and of long-written ones
            poke_output_word(end - 2, (uint16_t)(i * 3));    // and one that ends the output
        }
    }
}

TEST(SmallOutputKit, BufferedWritesGiveTheEngineWritesOutput)
{
    std::string out[2], tells[2];
    uint32_t writes[2] = {0, 0};
    for (int b = 0; b < 2; b++) {
        SmallOutputConfig c = config_for();
        c.flags = b ? SOK_BUFFERED : 0;
        Writer w(c);
        buffered_scenario(&tells[b]);
        // Writes out what is still gathered, so the output is complete only after this call.
        EXPECT_EQ(finish_export(&w.h.cc), ST_OK);
        EXPECT_EQ(w.h.live_blocks(), 0u);
        out[b] = w.h.output_bytes();
        writes[b] = w.h.ctx.writes;
    }
    // The positions must agree too: the buffered form has to count bytes it has gathered but not
    // yet written.
    EXPECT_EQ(tells[1], tells[0]);
    ASSERT_EQ(out[1].size(), out[0].size());
    // Compared as a plain truth value, so a mismatch does not print two long binary strings.
    EXPECT_TRUE(out[1] == out[0]);
    EXPECT_LT(writes[1], writes[0] / 2) << "the gathered part costs a write per block";
}

// A failed write of a gathered block, the last one at the end included, is the kit's status.
TEST(SmallOutputKit, BufferedWriteFailuresAreKept)
{
    // The direct start and several gathered blocks after it.
    const uint32_t total = SOK_DIRECT_BYTES + 4u * SOK_BLOCK_SIZE + 100;
    uint32_t writes = 0;
    {
        SmallOutputConfig c = config_for();
        c.flags = SOK_BUFFERED;
        Writer w(c);
        for (uint32_t i = 0; i < total; i++) write_out_byte('a');
        EXPECT_EQ(finish_export(&w.h.cc), ST_OK);
        // Read after finish_export, so the count includes the final write of the bytes still
        // gathered.
        writes = w.h.ctx.writes;
    }
    const uint32_t direct = SOK_DIRECT_BYTES;
    // Fails the last write of the direct start, the first and third after it, and the very last
    // one, which belongs to finish_export. That last failure can only be seen in the value
    // finish_export itself returns.
    for (uint32_t n : {direct, direct + 1, direct + 3, writes}) {
        FaultPlan f;
        f.fail_write = n;
        SmallOutputConfig c = config_for();
        c.flags = SOK_BUFFERED;
        Writer w(c, f);
        for (uint32_t i = 0; i < total; i++) write_out_byte('a');
        EXPECT_EQ(finish_export(&w.h.cc), ST_WRITE_FAILED) << "write " << n << " of " << writes;
        EXPECT_EQ(w.h.live_blocks(), 0u) << n;
    }
}

}  // namespace

namespace {

// Bytes enough for two sixteen-byte groups, an eight-byte group and a tail.
const uint16_t kGroupsLength = 43;

// Every byte value, at every place in the sixteen- and eight-byte groups and beside every other
// kind of byte, comes out as the byte-wise rule says.
TEST(SmallOutputKit, CopyPrintableMatchesTheByteRule)
{
    // These values sit on both sides of the limits 0x20 and 0x7F, with 0x80 and 0xFF for the top
    // bit. A group-wise test that let a carry or borrow pass from one byte to the next would go
    // wrong beside them.
    const uint8_t neighbours[] = {'a', 0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF};
    for (uint8_t nb : neighbours) {
        for (int v = 0; v < 256; v++) {
            for (uint16_t at = 0; at < kGroupsLength; at++) {
                uint8_t from[kGroupsLength], to[kGroupsLength];
                memset(from, nb, sizeof from);
                from[at] = (uint8_t)v;
                copy_printable(to, from, sizeof from);
                // Checks the whole copy and not just the changed place, because an error in a
                // group would show in the neighbours.
                for (int i = 0; i < kGroupsLength; i++) {
                    uint8_t want = from[i] >= 0x20 && from[i] < 0x7F ? from[i] : ' ';
                    ASSERT_EQ(to[i], want) << "value " << v << " at " << at << " beside " << (int)nb;
                }
            }
        }
    }
}

}  // namespace

namespace {

// The printable run ends at the first byte outside printable ASCII or equal to the avoided one.
TEST(SmallOutputKit, PrintablePrefixStopsAtTheFirstOtherByte)
{
    // '~' is 0x7E, the last printable byte, right beside the limit. Avoiding 0x00 adds no new
    // stop, since that byte is already outside the printable range.
    const uint8_t avoids[] = {'*', '~', 0x00};
    for (uint8_t avoid : avoids) {
        for (int v = 0; v < 256; v++) {
            for (uint16_t at = 0; at < kGroupsLength; at++) {
                uint8_t from[kGroupsLength];
                // The filler 'a' is printable and is none of the avoided bytes, so only the byte
                // at the tested place can end the run.
                memset(from, 'a', sizeof from);
                from[at] = (uint8_t)v;
                bool stops = v < 0x20 || v >= 0x7F || v == avoid;
                // The result is the length of the run before the stopping byte: a '*' at place 5
                // with '*' avoided gives 5, and a run that nothing stops gives the full 43.
                EXPECT_EQ(printable_prefix(from, sizeof from, avoid), stops ? at : kGroupsLength)
                    << "value " << v << " at " << at << " avoiding " << (int)avoid;
            }
        }
    }
}

}  // namespace

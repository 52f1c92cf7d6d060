// wp5_formula_test.cpp - WordPerfect 5.1 cell formulas: the file's postfix bytes decode into the
// neutral infix form and encode back to the same bytes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "wp5_code_ref.h"
#include "wp5_formula.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Clears the block with calloc and reports failure as 24, the same status failing_allocate gives,
// so both stand in for the engine's allocator.
Status test_allocate(void** out, uint32_t size)
{
    *out = calloc(1, size);
    return *out ? 0 : 24;
}
// Takes the address of the caller's pointer and nulls it, so releasing the same pointer twice does
// nothing the second time.
Status test_release(void** block)
{
    free(*block);
    *block = nullptr;
    return 0;
}
Status failing_allocate(void** out, uint32_t) { *out = nullptr; return 24; }

// Decodes in place: the file bytes go into the cell's formula field and the result is read back
// from there, cut to formula_length. The bytes must fit the field, as nothing checks the size. An
// empty result means that no formula came out.
Bytes decode(const Bytes& file, Wp5Allocate allocate = test_allocate)
{
    static TableCellRecord cell;
    // The cell is static, so without this the formula and length of the previous case would still
    // be there.
    memset(&cell, 0, sizeof cell);
    memcpy(cell.formula, file.data(), file.size());
    wp5_decode_formula(&cell, (uint16_t)file.size(), allocate, test_release);
    return Bytes(cell.formula, cell.formula + cell.formula_length);
}

// Encodes in place as well. The returned length decides what is compared, so a refused formula,
// with length 0, gives empty Bytes whatever is left in the buffer.
Bytes encode(const Bytes& neutral)
{
    uint8_t buf[CELL_FORMULA_MAX] = {0};
    memcpy(buf, neutral.data(), neutral.size());
    uint16_t n = wp5_encode_formula(buf, (uint16_t)neutral.size());
    return Bytes(buf, buf + n);
}

// The neutral number item: 30, the value as a double, the character count, the characters.
Bytes number(double value, const std::string& text)
{
    // Byte 10 stays 0, between the count and the characters. The item for 2 is 12 bytes long: 11
    // and one character.
    Bytes b(11 + text.size(), 0);
    b[0] = FORMULA_NUMBER;
    memcpy(&b[1], &value, 8);
    b[9] = (uint8_t)text.size();
    if (!text.empty()) memcpy(&b[11], text.data(), text.size());
    return b;
}

// A braced list such as {3} becomes a run of that one byte and {2, 2} a run of two, so operators
// can be mixed with whole number items.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Wp5Formula, DecodeAndEncodeGiveBackTheFileBytes)
{
    // The first byte of these one-digit numbers is 0xC1 plus the digit: 0xC3 is 2, and 0xC1 in the
    // next test is 0.
    const Bytes two = {0xC3, 0xF0, 1, 1}, three = {0xC4, 0xF0, 1, 1}, four = {0xC5, 0xF0, 1, 1};
    // Postfix needs no brackets, so 23 and 24 exist in the neutral form alone and must be added
    // around a weaker operand: 1 2 + 3 * becomes (1 + 2) * 3. The same goes for a difference on
    // the right of a minus, where leaving them out would change the value.
    struct {
        const char* name;
        Bytes file;
        Bytes neutral;
    } cases[] = {
        {"2 * 3", cat({two, three, {3}}), cat({number(2, "2"), {3}, number(3, "3")})},
        {"(1 + 2) * 3", cat({{0xC2, 0xF0, 1, 1}, two, {1}, three, {3}}),
         cat({{23}, number(1, "1"), {1}, number(2, "2"), {24}, {3}, number(3, "3")})},
        {"2 - (3 - 4)", cat({two, three, four, {2, 2}}),
         cat({number(2, "2"), {2}, {23}, number(3, "3"), {2}, number(4, "4"), {24}})},
        {"12.5", {0xC2, 0x3E, 0x6F, 1}, number(12.5, "12.5")},
        {"column total 2", {0xA3}, {14, 1, 2, 1, 64, 0, 0, 0, 0}},
        {"cell reference", {0xA6, 1, 2, 3, 4}, {64, 1, 2, 3, 4}},
        {"small reference", {0x85}, {65, 0, 0, 4, 0}},
        {"negated reference", {0x85, 5}, {5, 65, 0, 0, 4, 0}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(decode(c.file), c.neutral) << c.name;
        EXPECT_EQ(encode(c.neutral), c.file) << c.name;
    }
}

TEST(Wp5Formula, OneWayCases)
{
    EXPECT_EQ(decode({0xD0}), (Bytes{FORMULA_ZERO}));
    EXPECT_EQ(decode({0xC1, 0xF0, 1, 1}), (Bytes{FORMULA_ZERO}));  // the number 0
    EXPECT_EQ(encode({FORMULA_ZERO}), (Bytes{0xC1, 0xF0, 1, 1}));
    // The sign is not part of the number: 5 is written as 0xC6 and the negation follows as
    // operator byte 5, as in the negated reference above.
    EXPECT_EQ(encode(number(-5, "-5")), (Bytes{0xC6, 0xF0, 1, 1, 5}));
    EXPECT_EQ(encode(number(123456789, "123456789")), (Bytes{0xC2, 0x34, 0x56, 0x78}));  // seven digits kept
    EXPECT_EQ(encode({65, 0, 0, 40, 0}), Bytes{});        // a small reference above 31
    // Differs from the column total of the first test in its last byte alone, 1 instead of 0.
    EXPECT_EQ(encode({14, 1, 2, 1, 64, 0, 0, 0, 1}), Bytes{});  // not a column total
    EXPECT_EQ(encode({99}), Bytes{});
    EXPECT_EQ(decode({3}), Bytes{});                       // an operator without operands
    EXPECT_EQ(decode({0xC3, 0xF0, 1, 1}, failing_allocate), Bytes{});  // no work area: no formula
}

TEST(Wp5CodeRef, Lookups)
{
    struct {
        uint8_t code, next;
        uint16_t number;
    } cases[] = {{0xC3, 0x0C, 0xFC72}, {0x8A, 0x55, 0xFB35}, {0xC1, 0x80, 0xFC39}, {0x01, 0x00, 0},
                 {0x03, 0x00, 0xFC1C}, {0xDE, 0x64, 0xFBE8}, {0xFF, 0xFF, 0}};
    for (auto& c : cases) EXPECT_EQ(wp5_lookup_code_ref(c.code, c.next), c.number) << std::hex << (int)c.code;
    // Shared by the reverse lookups below, so each check has to follow its own lookup directly.
    uint8_t code = 0, sub = 0;
    ASSERT_TRUE(wp5_lookup_code_number(0xFC72, &code, &sub));
    EXPECT_EQ(code, 0xC3);
    EXPECT_EQ(sub, 0x0C);
    ASSERT_TRUE(wp5_lookup_code_number(0xFBE3, &code, &sub));
    EXPECT_EQ(sub, 0x22);
    ASSERT_TRUE(wp5_lookup_code_number(0xFB86, &code, &sub));
    EXPECT_EQ(sub, 0x00);
    EXPECT_FALSE(wp5_lookup_code_number(0xFB20, &code, &sub));
}

}  // namespace

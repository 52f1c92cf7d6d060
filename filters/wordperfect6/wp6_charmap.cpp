// wp6_charmap.cpp - the character-set mapping of the WordPerfect 6 reader: sets 1, 2, 5, 8, 9, 10,
// 11 and 13 are renumbered, the others pass unchanged.
#include "wp6_charmap.h"

namespace {

const uint16_t SPACE = 0x0020;

// A run of numbers first..last moved by delta (result NONE: no counterpart, the space).
struct Shift {
    uint8_t first, last;
    int16_t delta;  // NONE: no counterpart
};
enum : int16_t { NONE = 0x7FFF };

uint16_t in_set(uint8_t set, int v) { return (uint16_t)(set << 8 | (uint8_t)v); }

// Looks n up in a table of runs of one set; no run: unchanged.
uint16_t shift(uint8_t set, uint8_t n, const Shift* t, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        if (n >= t[i].first && n <= t[i].last) return t[i].delta == NONE ? SPACE : in_set(set, n + t[i].delta);
    return in_set(set, n);
}

// Tables for single numbers are written as runs of one with the delta to the target.
#define ONE(n, to) {n, n, (int16_t)((to) - (n))}

// The modifier letters the 5.x set lacks take the numbers no character is moved to; the circumflex,
// caron and tilde (23..25) are set 1's spacing forms (mapped in wp6_map_char).
const Shift SET2[] = {{0, 1, 26}, {2, 3, 9}, ONE(4, 21), ONE(5, 4), ONE(6, 13), ONE(7, 23), ONE(8, 22),
                      ONE(9, 25), ONE(10, 28), ONE(11, 30), ONE(12, 32), ONE(13, 9), {14, 15, 24},
                      {16, 21, 29}, ONE(22, 20), ONE(26, 3), ONE(27, 2), ONE(28, 5), ONE(30, 0), ONE(32, 1),
                      {38, 39, -22}, ONE(45, 24), ONE(46, 7), ONE(47, 6), ONE(48, 10), {49, 50, -35},
                      ONE(51, 19), ONE(52, 18)};
// Sets 5 and 10 hold characters that the 5.x sets lack (the white card suits, Kazakh and other
// Cyrillic letters): they take the numbers that no character of the set is moved to.
const Shift SET5[] = {ONE(0, 170),  ONE(1, 169),  ONE(2, 168),  ONE(3, 171),  ONE(21, 33),  ONE(23, 34),
                      ONE(30, 37),  ONE(33, 43),  ONE(34, 51),  ONE(37, 30),  ONE(43, 21),  ONE(51, 23),
                      ONE(168, 2),  ONE(169, 1),  ONE(170, 0),  ONE(171, 3)};
const Shift SET8[] = {ONE(52, 200), ONE(53, 52), ONE(54, 201), ONE(55, 53), ONE(56, 202), ONE(57, 54),
                      ONE(58, 203), ONE(59, 55), ONE(60, 207), ONE(61, 56), ONE(62, 204), ONE(63, 57),
                      ONE(64, 205), ONE(65, 58), ONE(66, 208), ONE(67, 59), ONE(68, 206), {69, 74, -9},
                      ONE(75, 39), {76, 80, -10}, {81, 82, 113}, {83, 112, -12}, ONE(113, 97), {114, 120, -13},
                      ONE(121, 104), {122, 128, -14}, ONE(129, 111), {130, 149, -15}, ONE(150, 131),
                      {151, 157, -16}, ONE(158, 138), {159, 178, -17}, ONE(179, 209), ONE(180, 35),
                      {181, 204, -19}, ONE(205, 182), {206, 212, -20}, ONE(213, 189), ONE(214, 193),
                      {215, 255, -19}};
const Shift SET9[] = {ONE(52, 117), {53, 85, -1}, ONE(86, 115), {87, 95, -2}, ONE(96, 118), {97, 110, -3},
                      ONE(111, 116), {112, 118, -4}};  // 119 on: the numbers the moved ones leave free
const Shift SET10[] = {{66, 67, 86},     {68, 69, 2},      {70, 71, -4},     {72, 73, 82},     {74, 75, -6},
                       {76, 77, 80},     {78, 79, -6},     {80, 81, 78},     {82, 83, -8},     {84, 85, 18},
                       {86, 87, 76},     {88, 91, -12},    {92, 93, 14},     {94, 95, -14},    {96, 97, -8},
                       {98, 103, 70},    {104, 105, -22},  {106, 107, 68},   {108, 109, -24},  {110, 113, 66},
                       {114, 115, -28},  {116, 117, -26},  {118, 133, 62},   {134, 135, -42},  {136, 139, 60},
                       {140, 141, -36},  {142, 143, -48},  {144, 145, -36},  {146, 147, -46},  {148, 149, 52},
                       {152, 155, -56},  {156, 159, -46},  {162, 163, -48},  {168, 201, -52}};
const Shift SET11[] = {ONE(0, 92),    {1, 2, 86},   ONE(3, 93),    ONE(5, 181),   {6, 10, 94},  {11, 13, 95},
                       ONE(14, 105),  ONE(15, 97),  {16, 25, 96},  {26, 30, 101}, {31, 35, 106}, {36, 45, 111},
                       {46, 59, 121}, ONE(60, 182), {61, 62, 37}};
const Shift SET13[] = {ONE(37, 171), {38, 41, -1}, {42, 46, 147}, {47, 160, -6}, {161, 162, -10},
                       {163, 178, -8}, {179, 180, 8}, {181, 255, -9}};
#undef ONE

#define N(t) (sizeof(t) / sizeof(t[0]))

uint16_t set1(uint8_t n)
{
    switch (n) {
    case 24: return in_set(2, 8);
    case 234: return 69;
    case 235: return 101;
    case 236: case 238: return 73;
    case 237: return 105;
    case 239: return in_set(1, 24);
    case 240: return 79;
    case 241: return 111;
    default: return in_set(1, n);
    }
}

}  // namespace

uint16_t wp6_map_char(uint8_t set, uint8_t n)
{
    switch (set) {
    case 1: return set1(n);
    case 2:
        if (n == 23) return in_set(1, 3);
        if (n == 24) return in_set(1, 19);
        if (n == 25) return in_set(1, 2);
        return shift(2, n, SET2, N(SET2));
    case 5: return shift(5, n, SET5, N(SET5));
    case 8: return shift(8, n, SET8, N(SET8));
    case 9: return shift(9, n, SET9, N(SET9));
    case 10: return shift(10, n, SET10, N(SET10));
    case 11: return n == 4 ? in_set(6, 31) : shift(11, n, SET11, N(SET11));
    case 13: return shift(13, n, SET13, N(SET13));
    default: return in_set(set, n);
    }
}

// ---- the writer's direction ---------------------------------------------------------------------------

namespace {

const uint8_t OUT_SET2[28] = {30, 32, 27, 26, 5, 28, 47, 46, 0, 13, 48, 2, 3, 6,
                              49, 50, 38, 39, 52, 51, 22, 4, 8, 7, 45, 9, 0, 1};
// Numbers 28..50: the modifier letters the 5.x set lacks (0: none).
const uint8_t OUT_SET2_FREE[23] = {10, 0, 11, 0, 12, 0, 0, 0, 0, 0, 14, 15, 0, 0, 0, 0, 0, 16, 17, 18, 19, 20, 21};
const uint8_t OUT_SET8[17] = {214, 81, 82, 215, 216, 217, 218, 52, 54, 56, 58, 62, 64, 68, 60, 66, 179};
const uint8_t OUT_SET10[50] = {70,  71,  74,  75,  68,  69,  78,  79,  82,  83,  88,  89,  90,
                               91,  94,  95,  104, 105, 108, 109, 114, 115, 96,  97,  116, 117,
                               134, 135, 142, 143, 152, 153, 154, 155, 146, 147, 84,  85,  140,
                               141, 92,  93,  144, 145, 156, 157, 158, 159, 162, 163};
// Numbers 152..201: the characters the 5.x set lacks (0: none).
const uint8_t OUT_SET10_FREE[50] = {66,  67,  72,  73,  76,  77,  80,  81,  0,   0,   86,  87,  0,
                                    0,   0,   0,   98,  99,  100, 101, 102, 103, 106, 107, 110, 111,
                                    112, 113, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128,
                                    129, 130, 131, 132, 133, 136, 137, 138, 139, 148, 149};
const uint8_t OUT_SET11[100] = {6,   7,   8,   9,   10,  14,  11,  12,  13,  72,  21,  24,  16,  17,  18,
                                19,  20,  21,  22,  23,  24,  25,  85,  86,  87,  88,  89,  26,  27,  28,
                                29,  30,  90,  91,  92,  93,  94,  31,  32,  33,  34,  35,  95,  96,  97,
                                98,  99,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  105, 106, 107,
                                108, 109, 169, 170, 171, 172, 173, 46,  47,  48,  49,  50,  51,  52,  53,
                                54,  55,  56,  57,  58,  59,  5,   60,  255, 255, 255, 255, 1,   2,   1,
                                2,   255, 0,   3,   255, 255, 255, 15,  61,  62};

// The first range whose lower bound is at most n gives the amount to add.
struct Step {
    uint8_t from;
    int16_t add;
};
int step(uint8_t n, const Step* t, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        if (n >= t[i].from) return n + t[i].add;
    return n;
}
const Step STEP8[] = {{186, 20}, {162, 19}, {142, 17}, {135, 16}, {115, 15},
                      {108, 14}, {101, 13}, {71, 12},  {66, 10},  {60, 9}};
const Step STEP9[] = {{119, 0}, {108, 4}, {94, 3}, {85, 2}, {52, 1}};
const Step STEP13[] = {{194, 0}, {189, -147}, {187, -8}, {172, 9}, {171, -134}, {155, 8}, {41, 6}, {37, 1}};

uint16_t set11_table(uint8_t n)
{
    if (n >= 192) return 0xFFFF;
    if (n >= 185) return 0;
    if (n >= 183) return 255;
    return OUT_SET11[n < 100 ? n : n - 100];
}

}  // namespace

unsigned wp6_unmap_char(uint8_t set, uint8_t n, uint16_t out[2])
{
    int v = n;
    if (set > WP6_LAST_SET) return 0;  // CJK and the other sets WordPerfect 6 has no set for
    switch (set) {
    case 1:
        if (n == 24) v = 239;
        break;
    case 2:
        if (n == 8) {
            out[0] = in_set(1, 24);
            return 1;
        }
        if (n == 19) {  // the right single quote (the engine's form of U+2019) is the typographic one
            out[0] = in_set(4, 28);
            return 1;
        }
        if (n < 28) v = OUT_SET2[n];
        else if (n <= 50 && OUT_SET2_FREE[n - 28]) v = OUT_SET2_FREE[n - 28];
        break;
    case 5: {
        static const uint8_t PAIRS[16][2] = {{0, 170}, {1, 169}, {2, 168}, {3, 171}, {21, 43}, {23, 51},
                                             {30, 37}, {33, 21}, {34, 23}, {37, 30}, {43, 33}, {51, 34},
                                             {168, 2}, {169, 1}, {170, 0}, {171, 3}};
        for (const auto& p : PAIRS)
            if (p[0] == n) v = p[1];
        break;
    }
    case 8:
        if (n >= 193 && n <= 209) v = OUT_SET8[n - 193];
        else if (n >= 52 && n <= 59) v = 53 + 2 * (n - 52);
        else if (n >= 60 && n <= 192) v = step(n, STEP8, sizeof STEP8 / sizeof STEP8[0]);
        break;
    case 9:
        if (n == 115) v = 86;
        else if (n == 116) v = 111;
        else if (n == 117) v = 52;
        else if (n == 118) v = 96;
        else v = step(n, STEP9, sizeof STEP9 / sizeof STEP9[0]);
        break;
    case 10:
        if (n >= 116 && n <= 149) v = n + 52;
        else if (n >= 66 && n <= 115) v = OUT_SET10[n - 66];
        else if (n >= 152 && n <= 201 && OUT_SET10_FREE[n - 152]) v = OUT_SET10_FREE[n - 152];
        break;
    case 11: {
        uint16_t e = set11_table(n);
        if (e == 0xFFFF) break;  // beyond the table: unchanged
        if (e == 255) {
            static const uint8_t PAIRS[10][2] = {{83, 40}, {84, 41}, {85, 91}, {86, 93}, {91, 46},
                                                 {94, 32}, {95, 32}, {96, 32}, {183, 32}, {184, 32}};
            for (const auto& p : PAIRS)
                if (p[0] == n) {
                    out[0] = p[1];
                    return 1;
                }
            break;
        }
        if (e & 0xC0) {
            out[0] = in_set(11, e & 0x3F);
            out[1] = in_set(11, (e & 0x80) ? 62 : 61);
            return 2;
        }
        v = e;
        break;
    }
    case 13: v = step(n, STEP13, sizeof STEP13 / sizeof STEP13[0]); break;
    default: break;
    }
    out[0] = in_set(set, (uint8_t)v);
    return 1;
}

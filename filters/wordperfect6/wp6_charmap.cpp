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

const Shift SET2[] = {{0, 1, 26}, {2, 3, 9}, ONE(4, 21), ONE(5, 4), ONE(6, 13), ONE(7, 23), ONE(8, 22),
                      ONE(9, 25), {10, 12, NONE}, ONE(13, 9), {14, 21, NONE}, ONE(22, 20), {23, 25, NONE},
                      ONE(26, 3), ONE(27, 2), ONE(28, 5), ONE(30, 0), ONE(32, 1), {38, 39, -22}, ONE(45, 24),
                      ONE(46, 7), ONE(47, 6), ONE(48, 10), {49, 50, -35}, ONE(51, 19), ONE(52, 18)};
const Shift SET5[] = {{0, 3, NONE}, ONE(21, 33), ONE(23, 34), {30, 30, NONE}, {33, 34, NONE}, ONE(37, 30),
                      ONE(43, 21), ONE(51, 23), ONE(168, 2), ONE(169, 1), ONE(170, 0), ONE(171, 3)};
const Shift SET8[] = {ONE(52, 200), ONE(53, 52), ONE(54, 201), ONE(55, 53), ONE(56, 202), ONE(57, 54),
                      ONE(58, 203), ONE(59, 55), ONE(60, 207), ONE(61, 56), ONE(62, 204), ONE(63, 57),
                      ONE(64, 205), ONE(65, 58), ONE(66, 208), ONE(67, 59), ONE(68, 206), {69, 74, -9},
                      ONE(75, 39), {76, 80, -10}, {81, 82, 113}, {83, 112, -12}, ONE(113, 97), {114, 120, -13},
                      ONE(121, 104), {122, 128, -14}, ONE(129, 111), {130, 149, -15}, ONE(150, 131),
                      {151, 157, -16}, ONE(158, 138), {159, 178, -17}, ONE(179, 209), ONE(180, 35),
                      {181, 204, -19}, ONE(205, 182), {206, 212, -20}, ONE(213, 189), ONE(214, 193),
                      {215, 255, -19}};
const Shift SET9[] = {ONE(52, 117), {53, 85, -1}, ONE(86, 115), {87, 95, -2}, ONE(96, 118), {97, 110, -3},
                      ONE(111, 116), {112, 255, -4}};
const Shift SET10[] = {{66, 67, NONE},   {68, 69, 2},      {70, 71, -4},     {72, 73, NONE},   {74, 75, -6},
                       {76, 77, NONE},   {78, 79, -6},     {80, 81, NONE},   {82, 83, -8},     {84, 85, 18},
                       {86, 87, NONE},   {88, 91, -12},    {92, 93, 14},     {94, 95, -14},    {96, 97, -8},
                       {98, 103, NONE},  {104, 105, -22},  {106, 107, NONE}, {108, 109, -24},  {110, 113, NONE},
                       {114, 115, -28},  {116, 117, -26},  {118, 133, NONE}, {134, 135, -42},  {136, 139, NONE},
                       {140, 141, -36},  {142, 143, -48},  {144, 145, -36},  {146, 147, -46},  {148, 149, NONE},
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
    case 2: return shift(2, n, SET2, N(SET2));
    case 5: return shift(5, n, SET5, N(SET5));
    case 8: return shift(8, n, SET8, N(SET8));
    case 9: return shift(9, n, SET9, N(SET9));
    case 10: return shift(10, n, SET10, N(SET10));
    case 11: return n == 4 ? in_set(6, 31) : shift(11, n, SET11, N(SET11));
    case 13: return shift(13, n, SET13, N(SET13));
    default: return in_set(set, n);
    }
}

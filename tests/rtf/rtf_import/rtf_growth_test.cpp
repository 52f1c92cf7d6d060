// rtf_growth_test.cpp - rtf_import on generated pathological input at two sizes: the work it does
// (counted by the engine, and its CPU time with the margin load needs) grows at most linearly.
#include <gtest/gtest.h>

#include <string>

#include "rtf_test_util.h"

namespace {

std::string times(const std::string& unit, int n)
{
    std::string s;
    for (int i = 0; i < n; i++) s += unit;
    return s;
}

std::string numbered(const std::string& before, const std::string& after, int n, int modulo = 0)
{
    std::string s;
    for (int i = 0; i < n; i++) s += before + std::to_string(modulo ? i % modulo : i) + after;
    return s;
}

struct Shape {
    const char* name;
    std::string (*make)(int);
    int n;
};

const Shape kShapes[] = {
    {"deep_nesting", [](int n) { return "{\\rtf1\\ansi\\pard " + times("{\\b x", n) + times("}", n) + "\\par}"; }, 1000},
    {"unpaired_groups", [](int n) { return "{\\rtf1\\ansi\\pard " + times("{a\\i ", n); }, 1000},
    {"skipped_destinations", [](int n) { return "{\\rtf1\\ansi\\pard " + times("a{\\*\\unknown {b{c}}}", n) + "\\par}"; },
     2000},
    {"notes", [](int n) { return "{\\rtf1\\ansi " + times("\\pard word{\\footnote\\pard note\\par} more\\par", n) + "}"; },
     2000},
    {"fonts", [](int n) {
         return "{\\rtf1\\ansi{\\fonttbl" + numbered("{\\f", "\\fswiss Face;}", n) + "}\\pard " +
                numbered("\\f", " x", 40 * n, n) + "\\par}";
     }, 30},
    {"styles", [](int n) {
         return "{\\rtf1\\ansi{\\stylesheet" + numbered("{\\s", "\\b Style;}", n / 8 + 1) + "}" +
                numbered("\\pard\\s", " text\\par", 40 * n, n / 8 + 1) + "}";
     }, 250},
    {"cells", [](int n) {
         return "{\\rtf1\\ansi\\trowd" + numbered("\\cellx", "00", 20) + times("\\pard\\intbl c\\cell", n) + "\\row}";
     }, 2000},
    {"rows", [](int n) {
         return "{\\rtf1\\ansi " + times("\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell b\\cell\\row", n) + "\\pard x\\par}";
     }, 1500},
    {"headers", [](int n) {
         return "{\\rtf1\\ansi " + times("{\\header\\pard head\\par}\\pard body\\par\\sect", n) + "}";
     }, 1000},
    {"fields", [](int n) {
         return "{\\rtf1\\ansi\\pard " + times("{\\field{\\*\\fldinst {XE \"x\"}}{\\fldrslt r}} w", n) + "\\par}";
     }, 2000},
};

TEST(RtfGrowth, ImportWorkGrowsAtMostLinearly)
{
    for (const Shape& s : kShapes) expect_linear_growth(s.name, "rtf_import", "plain_text_export", s.make, s.n);
}

}  // namespace

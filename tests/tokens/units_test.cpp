// units_test.cpp - every unit-converter form on the values where the forms' rounding differs.
#include <gtest/gtest.h>

#include "units.h"

namespace {

TEST(Units, TwipsToUnitsUnsigned)
{
    struct {
        uint16_t twips, mul, div;
    } cases[] = {
        {1439, 1199, 1195}, {1440, 1200, 1200}, {0, 0, 0}, {5, 4, 0}, {6, 5, 5},
        {65535, 54612, 54610},  // the multiply-first form keeps its 32-bit product
    };
    for (auto& c : cases) {
        EXPECT_EQ(twips_to_units_mul(c.twips), c.mul) << c.twips;
        EXPECT_EQ(twips_to_units_div(c.twips), c.div) << c.twips;
    }
}

TEST(Units, TwipsToUnitsSigned)
{
    struct {
        int16_t twips, mul, div;
    } cases[] = {{1439, 1199, 1195}, {1440, 1200, 1200}, {-7, -5, -5}, {-1439, -1199, -1195}, {-5, -4, 0},
                 {32767, 27305, 27305}};
    for (auto& c : cases) {
        EXPECT_EQ(twips_to_units_mul_signed(c.twips), c.mul) << c.twips;
        EXPECT_EQ(twips_to_units_div_signed(c.twips), c.div) << c.twips;
    }
}

TEST(Units, UnitsToTwips)
{
    struct {
        uint16_t units, twips;
    } cases[] = {{1199, 1434}, {1200, 1440}, {4, 0}, {5, 6}};
    for (auto& c : cases) EXPECT_EQ(units_to_twips_div(c.units), c.twips) << c.units;
    EXPECT_EQ(units_to_twips_div(60000), 6464);  // 72000 keeps its low 16 bits
    EXPECT_EQ(units_to_twips_div_signed(-1199), -1434);
    EXPECT_EQ(units_to_twips_div_signed(1200), 1440);
    EXPECT_EQ(units_to_twips_div_signed(-4), 0);
}

TEST(Units, TenthsOfMillimetre)
{
    EXPECT_EQ(mm10_to_units(100), 472);
    EXPECT_EQ(units_to_mm10(472), 99);
    EXPECT_EQ(units_to_mm10_up(472), 100);
    EXPECT_EQ(units_to_mm10(1200), 254);
    EXPECT_EQ(units_to_mm10_up(1199), 254);
    EXPECT_EQ(mm10_to_units(254), 1200);
    // Quarter units: the first division drops what is under a tenth of a millimetre.
    EXPECT_EQ(mm40_to_units(400), 472);
    EXPECT_EQ(mm40_to_units(3), 0);
    EXPECT_EQ(mm40_to_units(4), 4);
}

}  // namespace

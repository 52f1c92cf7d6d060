// date_template_test.cpp - the date-template language on its edge cases, table driven.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "date_template.h"

namespace {

const char* const k_months[12] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
const char* const k_days[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The date is Friday, 3 April 2026. Month and weekday count from 1 but the name arrays from 0, so
// month 4 is month_names[3] and weekday 6, with Sunday as 1, is weekday_names[5].
DateStamp stamp(uint8_t hour, uint8_t minute)
{
    DateStamp d = {};
    d.year = 2026;
    d.year2 = 26;
    d.month = 4;
    d.day = 3;
    d.weekday = 6;
    d.hour = hour;
    d.minute = minute;
    for (int i = 0; i < 12; ++i) d.month_names[i] = k_months[i];
    for (int i = 0; i < 7; ++i) d.weekday_names[i] = k_days[i];
    return d;
}

// The template bound of 64 exceeds every template passed here, so the terminating NUL ends them.
// out_size must stay within the 128-byte buffer. The returned length has to match the terminated
// output.
std::string expand(const char* tmpl, const DateStamp& d, size_t out_size = 128)
{
    char out[128];
    size_t n = expand_date_template(tmpl, 64, &d, out, out_size);
    EXPECT_EQ(n, strlen(out));
    return out;
}

TEST(DateTemplate, Codes)
{
    // A mark waits through literal text for the next code: "$ab1" gives "ab 3". Code 8 turns hour
    // 13 into 1 but leaves 0 and 12 as they are.
    struct {
        const char* tmpl;
        uint8_t hour, minute;
        const char* expected;
    } cases[] = {
        {"1", 12, 5, "3"},            {"%1", 12, 5, "03"},          {"$1", 12, 5, " 3"},
        {"7:9", 12, 5, "12:5"},       {"7:%9", 12, 5, "12:5"},      {"7:$9", 12, 5, "12:5"},
        {"%3", 12, 5, "Apr"},         {"$3", 12, 5, "Apr"},         {"3", 12, 5, "April"},
        {"6", 12, 5, "Friday"},       {"%6", 12, 5, "Fri"},         {"0", 11, 0, "a"},
        {"0", 12, 0, "p"},            {"8", 0, 0, "0"},             {"8", 12, 0, "12"},
        {"8", 13, 0, "1"},            {"%8", 13, 0, "01"},          {"$7", 9, 0, " 9"},
        {"$ab1", 12, 5, "ab 3"},      {"%, 2", 12, 5, ", 04"},      {"4", 12, 5, "2026"},
        {"%5", 12, 5, "26"},          {"%2/%1/4", 12, 5, "04/03/2026"},
        {"%12", 12, 5, "034"},        // a code clears the mark
        {"Date: 1.", 12, 5, "Date: 3."}, {"%", 12, 5, ""},         {"%$1", 12, 5, " 3"},  // the last mark holds
    };
    for (auto& c : cases) EXPECT_EQ(expand(c.tmpl, stamp(c.hour, c.minute)), c.expected) << c.tmpl;
}

TEST(DateTemplate, SingleDigitYearAndMinuteAreNeverPadded)
{
    // The usual year2 of 26 has two digits and could not show padding, so it becomes 5.
    DateStamp d = stamp(10, 7);
    d.year2 = 5;
    EXPECT_EQ(expand("%5 $5 %9 $9", d), "5 5 7 7");
}

TEST(DateTemplate, BoundsAndMissingNames)
{
    DateStamp d = stamp(12, 5);
    // The size includes the terminator: 4 bytes hold "202" and the NUL, and 1 byte holds the NUL
    // alone.
    EXPECT_EQ(expand("4", d, 4), "202");  // output that does not fit is dropped
    EXPECT_EQ(expand("1", d, 1), "");
    char out[8];
    EXPECT_EQ(expand_date_template("1234", 1, &d, out, sizeof out), 1u);  // the template's own bound
    EXPECT_STREQ(out, "3");
    // Index 3 is April, the stamp's month; the angle brackets show that nothing is written between
    // them.
    d.month_names[3] = nullptr;
    EXPECT_EQ(expand("<3>", d), "<>");
    // One past the last month and one below the first weekday: both must expand to nothing, not
    // index outside the name arrays.
    d.month = 13;
    d.weekday = 0;
    EXPECT_EQ(expand("<3><6>", d), "<><>");
}

}  // namespace

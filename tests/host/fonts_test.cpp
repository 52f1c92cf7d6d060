// fonts_test.cpp - the engine's font resolution through the resolve_font service.
#include <gtest/gtest.h>
#include <string.h>

#include "engine.h"
#include "token_records_page.h"

TEST(ResolveFont, CommonFacesGetTheirFamilyAndOutputName)
{
    // A trailing size or style word such as 12pt or Bold does not stop a match, but Timesless must
    // not pass as Times. An unknown face gives family 0 and keeps its own name.
    struct {
        const char* face;
        uint8_t family;  // family number
        const char* output;
    } cases[] = {
        {"Times Roman", 1, "Times New Roman"},   {"Tms Rmn 12pt", 1, "Times New Roman"},
        {"Helvetica Bold", 2, "Arial"},          {"HELV", 2, "Arial"},
        {"Courier 10cpi", 3, "Courier New"},     {"Line Printer 16.66cpi", 3, "Courier New"},
        {"Symbol", 6, "Symbol"},                 {"Zapf Chancery", 4, "Zapf Chancery"},
        {"Fancy Unknown Face", 0, "Fancy Unknown Face"}, {"Timesless", 0, "Timesless"},
    };
    HostServices* s = host_services();
    for (auto& c : cases) {
        FontDescriptor fd;
        // Zeroed for each case, so the result rests on the face name and size alone.
        memset(&fd, 0, sizeof fd);
        strcpy(fd.face_name, c.face);
        fd.point_size = 600;
        EXPECT_EQ(status_low(s->resolve_font(&fd)), ST_OK);
        EXPECT_EQ(font_family_number(fd.family), c.family) << c.face;
        EXPECT_STREQ(fd.output_name, c.output) << c.face;
        EXPECT_EQ(fd.point_size, 600);
    }
}

TEST(ResolveFont, AnUnterminatedFaceStaysInsideTheRecord)
{
    FontDescriptor fd;
    // Filling the whole record leaves face_name with no terminator, so its length is bounded only
    // by the field's size.
    memset(&fd, 'x', sizeof fd);
    fd.type_bits = 0;
    EXPECT_EQ(status_low(host_services()->resolve_font(&fd)), ST_OK);
    // The full face is kept and the terminator comes right after it.
    EXPECT_EQ(strlen(fd.output_name), sizeof fd.face_name);
    EXPECT_EQ(fd.flags, (uint8_t)'x');  // the field after the output name is untouched
}

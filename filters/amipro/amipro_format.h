// amipro_format.h - the Ami Pro document layout shared by amipro_import and amipro_export: sections,
// escapes, attribute characters, the date templates, the bullet table and the language numbers.
#pragma once
#include <stdint.h>

// A document: bracketed sections, "[edoc]", the body with inline codes, '>'.
enum : uint8_t {
    AMI_VERSION = 4,           // "[ver]" must hold it
    AMI_SECTION_NAME_MAX = 39, // characters of a section name the reader keeps
    AMI_STYLE_NAME_MAX = 13,
    AMI_FACE_NAME_MAX = 32,
    AMI_CODE_OPEN = '<',
    AMI_CODE_CLOSE = '>',
    AMI_STYLE_MARK = '@',
};

// The export's own bit of its driver flags; no filter or engine path tests it.
enum : uint16_t { AMI_EXPORT_DRIVER_FLAG = 0x0100 };

// Twips and 1/1200 inch.
static inline int32_t ami_twips_to_units(int32_t v) { return (v / 6) * 5; }
static inline int32_t ami_units_to_twips(int32_t v) { return (v / 5) * 6; }

// Attribute characters of '<+x>' and '<-x>' and the attribute numbers they stand for (0: none).
struct AmiAttrChar {
    char code;
    uint8_t attr;
};
// Name of the style sub-section that holds a style's outline level, bullet line and numbering,
// the four letters Ami Pro writes between its brackets.
#define AMI_STYLE_NUMBERING "sp" "ec"

static constexpr AmiAttrChar AMI_ATTR_CHARS[] = {
    {'!', 12}, {'"', 8}, {'#', 14}, {'$', 14}, {'%', 13}, {'&', 5}, {'\'', 6}, {'(', 15}, {'+', 15}, {')', 11},
};

// Style attribute flags ("[fnt]") and the attribute numbers they switch.
struct AmiStyleAttr {
    uint16_t flag;
    uint8_t attr;
};
static const AmiStyleAttr AMI_STYLE_ATTRS[] = {
    {0x001, 12}, {0x002, 8}, {0x004, 14}, {0x008, 14}, {0x010, 15}, {0x020, 15},
    {0x040, 11}, {0x080, 13}, {0x100, 5},  {0x200, 6},  {0x1000, 12},
};

// Alignment flags of "[algn]".
enum : uint16_t { AMI_ALIGN_LEFT = 0x01, AMI_ALIGN_RIGHT = 0x02, AMI_ALIGN_CENTRE = 0x04, AMI_ALIGN_JUSTIFY = 0x08,
                  AMI_ALIGN_BOTH_SIDES = 0x10, AMI_ALIGN_HYPHENATE = 0x100 };

// Date templates of colon code 'D', letters 'a'..'m'.
static const char* const AMI_DATE_TEMPLATES[13] = {
    "2/1/5", "3 1, 4", "1 3 4", "6, 3 1, 4", "3 1", "6 3 1", "2/1", "2/1/4", "1. 3", "1. 3 4", "4 3 1", "3, 4", "8:90",
};

// Bullet codes 8..25: character number and set.
struct AmiBullet {
    uint8_t number;
    uint8_t set;
};
static const AmiBullet AMI_BULLETS[18] = {
    {27, 6}, {32, 0}, {24, 5}, {24, 5}, {23, 5}, {25, 5}, {21, 5}, {21, 5}, {3, 4},
    {0, 4},  {47, 4}, {2, 4},  {38, 4}, {1, 5},  {1, 5},  {1, 4},  {37, 4}, {23, 5},
};
enum : uint8_t { AMI_BULLET_FIRST = 8, AMI_BULLET_LAST = 25 };

// "[lang]" numbers. The reader's and writer's tables of the original disagree on 9 and 10; both
// sides here use 9 NO, 10 SV, so a document keeps its language through a round trip.
struct AmiLanguage {
    uint8_t number;
    char code[3];
};
static const AmiLanguage AMI_LANGUAGES[] = {
    {1, "EN"},  {2, "UK"},  {3, "FR"},  {4, "CA"},  {5, "IT"},  {6, "ES"},  {7, "DE"},  {8, "NE"},  {9, "NO"},
    {10, "SV"}, {11, "DA"}, {12, "PO"}, {13, "SU"}, {17, "BR"}, {18, "OZ"}, {19, "CZ"}, {20, "RU"},
};

// Frame flags of "[frm]".
enum : uint32_t {
    AMI_FRAME_TABLE = 0x04,
    AMI_FRAME_NOT_TABLE = 0x4000000,
    AMI_FRAME_ANCHORED = 0x80000,
    AMI_FRAME_PICTURE = 0x20000000,
    AMI_FRAME_TEXT = 0x200,
    AMI_FRAME_FLAGS_TEXT = 590528,    // what the writer puts for a text frame
    AMI_FRAME_FLAGS_TABLE = 1638532,  // and for a table
};

// The numbering template: per level 1..8 the text before the number, its style and the text after.
static const char AMI_NUMBERING_DEFAULT[25] = " I. A. 1. a.(1)(a) i) a)";
// Bullet codes from 26 on are number styles: the escape character ':' digits, ';' upper roman,
// '<' lower roman, '=' upper letters, '>' lower letters.
enum : uint8_t { AMI_BULLET_NUMBERED = 26 };
static inline char ami_number_style(int16_t code)
{
    switch (code) {
    case 26: return '1';
    case 27: return 'I';
    case 28: return 'i';
    case 29: return 'A';
    case 30: return 'a';
    default: return 0;
    }
}

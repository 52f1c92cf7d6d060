// fixedfield_format.h - the fixed-field header file: header block offsets, block layout and the
// control bytes of the text, shared by fixedfield_import and fixedfield_export.
#pragma once
#include <stdint.h>

// The file: a 512-byte header of fixed text fields, the header-text block, the footer-text block,
// then the text from offset 1536 and an optional notes section.
//
//   0        11     46     66     86       156    164 ... 365   370   375   380   385        400
//   | 6.0    | title| auth | typst| abstract| date |     | wid | len | top | bot | lmcol | ... |n|
//   401 first page (3)   408 pitch (2)   412 'y' justified   413 line-height code   414..511
enum : uint16_t {
    FF_BLOCK = 512,
    FF_HEADER_BLOCK = 512,   // header text: a format line, the text, FF_END, zero bytes
    FF_FOOTER_BLOCK = 1024,  // footer text, likewise
    FF_BODY = 1536,

    FF_LEAD_BYTES = 11,  // '6', '.', '0' and eight blanks
    FF_TITLE_SIZE = 35,
    FF_AUTHOR_SIZE = 20,
    FF_TYPIST_SIZE = 20,
    FF_ABSTRACT_SIZE = 70,
    FF_DATE_AT = 156,
    FF_DATE_SIZE = 8,       // digits and '/' only
    FF_AFTER_DATE = 201,    // 164..364, not read
    FF_FIELD_DIGITS = 4,    // a number field: four digits and one byte after them
    FF_FIELD_SIZE = 5,
    FF_PAGE_WIDTH_AT = 365, // 1/100 inch, then page length, top, bottom margin
    FF_LEFT_COLUMN_AT = 385,  // left margin column x 10
    FF_AFTER_FIELDS = 10,   // 390..399
    FF_NO_BLOCKS_AT = 400,  // 'n': no header and footer blocks
    FF_FIRST_PAGE_AT = 401, // three digits
    FF_PITCH_AT = 408,      // two digits, characters per inch
    FF_JUSTIFY_AT = 412,    // 'y' full justification
    FF_LINE_HEIGHT_AT = 413,  // '0'/'6' six lines per inch, other eight
    FF_HEADER_END = 512,
};

// Bytes of the text. A line ends after FF_CENTRE_END, FF_HARD_LINE, FF_SOFT_PAGE, FF_NOTE,
// FF_HARD_PAGE, FF_END or FF_COLUMN_BREAK.
enum : uint8_t {
    FF_CODE_PAGE_CHAR = 0x01,  // the next byte is a character of the code page
    FF_CENTRE_END = 0x04,      // ends a centred line
    FF_RECORD = 0x0A,          // an embedded record: length n, n bytes
    FF_TAB = 0x10,
    FF_HARD_LINE = 0x11,
    FF_BOLD = 0x13,            // on/off
    FF_SPECIAL = 0x14,         // a special character (set 4, number 5)
    FF_SKIP_NEXT = 0x15,       // the next byte means nothing
    FF_UP = 0x18,              // ends subscript, else starts superscript
    FF_DOWN = 0x19,            // ends superscript, else starts subscript
    FF_INDENT = 0x1A,
    FF_OVERSTRIKE = 0x1B,      // the characters before and after it print in one place
    FF_DECIMAL_TAB = 0x1E,
    FF_INDENT_ALT = 0x1F,
    FF_FIELD = '&',            // &DATE, &TIME
    FF_PAGE_MARK = '#',        // the page number in header and footer text
    FF_SOFT_PAGE = 0x7F,
    FF_SKIP_NEXT_HIGH = 0x9F,
    FF_SOFT_HYPHEN = 0xA9,
    FF_SMALL = 0xAE,           // on/off
    FF_LARGE = 0xAF,           // on/off
    FF_FORMAT = 0xB3,          // a format line up to FF_HARD_LINE
    FF_NOTE = 0xB8,            // a note reference (body) or a note's start (notes section), digits follow
    FF_HARD_PAGE = 0xC1,
    FF_DOUBLE_UNDERLINE = 0xCD,
    FF_NOTES = 0xD0,           // the notes section begins
    FF_END = 0xDE,             // the end of the text and of the header and footer blocks
    FF_COLUMN_BREAK = 0xDF,
    FF_HARD_SPACE = 0xF0,
    FF_UNDERLINE = 0xFE,
};

// A format line: FF_FORMAT, the spacing character, then a byte per column counted from the left
// margin column + 1: FF_RULER_NEWSPAPER/FF_RULER_PARALLEL start a column ruler, else FF_RULER_PLAIN;
// '1'; from the left margin column + 3 the ruler proper; FF_HARD_LINE at the right margin.
enum : uint8_t {
    FF_SPACING_QUARTER = 'Q',  // 0x40 in 8.8
    FF_SPACING_HALF = 'H',     // 0x80
    FF_SPACING_ONE_HALF = 'W', // 0x180
    FF_RULER_NEWSPAPER = 'N',
    FF_RULER_PARALLEL = 'P',
    FF_RULER_PLAIN = 0xFA,
    FF_RULER_ONE = '1',
    FF_RULER_LEFT = '[',       // the left margin, or a column's left edge
    FF_RULER_RIGHT = ']',      // a column's right edge
    FF_RULER_STOP = 0x10,
};

enum : uint8_t {
    FF_MAX_STOPS = 40,
    FF_MAX_COLUMNS = 15,
    FF_RULER_FIRST = 3,   // the ruler proper starts at the left margin column + 3
};

enum : uint16_t {
    FF_DEFAULT_PITCH = 10,
    FF_COLUMN_UNITS = 120,  // 1/1200 inch per column at ten characters per inch
    FF_TENTH_UNITS = 120,   // 1/1200 inch per tenth of an inch
};

// The spacing character's value in 8.8 fixed point.
static inline uint16_t ff_spacing_of(uint8_t c)
{
    switch (c) {
    case FF_SPACING_QUARTER: return 0x40;
    case FF_SPACING_HALF: return 0x80;
    case FF_SPACING_ONE_HALF: return 0x180;
    default: return (uint16_t)((c & 3) << 8);
    }
}

static inline bool ff_ends_line(uint8_t b)
{
    return b == FF_CENTRE_END || b == FF_HARD_LINE || b == FF_SOFT_PAGE || b == FF_NOTE || b == FF_HARD_PAGE ||
           b == FF_END || b == FF_COLUMN_BREAK;
}

static inline bool ff_is_digit(uint8_t b) { return b >= '0' && b <= '9'; }

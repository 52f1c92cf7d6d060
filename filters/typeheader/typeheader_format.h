// typeheader_format.h - the TYPE-header document: the 1025-byte header's offsets and the body's
// control bytes, shared by the reader and the writer.
#pragma once
#include <stdint.h>

// Columns of 1/10 inch and lines of 1/6 inch, in 1/1200 inch.
enum : uint16_t { TH_COLUMN = 120, TH_LINE = 200 };

// Header offsets.
enum : uint16_t {
    TH_PAGE_LINES = 0,
    TH_TOP_LINES = 2,
    TH_BOTTOM_LINES = 4,
    TH_BODY_LINES = 6,       // patched at the end
    TH_BODY_LENGTH = 8,      // patched at the end: end of file - 1024, 16 bits
    TH_LEFT_COLUMN = 10,
    TH_RIGHT_COLUMN = 12,    // counted from the left page edge
    TH_TAB_COUNT = 14,
    TH_TAB_WIDTHS = 16,      // 78 words, 15 per stop
    TH_TAB_COLUMNS = 172,    // 78 words
    TH_HEADER_1 = 328,       // length byte + 73
    TH_HEADER_2 = 402,       // length byte + 81
    TH_FOOTER_1 = 484,       // length byte + 73
    TH_FOOTER_2 = 558,       // length byte + 81
    TH_VERSION = 640,        // 6, "TYPE " and a digit
    TH_MARKER = 641,
    TH_HEADER_ALIGN = 822,   // 0 centred, 1 left, 2 flush right
    TH_FOOTER_ALIGN = 824,
    TH_HEADER_ATTRS = 828,
    TH_FOOTER_ATTRS = 830,
    TH_PROTECTION = 836,     // non-zero: the document is protected
    TH_WIDE_RULER = 962,     // 1 when a ruler wider than 78 columns was written
    TH_HF_MARGINS = 963,     // header left, right, footer left, right columns, a byte each
    TH_BODY_MARK = 1024,     // 12
    TH_BODY = 1025,
};

enum : uint8_t {
    TH_LINE1_CHARS = 73,
    TH_LINE2_CHARS = 81,
    TH_TAB_AREA = 78,        // words of either tab area
    TH_STOPS = 40,           // stops a ruler or the header carries
    TH_WIDE_COLUMNS = 78,
    TH_TAB_WIDTH = 15,
};

// Body bytes.
enum : uint8_t {
    TH_SOFT_LINE = 0,        // line type bytes: how the line they start ends
    TH_HARD_LINE = 1,
    TH_SOFT_DOUBLE = 2,
    TH_HARD_DOUBLE = 3,
    TH_RECORD = 7,
    TH_END = 14,
    TH_CODE_PAGE_A = 20,     // characters of the document's code page
    TH_CODE_PAGE_B = 21,
    TH_COMMAND = '*',
    TH_HARD_SPACE = 0xFF,    // followed by one byte (0xC0)
    TH_RULER = 1,            // record type of a ruler
};

// The attribute byte after a character of 0x80..0xFE.
enum : uint8_t {
    TH_ATTR_UNDERLINE = 0x01,
    TH_ATTR_BOLD = 0x02,
    TH_ATTR_ITALIC = 0x04,
    TH_ATTR_SUPERSCRIPT = 0x08,
    TH_ATTR_SUBSCRIPT = 0x10,
    TH_ATTR_BITS = 0x1F,
    TH_ATTR_WHOLE = 0x40,    // the character byte is a code-page character taken whole
    TH_ATTR_MARK = 0x80,     // always set
};

// Version digits of the marker: 3 for FMT_TYPEHDR_3, 4 otherwise.
enum : uint8_t { TH_VERSION_LENGTH = 6 };

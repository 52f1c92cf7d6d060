// dca_format.h - DCA revisable-form text: structured-field codes, text controls, control sequences and
// the EBCDIC character tables shared by dca_import and dca_export.
#pragma once
#include <stdint.h>

// Format codes of the three forms: 80 structured fields and 81 control sequences (formats.h), and
// the file of chained 512-byte blocks, which the import reads under this code.
enum : uint16_t { DCA_FMT_BLOCKS = 82 };

// Structured field and parameter introducer, stored most significant byte first:
//   +0 LL (2, counts these 5 bytes)  +2 class  +3 type  +4 flag  +5 body (LL - 5 bytes)
enum : uint16_t { DCA_INTRODUCER = 5 };

// Classes and types of structured fields and of the parameters inside format units.
enum : uint8_t {
    DCA_CLASS_BEGIN = 0xE1,     // 03 document / format group, 04 text group, 06 end of document
    DCA_CLASS_UNIT = 0xE2,      // 01 primary, 02 alternate format unit, 04 format change, 05 document parameters
    DCA_CLASS_SELECT = 0xE3,    // 01 primary, 02 alternate, 03 current format again
    DCA_CLASS_MARKER = 0xE4,    // 02 written, not read
    DCA_CLASS_PAGE = 0xE5,      // 01 header, 04 footer, 07 page layout, 08 page number
    DCA_CLASS_LINE = 0xE6,      // 01 line format, 02 tab stops, 03 line numbering
    DCA_CLASS_TEXT = 0xE8,      // 01..06 header and footer texts, 07 text unit
    DCA_CLASS_DEFINE = 0xE9,    // 04 numbering definition, 07 document comment
};
enum : uint8_t {
    DCA_BEGIN_DOCUMENT = 0x03, DCA_BEGIN_TEXT = 0x04, DCA_END_DOCUMENT = 0x06,
    DCA_UNIT_PRIMARY = 0x01, DCA_UNIT_ALTERNATE = 0x02, DCA_UNIT_CHANGE = 0x04, DCA_UNIT_DOCUMENT = 0x05,
    DCA_PAGE_HEADER = 0x01, DCA_PAGE_FOOTER = 0x04, DCA_PAGE_LAYOUT = 0x07, DCA_PAGE_NUMBER = 0x08,
    DCA_LINE_FORMAT = 0x01, DCA_LINE_TABS = 0x02, DCA_LINE_NUMBERING = 0x03,
    DCA_TEXT_UNIT = 0x07,
    DCA_DEFINE_NUMBERING = 0x04, DCA_DEFINE_COMMENT = 0x07,
};

// Offset of the document-parameters flag byte: 2 when separately stored units follow the main text.
enum : uint16_t { DCA_STORED_UNITS_FLAG_AT = 28 };
enum : uint8_t { DCA_DIGIT_0 = 0xF0, DCA_DIGIT_9 = 0xF9, DCA_DIGIT_F = 0xFF };  // EBCDIC digits of unit ids

// Character set and code pages of text.
enum : uint16_t { DCA_CHARSET = 337, DCA_CODE_PAGE = 256, DCA_SYMBOL_CHARSET = 340, DCA_SYMBOL_PAGE = 259 };

// Text bytes below 0x40 (and the space-like bytes).
enum : uint8_t {
    DCA_HT = 0x05,         // horizontal tab
    DCA_RNL = 0x06,        // required line end
    DCA_SUPERSCRIPT = 0x09,
    DCA_FF = 0x0C,         // page end
    DCA_CR = 0x0D,
    DCA_NL = 0x15,
    DCA_BS = 0x16,
    DCA_UBS = 0x1A,
    DCA_WUS = 0x23,        // word underscore
    DCA_CSP = 0x2B,        // control sequence prefix
    DCA_STOP = 0x2F,
    DCA_IRT = 0x33,        // index return
    DCA_NBS = 0x36,        // numeric backspace
    DCA_SUBSCRIPT = 0x38,
    DCA_IT = 0x39,         // indent tab
    DCA_RPE = 0x3A,        // required page end
    DCA_SPACE = 0x40,
    DCA_RSP = 0x41,        // required space
    DCA_HYPHEN = 0x60,
    DCA_SHY = 0xCA,        // syllable hyphen
    DCA_NSP = 0xE1,        // numeric space; the stream writer's page-number placeholder
};

// Control sequence: 0x2B, class, length (counts itself, the function and the parameters), function.
enum : uint8_t { DCA_SEQ_D1 = 0xD1, DCA_SEQ_D2 = 0xD2, DCA_SEQ_D4 = 0xD4, DCA_SEQ_D8 = 0xD8, DCA_SEQ_D9 = 0xD9 };

// Justification of the line format.
enum : uint8_t { DCA_JUSTIFY_LEFT = 1, DCA_JUSTIFY_RIGHT = 2, DCA_JUSTIFY_CENTER = 3, DCA_JUSTIFY_FULL = 4 };

// The block file: 512-byte blocks whose first two bytes link them; records of 16-bit length (with
// their 4-byte header), type and sub-type; the chain records list the blocks of the content.
enum : uint16_t { DCA_BLOCK = 512, DCA_BLOCK_NONE = 0xFFFF };
enum : uint8_t { DCA_RECORD_COMMENT = 0xA0, DCA_RECORD_CHAIN = 0x40 };

// Reader tables: the EBCDIC byte minus 0x40 gives set << 8 | number; DCA_NO_CHAR drops the byte.
// Table 1 is code page 256/500, table 2 the symbol code page 259.
enum : uint16_t { DCA_NO_CHAR = 0xFFFF };
extern const uint16_t k_dca_read_table1[192];
extern const uint16_t k_dca_read_table2[192];

// Writer tables: number (from 0x20 for set 0) to EBCDIC byte; 0 is absent (but in set 0).
extern const uint8_t k_dca_write_set0[96];
extern const uint8_t k_dca_write_set1[90];
extern const uint8_t k_dca_write_set3[48];
extern const uint8_t k_dca_write_set4[27];
extern const uint8_t k_dca_write_set6[117];
extern const uint8_t k_dca_write_set8[52];

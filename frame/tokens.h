// tokens.h - the codes of the neutral token stream: token codes, group sub-codes, attributes, tab kinds.
// Also the extended-character pair helpers and the units every token record uses.
#pragma once
#include <stdint.h>

// Token codes (TokenRecord.code). ORDER: token_names.cpp lists the same codes.
enum : uint8_t {
    TK_TEXT = 0,  // text run: `length` bytes of character set 0

    // Control codes, no data.
    TK_PAGE_NUMBER = 2,
    TK_TAB_CHAR = 9,
    TK_HARD_RETURN = 10,
    TK_SOFT_PAGE = 11,
    TK_HARD_PAGE = 12,
    TK_SOFT_RETURN = 13,
    TK_CTRL_0E = 14,  // never emitted; header/footer capture treats it like TK_PAGE_NUMBER

    // Single-byte functions, no data (the WordPerfect 5.x single-byte codes).
    TK_RESERVED_7F = 127,  // a token code, but the Word for Windows writers refuse every code
                           // 32..127 as none: importers leave it out
    TK_RESERVED_80 = 128,
    TK_JUSTIFY_ON = 129,
    TK_JUSTIFY_OFF = 130,
    TK_END_ALIGN = 131,
    TK_END_TAB_ALIGN = 132,
    TK_RESERVED_85 = 133,
    TK_CENTER_PAGE = 134,
    TK_COLUMNS_ON = 135,
    TK_COLUMNS_OFF = 136,
    TK_RESERVED_89 = 137,
    TK_WIDOW_ORPHAN_ON = 138,
    TK_WIDOW_ORPHAN_OFF = 139,
    TK_HARD_RETURN_SOFT_PAGE = 140,
    TK_NOTE_NUMBER = 141,
    TK_BOX_NUMBER = 142,
    TK_END_ALIGN_ALT = 143,
    TK_DELETABLE_RETURN = 144,
    TK_DELETABLE_RETURN_PAGE = 145,
    TK_DELETABLE_HARD_PAGE = 146,
    TK_INVISIBLE_RETURN = 147,
    TK_INVISIBLE_RETURN_EOL = 148,
    TK_INVISIBLE_RETURN_EOP = 149,
    TK_BLOCK_ON = 150,
    TK_BLOCK_OFF = 151,
    TK_PAGE_NUMBER_ALT = 152,
    TK_DORMANT_RETURN = 153,
    TK_CANCEL_HYPHENATION = 154,
    TK_END_GENERATED = 155,
    TK_RESERVED_9C = 156,
    TK_RESERVED_9D = 157,
    TK_HYPHENATION_OFF = 158,
    TK_HYPHENATION_ON = 159,
    TK_HARD_SPACE = 160,
    TK_MATH_A1 = 161,
    TK_MATH_A2 = 162,
    TK_MATH_A3 = 163,
    TK_MATH_A4 = 164,
    TK_MATH_A5 = 165,
    TK_MATH_A6 = 166,
    TK_MATH_ON = 167,
    TK_MATH_OFF = 168,
    TK_HYPHEN = 169,
    TK_HYPHEN_EOL = 170,
    TK_HYPHEN_EOP = 171,
    TK_SOFT_HYPHEN = 172,
    TK_SOFT_HYPHEN_EOL = 173,
    TK_SOFT_HYPHEN_EOP = 174,
    TK_COLUMNS_END_EOL = 175,
    TK_COLUMNS_END_EOP = 176,
    TK_MATH_NEGATE = 177,
    TK_OUTLINE_OFF = 178,
    TK_RESERVED_B3 = 179,
    TK_RESERVED_B4 = 180,
    TK_RESERVED_B5 = 181,
    TK_RESERVED_B6 = 182,
    TK_RESERVED_B7 = 183,
    TK_RESERVED_B8 = 184,
    TK_RESERVED_B9 = 185,
    TK_RESERVED_BA = 186,
    TK_RESERVED_BB = 187,
    TK_RESERVED_BC = 188,
    TK_RESERVED_BD = 189,
    TK_RESERVED_BE = 190,
    TK_RESERVED_BF = 191,

    // Fixed-length functions; their data layouts are in token_records_fixed.h.
    TK_EXT_CHAR = 192,
    TK_TAB = 193,
    TK_INDENT = 194,
    TK_ATTR_ON = 195,
    TK_ATTR_OFF = 196,
    TK_BLOCK_PROTECT = 197,
    TK_END_INDENT = 198,
    TK_HYPH_ALT_CHAR = 199,
    TK_RESERVED_C8 = 200,  // 200..207 are never emitted; receivers ignore them
    TK_RESERVED_C9 = 201,
    TK_RESERVED_CA = 202,
    TK_RESERVED_CB = 203,
    TK_RESERVED_CC = 204,
    TK_RESERVED_CD = 205,
    TK_RESERVED_CE = 206,
    TK_RESERVED_CF = 207,

    // Function groups: the sub-code selects the record.
    TK_GROUP_PAGEFMT = 208,
    TK_GROUP_FONT = 209,
    TK_GROUP_DEF = 210,
    TK_GROUP_SET = 211,
    TK_GROUP_AUX = 212,
    TK_GROUP_HF = 213,
    TK_GROUP_NOTE = 214,
    TK_GROUP_GEN = 215,
    TK_GROUP_DISP = 216,
    TK_GROUP_MISC = 217,
    TK_GROUP_BOX = 218,
    TK_GROUP_STYLE = 219,
    TK_GROUP_TABLE = 220,
    TK_GROUP_TABLEPG = 221,
    TK_GROUP_MERGE = 222,
    TK_GROUP_BOXTEXT = 223,
    TK_GROUP_DBCS = 224,
    TK_GROUP_DOC = 252,
    TK_GROUP_MARK = 253,
};

enum : uint16_t { TK_TEXT_MAX = 2048 };  // bytes of one text run at most

// Sub-codes of group 208, page format.
enum : uint8_t {
    TK_PAGEFMT_LINE_HEIGHT = 0,
    TK_PAGEFMT_LR_MARGINS = 1,
    TK_PAGEFMT_LINE_SPACING = 2,
    TK_PAGEFMT_HYPH_ZONE = 3,
    TK_PAGEFMT_TAB_SET = 4,
    TK_PAGEFMT_TB_MARGINS = 5,
    TK_PAGEFMT_JUSTIFY = 6,
    TK_PAGEFMT_SUPPRESS = 7,
    TK_PAGEFMT_PAGENUM_POS = 8,
    TK_PAGEFMT_SUB9 = 9,
    TK_PAGEFMT_SUB10 = 10,
    TK_PAGEFMT_PAGE_SIZE = 11,
};

// Sub-codes of group 209, font.
enum : uint8_t {
    TK_FONT_COLOR = 0,
    TK_FONT_CHANGE = 1,
    TK_FONT_SUB2 = 2,
    TK_FONT_SUB3 = 3,
    TK_FONT_SUB4 = 4,
    TK_FONT_PLATFORM = 5,
};

// Sub-codes of group 210, definitions.
enum : uint8_t {
    TK_DEF_MATH = 0,
    TK_DEF_COLUMNS = 1,
    TK_DEF_PARANUM = 2,
    TK_DEF_FOOTNOTE_OPTS = 3,
    TK_DEF_ENDNOTE_OPTS = 4,
    TK_DEF_FIGURE_OPTS = 5,  // 5..9: BoxOptions of box kind sub - 5
    TK_DEF_TABLEBOX_OPTS = 6,
    TK_DEF_TEXTBOX_OPTS = 7,
    TK_DEF_USERBOX_OPTS = 8,
    TK_DEF_EQUATION_OPTS = 9,
    TK_DEF_SUB10 = 10,
    TK_DEF_TABLE = 11,
    TK_DEF_SUB12 = 12,
    TK_DEF_FILE_LINK = 13,
    TK_DEF_LINK_END = 14,
    TK_DEF_DDE_LINK = 15,
    TK_DEF_DDE_END = 16,
    TK_DEF_PARA_BORDER = 17,
};

// Sub-codes of group 211, settings.
enum : uint8_t {
    TK_SET_ALIGN_CHAR = 0,
    TK_SET_UNDERLINE_MODE = 1,
    TK_SET_FOOTNOTE_NUMBER = 2,
    TK_SET_ENDNOTE_NUMBER = 3,
    TK_SET_PAGE_NUMBER = 4,
    TK_SET_LINE_NUMBERING = 5,
    TK_SET_ADVANCE = 6,
    TK_SET_FORCE_PAGE = 7,
    TK_SET_SUB8 = 8,
    TK_SET_SUB9 = 9,
    TK_SET_SPACING = 10,
    TK_SET_JUSTIFY_LIMITS = 11,
    TK_SET_FIGURE_NUMBER = 12,  // 12..16: new number of boxes of kind sub - 12
    TK_SET_TABLEBOX_NUMBER = 13,
    TK_SET_TEXTBOX_NUMBER = 14,
    TK_SET_USERBOX_NUMBER = 15,
    TK_SET_EQUATION_NUMBER = 16,
    TK_SET_LANGUAGE = 17,
    TK_SET_PAGENUM_STYLE = 18,
};

// Sub-codes of group 212, auxiliary.
enum : uint8_t {
    TK_AUX_SUB0 = 0,
    TK_AUX_SUB1 = 1,
    TK_AUX_SUB2 = 2,
    TK_AUX_SUB3 = 3,
    TK_AUX_BRACKET = 4,
    TK_AUX_VALUE = 5,
};

// Sub-codes of group 213, headers and footers (all brackets).
enum : uint8_t {
    TK_HF_HEADER_A = 0,
    TK_HF_HEADER_B = 1,
    TK_HF_FOOTER_A = 2,
    TK_HF_FOOTER_B = 3,
    TK_HF_WATERMARK_A = 4,
    TK_HF_WATERMARK_B = 5,
};

// Sub-codes of group 214, notes (brackets).
enum : uint8_t {
    TK_NOTE_FOOTNOTE = 0,
    TK_NOTE_ENDNOTE = 1,
};

// Sub-codes of group 215, generated text.
enum : uint8_t {
    TK_GEN_MARK_BEGIN = 0,
    TK_GEN_MARK_END = 1,
    TK_GEN_DEFINE = 2,
    TK_GEN_INDEX_ENTRY = 3,
    TK_GEN_TOA_ENTRY = 4,
    TK_GEN_ENDNOTE_PLACE = 5,
    TK_GEN_SUB6 = 6,
    TK_GEN_REFERENCE = 7,
    TK_GEN_TARGET = 8,
    TK_GEN_SUBDOC = 9,
    TK_GEN_SUBDOC_BEGIN = 10,
    TK_GEN_SUBDOC_END = 11,
};

// Sub-codes of group 216, display.
enum : uint8_t {
    TK_DISP_DATE = 0,
    TK_DISP_PARANUM = 1,
    TK_DISP_OVERSTRIKE = 2,
    TK_DISP_PAGENUM = 3,
};

// Sub-codes of group 217, miscellaneous.
enum : uint8_t {
    TK_MISC_PRINTER_CMD = 0,
    TK_MISC_COND_EOP = 1,
    TK_MISC_COMMENT = 2,
    TK_MISC_KERNING = 3,
    TK_MISC_OUTLINE_ON = 4,
    TK_MISC_LEADING = 5,
    TK_MISC_SUB6 = 6,
    TK_MISC_SUB7 = 7,
    TK_MISC_CODE_REF = 8,
    TK_MISC_SUB9 = 9,
};

// Sub-codes of group 218, boxes (brackets). 0..4 are also the box kinds.
enum : uint8_t {
    TK_BOX_FIGURE = 0,
    TK_BOX_TABLE = 1,
    TK_BOX_TEXT = 2,
    TK_BOX_USER = 3,
    TK_BOX_EQUATION = 4,
    TK_BOX_HLINE = 5,
    TK_BOX_VLINE = 6,
};

// Sub-codes of group 219, styles.
enum : uint8_t {
    TK_STYLE_ON = 0,
    TK_STYLE_OFF = 1,
    TK_STYLE_OPEN = 2,
    TK_STYLE_CODES_END = 3,
};

// Sub-codes of group 220, tables.
enum : uint8_t {
    TK_TABLE_CELL = 0,
    TK_TABLE_ROW = 1,
    TK_TABLE_OFF = 2,
    TK_TABLE_SUB3 = 3,
};

// Sub-codes of group 221, tables at a page end.
enum : uint8_t {
    TK_TABLEPG_CELL = 0,
    TK_TABLEPG_ROW_SOFT = 1,
    TK_TABLEPG_OFF = 2,
    TK_TABLEPG_ROW_HARD = 3,
};

// Sub-codes of group 222, merge commands: the WordPerfect 5.1 command character. No record.
enum : uint8_t {
    TK_MERGE_CMD_32 = 32,
    TK_MERGE_MACRO = 40,
    TK_MERGE_DATE = 46,
    TK_MERGE_CMD_47 = 47,
    TK_MERGE_END_FIELD = 49,
    TK_MERGE_END_RECORD = 52,
    TK_MERGE_FIELD = 54,
    TK_MERGE_KEYBOARD = 62,
    TK_MERGE_LITERAL = 67,
    TK_MERGE_PRIMARY = 69,
    TK_MERGE_NEXT = 72,
    TK_MERGE_TYPE = 79,
    TK_MERGE_PROMPT = 80,
    TK_MERGE_QUIT = 81,
    TK_MERGE_REWRITE = 85,
    TK_MERGE_SECONDARY = 89,
    TK_MERGE_CMD_92 = 92,
    TK_MERGE_CMD_96 = 96,
    TK_MERGE_CMD_98 = 98,
};
enum : uint8_t { TK_MERGE_ARG_END = '~' };  // ends the argument text of a merge command

// Sub-code of group 223, box text (bracket).
enum : uint8_t { TK_BOXTEXT = 0 };

// Sub-codes of group 224, double-byte items.
enum : uint8_t {
    TK_DBCS_SUB0 = 0,
    TK_DBCS_OVERLAY = 1,
    TK_DBCS_SUB2 = 2,
    TK_DBCS_SETTING = 3,
    TK_DBCS_SUB4 = 4,
};

// Sub-codes of group 252, document-level records.
enum : uint8_t {
    TK_DOC_START = 0,
    TK_DOC_SUMMARY = 1,
    TK_DOC_INITIAL_CODES = 3,
    TK_DOC_BINDING = 6,
    TK_DOC_PICTURE = 8,
    TK_DOC_INITIAL_FONT = 12,
    TK_DOC_STYLE_DEF = 16,
    TK_DOC_STYLE_PART2 = 17,
    TK_DOC_STYLE_PART3 = 18,
    TK_DOC_OBJECT = 21,
};

// Sub-codes of group 253, markers.
enum : uint8_t {
    TK_MARK_BIDIR_PRINT = 0,
    TK_MARK_PARA_SPACING = 1,
    TK_MARK_SUB2 = 2,
    TK_MARK_CAPTION = 3,
    TK_MARK_HIDDEN = 4,
    TK_MARK_BOOKMARK = 5,
    TK_MARK_BARCODE = 6,
    TK_MARK_BORDER = 7,
    TK_MARK_DROP_CAP = 8,
};

// Attribute numbers: the data byte of TK_ATTR_ON / TK_ATTR_OFF. 0..15 are WordPerfect 5.x's own.
enum : uint8_t {
    ATTR_EXTRA_LARGE = 0,
    ATTR_VERY_LARGE = 1,
    ATTR_LARGE = 2,
    ATTR_SMALL = 3,
    ATTR_FINE = 4,
    ATTR_SUPERSCRIPT = 5,
    ATTR_SUBSCRIPT = 6,
    ATTR_OUTLINE = 7,
    ATTR_ITALIC = 8,
    ATTR_SHADOW = 9,
    ATTR_REDLINE = 10,
    ATTR_DOUBLE_UNDERLINE = 11,
    ATTR_BOLD = 12,
    ATTR_STRIKEOUT = 13,
    ATTR_UNDERLINE = 14,
    ATTR_SMALL_CAPS = 15,
    ATTR_BLINK = 16,
    ATTR_REVERSE_VIDEO = 17,
    ATTR_ALL_CAPS = 18,
    ATTR_COUNT = 19,  // numbers from here on are undefined
};

// Kinds of TK_TAB (data +0), tested as kind & TAB_KIND_MASK; TAB_DOT_LEADER adds a dot leader.
enum : uint8_t {
    TAB_KIND_MASK = 0xE8,
    TAB_DOT_LEADER = 0x10,
    TAB_LEFT = 0x00,
    TAB_DECIMAL = 0x40,
    TAB_RIGHT = 0x48,
    TAB_FLUSH_RIGHT = 0x60,
    TAB_MARGIN_RELEASE = 0x80,
    TAB_CENTER_STOP = 0xC0,     // centre on a tab stop
    TAB_CENTER_AT = 0xC8,       // centre at the position
    TAB_CENTER_MARGINS = 0xE0,  // centre between the margins
};

// An aligned item (kinds 0x40..0x7F and 0xC0..0xFF) ends at TK_END_ALIGN, TK_END_ALIGN_ALT or TK_END_TAB_ALIGN.
static inline bool tab_kind_is_aligned(uint8_t kind) { return (kind & 0x40) != 0; }
static inline bool token_ends_alignment(uint8_t code)
{
    return code == TK_END_ALIGN || code == TK_END_ALIGN_ALT || code == TK_END_TAB_ALIGN;
}

// Stop kinds of TabSetRecord.kind (one nibble a stop).
enum : uint8_t {
    TABSTOP_LEFT = 0,
    TABSTOP_CENTER = 1,
    TABSTOP_RIGHT = 2,
    TABSTOP_DECIMAL = 3,
    TABSTOP_KIND_MASK = 0x3,
    TABSTOP_DOT_LEADER = 0x4,
};

// The extended character: a pair (number, set). In 16-bit fields it is the word set << 8 | number;
// inside record texts it is the 4-byte sequence EXT_CHAR_MARK, number, set, EXT_CHAR_MARK.
enum : uint8_t { EXT_CHAR_MARK = 0xC0 };
static inline uint16_t ext_char_word(uint8_t set, uint8_t number) { return (uint16_t)((set << 8) | number); }
static inline uint8_t ext_char_set(uint16_t word) { return (uint8_t)(word >> 8); }
static inline uint8_t ext_char_number(uint16_t word) { return (uint8_t)(word & 0xFF); }

// Units of every record.
enum : uint16_t {
    UNITS_PER_INCH = 1200,      // lengths and positions: 1/1200 inch
    FONT_UNITS_PER_POINT = 50,  // font sizes: 1/50 point
    SPACING_SINGLE = 256,       // line spacing, 8.8 fixed point
    SPACING_ONE_AND_HALF = 384,
    SPACING_DOUBLE = 512,
    UNITS_PER_COLUMN = 120,     // one column of a 10-pitch line (WordPerfect 5.0 positions)
};

// Kinds of code.
static inline bool token_is_group(uint8_t code)
{
    return (code >= TK_GROUP_PAGEFMT && code <= TK_GROUP_DBCS) || code == TK_GROUP_DOC || code == TK_GROUP_MARK;
}
static inline bool token_is_fixed(uint8_t code) { return code >= TK_EXT_CHAR && code <= TK_HYPH_ALT_CHAR; }
static inline bool token_is_single_byte(uint8_t code) { return code >= TK_RESERVED_7F && code <= TK_RESERVED_BF; }
static inline bool token_is_control(uint8_t code)
{
    return code == TK_PAGE_NUMBER || (code >= TK_TAB_CHAR && code <= TK_CTRL_0E);
}
// Codes that are never emitted as tokens (1, 3..8, 15..126, 225..251, 254, 255); 200..207 are
// token codes that receivers ignore.
static inline bool token_is_code(uint8_t code)
{
    return code == TK_TEXT || token_is_control(code) || (code >= TK_RESERVED_7F && code <= TK_RESERVED_CF) ||
           token_is_group(code);
}

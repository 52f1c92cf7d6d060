// word_dos_format.h - on-disk layout of Word for DOS documents and of the Windows Write variant:
// the 128-byte header, property pages of run entries, the property records and the tables.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The file is a sequence of 128-byte pages; the text starts at byte 128 (cp 0). All values are
// little-endian; lengths inside properties are twips.
enum : uint32_t { WD_PAGE = 128, WD_TEXT_START = 128 };

enum : uint16_t {
    WD_IDENT = 0xBE31,
    WD_IDENT_WRITE_OLE = 0xBE32,  // Write: may hold pictures and objects
    WD_TOOL = 0xAB00,
    WD_DEFAULT_TAB = 720,
    WD_NO_PROPERTY = 0xFFFF,  // RunEntry.prop_offset: the run has the default properties
    WD_FLAG_FACING = 0x0001,
    WD_FLAG_WIDOW = 0x0040,
    WD_PROTECT_READONLY = 0x02,
};

#pragma pack(push, 1)

// Header (page 0). Word for DOS fields; the Write variant reads its own at +96 and +28.
//   0 ident | 2 doc_type | 4 tool | 14 text_end | 18 para_page | 20 note_page | 22 bookmark_page
//   24 section_page | 26 section_end_page | 28 summary_page (Write: font table page)
//   96 Write page count | 106 page_count | 108 doc_flags | 112 tab_width | 117 protect_flags
//   120 bookmark_end_page
struct WordDosHeader {
    uint16_t ident;
    uint16_t doc_type;
    uint16_t tool;
    uint8_t zero_6[8];
    uint32_t text_end;  // file position after the last text byte
    uint16_t para_page;
    uint16_t note_page;
    uint16_t bookmark_page;
    uint16_t section_page;
    uint16_t section_end_page;
    uint16_t summary_page;  // Write: the font name table page
    uint8_t names_30[66];   // style sheet name (not read)
    uint16_t write_page_count;
    uint8_t names_98[8];    // printer name (not read)
    uint16_t page_count;
    uint16_t doc_flags;
    uint16_t zero_110;
    uint16_t tab_width;
    uint8_t zero_114[3];
    uint8_t protect_flags;
    uint8_t zero_118[2];
    uint16_t bookmark_end_page;
    uint8_t zero_122[6];
};
static_assert(offsetof(WordDosHeader, text_end) == 14 && offsetof(WordDosHeader, para_page) == 18 &&
              offsetof(WordDosHeader, summary_page) == 28 && offsetof(WordDosHeader, write_page_count) == 96 &&
              offsetof(WordDosHeader, page_count) == 106 && offsetof(WordDosHeader, doc_flags) == 108 &&
              offsetof(WordDosHeader, tab_width) == 112 && offsetof(WordDosHeader, protect_flags) == 117 &&
              offsetof(WordDosHeader, bookmark_end_page) == 120 && sizeof(WordDosHeader) == 128,
              "WordDosHeader layout");

// A property page: first_fc, run entries from +4, stored properties placed downwards from the end,
// run_count in the last byte.
enum : uint8_t { WD_RUN_ENTRY = 6, WD_RUNS_MAX = (WD_PAGE - 5) / WD_RUN_ENTRY, WD_RUN_COUNT_AT = 127 };
struct RunEntry {
    uint32_t limit_fc;     // file position where the run ends
    uint16_t prop_offset;  // stored property, counted from page byte 4; WD_NO_PROPERTY = defaults
};
static_assert(sizeof(RunEntry) == 6, "RunEntry layout");

// Character properties (8 bytes; Write uses the first 6).
enum : uint8_t {
    CP_BOLD = 0x01, CP_ITALIC = 0x02,  // byte 1; font number in bits 2..7
    CP_UNDERLINE = 0x01, CP_STRIKE = 0x02, CP_DOUBLE_UNDERLINE = 0x04, CP_REVISION = 0x08,
    CP_SPECIAL = 0x40, CP_HIDDEN = 0x80,  // byte 3; case mode in bits 4..5
    CP_CASE_SMALL_CAPS = 3,
    WD_CHAR_SIZE = 8, WR_CHAR_SIZE = 6,
};
struct CharProps {
    uint8_t unused_0;
    uint8_t style;       // CP_BOLD, CP_ITALIC, font number << 2
    uint8_t half_points;
    uint8_t flags;       // CP_ bits of byte 3, case mode << 4
    uint8_t font_high;   // Write: bits 0..2 the high bits of the font number
    uint8_t position;    // 0 normal, 1..127 raised, 128..255 lowered
    uint8_t colour;      // bits 0..2
    uint8_t unused_7;
};
static_assert(sizeof(CharProps) == WD_CHAR_SIZE, "CharProps layout");

// A tab stop: position in twips from the left margin, alignment bits 0..2, leader bits 3..4.
struct TabStop {
    int16_t position;
    uint8_t kind;
    uint8_t unused_3;
};

enum : uint8_t {
    PP_ALIGN_MASK = 0x03, PP_KEEP_TOGETHER = 0x04, PP_KEEP_NEXT = 0x08, PP_SIDE_BY_SIDE = 0x10,
    PP_RUNNING_HEAD = 0x20,
    WD_TABS = 20, WR_TABS = 14,
    WD_PARA_STORED_FULL = 102, WD_PARA_READ_FULL = 108,  // a full tab table takes the frame words too
    WR_PARA_STORED_FULL = 79, WR_PARA_READ_FULL = 85,
    WR_PARA_SIZE = 78,
};
enum : uint32_t {
    PB_HEAD_MASK = 0x0F, PB_KIND_MASK = 0x30, PB_KIND_ALL = 0x10, PB_KIND_SIDES = 0x20,
    PB_LINE_SHIFT = 6, PB_LEFT = 0x100, PB_RIGHT = 0x200, PB_TOP = 0x400, PB_BOTTOM = 0x800,
    PB_SHADE_SHIFT = 16, PB_ANCHOR2_SHIFT = 24, PB_ANCHOR1_SHIFT = 26,
    WR_PICTURE_PARAGRAPH = 0x10,  // Write: the paragraph's text is a picture record
};
// Running-head code bits (ParaProps.borders bits 0..3).
enum : uint8_t { RH_FOOTER = 0x01, RH_ODD = 0x02, RH_EVEN = 0x04, RH_FIRST = 0x08 };

// Paragraph properties (108 bytes; Write stores 78 with 14 tab stops).
struct ParaProps {
    uint8_t style_code;
    uint8_t align;  // PP_ bits
    uint8_t byte_2;
    uint8_t outline_level;
    int16_t right_indent;
    int16_t left_indent;
    int16_t first_indent;  // relative to the left indent
    int16_t line_spacing;  // 240 single; -80 automatic
    int16_t space_before;
    int16_t space_after;
    uint32_t borders;      // running-head code, border kind and sides, shading, frame anchoring
    int16_t border_spacing;
    TabStop tabs[WD_TABS];
    int16_t frame_pos1;
    int16_t frame_pos2;
    int16_t frame_width;
};
static_assert(offsetof(ParaProps, right_indent) == 4 && offsetof(ParaProps, line_spacing) == 10 &&
              offsetof(ParaProps, borders) == 16 && offsetof(ParaProps, tabs) == 22 &&
              offsetof(ParaProps, frame_pos1) == 102 && sizeof(ParaProps) == 108,
              "ParaProps layout");

// Section properties (34 bytes; Write stores the first 16).
enum : uint8_t {
    SP_BREAK_MASK = 0x07, SP_NUMFMT_SHIFT = 3, SP_LINEMODE_SHIFT = 6,
    SP_MIRROR = 0x10, SP_LINE_NUMBERS = 0x20, SP_PAGE_NUMBERS = 0x40, SP_NOTES_AT_END = 0x80,
    WD_SECTION_SIZE = 34, WR_SECTION_SIZE = 16,
    BREAK_CONTINUOUS = 0, BREAK_COLUMN = 1, BREAK_PAGE = 2, BREAK_EVEN = 3, BREAK_ODD = 4,
};
struct SectionProps {
    uint8_t unused_0;
    uint8_t kind;  // break kind, page-number format, line-number mode
    int16_t page_height;
    int16_t page_width;
    int16_t first_page;
    int16_t top_margin;
    int16_t text_height;
    int16_t left_margin;
    int16_t column_width;
    uint8_t flags;  // SP_ bits
    uint8_t columns;
    int16_t header_pos;
    int16_t footer_pos;
    int16_t column_space;
    int16_t gutter;
    int16_t pagenum_top;
    int16_t pagenum_left;
    int16_t linenum_distance;
    uint8_t linenum_interval;
    uint8_t pagenum_preset;  // bits 3..4
};
static_assert(offsetof(SectionProps, flags) == 16 && offsetof(SectionProps, header_pos) == 18 &&
              offsetof(SectionProps, linenum_interval) == 32 && sizeof(SectionProps) == 34,
              "SectionProps layout");

// Section defaults: the reader and the writer differ only in the left margin, text width and
// footer position they start from.
static inline void word_dos_section_defaults(SectionProps* s, int16_t left_margin, int16_t column_width,
                                             int16_t footer_pos)
{
    *s = SectionProps();
    s->kind = BREAK_PAGE;
    s->page_height = 15840;
    s->page_width = 12240;
    s->top_margin = 1440;
    s->text_height = 12960;
    s->left_margin = left_margin;
    s->column_width = column_width;
    s->columns = 1;
    s->header_pos = 720;
    s->footer_pos = footer_pos;
    s->column_space = 720;
    s->pagenum_top = 720;
    s->pagenum_left = 10440;
    s->linenum_distance = 576;
    s->linenum_interval = 1;
}

// Section table: 16-bit count (twice), then these entries.
struct SectionEntry {
    uint32_t end_cp;
    uint16_t unused_4;
    uint32_t prop_fc;  // 0xFFFFFFFF: the defaults
};
static_assert(sizeof(SectionEntry) == 10, "SectionEntry layout");

// Footnote table: 16-bit count (notes + 1, twice), then these entries.
struct NoteEntry {
    uint32_t ref_cp;
    uint32_t text_cp;
};
static_assert(sizeof(NoteEntry) == 8, "NoteEntry layout");

// Write picture paragraph header (40 bytes at the paragraph's text).
enum : uint8_t { WR_MM_BITMAP = 0xE3, WR_MM_OBJECT = 0xE4 };
struct WritePictureHeader {
    uint16_t mapping_mode;
    uint32_t unused_2;
    uint16_t unused_6;
    int16_t h_offset;
    uint16_t width;
    uint16_t height;
    uint16_t unused_14;
    union {
        struct {
            uint32_t size;
        } object;
        struct {
            uint16_t type;
            uint16_t width_px;
            uint16_t height_px;
            uint16_t row_bytes;
            uint8_t planes;
            uint8_t bits_per_pixel;
        } bitmap;
        uint8_t raw[16];
    } kind;
    uint32_t data_size;  // bitmap and metafile
    uint16_t scale_x;    // per mille
    uint16_t scale_y;
};
static_assert(offsetof(WritePictureHeader, kind) == 16 && offsetof(WritePictureHeader, data_size) == 32 &&
              offsetof(WritePictureHeader, scale_x) == 36 && sizeof(WritePictureHeader) == 40,
              "WritePictureHeader layout");

// Summary block: nine 16-bit offsets from the block start, then the texts.
enum : uint8_t { WD_SUMMARY_TEXTS = 8, WD_SUMMARY_TEXT_MAX = 127 };

#pragma pack(pop)

// Text bytes with a meaning of their own.
enum : uint8_t {
    WD_PAGE_NUMBER = 0x01, WD_DATE = 0x02, WD_TIME = 0x03, WD_ANNOTATION = 0x04, WD_AUTO_NOTE = 0x05,
    WD_TAB = 0x09, WD_LF = 0x0A, WD_NEW_LINE = 0x0B, WD_PAGE_BREAK = 0x0C, WD_CR = 0x0D,
    WD_COLUMN_BREAK = 0x0E, WD_BOX_CHAR = 0x0F, WD_OPTIONAL_HYPHEN = 0x1F, WD_HYPHEN = 0x2D,
    WD_NB_HYPHEN = 0xC4, WD_NB_SPACE = 0xFF,
};

// token_records_def.h - records of group 210 (definitions), group 211 (settings) and group 212.
// The table definition 210/11 is in token_records_table.h with the rows and cells that follow it.
#pragma once
#include <stdint.h>

#include "layout_check.h"

#pragma pack(push, 1)

// 210/0 TK_DEF_MATH, carried.
struct MathDefinition {
    uint8_t column_kinds[24];
    uint8_t blocks[4][20];
};

// 210/1 TK_DEF_COLUMNS; the columns start with TK_COLUMNS_ON.
enum : uint8_t {
    COLS_COUNT_MASK = 0x1F,
    COLS_PARALLEL = 0x40,
    COLS_PROTECTED = 0x80,     // with COLS_PARALLEL: protected parallel columns
    COLS_LINE_BETWEEN = 0x02,  // in line_flags
};
struct ColumnDefinition {
    uint8_t count_flags;  // column count in bits 0..4, COLS_ kind bits
    uint16_t edges[48];   // left and right edge of columns 1..24 in turn
    uint8_t line_flags;
};

// 210/2 TK_DEF_PARANUM. The level characters are 16-bit words from most producers; a few
// (WordStar import default, at-sign markup import) use 24 single bytes.
struct NumberingDefinition {
    union {
        uint16_t level_chars[24];  // three characters a level (before, style, after), levels 1..8
        uint8_t level_chars_narrow[48];
    };
    uint16_t start[8];  // starting numbers
    uint8_t level_flags;  // bit k for level k
    uint8_t carried_65;
    uint8_t carried_66[18];
};

// 210/3 TK_DEF_FOOTNOTE_OPTS, 210/4 TK_DEF_ENDNOTE_OPTS.
enum : uint8_t {
    NOTE_OPT_MARK_CHAR = 0x01,       // a mark character instead of numbers
    NOTE_OPT_LETTERS = 0x02,
    NOTE_OPT_RESTART_PAGE = 0x04,    // numbering restarts on each page
    NOTE_OPT_AT_BOTTOM = 0x10,       // notes at the bottom of the page
    NOTE_OPT_SEPARATOR_SHORT = 0x20, // separator line: a short line
    NOTE_OPT_SEPARATOR_FULL = 0x40,  // separator line: across the text
};
struct NoteOptions {
    uint16_t spacing_in_notes;  // 8.8
    uint16_t space_between;
    uint16_t keep_together;
    uint8_t flags;  // NOTE_OPT_ bits
    uint8_t mark_count;
    uint16_t numbering_chars[5];  // set << 8 | number; [0] is the mark character
    uint8_t style_in_text[20];    // the number in the text (codes in their file form may occur)
    uint8_t style_in_note[20];    // the number in the note
    uint16_t left_margin;
    uint16_t right_margin;
    uint16_t line_height;
    uint16_t carried_64[5];
    uint8_t carried_74[3];
    uint8_t carried_77;
    uint16_t dbcs_78[2];  // double-byte edition only
    uint8_t number_style;
};

// 210/5..9 BoxOptions of box kind sub - 5. All but shading and border are carried.
struct BoxOptions {
    uint8_t numbering;
    uint8_t shading;   // 0..127; receivers use it as percent / 100
    uint16_t border;   // line styles a nibble each: bottom 0..3, top 4..7, right 8..11, left 12..15
    uint16_t carried_4;
    uint16_t outside_spacing[4];
    uint16_t inside_spacing[4];
    uint8_t caption_number[20];  // caption numbering text
    uint16_t carried_42;
    uint16_t carried_44;
    uint16_t carried_46;
    uint16_t carried_48;
    uint16_t carried_50;
    uint16_t carried_52;
    uint16_t carried_54;
    uint8_t carried_56[3];
    uint8_t carried_59;
};

// 210/13 TK_DEF_FILE_LINK; the linked data follows, closed by 210/14. Texts behind a length byte.
struct FileLinkRecord {
    uint8_t carried_0;
    uint8_t carried_1;
    uint16_t carried_2[6];
    uint8_t file_name_length;
    char file_name[80];
    uint8_t range_name_length;
    char range_name[20];
    uint8_t cell_range_length;
    char cell_range[20];
};

// 210/14 TK_DEF_LINK_END.
struct LinkEndRecord {
    uint8_t carried_0;
    uint16_t carried_1[4];
    uint8_t file_name_length;
    char file_name[80];
};

// 210/15 TK_DEF_DDE_LINK; the link result follows, closed by 210/16.
enum : uint8_t { DDE_AUTO_UPDATE = 0x20 };
struct DdeLinkRecord {
    uint16_t carried_0;
    uint8_t flags;  // DDE_AUTO_UPDATE
    uint32_t carried_3;
    uint16_t carried_7;
    char link_name[128];  // zero-terminated
    char link_text[128];  // application|topic|item, zero-terminated
};

// 210/16 TK_DEF_DDE_END.
struct DdeEndRecord {
    uint16_t value;
};

// 210/17 TK_DEF_PARA_BORDER: paragraph border definition carried between the WordPerfect filters
// (the WordPerfect 6 filters keep line-style slots of three bytes in it).
struct ParaBorderRecord {
    uint8_t unused_0;
    uint8_t border[26];
};

// 211/0 TK_SET_ALIGN_CHAR.
struct AlignCharRecord {
    uint16_t align_char;      // decimal alignment
    uint16_t thousands_char;  // thousands separator
};

// 211/1 TK_SET_UNDERLINE_MODE.
enum : uint8_t { UNDERLINE_SPACES = 0x01 };
struct UnderlineModeRecord {
    uint8_t mode;
};

// 211/2 TK_SET_FOOTNOTE_NUMBER, 211/3 TK_SET_ENDNOTE_NUMBER, 211/12..16 box numbers.
struct NewNumberRecord {
    uint16_t number;
};

// 211/4 TK_SET_PAGE_NUMBER.
enum : uint16_t { PAGE_NUMBER_MASK = 0x7FFF };  // bit 15 is not part of the number
enum : uint8_t { PAGE_STYLE_ARABIC = 0, PAGE_STYLE_LOWER_ROMAN = 1, PAGE_STYLE_UPPER_ROMAN = 3,
                 PAGE_STYLE_GIVEN = 0x80 };
struct PageNumberRecord {
    uint16_t number;
    uint8_t style;  // PAGE_STYLE_: 1 lower-case roman, 3 upper-case roman, other arabic
};

// 211/5 TK_SET_LINE_NUMBERING.
enum : uint8_t { LINENUM_ON = 0x80, LINENUM_RESTART_PAGE = 0x20, LINENUM_INTERVAL_MASK = 0x1F };
struct LineNumberingRecord {
    uint8_t flags;
    uint16_t position;  // from the left page edge
    uint16_t start;
};

// 211/6 TK_SET_ADVANCE.
enum : uint8_t { ADVANCE_DOWN = 0, ADVANCE_TO_VERTICAL = 1, ADVANCE_ACROSS = 2, ADVANCE_TO_HORIZONTAL = 3,
                 ADVANCE_KIND_MASK = 0x03 };
struct AdvanceRecord {
    uint8_t kind;
    int16_t amount;  // distance or position
};

// 211/7 TK_SET_FORCE_PAGE: 1 = force an odd page, other = an even page.
struct ForcePageRecord {
    uint8_t parity;
};

// 211/8 TK_SET_SUB8.
struct DocFlagRecord {
    uint8_t flag;
};

// 211/10 TK_SET_SPACING (percent, 100 = normal).
struct SpacingRecord {
    uint16_t word_spacing;
    uint16_t letter_spacing;
};

// 211/11 TK_SET_JUSTIFY_LIMITS (percent).
struct JustifyLimitsRecord {
    uint16_t compression;
    uint16_t expansion;
};

// 211/17 TK_SET_LANGUAGE.
struct LanguageRecord {
    char code[2];  // as PageDefaults.language
};

// 211/18 TK_SET_PAGENUM_STYLE.
struct PageNumStyleRecord {
    char style[30];
};

// 212/5 TK_AUX_VALUE.
struct AuxValueRecord {
    uint16_t unused_0;
    uint16_t value;
};

#pragma pack(pop)

LAYOUT_AT(MathDefinition, column_kinds, 0);
LAYOUT_AT(MathDefinition, blocks, 24);
LAYOUT_SIZE(MathDefinition, 104);
LAYOUT_AT(ColumnDefinition, count_flags, 0);
LAYOUT_AT(ColumnDefinition, edges, 1);
LAYOUT_AT(ColumnDefinition, line_flags, 97);
LAYOUT_SIZE(ColumnDefinition, 98);
LAYOUT_AT(NumberingDefinition, level_chars, 0);
LAYOUT_AT(NumberingDefinition, start, 48);
LAYOUT_AT(NumberingDefinition, level_flags, 64);
LAYOUT_AT(NumberingDefinition, carried_65, 65);
LAYOUT_AT(NumberingDefinition, carried_66, 66);
LAYOUT_SIZE(NumberingDefinition, 84);
LAYOUT_AT(NoteOptions, spacing_in_notes, 0);
LAYOUT_AT(NoteOptions, space_between, 2);
LAYOUT_AT(NoteOptions, keep_together, 4);
LAYOUT_AT(NoteOptions, flags, 6);
LAYOUT_AT(NoteOptions, mark_count, 7);
LAYOUT_AT(NoteOptions, numbering_chars, 8);
LAYOUT_AT(NoteOptions, style_in_text, 18);
LAYOUT_AT(NoteOptions, style_in_note, 38);
LAYOUT_AT(NoteOptions, left_margin, 58);
LAYOUT_AT(NoteOptions, right_margin, 60);
LAYOUT_AT(NoteOptions, line_height, 62);
LAYOUT_AT(NoteOptions, carried_64, 64);
LAYOUT_AT(NoteOptions, carried_74, 74);
LAYOUT_AT(NoteOptions, carried_77, 77);
LAYOUT_AT(NoteOptions, dbcs_78, 78);
LAYOUT_AT(NoteOptions, number_style, 82);
LAYOUT_SIZE(NoteOptions, 83);
LAYOUT_AT(BoxOptions, numbering, 0);
LAYOUT_AT(BoxOptions, shading, 1);
LAYOUT_AT(BoxOptions, border, 2);
LAYOUT_AT(BoxOptions, carried_4, 4);
LAYOUT_AT(BoxOptions, outside_spacing, 6);
LAYOUT_AT(BoxOptions, inside_spacing, 14);
LAYOUT_AT(BoxOptions, caption_number, 22);
LAYOUT_AT(BoxOptions, carried_42, 42);
LAYOUT_AT(BoxOptions, carried_44, 44);
LAYOUT_AT(BoxOptions, carried_46, 46);
LAYOUT_AT(BoxOptions, carried_48, 48);
LAYOUT_AT(BoxOptions, carried_50, 50);
LAYOUT_AT(BoxOptions, carried_52, 52);
LAYOUT_AT(BoxOptions, carried_54, 54);
LAYOUT_AT(BoxOptions, carried_56, 56);
LAYOUT_AT(BoxOptions, carried_59, 59);
LAYOUT_SIZE(BoxOptions, 60);
LAYOUT_AT(FileLinkRecord, carried_0, 0);
LAYOUT_AT(FileLinkRecord, carried_1, 1);
LAYOUT_AT(FileLinkRecord, carried_2, 2);
LAYOUT_AT(FileLinkRecord, file_name_length, 14);
LAYOUT_AT(FileLinkRecord, file_name, 15);
LAYOUT_AT(FileLinkRecord, range_name_length, 95);
LAYOUT_AT(FileLinkRecord, range_name, 96);
LAYOUT_AT(FileLinkRecord, cell_range_length, 116);
LAYOUT_AT(FileLinkRecord, cell_range, 117);
LAYOUT_SIZE(FileLinkRecord, 137);
LAYOUT_AT(LinkEndRecord, carried_0, 0);
LAYOUT_AT(LinkEndRecord, carried_1, 1);
LAYOUT_AT(LinkEndRecord, file_name_length, 9);
LAYOUT_AT(LinkEndRecord, file_name, 10);
LAYOUT_SIZE(LinkEndRecord, 90);
LAYOUT_AT(DdeLinkRecord, carried_0, 0);
LAYOUT_AT(DdeLinkRecord, flags, 2);
LAYOUT_AT(DdeLinkRecord, carried_3, 3);
LAYOUT_AT(DdeLinkRecord, carried_7, 7);
LAYOUT_AT(DdeLinkRecord, link_name, 9);
LAYOUT_AT(DdeLinkRecord, link_text, 137);
LAYOUT_SIZE(DdeLinkRecord, 265);
LAYOUT_SIZE(DdeEndRecord, 2);
LAYOUT_AT(ParaBorderRecord, border, 1);
LAYOUT_SIZE(ParaBorderRecord, 27);
LAYOUT_AT(AlignCharRecord, align_char, 0);
LAYOUT_AT(AlignCharRecord, thousands_char, 2);
LAYOUT_SIZE(AlignCharRecord, 4);
LAYOUT_SIZE(UnderlineModeRecord, 1);
LAYOUT_SIZE(NewNumberRecord, 2);
LAYOUT_AT(PageNumberRecord, number, 0);
LAYOUT_AT(PageNumberRecord, style, 2);
LAYOUT_SIZE(PageNumberRecord, 3);
LAYOUT_AT(LineNumberingRecord, flags, 0);
LAYOUT_AT(LineNumberingRecord, position, 1);
LAYOUT_AT(LineNumberingRecord, start, 3);
LAYOUT_SIZE(LineNumberingRecord, 5);
LAYOUT_AT(AdvanceRecord, kind, 0);
LAYOUT_AT(AdvanceRecord, amount, 1);
LAYOUT_SIZE(AdvanceRecord, 3);
LAYOUT_SIZE(ForcePageRecord, 1);
LAYOUT_SIZE(DocFlagRecord, 1);
LAYOUT_AT(SpacingRecord, word_spacing, 0);
LAYOUT_AT(SpacingRecord, letter_spacing, 2);
LAYOUT_SIZE(SpacingRecord, 4);
LAYOUT_AT(JustifyLimitsRecord, compression, 0);
LAYOUT_AT(JustifyLimitsRecord, expansion, 2);
LAYOUT_SIZE(JustifyLimitsRecord, 4);
LAYOUT_SIZE(LanguageRecord, 2);
LAYOUT_SIZE(PageNumStyleRecord, 30);
LAYOUT_AT(AuxValueRecord, value, 2);
LAYOUT_SIZE(AuxValueRecord, 4);

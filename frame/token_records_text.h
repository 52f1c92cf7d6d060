// token_records_text.h - records of groups 213 (headers, footers), 214 (notes), 215 (generated text),
// 216 (display) and 217 (miscellaneous). Texts are zero-terminated bytes of character set 0.
#pragma once
#include <stdint.h>

#include "layout_check.h"

#pragma pack(push, 1)

// 213/0..5, on the opening token of the bracket. Some producers repeat the record on the closing
// token, others leave it zero: receivers never read the closing token's record.
enum : uint8_t { HF_DISCONTINUE = 0, HF_EVERY_PAGE = 1, HF_ODD_PAGES = 2, HF_EVEN_PAGES = 4 };
struct HeaderFooterRecord {
    uint8_t occurrence;  // HF_ value
    uint16_t height;     // from the source (4.2 and DCA readers put a line-based height)
    uint8_t dbcs_setting;  // double-byte edition only
    uint8_t zero_4[4];
};

// 214/0 TK_NOTE_FOOTNOTE, 214/1 TK_NOTE_ENDNOTE, on the opening token.
enum : uint8_t { NOTE_CUSTOM_MARK = 0x80, NOTE_MARK_REPEAT_MASK = 0x0F };
struct NoteRecord {
    uint8_t flags;    // NOTE_CUSTOM_MARK, and the mark's repeat count in bits 0..3
    uint16_t number;  // the note number, or with NOTE_CUSTOM_MARK the mark (set << 8 | number)
};

// 215/0 TK_GEN_MARK_BEGIN, 215/1 TK_GEN_MARK_END.
enum : uint8_t { GEN_MARK_LIST_BITS = 0xF0, GEN_MARK_NUMBER_MASK = 0x0F };
struct GenMarkRecord {
    uint8_t kind;  // 1..15 table-of-contents level; with bits in 0xF0 an entry of list kind & 0x0F
};

// 215/2 TK_GEN_DEFINE; the generated text follows and ends at TK_END_GENERATED.
enum : uint8_t {
    GEN_KIND_INDEX = 16,  // below: a table of contents (value = levels - 1)
    GEN_KIND_LIST = 32,   // 32..47: list number kind & 0x0F
    GEN_KIND_TOA = 48,    // 48..63: a table of authorities of category kind & 0x0F
};
struct ListDefinition {
    uint8_t kind;
    uint8_t numbering[5];  // how the page numbers of the levels are shown
    char concordance[80];  // `length` bytes
};

// 215/3 TK_GEN_INDEX_ENTRY.
struct IndexEntry {
    char heading[63];  // up to 62 characters
    char subheading[65];
};

// 215/4 TK_GEN_TOA_ENTRY (bracket): a section byte ' ' marks an entry with only a short form.
struct ToaEntryRecord {
    uint8_t section;
    char short_form[54];
};

// 215/5 TK_GEN_ENDNOTE_PLACE.
struct EndnotePlaceRecord {
    uint8_t value;
    uint8_t carried_1[8];
};

// 215/7 TK_GEN_REFERENCE.
struct ReferenceRecord {
    uint8_t kind;
    char target[32];  // up to 31 characters
    char shown[80];   // text shown at the reference
};

// 215/8 TK_GEN_TARGET: the target name, `length` bytes from +0 (no fixed record).

// 215/9 TK_GEN_SUBDOC, 215/10 TK_GEN_SUBDOC_BEGIN, 215/11 TK_GEN_SUBDOC_END. Producers send 81
// or 110 bytes; the tail is carried.
struct SubdocRecord {
    uint8_t value;        // 1
    char file_name[80];   // `length` bytes
    uint8_t carried_81[29];
};

// 216/0 TK_DISP_DATE: the template of date codes (date_template.h); `length` may give its size.
struct DateFormat {
    char tmpl[64];
};

// 216/1 TK_DISP_PARANUM.
enum : uint8_t { PARANUM_LEVEL_MASK = 0x7F, PARANUM_AUTOMATIC = 0x80 };
struct ParagraphNumber {
    uint8_t level;    // bits 0..6 level (0 = first), PARANUM_AUTOMATIC
    char text[80];    // the number's text where the source has it, `length` bytes
};

// 216/2 TK_DISP_OVERSTRIKE, 216/3 TK_DISP_PAGENUM: `length` bytes from +0 (no fixed record).

// 217/0 TK_MISC_PRINTER_CMD: +0 kind (0 = a plain command), the command `length` bytes from +1.
struct PrinterCommandHead {
    uint8_t kind;
};

// 217/1 TK_MISC_COND_EOP.
struct CondEopRecord {
    uint8_t lines;  // lines kept together at a page end
};

// 217/2 TK_MISC_COMMENT (bracket).
enum : uint8_t { COMMENT_CLOSE = 0, COMMENT_OPEN = 1 };
struct CommentRecord {
    uint8_t value;
};

// 217/3 TK_MISC_KERNING (non-zero = on), 217/4 TK_MISC_OUTLINE_ON (carried).
struct MiscByteRecord {
    uint8_t value;
};

// 217/5 TK_MISC_LEADING (1/1200 inch).
struct LeadingRecord {
    int16_t between_lines;
    int16_t after_return;
};

// 217/8 TK_MISC_CODE_REF: a WordPerfect 5.x function number (0xFB.. or 0xFC..).
struct CodeRefRecord {
    uint8_t high;
    uint8_t low;
};

#pragma pack(pop)

LAYOUT_AT(HeaderFooterRecord, occurrence, 0);
LAYOUT_AT(HeaderFooterRecord, height, 1);
LAYOUT_AT(HeaderFooterRecord, dbcs_setting, 3);
LAYOUT_AT(HeaderFooterRecord, zero_4, 4);
LAYOUT_SIZE(HeaderFooterRecord, 8);
LAYOUT_AT(NoteRecord, flags, 0);
LAYOUT_AT(NoteRecord, number, 1);
LAYOUT_SIZE(NoteRecord, 3);
LAYOUT_SIZE(GenMarkRecord, 1);
LAYOUT_AT(ListDefinition, kind, 0);
LAYOUT_AT(ListDefinition, numbering, 1);
LAYOUT_AT(ListDefinition, concordance, 6);
LAYOUT_SIZE(ListDefinition, 86);
LAYOUT_AT(IndexEntry, heading, 0);
LAYOUT_AT(IndexEntry, subheading, 63);
LAYOUT_SIZE(IndexEntry, 128);
LAYOUT_AT(ToaEntryRecord, section, 0);
LAYOUT_AT(ToaEntryRecord, short_form, 1);
LAYOUT_SIZE(ToaEntryRecord, 55);
LAYOUT_AT(EndnotePlaceRecord, carried_1, 1);
LAYOUT_SIZE(EndnotePlaceRecord, 9);
LAYOUT_AT(ReferenceRecord, kind, 0);
LAYOUT_AT(ReferenceRecord, target, 1);
LAYOUT_AT(ReferenceRecord, shown, 33);
LAYOUT_SIZE(ReferenceRecord, 113);
LAYOUT_AT(SubdocRecord, value, 0);
LAYOUT_AT(SubdocRecord, file_name, 1);
LAYOUT_AT(SubdocRecord, carried_81, 81);
LAYOUT_SIZE(SubdocRecord, 110);
LAYOUT_SIZE(DateFormat, 64);
LAYOUT_AT(ParagraphNumber, level, 0);
LAYOUT_AT(ParagraphNumber, text, 1);
LAYOUT_SIZE(ParagraphNumber, 81);
LAYOUT_SIZE(PrinterCommandHead, 1);
LAYOUT_SIZE(CondEopRecord, 1);
LAYOUT_SIZE(CommentRecord, 1);
LAYOUT_SIZE(MiscByteRecord, 1);
LAYOUT_AT(LeadingRecord, between_lines, 0);
LAYOUT_AT(LeadingRecord, after_return, 2);
LAYOUT_SIZE(LeadingRecord, 4);
LAYOUT_AT(CodeRefRecord, high, 0);
LAYOUT_AT(CodeRefRecord, low, 1);
LAYOUT_SIZE(CodeRefRecord, 2);

// token_records_doc.h - records of groups 224 (double-byte items), 252 (document level) and 253 (markers).
// Group 222 (merge) has no record: a command that takes an argument is followed by it as text ending in '~'.
//
// Picture and object streams (252/8 TK_DOC_PICTURE, 252/21 TK_DOC_OBJECT): the record holds the address
// of the import filter's variable that holds the stream's handle. That variable is valid only during
// the put of that token: the receiver takes the handle out of it then, and from then on the stream is
// the receiver's (it may read and close it; what it leaves open the engine closes at the end).
#pragma once
#include <stdint.h>

#include "layout_check.h"
#include "token_records_page.h"

struct HostFile;

#pragma pack(push, 1)

// 224/1 TK_DBCS_OVERLAY (bracket): the overlaid text follows.
struct DbcsOverlayRecord {
    uint16_t values[8];
};

// 224/2 TK_DBCS_SUB2, carried.
struct DbcsSub2Record {
    uint8_t value_0;
    uint16_t value_1;
    uint16_t value_3;
    uint8_t value_5;
};

// 224/3 TK_DBCS_SETTING.
struct DbcsSettingRecord {
    uint8_t setting;
};

// 224/4 TK_DBCS_SUB4: with kind 0 the WordPerfect 5.x writer takes value_1 as a line height.
struct DbcsSub4Record {
    uint8_t kind;
    uint16_t value_1;
    uint16_t value_3;
};

// 252/1 TK_DOC_SUMMARY. A text whose first byte is 0, a space or 0xFF counts as empty.
enum : uint8_t { SUMMARY_REVISED_GIVEN = 0xFF };
struct SummaryRevised {
    uint8_t marker;  // SUMMARY_REVISED_GIVEN, else no revision date
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t tail[4];
};
struct SummaryRecord {
    char created[26];  // creation date as text
    char title[68];    // descriptive name, padded with spaces
    char doc_type[21];
    char subject[161];
    char author[61];
    char typist[61];
    char abstract[781];
    char account[161];
    char keywords[161];
    SummaryRevised revised;
    uint8_t carried_1512;
};
static inline bool summary_text_empty(const char* text)
{
    uint8_t b = (uint8_t)text[0];
    return b == 0 || b == ' ' || b == 0xFF;
}

// 252/6 TK_DOC_BINDING.
enum : uint8_t { BINDING_FACING_PAGES = 0x03 };  // both bits set
struct BindingRecord {
    uint8_t flags;
    uint8_t carried_1;
    uint16_t carried_2;  // the WordPerfect 5.x writer's defaults are 124 and 120
    uint16_t carried_4;
    uint16_t gutter;  // binding offset
};

// 252/8 TK_DOC_PICTURE, sent only when the export record has DRV_PICTURES. The stream is at its
// start; for FMT_PIC_WPG1 it holds `count` 32-bit lengths followed by the pictures.
struct PictureStreamRef {
    HostFile** handle_var;  // valid only during the put: take the handle then
    uint16_t count;
    uint16_t format;  // FMT_PIC_ code
};

// 252/12 TK_DOC_INITIAL_FONT.
struct InitialFontRecord {
    char printer_name[37];
    char printer_file[13];
    uint8_t carried_50[13];
    FontDescriptor font;
};

// 252/16 TK_DOC_STYLE_DEF (bracket, sent only with DRV_STYLES): the first part's codes follow,
// then optionally 252/17 and the second part, 252/18 and the third part, and the closing 252/16.
struct StyleDefinition {
    char name[21];  // its first byte tells the WordPerfect 5.x writer's reader pass
    uint8_t type;
    char description[55];
    uint8_t number;  // as used by 219
    uint8_t flag;
};

// 252/21 TK_DOC_OBJECT, sent only with DRV_OBJECTS. The stream holds per object a 16-bit name
// length, the name, a 32-bit data length and the data, least significant byte first.
struct ObjectStreamRef {
    HostFile** handle_var;  // valid only during the put: take the handle then
    uint16_t count;
};

// 253/0 TK_MARK_BIDIR_PRINT.
struct BidirPrintRecord {
    uint8_t value;
};

// 253/1 TK_MARK_PARA_SPACING.
struct ParaSpacingRecord {
    uint16_t before;
    uint16_t after;
};

// 253/4 TK_MARK_HIDDEN: readers put 0 to start hidden text and HIDDEN_OFF to end it.
enum : uint8_t { HIDDEN_OFF = 0x80 };
struct HiddenRecord {
    uint8_t value;
};

// 253/5 TK_MARK_BOOKMARK.
enum : uint8_t { BOOKMARK_POINT = 0x01, BOOKMARK_START = 0x02, BOOKMARK_END = 0x04 };
struct BookmarkRecord {
    uint8_t flags;
    char name[128];  // `length` bytes
};

// 253/6 TK_MARK_BARCODE: the digits, `length` bytes.
struct BarcodeRecord {
    char digits[12];
};

// 253/7 TK_MARK_BORDER, carried.
enum : uint8_t { BORDER_PARAGRAPH = 1, BORDER_COLUMNS = 2, BORDER_PAGE = 3 };
struct BorderRecord {
    uint8_t kind;
    uint8_t colour_shade[9];
    uint8_t lines[5][9];
    uint8_t flags_shading;
    uint16_t colour_56;
    uint16_t colour_58;
    uint8_t carried_60[4];
};

// 253/8 TK_MARK_DROP_CAP, carried: kind, size, colour, shade, fill and border entries.
struct DropCapRecord {
    uint8_t bytes[537];
};

#pragma pack(pop)

LAYOUT_SIZE(DbcsOverlayRecord, 16);
LAYOUT_AT(DbcsSub2Record, value_1, 1);
LAYOUT_AT(DbcsSub2Record, value_3, 3);
LAYOUT_AT(DbcsSub2Record, value_5, 5);
LAYOUT_SIZE(DbcsSub2Record, 6);
LAYOUT_SIZE(DbcsSettingRecord, 1);
LAYOUT_AT(DbcsSub4Record, value_1, 1);
LAYOUT_AT(DbcsSub4Record, value_3, 3);
LAYOUT_SIZE(DbcsSub4Record, 5);
LAYOUT_AT(SummaryRevised, year, 1);
LAYOUT_AT(SummaryRevised, month, 3);
LAYOUT_AT(SummaryRevised, day, 4);
LAYOUT_AT(SummaryRevised, hour, 5);
LAYOUT_AT(SummaryRevised, minute, 6);
LAYOUT_AT(SummaryRevised, tail, 7);
LAYOUT_SIZE(SummaryRevised, 11);
LAYOUT_AT(SummaryRecord, created, 0);
LAYOUT_AT(SummaryRecord, title, 26);
LAYOUT_AT(SummaryRecord, doc_type, 94);
LAYOUT_AT(SummaryRecord, subject, 115);
LAYOUT_AT(SummaryRecord, author, 276);
LAYOUT_AT(SummaryRecord, typist, 337);
LAYOUT_AT(SummaryRecord, abstract, 398);
LAYOUT_AT(SummaryRecord, account, 1179);
LAYOUT_AT(SummaryRecord, keywords, 1340);
LAYOUT_AT(SummaryRecord, revised, 1501);
LAYOUT_AT(SummaryRecord, carried_1512, 1512);
LAYOUT_SIZE(SummaryRecord, 1513);
LAYOUT_AT(BindingRecord, flags, 0);
LAYOUT_AT(BindingRecord, carried_1, 1);
LAYOUT_AT(BindingRecord, carried_2, 2);
LAYOUT_AT(BindingRecord, carried_4, 4);
LAYOUT_AT(BindingRecord, gutter, 6);
LAYOUT_SIZE(BindingRecord, 8);
LAYOUT_AT(PictureStreamRef, handle_var, 0);
LAYOUT_AT_PTR(PictureStreamRef, count, 4);
LAYOUT_AT_PTR(PictureStreamRef, format, 6);
LAYOUT_SIZE_PTR(PictureStreamRef, 8);
LAYOUT_AT(InitialFontRecord, printer_name, 0);
LAYOUT_AT(InitialFontRecord, printer_file, 37);
LAYOUT_AT(InitialFontRecord, carried_50, 50);
LAYOUT_AT(InitialFontRecord, font, 63);
LAYOUT_SIZE(InitialFontRecord, 514);
LAYOUT_AT(StyleDefinition, name, 0);
LAYOUT_AT(StyleDefinition, type, 21);
LAYOUT_AT(StyleDefinition, description, 22);
LAYOUT_AT(StyleDefinition, number, 77);
LAYOUT_AT(StyleDefinition, flag, 78);
LAYOUT_SIZE(StyleDefinition, 79);
LAYOUT_AT(ObjectStreamRef, handle_var, 0);
LAYOUT_AT_PTR(ObjectStreamRef, count, 4);
LAYOUT_SIZE_PTR(ObjectStreamRef, 6);
LAYOUT_SIZE(BidirPrintRecord, 1);
LAYOUT_AT(ParaSpacingRecord, before, 0);
LAYOUT_AT(ParaSpacingRecord, after, 2);
LAYOUT_SIZE(ParaSpacingRecord, 4);
LAYOUT_SIZE(HiddenRecord, 1);
LAYOUT_AT(BookmarkRecord, flags, 0);
LAYOUT_AT(BookmarkRecord, name, 1);
LAYOUT_SIZE(BookmarkRecord, 129);
LAYOUT_SIZE(BarcodeRecord, 12);
LAYOUT_AT(BorderRecord, kind, 0);
LAYOUT_AT(BorderRecord, colour_shade, 1);
LAYOUT_AT(BorderRecord, lines, 10);
LAYOUT_AT(BorderRecord, flags_shading, 55);
LAYOUT_AT(BorderRecord, colour_56, 56);
LAYOUT_AT(BorderRecord, colour_58, 58);
LAYOUT_AT(BorderRecord, carried_60, 60);
LAYOUT_SIZE(BorderRecord, 64);
LAYOUT_SIZE(DropCapRecord, 537);

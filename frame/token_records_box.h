// token_records_box.h - records of group 218 (boxes and graphic lines), 219 (styles) and 223 (box text).
// Boxes and box text are brackets; the closing token has the same code and sub-code.
#pragma once
#include <stdint.h>

#include "layout_check.h"

#pragma pack(push, 1)

// BoxRecord.anchor, .align and .contents.
enum : uint8_t {
    BOX_ANCHOR_VPOS_GIVEN = 0x01,  // vertical position given; kind in bits 2..4
    BOX_ANCHOR_PAGE = 0x02,        // anchored to the page
    BOX_VPOS_INLINE = 0, BOX_VPOS_TOP = 1, BOX_VPOS_CENTER = 2, BOX_VPOS_BOTTOM = 3,
    BOX_H_KIND_MASK = 0x03,
    BOX_REF_MARGINS = 0, BOX_REF_COLUMN = 1, BOX_REF_PAGE = 2,  // reference in bits 2..3 of align
    BOX_WIDTH_AUTO = 0x10,   // clear: width is given
    BOX_HEIGHT_AUTO = 0x20,  // clear: height is given
    BOX_NO_FLOW = 0x80,      // text does not flow around the box
    BOX_CONTENTS_PICTURE = 0x80,    // a picture by reference: file_name, or the next picture of 252/8
    BOX_CONTENTS_TEXT = 0x10,       // 0, 0x08 and 0x10 are text contents
    BOX_CONTENTS_TEXT_ALT = 0x08,
    BOX_CONTENTS_FILE_ONLY = 0x02,  // a graphics file without data
};
static inline uint8_t box_vpos_kind(uint8_t anchor) { return (uint8_t)((anchor >> 2) & 0x07); }
static inline uint8_t box_reference(uint8_t align) { return (uint8_t)((align >> 2) & 0x03); }
static inline uint16_t box_number(uint16_t field) { return (uint16_t)(field >> 5); }

// 218/0..6. The box kind (0..4) selects BoxOptions 210/(5 + kind) and box number 211/(12 + kind).
struct BoxRecord {
    uint16_t number;  // box number << 5 (some producers set bit 0)
    uint8_t anchor;
    uint8_t align;
    uint16_t width;
    uint16_t height;
    uint16_t h_offset;
    uint16_t v_offset;
    uint16_t h_distance;  // distance from the text
    uint16_t carried_14;
    uint16_t v_distance;
    uint16_t spacing_18[4];
    uint16_t carried_26;
    uint16_t position_28;
    uint16_t position_30;
    uint8_t carried_32[2];
    uint16_t unscaled_width;
    uint16_t unscaled_height;
    uint16_t carried_38;
    uint16_t scale_x;  // percent
    uint16_t scale_y;
    uint16_t carried_44;  // 0 for equation boxes
    uint16_t carried_46;
    uint8_t contents;      // BOX_CONTENTS_ bits
    char file_name[21];    // contents file name (picture, object or file), zero-terminated
    uint8_t dbcs_text[9];  // double-byte edition only
    uint8_t dbcs_byte;
    uint8_t carried_80[2];
    uint16_t object_flag;  // non-zero: the next object of 252/21 is the contents
    uint8_t carried_84[14];
    uint8_t carried_98;
    uint16_t frame_number;
    uint8_t carried_101[2];
    uint16_t width_103;   // width and height again
    uint16_t height_105;
    uint16_t carried_107[4];
    uint8_t carried_115[254];
};

// 219/0 TK_STYLE_ON: the style's own codes follow, ended by 219/3.
struct StyleOn {
    uint8_t carried_0;
    uint8_t number;  // of the 252/16 definition
    char name[21];   // `length` bytes
    uint8_t paragraph_style;
};

// 219/1 TK_STYLE_OFF: ends a paired style; its codes follow, ended by 219/3.
struct StyleOff {
    uint16_t carried_0;
    uint16_t carried_2;
    uint8_t carried_4;
    uint8_t number;
    char name[21];
    uint8_t paragraph_style;
};

// 219/2 TK_STYLE_OPEN.
struct OpenStyle {
    uint8_t number;
    char name[21];
};

// 219/3 TK_STYLE_CODES_END.
struct StyleCodesEnd {
    uint8_t value;
};

// 223/0 TK_BOXTEXT (bracket): the contained tokens are the text of the current box.
struct BoxTextRecord {
    uint16_t rotation;
    uint16_t char_count;
    uint16_t carried_4;
    uint16_t source_text_length;  // length of the contained text in the source file
};

#pragma pack(pop)

LAYOUT_AT(BoxRecord, number, 0);
LAYOUT_AT(BoxRecord, anchor, 2);
LAYOUT_AT(BoxRecord, align, 3);
LAYOUT_AT(BoxRecord, width, 4);
LAYOUT_AT(BoxRecord, height, 6);
LAYOUT_AT(BoxRecord, h_offset, 8);
LAYOUT_AT(BoxRecord, v_offset, 10);
LAYOUT_AT(BoxRecord, h_distance, 12);
LAYOUT_AT(BoxRecord, carried_14, 14);
LAYOUT_AT(BoxRecord, v_distance, 16);
LAYOUT_AT(BoxRecord, spacing_18, 18);
LAYOUT_AT(BoxRecord, carried_26, 26);
LAYOUT_AT(BoxRecord, position_28, 28);
LAYOUT_AT(BoxRecord, position_30, 30);
LAYOUT_AT(BoxRecord, carried_32, 32);
LAYOUT_AT(BoxRecord, unscaled_width, 34);
LAYOUT_AT(BoxRecord, unscaled_height, 36);
LAYOUT_AT(BoxRecord, carried_38, 38);
LAYOUT_AT(BoxRecord, scale_x, 40);
LAYOUT_AT(BoxRecord, scale_y, 42);
LAYOUT_AT(BoxRecord, carried_44, 44);
LAYOUT_AT(BoxRecord, carried_46, 46);
LAYOUT_AT(BoxRecord, contents, 48);
LAYOUT_AT(BoxRecord, file_name, 49);
LAYOUT_AT(BoxRecord, dbcs_text, 70);
LAYOUT_AT(BoxRecord, dbcs_byte, 79);
LAYOUT_AT(BoxRecord, carried_80, 80);
LAYOUT_AT(BoxRecord, object_flag, 82);
LAYOUT_AT(BoxRecord, carried_84, 84);
LAYOUT_AT(BoxRecord, carried_98, 98);
LAYOUT_AT(BoxRecord, frame_number, 99);
LAYOUT_AT(BoxRecord, carried_101, 101);
LAYOUT_AT(BoxRecord, width_103, 103);
LAYOUT_AT(BoxRecord, height_105, 105);
LAYOUT_AT(BoxRecord, carried_107, 107);
LAYOUT_AT(BoxRecord, carried_115, 115);
LAYOUT_SIZE(BoxRecord, 369);
LAYOUT_AT(StyleOn, number, 1);
LAYOUT_AT(StyleOn, name, 2);
LAYOUT_AT(StyleOn, paragraph_style, 23);
LAYOUT_SIZE(StyleOn, 24);
LAYOUT_AT(StyleOff, carried_2, 2);
LAYOUT_AT(StyleOff, carried_4, 4);
LAYOUT_AT(StyleOff, number, 5);
LAYOUT_AT(StyleOff, name, 6);
LAYOUT_AT(StyleOff, paragraph_style, 27);
LAYOUT_SIZE(StyleOff, 28);
LAYOUT_AT(OpenStyle, number, 0);
LAYOUT_AT(OpenStyle, name, 1);
LAYOUT_SIZE(OpenStyle, 22);
LAYOUT_SIZE(StyleCodesEnd, 1);
LAYOUT_AT(BoxTextRecord, rotation, 0);
LAYOUT_AT(BoxTextRecord, char_count, 2);
LAYOUT_AT(BoxTextRecord, carried_4, 4);
LAYOUT_AT(BoxTextRecord, source_text_length, 6);
LAYOUT_SIZE(BoxTextRecord, 8);

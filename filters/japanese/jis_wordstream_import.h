// jis_wordstream_import.h - the state of the JIS word-stream reader and what its driver and its
// word handlers share: the pending character, the attribute changes and the line start.
#pragma once
#include "ccb_arg_kit.h"
#include "foreign_input.h"
#include "jis_wordstream_format.h"
#include "token_records_doc.h"
#include "token_records_fixed.h"
#include "tokens.h"

// Attribute word bits of a character.
enum : uint16_t {
    JA_COLOUR = 0x0007,  // 1 blue, 2 red, 4 green
    JA_ITALIC = 0x0008,
    JA_SHADOW = 0x0010,
    JA_OUTLINE = 0x0020,
    JA_SUPERSCRIPT = 0x0040,
    JA_SUBSCRIPT = 0x0080,
    JA_SIZE = 0x0300,  // 0x0100 very large, 0x0200 large, both extra large
    JA_FINE = 0x0400,
    JA_BOLD = 0x0800,
    JA_STRIKEOUT = 0x1000,
    JA_REDLINE = 0x2000,
    JA_UNDERLINE = 0x4000,
    JA_DOUBLE_UNDERLINE = 0x8000,
};
// Mark word bits of a character.
enum : uint16_t { JM_NORMAL_SPACING = 0x01, JM_INDEX = 0x02, JM_RUBY = 0x04, JM_STYLE = 0x08, JM_DROP = 0x10 };
// Region flags.
enum : uint16_t {
    JR_FIGURE = 0x01, JR_TEXTBOX = 0x02, JR_COMMENT = 0x04, JR_SETTINGS = 0x08, JR_HEADER = 0x10, JR_FOOTER = 0x20,
    JR_STYLE_DEF = 0x40,
};
// Line flags.
enum : uint16_t { JL_FIXED_HEIGHT = 0x01, JL_LEADING = 0x02, JL_SPACING = 0x04, JL_TOC = 0x08 };

enum : uint8_t { JWS_TABS = 40, JWS_INDEX_CHARS = 40, JWS_RUBY_CHARS = 20 };

struct JwsReader {
    CcbStateHead head;
    uint8_t kit[FOREIGN_INPUT_SPACE];  // for the look at the file's first bytes
    uint16_t saved_code_page;
    uint16_t format;  // FMT_JWS_SHORT or FMT_JWS_LONG
    uint16_t word;    // the word being handled
    uint8_t pend_set, pend_number;  // both 0: nothing pending
    uint16_t pend_attr, prev_attr;
    uint16_t pend_mark, prev_mark;
    uint16_t regions;
    uint16_t line_flags, prev_line_flags;
    uint16_t columns_per_line, line_width, column;
    bool line_ended;
    uint16_t lines_per_page;
    uint16_t line_pitch, column_pitch;  // 1/1200 inch a line and a half-width column
    uint16_t page_height, page_width, left, right, top, bottom;
    uint8_t dbcs_setting;
    uint16_t tab_columns[JWS_TABS];
    uint16_t gutter;
    uint8_t text_columns;
    uint16_t spacing_percent;
    uint16_t keep_countdown;
    uint8_t note_kind;  // 0 footnotes, 1 endnotes
    uint16_t last_spacing_word;
    uint16_t fill_target, fill_char;
    uint8_t index_chars[JWS_INDEX_CHARS][2];  // set, number
    uint8_t index_count;
    uint16_t ruby_chars[JWS_RUBY_CHARS];
    uint8_t ruby_count;
    uint16_t next_figure, next_textbox;
    uint16_t emphasis;  // pending emphasis mark, set << 8 | number
    bool numbering_sent;  // the paragraph-numbering definition went out
    uint8_t char_style;          // digit of the current character style, 0 for none
    uint8_t styles_defined[32];  // one bit per style digit whose definition went out
};

static inline JwsReader* jws(ConvControl* cc) { return (JwsReader*)cc->import_state; }
static inline uint8_t* jws_data(ConvControl* cc) { return jws(cc)->head.data; }

uint16_t jis_to_neutral(ConvControl* cc, uint16_t word);
void jws_flush_pending(ConvControl* cc);
// The input, read a block at a time: bytes and words (statuses kept in the state head), position.
uint8_t jws_in_byte(ConvControl* cc);
uint16_t jws_in_word(ConvControl* cc);
uint32_t jws_in_tell(void);
void jws_in_seek(ConvControl* cc, uint32_t at);
void jws_attribute_changes(ConvControl* cc);
void jws_start_line(ConvControl* cc);
void jws_read_header(ConvControl* cc);
// Sets the pending character from a single-byte character word (rows 0x00..0x02).
void jws_single_byte_char(ConvControl* cc, uint16_t word);
// Handles one word of the text stream by its high byte.
void jws_handle_word(ConvControl* cc, uint16_t word);
void jws_put_u16(uint8_t* p, uint16_t v);
// Character and paragraph styles (only when the export side takes styles).
void jws_character_style(ConvControl* cc, uint8_t low);
void jws_character_style_ended(ConvControl* cc);
void jws_paragraph_style(ConvControl* cc, uint8_t digit);
void jws_close_style_definition(ConvControl* cc);

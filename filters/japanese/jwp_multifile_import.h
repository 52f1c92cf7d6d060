// jwp_multifile_import.h - the state of the multi-file document reader and what its page set-up,
// text walk and companion-entry handlers share.
#pragma once
#include "ccb_arg_kit.h"
#include "jwp_multifile_format.h"
#include "foreign_input.h"

enum : uint16_t { MF_TEXT_MAX = 2048, MF_NO_POSITION_HI = 0xFFFF };
static const uint32_t MF_NEVER = 0xFFFFFFFFu;  // a position that the text never reaches

// A window of the control file: its file position and the bytes read into it.
enum : uint32_t { MF_CTL_WINDOWS = 6, MF_CTL_WINDOW = 4096 };
struct MfCtlWindow {
    uint32_t start, valid;
};

struct MfDrawing {
    uint16_t offset, length, height, width;
};

struct MfReader {
    CcbStateHead head;
    uint8_t kit[FOREIGN_INPUT_SPACE];  // for the look at the text file's first bytes
    uint16_t saved_code_page;
    uint32_t text_pos;  // bytes of the text file read so far
    HostFile* atr;      // null: the document has no attribute file
    HostFile* ctl;      // null: the document has no control file
    // The control file below its tab widths, copied to a temporary stream (null: read from the
    // file itself): the tables are read at several places at once, which a temporary stream serves
    // from one small window, while the tab widths are read on in the file in order.
    HostFile* ctl_tables;
    uint32_t ctl_tables_end;
    uint32_t ctl_length;
    uint8_t* ctl_bytes;  // MF_CTL_WINDOWS windows of the control file, MF_CTL_WINDOW bytes each
    MfCtlWindow ctl_window[MF_CTL_WINDOWS];  // one per part of the file
    uint32_t ctl_part_end[MF_CTL_WINDOWS - 1];  // where each part but the last ends
    char drw_name[JWP_PATH_MAX];
    bool drw_name_ok;

    uint32_t next_run;  // text position of the next attribute run
    uint32_t attr, prev_attr;
    bool run_pending;

    uint16_t line_count, lines_done;
    uint32_t next_line;  // position of the next line entry
    uint16_t layout_count, layouts_done;
    uint32_t layout_ptr;  // control-file offset of the next layout entry
    uint32_t next_layout;
    uint32_t layout_offset;  // 2 per layout entry done
    uint32_t tab_ptr;        // control-file offset of the next tab width
    uint32_t tab_offset;     // the tab widths met so far

    uint16_t text_length;  // pending text bytes
    uint8_t text[MF_TEXT_MAX];
    uint32_t blanks;       // pending blanks

    uint16_t page_height, page_width, left, right;
    uint8_t gutter2, gutter3;
    uint16_t chars_per_line, lines_per_page, column_pitch;

    uint16_t size_flag;  // 0 none, 1 applied, 0xFFFF undo at the next character
    bool shifted;        // inside 0x0E characters
    uint8_t size_attr;   // 0xFF none, else the attribute on
    bool comment_line;
    uint32_t line_start;
    bool ruled;
    uint16_t indent;
    uint16_t last_spacing;  // 1 single, 0xFFFF reset at the next character, else 8.8
    uint16_t spacing_value;  // the spacing last put, kept while a reset is pending

    MfDrawing drawings[MF_DRAWINGS];
    bool figure_options_sent;
    uint16_t next_box;
};

static inline MfReader* mf(ConvControl* cc) { return (MfReader*)cc->import_state; }
static inline uint8_t* mf_data(ConvControl* cc) { return mf(cc)->head.data; }
static inline void mf_put_u16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// Reads of the control file that leave the conversion's status alone: a damaged or short control
// file costs its layout, not the text. Each returns 0 beyond the end.
uint16_t mf_ctl_word(ConvControl* cc, uint32_t at);
uint8_t mf_ctl_byte(ConvControl* cc, uint32_t at);
uint32_t mf_ctl_dword(ConvControl* cc, uint32_t at);

// The same reads where the caller knows the part of the file (0 the header, 1..3 the line tables,
// 4 the fixed block and layouts, 5 the tab widths): straight from its window when that holds the
// bytes, else as above.
enum : unsigned { MF_PART_LINE_TYPES = 1, MF_PART_LINE_FLAGS = 2, MF_PART_LINE_POSITIONS = 3 };
static inline const uint8_t* mf_ctl_held(const MfReader* s, unsigned part, uint32_t at, uint32_t need)
{
    const MfCtlWindow& w = s->ctl_window[part];
    uint32_t off = at - w.start;
    if (!s->ctl_bytes || at > 0xFFFFFFF0u || off >= w.valid || w.valid - off < need) return nullptr;
    return s->ctl_bytes + part * MF_CTL_WINDOW + off;
}
static inline uint8_t mf_ctl_byte_in(ConvControl* cc, unsigned part, uint32_t at)
{
    const uint8_t* w = mf_ctl_held(mf(cc), part, at, 1);
    return w ? w[0] : mf_ctl_byte(cc, at);
}
static inline uint16_t mf_ctl_word_in(ConvControl* cc, unsigned part, uint32_t at)
{
    const uint8_t* w = mf_ctl_held(mf(cc), part, at, 2);
    return w ? (uint16_t)(w[0] | w[1] << 8) : mf_ctl_word(cc, at);
}
static inline uint32_t mf_ctl_dword_in(ConvControl* cc, unsigned part, uint32_t at)
{
    const uint8_t* w = mf_ctl_held(mf(cc), part, at, 4);
    return w ? (uint32_t)w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16 | (uint32_t)w[3] << 24
             : mf_ctl_dword(cc, at);
}

// Past the line entry due: the next one's text position, or none after the last.
static inline void mf_next_line_position(ConvControl* cc)
{
    MfReader* s = mf(cc);
    s->lines_done++;
    s->next_line = s->lines_done < s->line_count
                       ? mf_ctl_dword_in(cc, MF_PART_LINE_POSITIONS,
                                         MF_CTL_HEADER + 3u * s->line_count + 4u * s->lines_done)
                       : MF_NEVER;
}

// The line entry due, taken as mf_line_entry takes it, when all it does is start the line (a line of
// single spacing with no comment, size or drawing to begin or end) and its fields lie in their
// windows; false, with nothing done, otherwise.
static inline bool mf_plain_line_entry(ConvControl* cc)
{
    MfReader* s = mf(cc);
    const unsigned i = s->lines_done;
    const uint8_t* type = mf_ctl_held(s, MF_PART_LINE_TYPES, MF_CTL_HEADER + i, 1);
    const uint8_t* flags = mf_ctl_held(s, MF_PART_LINE_FLAGS, MF_CTL_HEADER + s->line_count + 2u * i, 2);
    if (!type || !flags || type[0] != MF_ENTRY_LINE || s->comment_line) return false;
    const uint16_t f = (uint16_t)(flags[0] | flags[1] << 8), v = f & MFL_SPACING;
    if ((f & (MFL_COMMENT | MFL_DOUBLE_HEIGHT | MFL_SPACING_VALUE)) || v == 0 || v == 2 || v == 3) return false;
    mf_next_line_position(cc);
    s->line_start = s->text_pos;
    return true;
}

void mf_flush_text(ConvControl* cc);
void mf_drop_blanks(ConvControl* cc);
void mf_size_event(ConvControl* cc, int event);
void mf_line_end_bookkeeping(ConvControl* cc);
void mf_handle_char(ConvControl* cc, uint16_t c);
void mf_page_setup(ConvControl* cc);
void mf_line_entry(ConvControl* cc);
void mf_layout_entry(ConvControl* cc);
void mf_apply_run(ConvControl* cc);

// ww_import.h - what the files of winword2_import and winword1_import share: the property records,
// the state block, the reader's file-scope context and the entry points of each part.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "formats.h"
#include "queued_emit.h"
#include "token_records.h"
#include "tokens.h"
#include "ww_format.h"

enum : uint16_t {
    WW_TABS = 40,
    WW_CELLS = 32,
    WW_STYLE_NAME = 21,
    WW_FONT_NAME = 64,
    WW_INSTR_MAX = 512,   // field instruction bytes kept
    WW_MAX_PIECES = 8192,
    WW_MAX_DEPTH = 4,     // nested sub-walks (a note inside a header is the deepest real case)
    WW_CHP_SLOTS = 32,    // character records kept by their delta
    WW_PARA_SLOTS = 8,    // paragraph properties kept by their record's delta
    WW_END_SLOTS = 40,    // paragraph ends of a row kept from its read ahead
};

#pragma pack(push, 1)
struct WwTab {
    int16_t pos;     // from the page's left edge, twips
    uint8_t kind;    // bits 0-1 alignment, 3-5 leader
    uint8_t origin;  // 4 added by a tab change, 0 implicit
};

// A paragraph's tab stops on their own, as the emitter tidies them.
struct TabList {
    uint16_t tab_count;
    WwTab tabs[WW_TABS];
};

struct WwPara {
    uint8_t style;
    uint8_t align;  // token values 0 left, 1 justified, 2 centred, 3 right (1.x: its own, see ww_align_token)
    int16_t first, left, right, before, after, line;
    uint8_t keep;    // 0x02 keep lines, 0x04 keep with next
    uint8_t layout;  // 0x08 side by side, 0x20 no line numbers
    uint8_t in_table, row_end, page_break_before;
    uint16_t tab_count;
    WwTab tabs[WW_TABS];
    int16_t frame_x, frame_y, frame_width;
    uint8_t anchor_v, anchor_h;
    int16_t dist_x, dist_y;
    uint8_t frame_changed;
    uint8_t border_flags;
    uint16_t border_word;
    uint8_t border5;
    uint8_t border_colour[5];
    int16_t border_space[5];
    uint16_t widest;
    uint8_t shade_pattern, shade_fore, shade_back, shade_percent;
    uint8_t framed;  // a frame position or width was given: the paragraph goes into a text box
};

struct WwSection {
    uint8_t break_kind;
    int16_t page_start;
    uint8_t restart;
    uint16_t page_format;  // 1 << format code
    int16_t page_x, page_y, header_top, footer_bottom;
    int16_t line_step, line_distance, line_start;
    uint16_t line_kind;  // 1 << kind
    uint8_t columns;
    int16_t column_spacing;
    uint8_t valign, line_between, endnotes, title_page, first_header;
    int16_t height, width, top, bottom, left, right, gutter;
    uint8_t orientation;
};

struct WwTable {
    int16_t row_height, left, gap;
    uint8_t justify;
    uint8_t cell_count;
    int16_t width[WW_CELLS];
    uint8_t merge[WW_CELLS];
    uint8_t kind_top[WW_CELLS], kind_left[WW_CELLS], kind_bottom[WW_CELLS], kind_right[WW_CELLS];
    uint8_t shade[WW_CELLS];  // shading pattern
    uint8_t fore[WW_CELLS], back[WW_CELLS];  // shading colour indexes
    uint8_t border_colour[WW_CELLS];  // colour index of the cell's borders, 0 none
    uint16_t widest;
};

struct WwCharOut {
    uint16_t attr;
    uint8_t font, size;
    int8_t pos;
    uint8_t underline, colour, spacing;
};

struct WwStyle {
    uint8_t defined;
    char name[WW_STYLE_NAME];
    uint8_t chp[WW_CHP_MAX];
    WwPara para;
};

struct WwFont {
    uint8_t present;
    uint8_t family;
    char name[WW_FONT_NAME];
};

// A cursor over one kind of property page (character or paragraph).
// Input windows: WW_WINDOWS blocks of WW_WINDOW bytes (a multiple of the 512-byte page). The text,
// its property pages of each kind, and a note's text, pages and tables each keep one while the walk
// moves between them.
enum : uint32_t { WW_WINDOW = 32768, WW_WINDOWS = 8 };
// Property pages are read WW_BLOCK_PAGES at a time into blocks of their own (the least recently
// used replaced), so that the pages of the main text and of a note, of both kinds, stay held
// while the walk goes between them.
enum : uint32_t { WW_BLOCK_PAGES = 32, WW_PAGE_BLOCKS = 4 };

struct WwBins {
    uint16_t count;      // pages
    uint16_t* page;      // page numbers
    uint32_t* first;     // first file position of each page (0 with last 0: an unusable page)
    uint32_t* last;      // last file position of each page
    int32_t loaded;      // index of the page held (its bytes at buf), -1 none
    uint8_t ordered;     // the held page's run positions never decrease
    uint8_t sorted;      // the pages cover increasing, separate ranges: a look-up halves the table
    uint8_t hint;        // the held page's run of the last hit: it or the next one usually holds the next
    int32_t run_page;    // the page of the last hit in an ordered page, and its run and code delta:
    uint32_t run_start, run_end;  // a position inside that run finds it again
    uint16_t run_delta;
    // Two pages are kept, so that the walk going between the text and a note reads neither again:
    // the page index each slot holds (-1 none), its order flag and the run hint it had.
    const uint8_t* buf;
    int32_t slot_page[2];
    uint8_t slot_ordered[2], slot_hint[2];
    uint8_t cur;  // the slot buf points into
    uint8_t slots[2][WW_PAGE];
};
#pragma pack(pop)

// Copies paragraph properties with only their live tab stops (no stop past tab_count is read),
// in 16-byte blocks: the fields before the stops, the stops four at a time, the fields after them.
inline void ww_para_copy(WwPara* to, const WwPara* from)
{
    enum : uint32_t { HEAD = offsetof(WwPara, tabs), TAIL = offsetof(WwPara, frame_x), SIZE = sizeof(WwPara) };
    static_assert(HEAD >= 16 && HEAD <= 32 && SIZE - TAIL >= 16 && WW_TABS % 4 == 0, "the blocks below cover the fields");
    uint8_t* d = (uint8_t*)to;
    const uint8_t* s = (const uint8_t*)from;
    uint8_t block[16];
    __builtin_memcpy(block, s, 16), __builtin_memcpy(d, block, 16);
    __builtin_memcpy(block, s + HEAD - 16, 16), __builtin_memcpy(d + HEAD - 16, block, 16);
    uint32_t n = from->tab_count < WW_TABS ? from->tab_count : (uint32_t)WW_TABS;
    for (uint32_t i = 0; i < n; i += 4) {
        __builtin_memcpy(block, from->tabs + i, 16);
        __builtin_memcpy(to->tabs + i, block, 16);
    }
    for (uint32_t at = TAIL; at < SIZE; at += 16) {
        uint32_t from_at = at + 16 <= SIZE ? at : SIZE - 16;
        __builtin_memcpy(block, s + from_at, 16), __builtin_memcpy(d + from_at, block, 16);
    }
}

// Whether n bytes (8 or more, a constant) are equal, compared as 8-byte words and a tail of 4, 2
// and 1 bytes at their own offsets: a short record is compared without a library call, and each
// load lies within one store of the record's copy (a copy of 18 bytes stores 16 and 2), which the
// processor then forwards instead of waiting for the stores to land.
inline bool ww_same_bytes(const void* a, const void* b, uint32_t n)
{
    const uint8_t *x = (const uint8_t*)a, *y = (const uint8_t*)b;
    uint64_t diff = 0;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t u, v;
        __builtin_memcpy(&u, x + i, 8), __builtin_memcpy(&v, y + i, 8);
        diff |= u ^ v;
    }
    if (n - i >= 4) {
        uint32_t u, v;
        __builtin_memcpy(&u, x + i, 4), __builtin_memcpy(&v, y + i, 4);
        diff |= u ^ v;
        i += 4;
    }
    if (n - i >= 2) {
        uint16_t u, v;
        __builtin_memcpy(&u, x + i, 2), __builtin_memcpy(&v, y + i, 2);
        diff |= (uint16_t)(u ^ v);
        i += 2;
    }
    if (n - i >= 1) diff |= (uint8_t)(x[i] ^ y[i]);
    return diff == 0;
}

// State block, allocated at init through the engine (zero-filled) and released at the end.
// Not packed: the stream handles are handed over by address.
struct WwImportState {
    QueuedEmitState qe;
    HostFile* picture_stream;
    HostFile* object_stream;

    uint8_t header[WW2_HEADER_SIZE];
    uint8_t dop[WW1_DOP_SIZE];
    uint32_t file_length;
    uint32_t text_start;
    uint32_t part[5];      // main, footnote, header, macro, annotation lengths
    uint32_t total_chars;  // of the five parts
    uint32_t text_outside; // characters the pieces place past the end of the file (left out)
    uint8_t fast_saved;

    // Input windows from multiples of WW_WINDOW; the least recently used is replaced.
    uint8_t win[WW_WINDOWS][WW_WINDOW];
    uint32_t win_base[WW_WINDOWS];   // 0xFFFFFFFF: nothing loaded
    uint32_t win_valid[WW_WINDOWS];  // bytes of the window that hold file data
    uint32_t win_used[WW_WINDOWS];   // the clock at its last use
    uint32_t win_clock;
    uint8_t win_cur;                 // the window used last

    uint8_t pblock[WW_PAGE_BLOCKS][WW_BLOCK_PAGES * WW_PAGE];
    uint32_t pblock_first[WW_PAGE_BLOCKS];  // page number of the block's first page; 0xFFFFFFFF none
    uint32_t pblock_pages[WW_PAGE_BLOCKS];  // whole pages of the block in the file
    uint32_t pblock_used[WW_PAGE_BLOCKS];   // the clock at its last use
    uint8_t pblock_cur;                     // the block used last

    uint32_t piece_count;
    uint32_t* piece_cp;  // piece_count + 1 character positions
    WwPieceDescriptor* piece;
    uint32_t cur_piece;
    // The piece a position was last found in: its first position, its length (0 none), its index
    // and its file position less its first position (modulo 2^32). The positions ascend, so a
    // position lies in one piece at most.
    uint32_t found_cp, found_length, found_piece, found_shift;

    WwBins cbins, pbins;

    WwStyle* styles;  // 256 slots
    WwFont* fonts;    // 256 entries
    uint8_t cur_style, prev_style;

    uint8_t chp[WW_CHP_MAX];
    WwCharOut chp_out;  // what the character emitter last put
    WwPara para, para_out;
    WwSection sect, sect_out;
    WwTable table, table_out;
    int16_t default_tab;
    uint8_t underline_state;

    // Current runs.
    uint32_t crun_start, crun_end;  // file positions of the character run
    uint8_t crun_piece_ok;          // the run was taken for the current piece
    uint8_t at_para_start;
    uint8_t para_start_mark;        // re-put the indents at the next paragraph
    uint8_t table_open, cell_pending, row_ended, cell_index;
    uint8_t in_field;       // instruction mode: 1 collecting an instruction, 2 a result dropped
    uint8_t field_depth;    // fields nested in an instruction or a dropped result
    uint8_t depth_owned;    // field_depth counts the field's own end (its result is collected as nested text)
    uint8_t nest_separators;
    uint8_t field_number;
    uint8_t keyword_lookup; // the field is not in the field table: its keyword gives the type
    uint8_t dispatched;     // the current instruction's handler has run
    uint8_t gen_open, dde_open, box_open, comment_companion;
    uint8_t numbering_template;
    uint8_t include_count;
    char include_name[81];
    uint32_t cur_cp;        // character position of the byte being dispatched
    uint16_t field_status;
    uint8_t instr[WW_INSTR_MAX];
    uint16_t instr_len, instr_read;
    uint8_t comment_open, hidden_on;
    uint8_t reading_annotation, note_depth, depth;
    uint8_t style_sheet_mode, quiet;
    uint8_t last_plain;
    uint8_t note_mark;     // the mark the note options last put
    uint16_t note_counter;
    uint8_t note_pending;  // TK_NOTE_NUMBER before the next text
    uint8_t init_mode;     // character emission: font and hidden only
    uint8_t doc_start;
    uint8_t binding_done;    // the binding token is put once per document
    uint8_t endnotes_due;    // the notes so far are placed at the next section start
    uint8_t lines_running;   // line numbering continues from the section before
    uint8_t in_frame;        // a text box is open for framed paragraphs
    uint8_t frame_pending;   // the frame waits for the field or picture that starts its paragraph
    uint8_t object_follows;  // the next box holds the embedded object just put
    uint8_t box_number[4];   // per box kind
    WwPara frame_saved_out;  // what was emitted before the open text box, back when it closes
    int16_t saved_left;      // the left indent emitted before a frame at the page's left edge
    uint8_t left_saved;      // saved_left holds a value to restore when the frame ends
    uint8_t left_moved;      // the box's first paragraph keeps the moved margin
    uint8_t frame_break;     // a page break ended the framed paragraph: its paragraph end puts nothing
    uint8_t break_pending;   // that break, put after the text box closes (or at the next paragraph)

    // Style tokens inside the text (every receiver gets them; the definitions only those that take styles).
    uint8_t style_pending;   // the paragraph's style goes on at its emission
    uint8_t style_open;      // a style on was put and waits for its style off
    uint8_t open_style;      // the code of that style
    uint8_t sending_style;   // the style's own codes are being put

    // Sections, notes, annotations, bookmarks: next positions and indices.
    uint32_t sect_count, sect_index, next_section;
    uint32_t fn_count, fn_index, next_fn;
    uint32_t an_count, an_index;
    uint32_t bk_count, bk_starts_left, bk_end_index, next_bk_start, next_bk_end;
    uint32_t bk_start_table, bk_end_table;  // file positions of the next start / end entry
    uint32_t hdr_count, hdr_index;
    uint8_t header_flags;   // the header code of the section being read
    uint8_t deferring_text; // header or footer text goes to a deferral list
    uint8_t figure_number;
    uint32_t walk_limit;

    uint16_t read_status;
    uint16_t import_code_page;

    // The paragraph properties last made from a page's stored record, taken again by the next
    // paragraph that names the same record where nothing else they depend on changed.
    // A slot per record delta (mod WW_PARA_SLOTS), so that cells and the paragraphs that end
    // their rows, read ahead and then again, keep theirs.
    uint8_t pcache_valid[WW_PARA_SLOTS], pcache_table_open[WW_PARA_SLOTS], pcache_sheet[WW_PARA_SLOTS];
    uint16_t pcache_page[WW_PARA_SLOTS], pcache_delta[WW_PARA_SLOTS];
    int16_t pcache_left[WW_PARA_SLOTS];
    WwPara pcache[WW_PARA_SLOTS];
    // A record whose codes beyond the paragraph are table codes (a row's end) keeps the row they
    // make from a cleared one, when it was made so (in the row's read ahead).
    uint8_t pcache_has_table[WW_PARA_SLOTS], pcache_table_valid[WW_PARA_SLOTS];
    WwTable pcache_table[WW_PARA_SLOTS];
    uint8_t row_reading;   // the row's read ahead is running: st->table was cleared before each paragraph
    // Paragraph ends by start and limit: those the row's read ahead found, in their order, with
    // the count taken again so far, and the one found last.
    uint32_t pend_start[WW_END_SLOTS], pend_limit[WW_END_SLOTS], pend_end[WW_END_SLOTS];
    uint32_t pend_count, pend_taken;
    uint32_t last_start, last_limit, last_end;
    // The end of the paragraph whose properties were taken last.
    uint32_t para_end;
    // The tab stops last tidied for the emitter, as read and as tidied: the same stops at the
    // same margin tidy the same way.
    uint8_t tidy_valid;
    int16_t tidy_left;
    TabList tidy_in, tidy_out;
    // The character records last made from a run's delta over its paragraph's style, by style,
    // page and delta, a slot per delta (mod WW_CHP_SLOTS): text that goes between a few kinds of
    // run takes each again without the merge.
    uint8_t ccache_valid[WW_CHP_SLOTS], ccache_style[WW_CHP_SLOTS];
    uint16_t ccache_page[WW_CHP_SLOTS], ccache_delta[WW_CHP_SLOTS];
    uint8_t ccache_chp[WW_CHP_SLOTS][WW_CHP_MAX];
    // A character record and the emitted values that a full pass of the character emitter left
    // together: the same record against the same values puts nothing and changes nothing.
    uint8_t cemit_valid;
    uint8_t cemit_chp[WW_CHP_MAX];
    WwCharOut cemit_out;
};

// The reader's context: one conversion at a time per loaded filter.
// Set by a property code that changes more than the paragraph (characters, section, table), and
// by one that changes more than the paragraph and the table.
extern uint8_t ww_codes_beyond_para, ww_codes_beyond_table;

struct WwReader {
    ConvControl* cc;
    WwImportState* st;
    TokenRecord* tk;
    HostServices* s;
    uint8_t v1;        // winword1_import
    uint16_t chp_size; // 18 or 12
};
extern WwReader ww;

// Shared entry point: both deliverables' XlatDrvrInitFr call it with their generation.
Status ww_init_import(ConvControl* cc, uint8_t generation);

// Header fields.
uint32_t ww_h32(uint16_t offset);
uint16_t ww_h16(uint16_t offset);
uint16_t ww_entry_offset(uint16_t offset_2x);  // 1.x entries after 0xE7 lie 12 bytes earlier
uint32_t ww_entry_pos(uint16_t offset_2x);
uint16_t ww_entry_size(uint16_t offset_2x);

// Input: every read is bounded by the file; a failure other than the end is recorded.
inline bool ww_ok() { return ww.st->read_status == ST_OK; }
void ww_fail(uint16_t status);
// The byte at fc and the window bytes from fc on: from the window used last without a call, else
// through the window search and load.
bool ww_byte_at_slow(uint32_t fc, uint8_t* out);
uint32_t ww_window_span_slow(uint32_t fc, const uint8_t** bytes);
inline bool ww_byte_at(uint32_t fc, uint8_t* out)
{
    const WwImportState* st = ww.st;
    uint32_t w = st->win_cur, base = fc & ~(WW_WINDOW - 1);
    if (st->win_base[w] == base && fc - base < st->win_valid[w]) {
        *out = st->win[w][fc - base];
        return true;
    }
    return ww_byte_at_slow(fc, out);
}
inline uint32_t ww_window_span(uint32_t fc, const uint8_t** bytes)
{
    const WwImportState* st = ww.st;
    uint32_t w = st->win_cur, base = fc & ~(WW_WINDOW - 1);
    if (st->win_base[w] == base && fc - base < st->win_valid[w]) {
        *bytes = st->win[w] + (fc - base);
        return st->win_valid[w] - (fc - base);
    }
    return ww_window_span_slow(fc, bytes);
}
const uint8_t* ww_page_bytes(uint32_t at);
bool ww_read_page(uint32_t at, uint8_t* out);
// Reads count bytes at a file position; returns the count that exists there.
uint16_t ww_read_at(uint32_t fc, void* buffer, uint16_t count);
uint32_t ww_read32_at(uint32_t fc, bool* ok);
uint16_t ww_read16_at(uint32_t fc, bool* ok);

// The piece that holds cp: the one found last without a call when it does, else the search.
uint32_t ww_piece_search(uint32_t cp);
inline uint32_t ww_piece_of(uint32_t cp)
{
    const WwImportState* st = ww.st;
    if (cp - st->found_cp < st->found_length) return st->found_piece;
    return ww_piece_search(cp);
}
// Pieces: character position to file position.
inline bool ww_cp_to_fc(uint32_t cp, uint32_t* fc)
{
    const WwImportState* st = ww.st;
    if (cp - st->found_cp < st->found_length) {
        *fc = cp + st->found_shift;
        return true;
    }
    uint32_t i = ww_piece_search(cp);
    if (i >= st->piece_count) return false;
    *fc = st->piece[i].position + (cp - st->piece_cp[i]);
    return true;
}
// The text bytes from cp on that lie in one piece and one input window, up to the limit: a
// pointer into the window (valid until the next load) and their count; 0 outside the text or file.
inline uint32_t ww_text_span(uint32_t cp, uint32_t limit, const uint8_t** bytes)
{
    const WwImportState* st = ww.st;
    if (cp >= limit) return 0;
    uint32_t i = ww_piece_of(cp);
    if (i >= st->piece_count) return 0;
    uint32_t n = st->piece_cp[i + 1] - cp;
    if (n > limit - cp) n = limit - cp;
    uint32_t got = ww_window_span(st->piece[i].position + (cp - st->piece_cp[i]), bytes);
    return got < n ? got : n;
}
// A piece's modifier, which only a fast-saved file has.
void ww_apply_stored_modifier(uint32_t piece);
inline void ww_apply_piece_modifier(uint32_t piece)
{
    if (ww.st->fast_saved) ww_apply_stored_modifier(piece);
}

// Property pages.
Status ww_load_bins(WwBins* b, uint16_t entry, uint16_t count_offset);
void ww_reset_bins(WwBins* b);  // no page held
// Finds the run holding fc: its start and end and its delta offset in the page (0 = none).
// The run of the last hit, or in an ordered page the run after it, when it holds fc, without a
// call; else the search.
bool ww_find_run_search(WwBins* b, uint32_t fc, uint32_t* start, uint32_t* end, uint16_t* delta);
inline bool ww_find_run(WwBins* b, uint32_t fc, uint32_t* start, uint32_t* end, uint16_t* delta)
{
    if (b->loaded >= 0 && b->run_page == b->loaded && fc >= b->run_start) {
        if (fc < b->run_end) {
            *start = b->run_start;
            *end = b->run_end;
            *delta = b->run_delta;
            return true;
        }
        uint32_t held = (uint32_t)b->loaded, r = b->hint + 1u;
        uint8_t n = b->buf[WW_PAGE_COUNT_AT];
        if (b->run_end && held < b->count && fc < b->last[held] && r < n) {
            uint32_t s = ww_get32(b->buf + 4 * r), e = ww_get32(b->buf + 4 * (r + 1));
            if (s <= fc && fc < e) {
                b->hint = (uint8_t)r;
                b->run_start = *start = s;
                b->run_end = *end = e;
                b->run_delta = *delta = (uint16_t)(2 * b->buf[4 * (n + 1) + r]);
                return true;
            }
        }
    }
    return ww_find_run_search(b, fc, start, end, delta);
}
// The character record of a run's delta (0 none) over the paragraph's style, made and kept.
void ww_make_character_run(uint16_t delta);
// The character properties at fc: the paragraph style's, the run's delta, the piece's modifier.
// A page's records do not change and neither do the styles: the record made before from the same
// style, page and delta is taken again without a call.
inline void ww_set_character_run(uint32_t fc)
{
    WwImportState* st = ww.st;
    uint16_t delta = 0;
    ww_find_run(&st->cbins, fc, &st->crun_start, &st->crun_end, &delta);
    if (delta && st->cbins.loaded >= 0 && delta < WW_PAGE_COUNT_AT) {
        uint16_t page = st->cbins.page[st->cbins.loaded];
        uint32_t k = (delta >> 1) % WW_CHP_SLOTS;
        if (st->ccache_valid[k] && st->ccache_page[k] == page && st->ccache_delta[k] == delta &&
            st->ccache_style[k] == st->para.style) {
            __builtin_memcpy(st->chp, st->ccache_chp[k], WW_CHP_MAX);
            ww_apply_piece_modifier(st->cur_piece);
            return;
        }
    }
    ww_make_character_run(delta);
}
void ww_set_paragraph(uint32_t cp, uint32_t limit);
// The run last found in a property page, kept over a read ahead: taken back while the same page is
// held, the walk finds its next run after it without the search.
struct WwRunMark {
    int32_t loaded, run_page;
    uint8_t cur, hint;
    uint32_t run_start, run_end;
    uint16_t run_delta;
};
inline void ww_mark_run(const WwBins* b, WwRunMark* m)
{
    m->loaded = b->loaded;
    m->cur = b->cur;
    m->hint = b->hint;
    m->run_page = b->run_page;
    m->run_start = b->run_start;
    m->run_end = b->run_end;
    m->run_delta = b->run_delta;
}
inline void ww_back_to_run(WwBins* b, const WwRunMark* m)
{
    if (m->loaded < 0 || b->loaded != m->loaded || b->cur != m->cur) return;
    b->hint = m->hint;
    b->run_page = m->run_page;
    b->run_start = m->run_start;
    b->run_end = m->run_end;
    b->run_delta = m->run_delta;
}
// As ww_back_to_run, also where the page is held in its slot but another one was used since (a
// sub-walk): the slot becomes the current one, as the page's load would make it. Only where the
// pages cover separate ranges: one page alone holds a position, whichever page is held.
inline void ww_back_to_page_run(WwBins* b, const WwRunMark* m)
{
    if (m->loaded < 0 || !b->sorted || m->cur > 1 || b->slot_page[m->cur] != m->loaded) return;
    if (b->loaded != m->loaded || b->cur != m->cur) {
        if (b->loaded >= 0) b->slot_hint[b->cur] = b->hint;
        b->cur = m->cur;
        b->buf = b->slots[m->cur];
        b->loaded = m->loaded;
        b->ordered = b->slot_ordered[m->cur];
    }
    ww_back_to_run(b, m);
}

// Property codes.
void ww_apply_codes(const uint8_t* codes, uint32_t length, const uint8_t* line_layout);
void ww_para_defaults(WwPara* p);
void ww_sect_defaults();
void ww_chp_defaults(uint8_t* chp);
void ww_chp_merge(uint8_t* base, const uint8_t* delta, bool keep_hidden);
void ww_chp_from_2x(uint8_t* out12, const uint8_t* in18);
// Fields of a character record of the file's generation.
inline uint16_t ww_chp_attr(const uint8_t* c) { return ww.v1 ? (uint16_t)(ww_get16(c) & 0x03FF) : ww_get16(c); }
inline uint8_t ww_chp_font(const uint8_t* c)
{
    uint16_t f = ww_get16(c + (ww.v1 ? WW1C_FONT : WW2C_FONT));
    return f > 255 ? 0 : (uint8_t)f;
}
inline uint8_t ww_chp_size(const uint8_t* c) { return ww.v1 ? c[WW1C_SIZE] : (uint8_t)ww_get16(c + WW2C_SIZE); }
inline int8_t ww_chp_position(const uint8_t* c) { return (int8_t)c[ww.v1 ? WW1C_POSITION : WW2C_POSITION]; }
inline uint8_t ww_chp_underline(const uint8_t* c)
{
    uint16_t w = ww_get16(c + (ww.v1 ? WW1C_LOOK : WW2C_LOOK));
    return ww.v1 ? (uint8_t)((w >> 12) & 7) : (uint8_t)(w >> 13);
}
inline uint8_t ww_chp_colour(const uint8_t* c)
{
    uint16_t w = ww_get16(c + (ww.v1 ? WW1C_LOOK : WW2C_LOOK));
    return ww.v1 ? (uint8_t)((w >> 8) & 0x0F) : (uint8_t)((w >> 8) & 0x1F);
}
inline uint8_t ww_chp_spacing(const uint8_t* c) { return (uint8_t)(ww_get16(c + (ww.v1 ? WW1C_LOOK : WW2C_LOOK)) & 0x3F); }
inline uint32_t ww_chp_picture(const uint8_t* c) { return ww_get32(c + (ww.v1 ? WW1C_PICTURE : WW2C_PICTURE)) & 0xFFFFFF; }

// Styles and fonts.
Status ww_read_fonts();
Status ww_read_styles();
void ww_style_chp(uint8_t code, uint8_t* out);
// The style off of the open paragraph style (ww_put_style_off, below, when one is open).
Status ww_put_open_style_off(bool with_return);
// The style on of the pending style (ww_put_style_on, below, when one is pending).
Status ww_put_pending_style_on();

// Emission.
Status ww_put(uint8_t code, uint8_t sub, const void* record, uint16_t length);
Status ww_put_byte(uint8_t code, uint8_t sub, uint8_t value, uint16_t length);
// The pending text as a run, when there is any.
inline Status ww_flush()
{
    QueuedEmitState* q = &ww.st->qe;  // the queue kit's state lives in the state block
    if (q->text_ptr == q->text_start) return ST_OK;
    return flush_text();
}
// The lists that wait for replay, put where they can be.
Status ww_replay_lists();
inline Status ww_replay_check()
{
    const QueuedEmitState* q = &ww.st->qe;
    // Inside a header or footer being collected the lists wait: replayed there, one text would
    // land inside the other's brackets.
    if (!q->pending_lists || q->deferring || ww.st->table_open || ww.st->comment_open) return ST_OK;
    return ww_replay_lists();
}
// The character tokens that differ from those emitted; a full pass.
Status ww_emit_character_changes();
// A character record and the emitted values that a full pass left together: the same record
// against the same values puts nothing and changes nothing, and takes no call.
inline Status ww_emit_characters()
{
    const WwImportState* st = ww.st;
    if (st->in_field == 1) return ST_OK;
    if (st->cemit_valid && !st->style_sheet_mode && !st->init_mode && ww_same_bytes(st->chp, st->cemit_chp, WW_CHP_MAX) &&
        ww_same_bytes(&st->chp_out, &st->cemit_out, sizeof st->chp_out))
        return ST_OK;
    return ww_emit_character_changes();
}
// The paragraph codes that differ from what was emitted (borders to line spacing).
Status ww_emit_paragraph_changes();
// The left and right margins of the emitted indents.
Status ww_put_margins();
Status ww_emit_section();
Status ww_emit_document();
Status ww_put_note_options(uint8_t mark, bool custom);
Status ww_put_note_number(uint16_t number);
Status ww_table_cell_mark();
Status ww_leave_table();
// To 1/1200 inch (inline: the emitters convert many lengths per record).
inline uint16_t ww_twips(int32_t t) { return t <= 0 ? 0 : (uint16_t)((uint32_t)t * 5u / 6u); }
void ww_colour_rgb(uint8_t index, uint8_t* rgb);  // of the 16-colour table
inline int16_t ww_twips_signed(int32_t t) { return (int16_t)(t * 5 / 6); }

// Text walk and sub-documents.
Status ww_walk(uint32_t cp_start, uint32_t cp_end);
Status ww_change_section();
Status ww_read_footnote();
Status ww_read_annotation();
Status ww_put_bookmark_starts(uint32_t cp);
Status ww_put_bookmark_ends(uint32_t cp);
Status ww_read_headers();
Status ww_extract_picture();
Status ww_walk_range(uint32_t from, uint32_t to);

// Frames: text boxes for framed paragraphs, user boxes for objects.
// The frame of a framed paragraph (ww_frame_paragraph, below, when one is open or due).
Status ww_frame_paragraph_full(uint32_t cp, uint32_t limit);
// The box options' border word (a nibble per side) from border flags and a border word.
uint16_t ww_box_border(uint8_t flags, uint16_t word);
// Decodes a border descriptor into the border word's nibble of a side (0 left, 1 right, 2 top, 3 bottom).
void ww_border_descriptor(uint16_t b, uint8_t side, uint16_t* word);
Status ww_emit_frame(uint8_t kind);
Status ww_end_frame();
// Opens the text box of framed paragraphs, keeping what was emitted before it.
Status ww_open_text_frame();
// Copies n bytes of the input at fc into a stream; ST_BAD_FORMAT when the input holds fewer.
Status ww_copy_to_stream(HostFile* h, uint32_t fc, uint32_t n);

// Fields.
Status ww_field_begin();
Status ww_field_separator();
Status ww_field_end();

static inline bool ww_export_has(uint16_t bit) { return (ww.cc->export_driver->driver_flags & bit) != 0; }

// ---- the checks at each paragraph start that most often find nothing to do, without a call ----

// A token without a record, as ww_put puts it (the paragraph's return most often).
inline Status ww_put_bare(uint8_t code, uint8_t sub)
{
    if (ww.st->quiet) return ST_OK;
    Status s = ww_flush();
    if (s) return s;
    ww.tk->length = 0;
    return emit_token(code, sub, 0);
}

// The style off of the style whose style on was put (nothing when none is open); with_return puts
// the paragraph's hard return inside it (between 219/1 and 219/3), as the style off ends the
// paragraph, or on its own when no style is open.
inline Status ww_put_style_off(bool with_return = false)
{
    WwImportState* st = ww.st;
    if (st->style_open) return ww_put_open_style_off(with_return);
    if (with_return) return ww_put_bare(TK_HARD_RETURN, 0);
    st->style_pending = 0;
    return ST_OK;
}

// At a paragraph start: the previous paragraph's style off, the next one's style on pending.
// Every styled paragraph is put inside its own style on and off; the normal style puts none. The
// paragraph and character tokens still carry the style's formatting, for receivers that take no
// style definitions.
inline Status ww_style_change()
{
    WwImportState* st = ww.st;
    if (st->style_sheet_mode || !st->styles) return ST_OK;
    Status s = ww_put_style_off();
    if (!s && st->para.style != 0 && st->styles[st->para.style].defined) st->style_pending = 1;
    return s;
}

// The style on of the pending style, with the style's own paragraph codes.
inline Status ww_put_style_on() { return ww.st->style_pending ? ww_put_pending_style_on() : (Status)ST_OK; }

// A page break noted at the end of a framed paragraph, put once the text box has closed.
inline Status ww_put_pending_break()
{
    WwImportState* st = ww.st;
    if (!st->break_pending) return ST_OK;
    st->break_pending = 0;
    return ww_put(TK_HARD_PAGE, 0, nullptr, 0);
}

// Frames: a framed paragraph opens or keeps its text box; any other one closes the open box.
inline Status ww_frame_paragraph(uint32_t cp, uint32_t limit)
{
    WwImportState* st = ww.st;
    if (st->note_depth || st->reading_annotation || st->style_sheet_mode) return ST_OK;
    if (!st->in_frame && !(st->para.framed && !st->para.in_table)) {
        st->frame_pending = 0;
        st->para_out.framed = 0;
        return ST_OK;
    }
    return ww_frame_paragraph_full(cp, limit);
}

// At a paragraph start: enter, continue or leave the table the paragraph belongs to.
Status ww_table_paragraph_full(uint32_t cp, uint32_t limit);
inline Status ww_table_paragraph(uint32_t cp, uint32_t limit)
{
    const WwImportState* st = ww.st;
    if (st->depth && !st->table_open && !st->para.in_table) return ST_OK;
    return ww_table_paragraph_full(cp, limit);
}

// The paragraph's settings that differ from those emitted: a pending break, a page break before
// it, the margins, the style on and the other codes.
inline Status ww_emit_paragraph()
{
    WwImportState* st = ww.st;
    WwPara* p = &st->para;
    WwPara* o = &st->para_out;
    // A break that ended the framed paragraph before, when the box stays open.
    Status s = ww_put_pending_break();
    if (s) return s;
    if (p->page_break_before && !st->doc_start && !st->style_sheet_mode) {
        s = ww_put(TK_HARD_PAGE, 0, nullptr, 0);
        if (s) return s;
    }
    if (st->left_moved) {
        st->left_moved = 0;  // the box that opened with this paragraph has just put the margins
    } else if (p->left != o->left || p->right != o->right) {
        o->left = p->left;
        o->right = p->right;
        s = ww_put_margins();
        if (s) return s;
    }
    s = ww_put_style_on();
    return s ? s : ww_emit_paragraph_changes();
}

// word_dos_reader.h - the reader shared by the Word for DOS and Write imports: its state block,
// page loads, run walkers, the text walk and the translation of properties into tokens.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"
#include "queued_emit.h"
#include "word_dos_format.h"

enum : uint32_t { WD_NOWHERE = 0xFFFFFFFFu };  // a position the walk never reaches
enum : uint32_t { WD_TEXT_WINDOW = 32 * WD_PAGE };  // text read at a time

// Deferral lists of running heads, each with the header/footer token it carries (ORDER RL_:
// the kinds in wd_init follow it).
enum : uint8_t {
    RL_FIRST_HEADER = 0, RL_HEADER = 1, RL_EVEN_HEADER = 2, RL_ODD_HEADER = 3,
    RL_FIRST_FOOTER = 4, RL_FOOTER = 5, RL_EVEN_FOOTER = 6, RL_ODD_FOOTER = 7,
};

enum : uint8_t { WD_FONT_MAX = 255, WD_CODE_MAX = 128, WD_BOOKMARK_NAME = 64 };

// One walker over a chain of property pages (characters or paragraphs).
struct RunWalker {
    uint8_t page_buf[WD_PAGE];
    uint16_t first_page;
    uint16_t end_page;  // pages from here on hold no runs of this kind
    uint16_t page;
    uint8_t index;
    uint8_t count;
    uint8_t exhausted;
    uint32_t limit;  // where the run in force ends
    uint32_t prev_limit;  // where the run before it ended; WD_NOWHERE before the first
};

struct WdState {
    QueuedEmitState q;
    WordDosHeader header;
    uint8_t write;  // the Write layout
    uint8_t write_filter;  // the Write import: every file is read as Write
    uint8_t dbcs;   // Write under a double-byte code page
    uint8_t code_page_set;  // the import side's code page was changed
    uint16_t status;
    uint32_t file_length;
    uint32_t text_end;
    uint32_t main_end;  // where the main text ends (the notes follow)

    uint8_t text_buf[WD_TEXT_WINDOW + 2];  // text pages and two bytes of look-ahead
    uint32_t text_at;               // file position of text_buf[0]; WD_NOWHERE = none loaded
    uint8_t prev_byte;
    uint32_t walk_pos;  // the byte the walk is at

    RunWalker chars;
    RunWalker paras;
    CharProps char_new, char_cur, char_saved;
    ParaProps para_new, para_cur, para_saved;
    SectionProps sect_new, sect_cur;
    uint8_t suppress;  // runs are taken without translation (seeking)
    uint32_t para_at;  // where the paragraph run in force starts

    uint16_t sect_count, sect_index;
    uint8_t sect_present;
    uint32_t sect_end;
    uint8_t first_section_done;

    uint16_t note_count, note_index;
    uint32_t next_ref;
    uint32_t note_start, note_stop;  // text of the note being converted
    // The walkers where the last note's text ended: the next note's text follows it, so the
    // seek to it goes on from there instead of from the main text's position.
    RunWalker note_chars, note_paras;
    uint8_t note_walkers;
    uint8_t in_note;
    uint8_t skip_mark;       // the next printable byte equal to skip_byte is the note's mark
    uint8_t skip_byte;
    uint16_t notes_seen;
    uint8_t auto_announced;

    uint32_t bm_next_start, bm_next_end;
    uint16_t bm_count, bm_starts_left, bm_ends_left, bm_start_index, bm_end_index;
    uint32_t bm_starts_at, bm_numbers_at, bm_ends_at, bm_names_at;
    uint32_t* bm_name_at;    // file position of each name (1-based), WD_NOWHERE past the file
    uint16_t* bm_end_first;  // per end number: the first start's name number (0xFFFF: name 0)
    uint16_t* bm_end_last;   // per end number: the last start's name number

    // Page geometry the stream has been told, in twips.
    int16_t g_height, g_width, g_top, g_text_height, g_left, g_text_width;
    uint8_t g_columns;
    int16_t g_column_space;
    uint8_t g_linenum_flag, g_linenum_mode;
    uint8_t g_pagenum_code;
    uint8_t g_pagenum_printed, g_pagenum_format;
    int16_t g_pagenum_top, g_pagenum_left;
    uint8_t binding_sent;
    uint8_t notes_at_end;
    int16_t gutter;

    uint8_t new_paragraph;
    uint8_t underline_mode;  // 211/1 before the first underline; 0 = not needed or sent
    uint8_t tab_set_forced;
    int16_t default_tab;
    uint8_t align_sent;      // 0xFF: not sent
    int16_t left_edge;       // left margin + left indent, twips
    TabStop tabs_cur[WD_TABS];
    int16_t tabs_merged[WD_TABS + 1];  // positions after the first-line merge
    uint8_t tabs_kind[WD_TABS + 1];
    uint8_t tab_marked;   // index of the first-line stop; 0xFF = none
    uint8_t tab_count;
    uint8_t merged_count;  // stops in tabs_merged
    uint8_t keep_next_prev;
    uint8_t block_open;  // a block protect put at a kept paragraph waits for its end
    uint32_t cut_bytes;  // bytes of the file its header counts that are not there
    uint8_t side_count;
    uint8_t side_on;       // side-by-side paragraphs are being put as parallel columns
    uint8_t side_columns;

    uint8_t head_open;
    uint8_t head_sub;
    uint8_t head_code;
    uint8_t head_list;
    uint8_t replay_pending;
    uint8_t first_pending;
    uint8_t first_marks;  // bit k: the first-page list of sub-code k was placed
    uint8_t suppress_first;
    uint8_t discontinue_pending;  // bit k: a first-page head of sub-code k ends at the next page break

    uint8_t comment_open, hidden_open;
    uint8_t code_pending;  // a hidden code is being collected
    char code_buf[WD_CODE_MAX + 2];
    uint8_t code_len;
    uint8_t open_code;    // letter of a code waiting for its ';'
    uint8_t contents_open;
    uint8_t contents_level;
    uint8_t index_open;
    char index_buf[WD_CODE_MAX + 2];
    uint8_t index_len;
    uint8_t box_open;
    uint8_t box_kind;
    int16_t box_shift;  // margin moved by a box, undone when it closes
    uint8_t box_counts[5];
    uint8_t box_sent[5];
    uint16_t box_border_sent[5];
    int16_t box_spacing_sent[5];
    uint8_t box_shade_sent[5];
    uint32_t frame_cur;  // border, shading and anchoring bits in force
    int16_t frame_pos1_cur, frame_pos2_cur, frame_width_cur;
    char figure_name[24];
    int16_t figure_w, figure_h;

    uint8_t** fonts;  // Write: family byte and face name per font
    uint16_t font_count;
    uint8_t font_sent_valid;

    HostFile* picture_stream;
    char object_name[10];
    uint8_t object_count;
    uint8_t picture_box_sent[5];
    uint8_t picture_count;
    uint32_t picture_skip_to;  // the walk jumps over picture data to here
};

extern ConvControl* g_wdcc;
extern HostServices* g_wdsv;
WdState* wd(void);
Status wd_keep(Status st);
extern const QueuedEmitConfig k_wd_queue;

// Binds the file-scope pointers; call at every entry.
void wd_bind(ConvControl* cc);

// Reads n bytes at a file position; bytes past the end of the file read as 0. *got what was read.
Status wd_read_at(uint32_t position, void* buffer, uint16_t n, uint16_t* got);

// Properties and tokens.
void wd_default_chars(CharProps* c);
void wd_default_para(ParaProps* p);
void wd_default_section(SectionProps* s);
Status wd_translate_section(void);
Status wd_translate_paragraph(void);
Status wd_translate_characters(void);
Status wd_put(uint8_t code, uint8_t sub_code, uint16_t size);
Status wd_flush(void);
Status wd_replay_all(void);
// A hard page break, and the end of a first-page head that waited for it.
Status wd_put_page_break(void);
Status wd_close_running_head(void);
uint8_t* wd_data(void);
Status wd_put_ext_char(uint16_t code);

// The entry point's work: the state block, the callbacks, the deferral lists' kinds.
Status wd_init(ConvControl* cc, uint16_t driver_flags);

// The walk.
Status wd_convert_document(ConvControl* cc);
Status wd_finish(ConvControl* cc);
Status wd_convert_range(uint32_t from, uint32_t to);
Status wd_seek_runs(uint32_t target);
Status take_para_run_ahead(void);  // the next paragraph run, untranslated

// Word for DOS parts: notes, bookmarks, summary, hidden codes, boxes.
Status wd_read_summary(void);
Status wd_start_notes(void);
Status wd_convert_footnote(void);
Status wd_start_bookmarks(void);
void wd_release_bookmarks(void);
Status wd_put_bookmarks(bool starts);
Status wd_hidden_on(void);
Status wd_hidden_off(void);
Status wd_code_paragraph_end(void);
Status wd_parse_code(void);
Status wd_close_box(void);
Status wd_open_box(uint8_t kind);
Status wd_put_hidden_text(const char* text, uint16_t n);

// Write parts: font table, pictures, the font of a run.
Status wr_read_fonts(void);
void wr_release_fonts(void);
Status wr_picture_paragraph(uint32_t at, uint32_t end);
const char* wr_font_name(uint16_t number, uint8_t* family);

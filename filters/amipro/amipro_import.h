// amipro_import.h - the state and shared routines of amipro_import: input and emission with the
// header sections (amipro_import.cpp), the body (amipro_import_body.cpp), frames and layouts
// (amipro_import_frames.cpp) and tables (amipro_import_table.cpp).
#pragma once
#include <stdint.h>

#include "amipro_format.h"
#include "buffered_reader.h"
#include "conv.h"
#include "token_records.h"
#include "tokens.h"

enum : uint16_t { AMI_LINE_MAX = 256 };
enum : uint8_t { AMI_DEPTH_MAX = 4 };  // notes, frames and headers read inside one another at most

// Mode flags.
enum : uint8_t { AMM_ENDNOTES = 0x01, AMM_IN_NOTE = 0x04, AMM_COLUMNS = 0x08, AMM_IN_HF = 0x10 };

#pragma pack(push, 1)
struct AmiStyle {
    char name[AMI_STYLE_NAME_MAX + 1];
    char face[AMI_FACE_NAME_MAX + 1];
    int32_t size;     // twentieths of a point
    int32_t colour;
    int32_t attrs;    // "[fnt]" flags
    int32_t align;    // "[algn]" flags
    int32_t indent[3];
    int32_t spacing_type, spacing_value, above, below;
    int32_t breaks;
    int32_t percent;      // spacing percentage (line height)
    int32_t rule_flags, rule_width;
    int32_t outline;      // outline level of a numbered style
    int16_t bullet;       // code of the bullet escape; -1 none
    uint8_t bullet_prefix, bullet_suffix;  // numbering text before and after the number
};

struct AmiFrame {
    uint16_t number;  // running anchor number; 0xFFFE unanchored
    uint8_t kind;     // 0 other, 1 text, 2 picture; +8 anchored
    uint8_t table;
    uint8_t reading;  // its text is being read: an anchor inside it is not followed again
    uint8_t done;     // read once already
    uint32_t position;
    uint32_t span;    // input bytes its first reading went over
};

struct AmiLayout {
    char name[AMI_STYLE_NAME_MAX + 1];
    uint32_t position;
};

struct AmiResolvedFace {
    char face[AMI_FACE_NAME_MAX + 1];  // empty: the entry is unused
    uint8_t family;
    char output[148];
};

struct AmiSentFont {
    uint8_t valid;
    int32_t size;
    char face[AMI_FACE_NAME_MAX + 1];  // zero after the name
    FontDescriptor record;
};

struct AmiImportState {
    uint16_t status;
    uint8_t mode;
    uint8_t depth;
    uint8_t para_start;
    uint8_t crlf_run;        // line ends in a row
    uint8_t page_break_pending;
    uint8_t toc_level;       // 1..3 while a contents mark is open
    uint8_t block_protect;
    uint8_t attrs[ATTR_COUNT];  // attributes on
    uint8_t style_attrs[ATTR_COUNT];
    uint8_t style_words;     // the style's underline is word underline
    uint8_t style_attrs_known;  // style_attrs were set from the "[fnt]" flags style_attrs_word
    int32_t style_attrs_word;
    uint16_t pending;        // text bytes in the token data
    uint8_t data_dirty;      // the token data was handed out (ami_data) since it was last cleared whole
    uint16_t data_extent;    // the bytes from the data's start that records of known size were written to
    uint16_t code_page;
    uint16_t saved_code_page;
    uint8_t code_page_set;
    uint16_t note_number;
    uint16_t running_number;
    uint32_t repeat_bytes;  // input bytes read again for frames anchored more than once
    uint16_t page_height, page_width, margin_left, margin_right, margin_top, margin_bottom;
    uint16_t spacing;        // 8.8
    int32_t align;           // the "[algn]" flags in force
    char face[AMI_FACE_NAME_MAX + 1];
    int32_t size;
    int32_t colour;
    uint8_t hf_seen[4];
    int32_t percent;             // spacing percentage in force
    uint8_t border_pending;      // a rule below the paragraph at its end
    uint8_t border_byte;
    uint16_t border_width;
    char numbering[24];          // per level: prefix, number style, suffix
    uint8_t tab_set[sizeof(TabSetRecord)];  // the tab set last sent
    uint8_t tab_set_valid;
    char toc_names[3][AMI_STYLE_NAME_MAX + 1];
    // The style sheet and the layouts, as many as the file holds: grown through the allocator,
    // released at the end.
    uint32_t style_count, layout_count;
    uint32_t style_capacity, layout_capacity;
    AmiStyle* styles;
    // The frame and table index, in temporary streams of frame records: their number grows with
    // the document, a stream's memory does not. The frames and tables with a running number have
    // their record at that number; the others follow one another in file order.
    HostFile* numbered_frames;
    HostFile* other_frames;
    uint32_t other_count;
    HostFile* embedded;       // the picture or object stream being handed over
    uint16_t object_counter;
    uint8_t dde_links;  // DDE links met: their names take the letters from A on  // names of embedded objects: "Object#" and this number
    AmiLayout* layouts;
    void* cells;              // the cell list of the tables, kept from one table to the next
    uint32_t cell_capacity;
    uint8_t cells_busy;       // a table's rows are being read from it
    char line[AMI_LINE_MAX + 1];
    // The two faces the engine resolved last and what it gave for each (family, output name): its
    // answer depends on the face alone, and a document goes back and forth between a style's face
    // and its own, so a face met again costs no call.
    AmiResolvedFace resolved[2];
    uint8_t resolved_next;  // the entry the next new face replaces
    // The font records of the two faces and sizes sent last whose face was known without a call:
    // the same face and size again are sent as the same record.
    AmiSentFont sent_fonts[2];
    uint8_t sent_next;
    uint8_t sent_current;  // 1 + the entry of the face and size in force; 0 none
};
#pragma pack(pop)

struct AmiReader {
    ConvControl* cc;
    TokenRecord* tk;
    AmiImportState* st;
    HostServices* sv;
};
extern AmiReader ami;

inline bool ami_ok(void) { return ami.st->status == ST_OK; }
// Takes the input's position from the engine after the file was read directly (copy_file).
void ami_resync(void);
// Makes room for one more node in a list grown through the allocator; false when it cannot.
bool ami_grow(void** list, uint32_t* capacity, uint32_t count, uint32_t node_size);
// The frame record at index in a frame stream: false when the stream cannot give or take it.
bool ami_frame_get(HostFile* store, uint32_t index, AmiFrame* f);
bool ami_frame_put(HostFile** store, uint32_t index, const AmiFrame* f);
void ami_fail(uint16_t status);
// The input, read a block at a time.
extern BufferedReader ami_in;
// The refill (or the failure) behind ami_get.
uint8_t ami_get_slow(void);
// The next input byte; 0 once the status is not ST_OK (a failure, or the end met).
inline uint8_t ami_get(void)
{
    if (ami.st->status != ST_OK) return 0;
    if (ami_in.index < ami_in.fill) {
        ami_in.phantom = false;
        return ami_in.block[ami_in.index++];
    }
    return ami_get_slow();
}
// The byte before (an unget that the reader's block cannot serve, or after a get that met the end).
void ami_unget_slow(void);
// Steps back over the byte last read; the end met by that read is undone.
inline void ami_unget(void)
{
    if (!ami_in.phantom && ami_in.index > 0) {
        ami_in.index--;
        if (ami.st->status == ST_END_OF_INPUT) ami.st->status = ST_OK;
        return;
    }
    ami_unget_slow();
}
uint32_t ami_tell(void);
void ami_seek(uint32_t position);
bool ami_section_ahead(void);  // the next line starts a section; nothing taken
int32_t ami_read_number(void);
uint16_t ami_read_line(char* out, uint16_t max);
bool ami_next_section(char* name);
bool ami_find_subsection(const char* name, uint32_t limit_scan);
// Moves over the current line when the read block holds all of it and it is no "[...]" line (its
// first byte after tabs and CRs is not '['), as reading it and finding no bracket would; false
// (nothing taken) otherwise.
bool ami_skip_plain_line(void);

uint8_t* ami_data(void);
// The token data for a record of at most size bytes: the next record clears no more than those
// (unless other writes ask for more).
uint8_t* ami_record(uint16_t size);
void ami_set16(uint16_t offset, uint16_t value);
void ami_emit(uint8_t code, uint8_t sub, uint16_t length);
void ami_flush_text(void);
void ami_append(uint8_t b);
// Appends the bytes that follow in the read block, as long as `plain` marks each one.
void ami_append_run(const uint8_t* plain, bool ascii);
// Forgets what the body loop learnt of the code page (a new conversion).
void ami_body_reset(void);
void ami_emit_byte(uint8_t code, uint8_t sub, uint8_t value);

// Body and frames.
void ami_read_body(bool main_body);
void ami_apply_style_named(const char* name);
void ami_emit_font(const char* face, int32_t size);
void ami_read_frame(uint16_t number, bool table);
void ami_read_table(void);
void ami_emit_unanchored_frames(void);
void ami_apply_layout(const char* name);
void ami_tab_ruler(void);
bool ami_numbering_update(const AmiStyle* s);
void ami_emit_numbering(void);

// dca_import_notes.cpp - dca_import: notes and marked list entries, which the main text names by
// the six digits of a separately stored unit; the unit is found, converted in place and left again.
#include <stdlib.h>
#include <string.h>

#include "dca_import.h"

static bool sub_head(int32_t* left, uint8_t* type, int32_t* data)
{
    if (*left < 2 || dca()->seq_left < 2) return false;
    uint8_t len = seq_byte();
    *type = seq_byte();
    *left -= 2;
    if (len < 2) return false;  // a sub-record of length 0 or 1 cannot be stepped over
    *data = len - 2;
    if (*data > *left) *data = *left;
    return dca_ok();
}

static void skip_bytes(int32_t* left, int32_t n)
{
    while (n-- > 0 && *left > 0 && dca()->seq_left > 0) {
        seq_byte();
        (*left)--;
    }
}

// The unit id: up to six bytes other than '.' (0x4B), over a key of EBCDIC zeros.
static void read_key(int32_t* left, int32_t data)
{
    DcaImportState* s = dca();
    for (int i = 0; i < 6; i++) s->note_key[i] = DCA_DIGIT_0;
    int n = 0;
    while (data-- > 0 && *left > 0 && dca()->seq_left > 0) {
        uint8_t b = seq_byte();
        (*left)--;
        if (b != 0x4B && n < 6) dca()->note_key[n++] = b;
    }
}

// The embedded D9 81 of a type-8 sub-record; true when it named a unit.
static bool embedded_reference(int32_t data)
{
    int32_t left = data;
    if (left < 4) return false;
    uint8_t prefix = seq_byte(), cls = seq_byte(), length = seq_byte(), fn = seq_byte();
    left -= 4;
    if (prefix != DCA_CSP || cls != DCA_SEQ_D9 || fn != 0x81) {
        skip_bytes(&left, left);
        return false;
    }
    int32_t inner = length >= 2 ? length - 2 : 0;
    if (inner > left) inner = left;
    int32_t rest = left - inner;
    bool found = false;
    uint8_t type;
    int32_t sub;
    while (sub_head(&inner, &type, &sub)) {
        if (type == 4) {
            read_key(&inner, sub);
            found = true;
        } else {
            skip_bytes(&inner, sub);
        }
    }
    skip_bytes(&inner, inner);
    skip_bytes(&rest, rest);
    return found;
}

// Saved while a stored unit is converted in place.
struct Place {
    uint16_t index;
    uint32_t block;
    int32_t field_left, seq_left;
    uint8_t last_byte, text_flags, cur_format, cur_layout;
    uint16_t next_chain_block, entry_index, format_changes, status;
    uint8_t entries_left;
    uint32_t entry_block, chain_steps;
    uint8_t entry_digits[6];
    int32_t column, left_columns;
};

static void save_place(Place* p)
{
    DcaImportState* s = dca();
    p->index = in_tell(&p->block);
    s = dca();
    p->field_left = s->field_left;
    p->seq_left = s->seq_left;
    p->last_byte = s->last_byte;
    p->text_flags = s->text_flags;
    p->cur_format = s->cur_format;
    p->cur_layout = s->cur_layout;
    p->next_chain_block = s->next_chain_block;
    p->entry_index = s->entry_index;
    p->entries_left = s->entries_left;
    p->entry_block = s->entry_block;
    p->chain_steps = s->chain_steps;
    p->format_changes = s->format_changes;
    p->status = s->kit.read_status;
    p->column = s->column;
    p->left_columns = s->left_columns;
    for (int i = 0; i < 6; i++) p->entry_digits[i] = s->entry_digits[i];
}

static void restore_reading(const Place* p)
{
    in_seek(p->index, p->block);
    DcaImportState* s = dca();
    s->field_left = p->field_left;
    s->seq_left = p->seq_left;
    s->last_byte = p->last_byte;
    s->next_chain_block = p->next_chain_block;
    s->entry_index = p->entry_index;
    s->entries_left = p->entries_left;
    s->entry_block = p->entry_block;
    s->chain_steps = p->chain_steps;
    s->format_changes = p->format_changes;
    for (int i = 0; i < 6; i++) s->entry_digits[i] = p->entry_digits[i];
}

static bool key_is(const uint8_t* digits)
{
    for (int i = 0; i < 6; i++) {
        if (digits[i] != dca()->note_key[i]) return false;
    }
    return true;
}

// The unit's fields up to its text; in a structured-field document the next group ends the unit.
static bool up_to_text_unit(void)
{
    while (read_introducer()) {
        DcaImportState* s = dca();
        if (s->field_class == DCA_CLASS_TEXT && s->field_type == DCA_TEXT_UNIT) return true;
        if (s->field_class == DCA_CLASS_BEGIN && !(s->unit_flags & UF_BLOCK_MODE)) return false;
        if ((s->unit_flags & UF_BLOCK_MODE) && s->field_class == 0 && s->field_type == 0) return false;
        skip_field();
    }
    return false;
}

// ---- the index of stored units (structured-field document) -------------------------------------

struct DcaUnitPlace {
    uint8_t id[6];
    uint16_t index;  // just behind the id; in a block file the entry's block
    uint32_t block;
    int32_t field_left;
    uint32_t order;  // place in the file: the first of equal ids is the one a search finds
    // Block file: the chain's state behind the entry, which a text unit running on needs.
    uint16_t next_chain_block, entry_index;
    uint8_t entries_left;
    uint32_t entry_block;
};

void release_unit_index(void)
{
    DcaImportState* s = dca();
    if (s->unit_places) {
        void* p = s->unit_places;
        dca_cc()->services->release(&p);
    }
    s->unit_places = nullptr;
    s->unit_count = s->unit_room = 0;
}

static bool add_place(const uint8_t* id, uint16_t index, uint32_t block, int32_t field_left)
{
    DcaImportState* s = dca();
    if (s->unit_count == s->unit_room) {
        uint32_t room = s->unit_room ? s->unit_room * 2 : 64;
        void* p = nullptr;
        if (status_low(dca_cc()->services->allocate(&p, room * (uint32_t)sizeof(DcaUnitPlace))) || !p) return false;
        s = dca();
        if (s->unit_count) memcpy(p, s->unit_places, s->unit_count * sizeof(DcaUnitPlace));
        void* old = s->unit_places;
        if (old) dca_cc()->services->release(&old);
        s->unit_places = (DcaUnitPlace*)p;
        s->unit_room = room;
    }
    DcaUnitPlace* u = &s->unit_places[s->unit_count];
    u->next_chain_block = s->next_chain_block;
    u->entry_index = s->entry_index;
    u->entries_left = s->entries_left;
    u->entry_block = s->entry_block;
    memcpy(u->id, id, 6);
    u->index = index;
    u->block = block;
    u->field_left = field_left;
    u->order = s->unit_count++;
    return true;
}

static int compare_places(const void* a, const void* b)
{
    const DcaUnitPlace* x = (const DcaUnitPlace*)a;
    const DcaUnitPlace* y = (const DcaUnitPlace*)b;
    int c = memcmp(x->id, y->id, 6);
    if (c) return c;
    return x->order < y->order ? -1 : x->order > y->order ? 1 : 0;
}

// The next stored text from the reading place: true with its six-byte id read (the rest of the
// field still to read), false at the end of the document or of the input.
static bool next_text_unit_id(uint8_t id[6])
{
    while (read_introducer()) {
        DcaImportState* s = dca();
        if (s->field_class == DCA_CLASS_BEGIN && s->field_type == DCA_END_DOCUMENT) return false;
        if (s->field_class == DCA_CLASS_BEGIN && s->field_type == DCA_BEGIN_TEXT && s->field_left >= 6) {
            for (int i = 0; i < 6; i++) id[i] = in_get_byte();
            dca()->field_left -= 6;
            return dca_ok();
        }
        skip_field();
    }
    return false;
}

// One walk of the whole document records every stored unit (an id that starts with 9); each
// search is then a binary search, so a document with many notes reads in time linear in its size.
static void build_unit_index(void)
{
    DcaImportState* s = dca();
    uint16_t status = s->kit.read_status;
    s->index_state = 1;
    in_seek(0, 0);
    s->field_left = 0;
    uint8_t id[6];
    while (next_text_unit_id(id)) {
        s = dca();
        uint32_t block;
        uint16_t index = in_tell(&block);
        if (id[0] == DCA_DIGIT_9 && !add_place(id, index, block, s->field_left)) {
            release_unit_index();
            dca()->index_state = 2;
            break;
        }
        skip_field();
    }
    s = dca();
    // The walk's end of the input is not the conversion's.
    if (s->kit.read_status == ST_END_OF_INPUT) s->kit.read_status = status;
    if (s->unit_count > 1) qsort(s->unit_places, s->unit_count, sizeof(DcaUnitPlace), compare_places);
}

// A block file: one walk of the chain from where the main text stands records every entry of a
// stored unit with the chain's state behind it.
static void build_chain_index(void)
{
    DcaImportState* s = dca();
    uint16_t status = s->kit.read_status;
    s->index_state = 1;
    while (advance_chain_entry()) {
        s = dca();
        if (s->entry_digits[0] != DCA_DIGIT_9) continue;
        uint32_t block;
        uint16_t index = in_tell(&block);
        if (!add_place(dca()->entry_digits, index, block, 0)) {
            release_unit_index();
            dca()->index_state = 2;
            break;
        }
    }
    s = dca();
    if (s->kit.read_status == ST_END_OF_INPUT) s->kit.read_status = status;
    if (s->unit_count > 1) qsort(s->unit_places, s->unit_count, sizeof(DcaUnitPlace), compare_places);
}

static bool find_indexed_unit(void)
{
    DcaImportState* s = dca();
    uint32_t lo = 0, hi = s->unit_count;
    while (lo < hi) {  // the first place whose id is not below the key
        uint32_t mid = lo + (hi - lo) / 2;
        if (memcmp(s->unit_places[mid].id, s->note_key, 6) < 0) lo = mid + 1;
        else hi = mid;
    }
    if (lo >= s->unit_count || memcmp(s->unit_places[lo].id, s->note_key, 6) != 0) return false;
    const DcaUnitPlace u = s->unit_places[lo];
    if (s->unit_flags & UF_BLOCK_MODE) {
        s->next_chain_block = u.next_chain_block;
        s->entry_index = u.entry_index;
        s->entries_left = u.entries_left;
        s->entry_block = u.entry_block;
        in_seek(u.index, u.block);
        return dca_ok() && up_to_text_unit();
    }
    in_seek(u.index, u.block);
    dca()->field_left = u.field_left;
    if (!dca_ok()) return false;
    skip_field();
    return up_to_text_unit();
}

// The walk in order (see order_place): 1 found and positioned as find_indexed_unit would,
// 0 not in the file, -1 not known this way (the index answers).
static int find_unit_in_order(void)
{
    DcaImportState* s = dca();
    if (s->order_broken) return -1;
    if (s->order_started && memcmp(s->note_key, s->order_last, 6) <= 0) return -1;
    uint16_t status = s->kit.read_status;
    if (s->order_started) {
        in_seek(s->order_index, s->order_block);
        dca()->field_left = s->order_field_left;
        if (!dca_ok()) {
            dca()->kit.read_status = status;
            dca()->order_broken = 1;
            return -1;
        }
        skip_field();
    } else {
        in_seek(0, 0);
        dca()->field_left = 0;
    }
    uint8_t id[6];
    while (next_text_unit_id(id)) {
        s = dca();
        if (id[0] == DCA_DIGIT_9) {
            int c = memcmp(id, s->note_key, 6);
            if ((s->order_started && memcmp(id, s->order_last, 6) <= 0) || c > 0) {
                // Out of order, or past the key: an earlier or a later unit may still hold it.
                s->kit.read_status = status;
                s->order_broken = 1;
                return -1;
            }
            s->order_started = 1;
            memcpy(s->order_last, id, 6);
            s->order_index = in_tell(&s->order_block);
            s = dca();
            s->order_field_left = s->field_left;
            if (c == 0) {
                skip_field();
                return up_to_text_unit() ? 1 : 0;
            }
        }
        skip_field();
    }
    // The end of the document or of the input: every stored unit was seen, none has the key. The
    // index answers the searches from here on, so no walk passes over the same tail twice.
    s = dca();
    if (s->kit.read_status == ST_END_OF_INPUT) s->kit.read_status = status;
    s->order_broken = 1;
    if (!dca_ok()) {
        s->kit.read_status = status;
        return -1;
    }
    return 0;
}

// Positions the input at the stored unit's first text unit.
static bool find_unit(void)
{
    DcaImportState* s = dca();
    if (s->unit_flags & UF_BLOCK_MODE) {
        if (s->index_state == 0) {
            // Without an index (no memory for it) the search walks on from where it stood.
            uint16_t next = s->next_chain_block, index = s->entry_index;
            uint8_t left = s->entries_left;
            uint32_t block = s->entry_block, steps = s->chain_steps;
            build_chain_index();
            s = dca();
            s->next_chain_block = next;
            s->entry_index = index;
            s->entries_left = left;
            s->entry_block = block;
            s->chain_steps = steps;
        }
        if (dca()->index_state == 1) return find_indexed_unit();
        s = dca();
        while (advance_chain_entry()) {
            if (key_is(dca()->entry_digits)) return up_to_text_unit();
        }
        return false;
    }
    if (s->index_state == 0) {
        int in_order = find_unit_in_order();
        if (in_order >= 0) return in_order == 1;
        build_unit_index();
    }
    if (dca()->index_state == 1) return find_indexed_unit();
    s = dca();
    if (s->note_start_known) in_seek(s->note_start_index, s->note_start_block);
    else in_seek(0, 0);
    dca()->field_left = 0;
    while (read_introducer()) {
        s = dca();
        if (s->field_class == DCA_CLASS_BEGIN && s->field_type == DCA_END_DOCUMENT) return false;
        if (s->field_class == DCA_CLASS_BEGIN && s->field_type == DCA_BEGIN_TEXT && s->field_left >= 6) {
            uint32_t block;
            uint16_t index = in_tell(&block);
            uint8_t id[6];
            for (int i = 0; i < 6; i++) id[i] = in_get_byte();
            dca()->field_left -= 6;
            if (!dca_ok()) return false;
            s = dca();
            // Searches start at the first stored unit: the main text before it holds none.
            if (!s->note_start_known && id[0] == DCA_DIGIT_9) {
                s->note_start_known = 1;
                s->note_start_block = block;
                s->note_start_index = index >= DCA_INTRODUCER ? (uint16_t)(index - DCA_INTRODUCER) : 0;
                if (index < DCA_INTRODUCER) s->note_start_known = 0;
            }
            if (key_is(id)) {
                skip_field();
                return up_to_text_unit();
            }
        }
        skip_field();
    }
    return false;
}

// Converts the unit named by note_key in place; false when it is not found.
static bool convert_stored_unit(void (*open)(void), void (*close)(void))
{
    Place p;
    save_place(&p);
    DcaImportState* s = dca();
    s->text_flags &= (uint8_t)~TF_LINE_PENDING;
    s->text_flags |= TF_LINE_START | TF_FLOW;
    uint8_t was_in_note = s->unit_flags & UF_IN_NOTE;
    s->unit_flags |= UF_IN_NOTE;
    s->chain_steps = 0;
    s->format_changes = 0;
    bool found = find_unit();
    if (found) {
        open();
        if (dca_ok()) convert_text_unit();
        flush_text();
        // Only the end of the input is forgiven; a failure of the export side stays.
        if (dca_status() == ST_END_OF_INPUT || dca_status() == ST_UNTERMINATED_TEXT) dca()->kit.read_status = ST_OK;
        if (dca_ok()) close();
    } else if (dca_status() == ST_END_OF_INPUT || dca_ok()) {
        dca()->kit.read_status = p.status;
    }
    s = dca();
    s->unit_flags = (uint8_t)((s->unit_flags & ~UF_IN_NOTE) | was_in_note);
    restore_reading(&p);
    return found;
}

static void open_note(void)
{
    begin_record(sizeof(NoteRecord));
    emit_token(TK_GROUP_NOTE, TK_NOTE_FOOTNOTE);
    emit_token(TK_NOTE_NUMBER, 0);
    DcaImportState* s = dca();
    s->cur_format = (s->text_flags & TF_ALTERNATE) ? FORMAT_ALTERNATE : FORMAT_PRIMARY;
    send_line_format_group();
    send_tab_set();
}

static void close_note(void)
{
    begin_record(sizeof(NoteRecord));
    emit_token(TK_GROUP_NOTE, TK_NOTE_FOOTNOTE);
}

void note_reference(void)
{
    int32_t left = dca()->seq_left;
    bool named = false;
    uint8_t type;
    int32_t data;
    while (sub_head(&left, &type, &data)) {
        if (type == 0x11) {
            uint8_t v = data > 0 ? seq_byte() : 0;
            left -= data > 0 ? 1 : 0;
            if (v != 1) return;
            skip_bytes(&left, data - 1);
        } else if (type == 8) {
            left -= data;
            named = embedded_reference(data);
            if (!named) return;
        } else {
            skip_bytes(&left, data);
        }
    }
    if (!named || dca()->note_key[0] != DCA_DIGIT_9) return;
    Place p;
    DcaImportState* s = dca();
    p.text_flags = s->text_flags;
    p.cur_format = s->cur_format;
    convert_stored_unit(open_note, close_note);
    s = dca();
    s->text_flags = p.text_flags;
    s->cur_format = p.cur_format;
    reload_line_format();
}

static void open_list_entry(void)
{
    resolve_by_content();
    begin_record(1)[0] = dca()->list_code;
    emit_token(TK_GROUP_GEN, TK_GEN_MARK_BEGIN);
}

static void close_list_entry(void)
{
    begin_record(1)[0] = dca()->list_code;
    emit_token(TK_GROUP_GEN, TK_GEN_MARK_END);
}

void marked_unit(void)
{
    int32_t left = dca()->seq_left;
    bool named = false;
    uint8_t code = GEN_KIND_LIST;
    uint8_t type;
    int32_t data;
    while (sub_head(&left, &type, &data)) {
        if (type == 2 && data > 0) {
            uint8_t k = seq_byte();
            left--;
            code = (uint8_t)(((k ? k - 1 : 0) & 0x0F) | GEN_KIND_LIST);
            skip_bytes(&left, data - 1);
        } else if (type == 3) {
            read_key(&left, data);
            named = true;
        } else {
            skip_bytes(&left, data);
        }
    }
    if (!named || dca()->note_key[0] != DCA_DIGIT_9) return;
    dca()->list_code = code;
    convert_stored_unit(open_list_entry, close_list_entry);
}

// wordperfect5_export_prefix.cpp - WordPerfect 5.x export: document-level tokens into packets, the
// pictures, objects and typeface descriptors, and the assembly of header, index blocks and packets.
#include <stddef.h>

#include "wordperfect5_export.h"

#include "loss_report.h"

// ---- packets -------------------------------------------------------------------------------------

// Room for one more packet, with one kept for the typeface descriptors.
static bool packet_room() { return wp5out.st->packet_count < WP5OUT_MAX_PACKETS - 1; }

static void record_packet(uint16_t type)
{
    Wp5ExportState* st = wp5out.st;
    if (st->packet_count < WP5OUT_MAX_PACKETS) {
        st->packet_type[st->packet_count] = type;
        st->packet_length[st->packet_count] = st->packet_bytes;
        ++st->packet_count;
    }
    st->packet_bytes = 0;
}

// A text of the summary record: `fixed` bytes exactly (a 0 becomes a space), or zero-terminated in
// at most `room` bytes. An extended character (0xC0, number, set, 0xC0) is written whole or not at all.
static void summary_text(const uint8_t* text, uint32_t room, bool fixed)
{
    uint32_t n = 0;
    while (n < room) {
        uint8_t b = text[n];
        if (!fixed && b == 0) break;
        if (b == EXT_CHAR_MARK) {
            if (n + 4 > room) break;
            wp5out_bytes(text + n, 4);
            n += 4;
            continue;
        }
        wp5out_byte(b ? b : ' ');
        ++n;
    }
    if (fixed) {
        for (; n < room; ++n) wp5out_byte(' ');
    } else if (n < room) {
        wp5out_byte(0);
    }
}

static void summary()
{
    const uint8_t* d = wp5out_data();
    summary_text(d + offsetof(SummaryRecord, created), 25, true);
    wp5out_byte(0);
    summary_text(d + offsetof(SummaryRecord, title), 68, true);
    summary_text(d + offsetof(SummaryRecord, doc_type), 20, true);
    wp5out_byte(0);
    summary_text(d + offsetof(SummaryRecord, subject), WP5_SUM_SUBJECT, false);
    summary_text(d + offsetof(SummaryRecord, author), WP5_SUM_AUTHOR, false);
    summary_text(d + offsetof(SummaryRecord, typist), WP5_SUM_TYPIST, false);
    summary_text(d + offsetof(SummaryRecord, abstract), WP5_SUM_ABSTRACT, false);
    summary_text(d + offsetof(SummaryRecord, account), WP5_SUM_ACCOUNT, false);
    summary_text(d + offsetof(SummaryRecord, keywords), WP5_SUM_KEYWORDS, false);
    if (!wp5out_is_50()) {
        if (d[offsetof(SummaryRecord, revised)] == SUMMARY_REVISED_GIVEN) {
            wp5out_bytes(d + offsetof(SummaryRecord, revised), WP5_SUM_REVISED);
        } else {
            const DateStamp& now = wp5out.cc->options->now;
            wp5out_byte(0xFF);
            wp5out_word(now.year);
            wp5out_byte(now.month);
            wp5out_byte(now.day);
            wp5out_byte(now.hour);
            wp5out_byte(now.minute);
            wp5out_zeros(4);
        }
        wp5out_byte(0xFF);
    }
    record_packet(WP5_PKT_SUMMARY);
}

static void initial_codes()
{
    Wp5ExportState* st = wp5out.st;
    if (!(st->prefix_flags & WP5OUT_IN_INITIAL)) {
        st->prefix_flags |= WP5OUT_IN_INITIAL;
        st->packet_bytes = 0;
        return;
    }
    st->seen_flags |= WP5OUT_SEEN_INITIAL_PACKET;
    if (wp5out_is_dbcs()) wp5out_write_dbcs_defaults(false, (st->seen_flags & WP5OUT_SEEN_HYPHENATION) == 0);
    record_packet(WP5_PKT_INITIAL_CODES);
    st->prefix_flags &= (uint8_t)~WP5OUT_IN_INITIAL;
}

// ---- fonts ------------------------------------------------------------------------------------------

bool wp5out_typeface_wanted(const FontDescriptor* fd)
{
    Wp5ExportState* st = wp5out.st;
    return (fd->flags & (FONT_NO_TYPEFACE | FONT_TYPEFACE_VALID)) && (st->prefix_flags & WP5OUT_PREFIX_PENDING) &&
           st->typeface_number < WP5OUT_MAX_TYPEFACES;
}

void wp5out_write_typeface(const FontDescriptor* fd)
{
    Wp5ExportState* st = wp5out.st;
    if (!st->typefaces) {
        if (!wp5out_open_stream(&st->typefaces)) return;
        st->misc_flags |= WP5OUT_TYPEFACES_OPEN;
        st->misc_flags |= WP5OUT_TO_TYPEFACES;
        wp5out_word(WP5_TYPEFACE_ENTRY_SIZE);
    }
    st->misc_flags |= WP5OUT_TO_TYPEFACES;
    const uint8_t* b = (const uint8_t*)fd;
    wp5out_bytes(b, 14);
    wp5out_byte(fd->family_class);
    wp5out_byte(fd->style_class);
    wp5out_byte(fd->pool_byte);
    wp5out_byte(fd->symbol_set);
    wp5out_word(st->typeface_number++);
    wp5out_bytes(fd->charset_bits, 4);
    wp5out_word(fd->point_size);
    wp5out_byte(fd->style_bits);
    wp5out_bytes(b + offsetof(FontDescriptor, typeface_metrics), 10);
    wp5out_word(fd->typeface_word);
    wp5out_byte(fd->typeface_value);
    uint8_t classes[9];
    __builtin_memcpy(classes, fd->typeface_class_bytes, 9);
    if (fd->flags & FONT_NO_TYPEFACE) classes[0] |= FONT_CLASS_NAME_BYTES;
    wp5out_bytes(classes, 9);
    wp5out_word(fd->wide_name_length);
    if (fd->flags & FONT_NO_TYPEFACE) wp5out_bytes((const uint8_t*)fd->face_name, 118);
    else wp5out_bytes(b + offsetof(FontDescriptor, wide_name), 118);
    wp5out_word(fd->typeface_tail);
    st->misc_flags &= (uint8_t)~WP5OUT_TO_TYPEFACES;
}

static void initial_font()
{
    Wp5ExportState* st = wp5out.st;
    const InitialFontRecord* r = (const InitialFontRecord*)wp5out_data();
    const FontDescriptor* fd = &r->font;
    wp5out_bytes((const uint8_t*)r->printer_name, 37);
    wp5out_bytes((const uint8_t*)r->printer_file, 13);
    wp5out_bytes((const uint8_t*)fd, 14);
    wp5out_byte(fd->family_class);
    wp5out_byte(fd->style_class);
    wp5out_byte(fd->pool_byte);
    wp5out_byte(fd->symbol_set);
    wp5out_word(st->typeface_number);
    wp5out_bytes(fd->charset_bits, 4);
    wp5out_zeros(13);
    wp5out_word(fd->point_size);
    wp5out_byte(fd->style_bits);
    record_packet(WP5_PKT_INITIAL_FONT);
    if (wp5out_typeface_wanted(fd)) wp5out_write_typeface(fd);
}

// ---- styles -------------------------------------------------------------------------------------------

static uint32_t packet_position()
{
    uint32_t pos = 0;
    if (wp5out.st->packets) wp5out_check(wp5out.tell(wp5out.st->packets, &pos, FILE_WRITE));
    return pos;
}

static void style_definition(uint8_t sub)
{
    Wp5ExportState* st = wp5out.st;
    const StyleDefinition* def = (const StyleDefinition*)wp5out_data();
    if (sub == TK_DOC_STYLE_DEF && !(st->prefix_flags & WP5OUT_IN_STYLE)) {
        if (!packet_room()) {
            st->drop_flags |= WP5OUT_DROP_STYLE;  // no index entry left: the definition is left out whole
            report_loss(wp5out.cc, ST_LEFT_OUT, 1, "style definitions the prefix had no room for");
            return;
        }
        st->prefix_flags |= WP5OUT_IN_STYLE;
        st->prefix_flags &= (uint8_t)~(WP5OUT_STYLE_PART2 | WP5OUT_STYLE_PART3);
        st->packet_bytes = 0;
        wp5out_bytes((const uint8_t*)def->name, 21);
        wp5out_byte(def->type);
        wp5out_bytes((const uint8_t*)def->description, 55);
        wp5out_byte(def->number);
        wp5out_zeros(10);
        st->style_start = packet_position();
        st->style_part1 = st->style_part2 = 0;
        // The style's number is kept with its bracket until the packet is recorded.
        wp5out_push_bracket(WP5OUT_BRACKET_STYLE, st->style_start);
        st->brackets[st->bracket_count ? st->bracket_count - 1 : 0].sub = def->number;
        return;
    }
    if (!(st->prefix_flags & WP5OUT_IN_STYLE)) return;
    uint32_t here = packet_position() - st->style_start;
    if (sub == TK_DOC_STYLE_PART2) {
        st->style_part1 = here;
        st->prefix_flags |= WP5OUT_STYLE_PART2;
        return;
    }
    if (sub == TK_DOC_STYLE_PART3) {
        if (st->prefix_flags & WP5OUT_STYLE_PART2) st->style_part2 = here - st->style_part1;
        else st->style_part1 = here;
        st->prefix_flags |= WP5OUT_STYLE_PART3;
        return;
    }
    if (sub != TK_DOC_STYLE_DEF) return;
    // The closing token: the part lengths go into the head, 10 bytes before the first part.
    uint8_t number = 0;
    for (int i = st->bracket_count; i-- > 0;)
        if (st->brackets[i].kind == WP5OUT_BRACKET_STYLE) {
            number = st->brackets[i].sub;
            break;
        }
    wp5out_close_bracket(WP5OUT_BRACKET_STYLE);
    st->prefix_flags &= (uint8_t)~WP5OUT_IN_STYLE;
    uint32_t total = here, part3 = 0;
    bool p2 = (st->prefix_flags & WP5OUT_STYLE_PART2) != 0, p3 = (st->prefix_flags & WP5OUT_STYLE_PART3) != 0;
    if (p3) {
        part3 = total - st->style_part1 - (p2 ? st->style_part2 : 0);
    } else if (p2) {
        st->style_part2 = total - st->style_part1;
    } else {
        st->style_part1 = total;
    }
    record_packet((uint16_t)(WP5_PKT_STYLE_FIRST + number));
    uint32_t at = st->style_start - 10;
    const uint16_t head[5] = {(uint16_t)st->style_part1, (uint16_t)(st->style_sequence + 1), (uint16_t)st->style_part2,
                              (uint16_t)(st->style_sequence + 2), (uint16_t)part3};
    st->style_sequence = (uint16_t)(st->style_sequence + 2);
    for (int i = 0; i < 5 && wp5out_ok(); ++i) wp5out_check(wp5out.poke_word(st->packets, at + 2u * i, head[i]));
    st->prefix_flags &= (uint8_t)~(WP5OUT_STYLE_PART2 | WP5OUT_STYLE_PART3);
}

// Initial codes or a style definition that the token stream left open become whole packets.
void wp5out_end_open_packets()
{
    Wp5ExportState* st = wp5out.st;
    if (!(st->prefix_flags & WP5OUT_PREFIX_PENDING) || !st->packets) return;
    st->prefix_flags |= WP5OUT_TO_PACKETS;
    if (st->prefix_flags & WP5OUT_IN_STYLE) style_definition(TK_DOC_STYLE_DEF);
    if (st->prefix_flags & WP5OUT_IN_INITIAL) initial_codes();
    st->prefix_flags &= (uint8_t)~WP5OUT_TO_PACKETS;
}

// ---- pictures and objects -------------------------------------------------------------------------------

// Reads the 32-bit lengths at the start of a WPG 1.x picture stream; true when they are there and
// the pictures they describe fill the rest of the stream.
static bool read_length_list(HostFile* f, uint16_t count, uint32_t* lengths, uint32_t size)
{
    uint64_t total = 4ull * count;
    if (count == 0 || total > size) return false;
    if (status_low(wp5out.seek(f, 0, FILE_REWIND_TEMP)) != ST_OK) return false;
    for (uint16_t i = 0; i < count; ++i) {
        uint32_t n = 0;
        if (status_low(wp5out.read_dword_lsb(f, &n)) != ST_OK) return false;
        total += n;
        if (total > size) return false;
        if (i < WP5OUT_MAX_PICTURES) lengths[i] = n;
    }
    return total == size;
}

// Appends the pictures of a WPG 1.x stream to the picture stream: `count` lengths and the pictures,
// or, for a stream without the list, the whole stream as one picture. Pictures beyond the table's
// room are left out.
static void keep_pictures(HostFile* f, uint16_t count)
{
    Wp5ExportState* st = wp5out.st;
    uint32_t size = wp5out.file_length(f);
    uint32_t lengths[WP5OUT_MAX_PICTURES];
    uint32_t skip = 0;
    uint16_t n = 1;
    if (read_length_list(f, count, lengths, size)) {
        skip = 4u * count;
        n = count;
    } else if (count == 1 || count == 0) {
        lengths[0] = size;
    } else {
        st->misc_flags |= WP5OUT_PICTURE_LOST;  // several pictures with no way to part them
        st->pictures_failed += count;
        return;
    }
    uint16_t room = (uint16_t)(WP5OUT_MAX_PICTURES - st->picture_count);
    uint16_t take = n < room ? n : room;
    st->pictures_late += (uint32_t)(n - take);
    uint32_t bytes = 0;
    for (uint16_t i = 0; i < take; ++i) bytes += lengths[i];
    if (take == 0 || !wp5out_open_stream(&st->pictures)) return;
    if (!wp5out_check(wp5out.seek(f, 0, FILE_REWIND_TEMP))) return;
    if (skip && !wp5out_check(wp5out.seek(f, skip, FILE_READ))) return;
    if (bytes && !wp5out_check(wp5out.copy_file(f, st->pictures, bytes))) return;
    for (uint16_t i = 0; i < take; ++i) st->picture_length[st->picture_count + i] = lengths[i];
    st->picture_count = (uint16_t)(st->picture_count + take);
}

static void pictures(ConvControl* cc)
{
    Wp5ExportState* st = wp5out.st;
    st->prefix_flags &= (uint8_t)~WP5OUT_TO_PACKETS;
    PictureStreamRef ref;
    __builtin_memcpy(&ref, wp5out_data(), sizeof ref);
    if (!ref.handle_var || !*ref.handle_var) return;
    bool placeable = (st->prefix_flags & WP5OUT_PREFIX_PENDING) && st->picture_count < WP5OUT_MAX_PICTURES;
    if (!placeable) {
        st->misc_flags |= WP5OUT_PICTURE_LOST;
        st->pictures_late += ref.count ? ref.count : 1;
    } else if (ref.format == FMT_PIC_WPG1) {
        keep_pictures(*ref.handle_var, ref.count);
    } else {
        void* name = nullptr;  // the service may leave a name for the picture here
        Status s = wp5out.convert_picture(cc, ref.handle_var, ref.format, FMT_PIC_WPG1, PICTURE_CONVERT, &name);
        // The service may run a whole conversion on this control block.
        wp5out.cc = cc;
        wp5out.st = st = (Wp5ExportState*)cc->export_state;
        if (status_low(s) != ST_OK || !*ref.handle_var) {
            st->misc_flags |= WP5OUT_PICTURE_LOST;
            st->pictures_failed += ref.count ? ref.count : 1;
        } else {
            keep_pictures(*ref.handle_var, ref.count);
        }
    }
    wp5out.convert_picture(cc, ref.handle_var, FMT_PIC_WPG1, FMT_PIC_WPG1, PICTURE_RELEASE, nullptr);
    wp5out.cc = cc;
    wp5out.st = (Wp5ExportState*)cc->export_state;
}

static void objects()
{
    Wp5ExportState* st = wp5out.st;
    ObjectStreamRef ref;
    __builtin_memcpy(&ref, wp5out_data(), sizeof ref);
    if (!ref.handle_var || !*ref.handle_var) return;
    if (!(st->prefix_flags & WP5OUT_PREFIX_PENDING)) {
        st->objects_late += ref.count ? ref.count : 1;  // the prefix is written: nowhere to put it
    } else if (wp5out_open_stream(&st->objects)) {
        st->object_bytes += wp5out_copy_stream(*ref.handle_var, st->objects);
        st->object_count = (uint16_t)(st->object_count + ref.count);
    }
    wp5out.close_file(ref.handle_var);
}

// ---- the step before every token ---------------------------------------------------------------------------

static void write_prefix_now()
{
    wp5out_write_prefix();
    wp5out_append_pictures();
    wp5out_patch_document_offset();
}

// The bytes the prefix and the pictures after it take when written now (wp5out_write_prefix and
// wp5out_append_pictures of a single-byte edition).
static uint32_t prefix_size()
{
    Wp5ExportState* st = wp5out.st;
    uint32_t count = st->packet_count, bytes = 0;
    for (uint16_t i = 0; i < st->packet_count; ++i) bytes += st->packet_length[i];
    if (st->typefaces && count < WP5OUT_MAX_PACKETS) {
        bytes += wp5out.file_length(st->typefaces);
        ++count;
    }
    uint32_t blocks = count ? (count + 3) / 4 : 1;
    uint32_t size = WP5_HEADER_SIZE + blocks * WP5_INDEX_BLOCK_SIZE + bytes;
    size += WP5_INDEX_BLOCK_SIZE + (uint32_t)sizeof(Wp5BindingPacket) + (st->objects ? st->object_bytes : 0) + 2;
    size += 4u * st->picture_count + (st->pictures ? wp5out.file_length(st->pictures) : 0);
    return size;
}

// At the first body token: the body goes straight to the output, behind room for the prefix as it
// would be written now, instead of through its stream and a copy at the end. Packets, typefaces or
// pictures that come later make the prefix longer; the body then moves behind it at the end.
static void begin_direct_body()
{
    Wp5ExportState* st = wp5out.st;
    HostFile* out = wp5out.cc->output;
    st->body_checked = 1;
    // The double-byte edition leaves its default initial codes out when the document's own come
    // later: its prefix can get shorter, so its body keeps to the stream.
    if (wp5out_is_dbcs() || !st->body || !out || !wp5out_ok()) return;
    if (wp5out.file_length(st->body) != 0 || wp5out.file_length(out) != 0) return;
    uint32_t at = prefix_size();
    if (!wp5out_ok() || status_low(wp5out.seek(out, at, FILE_WRITE)) != ST_OK) return;
    st->body_stream = st->body;
    st->body = out;
    st->body_at = at;
}

void wp5out_restore_body_stream()
{
    Wp5ExportState* st = wp5out.st;
    if (!st->body_stream) return;
    st->body = st->body_stream;
    st->body_stream = nullptr;
}

bool wp5out_finish_direct_body()
{
    Wp5ExportState* st = wp5out.st;
    HostFile* out = wp5out.cc->output;
    if (!st->body_stream) return false;
    HostFile* body = st->body_stream;
    wp5out_restore_body_stream();
    uint32_t at = st->body_at;
    uint32_t size = prefix_size();
    uint32_t end = wp5out.file_length(out);
    if (!wp5out_ok()) return true;
    if (size > at) {
        // The prefix grew: the body goes back to its stream and the usual assembly follows.
        if (end > at && wp5out_check(wp5out.seek(out, at, FILE_READ)))
            wp5out_check(wp5out.copy_file(out, body, end - at));
        wp5out_check(wp5out.seek(out, 0, FILE_WRITE));
        return false;
    }
    if (!wp5out_check(wp5out.seek(out, 0, FILE_WRITE))) return true;
    wp5out_write_prefix();
    wp5out_append_pictures();
    // A prefix that got shorter (the index filled up and left the typefaces out) is followed by
    // zeros up to the body; the document offset points past them.
    if (size < at) wp5out_zeros(at - size);
    wp5out_patch_document_offset();
    wp5out_check(wp5out.seek(out, end, FILE_WRITE));
    return true;
}

Status wp5out_prefix_step(uint8_t code)
{
    Wp5ExportState* st = wp5out.st;
    ConvControl* cc = wp5out.cc;
    if (code != TK_GROUP_DOC) {
        if (st->prefix_flags & (WP5OUT_IN_INITIAL | WP5OUT_IN_STYLE)) st->prefix_flags |= WP5OUT_TO_PACKETS;
        else if ((st->prefix_flags & WP5OUT_PREFIX_PENDING) && !(st->prefix_flags & WP5OUT_BODY_STREAMS))
            write_prefix_now();
        else if ((st->prefix_flags & WP5OUT_PREFIX_PENDING) && !st->body_checked) begin_direct_body();
        return st->status;
    }
    uint8_t sub = cc->token->sub_code;
    if (!(st->prefix_flags & WP5OUT_PREFIX_PENDING)) {
        // Document-level tokens after the prefix: what they carry has no place any more.
        if (sub == TK_DOC_STYLE_DEF) {
            st->drop_flags |= WP5OUT_DROP_STYLE;
            report_loss(cc, ST_LEFT_OUT, 1, "style definitions that came after the text began");
        }
        if (sub == TK_DOC_PICTURE) pictures(cc);
        if (sub == TK_DOC_OBJECT) objects();
        return wp5out.st->status;
    }
    if (!(st->prefix_flags & WP5OUT_PACKETS_OPEN)) {
        if (!wp5out_open_stream(&st->packets)) return st->status;
        st->prefix_flags |= WP5OUT_PACKETS_OPEN;
    }
    st->prefix_flags |= WP5OUT_TO_PACKETS;
    switch (sub) {
    case TK_DOC_START:
        if (!(st->prefix_flags & WP5OUT_BODY_STREAMS)) {
            st->prefix_flags |= WP5OUT_BODY_STREAMS;
            wp5out_open_stream(&st->pictures);
            wp5out_open_stream(&st->body);
        }
        break;
    case TK_DOC_SUMMARY:
        if (packet_room()) summary();
        break;
    case TK_DOC_INITIAL_CODES: initial_codes(); break;
    case TK_DOC_BINDING: {
        const BindingRecord* b = (const BindingRecord*)wp5out_data();
        st->binding_flags = b->flags;
        st->binding_byte = b->carried_1;
        st->binding_words[0] = b->carried_2;
        st->binding_words[1] = b->carried_4;
        st->binding_words[2] = b->gutter;
        break;
    }
    case TK_DOC_PICTURE: pictures(cc); break;
    case TK_DOC_INITIAL_FONT:
        if (packet_room()) initial_font();
        break;
    case TK_DOC_OBJECT: objects(); break;
    default:
        if (sub >= TK_DOC_STYLE_DEF && sub <= TK_DOC_STYLE_PART3) style_definition(sub);
        break;
    }
    st = wp5out.st;
    st->prefix_flags &= (uint8_t)~WP5OUT_TO_PACKETS;
    return st->status;
}

// ---- assembly -----------------------------------------------------------------------------------------------

static void index_head(uint32_t next)
{
    wp5out_word(WP5_INDEX_MARKER);
    wp5out_word(WP5_INDEX_ENTRIES);
    wp5out_word(WP5_INDEX_BLOCK_SIZE);
    wp5out_word((uint16_t)next);
    wp5out_word((uint16_t)(next >> 16));
}

static void index_entry(uint16_t type, uint32_t length, uint32_t offset)
{
    wp5out_word(type);
    wp5out_word((uint16_t)length);
    wp5out_word((uint16_t)(length >> 16));
    wp5out_word((uint16_t)offset);
    wp5out_word((uint16_t)(offset >> 16));
}

static void unused_entry()
{
    wp5out_word(WP5_INDEX_UNUSED);
    wp5out_zeros(8);
}

void wp5out_write_prefix()
{
    Wp5ExportState* st = wp5out.st;
    HostFile* out = wp5out.cc->output;
    // The prefix goes straight to the output file.
    uint8_t keep_prefix = st->prefix_flags, keep_misc = st->misc_flags;
    st->prefix_flags &= (uint8_t)~(WP5OUT_TO_PACKETS | WP5OUT_BODY_STREAMS);
    st->misc_flags &= (uint8_t)~WP5OUT_TO_TYPEFACES;
    // The typeface descriptors gathered so far become packet 48.
    if (st->typefaces && st->packet_count < WP5OUT_MAX_PACKETS && wp5out_open_stream(&st->packets)) {
        uint32_t n = wp5out_copy_stream(st->typefaces, st->packets);
        st->packet_type[st->packet_count] = WP5_PKT_TYPEFACES;
        st->packet_length[st->packet_count] = n;
        ++st->packet_count;
        st->packet_bytes = 0;
    }
    if (st->typefaces) wp5out.close_file(&st->typefaces);
    st->misc_flags &= (uint8_t)~WP5OUT_TYPEFACES_OPEN;
    if (st->packets) wp5out_check(wp5out.seek(st->packets, 0, FILE_REWIND_TEMP));
    // Header. The document key is never written: the body is not encrypted, and a key or lock
    // here would expose it and make readers refuse a readable file.
    static const uint8_t magic[4] = {0xFF, 'W', 'P', 'C'};
    wp5out_bytes(magic, 4);
    wp5out_word(0);
    wp5out_word(0);
    wp5out_byte(1);
    wp5out_byte(wp5out_is_dbcs() ? WP5_FILE_DBCS_DOCUMENT : WP5_FILE_DOCUMENT);
    wp5out_byte(0);
    wp5out_byte(wp5out_is_50() ? 0 : 1);
    wp5out_word(0);
    wp5out_word(0);
    // Gathered packets, four a block, each block right before its packets; at least one block.
    uint32_t at = WP5_HEADER_SIZE;
    uint16_t count = st->packet_count;
    for (uint16_t first = 0; first < count || first == 0; first = (uint16_t)(first + 4)) {
        uint32_t packets_at = at + WP5_INDEX_BLOCK_SIZE, bytes = 0;
        for (uint16_t i = first; i < first + 4 && i < count; ++i) bytes += st->packet_length[i];
        uint32_t next = packets_at + bytes;
        index_head(next);
        uint32_t p = packets_at;
        for (uint16_t i = first; i < first + 4; ++i) {
            if (i < count) {
                index_entry(st->packet_type[i], st->packet_length[i], p);
                p += st->packet_length[i];
            } else {
                unused_entry();
            }
        }
        if (bytes && st->packets && wp5out_ok()) wp5out_check(wp5out.copy_file(st->packets, out, bytes));
        at = next;
        if (count == 0) break;
    }
    // The double-byte edition: its settings packet, and default initial codes when none came.
    if (wp5out_is_dbcs()) {
        bool defaults = !(st->seen_flags & WP5OUT_SEEN_INITIAL_PACKET);
        uint32_t defaults_size = wp5out_dbcs_defaults_size(true);
        uint16_t page = wp5out.cc->export_driver->code_page;
        if (page != 936 && page != 938) defaults_size -= 1;
        uint32_t settings_at = at + WP5_INDEX_BLOCK_SIZE;
        uint32_t next = settings_at + sizeof(Wp5DbcsSettingsPacket) + (defaults ? defaults_size : 0);
        index_head(next);
        index_entry(WP5_PKT_DBCS_SETTINGS, sizeof(Wp5DbcsSettingsPacket), settings_at);
        if (defaults) index_entry(WP5_PKT_INITIAL_CODES, defaults_size, settings_at + sizeof(Wp5DbcsSettingsPacket));
        else unused_entry();
        unused_entry();
        unused_entry();
        wp5out_word(8);
        wp5out_word(st->dbcs_encoding);
        wp5out_word(0);
        wp5out_word(0);
        if (defaults) wp5out_write_dbcs_defaults(true, true);
        at = next;
    }
    // The last block: binding, objects and the graphics packet's count word.
    uint32_t binding_at = at + WP5_INDEX_BLOCK_SIZE;
    uint32_t objects_at = binding_at + sizeof(Wp5BindingPacket);
    uint32_t graphics_at = objects_at + (st->objects ? st->object_bytes : 0);
    index_head(0);
    index_entry(WP5_PKT_BINDING, sizeof(Wp5BindingPacket), binding_at);
    uint32_t used = 2;
    if (st->objects) {
        index_entry(WP5_PKT_OBJECTS, st->object_bytes, objects_at);
        ++used;
    }
    index_entry(WP5_PKT_GRAPHICS, 2, graphics_at);
    wp5out_zeros(10u * (4u - used));
    wp5out_byte((uint8_t)(st->binding_flags | 0x08));
    wp5out_byte(st->binding_byte);
    for (uint16_t w : st->binding_words) wp5out_word(w);
    if (st->objects) {
        wp5out_byte(1);
        wp5out_byte(0);
        wp5out_word(4);
        wp5out_word(st->object_count);
        wp5out_copy_stream(st->objects, out);
        wp5out.close_file(&st->objects);
    }
    wp5out_word(st->picture_count);
    if (st->packets) wp5out.close_file(&st->packets);
    st->prefix_flags = (uint8_t)(keep_prefix & ~(WP5OUT_PREFIX_PENDING | WP5OUT_PACKETS_OPEN | WP5OUT_TO_PACKETS));
    st->misc_flags = (uint8_t)(keep_misc & ~WP5OUT_TYPEFACES_OPEN);
}

// The lengths of the kept pictures and the pictures, right after the graphics packet's count word.
void wp5out_append_pictures()
{
    Wp5ExportState* st = wp5out.st;
    uint8_t keep_prefix = st->prefix_flags;
    st->prefix_flags &= (uint8_t)~(WP5OUT_TO_PACKETS | WP5OUT_BODY_STREAMS);
    for (uint16_t i = 0; i < st->picture_count; ++i) {
        wp5out_word((uint16_t)st->picture_length[i]);
        wp5out_word((uint16_t)(st->picture_length[i] >> 16));
    }
    if (st->pictures) {
        wp5out_check(wp5out.flush_file(wp5out.cc->output));
        wp5out_copy_stream(st->pictures, wp5out.cc->output);
        wp5out.close_file(&st->pictures);
    }
    st->prefix_flags = keep_prefix;
}

void wp5out_patch_document_offset()
{
    uint32_t here = 0;
    HostFile* out = wp5out.cc->output;
    if (!wp5out_ok() || !wp5out_check(wp5out.tell(out, &here, FILE_WRITE))) return;
    wp5out_check(wp5out.poke_word(out, 4, (uint16_t)here));
    if (wp5out_ok()) wp5out_check(wp5out.poke_word(out, 6, (uint16_t)(here >> 16)));
}

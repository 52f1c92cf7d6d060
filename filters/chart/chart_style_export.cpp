// chart_style_export.cpp - chart-style export: writes the records of a settings block in the fixed
// order of its kind, the fonts as WordPerfect 6 font descriptions converted by the engine.
#include <string.h>

#include "chart_style_format.h"
#include "formats.h"
#include "picture_stream.h"
#include "token_records_page.h"

namespace {

// Taken at entry: the services and the engine's code conversion; whether a style was written.
HostServices* s_sv;
// Null when the host gives no extended services. A kind-0 export then fails with ST_BAD_FORMAT at
// its first font record; kinds 1 and 2 write no font records and do not use it.
ExtConvertCodes s_convert;
bool s_written;

// A zero count succeeds without calling the host, so write_record can send a record that has no
// data.
Status write_bytes(ConvControl* cc, const uint8_t* p, uint16_t n)
{
    return n ? status_low(s_sv->write_block(cc->output, p, n)) : (Status)ST_OK;
}

Status write_record(ConvControl* cc, uint8_t type, const uint8_t* data, uint8_t length)
{
    uint8_t head[2] = {type, length};
    Status st = write_bytes(cc, head, 2);
    return st ? st : write_bytes(cc, data, length);
}

// Eight words, low byte first, make 16 bytes that begin FF 57 50 43, the WordPerfect file mark.
// Words 2 and 3 form the 32-bit value 16, which the import side reads as the position of the first
// record, so CHART_PREFIX_SIZE must stay equal to the bytes written here.
Status write_chart_prefix(ConvControl* cc)
{
    static const uint16_t WORDS[8] = {0x57FF, 0x4350, CHART_PREFIX_SIZE, 0, 0x0C0F, 0x0102, 0, 0};
    for (uint16_t w : WORDS) {
        Status st = status_low(s_sv->write_word_lsb(cc->output, w));
        if (st) return st;
    }
    return ST_OK;
}

Status write_image(ConvControl* cc, const uint8_t* block, uint8_t kind, uint8_t type, int32_t index)
{
    uint8_t image[CHART_IMAGE_MAX];
    uint8_t size = chart_build_image(block, kind, type, index, image);
    return write_record(cc, type, image, size);
}

// Data is the area byte, the index with its low byte first, then the packed groups. A pair with no
// place in this kind's block writes no record and still counts as success.
Status write_attributes(ConvControl* cc, const uint8_t* block, uint8_t kind, uint8_t area, int32_t index)
{
    int32_t at = chart_attribute_offset(kind, area, index);
    if (at < 0) return ST_OK;
    StyleAttributes a;
    memcpy(&a, block + at, sizeof a);
    // The packer gives at most 46 bytes, so the record data is at most 49 and its length fits the
    // one-byte field.
    uint8_t data[3 + 48];
    data[0] = area;
    chart_put_u16(data + 1, (uint16_t)index);
    uint16_t n = chart_pack_attributes(&a, data + 3);
    return write_record(cc, CR_ATTRIBUTES, data, (uint8_t)(3 + n));
}

// ---- fonts ------------------------------------------------------------------------------------

Status put_u16(HostFile* f, uint16_t v) { return status_low(s_sv->write_word_lsb(f, v)); }
Status put_u8(HostFile* f, uint8_t v) { return status_low(s_sv->write_byte(f, v)); }

// The entry as a WordPerfect 5.1 font-change group.
Status write_font_group(HostFile* f, const StyleFontEntry* e)
{
    // Counts everything after the length word: 1 + 14 metrics + 4 class bytes + 2 + 4 charset + 1
    // + 2 + 2 size + 1 style = 31, plus the closing length word, 0x01 and 0xD1 = 35. Adding or
    // removing a field here means changing it too.
    enum : uint16_t { GROUP_LENGTH = 35 };
    Status st = put_u8(f, 0xD1);
    if (!st) st = put_u8(f, 0x01);
    if (!st) st = put_u16(f, GROUP_LENGTH);
    if (!st) st = put_u8(f, 0);
    for (int i = 0; i < 7 && !st; i++) st = put_u16(f, chart_u16(e->metrics + 2 * i));
    const uint8_t bytes[4] = {e->family_class, e->style_class, e->kept_16, e->symbol_set};
    for (uint8_t b : bytes)
        if (!st) st = put_u8(f, b);
    if (!st) st = put_u16(f, e->kept_18);
    // Entry bytes 11 22 33 44 go out as 33 44 11 22, because each half still has its low byte
    // first.
    if (!st) st = put_u16(f, chart_u16(e->charset_bits + 2));  // the 32-bit value, high word first
    if (!st) st = put_u16(f, chart_u16(e->charset_bits));
    if (!st) st = put_u8(f, 0);
    if (!st) st = put_u16(f, 0);
    if (!st) st = put_u16(f, e->point_size);
    if (!st) st = put_u8(f, e->style_bits);
    if (!st) st = put_u16(f, GROUP_LENGTH);
    if (!st) st = put_u8(f, 0x01);
    if (!st) st = put_u8(f, 0xD1);
    return st;
}

// A face name the engine found for the metrics, as a group of its own.
Status write_face_name(HostFile* f, const char* name)
{
    // The group's start is kept so the length word two bytes further on can be filled in once the
    // group is complete.
    uint32_t start = 0;
    s_sv->tell(f, &start, FILE_WRITE);
    uint16_t n = 0;
    while (n < sizeof(((FontDescriptor*)0)->face_name) - 1 && name[n]) n++;
    // Covers the name, its zero and the four closing bytes (length word, 0x02, 0xFD). A
    // five-letter name gives 10.
    uint16_t length = (uint16_t)(n + 1 + 4);
    Status st = put_u8(f, 0xFD);
    if (!st) st = put_u8(f, 0x02);
    if (!st) st = put_u16(f, 0);  // placeholder, patched below
    for (uint16_t i = 0; i < n && !st; i++) st = put_u8(f, (uint8_t)name[i]);
    if (!st) st = put_u8(f, 0);
    if (!st) st = put_u16(f, length);
    if (!st) st = put_u8(f, 0x02);
    if (!st) st = put_u8(f, 0xFD);
    uint32_t end = 0;
    if (!st) s_sv->tell(f, &end, FILE_WRITE);
    if (!st) st = status_low(s_sv->seek(f, start + 2, FILE_WRITE));
    if (!st) st = put_u16(f, length);
    // Back to the end, so that later writes follow the group and do not overwrite the name.
    if (!st) st = status_low(s_sv->seek(f, end, FILE_WRITE));
    if (!st) st = status_low(s_sv->flush_file(f));
    return st;
}

// The 28-byte font description and the face name of entry i, from the engine's conversion of the
// entry's WordPerfect 5.1 font group to its WordPerfect 6 form. *n is the face name's byte count.
Status convert_font_entry(ConvControl* cc, const StyleFontEntry* e, uint8_t* description, uint8_t* name, uint16_t* n)
{
    // A working stream apart from cc->output: the font group goes in, the conversion runs on it,
    // and the result is read back. It is closed on success and failure alike.
    HostFile* stream = nullptr;
    Status st = status_low(s_sv->open_file(&stream, nullptr, FILE_WRITE));
    if (st) return st;
    st = write_font_group(stream, e);
    void* p = nullptr;
    if (!st) st = status_low(s_sv->allocate(&p, sizeof(FontDescriptor)));
    if (!st) {
        FontDescriptor* f = (FontDescriptor*)p;
        s_sv->clear_memory(f, sizeof *f);
        // The entry's 14 metric bytes are split here: 12 go to metrics and the last two to
        // type_bits. kept_16 and kept_18 are not copied to the descriptor and travel only in the
        // font group.
        memcpy(f->metrics, e->metrics, 12);
        f->type_bits = chart_u16(e->metrics + 12);
        f->family_class = e->family_class;
        f->style_class = e->style_class;
        f->symbol_set = e->symbol_set;
        memcpy(f->charset_bits, e->charset_bits, 4);
        f->point_size = e->point_size;
        f->style_bits = e->style_bits;
        f->flags |= FONT_FROM_GROUP | FONT_FROM_TABLE;
        st = status_low(s_sv->resolve_font(f));
        // Without this flag no name group is added, and the conversion has only the font group to
        // work from.
        if (!st && (f->flags & FONT_ENGINE_SUPPLIED)) {
            f->face_name[sizeof f->face_name - 1] = 0;
            st = write_face_name(stream, f->face_name);
        }
        // Reached also when the font lookup or the name group failed, so the descriptor is
        // released on each path.
        s_sv->release(&p);
    }
    if (!st) st = status_low(s_sv->flush_file(stream));
    // The stream is passed by address, so the code below must use the handle as the call leaves
    // it.
    if (!st) st = s_convert ? status_low(s_convert(cc, &stream, FMT_WP51, FMT_WP6, 0)) : (Status)ST_BAD_FORMAT;
    if (!st) st = status_low(s_sv->seek(stream, 0, FILE_READ));
    uint16_t got = 0;
    // The description lies in two pieces of the converted stream: bytes 18 to 21, then, after 21
    // skipped bytes, 43 to 66. The name starts at 67, directly behind the count held in
    // description bytes 26 and 27.
    if (!st) st = status_low(s_sv->skip(stream, 18));
    if (!st) st = status_low(s_sv->read_block(stream, description, 4, &got));
    if (!st) st = status_low(s_sv->skip(stream, 21));
    if (!st) st = status_low(s_sv->read_block(stream, description + 4, 24, &got));
    if (!st) {
        // A name longer than the one-byte record length holds is cut, to whole characters.
        *n = chart_u16(description + 26);
        if (*n > CHART_FONT_NAME_MAX) *n = CHART_FONT_NAME_MAX;
        st = *n ? status_low(s_sv->read_block(stream, name, *n, &got)) : (Status)ST_OK;
        // A short read lowers the count, and the count is then stored back, so the description
        // agrees with the name bytes that follow it. The import side relies on it to know how much
        // name to read.
        if (!st && got < *n) *n = got;
        chart_put_u16(description + 26, *n);
    }
    if (stream) s_sv->close_file(&stream);
    return st;
}

// Data holds the index, two words from the text entry, the 28-byte description at 5 and the name
// at 33. For i = 2 the font entry is at 2304 + 54 = 2358 and the words at 2995 and 2883. Nothing
// is written until the conversion has succeeded, so a failed font leaves no partial record.
Status write_font_record(ConvControl* cc, const uint8_t* block, int32_t i)
{
    StyleFontEntry e;
    memcpy(&e, block + CHART_FONT_BASE + CHART_FONT_STRIDE * i, sizeof e);
    uint8_t data[CHART_FONT_FIXED + CHART_FONT_NAME_MAX];
    uint16_t n = 0;
    Status st = convert_font_entry(cc, &e, data + 5, data + CHART_FONT_FIXED, &n);
    if (st) return st;
    data[0] = (uint8_t)i;
    memcpy(data + 1, block + 2767 + CHART_TEXT_STRIDE * i, 2);
    // All 16 bits go out; for kind 0 the import side keeps only those under 0xFF80.
    memcpy(data + 3, block + CHART_TEXT_BASE + CHART_TEXT_STRIDE * i, 2);
    return write_record(cc, CR_FONT, data, (uint8_t)(CHART_FONT_FIXED + n));
}

// ---- the body of each kind --------------------------------------------------------------------

#define TRY(call)                   \
    do {                            \
        Status st_ = (call);        \
        if (st_) return st_;        \
    } while (0)

Status write_kind0(ConvControl* cc, const uint8_t* b)
{
    for (int i = 0; i < CHART_SCALES; i++) TRY(write_image(cc, b, 0, CR_SCALE, i));
    TRY(write_image(cc, b, 0, CR_OPTIONS_3, 0));
    TRY(write_attributes(cc, b, 0, CA_AREA_1, 0));
    TRY(write_attributes(cc, b, 0, CA_AREA_0, 0));
    // The scale tails form a second run after the attribute areas, and are not paired with the
    // scale records above.
    for (int i = 0; i < CHART_SCALES; i++) TRY(write_image(cc, b, 0, CR_SCALE_TAIL, i));
    TRY(write_image(cc, b, 0, CR_OPTIONS_5, 0));
    TRY(write_image(cc, b, 0, CR_OPTIONS_6, 0));
    TRY(write_image(cc, b, 0, CR_OPTIONS_7, 0));
    for (int i = 0; i < CHART_SERIES; i++) {
        TRY(write_image(cc, b, 0, CR_SERIES, i));
        TRY(write_attributes(cc, b, 0, CA_SERIES, i));
    }
    TRY(write_image(cc, b, 0, CR_OPTIONS_9, 0));
    // For other chart types records 10 and 11 are left out, and an import of the file keeps its
    // default style's values there.
    if (b[0] == CHART_TYPE_SELECT) {
        for (int i = 0; i < CHART_TYPE_ENTRIES; i++) TRY(write_image(cc, b, 0, CR_TYPE_ENTRY, i));
        TRY(write_image(cc, b, 0, CR_OPTIONS_11, 0));
    }
    for (int i = 0; i < CHART_TEXTS; i++) {
        TRY(write_font_record(cc, b, i));
        TRY(write_attributes(cc, b, 0, CA_TEXT, i));
        TRY(write_image(cc, b, 0, CR_TEXT_13, i));
        TRY(write_attributes(cc, b, 0, CA_TEXT_LINE, i));
        TRY(write_image(cc, b, 0, CR_TEXT_15, i));
    }
    // The loop has already written record 15 for text 6; it goes out once more after the last
    // text.
    TRY(write_image(cc, b, 0, CR_TEXT_15, CHART_POSITION_TEXT));
    return write_image(cc, b, 0, CR_OPTIONS_22, 0);
}

Status write_kind1(ConvControl* cc, const uint8_t* b)
{
    for (int i = 0; i < CHART_KIND1_ENTRIES; i++) TRY(write_attributes(cc, b, 1, CA_TEXT, i));
    TRY(write_image(cc, b, 1, CR_OPTIONS_20, 0));
    TRY(write_image(cc, b, 1, CR_OPTIONS_21, 0));
    TRY(write_image(cc, b, 1, CR_OPTIONS_19, 0));
    TRY(write_image(cc, b, 1, CR_TEXT_13, 0));
    TRY(write_attributes(cc, b, 1, CA_TEXT_LINE, 0));
    return write_image(cc, b, 1, CR_OPTIONS_9, 0);
}

// This kind has a single text entry, so each call passes index 0.
Status write_kind2(ConvControl* cc, const uint8_t* b)
{
    TRY(write_attributes(cc, b, 2, CA_TEXT, 0));
    TRY(write_image(cc, b, 2, CR_OPTIONS_17, 0));
    TRY(write_image(cc, b, 2, CR_TEXT_13, 0));
    TRY(write_attributes(cc, b, 2, CA_TEXT_LINE, 0));
    TRY(write_image(cc, b, 2, CR_OPTIONS_18, 0));
    return write_image(cc, b, 2, CR_OPTIONS_16, 0);
}

Status dispatch_token(ConvControl* cc)
{
    const PictureRecord* pr = cc->picture;
    // Only a settings record is a chart style; bitmap records have nothing to give.
    if (!(pr->record_flags & PR_FLAG_SETTINGS) || pr->data_length < CHART_BLOCK_SIZE || !pr->record_data ||
        pr->record_type > PR_STYLE_KIND1)
        return ST_OK;
    const uint8_t* b = pr->record_data;
    // The reverse of the import side's record_type_of; the two mappings must change together.
    uint8_t kind = pr->record_type == PR_PICTURE_HEADER ? 0 : pr->record_type == PR_STYLE_KIND2 ? 2 : 1;
    // DRV_DEFAULT_FORMAT is masked out first, as on import, so that it does not hide DRV_NO_PREFIX
    // and bring a prefix into a file that should have none.
    if ((cc->export_driver->driver_flags & ~DRV_DEFAULT_FORMAT) != DRV_NO_PREFIX) TRY(write_chart_prefix(cc));
    // One array serves two records: the kind alone, then version 1, 1. The kind must come first,
    // since import rejects a file that opens with another record. The version must precede the
    // attributes: import takes 1, 0 until told otherwise and would then unpack the counted group
    // in its older order.
    const uint8_t head[3] = {kind, 1, 1};
    TRY(write_record(cc, CR_KIND, head, 1));
    TRY(write_record(cc, CR_VERSION, head + 1, 2));
    s_written = true;
    switch (kind) {
    case 0: return write_kind0(cc, b);
    case 1: return write_kind1(cc, b);
    default: return write_kind2(cc, b);
    }
}

// A conversion that carried no settings record wrote no chart style.
Status finish_export(ConvControl*) { return s_written ? (Status)ST_OK : (Status)ST_NO_PICTURE; }

}  // namespace

XLAT_EXPORT Status XlatDrvrInitTo(ConvControl* cc)
{
    cc->export_driver->main_callback = dispatch_token;
    cc->export_driver->terminate_callback = finish_export;
    s_sv = cc->services;
    s_convert = cc->ext_services ? cc->ext_services->convert_codes : nullptr;
    // The statics outlive a conversion, so without this reset an earlier export could make
    // finish_export report success for one that wrote nothing.
    s_written = false;
    return ST_OK;
}

// ww_export_doc_tables.cpp - Word for Windows export: the style sheet, font table, note position
// tables, field table and summary strings written behind the property pages.
#include "ww_export.h"

void wwexp_write_style_sheet()
{
    WwExportState* st = wx.st;
    wwexp_out16(14);
    wwexp_out16(17);
    static const uint8_t kNames[15] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    wwexp_out_block(kNames, 15);
    static const uint8_t kFF[14] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (wx.v1 && !wx.jp) {
        static const uint8_t kNormal1[6] = {5, 0x00, 0x18, 0x00, 0x00, 0x14};
        wwexp_out16(22);
        wwexp_out_block(kFF, 14);
        wwexp_out_block(kNormal1, 6);
    } else if (st->language) {
        uint8_t normal[15] = {14, 0x00, 0x00, 0x46, 0x00, 0x00, 0x00, 0x14, 0, 0, 0, 0, 0};
        ww_put16(normal + 13, st->language);
        wwexp_out16(29 + 2);
        wwexp_out_block(kFF, 14);
        wwexp_out_block(normal, 15);
    } else {
        static const uint8_t kNormal2[8] = {7, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x14};
        wwexp_out16(22 + 2);
        wwexp_out_block(kFF, 14);
        wwexp_out_block(kNormal2, 8);
    }
    static const uint8_t kPara[8] = {7, 0, 0, 0, 0, 0, 0, 0};
    wwexp_out16(24);
    wwexp_out_block(kFF, 14);
    wwexp_out_block(kPara, 8);
    static const uint8_t kBases[30] = {0xF2, 0, 0xF3, 0, 0, 0, 0xF5, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0,
                                       0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0xDE};
    wwexp_out16(15);
    wwexp_out_block(kBases, 30);
}

static uint32_t name_length(const char* s)
{
    uint32_t n = 0;
    while (n < WX_FONT_NAME - 1 && s[n]) ++n;
    return n;
}

void wwexp_write_font_table()
{
    WwExportState* st = wx.st;
    uint32_t total = 2;
    if (!wx.v1) total += 38;
    // Each added font: its length byte, then (length byte) more bytes.
    for (uint8_t i = 0; i < st->font_count; ++i) total += 4 + name_length(st->fonts[i].name);
    wwexp_out16((uint16_t)total);
    if (!wx.v1) {
        static const uint8_t kBuiltin[38] = {0x12, 0x16, 0, 'T', 'i', 'm', 'e', 's', ' ', 'N', 'e', 'w', ' ', 'R', 'o',
                                             'm', 'a', 'n', 0, 0x09, 0x16, 2, 'S', 'y', 'm', 'b', 'o', 'l', 0, 0x08,
                                             0x26, 0, 'A', 'r', 'i', 'a', 'l', 0};
        wwexp_out_block(kBuiltin, 38);
    }
    for (uint8_t i = 0; i < st->font_count; ++i) {
        uint32_t n = name_length(st->fonts[i].name);
        wwexp_out_byte((uint8_t)(n + 3));
        wwexp_out_byte(st->fonts[i].family);
        if (wx.v1) {
            wwexp_out_block(st->fonts[i].name, n);
            wwexp_out16(0);
        } else {
            wwexp_out_byte(0);
            wwexp_out_block(st->fonts[i].name, n);
            wwexp_out_byte(0);
        }
    }
}

void wwexp_put_note_record()
{
    WwExportState* st = wx.st;
    if (!st->note_record_held) return;
    st->note_record_held = 0;
    if (st->note_table) wwexp_keep(wx.s->write_block(st->note_table, st->note_record, 10));
}

// Reads the note table from its start: each record's field at `at` (4 or 2 bytes) to the output.
static void put_note_fields(uint8_t at, uint8_t size)
{
    WwExportState* st = wx.st;
    if (!st->note_table || !st->note_count) return;
    wwexp_keep(wx.s->flush_file(st->note_table));
    if (wwexp_ok()) wwexp_keep(wx.s->seek(st->note_table, 0, FILE_READ));
    WxReader rd;
    wwexp_reader_start(&rd, st->note_table);
    for (uint32_t i = 0; i < st->note_count && wwexp_ok(); ++i) {
        uint8_t rec[10];
        if (!wwexp_read(&rd, rec, 10)) break;
        if (size == 4) wwexp_out32(ww_get32(rec + at));
        else wwexp_out16(ww_get16(rec + at));
    }
}

// Footnote references: each reference position, then the end, then each note's automatic flag.
// Footnote texts: 0, the end of each note's text, then the whole note text's length.
void wwexp_write_note_tables(uint32_t text_end)
{
    put_note_fields(6, 4);
    wwexp_out32(text_end - WW_TEXT_START);
    put_note_fields(4, 2);
}

void wwexp_write_note_texts()
{
    WwExportState* st = wx.st;
    wwexp_out32(0);
    put_note_fields(0, 4);
    wwexp_out32(st->footnote_length);
}

// A field table: each field character's position, the part's length, then per character its two
// bytes (the character and its type or flags).
void wwexp_write_field_table(const WxBuf* f, uint32_t length)
{
    for (uint32_t at = 0; at + 6 <= f->size; at += 6) wwexp_out32(ww_get32(f->data + at + 2));
    wwexp_out32(length);
    for (uint32_t at = 0; at + 6 <= f->size; at += 6) wwexp_out_block(f->data + at, 2);
}

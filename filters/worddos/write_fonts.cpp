// write_fonts.cpp - the font name table of Write files: read once at the start into entries
// allocated through the engine, looked up by the font number of each character run.
#include "word_dos_reader.h"

Status wr_read_fonts(void)
{
    WdState* s = wd();
    const WordDosHeader& h = s->header;
    if (h.summary_page == h.write_page_count) return ST_OK;
    uint32_t at = (uint32_t)h.summary_page * WD_PAGE;
    uint8_t w[2];
    uint16_t got = 0;
    Status st = wd_read_at(at, w, 2, &got);
    if (st || got < 2) return st;
    uint16_t count = (uint16_t)(w[0] | w[1] << 8);
    if (count > WD_FONT_MAX) count = WD_FONT_MAX;
    if (count == 0) return ST_OK;
    void* table = nullptr;
    st = wd_keep(g_wdsv->allocate(&table, (uint32_t)sizeof(uint8_t*) * count));
    if (st) return st;
    s = wd();
    s->fonts = (uint8_t**)table;
    at += 2;
    for (uint16_t i = 0; i < count; i++) {
        st = wd_read_at(at, w, 2, &got);
        if (st) return st;
        uint16_t length = (uint16_t)(w[0] | w[1] << 8);
        if (length == 0xFFFF) {
            // The entry continues at the start of the next page.
            at = (at / WD_PAGE + 1) * WD_PAGE;
            st = wd_read_at(at, w, 2, &got);
            if (st) return st;
            length = (uint16_t)(w[0] | w[1] << 8);
        }
        if (got < 2 || length == 0 || length == 0xFFFF || at + 2 + length > wd()->file_length) break;
        if (length > 64) length = 64;
        void* entry = nullptr;
        st = wd_keep(g_wdsv->allocate(&entry, (uint32_t)length + 1));
        if (st) return st;
        s = wd();
        s->fonts[i] = (uint8_t*)entry;
        s->font_count = (uint16_t)(i + 1);
        st = wd_read_at(at + 2, entry, length, &got);
        if (st) return st;
        at += 2u + (uint16_t)(w[0] | w[1] << 8);
    }
    return ST_OK;
}

void wr_release_fonts(void)
{
    WdState* s = wd();
    if (!s->fonts) return;
    for (uint16_t i = 0; i < s->font_count; i++) {
        void* p = s->fonts[i];
        if (p) g_wdsv->release(&p);
    }
    void* t = s->fonts;
    g_wdsv->release(&t);
    s->fonts = nullptr;
    s->font_count = 0;
}

const char* wr_font_name(uint16_t number, uint8_t* family)
{
    WdState* s = wd();
    // A number without an entry takes the first font of the file, or a plain face.
    const uint8_t* e = number < s->font_count ? s->fonts[number] : s->font_count ? s->fonts[0] : nullptr;
    if (!e || !e[1]) {
        *family = 0x10;
        return "Times New Roman";
    }
    *family = e[0];
    return (const char*)e + 1;
}

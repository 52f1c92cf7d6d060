// line_text_export.cpp - token readings the line-oriented text exports share.
#include "line_text_export.h"

#include "tokens.h"

uint8_t export_convert_options(const ConvControl* cc)
{
    const DefaultsHolder* d = cc->defaults;
    return d && d->page_defaults ? d->page_defaults->convert_options : 0;
}

uint16_t tab_stop_position(const TabSetRecord* r, int i)
{
    uint16_t p = r->pos[i];
    // Stops given from a left margin become positions on the page.
    if (p != TABSET_NO_STOP && r->base != TABSET_ABSOLUTE) p = (uint16_t)(p + r->base);
    return p;
}

void put_paragraph_number_chars(const TokenRecord* t, void (*put_char)(uint8_t number, uint8_t set))
{
    uint16_t n = t->length < 80 ? t->length : (uint16_t)80;
    // Producers that leave the length at 0 end the text with a zero byte.
    const uint8_t* text = t->data + 1;
    if (n == 0)
        while (n < 79 && text[n]) n++;
    for (uint16_t i = 0; i < n; i++) {
        if (text[i] == EXT_CHAR_MARK && i + 2 < n) {
            put_char(text[i + 1], text[i + 2]);
            i = (uint16_t)(i + 2);
            if (i + 1 < n && text[i + 1] == EXT_CHAR_MARK) i++;
        } else if (text[i]) {
            put_char(text[i], 0);
        }
    }
}

// jis_wordstream_styles.cpp - character styles (a word after the styled character) and paragraph
// styles of the JIS word stream, as style definitions and style tokens with their fixed names.
#include <string.h>

#include "jis_wordstream_import.h"
#include "token_records_box.h"
#include "token_records_doc.h"

namespace {

// Name and description templates: pairs (number, set) are extended characters, '#' the digit.
struct TemplateChar {
    uint8_t number, set;  // set 0: number is a plain byte
};
const TemplateChar k_char_name[] = {{0x27, 0x34}, {0xBB, 0x32}, {0xA7, 0x25}, {0x3C, 0x24}, {'#', 0}};
const TemplateChar k_char_desc_head[] = {{0x7B, 0x32}, {0x8B, 0x25}};
const TemplateChar k_char_desc_tail[] = {{0x8B, 0x25}, {0x2F, 0x36}, {0x1E, 0x3B}, {0x84, 0x25}, {0x76, 0x25}};
const TemplateChar k_para_name[] = {{0x4B, 0x35}, {'#', 0}};
const TemplateChar k_para_desc[] = {{0x7B, 0x32}, {0x8B, 0x25}, {0x4B, 0x35}, {'#', 0},        {0x8B, 0x25},
                                    {0xA7, 0x35}, {0x20, 0x2E}, {0x84, 0x25}, {0x76, 0x25}};

// Appends a template at `at` within `size` bytes (a character that does not fit whole is left out).
template <size_t N>
unsigned put_template(uint8_t* out, unsigned at, unsigned size, const TemplateChar (&t)[N], uint8_t digit)
{
    for (const TemplateChar& c : t) {
        if (c.set == 0) {
            if (at + 1 > size) break;
            out[at++] = c.number == '#' ? digit : c.number;
        } else {
            if (at + 4 > size) break;
            out[at++] = EXT_CHAR_MARK;
            out[at++] = c.number;
            out[at++] = c.set;
            out[at++] = EXT_CHAR_MARK;
        }
    }
    return at;
}

bool takes_styles(ConvControl* cc) { return (cc->export_driver->driver_flags & DRV_STYLES) != 0; }

void put_definition(ConvControl* cc, bool paragraph, uint8_t digit)
{
    uint8_t* d = jws_data(cc);
    StyleDefinition* def = (StyleDefinition*)d;
    uint8_t* name = (uint8_t*)def->name;
    uint8_t* desc = (uint8_t*)def->description;
    const unsigned name_size = sizeof def->name - 1, desc_size = sizeof def->description - 1;
    if (paragraph) {
        put_template(name, 0, name_size, k_para_name, digit);
        put_template(desc, 0, desc_size, k_para_desc, digit);
        def->number = (uint8_t)(digit + 100);
    } else {
        put_template(name, 0, name_size, k_char_name, digit);
        unsigned at = put_template(desc, 0, desc_size, k_char_desc_head, digit);
        at = put_template(desc, at, desc_size, k_char_name, digit);
        put_template(desc, at, desc_size, k_char_desc_tail, digit);
        def->number = digit;
    }
    ccb_emit_token(cc, TK_GROUP_DOC, TK_DOC_STYLE_DEF, sizeof(StyleDefinition));
}

void put_codes_end(ConvControl* cc) { ccb_emit_token(cc, TK_GROUP_STYLE, TK_STYLE_CODES_END, 1); }

void put_style_off(ConvControl* cc, uint8_t digit)
{
    StyleOff* off = (StyleOff*)jws_data(cc);
    off->number = digit;
    put_template((uint8_t*)off->name, 0, sizeof off->name - 1, k_char_name, digit);
    ccb_emit_token(cc, TK_GROUP_STYLE, TK_STYLE_OFF, sizeof(StyleOff));
    put_codes_end(cc);
}

}  // namespace

// 0x9C: the pending character carries style `low`; a new style is defined on its first use and
// turned on before the character.
void jws_character_style(ConvControl* cc, uint8_t low)
{
    if (!takes_styles(cc)) return;
    JwsReader* s = jws(cc);
    s->pend_mark |= JM_STYLE;
    uint8_t digit = (uint8_t)(low + 0x30);
    if (digit == s->char_style && s->char_style) return;
    // A style that changes on the next character is turned off first, so none stays open.
    if ((s->prev_mark & JM_STYLE) && s->char_style) put_style_off(cc, s->char_style);
    s->char_style = digit;
    if (!(s->styles_defined[digit >> 3] & (1u << (digit & 7)))) {
        s->styles_defined[digit >> 3] |= (uint8_t)(1u << (digit & 7));
        put_definition(cc, false, digit);
        ccb_emit_token(cc, TK_GROUP_DOC, TK_DOC_STYLE_PART2, 0);
        put_definition(cc, false, digit);
    }
    StyleOn* on = (StyleOn*)jws_data(cc);
    on->number = digit;
    put_template((uint8_t*)on->name, 0, sizeof on->name - 1, k_char_name, digit);
    ccb_emit_token(cc, TK_GROUP_STYLE, TK_STYLE_ON, sizeof(StyleOn));
    put_codes_end(cc);
}

// The previous character was styled and the pending one is not.
void jws_character_style_ended(ConvControl* cc)
{
    JwsReader* s = jws(cc);
    if (!takes_styles(cc) || !s->char_style) return;
    put_style_off(cc, s->char_style);
    s->char_style = 0;
}

void jws_close_style_definition(ConvControl* cc)
{
    JwsReader* s = jws(cc);
    if (!(s->regions & JR_STYLE_DEF)) return;
    s->regions &= (uint16_t)~JR_STYLE_DEF;
    ccb_emit_token(cc, TK_GROUP_DOC, TK_DOC_STYLE_DEF, sizeof(StyleDefinition));
}

// 0xC2 with its digit (0: none followed, style 1): in the settings region it opens the style's
// definition; in the text it opens the style.
void jws_paragraph_style(ConvControl* cc, uint8_t digit)
{
    if (!takes_styles(cc)) return;
    JwsReader* s = jws(cc);
    if (!digit) digit = '1';
    if (s->regions & JR_STYLE_DEF) {
        jws_flush_pending(cc);
        jws_close_style_definition(cc);
    }
    if (s->regions & JR_SETTINGS) {
        put_definition(cc, true, digit);
        s->regions |= JR_STYLE_DEF;
        return;
    }
    OpenStyle* open = (OpenStyle*)jws_data(cc);
    open->number = (uint8_t)(digit + 100);
    put_template((uint8_t*)open->name, 0, sizeof open->name - 1, k_para_name, digit);
    ccb_emit_token(cc, TK_GROUP_STYLE, TK_STYLE_OPEN, sizeof(OpenStyle));
    put_codes_end(cc);
}

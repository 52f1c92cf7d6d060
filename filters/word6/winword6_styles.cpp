// winword6_styles.cpp - the style sheet of a Word 6/7 document as style definitions for an export
// side that takes them, and the paragraph styles opened and closed around the paragraphs in them.
#include <string.h>

#include "token_records.h"
#include "tokens.h"
#include "winword6_import.h"

static bool export_takes_styles(void) { return (g_w6cc->export_driver->driver_flags & DRV_STYLES) != 0; }

static uint8_t* data(void) { return g_w6cc->token->data; }

// The style's name as records carry it: characters above 0x7F in their 4-byte form, as many as
// fit in 20 bytes.
static uint16_t copy_name(const StyleRecord* r, char* out)
{
    uint16_t n = 0;
    for (uint16_t i = 0; i < 20 && r->name[i]; i++) {
        uint8_t ch = (uint8_t)r->name[i];
        if (ch < 0x80) {
            out[n++] = (char)ch;
            continue;
        }
        if (n + 4 > 20) break;
        uint16_t v = g_w6sv->map_char_in(g_w6cc, ch);
        out[n++] = (char)EXT_CHAR_MARK;
        out[n++] = (char)(v & 0xFF);
        out[n++] = (char)(v >> 8);
        out[n++] = (char)EXT_CHAR_MARK;
    }
    return n;
}

// One definition: its name, the style's codes against the defaults, heading marks for the
// built-in headings, and the codes of style 0 back.
static Status put_definition(uint16_t number, const StyleRecord* r)
{
    W6State* s = w6();
    WalkState& w = s->w;
    StyleDefinition* d = (StyleDefinition*)data();
    copy_name(r, d->name);
    d->type = 1;
    d->number = (uint8_t)number;
    d->flag = r->paragraph;
    Status st = emit_token(TK_GROUP_DOC, TK_DOC_STYLE_DEF, sizeof(StyleDefinition));
    if (st) return st;
    const StyleRecord* normal = style_at(0);
    default_para(&w.prev_para);
    if (normal) w.prev_chars = normal->chars;
    else default_chars(&w.prev_chars);
    w.para = r->para;
    w.chars = r->chars;
    if (r->paragraph) st = emit_paragraph_changes();
    if (!st) st = emit_character_changes();
    bool heading = r->builtin >= 1 && r->builtin <= 9;
    uint8_t level = (uint8_t)(r->builtin - 1 > 4 ? 4 : r->builtin - 1);
    if (!st && heading) {
        ((GenMarkRecord*)data())->kind = level;
        st = emit_token(TK_GROUP_GEN, TK_GEN_MARK_BEGIN, 1);
    }
    if (!st) st = emit_token(TK_GROUP_DOC, TK_DOC_STYLE_PART2, 0);
    if (!st && heading) {
        ((GenMarkRecord*)data())->kind = level;
        st = emit_token(TK_GROUP_GEN, TK_GEN_MARK_END, 1);
    }
    if (!st && r->paragraph) st = emit_token(TK_HARD_RETURN, 0, 0);
    if (!st) st = emit_token(TK_GROUP_DOC, TK_DOC_STYLE_PART3, 0);
    if (st) return st;
    // The codes of style 0 end the definition, so the style's own are undone.
    w.prev_para = w.para;
    w.prev_chars = w.chars;
    default_para(&w.para);
    if (normal) {
        w.para = normal->para;
        w.chars = normal->chars;
    } else {
        default_chars(&w.chars);
    }
    if (r->paragraph) st = emit_paragraph_changes();
    if (!st) st = emit_character_changes();
    if (st) return st;
    ((StyleDefinition*)data())->number = (uint8_t)number;
    return emit_token(TK_GROUP_DOC, TK_DOC_STYLE_DEF, sizeof(StyleDefinition));
}

Status put_style_definitions(void)
{
    W6State* s = w6();
    if (!export_takes_styles() || !s->styles) return ST_OK;
    // The definitions are told against the default page, before the first section is read.
    WalkState saved = s->w;
    SectionImage section = s->section;
    uint8_t underline = s->underline_open;
    default_section(&s->section, true);
    Status st = ST_OK;
    for (uint16_t i = 1; i < s->style_count && i < 256 && !st; i++) {
        const StyleRecord* r = style_at(i);
        if (r) st = put_definition(i, r);
    }
    s->w = saved;
    s->section = section;
    s->underline_open = underline;
    s->tabs_known = 0;
    return st;
}

// A paragraph whose end is not an ordinary hard return: one in an open style (its end goes with
// the style's), or a drop capital's, which joins the paragraph it starts.
static bool drop_cap_paragraph(void)
{
    const ParaImage& p = w6()->w.para;
    return (p.drop_cap & 7) != 0 && !p.in_table;
}

bool paragraph_style_open(void) { return w6()->w.paragraph_style_open != 0 || drop_cap_paragraph(); }

// A paragraph style's character properties told against the image in force; that image then
// holds them. Hidden and special text stays as it was.
static Status style_character_codes(const CharImage* style)
{
    WalkState& w = w6()->w;
    CharImage run = w.chars;
    CharImage& c = w.chars;
    uint16_t keep = w.prev_chars.flags & (CH_HIDDEN | CH_SPECIAL);
    c = w.prev_chars;
    c.flags = (uint16_t)((style->flags & ~(CH_HIDDEN | CH_SPECIAL)) | keep);
    c.font = style->font;
    c.size = style->size;
    c.spacing = style->spacing;
    c.underline = style->underline;
    c.colour = style->colour;
    c.script = style->script;
    c.position = style->position;
    Status st = emit_character_changes();
    w.chars = run;
    return st;
}

Status open_paragraph_style(void)
{
    W6State* s = w6();
    WalkState& w = s->w;
    if (!export_takes_styles()) return ST_OK;
    if (w.paragraph_style_open) {
        // The paragraph before ended without its mark (a section or page break): its style ends here.
        Status st = close_paragraph_style(false);
        if (st) return st;
    }
    if (w.para.in_table || w.para.style == 0 || w.para.style > 255) return ST_OK;  // cells end with 7, not 13
    const StyleRecord* r = style_at(w.para.style);
    if (!r || !r->paragraph) return ST_OK;
    StyleOn* on = (StyleOn*)data();
    on->number = (uint8_t)w.para.style;
    g_w6cc->token->length = copy_name(r, on->name);
    on->paragraph_style = 1;
    Status st = emit_token(TK_GROUP_STYLE, TK_STYLE_ON, sizeof(StyleOn));
    if (!st) {
        // The style's own paragraph codes, told against the image in force; the paragraph's
        // own codes then follow against the style's.
        ParaImage own = w.para;
        w.para = r->para;
        w.para.in_table = own.in_table;
        w.para.drop_cap = own.drop_cap;
        st = emit_paragraph_changes();
        w.para = own;
    }
    // The style's character properties go with its codes, so that a reader that does not apply
    // the style's definition still shows them; the runs then tell only how they differ from it.
    if (!st) st = style_character_codes(&r->chars);
    if (!st) st = emit_token(TK_GROUP_STYLE, TK_STYLE_CODES_END, 1);
    w.paragraph_style_open = 1;
    w.open_style = w.para.style;
    return st;
}

Status close_paragraph_style(bool with_return)
{
    W6State* s = w6();
    WalkState& w = s->w;
    if (drop_cap_paragraph()) with_return = false;
    if (!w.paragraph_style_open) return with_return ? emit_token(TK_HARD_RETURN, 0, 0) : (Status)ST_OK;
    w.paragraph_style_open = 0;
    const StyleRecord* r = style_at(w.open_style);
    StyleOff* off = (StyleOff*)data();
    off->number = (uint8_t)w.open_style;
    if (r) g_w6cc->token->length = copy_name(r, off->name);
    off->paragraph_style = 1;
    Status st = emit_token(TK_GROUP_STYLE, TK_STYLE_OFF, sizeof(StyleOff));
    if (!st && with_return) st = emit_token(TK_HARD_RETURN, 0, 0);
    if (!st) st = emit_token(TK_GROUP_STYLE, TK_STYLE_CODES_END, 1);
    return st;
}

// A character style's own codes: its properties told against an empty image; the image in force
// then takes them over (the attribute bits added to its own), so that the run's own changes that
// follow are told against the style's.
static Status character_style_codes(const StyleRecord* r)
{
    W6State* s = w6();
    WalkState& w = s->w;
    CharImage run = w.chars, before = w.prev_chars;
    CharImage style = run;
    style.flags = (uint16_t)((r->chars.flags & ~CH_SPECIAL) | (run.flags & CH_SPECIAL));
    style.font = r->chars.font;
    style.size = r->chars.size;
    style.spacing = r->chars.spacing;
    style.underline = r->chars.underline;
    style.colour = r->chars.colour;
    style.script = r->chars.script;
    style.position = r->chars.position;
    memset(&w.prev_chars, 0, sizeof w.prev_chars);
    w.prev_chars.flags = before.flags & (CH_HIDDEN | CH_SPECIAL);  // hidden text stays as it is
    w.chars = style;
    Status st = emit_character_changes();
    CharImage merged = w.chars;  // as emitted
    merged.flags = (uint16_t)((before.flags | merged.flags) & ~CH_SPECIAL) | (before.flags & CH_SPECIAL);
    w.prev_chars = merged;
    w.chars = run;
    return st;
}

// The character style of a run: the one before ends and the run's own begins, each as a style
// without a paragraph end. Style 0 and the default paragraph font (10) are no character style.
Status character_style_run(uint16_t style)
{
    W6State* s = w6();
    const StyleRecord* r = style_at(style);
    if (style == 10 || style > 255 || !r || r->paragraph) style = 0;
    if (style == s->prev_run_style) return ST_OK;
    Status st = ST_OK;
    if (s->prev_run_style && export_takes_styles()) st = close_character_style();
    s->prev_run_style = (uint8_t)style;
    if (st || !style || !export_takes_styles()) return st;
    StyleOn* on = (StyleOn*)data();
    on->number = (uint8_t)style;
    g_w6cc->token->length = copy_name(r, on->name);
    on->paragraph_style = 0;
    st = emit_token(TK_GROUP_STYLE, TK_STYLE_ON, sizeof(StyleOn));
    if (!st) st = character_style_codes(r);
    return st ? st : emit_token(TK_GROUP_STYLE, TK_STYLE_CODES_END, 1);
}

Status close_character_style(void)
{
    W6State* s = w6();
    uint16_t style = s->prev_run_style;
    s->prev_run_style = 0;
    if (!style || !export_takes_styles()) return ST_OK;
    const StyleRecord* r = style_at(style);
    StyleOff* off = (StyleOff*)data();
    off->number = (uint8_t)style;
    if (r) g_w6cc->token->length = copy_name(r, off->name);
    off->paragraph_style = 0;
    Status st = emit_token(TK_GROUP_STYLE, TK_STYLE_OFF, sizeof(StyleOff));
    return st ? st : emit_token(TK_GROUP_STYLE, TK_STYLE_CODES_END, 1);
}

// mapping_services.cpp - code-page selection, character mapping, font resolution and picture
// conversion: the services through which the engine's tables reach the filters.
#include <stdio.h>

#include <algorithm>

#include "charmap.h"
#include "engine_context.h"
#include "fonts.h"
#include "host_file.h"
#include "picture_conversion.h"
#include "unicode_pages.h"

enum : uint16_t { BLANK = 0x20 };

static Status svc_set_code_page(ConvControl*, int16_t page, uint16_t side)
{
    EngineContext* ctx = engine_context();
    if (side != SIDE_IMPORT && side != SIDE_EXPORT) return host_status(HOST_BAD_ARGUMENT);
    ctx->code_page[side] = page == -1 ? ctx->default_code_page[side] : page;
    return host_status(ST_OK);
}

static uint16_t svc_map_char_in(ConvControl*, uint16_t code)
{
    return charmap_to_neutral((uint16_t)engine_context()->code_page[SIDE_IMPORT], code);
}

enum : uint16_t { UNICODE_PAGE = 1200 };

// A character the export's page lacks is counted once; where the writer asks the Unicode page
// for that same character next (to write it by its Unicode value) and gets it, it was not lost.
static uint16_t svc_map_char_out(ConvControl*, uint8_t set, uint8_t number)
{
    EngineContext* ctx = engine_context();
    uint16_t page = (uint16_t)ctx->code_page[SIDE_EXPORT];
    bool found;
    uint16_t code;
    if (page == ENGINE_UNICODE_OUT_PAGE) {
        uint16_t unit = set == 0 && number < 0x80 ? number : charmap_from_neutral_found(UNICODE_PAGE, set, number, &found);
        code = set == 0 && number < 0x80 ? number : found ? unicode_out_code(ctx, unit, &found) : (uint16_t)BLANK;
        if (set == 0 && number < 0x80) found = true;
    } else {
        code = charmap_from_neutral_found(page, set, number, &found);
    }
    if (!export_runs(ctx)) return code;
    uint16_t key = (uint16_t)(set << 8 | number);
    bool retry = ctx->last_replaced_set && ctx->last_replaced == key && page == UNICODE_PAGE;
    ctx->last_replaced_set = false;
    if (retry) {
        if (found && ctx->chars_replaced) ctx->chars_replaced--;
        if (found && ctx->replaced_new && !ctx->replaced_chars.empty()) ctx->replaced_chars.pop_back();
    } else if (!found) {
        ctx->chars_replaced++;
        // A few of the characters themselves, for naming a page that holds them.
        ctx->replaced_new = false;
        if (ctx->replaced_chars.size() < 64 &&
            std::find(ctx->replaced_chars.begin(), ctx->replaced_chars.end(), key) == ctx->replaced_chars.end()) {
            ctx->replaced_chars.push_back(key);
            ctx->replaced_new = true;
        }
        ctx->replaced_page = page;
        ctx->last_replaced = key;
        ctx->last_replaced_set = true;
    }
    return code;
}

void engine_record_replaced_chars(EngineContext* ctx)
{
    if (!ctx->chars_replaced) return;
    char what[128];
    // A page of documents that holds every one of them (of those kept), where there is one.
    static const uint16_t k_pages[] = {1252, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 437, 850, 10000,
                                       932, 936, 949, 950, 934, 938};
    unsigned holder = 0;
    for (uint16_t page : k_pages) {
        if (page == ctx->replaced_page || ctx->replaced_chars.empty()) continue;
        bool all = true;
        for (uint16_t key : ctx->replaced_chars) {
            bool found = false;
            charmap_from_neutral_found(page, (uint8_t)(key >> 8), (uint8_t)key, &found);
            if (!found) {
                all = false;
                break;
            }
        }
        if (all) {
            holder = page;
            break;
        }
    }
    if (ctx->replaced_page == ENGINE_UNICODE_OUT_PAGE)
        snprintf(what, sizeof what, "characters without a Unicode form, replaced");
    else if (holder)
        snprintf(what, sizeof what, "characters code page %u cannot hold, replaced (--out-code-page %u holds them)",
                 (unsigned)ctx->replaced_page, holder);
    else
        snprintf(what, sizeof what, "characters code page %u cannot hold, replaced", (unsigned)ctx->replaced_page);
    EngineContext* previous = engine_context();
    engine_enter(ctx);
    engine_record_loss(ST_CHARS_REPLACED, ctx->chars_replaced, what);
    engine_leave(previous == ctx ? nullptr : previous);
    ctx->chars_replaced = 0;
}

static Status svc_resolve_font(FontDescriptor* font) { return host_status(resolve_font_descriptor(font)); }

// Phase 0 converts the picture in *file to the target format, phase 2 releases what the
// variable holds. Identical formats need no conversion; other pairs run a nested conversion
// through the picture filters where they join them, and are refused otherwise.
static Status svc_convert_picture(ConvControl* cc, HostFile** file, uint16_t from, uint16_t to,
                                  uint16_t phase, void*)
{
    if (!file) return host_status(HOST_BAD_ARGUMENT);
    if (phase == PICTURE_RELEASE) return cc->services->close_file(file);
    if (phase != PICTURE_CONVERT || !*file) return host_status(HOST_BAD_ARGUMENT);
    if (from == to) return cc->services->seek(*file, 0, FILE_REWIND_TEMP);
    return host_status(convert_picture_nested(cc, file, from, to));
}

void fill_mapping_services(HostServices* s)
{
    s->set_code_page = svc_set_code_page;
    s->map_char_in = svc_map_char_in;
    s->map_char_out = svc_map_char_out;
    s->resolve_font = svc_resolve_font;
    s->convert_picture = svc_convert_picture;
}

// fonts.cpp - font resolution: the family and the output face of common faces, recognised by the
// start of the source face name; any other face keeps its own name and gets no family.
#include "fonts.h"

#include "engine.h"

#include <ctype.h>
#include <string.h>

#include "token_records_page.h"

enum FontFamily : uint8_t { FAMILY_NIL, FAMILY_ROMAN, FAMILY_SWISS, FAMILY_MODERN, FAMILY_SCRIPT, FAMILY_DECOR, FAMILY_TECH };

struct FaceRule {
    const char* prefix;  // matched case-insensitively against the start of the source face
    FontFamily family;
    const char* output;  // 0 = keep the source face name
};

// Longer prefixes first where one starts another.
static const FaceRule k_faces[] = {
    {"times new roman", FAMILY_ROMAN, "Times New Roman"},
    {"times", FAMILY_ROMAN, "Times New Roman"},
    {"tms rmn", FAMILY_ROMAN, "Times New Roman"},
    {"dutch", FAMILY_ROMAN, "Times New Roman"},
    {"cg times", FAMILY_ROMAN, "Times New Roman"},
    {"roman", FAMILY_ROMAN, "Times New Roman"},
    {"century schoolbook", FAMILY_ROMAN, "Century Schoolbook"},
    {"new century schoolbook", FAMILY_ROMAN, "Century Schoolbook"},
    {"palatino", FAMILY_ROMAN, "Palatino"},
    {"garamond", FAMILY_ROMAN, 0},
    {"bookman", FAMILY_ROMAN, "Bookman Old Style"},
    {"georgia", FAMILY_ROMAN, 0},
    {"helvetica", FAMILY_SWISS, "Arial"},
    {"helv", FAMILY_SWISS, "Arial"},
    {"arial", FAMILY_SWISS, "Arial"},
    {"swiss", FAMILY_SWISS, "Arial"},
    {"univers", FAMILY_SWISS, "Arial"},
    {"cg triumvirate", FAMILY_SWISS, "Arial"},
    {"avant garde", FAMILY_SWISS, 0},
    {"tahoma", FAMILY_SWISS, 0},
    {"verdana", FAMILY_SWISS, 0},
    {"courier new", FAMILY_MODERN, "Courier New"},
    {"courier", FAMILY_MODERN, "Courier New"},
    {"letter gothic", FAMILY_MODERN, "Courier New"},
    {"prestige", FAMILY_MODERN, "Courier New"},
    {"line printer", FAMILY_MODERN, "Courier New"},
    {"lineprinter", FAMILY_MODERN, "Courier New"},
    {"pica", FAMILY_MODERN, "Courier New"},
    {"elite", FAMILY_MODERN, "Courier New"},
    {"modern", FAMILY_MODERN, "Courier New"},
    {"zapf chancery", FAMILY_SCRIPT, 0},
    {"script", FAMILY_SCRIPT, 0},
    {"zapf dingbats", FAMILY_DECOR, 0},
    {"wingdings", FAMILY_DECOR, 0},
    {"symbol", FAMILY_TECH, "Symbol"},
};

// ASCII case folding: face names are matched as the C locale folds them, without a library call.
static inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c; }

static bool starts_with_folded(const char* text, const char* prefix)
{
    for (; *prefix; text++, prefix++)
        if (fold(*text) != *prefix) return false;
    // the prefix must end a word: "Times" matches "Times Roman" but "Timesx" does not
    return *text == 0 || !isalpha((unsigned char)*text);
}

static void copy_bounded(char* dst, size_t size, const char* src)
{
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

// Readers resolve the same few faces again at every change of font: the last faces resolved and
// what they gave, looked up by the face (to its end) and the fixed-pitch bit, the only inputs.
struct ResolvedFace {
    uint8_t face_length;  // 0xFF: empty place
    bool fixed;
    uint8_t family;
    char face[sizeof FontDescriptor::face_name];
    char output[sizeof FontDescriptor::output_name];
};
enum : uint8_t { RESOLVED_PLACES = 4 };
static ResolvedFace g_resolved[RESOLVED_PLACES] = {{0xFF, false, 0, {}, {}}, {0xFF, false, 0, {}, {}},
                                                   {0xFF, false, 0, {}, {}}, {0xFF, false, 0, {}, {}}};
static uint8_t g_resolved_next;

static Status resolve_face(FontDescriptor* font);

Status resolve_font_descriptor(FontDescriptor* font)
{
    if (!font) return HOST_BAD_ARGUMENT;
    size_t length = strnlen(font->face_name, sizeof font->face_name);
    bool fixed = (font->type_bits & FONT_FIXED_PITCH_MASK) != 0;
    for (const ResolvedFace& r : g_resolved) {
        if (r.face_length == length && r.fixed == fixed && memcmp(r.face, font->face_name, length) == 0) {
            font->family = r.family;
            memcpy(font->output_name, r.output, strlen(r.output) + 1);
            return 0;
        }
    }
    Status st = resolve_face(font);
    if (st || length >= 0xFF) return st;
    ResolvedFace& r = g_resolved[g_resolved_next];
    g_resolved_next = (uint8_t)((g_resolved_next + 1) % RESOLVED_PLACES);
    r.face_length = (uint8_t)length;
    r.fixed = fixed;
    r.family = font->family;
    memcpy(r.face, font->face_name, length);
    memcpy(r.output, font->output_name, strlen(font->output_name) + 1);
    return 0;
}

static Status resolve_face(FontDescriptor* font)
{
    char face[sizeof font->face_name + 1];
    memcpy(face, font->face_name, sizeof font->face_name);
    face[sizeof font->face_name] = 0;
    const char* p = face;
    while (*p == ' ') p++;
    char first = fold(*p);
    for (const FaceRule& r : k_faces) {
        if (r.prefix[0] == first && starts_with_folded(p, r.prefix)) {
            font->family = (uint8_t)(r.family << 4);
            copy_bounded(font->output_name, sizeof font->output_name, r.output ? r.output : p);
            return 0;
        }
    }
    if (*p == 0) {  // no face: a fixed-pitch printer font reads best as Courier
        bool fixed = (font->type_bits & FONT_FIXED_PITCH_MASK) != 0;
        font->family = (uint8_t)((fixed ? FAMILY_MODERN : FAMILY_NIL) << 4);
        copy_bounded(font->output_name, sizeof font->output_name, fixed ? "Courier New" : "");
        return 0;
    }
    font->family = FAMILY_NIL;
    copy_bounded(font->output_name, sizeof font->output_name, p);
    return 0;
}

// jwp_multifile_format.h - the multi-file Japanese document shared by its reader and writer, and the
// paper names, colours and full-width forms that the block-file and attribute-companion filters share.
#pragma once
#include <stdint.h>

// Companion-name buffers hold a real path plus a four-byte extension.
enum : uint16_t { JWP_PATH_MAX = 4096 + 8 };

// Control file (".CTL") fields, byte offsets; 16-bit values least significant byte first.
enum : uint16_t {
    MF_CTL_VERSION = 0,        // "V03.01"
    MF_CTL_TEXT_LENGTH = 14,
    MF_CTL_PAPER = 18,         // paper index, landscape, height, width
    MF_CTL_LR_MARGINS = 32,
    MF_CTL_TB_MARGINS = 36,
    MF_CTL_CHARS = 40,         // characters per line, lines per page
    MF_CTL_PAGENUM_POS = 44,
    MF_CTL_FIRST_PAGE = 48,
    MF_CTL_DBCS = 54,
    MF_CTL_ALIGN = 56,         // header A, two-column gutter, header B, three-column gutter, footers at 60, 62
    MF_CTL_HF_TEXT = 124,      // four 20-byte texts
    MF_HF_TEXT_BYTES = 20,
    MF_CTL_COUNTS = 404,       // line entries, layout entries, drawings, 500
    MF_CTL_HEADER = 412,       // the line-entry tables start here
    MF_FIXED_BLOCK = 1384,
    MF_DRAWING_TABLE = 40,     // offset of the drawing table in the fixed block
    MF_DRAWINGS = 64,
    MF_LINE_COLUMNS = 72,      // the writer's line width
};

// Attribute file (".ATR") bits.
enum : uint32_t {
    MFA_SUBSCRIPT = 0x1,
    MFA_SUPERSCRIPT = 0x2,
    MFA_FULL_WIDTH = 0x4,
    MFA_BOLD = 0x8,
    MFA_EXPANDED = 0x40,
    MFA_CONDENSED = 0x80,
    MFA_UNDERLINE = 0xF00,
    MFA_COLOUR = 0x70000,
    MFA_STRIKEOUT = 0xC00000,
};
enum : uint8_t { MF_FILL_BYTE = 0xA5 };

// Line-entry flags and layout codes of the control file.
enum : uint16_t {
    MFL_SPACING = 0x0FFF,
    MFL_SPACING_VALUE = 0x1000,
    MFL_DOUBLE_HEIGHT = 0x2000,
    MFL_COMMENT = 0x4000,
    MF_LAYOUT_TWO_COLUMNS = 0x3A0D,
    MF_LAYOUT_THREE_COLUMNS = 0x3B0D,
    MF_LAYOUT_COLUMNS_OFF = 0x400D,
    MF_LAYOUT_INDENT = 0x4001,
};
enum : uint8_t { MF_ENTRY_LINE = 1, MF_ENTRY_DRAWING = 4 };

// Paper names by index (7 = custom), each character a (number, set) pair when set is not 0.
struct JwpNameChar {
    uint8_t number, set;
};
struct JwpPaperName {
    uint8_t count;
    JwpNameChar chars[6];
};
static const JwpPaperName k_jwp_paper_names[8] = {
    {2, {{'A', 0}, {'4', 0}}},
    {2, {{'B', 0}, {'5', 0}}},
    {2, {{'B', 0}, {'4', 0}}},
    {2, {{'A', 0}, {'3', 0}}},
    {5, {{'1', 0}, {'0', 0}, {0x11, 0x0B}, {0x3C, 0x0B}, {0x20, 0x0B}}},
    {5, {{'1', 0}, {'5', 0}, {0x11, 0x0B}, {0x3C, 0x0B}, {0x20, 0x0B}}},
    {4, {{0x29, 0x0B}, {0x15, 0x0B}, {0x3D, 0x0B}, {0x16, 0x0B}}},
    {6, {{0x68, 0x31}, {0x12, 0x3A}, {0x1A, 0x0B}, {0x11, 0x0B}, {0x1C, 0x0B}, {0x3D, 0x0B}}},
};
static const JwpNameChar k_jwp_landscape_suffix[2] = {{0x60, 0x2C}, {0x76, 0x35}};

// Colour numbers 0..6 as red, green, blue flags (1 red, 2 green, 4 blue).
static const uint8_t k_jwp_colours[8] = {0, 1 | 2, 2 | 4, 2, 1 | 4, 1, 4, 0};

// The Shift-JIS code of the full-width form of each single-byte code below 0xE0 (0 = none).
static const uint16_t k_jwp_full_width[0xE0] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E,
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151,
    0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8150, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340,
    0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362,
    0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C,
    0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C,
    0x835E, 0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B,
    0x836C, 0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D,
    0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,
};

static inline bool jwp_is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Builds the name of a companion of `path`: its extension (from the last '.' after the last
// folder separator) replaced by `ext` (three letters), or `ext` appended when it has none.
// Returns false when the name does not fit `size` bytes.
bool jwp_companion_name(char* out, unsigned size, const char* path, const char* ext);

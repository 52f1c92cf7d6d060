// wp5_format.h - the WordPerfect 5.0 / 5.1 file as read and written by the wordperfect5 filters.
// Header, index blocks, packets and the body's fixed-length sizes; all numbers little-endian.
#pragma once
#include <stdint.h>

#include "layout_check.h"

// File layout:
//   +0  Wp5Header (16 bytes)
//   +16 Wp5IndexHead, then (entry_count - 1) Wp5IndexEntry; next_block chains further blocks
//       packets anywhere in the prefix, pointed at by the entries
//   document_offset: the body, function codes up to the end of the file
//
// Body groups (codes 0xD0..0xFF):
//   code, sub, u16 L, L - 4 content bytes, u16 L, sub, code      (the whole group is L + 4 bytes)
// Fixed-length functions (0xC0..0xCF): code, WP5_FIXED_SIZE - 2 bytes, code.

enum : uint8_t { WP5_FILE_DOCUMENT = 0x0A, WP5_FILE_DBCS_DOCUMENT = 0x3A };
enum : uint16_t { WP5_INDEX_MARKER = 0xFFFB, WP5_INDEX_UNUSED = 0xFFFF, WP5_INDEX_BLOCK_SIZE = 50,
                  WP5_INDEX_ENTRIES = 5 };
enum : uint32_t { WP5_HEADER_SIZE = 16 };

// Packet types of the prefix index.
enum : uint16_t {
    WP5_PKT_END = 0,
    WP5_PKT_SUMMARY = 1,
    WP5_PKT_FONTS_50 = 2,
    WP5_PKT_INITIAL_CODES = 3,
    WP5_PKT_BINDING = 6,
    WP5_PKT_NAME_POOL = 7,
    WP5_PKT_GRAPHICS = 8,
    WP5_PKT_INITIAL_FONT = 12,
    WP5_PKT_FONTS_51 = 15,
    WP5_PKT_FONTS_DBCS = 16,
    WP5_PKT_OBJECTS = 21,
    WP5_PKT_TYPEFACES = 48,
    WP5_PKT_STYLE_FIRST = 256,  // 256 + style number
    WP5_PKT_STYLE_LAST = 511,
    WP5_PKT_DBCS_SETTINGS = 768,
};

enum : uint8_t { WP5_STYLE_FIRST_PASS = 0x7F };  // first name byte of a style read in pass 1
enum : uint16_t { WP5_TYPEFACE_ENTRY_SIZE = 171, WP5_INITIAL_FONT_FULL = 90 };

// Double-byte encodings of packet 768.
enum : uint16_t { WP5_DBCS_ENC_128 = 128, WP5_DBCS_ENC_129 = 129, WP5_DBCS_ENC_130 = 130, WP5_DBCS_ENC_131 = 131 };

#pragma pack(push, 1)

struct Wp5Header {
    uint8_t magic[4];  // 0xFF 'W' 'P' 'C'
    uint32_t document_offset;
    uint8_t product_type;  // 1
    uint8_t file_type;     // WP5_FILE_
    uint8_t major_version; // 0
    uint8_t minor_version; // 0 = 5.0, 1 = 5.1
    uint16_t key;          // 0 = not encrypted
    uint16_t reserved;
};

struct Wp5IndexHead {
    uint16_t marker;       // WP5_INDEX_MARKER
    uint16_t entry_count;  // the head included
    uint16_t block_size;
    uint32_t next_block;   // 0 in the last block
};

struct Wp5IndexEntry {
    uint16_t type;  // WP5_PKT_; WP5_PKT_END ends the index
    uint32_t length;
    uint32_t offset;
};

// Font table entry of packet 15 (5.1); packet 16 (double-byte edition) appends 9 bytes.
struct Wp5FontEntry51 {
    uint8_t unused_0[18];
    uint16_t name_offset;  // in the name pool (packet 7)
    uint8_t unused_20;
    uint16_t font_number;
    uint16_t metrics[7];
    uint8_t family_class;
    uint8_t style_class;
    uint8_t pool_byte;
    uint8_t symbol_set;
    uint16_t pool_index;
    uint8_t charset_bits[4];
    uint16_t point_size;  // 1/50 point
    uint8_t style_bits;
    uint8_t unused_50[36];
};

// Font table entry of packet 2 (5.0): no point size, fields 3 bytes further on.
struct Wp5FontEntry50 {
    uint8_t unused_0[18];
    uint16_t name_offset;
    uint8_t unused_20[4];
    uint16_t font_number;
    uint16_t metrics[7];
    uint8_t family_class;
    uint8_t style_class;
    uint8_t pool_byte;
    uint8_t symbol_set;
    uint16_t pool_index;
    uint8_t charset_bits[4];
    uint8_t unused_50[36];
};

enum : uint16_t { WP5_FONT_ENTRY_SIZE = 86, WP5_FONT_ENTRY_DBCS_SIZE = 95 };

// The reader's item per font table entry.
struct Wp5FontItem {
    uint8_t family_class;  // -> FontDescriptor.family_class
    uint8_t style_class;
    uint8_t style_bits;
    uint8_t pool_byte;
    uint8_t symbol_set;
    uint8_t charset_bits[4];
    uint16_t name_offset;
    uint16_t metrics[7];
    uint16_t pool_index;
    uint16_t point_size;
    uint16_t font_number;
};

// Packet 48 entry (171 bytes): the key the font must match, then the typeface fields.
struct Wp5TypefaceEntry {
    uint16_t metrics[7];
    uint8_t family_class;
    uint8_t style_class;
    uint8_t pool_byte;
    uint8_t symbol_set;
    uint16_t pool_index;
    uint8_t charset_bits[4];
    uint16_t point_size;
    uint8_t style_bits;  // end of the key (27 bytes)
    uint16_t typeface_metrics[5];
    uint16_t typeface_word;
    uint8_t typeface_value;
    uint8_t class_bytes[9];  // [0] & 0x80: the name is 118 bytes of text, else 59 16-bit characters
    uint16_t wide_name_length;
    union {
        uint16_t wide_name[59];
        char face_name[118];
    };
    uint16_t tail;
};
enum : uint16_t { WP5_TYPEFACE_KEY_SIZE = 27 };

// Packet 12: printer and initial font (a packet shorter than 90 bytes lacks the size fields).
struct Wp5InitialFontPacket {
    char printer_name[37];
    char printer_file[13];
    uint16_t metrics[7];
    uint8_t family_class;
    uint8_t style_class;
    uint8_t pool_byte;
    uint8_t symbol_set;
    uint16_t pool_index;
    uint8_t charset_bits[4];
    uint8_t unused_74[13];
    uint16_t point_size;
    uint8_t style_bits;
};

// Packet 6: binding, the same layout as BindingRecord.
struct Wp5BindingPacket {
    uint8_t flags;
    uint8_t value_1;
    uint16_t value_2;
    uint16_t value_4;
    uint16_t gutter;
};

// Style packet (256 + n): this head, then parts 1, 2 and 3 of body codes.
struct Wp5StylePacketHead {
    char name[21];  // name[0] == WP5_STYLE_FIRST_PASS: read in the first pass
    uint8_t type;
    char description[55];
    uint8_t number;
    uint16_t part1_length;
    uint16_t sequence_1;
    uint16_t part2_length;
    uint16_t sequence_2;
    uint16_t part3_length;
};

// Packet 768 of the double-byte edition.
struct Wp5DbcsSettingsPacket {
    uint16_t value;
    uint16_t encoding;  // WP5_DBCS_ENC_
    uint16_t zero[2];
};

#pragma pack(pop)

// Summary packet texts, in file order, and their largest sizes.
enum : uint16_t {
    WP5_SUM_CREATED = 26, WP5_SUM_TITLE = 68, WP5_SUM_TYPE = 21, WP5_SUM_SUBJECT = 161, WP5_SUM_AUTHOR = 61,
    WP5_SUM_TYPIST = 61, WP5_SUM_ABSTRACT = 781, WP5_SUM_ACCOUNT = 161, WP5_SUM_KEYWORDS = 161,
    WP5_SUM_REVISED = 11,
};

// Sizes of the fixed-length functions 0xC0..0xCF, both code bytes included.
static const uint8_t WP5_FIXED_SIZE[16] = {4, 9, 11, 3, 3, 5, 6, 7, 4, 5, 6, 6, 8, 10, 10, 12};
static inline uint8_t wp5_fixed_size(uint8_t code) { return WP5_FIXED_SIZE[code & 0x0F]; }

LAYOUT_SIZE(Wp5Header, 16);
LAYOUT_AT(Wp5Header, document_offset, 4);
LAYOUT_AT(Wp5Header, file_type, 9);
LAYOUT_AT(Wp5Header, minor_version, 11);
LAYOUT_AT(Wp5Header, key, 12);
LAYOUT_SIZE(Wp5IndexHead, 10);
LAYOUT_AT(Wp5IndexHead, next_block, 6);
LAYOUT_SIZE(Wp5IndexEntry, 10);
LAYOUT_AT(Wp5IndexEntry, offset, 6);
LAYOUT_AT(Wp5FontEntry51, name_offset, 18);
LAYOUT_AT(Wp5FontEntry51, font_number, 21);
LAYOUT_AT(Wp5FontEntry51, metrics, 23);
LAYOUT_AT(Wp5FontEntry51, family_class, 37);
LAYOUT_AT(Wp5FontEntry51, pool_byte, 39);
LAYOUT_AT(Wp5FontEntry51, pool_index, 41);
LAYOUT_AT(Wp5FontEntry51, charset_bits, 43);
LAYOUT_AT(Wp5FontEntry51, point_size, 47);
LAYOUT_AT(Wp5FontEntry51, style_bits, 49);
LAYOUT_SIZE(Wp5FontEntry51, 86);
LAYOUT_AT(Wp5FontEntry50, font_number, 24);
LAYOUT_AT(Wp5FontEntry50, metrics, 26);
LAYOUT_AT(Wp5FontEntry50, charset_bits, 46);
LAYOUT_SIZE(Wp5FontEntry50, 86);
LAYOUT_AT(Wp5FontItem, style_bits, 2);
LAYOUT_AT(Wp5FontItem, charset_bits, 5);
LAYOUT_AT(Wp5FontItem, name_offset, 9);
LAYOUT_AT(Wp5FontItem, metrics, 11);
LAYOUT_AT(Wp5FontItem, pool_index, 25);
LAYOUT_AT(Wp5FontItem, point_size, 27);
LAYOUT_AT(Wp5FontItem, font_number, 29);
LAYOUT_SIZE(Wp5FontItem, 31);
LAYOUT_AT(Wp5TypefaceEntry, typeface_metrics, 27);
LAYOUT_AT(Wp5TypefaceEntry, typeface_word, 37);
LAYOUT_AT(Wp5TypefaceEntry, class_bytes, 40);
LAYOUT_AT(Wp5TypefaceEntry, wide_name, 51);
LAYOUT_AT(Wp5TypefaceEntry, tail, 169);
LAYOUT_SIZE(Wp5TypefaceEntry, 171);
LAYOUT_AT(Wp5InitialFontPacket, metrics, 50);
LAYOUT_AT(Wp5InitialFontPacket, pool_index, 68);
LAYOUT_AT(Wp5InitialFontPacket, point_size, 87);
LAYOUT_SIZE(Wp5InitialFontPacket, 90);
LAYOUT_SIZE(Wp5BindingPacket, 8);
LAYOUT_AT(Wp5StylePacketHead, number, 77);
LAYOUT_AT(Wp5StylePacketHead, part1_length, 78);
LAYOUT_SIZE(Wp5StylePacketHead, 88);
LAYOUT_SIZE(Wp5DbcsSettingsPacket, 8);

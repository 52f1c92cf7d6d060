// word6_format.h - on-disk records of Word for Windows 6/7 documents: the compound-file header and
// directory entry, the WordDocument file header fields, piece descriptors and picture headers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)

// Compound file: the first 512 bytes.
//   0 signature | 28 byte order | 30 sector shift | 32 mini shift | 44 FAT sectors | 48 directory
//   56 mini cutoff | 60 mini FAT | 64 mini FAT sectors | 68 DIFAT | 72 DIFAT sectors | 76 109 FAT numbers
struct CompoundHeader {
    uint8_t signature[8];
    uint8_t class_id[16];
    uint16_t minor_version;
    uint16_t major_version;
    uint16_t byte_order;  // 0xFFFE
    uint16_t sector_shift;
    uint16_t mini_shift;
    uint8_t reserved_34[10];
    uint32_t fat_sectors;
    uint32_t directory_start;
    uint32_t transaction;
    uint32_t mini_cutoff;
    uint32_t mini_fat_start;
    uint32_t mini_fat_sectors;
    uint32_t difat_start;
    uint32_t difat_sectors;
    uint32_t fat_numbers[109];
};
static_assert(offsetof(CompoundHeader, byte_order) == 28 && offsetof(CompoundHeader, fat_sectors) == 44 &&
              offsetof(CompoundHeader, directory_start) == 48 && offsetof(CompoundHeader, mini_cutoff) == 56 &&
              offsetof(CompoundHeader, mini_fat_start) == 60 && offsetof(CompoundHeader, difat_start) == 68 &&
              offsetof(CompoundHeader, fat_numbers) == 76 && sizeof(CompoundHeader) == 512,
              "CompoundHeader layout");

enum : uint32_t {
    CF_SECTOR = 512,
    CF_MINI_SECTOR = 64,
    CF_END_OF_CHAIN = 0xFFFFFFFEu,
    CF_FREE = 0xFFFFFFFFu,
    CF_NO_ENTRY = 0xFFFFFFFFu,
    CF_HEADER_FAT_NUMBERS = 109,
    CF_DIFAT_NUMBERS = 127,  // per DIFAT sector, then the next DIFAT sector
};

// Directory entry, 128 bytes.
enum : uint8_t { CF_TYPE_STORAGE = 1, CF_TYPE_STREAM = 2, CF_TYPE_ROOT = 5 };
struct CompoundEntry {
    uint16_t name[32];     // UTF-16, zero-terminated
    uint16_t name_bytes;   // including the terminating zero
    uint8_t type;
    uint8_t colour;
    uint32_t left;
    uint32_t right;
    uint32_t child;
    uint8_t class_id[16];
    uint32_t state_bits;
    uint8_t times[16];
    uint32_t start;  // root entry: the first sector of the mini stream
    uint32_t size;
    uint32_t size_high;
};
static_assert(offsetof(CompoundEntry, name_bytes) == 64 && offsetof(CompoundEntry, type) == 66 &&
              offsetof(CompoundEntry, child) == 76 && offsetof(CompoundEntry, start) == 116 &&
              offsetof(CompoundEntry, size) == 120 && sizeof(CompoundEntry) == 128,
              "CompoundEntry layout");

// The file header at the start of the WordDocument stream (the fields this reader uses).
enum : uint16_t {
    W6_IDENT = 0xA5DC,
    W95_IDENT_ALT = 0xA699,  // written by some Word 95 editions, with version 104
    W97_IDENT = 0xA5EC,  // Word 97 and later
    W2_IDENT_A = 0xA5DB,
    W2_IDENT_B = 0xA694,
    W6_FLAG_COMPLEX = 0x0004,
    W6_FLAG_ENCRYPTED = 0x0100,
    W6_FLAG_EXT_CHAR = 0x1000,  // Far-East editions: two bytes a character, a double-byte code or a byte
    W6_HEADER_SIZE = 682,
};
struct Word6Header {
    uint16_t ident;
    uint16_t version;
    uint16_t product;
    uint16_t language;
    uint16_t next;
    uint16_t flags;
    uint8_t misc_12[12];
    uint32_t first_text;  // 24
    uint32_t text_end;    // 28
    uint8_t misc_32[20];
    uint32_t ccp_main;    // 52
    uint32_t ccp_footnote;
    uint32_t ccp_header;
    uint32_t ccp_macro;
    uint32_t ccp_annotation;  // 68
    uint8_t misc_72[24];
    uint32_t style_offset;    // 96
    uint32_t style_length;
    uint32_t footnote_ref_offset;  // 104
    uint32_t footnote_ref_length;
    uint32_t footnote_text_offset;  // 112
    uint32_t footnote_text_length;
    uint32_t annotation_ref_offset;  // 120
    uint32_t annotation_ref_length;
    uint32_t annotation_text_offset;  // 128
    uint32_t annotation_text_length;
    uint32_t section_offset;  // 136
    uint32_t section_length;
    uint8_t misc_144[32];
    uint32_t header_story_offset;  // 176
    uint32_t header_story_length;
    uint32_t char_bin_offset;  // 184
    uint32_t char_bin_length;
    uint32_t para_bin_offset;  // 192
    uint32_t para_bin_length;
    uint8_t misc_200[8];
    uint32_t font_offset;  // 208
    uint32_t font_length;
    uint32_t field_main_offset;  // 216
    uint32_t field_main_length;
    uint32_t field_header_offset;  // 224
    uint32_t field_header_length;
    uint32_t field_footnote_offset;  // 232
    uint32_t field_footnote_length;
    uint32_t field_annotation_offset;  // 240
    uint32_t field_annotation_length;
    uint8_t misc_248[8];
    uint32_t bookmark_names_offset;  // 256
    uint32_t bookmark_names_length;
    uint32_t bookmark_start_offset;  // 264
    uint32_t bookmark_start_length;
    uint32_t bookmark_end_offset;  // 272
    uint32_t bookmark_end_length;
    uint8_t misc_280[56];
    uint32_t dop_offset;  // 336
    uint32_t dop_length;
    uint32_t strings_offset;  // 344
    uint16_t strings_length;  // 348
    uint16_t misc_350;
    uint32_t complex_offset;  // 352
    uint32_t complex_length;
    uint8_t misc_360[38];
    uint16_t char_bin_pages;  // 398
    uint16_t para_bin_pages;  // 400
    uint8_t misc_402[64];
    uint32_t endnote_ref_offset;  // 466
    uint32_t endnote_ref_length;
    uint32_t endnote_text_offset;  // 474
    uint32_t endnote_text_length;
    uint8_t misc_482[48];
    uint32_t subdoc_offset;  // 530
    uint32_t subdoc_length;
    uint8_t misc_538[144];
};
static_assert(offsetof(Word6Header, flags) == 10 && offsetof(Word6Header, first_text) == 24 &&
              offsetof(Word6Header, ccp_main) == 52 && offsetof(Word6Header, ccp_annotation) == 68 &&
              offsetof(Word6Header, style_offset) == 96 && offsetof(Word6Header, section_offset) == 136 &&
              offsetof(Word6Header, header_story_offset) == 176 && offsetof(Word6Header, char_bin_offset) == 184 &&
              offsetof(Word6Header, para_bin_offset) == 192 && offsetof(Word6Header, font_offset) == 208 &&
              offsetof(Word6Header, field_main_offset) == 216 && offsetof(Word6Header, field_annotation_offset) == 240 &&
              offsetof(Word6Header, bookmark_names_offset) == 256 && offsetof(Word6Header, bookmark_end_offset) == 272 &&
              offsetof(Word6Header, dop_offset) == 336 && offsetof(Word6Header, strings_offset) == 344 &&
              offsetof(Word6Header, complex_offset) == 352 && offsetof(Word6Header, char_bin_pages) == 398 &&
              offsetof(Word6Header, endnote_ref_offset) == 466 && offsetof(Word6Header, endnote_text_length) == 478 &&
              offsetof(Word6Header, subdoc_offset) == 530 && sizeof(Word6Header) == W6_HEADER_SIZE,
              "Word6Header layout");

// Piece descriptor, 8 bytes, in the piece table of the complex part.
enum : uint16_t { PIECE_NO_PARAGRAPH_END = 0x0001 };
enum : uint32_t { PIECE_FC_COMPRESSED = 0x40000000u };  // later files: 8-bit text at offset / 2
struct PieceDescriptor {
    uint16_t flags;
    uint32_t text_offset;
    uint16_t modifier;
};
static_assert(sizeof(PieceDescriptor) == 8, "PieceDescriptor size");

// Section descriptor, 12 bytes, after the positions of the section table.
struct SectionDescriptor {
    uint16_t flags;
    uint32_t properties;  // offset of the section's property list, 0xFFFFFFFF = defaults
    uint16_t file_number;
    uint32_t print_properties;
};
static_assert(sizeof(SectionDescriptor) == 12, "SectionDescriptor size");

// Property page (512 bytes): run starts from 0, the run count in the last byte.
enum : uint16_t { W6_PAGE = 512, W6_PAPX_ENTRY = 7 };

// Picture record header (the first 46 bytes kept).
enum : uint16_t { PIC_BITMAP = 99, PIC_LINK_A = 0, PIC_LINK_B = 94, PIC_LINK_C = 98 };
struct PictureHeader {
    uint32_t total_length;
    uint16_t header_length;
    uint16_t mapping_mode;
    uint8_t misc_8[8];
    uint16_t bitmap_width;
    uint16_t bitmap_height;
    uint8_t misc_20[2];
    uint8_t planes;
    uint8_t bits_per_pixel;
    uint8_t misc_24[4];
    uint16_t goal_width;
    uint16_t goal_height;
    uint16_t scale_x;
    uint16_t scale_y;
    uint8_t misc_36[10];
};
static_assert(offsetof(PictureHeader, mapping_mode) == 6 && offsetof(PictureHeader, bitmap_width) == 16 &&
              offsetof(PictureHeader, planes) == 22 && offsetof(PictureHeader, goal_width) == 28 &&
              offsetof(PictureHeader, scale_x) == 32 && sizeof(PictureHeader) == 46,
              "PictureHeader layout");

#pragma pack(pop)

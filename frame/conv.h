// conv.h - the conversion control block, the driver records, host files and the host-service table.
// The engine owns all of these; a filter binds to them in its one entry point.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "abi.h"
#include "options.h"
#include "picture_record.h"
#include "status.h"
#include "token_record.h"

struct FontDescriptor;  // the font record of the font group; the engine's resolve_font completes it

// Capability and mode bits of DriverRecord.driver_flags.
enum : uint16_t {
    DRV_PICTURES = 0x0001,   // export side accepts TK_DOC_PICTURE
    DRV_STYLES = 0x0002,     // export side accepts style definitions
    DRV_FRAGMENT = 0x0004,   // engine, import record: the input is a fragment
    DRV_NO_PREFIX = 0x0010,  // engine: the WordPerfect-family file has no prefix
    DRV_OBJECTS = 0x0020,    // export side accepts TK_DOC_OBJECT
    DRV_DEFAULT_FORMAT = 0x0040,  // engine, import record: the caller named no format code, so the
                                  // filter may read the variant the file's header names
    DRV_DBCS = 0x8000,       // export side writes double-byte text itself
};

// Sides of set_code_page.
enum : uint16_t { SIDE_EXPORT = 1, SIDE_IMPORT = 2 };

// Modes of open_file, tell and seek.
enum : uint16_t { FILE_WRITE = 0, FILE_READ = 1, FILE_REWIND_TEMP = 2 };

enum : uint16_t { HOST_BLOCK_SIZE = 512 };

#pragma pack(push, 1)

// The engine's buffered file. Opaque but for the index into the current 512-byte block.
struct HostFile {
    uint8_t engine_0[775];
    uint16_t block_index;  // 0..512: next byte to read or write in the current block
};

struct DriverRecord {
    uint32_t engine_0;
    DriverCallback main_callback;
    DriverCallback terminate_callback;
    const char* file_path;
    uint16_t format_code;
    uint16_t engine_18;
    uint16_t driver_flags;
    uint16_t code_page;
    uint32_t engine_24;
    uint16_t line_width;  // 1/1200 inch
};

struct TableNameEntry {
    uint16_t* range_name;    // zero-terminated 16-bit characters
    uint8_t* range_record;   // 12 bytes: two 32-bit values and 32-bit flags
};

struct HostServices;

// ext_services: a further engine table. Entry 0 converts the codes of a temporary stream; entry 1
// (this engine's own) records content a filter left out of a conversion that it still finished;
// entry 2 (this engine's own, may be null) moves a written file's bytes up to make count zero bytes
// of room at its start and puts the write position there (count 0 asks only whether the file can:
// a pipe or a device cannot).
typedef Status (*ExtConvertCodes)(ConvControl* cc, HostFile** file, uint16_t from, uint16_t to,
                                  uint16_t flags);
typedef void (*ExtReportLoss)(ConvControl* cc, Status kind, uint32_t count, const char* what);
typedef Status (*ExtMakeRoom)(HostFile* file, uint32_t count);
struct ExtServices {
    ExtConvertCodes convert_codes;
    ExtReportLoss report_loss;
    ExtMakeRoom make_room;
};

struct ConvControl {
    uint16_t engine_0;
    TokenRecord* token;
    OptionsRecord* options;
    DriverRecord* import_driver;
    DriverRecord* export_driver;
    uint32_t engine_18;
    HostServices* services;
    HostFile* input;
    HostFile* output;
    void* import_state;
    void* export_state;
    DefaultsHolder* defaults;
    ExtServices* ext_services;
    PictureRecord* picture;
    TableNameEntry* table_names;
    uint16_t table_name_count;
};

// The 43 host services, in their fixed order (offsets in bytes).
struct HostServices {
    Status (*open_file)(HostFile** out, const char* name, uint16_t mode);           // 0
    Status (*close_file)(HostFile** file);                                          // 4
    Status (*tell)(HostFile* h, uint32_t* position, uint16_t mode);                 // 8
    Status (*seek)(HostFile* h, uint32_t position, uint16_t mode);                  // 12
    Status (*poke_byte)(HostFile* h, uint32_t position, uint16_t value);            // 16
    Status (*poke_word)(HostFile* h, uint32_t position, uint16_t value);            // 20
    Status (*read_byte)(HostFile* h, uint8_t* out);                                 // 24
    Status (*write_byte)(HostFile* h, uint16_t value);                              // 28
    Status (*read_word_msb)(HostFile* h, uint16_t* out);                            // 32
    Status (*write_word_msb)(HostFile* h, uint16_t value);                          // 36
    Status (*read_word_lsb)(HostFile* h, uint16_t* out);                            // 40
    Status (*write_word_lsb)(HostFile* h, uint16_t value);                          // 44
    Status (*unread_byte)(HostFile* h, uint8_t* out);                               // 48
    Status (*unwrite_byte)(HostFile* h, uint8_t* out);                              // 52
    Status (*read_dword_lsb)(HostFile* h, uint32_t* out);                           // 56
    Status (*skip)(HostFile* h, int32_t count);                                     // 60
    Status (*allocate_alt)(void** out, uint32_t size);                              // 64
    Status (*release_alt)(void** block);                                            // 68
    void (*clear_memory)(void* p, uint16_t count);                                  // 72
    Status (*set_code_page)(ConvControl* cc, int16_t page, uint16_t side);          // 76
    Status (*flush_file)(HostFile* h);                                              // 80
    Status (*put_token)(ConvControl* cc);                                           // 84
    uint16_t (*string_length)(const char* text);                                    // 88
    void (*copy_text)(char* dst, const char* src, uint16_t max);                    // 92
    void (*copy_memory)(void* dst, const void* src, uint16_t count);                // 96
    void (*format_int)(int16_t value, char* buffer, uint16_t radix);                // 100
    void (*format_int_alt)(int16_t value, char* buffer, uint16_t radix);            // 104
    Status (*parse_int)(const char* text, int16_t* out);                            // 108
    int16_t (*compare_text)(const char* a, const char* b);                          // 112
    int16_t (*compare_text_alt)(const char* a, const char* b);                      // 116
    int16_t (*compare_memory)(const void* a, const void* b, uint16_t count);        // 120
    uint16_t (*map_char_out)(ConvControl* cc, uint8_t set, uint8_t number);         // 124
    uint16_t (*map_char_in)(ConvControl* cc, uint16_t code);                        // 128
    Status (*convert_picture)(ConvControl* cc, HostFile** file, uint16_t from, uint16_t to,
                              uint16_t phase, void* context);                       // 132
    void* unused_136;                                                               // 136
    Status (*allocate)(void** out, uint32_t size);                                  // 140
    Status (*release)(void** block);                                                // 144
    Status (*read_block)(HostFile* h, void* buffer, uint16_t count, uint16_t* got); // 148
    Status (*write_block)(HostFile* h, const void* buffer, uint16_t count);         // 152
    uint32_t (*file_length)(HostFile* h);                                           // 156
    Status (*copy_file)(HostFile* source, HostFile* target, uint32_t count);        // 160
    Status (*resolve_font)(FontDescriptor* font);                                   // 164
    const char* (*get_host_text)(uint16_t id);                                      // 168
};

#pragma pack(pop)

// Phases of convert_picture.
enum : uint16_t { PICTURE_CONVERT = 0, PICTURE_RELEASE = 2 };

static_assert(offsetof(HostFile, block_index) == 775, "HostFile.block_index");

#if XLAT_ABI32  // holds pointers: checked on the shipped 32-bit layout
static_assert(offsetof(DriverRecord, main_callback) == 4 && offsetof(DriverRecord, terminate_callback) == 8 &&
              offsetof(DriverRecord, file_path) == 12 && offsetof(DriverRecord, format_code) == 16 &&
              offsetof(DriverRecord, driver_flags) == 20 && offsetof(DriverRecord, code_page) == 22 &&
              offsetof(DriverRecord, line_width) == 28 && sizeof(DriverRecord) == 30,
              "DriverRecord layout");
#endif

#if XLAT_ABI32  // holds pointers: checked on the shipped 32-bit layout
static_assert(sizeof(TableNameEntry) == 8 && offsetof(TableNameEntry, range_record) == 4,
              "TableNameEntry layout");
#endif

#if XLAT_ABI32  // holds pointers: checked on the shipped 32-bit layout
static_assert(offsetof(ConvControl, token) == 2 && offsetof(ConvControl, options) == 6 &&
              offsetof(ConvControl, import_driver) == 10 && offsetof(ConvControl, export_driver) == 14 &&
              offsetof(ConvControl, services) == 22 && offsetof(ConvControl, input) == 26 &&
              offsetof(ConvControl, output) == 30 && offsetof(ConvControl, import_state) == 34 &&
              offsetof(ConvControl, export_state) == 38 && offsetof(ConvControl, defaults) == 42 &&
              offsetof(ConvControl, ext_services) == 46 && offsetof(ConvControl, picture) == 50 &&
              offsetof(ConvControl, table_names) == 54 && offsetof(ConvControl, table_name_count) == 58 &&
              sizeof(ConvControl) == 60,
              "ConvControl layout");
#endif

#if XLAT_ABI32  // holds pointers: checked on the shipped 32-bit layout
static_assert(offsetof(HostServices, open_file) == 0 && offsetof(HostServices, skip) == 60 &&
              offsetof(HostServices, allocate_alt) == 64 && offsetof(HostServices, clear_memory) == 72 &&
              offsetof(HostServices, set_code_page) == 76 && offsetof(HostServices, flush_file) == 80 &&
              offsetof(HostServices, put_token) == 84 && offsetof(HostServices, string_length) == 88 &&
              offsetof(HostServices, copy_text) == 92 && offsetof(HostServices, format_int) == 100 &&
              offsetof(HostServices, parse_int) == 108 && offsetof(HostServices, compare_text) == 112 &&
              offsetof(HostServices, compare_memory) == 120 && offsetof(HostServices, map_char_out) == 124 &&
              offsetof(HostServices, map_char_in) == 128 && offsetof(HostServices, convert_picture) == 132 &&
              offsetof(HostServices, allocate) == 140 && offsetof(HostServices, release) == 144 &&
              offsetof(HostServices, read_block) == 148 && offsetof(HostServices, write_block) == 152 &&
              offsetof(HostServices, file_length) == 156 && offsetof(HostServices, copy_file) == 160 &&
              offsetof(HostServices, resolve_font) == 164 && offsetof(HostServices, get_host_text) == 168 &&
              sizeof(HostServices) == 43 * 4,
              "HostServices layout");
#endif

// The two entry points. A filter library exports exactly one of them.
typedef Status (*DriverEntry)(ConvControl* cc);

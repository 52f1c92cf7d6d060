// ole_storage.h - a small structured-storage reader over an engine file, and the OLE 1.0 stream
// form of a stored object: what the Word 6/7 import needs of the platform's storage functions.
#pragma once
#include <stdint.h>

#include "conv.h"

// Results: 0 success; failures are negative, their low 16 bits tell the kind (2: no such entry).
typedef int32_t StgResult;
enum : int32_t {
    STG_OK = 0,
    STG_NOT_FOUND = (int32_t)0x80030002,
    STG_BAD_FILE = (int32_t)0x800300FB,
    STG_NO_MEMORY = (int32_t)0x80030008,
    STG_READ_FAILED = (int32_t)0x8003001E,
    STG_WRITE_FAILED = (int32_t)0x8003001D,
};

struct OleContainer;  // the whole compound file: FAT, directory, mini stream
struct OleStorage {
    OleContainer* container;
    uint32_t entry;  // directory entry of the storage (0 = the root)
};
struct OleStream {
    OleContainer* container;
    uint32_t entry;
    uint32_t position;
};

// The OLE 1.0 stream the conversion writes: put returns the count written, short on failure.
struct OleStreamWriter {
    uint32_t (*put)(OleStreamWriter* self, const void* buffer, uint32_t count);
};

// Opens the compound file in `file` (read through the engine's services, allocations through
// its allocate) as the root storage.
StgResult stg_open_root(ConvControl* cc, HostFile* file, OleStorage** root);
// A storage or stream among the direct children of `parent`, by name (ASCII, compared without case
// as the platform does; "\1CompObj" and "\3PIC" name their first character by its code).
StgResult stg_open_storage(OleStorage* parent, const char* name, OleStorage** out);
StgResult stg_open_stream(OleStorage* parent, const char* name, OleStream** out);
// Reads up to count bytes; *got tells how many (short at the end of the stream).
StgResult stg_read(OleStream* stream, void* buffer, uint32_t count, uint32_t* got);
void stg_release_stream(OleStream** stream);
void stg_release_storage(OleStorage** storage);  // the root also releases its container

// Writes the object in `storage` in the OLE 1.0 stream form: version 0x0501, format 2 (embedded),
// the class name from its "\1CompObj" stream, empty topic and item, the native data (the storage
// itself as a compound file of its own) and an empty presentation.
StgResult stg_convert_to_olestream(OleStorage* storage, OleStreamWriter* writer);

// engine_context.h - what the engine keeps per conversion: tracked blocks and files, counters,
// fault injection and the code pages selected for each side. Services reach it as the current context.
#pragma once
#include <stdint.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <map>
#include <vector>

#include "engine.h"

struct EngineFile;

// A file's identity: its device and inode (on Windows, where neither exists, never set).
struct FileId {
    uint64_t dev = 0, ino = 0;
    bool set = false;
    bool operator==(const FileId& o) const { return set && o.set && dev == o.dev && ino == o.ino; }
};

struct EngineContext {
    // What the per-token and per-byte services touch, together at the front.
    // The export's callbacks are running (map_char_out counts) while a put_token has not returned
    // (tokens_done, the puts that returned, lags tokens) or export_running is set (the engine's
    // calls of its terminate callback, a transport encoder): a put counts twice, not three times.
    uint32_t tokens = 0;           // put_token calls
    uint32_t tokens_done = 0;      // put_token calls that returned
    int export_running = 0;
    uint32_t noise = 0;            // or'ed into every service status: HOST_STATUS_NOISE under the test plan, else 0
    uint32_t allocations = 0, writes = 0, reads = 0, bad_releases = 0;
    FaultPlan faults;
    std::unordered_map<void*, uint32_t> blocks;  // live allocations and their sizes
    std::unordered_set<EngineFile*> files;       // open files
    std::vector<std::string> allowed_dirs;  // folders that files opened by name may live in: input's, output's
    std::vector<FileId> allowed_dir_ids;    // the same folders by identity
    std::vector<FileId> protected_files;    // input, target and temporary target: never opened for writing by name
    std::string protected_path;             // the input's name (where identities are not available)
    ConvControl* cc = nullptr;
    int16_t code_page[3] = {0, 0, 0};       // by side: [SIDE_EXPORT], [SIDE_IMPORT]
    int16_t default_code_page[3] = {0, 0, 0};
    std::string filter_folder;  // where the conversion's filters were found: nested ones too
    int picture_depth = 0;      // nested picture conversions running (they do not nest further)
    std::vector<ConversionLoss> losses;  // what the filters reported left out, one entry per kind and text
    std::string refusal;        // the first reason a filter gave for refusing its input (refusal.h)
    // Characters the export's code page has no code for, as map_char_out met them while the
    // export ran; a writer that tries the Unicode page next for the same character and finds it
    // there takes the count back.
    // Companion files written under temporary names: folder, final name, temporary name; one
    // whose writing failed (error: the system's reason, or 0) is not put in place.
    struct Companion {
        std::string dir, name, temp;
        bool failed = false;
        int error = 0;
    };
    std::vector<Companion> companions;
    int input_fd = -1;             // the conversion's input, for the shrink_input fault
    uint32_t chars_replaced = 0;
    // A Unicode output (unicode_pages.h): its characters, in the order first written, and their places.
    std::vector<uint16_t> unicode_units;
    std::map<uint16_t, uint16_t> unicode_index;
    std::vector<uint16_t> replaced_chars;  // the first distinct ones (set << 8 | number)
    bool replaced_new = false;             // the last replacement added to replaced_chars
    uint16_t replaced_page = 0;    // the page that lacked the last of them
    uint16_t last_replaced = 0;    // set << 8 | number of the last one, while last_replaced_set
    bool last_replaced_set = false;
};

inline bool export_runs(const EngineContext* ctx) { return ctx->export_running || ctx->tokens != ctx->tokens_done; }

// Records the count of replaced characters as one loss of the conversion (at its end).
void engine_record_replaced_chars(EngineContext* ctx);

// Records a loss in the current context: counts add up for the same kind and text.
void engine_record_loss(Status kind, uint32_t count, const char* what);

// The context of the running conversion, or the engine's default context outside conversions.
// Inline: the per-byte services reach it on every call. Hidden: the engine is linked into the
// program, and a hidden variable is read in one load instead of through its address first.
#if defined(__GNUC__) && !defined(_WIN32)
#define ENGINE_LOCAL __attribute__((visibility("hidden")))
#else
#define ENGINE_LOCAL
#endif
extern ENGINE_LOCAL EngineContext* g_engine_current;
inline EngineContext* engine_context() { return g_engine_current; }
void engine_enter(EngineContext* ctx);  // makes ctx current; returns the previous one through leave
void engine_leave(EngineContext* previous);

// Adds the test-only upper half to a service status when the context asks for it.
enum : uint32_t { HOST_STATUS_NOISE = 0x5A5A0000u };
inline Status host_status(Status s) { return s | g_engine_current->noise; }

// Fault injection: each call counts one operation and says whether it must fail. Reads and
// writes are counted inline: every read and write service passes here.
bool fault_allocation();
inline bool fault_write()
{
    EngineContext* ctx = g_engine_current;
    ++ctx->writes;
    return ctx->faults.fail_write != 0 && ctx->writes == ctx->faults.fail_write;
}
bool fault_read_planned();  // a read under a fault plan: counted, failed or the input cut at its turn
inline bool fault_read()
{
    EngineContext* ctx = g_engine_current;
    if (ctx->faults.fail_read || ctx->faults.shrink_input) return fault_read_planned();
    ++ctx->reads;
    return false;
}

// Releases every block and closes every file still tracked by ctx; returns how many of each.
void engine_reclaim(EngineContext* ctx, uint32_t* blocks, uint32_t* files);

// Service entries implemented in separate files, gathered into one table by services.cpp.
void fill_file_services(HostServices* s);
void fill_memory_services(HostServices* s);
void fill_text_services(HostServices* s);
void fill_mapping_services(HostServices* s);

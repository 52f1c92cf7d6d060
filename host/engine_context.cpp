// engine_context.cpp - the current conversion's context, fault injection and the final reclaim.
#include "engine_context.h"

#include <stdlib.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "host_file.h"

// Holds the pointer through which services reach the running conversion's state, counts
// allocations and planned reads against its fault plan, and releases what it still tracks.
static EngineContext g_default_context;
EngineContext* g_engine_current = &g_default_context;

void engine_enter(EngineContext* ctx) { g_engine_current = ctx; }

// A null previous selects the default context, so services called outside a conversion still have
// counters to use.
void engine_leave(EngineContext* previous) { g_engine_current = previous ? previous : &g_default_context; }

// With fail_at 3 only the third call returns true; the fourth succeeds again.
static bool hit(uint32_t* counter, uint32_t fail_at)
{
    ++*counter;
    return fail_at != 0 && *counter == fail_at;
}

bool fault_allocation() { return hit(&g_engine_current->allocations, g_engine_current->faults.fail_allocation); }
bool fault_read_planned()
{
    EngineContext* ctx = g_engine_current;
    bool fail = hit(&ctx->reads, ctx->faults.fail_read);
#if !defined(_WIN32)
    if (ctx->faults.shrink_input && ctx->reads == ctx->faults.shrink_input && ctx->input_fd >= 0) {
        off_t len = lseek(ctx->input_fd, 0, SEEK_END);
        // A 1001-byte input keeps 500 bytes; a failed cut counts as a failed read.
        if (len > 0 && truncate(ctx->protected_path.c_str(), len / 2) != 0) fail = true;
    }
#endif
    return fail;
}

void engine_reclaim(EngineContext* ctx, uint32_t* blocks, uint32_t* files)
{
    *blocks = (uint32_t)ctx->blocks.size();
    for (auto& b : ctx->blocks) free(b.first);
    // Emptied so that a second reclaim cannot free the same blocks again.
    ctx->blocks.clear();
    *files = (uint32_t)ctx->files.size();
    for (EngineFile* f : ctx->files) host_file_close(f);
    ctx->files.clear();
}

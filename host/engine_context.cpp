// engine_context.cpp - the current conversion's context, fault injection and the final reclaim.
#include "engine_context.h"

#include <stdlib.h>

#include "host_file.h"

static EngineContext g_default_context;
static EngineContext* g_current = &g_default_context;

EngineContext* engine_context() { return g_current; }

void engine_enter(EngineContext* ctx) { g_current = ctx; }

void engine_leave(EngineContext* previous) { g_current = previous ? previous : &g_default_context; }

enum : uint32_t { NOISE = 0x5A5A0000u };

Status host_status(Status s) { return g_current->noise ? (s | NOISE) : s; }

static bool hit(uint32_t* counter, uint32_t fail_at)
{
    ++*counter;
    return fail_at != 0 && *counter == fail_at;
}

bool fault_allocation() { return hit(&g_current->allocations, g_current->faults.fail_allocation); }
bool fault_write() { return hit(&g_current->writes, g_current->faults.fail_write); }
bool fault_read() { return hit(&g_current->reads, g_current->faults.fail_read); }

void engine_reclaim(EngineContext* ctx, uint32_t* blocks, uint32_t* files)
{
    *blocks = (uint32_t)ctx->blocks.size();
    for (auto& b : ctx->blocks) free(b.first);
    ctx->blocks.clear();
    *files = (uint32_t)ctx->files.size();
    for (EngineFile* f : ctx->files) host_file_close(f);
    ctx->files.clear();
}

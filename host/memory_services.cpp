// memory_services.cpp - allocate and release, tracked per conversion, and the memory helpers.
// Blocks are zero-filled; releasing a pointer the engine did not hand out is refused and counted.
#include <stdlib.h>
#include <string.h>

#include "engine_context.h"

enum : uint32_t { MAX_BLOCK = 64u * 1024 * 1024 };  // no filter needs more; a larger size is a bad length

static Status svc_allocate(void** out, uint32_t size)
{
    if (!out) return host_status(HOST_BAD_ARGUMENT);
    *out = nullptr;
    if (fault_allocation() || size > MAX_BLOCK) return host_status(HOST_NO_MEMORY);
    void* p = calloc(1, size ? size : 1);
    if (!p) return host_status(HOST_NO_MEMORY);
    engine_context()->blocks[p] = size;
    *out = p;
    return host_status(ST_OK);
}

static Status svc_release(void** block)
{
    if (!block || !*block) return host_status(ST_OK);
    EngineContext* ctx = engine_context();
    auto it = ctx->blocks.find(*block);
    if (it == ctx->blocks.end()) {
        ctx->bad_releases++;
        return host_status(HOST_BAD_ARGUMENT);
    }
    free(*block);
    ctx->blocks.erase(it);
    *block = nullptr;
    return host_status(ST_OK);
}

static void svc_clear_memory(void* p, uint16_t count)
{
    if (p) memset(p, 0, count);
}

static void svc_copy_memory(void* dst, const void* src, uint16_t count)
{
    if (dst && src) memmove(dst, src, count);
}

static int16_t svc_compare_memory(const void* a, const void* b, uint16_t count)
{
    int r = memcmp(a, b, count);
    return (int16_t)(r < 0 ? -1 : r > 0 ? 1 : 0);
}

void fill_memory_services(HostServices* s)
{
    s->allocate = svc_allocate;
    s->release = svc_release;
    s->allocate_alt = svc_allocate;
    s->release_alt = svc_release;
    s->clear_memory = svc_clear_memory;
    s->copy_memory = svc_copy_memory;
    s->compare_memory = svc_compare_memory;
}

// dca_import_input.cpp - dca_import: the input readers. Text bytes come from a small cache filled
// a run at a time; every other read first puts the engine's file back at the cache's position.
#include "dca_import.h"

static HostServices* sv(void) { return dca_cc()->services; }

// The engine's position is the end of the cache: step it back over the bytes not yet taken.
static void sync_input(void)
{
    DcaImportState* s = dca();
    uint16_t left = (uint16_t)(s->in_cache_fill - s->in_cache_pos);
    s->in_cache_pos = s->in_cache_fill = 0;
    if (!left) return;
    uint32_t pos = 0;
    HostFile* in = dca_cc()->input;
    sv()->tell(in, &pos, FILE_READ);
    sv()->seek(in, pos - left, FILE_READ);
}

// Fills the cache with up to `want` bytes that the file surely holds. Block files keep the
// byte reader, which steps over each block's link bytes.
static bool fill_cache(int32_t want)
{
    DcaImportState* s = dca();
    if (s->kit.block_mode || !dca_ok()) return false;
    HostFile* in = dca_cc()->input;
    uint32_t pos = 0;
    if (status_low(sv()->tell(in, &pos, FILE_READ)) || pos >= s->file_length) return false;
    uint32_t n = s->file_length - pos;
    if (want > 0 && (uint32_t)want < n) n = (uint32_t)want;
    if (n > sizeof s->in_cache) n = sizeof s->in_cache;
    if (n < 2) return false;
    uint16_t got = 0;
    Status st = status_low(sv()->read_block(in, s->in_cache, (uint16_t)n, &got));
    s = dca();
    if (st || got != n) {
        // Left to the byte reader, which reports what failed where it fails.
        sv()->seek(in, pos, FILE_READ);
        return false;
    }
    s->in_cache_pos = 0;
    s->in_cache_fill = (uint16_t)n;
    return true;
}

uint8_t in_text_byte(void)
{
    DcaImportState* s = dca();
    if (s->in_cache_pos < s->in_cache_fill || fill_cache(s->field_left)) {
        s = dca();
        return s->in_cache[s->in_cache_pos++];
    }
    return get_byte();
}

uint16_t in_cached(const uint8_t** bytes)
{
    DcaImportState* s = dca();
    *bytes = s->in_cache + s->in_cache_pos;
    return (uint16_t)(s->in_cache_fill - s->in_cache_pos);
}

void in_take(uint16_t n) { dca()->in_cache_pos = (uint16_t)(dca()->in_cache_pos + n); }

uint8_t in_get_byte(void)
{
    sync_input();
    return get_byte();
}

uint8_t in_unget_byte(void)
{
    DcaImportState* s = dca();
    if (s->in_cache_pos > 0) return s->in_cache[--s->in_cache_pos];
    sync_input();
    return unget_byte();
}

uint16_t in_read_word(void)
{
    sync_input();
    return read_word();
}

// Outside block files a skip that stays inside the file is a seek; one that reaches past the
// end goes byte by byte, to stop at the end with the end's status.
void in_skip(int16_t count)
{
    sync_input();
    DcaImportState* s = dca();
    HostFile* in = dca_cc()->input;
    uint32_t pos = 0;
    if (count > 0 && !s->kit.block_mode && dca_ok() && !status_low(sv()->tell(in, &pos, FILE_READ)) &&
        pos + (uint32_t)count <= s->file_length) {
        sv()->seek(in, pos + (uint32_t)count, FILE_READ);
        return;
    }
    skip_input(count);
}

uint16_t in_tell(uint32_t* block_start)
{
    sync_input();
    return tell_input(block_start);
}

void in_seek(uint16_t index, uint32_t block_start)
{
    sync_input();
    seek_input(index, block_start);
}

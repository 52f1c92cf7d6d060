// jwp_blockfile_container.cpp - the block file's container: the descrambler, and the walk of the
// block chains that takes the text, attribute and settings streams out into memory and rebuilds
// the figure streams as a block file of their own for the picture converter.
#include <stddef.h>
#include <string.h>

#include "jwp_blockfile_import.h"
#include "refusal.h"

// The descrambler's key table.
static const uint16_t k_key_table[64] = {
    0x71B0, 0x5589, 0x0E96, 0x79E7, 0x1DCC, 0x32D5, 0xA0D2, 0xFFD3, 0xED28, 0x4461, 0x0C4E, 0x27FF, 0x1BC4,
    0x762D, 0xAD0A, 0x7E6B, 0x25A0, 0xF439, 0x1F06, 0xCF17, 0xC6BC, 0x2A85, 0x3E42, 0x2603, 0xFB18, 0xC511,
    0x26BE, 0xCF2F, 0xFEB4, 0xAFDD, 0x347A, 0x569B, 0x4D90, 0x16E9, 0x0376, 0x8847, 0xA3AC, 0x6635, 0x6FB2,
    0x7033, 0xFD08, 0x49C1, 0x952E, 0x5A5F, 0x95A4, 0xAD8D, 0xCFEA, 0xD2CB, 0xE980, 0xBD99, 0xBBE6, 0xA577,
    0xB49C, 0xE5E5, 0x3522, 0xDE63, 0xF2F8, 0xD271, 0x579E, 0xC98F, 0xE094, 0x6F3D, 0x7F5A, 0xF2FB,
};

// Each block starts afresh from the stream's parameters. Word i (least significant byte first) is
// XORed with table[(i + sum) mod 64] XOR a running key; the running key starts as key1 << 8 |
// key2 XOR sum and after each word becomes (key rotated left by 3) + the descrambled word + key1.
// An odd last byte takes the low byte of its key word.
void bf_descramble(uint8_t* data, uint16_t count, uint8_t key1, uint8_t key2, uint16_t key_sum)
{
    uint16_t key = (uint16_t)((key1 << 8 | key2) ^ key_sum);
    for (unsigned i = 0; 2 * i < count; i++) {
        uint16_t k = (uint16_t)(k_key_table[(i + key_sum) & 63] ^ key);
        if (2 * i + 1 == count) {
            data[2 * i] ^= (uint8_t)k;
            break;
        }
        uint16_t plain = (uint16_t)((data[2 * i] | data[2 * i + 1] << 8) ^ k);
        data[2 * i] = (uint8_t)plain;
        data[2 * i + 1] = (uint8_t)(plain >> 8);
        key = (uint16_t)(((key << 3) | (key >> 13)) + plain + key1);
    }
}

uint8_t bf_byte(ConvControl* cc, unsigned s, uint32_t at)
{
    BfReader* r = bf(cc);
    if (s >= BF_FIRST_FIGURE || at >= r->stream[s].got) return 0;
    return r->streams[r->stream[s].start + at];
}

uint16_t bf_word(ConvControl* cc, unsigned s, uint32_t at)
{
    if (at > 0xFFFFFFF0u) return 0;
    return (uint16_t)(bf_byte(cc, s, at) | bf_byte(cc, s, at + 1) << 8);
}

uint32_t bf_dword(ConvControl* cc, unsigned s, uint32_t at)
{
    if (at > 0xFFFFFFF0u) return 0;
    return (uint32_t)bf_word(cc, s, at) | (uint32_t)bf_word(cc, s, at + 2) << 16;
}

static Status read_block_at(ConvControl* cc, uint32_t at, uint8_t* buffer)
{
    HostServices* sv = cc->services;
    Status st = sv->seek(cc->input, at, FILE_READ);
    if (status_low(st)) return st;
    uint16_t got = 0;
    st = sv->read_block(cc->input, buffer, BF_BLOCK, &got);
    if (got > BF_BLOCK) got = BF_BLOCK;
    if (status_low(st) == ST_END_OF_INPUT && got) {
        memset(buffer + got, 0, BF_BLOCK - got);  // a last block cut short keeps what it has
        return ST_OK;
    }
    return st;
}

// The figure streams as a block file: the header with the map words that follow the chains of
// streams 0..2 renumbered from the first figure block, the directory entries from stream 3 on.
static Status start_figure_file(ConvControl* cc, const uint8_t* header, const uint8_t* dir)
{
    BfReader* r = bf(cc);
    HostServices* sv = cc->services;
    Status st = sv->write_block(r->figures, header, BF_BLOCK);
    if (status_low(st) || r->stream[BF_FIRST_FIGURE].head == BF_END_OF_CHAIN) return st;
    unsigned i = 0;
    for (unsigned ends = 0; i < BF_MAP_WORDS && ends < 3; i++)
        if (r->map[i] == BF_END_OF_CHAIN) ends++;
    st = sv->seek(r->figures, BF_MAP_OFFSET, FILE_WRITE);
    uint16_t first = r->stream[BF_FIRST_FIGURE].head;
    for (; i < BF_MAP_WORDS && !status_low(st); i++) {
        uint16_t w = r->map[i];
        if (w && w != BF_END_OF_CHAIN) w = (uint16_t)(w - first + 1);
        st = sv->write_word_lsb(r->figures, w);
    }
    if (!status_low(st)) st = sv->seek(r->figures, BF_BLOCK, FILE_WRITE);
    if (!status_low(st)) st = sv->write_block(r->figures, dir + 3 * BF_DIR_ENTRY, BF_BLOCK - 3 * BF_DIR_ENTRY);
    uint8_t ff[3 * BF_DIR_ENTRY];
    memset(ff, 0xFF, sizeof ff);
    if (!status_low(st)) st = sv->write_block(r->figures, ff, sizeof ff);
    return st;
}

// Walks the chains as the map gives them: its words are taken in the file order of the blocks
// they follow, so every chain is followed at once and the block lowest in the file goes next.
static Status walk_stream(ConvControl* cc, unsigned s, uint8_t* buffer, uint32_t file_blocks)
{
    BfReader* r = bf(cc);
    uint16_t current[BF_STREAMS];
    for (unsigned j = 0; j < BF_STREAMS; j++) current[j] = r->stream[j].head;
    BfStream& me = r->stream[s];
    uint32_t copied = 0;
    // Each step takes one map word: the walk ends with the map, whatever the chains say.
    for (unsigned taken = 0; taken <= BF_MAP_WORDS && current[s] != BF_END_OF_CHAIN; taken++) {
        unsigned j = BF_STREAMS;
        for (unsigned k = 0; k < BF_STREAMS; k++)
            if (current[k] != BF_END_OF_CHAIN && (j == BF_STREAMS || current[k] < current[j])) j = k;
        if (j == s) {
            if ((uint32_t)current[j] + 1 >= file_blocks) break;  // a block beyond the file ends the chain
            Status st = read_block_at(cc, ((uint32_t)current[j] + 1) * BF_BLOCK, buffer);
            if (status_low(st) == ST_END_OF_INPUT) break;
            if (status_low(st)) return st;
            if (s < BF_FIRST_FIGURE) {
                uint32_t left = me.length > copied ? me.length - copied : 0;
                uint16_t n = (uint16_t)(left < (uint32_t)BF_BLOCK ? left : (uint32_t)BF_BLOCK);
                if (n && r->streams_size - me.start - me.got >= n) {
                    bf_descramble(buffer, n, me.key1, me.key2, me.key_sum);
                    memcpy(r->streams + me.start + me.got, buffer, n);
                    me.got += n;
                }
            } else if (r->figures) {
                st = cc->services->write_block(r->figures, buffer, BF_BLOCK);
                if (status_low(st)) return st;
            }
            copied += BF_BLOCK;
        }
        current[j] = taken < BF_MAP_WORDS ? r->map[taken] : (uint16_t)BF_END_OF_CHAIN;
    }
    return ST_OK;
}

Status bf_extract(ConvControl* cc)
{
    BfReader* r = bf(cc);
    HostServices* sv = cc->services;
    uint8_t* buffer = bf_data(cc);
    uint8_t header[BF_BLOCK], dir[BF_BLOCK];
    // The format has no signature of its own: a file that starts as another format's is refused,
    // and so is one too short for its header and directory.
    if (const char* other = foreign_input(cc, (uint16_t)offsetof(BfReader, kit))) return refuse(cc, ST_BAD_FORMAT, other);
    static const char k_short[] = "it is shorter than a block file's header and directory (2,048 bytes)";
    if (sv->file_length(cc->input) < 2u * BF_BLOCK) return refuse(cc, ST_BAD_FORMAT, k_short);
    Status st = read_block_at(cc, 0, header);
    if (!status_low(st)) st = read_block_at(cc, BF_BLOCK, dir);
    memset(buffer, 0, BF_BLOCK);
    if (status_low(st) == ST_END_OF_INPUT) return refuse(cc, ST_BAD_FORMAT, k_short);
    if (status_low(st)) return st;
    uint32_t file_length = sv->file_length(cc->input);
    uint32_t file_blocks = (file_length + BF_BLOCK - 1) / BF_BLOCK;
    for (unsigned i = 0; i < BF_MAP_WORDS; i++)
        r->map[i] = (uint16_t)(header[BF_MAP_OFFSET + 2 * i] | header[BF_MAP_OFFSET + 2 * i + 1] << 8);
    uint16_t base = (uint16_t)((dir[200] | dir[201] << 8) - 1);
    for (unsigned s = 0; s < BF_STREAMS; s++) {
        uint8_t* e = dir + s * BF_DIR_ENTRY;
        BfStream& m = r->stream[s];
        m.head = (uint16_t)(e[8] | e[9] << 8);
        if (m.head != BF_END_OF_CHAIN && s >= BF_FIRST_FIGURE) {
            uint16_t lowered = (uint16_t)(m.head - base);
            e[8] = (uint8_t)lowered, e[9] = (uint8_t)(lowered >> 8);
        }
        m.length = (uint32_t)(e[12] | e[13] << 8 | e[14] << 16 | (uint32_t)e[15] << 24);
        m.key1 = e[0];
        m.key2 = e[2];
        m.key_sum = (uint16_t)(e[54] + e[55] + e[56] + e[57] + e[58] + e[59]);
    }
    // Streams 0..2 are held in memory: together they are never longer than the file.
    uint32_t want = 0;
    for (unsigned s = 0; s < BF_FIRST_FIGURE; s++) {
        uint32_t cap = file_length;
        want += r->stream[s].length < cap ? r->stream[s].length : cap;
    }
    if (want > file_length) want = file_length;
    if (want > (uint32_t)BF_MAP_WORDS * BF_BLOCK) want = (uint32_t)BF_MAP_WORDS * BF_BLOCK;
    r->streams_size = want;
    if (want) {
        void* p = nullptr;
        st = sv->allocate(&p, want);
        if (status_low(st)) return st;
        r->streams = (uint8_t*)p;
    }
    if (cc->export_driver->driver_flags & DRV_PICTURES) {
        HostFile* f = nullptr;
        st = sv->open_file(&f, nullptr, FILE_WRITE);
        if (status_low(st)) return st;
        r->figures = f;
        st = start_figure_file(cc, header, dir);
        if (status_low(st)) return st;
    }
    uint32_t used = 0;
    for (unsigned s = 0; s < BF_STREAMS; s++) {
        if (s < BF_FIRST_FIGURE) r->stream[s].start = used;
        st = walk_stream(cc, s, buffer, file_blocks);
        memset(buffer, 0, BF_BLOCK);
        if (status_low(st)) return st;
        if (s < BF_FIRST_FIGURE) used += r->stream[s].got;
    }
    if (r->figures) st = sv->flush_file(r->figures);
    return st;
}

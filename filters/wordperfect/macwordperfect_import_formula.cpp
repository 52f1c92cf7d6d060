// macwordperfect_import_formula.cpp - Macintosh WordPerfect 3.x cell formulas: the file's postfix
// items become an expression tree, printed in the neutral infix form of the cell token.
#include <stdlib.h>
#include <string.h>

#include "macwordperfect_import.h"
#include "token_records.h"

namespace {

enum : uint8_t { K_OPERATOR = 0, K_OPERAND = 1 };
// ARG_TEXT leaves room for the longest text an 8-bit count can give, 255 characters, plus the
// terminating zero.
enum : uint16_t { MAX_NODES = 128, POOL = 4096, ARG_TEXT = 256 };
enum : uint8_t { FN_ARG_NEXT = 22, FN_RANGE = 48 };

struct Node {
    uint8_t kind;
    int16_t left, right;  // children of an operator, -1 = none
    // A node's bytes are the pool range from at up to at + length. Length stays 0 until close_node
    // runs.
    uint16_t at, length;  // its bytes in the pool
};

struct Work {
    Node nodes[MAX_NODES];
    uint16_t count;
    uint8_t pool[POOL];
    uint16_t used;
    bool overflow;
};

void add(Work* w, uint8_t b)
{
    if (w->used >= POOL) {
        w->overflow = true;
        return;
    }
    w->pool[w->used++] = b;
}

// Records the current end of the pool as the node's start, so it must be called before the node's
// bytes are added. With the table full it returns -1 and sets overflow, which makes the decoder
// give up the formula.
int16_t new_node(Work* w, uint8_t kind)
{
    if (w->count >= MAX_NODES) {
        w->overflow = true;
        return -1;
    }
    Node& n = w->nodes[w->count];
    n.kind = kind;
    n.left = n.right = -1;
    n.at = w->used;
    n.length = 0;
    return (int16_t)w->count++;
}

void close_node(Work* w, int16_t i)
{
    if (i >= 0) w->nodes[i].length = (uint16_t)(w->used - w->nodes[i].at);
}

struct Out {
    uint8_t* p;
    uint16_t n, size;
    bool overflow;
};

void out(Out* o, uint8_t b)
{
    if (o->n >= o->size) {
        o->overflow = true;
        return;
    }
    o->p[o->n++] = b;
}

// Infix: a left operator child with another first byte and every right operator child in brackets.
void print(const Work* w, int16_t i, Out* o, unsigned depth)
{
    if (i < 0 || depth > MAX_NODES) return;
    const Node& n = w->nodes[i];
    const uint8_t* bytes = w->pool + n.at;
    if (n.kind == K_OPERATOR) {
        const Node* l = n.left >= 0 ? &w->nodes[n.left] : nullptr;
        bool lb = l && l->kind == K_OPERATOR && l->length && n.length && w->pool[l->at] != bytes[0];
        if (lb) out(o, FORMULA_OPEN);
        print(w, n.left, o, depth + 1);
        if (lb) out(o, FORMULA_CLOSE);
    }
    for (uint16_t k = 0; k < n.length; ++k) out(o, bytes[k]);
    if (n.kind == K_OPERATOR) {
        bool rb = n.right >= 0 && w->nodes[n.right].kind == K_OPERATOR;
        if (rb) out(o, FORMULA_OPEN);
        print(w, n.right, o, depth + 1);
        if (rb) out(o, FORMULA_CLOSE);
    }
}

// Turns three input bytes into four: the big-endian 16-bit value is stored low byte first, then
// the single byte is sign-extended to 16 bits. For example FE 00 05 becomes 05 00 FE FF.
void reference(Work* w, const uint8_t* p)
{
    uint8_t x = p[0];
    uint16_t v = (uint16_t)(p[1] << 8 | p[2]);
    add(w, (uint8_t)v);
    add(w, (uint8_t)(v >> 8));
    add(w, x);
    add(w, (x & 0x80) ? 0xFF : 0);
}

}  // namespace

// Reads the items left to right, keeping finished subtrees on a stack, and prints the top one into
// dst. Returns the number of bytes written, or 0 when allocation fails, an item is unknown,
// nothing was built, or a table, the pool or dst overflows. After a 0, dst may already hold part
// of the output.
uint16_t mw_decode_formula(const uint8_t* in, uint16_t in_length, uint8_t* dst, uint16_t dst_size)
{
    Work* w = nullptr;
    if (status_low(mw_cc->services->allocate((void**)&w, sizeof(Work)))) return 0;
    w->count = 0;
    w->used = 0;
    w->overflow = false;
    // Cannot overrun: each push stores a newly created node, and new_node hands out at most
    // MAX_NODES.
    int16_t stack[MAX_NODES];
    uint16_t depth = 0;
    uint16_t i = 0;
    bool bad = false;
    while (i < in_length && !bad && !w->overflow) {
        uint8_t code = in[i++];
        int16_t node = -1;
        if (code >= 1 && code <= 5) {
            node = new_node(w, K_OPERATOR);
            add(w, code);
        } else if (code == 6) {
            // Produces no node, so it must skip the code below, where a node of -1 ends the loop.
            continue;
        } else if (code == 7) {
            // A cut-off item ends the loop without setting bad, so what was built before it is
            // still printed.
            if (in_length - i < 6) break;
            node = new_node(w, K_OPERAND);
            add(w, FN_RANGE);
            reference(w, in + i);
            reference(w, in + i + 3);
            i = (uint16_t)(i + 6);
        } else if (code == 8) {
            if (in_length - i < 3) break;
            node = new_node(w, K_OPERAND);
            add(w, FORMULA_CELL_REF);
            reference(w, in + i);
            i = (uint16_t)(i + 3);
        } else if (code == 9) {
            if (in_length - i < 11) break;
            // Skips ten bytes; the eleventh is the length of the number's text, from which the
            // value is parsed.
            i = (uint16_t)(i + 10);
            uint8_t n = in[i++];
            if (n > in_length - i) n = (uint8_t)(in_length - i);
            char text[ARG_TEXT];
            for (uint8_t k = 0; k < n; ++k) text[k] = (char)in[i + k];
            text[n] = 0;
            double value = strtod(text, nullptr);
            uint8_t b[8];
            memcpy(b, &value, 8);
            node = new_node(w, K_OPERAND);
            add(w, FORMULA_NUMBER);
            for (uint8_t x : b) add(w, x);
            add(w, n);
            add(w, 0);
            for (uint8_t k = 0; k < n; ++k) add(w, (uint8_t)text[k]);
            i = (uint16_t)(i + n);
        } else if (code >= 10 && code <= 12) {
            static const uint8_t TOTALS[3] = {0xA1, 0xA3, 0xA5};
            node = new_node(w, K_OPERATOR);
            add(w, TOTALS[code - 10]);
        } else if (code == 13 || code == 14) {
            // A function: its arguments are the items before it, in their order.
            if (i >= in_length) break;
            uint8_t a = in[i++];
            if (a > depth) a = (uint8_t)depth;
            // Made an operand although it has arguments, so that it pops no children and is never
            // bracketed.
            node = new_node(w, K_OPERAND);
            uint8_t fn = code == 13 ? 12 : 7;
            add(w, fn);
            if (fn == 12) add(w, 10);
            for (uint16_t k = (uint16_t)(depth - a); k < depth && node >= 0; ++k) {
                // Arguments are flattened straight into the free end of the pool, becoming part of
                // the function's own bytes. With depth 5 and a = 2, stack[3] is followed by
                // FN_ARG_NEXT and stack[4] by FORMULA_CLOSE.
                Out o = {w->pool + w->used, 0, (uint16_t)(POOL - w->used), false};
                print(w, stack[k], &o, 0);
                if (o.overflow) w->overflow = true;
                w->used = (uint16_t)(w->used + o.n);
                add(w, k + 1 == depth ? (uint8_t)FORMULA_CLOSE : (uint8_t)FN_ARG_NEXT);
            }
            depth = (uint16_t)(depth - a);
        } else {
            bad = true;  // an item whose size is not known: the formula is not kept
            break;
        }
        close_node(w, node);
        if (node < 0) break;
        if (w->nodes[node].kind == K_OPERATOR) {
            // The top of the stack is the later operand, so right is taken first. A lone operand
            // becomes the right child, and the operator prints in front of it.
            if (depth) w->nodes[node].right = stack[--depth];
            if (depth) w->nodes[node].left = stack[--depth];
        }
        stack[depth++] = node;
    }
    uint16_t length = 0;
    if (!bad && !w->overflow && depth) {
        Out o = {dst, 0, dst_size, false};
        print(w, stack[depth - 1], &o, 0);
        if (!o.overflow) length = o.n;
    }
    mw_cc->services->release((void**)&w);
    return length;
}

// wp5_formula.cpp - WordPerfect 5.1 cell formulas: decoding the file's postfix form into the
// neutral infix form (expression tree, then printing), and encoding the neutral form back.
#include "wp5_formula.h"

#include <stdlib.h>
#include <string.h>

// File form:
//   0x01 0x02 (low precedence), 0x03 0x04 (high): binary operators after their two operands
//   0x05 unary minus after its operand
//   0xA6 + 4 bytes: cell reference; 0x81..0xA0: small reference byte - 0x81
//   0xC0..0xCF + 3 bytes: up to 7 decimal nibbles (low nibble of the first byte, then high and low
//   of each next byte); nibble 1..10 = digit 0..9, 14 = '.', 15 = end
//   first byte 0xA1 / 0xA3 / 0xA5: a column total of kind 1 / 2 / 3; first byte 0xD0: zero
enum : uint8_t { F_CELL_REF = 0xA6, F_NUMBER_FIRST = 0xC0, F_NUMBER_LAST = 0xCF, F_ZERO = 0xD0,
                 // F_NIBBLE_POINT and F_NIBBLE_END lie outside 1..10, so a nibble is recognised
                 // without knowing its position. F_PAD fills the number bytes left over after the
                 // end mark, because the decoder steps over three bytes after the first whatever
                 // they hold.
                 F_SMALL_REF_BASE = 0x81, F_NIBBLE_POINT = 14, F_NIBBLE_END = 15, F_PAD = 0x01 };
enum : uint16_t { FILE_FORMULA_MAX = 256 };

static bool is_binary(uint8_t op) { return op >= FORMULA_ADD_1 && op <= FORMULA_MUL_4; }
// The last value, 4, is for the unary minus, which binds tighter than both binary levels. Callers
// pass operators only, never operands.
static int precedence(uint8_t op) { return op <= FORMULA_ADD_2 ? 2 : op <= FORMULA_MUL_4 ? 3 : 4; }

// ---- decoding -----------------------------------------------------------------------------------

struct Node {
    uint8_t op;      // 1..5, or 0 for an operand
    uint8_t pos;     // operand: its first byte in the file form
    uint8_t left;    // binary: left child; unary: the operand
    uint8_t right;
};

// Output state of one decode: n is both the next write position in out and the final length, and
// overflow stays set once a byte has been refused.
struct Printer {
    const uint8_t* src;
    uint16_t src_length;
    const Node* nodes;
    uint8_t* out;
    uint16_t n;
    bool overflow;
};

// Bytes beyond CELL_FORMULA_MAX are dropped while the tree walk runs on; wp5_decode_formula() then
// throws the whole result away, so a truncated formula is never left in the cell.
static void put(Printer* p, uint8_t b)
{
    if (p->n >= CELL_FORMULA_MAX) {
        p->overflow = true;
        return;
    }
    p->out[p->n++] = b;
}

// Past the end of the source this yields 0xF0, whose high nibble is the end mark, so a number cut
// off by the end of the formula stops at its last complete byte.
static uint8_t src_byte(const Printer* p, uint32_t i) { return i < p->src_length ? p->src[i] : F_NIBBLE_END << 4; }

// Bytes C2 3E 4F give the nibbles 2, 3, 14, 4, 15 and so the text "12.3". The output is the
// marker, the 8 bytes of the double, a two-byte length with the low byte first, then the text: 15
// bytes here. encode_number() works from the text alone, so the text must be kept exact.
static void print_number(Printer* p, uint8_t pos)
{
    char text[8];
    uint16_t count = 0;
    for (unsigned k = 0; k < 7; ++k) {
        // Nibble 0 is in the first byte, 1 and 2 in the next, 3 and 4 in the one after, and so on;
        // odd k takes the high half.
        uint8_t b = src_byte(p, pos + (k + 1) / 2);
        uint8_t nibble = k == 0 ? (b & 0x0F) : (k & 1) ? (b >> 4) : (b & 0x0F);
        if (nibble == F_NIBBLE_END) break;
        text[count++] = nibble == F_NIBBLE_POINT ? '.' : (char)('0' + nibble - 1);
    }
    text[count] = 0;
    bool zero = true;
    for (unsigned k = 0; k < count; ++k)
        if (text[k] != '0' && text[k] != '.') zero = false;
    // Any spelling of zero, such as "0" or "0.00", becomes the one-byte FORMULA_ZERO, so its
    // original text is not kept.
    if (zero) {
        put(p, FORMULA_ZERO);
        return;
    }
    double value = strtod(text, nullptr);
    uint8_t bytes[8];
    memcpy(bytes, &value, 8);
    put(p, FORMULA_NUMBER);
    for (uint8_t b : bytes) put(p, b);
    put(p, (uint8_t)count);
    put(p, (uint8_t)(count >> 8));
    for (unsigned k = 0; k < count; ++k) put(p, (uint8_t)text[k]);
}

// Recursion ends because build_tree() stores children before their parent, which rules out cycles.
static void print_node(Printer* p, uint8_t index)
{
    const Node& node = p->nodes[index];
    if (is_binary(node.op)) {
        const Node& l = p->nodes[node.left];
        const Node& r = p->nodes[node.right];
        // A left operand of the same level needs no parentheses, since the infix form is read from
        // left to right. With 81 82 01 83 03 the low-precedence sum sits under a high-precedence
        // operator and is wrapped.
        bool wrap_left = is_binary(l.op) && precedence(l.op) != precedence(node.op);
        if (wrap_left) put(p, FORMULA_OPEN);
        print_node(p, node.left);
        if (wrap_left) put(p, FORMULA_CLOSE);
        put(p, node.op);
        // The right operand is wrapped whenever it is binary, even at equal precedence: a - (b -
        // c) would otherwise be read back as (a - b) - c.
        bool wrap_right = is_binary(r.op);
        if (wrap_right) put(p, FORMULA_OPEN);
        print_node(p, node.right);
        if (wrap_right) put(p, FORMULA_CLOSE);
        return;
    }
    if (node.op == FORMULA_NEGATE) {
        // Only a plain operand (op 0) follows the minus directly; a nested minus is wrapped too.
        bool wrap = p->nodes[node.left].op != 0;
        put(p, FORMULA_NEGATE);
        if (wrap) put(p, FORMULA_OPEN);
        print_node(p, node.left);
        if (wrap) put(p, FORMULA_CLOSE);
        return;
    }
    uint8_t b = p->src[node.pos];
    if (b == F_CELL_REF) {
        put(p, FORMULA_CELL_REF);
        for (unsigned k = 1; k <= 4; ++k) put(p, src_byte(p, node.pos + k));
    } else if (b < 0xA1) {
        put(p, FORMULA_SMALL_REF);
        put(p, 0);
        put(p, 0);
        // Adding 127 and cutting to eight bits equals subtracting 0x81: 0x81 gives 0 and 0xA0
        // gives 31.
        put(p, (uint8_t)(b + 127));
        put(p, 0);
    } else {
        print_number(p, node.pos);
    }
}

// Builds the tree; returns the root, or -1 when the bytes are not a well-formed formula.
static int build_tree(const uint8_t* f, uint16_t n, Node* nodes, uint8_t* stack)
{
    // Each pass consumes at least one byte and makes one node, so n entries are enough for both
    // nodes and stack.
    int count = 0, depth = 0;
    for (uint16_t i = 0; i < n; ++i) {
        uint8_t b = f[i];
        Node node = {0, 0, 0, 0};
        if (is_binary(b)) {
            if (depth < 2) return -1;
            node.op = b;
            // The operand pushed last is the right one, so it has to be popped first.
            node.right = stack[--depth];
            node.left = stack[--depth];
        } else if (b == FORMULA_NEGATE) {
            if (depth < 1) return -1;
            node.op = b;
            node.left = stack[--depth];
        } else {
            node.pos = (uint8_t)i;
            // These steps add to the loop's own, making 5 bytes for a cell reference and 4 for a
            // number. They may pass n when the operand is cut off; the printer reads its bytes
            // through src_byte().
            if (b == F_CELL_REF) i += 4;
            else if (b >= F_NUMBER_FIRST && b <= F_NUMBER_LAST) i += 3;
        }
        nodes[count] = node;
        stack[depth++] = (uint8_t)count++;
    }
    return depth > 0 ? stack[depth - 1] : -1;
}

void wp5_decode_formula(TableCellRecord* cell, uint16_t n, Wp5Allocate allocate, Wp5Release release)
{
    cell->formula_length = 0;
    if (n == 0) return;
    // Node positions, child links and stack entries are single bytes, so a longer formula could
    // not be indexed.
    if (n > 255) n = 255;
    uint8_t first = cell->formula[0];
    if (first == 0xA1 || first == 0xA3 || first == 0xA5) {
        // 0xA1, 0xA3 and 0xA5 give kinds 1, 2 and 3. wp5_encode_formula() accepts these nine bytes
        // only in exactly this layout.
        const uint8_t total[9] = {FORMULA_COLUMN_TOTAL, 1, (uint8_t)((first - 0xA1) / 2 + 1), 1, FORMULA_CELL_REF,
                                  0, 0, 0, 0};
        memcpy(cell->formula, total, 9);
        memset(cell->formula + 9, 0, n > 9 ? n - 9 : 0);
        cell->formula_length = 9;
        return;
    }
    if (first == F_ZERO) {
        memset(cell->formula, 0, n);
        cell->formula[0] = FORMULA_ZERO;
        cell->formula_length = 1;
        return;
    }
    // Work area: the file bytes, the nodes (one per byte at most) and the node stack.
    uint32_t size = n + (uint32_t)n * sizeof(Node) + n + 8;
    void* work = nullptr;
    if (status_low(allocate(&work, size)) != 0 || !work) return;
    uint8_t* src = (uint8_t*)work;
    // Node consists of bytes only and has no alignment needs, so the array may start at any offset
    // behind the n source bytes.
    Node* nodes = (Node*)(src + n);
    uint8_t* stack = (uint8_t*)(nodes + n);
    // The result is printed into the same buffer the file bytes came from, so they must be saved
    // before it is cleared.
    memcpy(src, cell->formula, n);
    memset(cell->formula, 0, CELL_FORMULA_MAX);
    int root = build_tree(src, n, nodes, stack);
    if (root >= 0) {
        Printer p = {src, n, nodes, cell->formula, 0, false};
        print_node(&p, (uint8_t)root);
        // On overflow the length stays 0 as set on entry, which is how the caller sees that no
        // formula was produced.
        if (p.overflow) memset(cell->formula, 0, CELL_FORMULA_MAX);
        else cell->formula_length = p.n;
    }
    release(&work);
}

// ---- encoding -----------------------------------------------------------------------------------

struct Writer {
    uint8_t out[FILE_FORMULA_MAX + 16];
    uint16_t n;
    bool failed;
};

static void emit(Writer* w, uint8_t b)
{
    if (w->n >= FILE_FORMULA_MAX) {
        w->failed = true;
        return;
    }
    w->out[w->n++] = b;
}

// "12.3" becomes C2 3E 4F 01: the first digit goes into the low half of the lead byte, then two
// nibbles per byte, the end mark and padding. A minus sign is not part of the number; it is
// written afterwards as a postfix unary minus, so "-5" becomes C6 F0 01 01 05.
static void encode_number(Writer* w, const uint8_t* text, uint16_t count)
{
    uint8_t nibbles[7];
    unsigned used = 0;
    bool negative = false;
    for (uint16_t k = 0; k < count; ++k) {
        uint8_t c = text[k];
        if (c == '-') {
            negative = true;
            continue;
        }
        uint8_t nib;
        if (c == '.') nib = F_NIBBLE_POINT;
        else if (c >= '0' && c <= '9') nib = (uint8_t)(c - '0' + 1);
        else continue;
        if (used < 7) nibbles[used++] = nib;
    }
    uint8_t packed[4] = {F_PAD, F_PAD, F_PAD, F_PAD};
    // With seven nibbles the number fills its four bytes and carries no end mark; a shorter one
    // counts the mark as one more nibble.
    unsigned total = used < 7 ? used + 1 : 7;
    if (used < 7) nibbles[used] = F_NIBBLE_END;
    packed[0] = (uint8_t)(F_NUMBER_FIRST | nibbles[0]);
    for (unsigned k = 1; k < total; k += 2) {
        uint8_t hi = nibbles[k];
        uint8_t lo = k + 1 < total ? nibbles[k + 1] : 0;
        packed[(k + 1) / 2] = (uint8_t)(hi << 4 | lo);
    }
    for (uint8_t b : packed) emit(w, b);
    if (negative) emit(w, FORMULA_NEGATE);
}

// Converts infix to postfix with an operator stack: operands go out at once, operators wait until
// one of lower or equal precedence, a closing parenthesis or the end releases them. The caller's
// buffer is overwritten only after success, so a return of 0 leaves it as it was.
uint16_t wp5_encode_formula(uint8_t* formula, uint16_t length)
{
    if (length == 0 || length > CELL_FORMULA_MAX) return 0;
    uint8_t src[CELL_FORMULA_MAX];
    memcpy(src, formula, length);
    if (src[0] == FORMULA_COLUMN_TOTAL) {
        static const uint8_t tail[6] = {1, FORMULA_CELL_REF, 0, 0, 0, 0};
        if (length != 9 || src[1] != 1 || src[2] >= 4 || memcmp(src + 3, tail, 6) != 0) return 0;
        // The reverse of the decoder's mapping: kinds 1, 2 and 3 give 0xA1, 0xA3 and 0xA5.
        formula[0] = (uint8_t)((2 * src[2] - 1) | 0xA0);
        return 1;
    }
    Writer w;
    w.n = 0;
    w.failed = false;
    // Adding 2 puts operators at 3 to 7, clear of the parenthesis mark. Each input byte pushes at
    // most one entry, so the stack cannot outgrow the input.
    uint8_t stack[CELL_FORMULA_MAX];  // operator + 2, or 1 for an open parenthesis
    unsigned depth = 0;
    for (uint16_t i = 0; i < length && !w.failed;) {
        uint8_t b = src[i];
        if (b >= FORMULA_ADD_1 && b <= FORMULA_NEGATE) {
            // Equal precedence also pops, which makes operators group to the left: a 01 b 02 c is
            // written a b 01 c 02. In a 01 b 03 c the 01 stays below and comes out last.
            while (depth > 0 && stack[depth - 1] != 1 && precedence((uint8_t)(stack[depth - 1] - 2)) >= precedence(b))
                emit(&w, (uint8_t)(stack[--depth] - 2));
            stack[depth++] = (uint8_t)(b + 2);
            i += 1;
        } else if (b == FORMULA_OPEN) {
            stack[depth++] = 1;
            i += 1;
        } else if (b == FORMULA_CLOSE) {
            while (depth > 0 && stack[depth - 1] != 1) emit(&w, (uint8_t)(stack[--depth] - 2));
            if (depth > 0) --depth;
            i += 1;
        } else if (b == FORMULA_NUMBER) {
            // The fixed 11 bytes must be present before the length inside them is read; the second
            // test then covers the text.
            if (i + 11u > length) return 0;
            uint16_t count = (uint16_t)(src[i + 9] | src[i + 10] << 8);
            if (i + 11u + count > length) return 0;
            encode_number(&w, src + i + 11, count);
            i = (uint16_t)(i + 11 + count);
        } else if (b == FORMULA_ZERO) {
            // Zero is written as an ordinary number, digit 0 and end mark, because the decoder
            // takes F_ZERO as zero only when it is the formula's first byte.
            static const uint8_t zero[4] = {0xC1, 0xF0, F_PAD, F_PAD};
            for (uint8_t z : zero) emit(&w, z);
            i += 1;
        } else if (b == FORMULA_CELL_REF) {
            if (i + 5u > length) return 0;
            emit(&w, F_CELL_REF);
            for (unsigned k = 1; k <= 4; ++k) emit(&w, src[i + k]);
            i += 5;
        } else if (b == FORMULA_SMALL_REF) {
            if (i + 5u > length) return 0;
            uint16_t v = (uint16_t)(src[i + 3] | src[i + 4] << 8);
            // The file has one byte for this reference, so only values 0 to 31 fit, as 0x81 to
            // 0xA0.
            if (src[i + 1] != 0 || src[i + 2] != 0 || v >= 32) return 0;
            emit(&w, (uint8_t)(v + F_SMALL_REF_BASE));
            i += 5;
        } else {
            return 0;
        }
    }
    while (depth > 0) {
        uint8_t top = stack[--depth];
        // A parenthesis still open at the end is dropped without output.
        if (top != 1) emit(&w, (uint8_t)(top - 2));
    }
    if (w.failed || w.n == 0) return 0;
    memcpy(formula, w.out, w.n);
    // Clears what remains of the longer neutral form behind the file bytes.
    if (w.n < length) memset(formula + w.n, 0, length - w.n);
    return w.n;
}

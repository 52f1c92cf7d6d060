// queued_emit.h - token emission that can defer tokens into lists and replay them later in order.
// For readers that meet stories (headers, footers, notes) before the place where the stream needs them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "conv.h"

enum : uint8_t {
    QE_LISTS = 8,       // deferral lists at most
    QE_HANDLES = 2,     // stream handles a node carries at most
    QE_NODE_HEAD = 6,   // code, sub-code, length, count
    QE_NODE_MAX = QE_NODE_HEAD + (sizeof(void*) * QE_HANDLES) + 2 * sizeof(void*),  // handles, data and next pointers
};

// Member variations.
enum : uint8_t {
    QE_REPLAY_STOPS_AT_FAILURE = 0x01,  // a failed put ends the replay (the rest of the list is freed)
    QE_CLOSE_SECOND_STREAM = 0x02,      // after each replayed node, close a stream the receiver left in the
                                        // second handle's variable (one it took is null there already)
    QE_FLUSH_REPLAYS_FIRST = 0x04,      // flush_text replays pending lists before it puts the text
    QE_SKIP_INNER_HF = 0x08,            // a 213 token neither first nor last of its list is not put again
    QE_SKIP_LAST_HARD_RETURN = 0x10,    // a hard return that ends its list is not put again
};

// The member's settings, filled by the filter (usually a file-scope constant). The members':
//   filter           handles  flags
//   winword2_import  2        QE_REPLAY_STOPS_AT_FAILURE (a stream handed over in a replayed token is
//                             the receiver's: it closes none after the put)
//   winword1_import  1        0 (it saves and restores its character formatting around replay_pending_lists)
//   winword6_import  2        QE_CLOSE_SECOND_STREAM
//   rtf_import       0        QE_FLUSH_REPLAYS_FIRST
//   worddos_import   0        QE_SKIP_INNER_HF, mask_bits 16 (write_import shares its reader and settings)
//   write_import     0        as worddos_import
//   atmarkup_import  0        QE_SKIP_LAST_HARD_RETURN (its status is QueuedEmitState.status)
// List counts and kinds are the reader's own. A filter links either this kit or the small import kit.
struct QueuedEmitConfig {
    uint16_t state_offset;   // offsetof(the filter's state, its QueuedEmitState)
    uint8_t handle_count;    // stream handles per node: 0, 1 or 2 (the node size follows from it)
    uint8_t list_count;      // deferral lists used, 1..8
    uint8_t mask_bits;       // width of the replayed-kinds mask: 8 or 16
    uint8_t flags;           // QE_ bits
    // Where in the filter's state block the stream variables live that node handle k is
    // restored into when its token is replayed.
    uint16_t handle_var_offset[QE_HANDLES];
};

#pragma pack(push, 1)
// The kit's part of the filter's state block. Zero-filled is its start state.
struct QueuedEmitState {
    uint8_t deferring;       // tokens are stored, not put
    uint8_t filling;         // the list being filled
    uint8_t* tail;           // its last node (or its head)
    uint8_t heads[QE_LISTS][QE_NODE_MAX];  // each a node whose next is the list's first; sub-code = the list's kind
    uint16_t replayed_mask;  // bit k: a list whose first token has sub-code k was put
    uint8_t pending_lists;   // the filter's flag: lists wait for replay
    uint8_t pending_front;   // the filter's flag: lists 0 and 4 wait for replay
    uint16_t status;         // first failed put or allocation of the kit
    uint8_t* text_start;     // the text run being built: text_start .. text_ptr in the token data
    uint8_t* text_ptr;
};
#pragma pack(pop)

// Binds the kit to the running conversion; call at every entry after the state block exists.
void queued_bind(ConvControl* cc, const QueuedEmitConfig* config);
QueuedEmitState* queued_state(void);

void set_deferral(bool on);
void select_deferral_list(uint8_t list);  // later deferred tokens go to the end of this list
void set_deferral_list_kind(uint8_t list, uint8_t kind);
bool deferral_list_empty(uint8_t list);
// The handle field k of the node just deferred, for a token that hands over a stream; null when
// nothing was deferred or the node form has no such field.
HostFile** deferred_handle(uint8_t k);

// Puts the token (code, sub-code, count data bytes of TokenRecord.data) or defers a copy.
Status emit_token(uint8_t code, uint8_t sub_code, uint16_t count);
// Puts the text run text_start .. text_ptr and rewinds text_ptr.
Status flush_text(void);
// Puts (or defers again) one list in order and frees it node by node.
Status replay_deferred_tokens(uint8_t list);
// The decision point: replays what is pending and clears the pending flags.
Status replay_pending_lists(void);
// Frees every list that was not replayed: node data, node stream handles, nodes. For the terminate callback.
void release_deferred_lists(void);

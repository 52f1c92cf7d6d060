// queued_emit_test.cpp - queued token emission driven directly: deferral and replay in order, lists,
// stream handles, the decision routine, replay rules, text runs and failing allocations and puts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit_harness.h"
#include "queued_emit.h"
#include "tokens.h"

namespace {

#pragma pack(push, 1)
// Drives the queued emission kit without an import filter. Queue allocates this state through a
// KitHarness and binds the kit to it; tests then defer tokens into lists, switch deferral off,
// replay, and compare the recorded puts with expect_puts. Tokens pass through the harness's one
// data buffer, which a successful emit leaves cleared for the next. The tests call finish(), whose
// count of blocks still live shows a leak.
struct ProbeState {
    uint8_t own;
    HostFile* picture;  // the filter's stream variables that node handles come from
    HostFile* object;
    QueuedEmitState q;
};
#pragma pack(pop)

// Both variable offsets are filled in whatever the handle count, so callers vary only the count
// and the flags.
QueuedEmitConfig config_for(uint8_t handles, uint8_t flags = 0)
{
    QueuedEmitConfig c{};
    c.state_offset = offsetof(ProbeState, q);
    c.handle_count = handles;
    c.list_count = 8;
    c.mask_bits = 8;
    c.flags = flags;
    c.handle_var_offset[0] = offsetof(ProbeState, picture);
    c.handle_var_offset[1] = offsetof(ProbeState, object);
    return c;
}

// length and the size of data are independent: one goes into the token record, the other is the
// byte count given to emit_token. Data containing zero bytes must be built with an explicit size,
// since a plain literal would end at the first zero.
struct Token {
    uint8_t code, sub_code;
    uint16_t length;
    std::string data;  // count = its size
};

// Owns one harness, config and state block, and binds the kit to them by address. The kit's
// functions take no context, so a Queue has to stay where it was built, and the last one bound is
// the one they act on.
struct Queue {
    KitHarness h;
    QueuedEmitConfig cfg;
    ProbeState* st;
    explicit Queue(QueuedEmitConfig c, const FaultPlan& f = FaultPlan()) : h(f), cfg(c)
    {
        // The longest data compared is 20 bytes, so 24 also records at least four bytes after it,
        // which expect_puts requires to be zero.
        h.kept = 24;
        st = (ProbeState*)h.allocate_state(true, sizeof(ProbeState));
        queued_bind(&h.cc, &cfg);
    }
    Status emit(const Token& t)
    {
        // Only the data's own bytes are written; the rest of the buffer is expected to be zero
        // already from the previous emit.
        memcpy(h.buffer, t.data.data(), t.data.size());
        h.token.length = t.length;
        return emit_token(t.code, t.sub_code, (uint16_t)t.data.size());
    }
    // Frees what a terminate callback frees and the state; what remains leaked.
    size_t finish()
    {
        // The lists hang from the state block, so they must go first; once it is released there is
        // nothing to find them by.
        release_deferred_lists();
        h.services.release(&h.cc.import_state);
        return h.live_blocks();
    }
};

std::vector<Token> sample_tokens()
{
    return {
        {TK_TEXT, 0, 3, "abc"},
        {TK_HARD_RETURN, 0, 0, ""},
        {TK_GROUP_HF, TK_HF_HEADER_A, 5, ""},  // a length and no data bytes
        {TK_ATTR_ON, 0, 0, "\x0C"},
        {TK_GROUP_PAGEFMT, TK_PAGEFMT_TB_MARGINS, 0, std::string("\xD0\x02\xA0\x05", 4)},
        {TK_TEXT, 0, 20, "twenty bytes of text"},
    };
}

// Compares puts in order, padding the wanted data with zeros up to `kept` so that bytes left over
// from an earlier, longer token are caught. No wanted data may be longer than kept, or the padding
// size would wrap around.
void expect_puts(const KitHarness& h, const std::vector<Token>& want, const char* what)
{
    // A failed size check leaves only this helper, before puts[i] could be read past its end; the
    // calling test goes on.
    ASSERT_EQ(h.puts.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(h.puts[i].code, want[i].code) << what << " #" << i;
        EXPECT_EQ(h.puts[i].sub_code, want[i].sub_code) << what << " #" << i;
        EXPECT_EQ(h.puts[i].length, want[i].length) << what << " #" << i;
        std::string expected = want[i].data + std::string(h.kept - want[i].data.size(), '\0');
        EXPECT_EQ(h.puts[i].data, expected) << what << " #" << i;
    }
}

TEST(QueuedEmit, DeferredTokensReplayInOrderWithTheirLengthsAndData)
{
    for (uint8_t handles : {0, 1, 2}) {
        Queue q(config_for(handles));
        set_deferral(true);
        select_deferral_list(3);
        for (const Token& t : sample_tokens()) {
            EXPECT_EQ(q.emit(t), ST_OK);
            // Deferring uses up the token just as a put does: length and data are zero afterwards,
            // so the next token can be built without clearing anything.
            EXPECT_EQ(q.h.token.length, 0);
            for (int i = 0; i < 24; i++) ASSERT_EQ(q.h.buffer[i], 0);
        }
        EXPECT_TRUE(q.h.puts.empty()) << "deferral on: no put at all";
        set_deferral(false);
        EXPECT_EQ(replay_deferred_tokens(3), ST_OK);
        expect_puts(q.h, sample_tokens(), "replay");
        EXPECT_TRUE(deferral_list_empty(3));
        EXPECT_EQ(q.finish(), 0u);
    }
}

TEST(QueuedEmit, WithDeferralOffEveryEmitIsOnePut)
{
    Queue q(config_for(0));
    for (const Token& t : sample_tokens()) EXPECT_EQ(q.emit(t), ST_OK);
    expect_puts(q.h, sample_tokens(), "direct");
    EXPECT_EQ(q.finish(), 0u);
}

// After a put the token's own data bytes are zero again and the bytes after them are untouched,
// for every way of clearing: record sizes that take no call, those around each width, longer runs.
TEST(QueuedEmit, APutClearsExactlyTheTokensDataBytes)
{
    for (uint16_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 451, 2048}) {
        Queue q(config_for(0));
        // The non-zero fill shows errors in both directions. With count 3, bytes 0 to 2 must
        // become zero and byte 3 must still be 0xA5.
        memset(q.h.buffer, 0xA5, sizeof q.h.buffer);
        EXPECT_EQ(emit_token(TK_TEXT, 0, count), ST_OK);
        for (uint32_t i = 0; i < TOKEN_BUFFER_SIZE; i++)
            ASSERT_EQ(q.h.buffer[i], i < count ? 0 : 0xA5) << "count " << count << ", byte " << i;
        EXPECT_EQ(q.finish(), 0u);
    }
}

// Coming back to a list appends to its end: the nodes already in it stay linked.
TEST(QueuedEmit, ReselectingAListKeepsItsNodes)
{
    Queue q(config_for(0));
    std::vector<Token> t = sample_tokens();
    set_deferral(true);
    select_deferral_list(1);
    q.emit(t[0]);
    select_deferral_list(2);
    q.emit(t[1]);
    select_deferral_list(1);
    q.emit(t[3]);
    set_deferral(false);
    replay_deferred_tokens(1);
    replay_deferred_tokens(2);
    // List 1 holds tokens 0 and 3 and list 2 holds token 1, so the puts come as 0, 3, 1 and not in
    // the order of the emits.
    expect_puts(q.h, {t[0], t[3], t[1]}, "lists 1 then 2");
    EXPECT_EQ(q.finish(), 0u);
}

TEST(QueuedEmit, ReplayWithDeferralOnMovesTheTokensIntoTheListBeingFilled)
{
    struct {
        const char* name;
        uint8_t into;  // the list being filled during the replay of list 0
    } cases[] = {{"into another list", 5}, {"into the replayed list itself", 0}};
    // In the second case the replay adds to the very list it is reading. It must stop after the
    // six original tokens and not follow the ones it appends; the exact count in expect_puts would
    // also show duplicates.
    for (auto& c : cases) {
        Queue q(config_for(0));
        set_deferral(true);
        select_deferral_list(0);
        for (const Token& t : sample_tokens()) q.emit(t);
        select_deferral_list(c.into);
        EXPECT_EQ(replay_deferred_tokens(0), ST_OK) << c.name;
        EXPECT_TRUE(q.h.puts.empty()) << c.name;
        EXPECT_FALSE(deferral_list_empty(c.into)) << c.name;
        set_deferral(false);
        replay_deferred_tokens(c.into);
        expect_puts(q.h, sample_tokens(), c.name);
        EXPECT_EQ(q.finish(), 0u) << c.name;
    }
}

TEST(QueuedEmit, AReplayedTokenFindsItsStreamHandlesBackInTheFilterVariables)
{
    Queue q(config_for(2, QE_CLOSE_SECOND_STREAM));
    HostFile* picture = nullptr;
    HostFile* object = nullptr;
    q.h.services.open_file(&picture, nullptr, FILE_WRITE);
    q.h.services.open_file(&object, nullptr, FILE_WRITE);
    set_deferral(true);
    // deferred_handle reaches into the token just deferred, so the handles can be filled in only
    // after this emit.
    q.emit({TK_GROUP_DOC, 8, 0, std::string("\0\0\0\0\1\0", 6)});
    *deferred_handle(0) = picture;
    *deferred_handle(1) = object;
    // on_put is a plain function pointer, so the lambda cannot capture anything and passes what it
    // saw through a static array.
    static HostFile* seen[2];
    seen[0] = seen[1] = nullptr;
    q.h.on_put = [](KitHarness* h) {
        ProbeState* s = (ProbeState*)h->cc.import_state;
        seen[0] = s->picture;
        seen[1] = s->object;
    };
    set_deferral(false);
    EXPECT_EQ(replay_deferred_tokens(0), ST_OK);
    EXPECT_EQ(seen[0], picture);
    EXPECT_EQ(seen[1], object);
    EXPECT_EQ(q.st->object, nullptr) << "the second stream is closed after the put";
    // Of the two streams only the second was closed by the replay. The first now belongs to the
    // filter's variable, and the test closes it itself.
    EXPECT_EQ(q.h.open_files(), 1u);
    q.h.services.close_file(&q.st->picture);
    EXPECT_EQ(q.finish(), 0u);
}

TEST(QueuedEmit, ListsNotReplayedAreFreedWithTheirStreams)
{
    Queue q(config_for(2));
    set_deferral(true);
    // Lists 0, 3 and 7 are the first, one in the middle and the last of the eight configured. Only
    // handle 0 of each token gets a stream, so releasing must also cope with the second handle
    // left unset.
    for (uint8_t list : {0, 3, 7}) {
        select_deferral_list(list);
        q.emit({TK_GROUP_DOC, 21, 0, std::string("\0\0\0\0\1\0", 6)});
        q.h.services.open_file(deferred_handle(0), nullptr, FILE_WRITE);
    }
    EXPECT_EQ(q.h.open_files(), 3u);
    EXPECT_EQ(q.finish(), 0u);
    EXPECT_EQ(q.h.open_files(), 0u);
}

TEST(QueuedEmit, TheDecisionRoutineReplaysListsZeroAndFourFirst)
{
    Queue q(config_for(0));
    // t[i] goes into list filled[i], and each list's kind is its number plus one: 3, 5, 1 and 7.
    // These differ from the sub-codes of the tokens inside, 1, 2, 3 and 5, so the mask shows which
    // of the two set or cleared a bit.
    const uint8_t filled[] = {2, 4, 0, 6};
    const Token t[] = {{TK_GROUP_HF, 1, 0, "\x01"}, {TK_GROUP_HF, 2, 0, "\x02"}, {TK_GROUP_HF, 3, 0, "\x03"},
                       {TK_GROUP_HF, 5, 0, "\x05"}};
    set_deferral(true);
    for (uint8_t i = 0; i < 4; i++) {
        select_deferral_list(filled[i]);
        set_deferral_list_kind(filled[i], (uint8_t)(filled[i] + 1));
        q.emit(t[i]);
    }
    set_deferral(false);
    q.st->q.replayed_mask = 0x80;  // list 6's kind (7) was replayed before
    // With pending_lists at 0, lists 2 and 6 wait. List 0 holds sub-code 3 and list 4 sub-code 2,
    // so bits 3 and 2 join bit 7, which stays because list 6 has not been replayed yet.
    EXPECT_EQ(replay_pending_lists(), ST_OK);
    expect_puts(q.h, {t[2], t[1]}, "lists 0 and 4");
    EXPECT_EQ(q.st->q.replayed_mask, 0x80 | 1 << 3 | 1 << 2);
    q.h.puts.clear();
    // Now lists 2 and 6 go out as well. Their kinds 3 and 7 clear those bits, their sub-codes 1
    // and 5 set theirs, and bit 2 remains from the first round, leaving bits 1, 2 and 5.
    q.st->q.pending_lists = 1;
    EXPECT_EQ(replay_pending_lists(), ST_OK);
    expect_puts(q.h, {t[0], t[3]}, "then the others in list order");
    EXPECT_EQ(q.st->q.pending_lists, 0);
    // A list's kind bit is cleared before its replay sets the bit of its first token's sub-code.
    EXPECT_EQ(q.st->q.replayed_mask, 1 << 1 | 1 << 2 | 1 << 5);
    for (uint8_t i = 0; i < QE_LISTS; i++) EXPECT_TRUE(deferral_list_empty(i));
    EXPECT_EQ(q.finish(), 0u);
}

TEST(QueuedEmit, ReplayRulesOfTheMembers)
{
    const Token hf0{TK_GROUP_HF, 0, 0, "\x01"}, hf1{TK_GROUP_HF, 1, 0, "\x02"}, hf2{TK_GROUP_HF, 2, 0, "\x03"};
    const Token text{TK_TEXT, 0, 2, "ab"}, ret{TK_HARD_RETURN, 0, 0, ""};
    // Position decides what is dropped. Of three header tokens only hf1, between the first and
    // last tokens of the list, goes; of two hard returns the one that starts the list stays and
    // the one that ends it goes.
    struct {
        const char* name;
        uint8_t flags;
        std::vector<Token> list, replayed;
    } cases[] = {
        {"no rule", 0, {hf0, hf1, hf2, ret}, {hf0, hf1, hf2, ret}},
        {"inner header tokens are dropped", QE_SKIP_INNER_HF, {hf0, hf1, text, hf2}, {hf0, text, hf2}},
        {"a closing hard return is dropped", QE_SKIP_LAST_HARD_RETURN, {ret, text, ret}, {ret, text}},
    };
    for (auto& c : cases) {
        Queue q(config_for(0, c.flags));
        set_deferral(true);
        for (const Token& t : c.list) q.emit(t);
        set_deferral(false);
        replay_deferred_tokens(0);
        expect_puts(q.h, c.replayed, c.name);
        EXPECT_EQ(q.finish(), 0u) << c.name;
    }
}

// Stores text as a filter does, directly at text_ptr, so nothing is emitted until flush_text.
// There is no check for room; it is meant for short strings.
void pend_text(Queue& q, const char* s)
{
    size_t n = strlen(s);
    memcpy(q.st->q.text_ptr, s, n);
    q.st->q.text_ptr += n;
}

TEST(QueuedEmit, FlushTextPutsTheRunAndMayReplayPendingListsFirst)
{
    // The note carries three data bytes of its own, so a replay that disturbed the waiting run
    // would show up in the bytes of the second put.
    const Token note{TK_GROUP_NOTE, 0, 0, std::string("\x05\x00\x07", 3)};
    const Token run{TK_TEXT, 0, 5, "hello"};
    struct {
        const char* name;
        uint8_t flags;
        std::vector<Token> puts;  // in the order of the puts
        bool list_left;
    } cases[] = {
        {"the run only", 0, {run}, true},
        {"pending lists first, the run intact after them", QE_FLUSH_REPLAYS_FIRST, {note, run}, false},
    };
    for (auto& c : cases) {
        Queue q(config_for(0, c.flags));
        set_deferral(true);
        q.emit(note);
        set_deferral(false);
        pend_text(q, "hello");
        EXPECT_EQ(flush_text(), ST_OK) << c.name;
        expect_puts(q.h, c.puts, c.name);
        EXPECT_EQ(q.st->q.text_ptr, q.st->q.text_start);
        EXPECT_EQ(deferral_list_empty(0), !c.list_left) << c.name;
        q.h.puts.clear();
        // The first flush moved text_ptr back to text_start, so a second one has no run to put.
        EXPECT_EQ(flush_text(), ST_OK);
        EXPECT_TRUE(q.h.puts.empty()) << "an empty run is not put";
        EXPECT_EQ(q.finish(), 0u);
    }
}

TEST(QueuedEmit, AFailedDeferralLeavesTheListAndTheTokenAsTheyWere)
{
    for (uint32_t n : {1u, 2u}) {  // the node, then its data block
        FaultPlan f;
        f.fail_allocation = n;
        Queue q(config_for(1), f);
        set_deferral(true);
        memcpy(q.h.buffer, "xyz", 3);
        q.h.token.length = 3;
        EXPECT_EQ(emit_token(TK_TEXT, 0, 3), HOST_NO_MEMORY) << n;
        EXPECT_TRUE(deferral_list_empty(0)) << n;
        // A failed deferral does not use up the token, unlike a successful one: its length and
        // bytes are still there.
        EXPECT_EQ(q.h.token.length, 3);
        EXPECT_EQ(memcmp(q.h.buffer, "xyz", 3), 0);
        // When the second allocation fails the node already exists and must be given back, or two
        // blocks would be live here.
        EXPECT_EQ(q.h.live_blocks(), 1u) << "only the state block";
        EXPECT_EQ(q.finish(), 0u);
    }
}

// A document-like run: stories deferred into three lists, text, replays at decision points.
Status run_scenario(Queue& q)
{
    Status first = ST_OK;
    // Keeps the first failure but lets the scenario run on, so the kit is also exercised in the
    // state that a failure leaves behind.
    auto keep = [&](Status st) {
        if (st && !first) first = st;
    };
    std::vector<Token> t = sample_tokens();
    set_deferral(true);
    for (uint8_t list : {0, 2, 4}) {
        select_deferral_list(list);
        for (const Token& tok : t) keep(q.emit(tok));
    }
    set_deferral(false);
    pend_text(q, "body");
    keep(flush_text());
    // Asks for the lists that a replay at pending_lists 0 would leave waiting, here list 2.
    q.st->q.pending_lists = 1;
    keep(replay_pending_lists());
    keep(q.emit(t[5]));
    return first;
}

TEST(QueuedEmit, FailingTheNthAllocationOrPutGivesItsStatusAndLeaksNothing)
{
    for (uint8_t flags : {(uint8_t)QE_FLUSH_REPLAYS_FIRST, (uint8_t)(QE_FLUSH_REPLAYS_FIRST | QE_REPLAY_STOPS_AT_FAILURE)}) {
        uint32_t allocations, puts;
        {
            // The inner block destroys this fault-free Queue before the next is built, since
            // harnesses share one current pointer. Its counts set how many faults the loops below
            // try.
            Queue q(config_for(2, flags));
            ASSERT_EQ(run_scenario(q), ST_OK);
            allocations = q.h.ctx.allocations;
            puts = (uint32_t)q.h.puts.size();
            EXPECT_EQ(q.finish(), 0u);
        }
        ASSERT_GT(allocations, 30u);
        for (uint32_t n = 1; n <= allocations; n++) {
            FaultPlan f;
            f.fail_allocation = n;
            Queue q(config_for(2, flags), f);
            EXPECT_EQ(run_scenario(q), HOST_NO_MEMORY) << "allocation " << n;
            // The kit keeps the failure in its state as well; it must be read before finish()
            // releases that block.
            EXPECT_EQ(q.st->q.status, HOST_NO_MEMORY);
            EXPECT_EQ(q.finish(), 0u) << "allocation " << n;
            EXPECT_EQ(q.h.ctx.bad_releases, 0u) << "allocation " << n;
        }
        for (uint32_t n = 1; n <= puts; n++) {
            Queue q(config_for(2, flags));
            // Puts end in the harness's recorder and not in a file write, so their failure is set
            // on the harness and not in the FaultPlan.
            q.h.fail_put_at = n;
            EXPECT_EQ(run_scenario(q), ST_WRITE_FAILED) << "put " << n;
            EXPECT_EQ(q.finish(), 0u) << "put " << n;
            EXPECT_EQ(q.h.ctx.bad_releases, 0u) << "put " << n;
        }
    }
}

TEST(QueuedEmit, AReplayThatGoesOnAfterAFailedPutReportsTheFailure)
{
    Queue q(config_for(0));
    set_deferral(true);
    for (const Token& t : sample_tokens()) q.emit(t);
    set_deferral(false);
    // Without QE_REPLAY_STOPS_AT_FAILURE the replay goes on. The failed second put is recorded
    // too, so six puts mean that tokens 3 to 6 followed it, and their success must not hide the
    // earlier status.
    q.h.fail_put_at = 2;
    EXPECT_EQ(replay_deferred_tokens(0), ST_WRITE_FAILED);
    EXPECT_EQ(q.h.puts.size(), sample_tokens().size()) << "the other tokens were still put";
    EXPECT_EQ(q.finish(), 0u);
}

}  // namespace

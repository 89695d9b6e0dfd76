// Coverstore files: signature, hit stream, side buffer, the split of records and names.
#include "coverage/covrex_cstore.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/dstr.h"
#include "base/temp_file.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_cstore.h"
#include "platform/dir_walk.h"
#include "platform/file_ops.h"
#include "types/cmd_tokens.h"
#include "utility/hash/md5.h"

namespace {

// The side buffer starts at this size and doubles until it reaches the spill size: 1048576 takes
// six doublings to get to 0x4000000, and from then on a full buffer is emptied into a temporary
// file.
constexpr size_t DEFAULT_INITIAL = 1048576;
constexpr size_t DEFAULT_SPILL_AT = 0x4000000;
constexpr size_t FLUSH_PIECE = 1048576;

// One process-wide set, shared by all handles through limits(). The values are read when a buffer
// is created, grown or spilled, so a change also affects streams already in progress.
struct Limits {
    size_t initial = DEFAULT_INITIAL;
    size_t spillAt = DEFAULT_SPILL_AT;
    // One-shot switch: spillBuffer clears it when it reports the simulated failure, and looks at
    // it just when it is about to create a spill file.
    bool failNextSpill = false;
};

Limits& limits()
{
    static Limits l;
    return l;
}

/// The coverstore part of one handle.
struct CstoreState {
    // signature
    Md5Context md5{};
    // Set by the first request for the digest. While it is false there is no digest to finish, so
    // a handle that was fed nothing has no signature.
    bool digestStarted = false;
    bool digestFinished = false;
    // While set, digest() yields null and the scope and item walkers return early, so the
    // signature stays the text that was handed in and those walkers record no hits.
    bool copyMode = false;
    std::string signature;  ///< finished, read or copied text; empty: none
    // hit stream
    int64_t counts = 0;
    // Bits of the current, not yet complete group of eight counts in bit mode. The byte moves to
    // the side buffer on the eighth count or in covrexi_hit_finish_bits.
    uint8_t pending = 0;
    int8_t bitModeRead = -1;  ///< as read from a data file's section; -1 not read
    uint64_t maskRead = 0;
    // side buffer
    std::unique_ptr<uint8_t[]> buffer;
    size_t capacity = 0;
    size_t used = 0;
    FILE* spill = nullptr;
    std::string spillName;
    bool failed = false;                       ///< a spill failed: the stream has a gap
    std::unique_ptr<covrexMergedHits> merged;  ///< a merge's result to write instead

    ~CstoreState() { dropSpill(); }

    // Closes the file before unlinking it, since some platforms refuse to delete an open file. It
    // can be called repeatedly: a null spill leaves just the name to clear.
    void dropSpill()
    {
        if (spill) {
            std::fclose(spill);
            spill = nullptr;
            plat_unlink(spillName.c_str());
        }
        spillName.clear();
    }
};

// Finds the state hanging off the handle, creating it when make is true. With make false the
// result can be null, which the readers below take as "nothing recorded yet".
CstoreState* stateOf(covrexT db, bool make)
{
    if (!db)
        return nullptr;
    // The handle stores an untyped pointer, so ownership is released here and taken back with the
    // right type in covrexi_coverstore_free. Deleting it any other way would skip the destructor
    // and leave the spill file behind.
    if (!db->coverstore && make)
        db->coverstore = std::make_unique<CstoreState>().release();
    return static_cast<CstoreState*>(db->coverstore);
}

bool coverstoreForm(covrexT db)
{
    return db->outputForm == COVREX_FORM_TOC || db->outputForm == COVREX_FORM_DATA;
}

// --- digest feeding ---

Md5Context* digest(covrexT db)
{
    CstoreState* st = stateOf(db, true);
    if (st->copyMode)
        return nullptr;
    // MD5 is initialised on first use, so digestStarted also tells covrexi_cstore_signature
    // whether there is anything to finish.
    if (!st->digestStarted) {
        md5Init(&st->md5);
        st->digestStarted = true;
    }
    return &st->md5;
}

// Feeds the characters without terminator or length. Adding either would change the signatures and
// break comparison with those in existing files. A null text adds nothing.
void feedText(covrexT db, const char* text)
{
    if (Md5Context* m = digest(db); m && text)
        md5Update(m, text, std::strlen(text));
}

void feedNumber(covrexT db, int32_t value)
{
    Md5Context* m = digest(db);
    if (!m)
        return;
    // The bytes go in most significant first, whatever the host's byte order, so signatures agree
    // between machines: 258 is fed as 00 00 01 02. The unsigned conversion makes the shifts well
    // defined for negative values.
    auto v = static_cast<uint32_t>(value);
    uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    md5Update(m, b, 4);
}

int32_t countOf(int32_t c) { return c > 0 ? c : 0; }

// --- side buffer ---

bool spillBuffer(CstoreState* st)
{
    if (!st->spill) {
        if (limits().failNextSpill) {
            limits().failNextSpill = false;
            return false;
        }
        dstr name;
        dstrInit(&name);
        st->spill = temp_file_fopen(nullptr, "covrexhits", &name, "w+b");
        // The name is kept because dropSpill needs it to delete the file once it is closed.
        if (st->spill)
            st->spillName = dstrValue(&name);
        dstrFree(&name);
        if (!st->spill)
            return false;
    }
    if (st->used > 0 && std::fwrite(st->buffer.get(), 1, st->used, st->spill) != st->used)
        return false;
    st->used = 0;
    return true;
}

}  // namespace

// --- the split of records ---------------------------------------------------------------

int covrexi_is_data_scope(covrexT, const covrexScope* scope)
{
    if (!scope)
        return 0;
    constexpr uint32_t dataLow = 0x1000 | 0x2000 | 0x4000 | 0x8000 | 0x10000 | 0x20000 | 0x800000;
    if ((covrexi_type_low(scope->type) & dataLow) || (covrexi_type_high(scope->type) & 0x20))
        return 1;
    if (scope->type == COVREX_TOGGLE) {
        uint8_t kind = static_cast<const covrexToggleScope*>(scope)->toggleKind;
        return kind == COVREX_TOGGLE_INT || kind == COVREX_TOGGLE_REAL ? 1 : 0;
    }
    return 0;
}

// The TOC form leaves out a data scope with everything below it. The DATA form writes data scopes
// and design unit types; the rest gets PassThrough and not SkipSubtree, because data scopes can
// sit beneath them.
CstoreScopeAction covrexi_cstore_scope_action(covrexT db, covrexScope* scope)
{
    bool data = covrexi_is_data_scope(db, scope) != 0;
    if (db->outputForm == COVREX_FORM_TOC)
        return data ? CstoreScopeAction::SkipSubtree : CstoreScopeAction::Write;
    if (db->outputForm == COVREX_FORM_DATA) {
        if (data || covrexi_is_du_type(scope->type))
            return CstoreScopeAction::Write;
        return CstoreScopeAction::PassThrough;
    }
    return CstoreScopeAction::Write;
}

// The two forms give opposite answers for the same scope, so an item lands in exactly one of the
// files. A design unit scope that is not data is written in the DATA form, yet its items are not.
// Other forms keep everything.
int covrexi_cstore_items_belong(covrexT db, covrexScope* scope)
{
    bool data = covrexi_is_data_scope(db, scope) != 0;
    if (db->outputForm == COVREX_FORM_TOC)
        return data ? 0 : 1;
    if (db->outputForm == COVREX_FORM_DATA)
        return data ? 1 : 0;
    return 1;
}

namespace {

void pushChild(covrexScope* child, void* data)
{
    static_cast<std::vector<covrexScope*>*>(data)->push_back(child);
}

// Removes the written mark from the given scope, its siblings and all their descendants. The
// explicit stack keeps deep hierarchies from exhausting the call stack.
void clearMarks(covrexScope* first)
{
    // Depth-first without recursion; children of every kind list, not only the general chain.
    std::vector<covrexScope*> stack;
    for (covrexScope* s = first; s; s = s->next)
        stack.push_back(s);
    while (!stack.empty()) {
        covrexScope* x = stack.back();
        stack.pop_back();
        x->flags &= ~COVREX_SCOPE_WRITTEN;
        covrexi_for_each_child(x, pushChild, &stack);
    }
}

}  // namespace

void covrexi_cstore_clear_marks(covrexT db)
{
    if (db->firstDu)
        clearMarks(db->firstDu);
    if (db->firstTop)
        clearMarks(db->firstTop);
}

// Starts a file with fresh digest, counters and side buffer. Marks left by an earlier write are
// cleared first, or scopes would still count as written. Copy mode with its signature and an
// attached merge result survive, so both may be set before this call.
void covrexi_cstore_begin_file(covrexT db)
{
    if (!db || !coverstoreForm(db))
        return;
    covrexi_cstore_clear_marks(db);
    bool copy = false;
    std::string kept;
    std::unique_ptr<covrexMergedHits> merged;
    if (auto* old = stateOf(db, false)) {
        copy = old->copyMode;
        kept = copy ? old->signature : std::string();
        // Must be moved out before the free below, which destroys the old state and whatever it
        // still owns.
        merged = std::move(old->merged);
        covrexi_coverstore_free(db);
    }
    CstoreState* st = stateOf(db, true);
    st->merged = std::move(merged);
    st->copyMode = copy;
    st->signature = kept;
}

// --- the signature ----------------------------------------------------------------------

void covrexi_sig_scope(covrexT db, covrexScope* scope)
{
    if (!db || !scope || !coverstoreForm(db))
        return;
    CstoreState* st = stateOf(db, true);
    if (st->copyMode)
        return;
    uint64_t type = scope->type;
    if (type == COVREX_GENERIC || type == COVREX_FSM) {
        feedText(db, scope->name);
    } else if (type == COVREX_GROUP) {
        auto* g = static_cast<covrexGroupScope*>(scope);
        feedText(db, g->name);
        // Ranges are stored as pairs, so rangeCount 2 feeds four numbers, entries 0 to 3. Groups
        // without the ordered flag contribute just their name.
        if ((g->groupFlags & COVREX_GROUP_ORDERED) && g->ranges)
            for (int32_t i = 0; i < g->rangeCount; ++i) {
                feedNumber(db, g->ranges[2 * i]);
                feedNumber(db, g->ranges[2 * i + 1]);
            }
    } else if (type == COVREX_TOGGLE) {
        auto* t = static_cast<covrexToggleScope*>(scope);
        bool two = t->toggleKind == COVREX_TOGGLE_REG_SCALAR || t->toggleKind == COVREX_TOGGLE_SCALAR;
        bool six = t->toggleKind == COVREX_TOGGLE_REG_SCALAR_EXT || t->toggleKind == COVREX_TOGGLE_SCALAR_EXT;
        // Under a group parent the toggle's name and bin count are left out of the digest, but its
        // hits are still recorded below.
        if (!t->parent || t->parent->type != COVREX_GROUP) {
            feedText(db, t->name);
            if (two || six)
                feedNumber(db, two ? 2 : 6);
        }
        // These kinds keep their counts in one record on the scope, and sigItem ignores toggle
        // items other than ENUM ones, so the hits are recorded here. A missing record yields two
        // or six zeros, which keeps later counts at their positions in the stream.
        if (db->outputForm == COVREX_FORM_DATA && (two || six)) {
            if (two) {
                auto* r = static_cast<covrexToggle2*>(t->bins);
                for (int i = 0; i < 2; ++i)
                    covrexi_hit_record(db, r ? countOf(r->counts[i]) : 0);
            } else {
                auto* r = static_cast<covrexToggle6*>(t->bins);
                for (int i = 0; i < 6; ++i)
                    covrexi_hit_record(db, r ? countOf(r->counts[i]) : 0);
            }
        }
    } else if (type == COVREX_EXPR || type == COVREX_COND) {
        // The names UDP and FEC are kept out of the digest. A null name passes the test, but
        // feedText drops it.
        if (!scope->name || (std::strcmp(scope->name, "UDP") != 0 && std::strcmp(scope->name, "FEC") != 0))
            feedText(db, scope->name);
    }
}

namespace {

// Feeds what identifies one item and then records its count. Types that reach the default case, or
// have high type bits set, add neither digest bytes nor a hit, so the stream holds positions just
// for the types listed here.
void sigItem(covrexT db, covrexScope* scope, void* item, uint64_t type)
{
    if (!item || covrexi_type_high(type) != 0)
        return;
    int32_t count = 0;
    switch (type) {
    case COVREX_STMTBIN: {
        auto* b = static_cast<covrexStmtBin*>(item);
        // Just the low 24 bits of the line go in, so anything held in the top byte cannot alter
        // the signature: 0x01000005 is fed as 5.
        feedNumber(db, b->src.line & 0xffffff);
        feedNumber(db, b->stmtNumber);
        count = b->count;
        break;
    }
    case COVREX_BRANCHBIN: {
        auto* b = static_cast<covrexBranchBin*>(item);
        feedNumber(db, b->src.line & 0xffffff);
        feedNumber(db, b->value);
        count = b->count;
        break;
    }
    case COVREX_EXPRBIN:
    case COVREX_CONDBIN: {
        auto* r = static_cast<covrexExprRow*>(item);
        feedText(db, r->name);
        count = r->count;
        break;
    }
    case COVREX_TOGGLEBIN: {
        // Other toggle kinds return before the hit is recorded; the two and six bin kinds were
        // already handled by covrexi_sig_scope, and a second record would shift the stream.
        if (scope->type != COVREX_TOGGLE ||
            static_cast<covrexToggleScope*>(scope)->toggleKind != COVREX_TOGGLE_ENUM)
            return;
        auto* b = static_cast<covrexToggleEnumBin*>(item);
        feedText(db, b->name);
        count = b->count;
        break;
    }
    case COVREX_FSMBIN: {
        auto* b = static_cast<covrexFsmBin*>(item);
        feedText(db, b->name);
        count = b->count;
        break;
    }
    default: return;
    }
    // Negative counts become 0. The call does nothing in the TOC form, so the same walk serves
    // both files.
    covrexi_hit_record(db, countOf(count));
}

}  // namespace

void covrexi_cstore_sig_item(covrexT db, covrexScope* scope, void* item, uint64_t type)
{
    if (!db || !scope || !coverstoreForm(db))
        return;
    CstoreState* st = stateOf(db, true);
    if (st->copyMode)
        return;
    sigItem(db, scope, item, type);
}

void covrexi_sig_cover(covrexT db, covrexScope* scope, int coverindex)
{
    if (!db || !scope || !coverstoreForm(db))
        return;
    uint64_t type = 0;
    void* item = covrexi_find_cover_item(db, scope, coverindex, &type);
    covrexi_cstore_sig_item(db, scope, item, type);
}

// Finishes the digest on the first call and keeps the text; scopes and items fed afterwards no
// longer change the result. It must therefore come after the whole walk. Null means no signature.
// The pointer refers to the state's own string and is valid until that string changes or the state
// is freed.
const char* covrexi_cstore_signature(covrexT db)
{
    CstoreState* st = stateOf(db, false);
    if (!st)
        return nullptr;
    if (st->digestStarted && !st->digestFinished && !st->copyMode) {
        char text[23];
        md5FinalText(&st->md5, text);
        st->signature = text;
        st->digestFinished = true;
    }
    return st->signature.empty() ? nullptr : st->signature.c_str();
}

void covrexi_set_coverstore_copy(covrexT db, const char* signature)
{
    CstoreState* st = stateOf(db, true);
    st->copyMode = true;
    st->signature = signature ? signature : "";
}

// --- the hit stream ---------------------------------------------------------------------

int covrexi_hit_bit_mode(covrexT db)
{
    CstoreState* st = stateOf(db, false);
    if (st && st->bitModeRead >= 0)
        return st->bitModeRead;
    return (db->countTypeMask & COVREX_CSTORE_COUNT_TYPES) == 0 ? 1 : 0;
}

int64_t covrexi_hit_count(covrexT db)
{
    CstoreState* st = stateOf(db, false);
    return st ? st->counts : 0;
}

// Adds bytes to the end of the stream in three stages: grow the buffer up to the spill size, then
// empty it to the temporary file, then bypass the buffer for pieces that would not fit. Once a
// spill has failed, further calls return -1 and add nothing.
int covrexi_side_append(covrexT db, const void* bytes, size_t length)
{
    CstoreState* st = stateOf(db, true);
    if (st->failed)
        return -1;
    if (!st->buffer) {
        st->capacity = limits().initial;
        st->buffer = std::make_unique<uint8_t[]>(st->capacity);
        st->used = 0;
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        // The test includes equality, so an exact fit also grows or spills: with capacity 8, used
        // 7 and length 1, the sum 8 triggers it.
        if (st->used + length >= st->capacity) {
            if (st->capacity < limits().spillAt) {
                size_t grown = st->capacity * 2;
                auto bigger = std::make_unique<uint8_t[]>(grown);
                std::memcpy(bigger.get(), st->buffer.get(), st->used);
                st->buffer = std::move(bigger);
                st->capacity = grown;
                // Tests again with the doubled size, since one doubling may not be enough for a
                // large piece.
                continue;
            }
            if (!spillBuffer(st)) {
                // The stream would have a gap: everything from here on is dropped and the
                // close reports the file as failed instead of writing it.
                st->failed = true;
                st->used = 0;
                return -1;
            }
            // The buffer was just emptied into the file, so writing this piece straight after it
            // keeps the stream in order.
            if (length >= st->capacity) {
                if (std::fwrite(p, 1, length, st->spill) != length) {
                    st->failed = true;
                    return -1;
                }
                return 0;
            }
        }
        std::memcpy(st->buffer.get() + st->used, p, length);
        st->used += length;
        length = 0;
    }
    return 0;
}

// Adds one count to the stream of a DATA form; other forms ignore it. The append's result can be
// dropped here because a failure stays in the state's failed flag, which covrexi_hit_flush
// reports.
void covrexi_hit_record(covrexT db, int64_t count)
{
    if (!db || db->outputForm != COVREX_FORM_DATA)
        return;
    CstoreState* st = stateOf(db, true);
    if (st->failed)
        return;
    ++st->counts;
    if (covrexi_hit_bit_mode(db)) {
        // Bits fill from the lowest upwards: the third count has counts 3, so (3 - 1) % 8 = 2 and
        // a hit sets 0x04. A zero count leaves its bit clear but still takes up a position.
        if (count > 0)
            st->pending |= static_cast<uint8_t>(1u << ((st->counts - 1) % 8));
        if (st->counts % 8 == 0) {
            uint8_t b = st->pending;
            st->pending = 0;
            covrexi_side_append(db, &b, 1);
        }
        return;
    }
    unsigned char bytes[9];
    // Limits the count to 0..INT32_MAX before narrowing; a larger value would otherwise wrap and
    // could turn negative.
    int32_t c = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count < 0 ? 0 : count);
    int n = covrexi_compact_bytes(c, bytes);
    covrexi_side_append(db, bytes, static_cast<size_t>(n));
}

// Writes out the last partial byte in bit mode. Ten counts have put one full byte in the buffer,
// and this adds the second with bits 0 and 1 in use. Call it once, after the last count and before
// the flush: counts stays as it is, so another call would append another byte.
void covrexi_hit_finish_bits(covrexT db)
{
    if (!db || db->outputForm != COVREX_FORM_DATA)
        return;
    CstoreState* st = stateOf(db, false);
    if (!st || !covrexi_hit_bit_mode(db) || st->counts % 8 == 0)
        return;
    uint8_t b = st->pending;
    st->pending = 0;
    covrexi_side_append(db, &b, 1);
}

// Moves the collected stream into segment 4 of the handle's file. Spilled bytes are older than
// those in the buffer and go first. On failure it reports the path, releases buffer and temporary
// file, and returns -1.
int covrexi_hit_flush(covrexT db)
{
    CstoreState* st = stateOf(db, false);
    if (!st || db->outputForm != COVREX_FORM_DATA)
        return 0;
    covrexFileStream* s = covrexi_db_stream(db);
    const char* where = s ? covrexi_file_path(s) : "";
    // The final path takes precedence in the message over the path the stream was opened with.
    if (db->finalPath)
        where = db->finalPath;
    auto failure = [&] {
        COVREX_REPORT(6827, where ? where : "");
        st->buffer.reset();
        st->used = st->capacity = 0;
        st->dropSpill();
        return -1;
    };
    if (st->failed)
        return failure();
    int code = 0;
    // An attached merge result replaces whatever was recorded through the side buffer.
    if (st->merged) {
        if (!s || covrexi_segment_begin(s, -1, 4, &code) != 0)
            return failure();
        return covrexi_cs_write_hits(db);
    }
    // With nothing recorded, segment 4 is not even begun.
    if (!st->buffer && !st->spill)
        return 0;
    if (!s || covrexi_segment_begin(s, -1, 4, &code) != 0)
        return failure();
    if (st->spill) {
        // C requires a flush or a seek between writing and reading the same stream, and the
        // reading has to start at the first byte.
        if (std::fflush(st->spill) != 0 || std::fseek(st->spill, 0, SEEK_SET) != 0)
            return failure();
        std::unique_ptr<uint8_t[]> piece = std::make_unique<uint8_t[]>(FLUSH_PIECE);
        for (;;) {
            size_t n = std::fread(piece.get(), 1, FLUSH_PIECE, st->spill);
            if (n > 0 && covrexi_file_write(piece.get(), 1, n, s) != 0)
                return failure();
            // A short read means end of file or an error, which ferror tells apart. If the size is
            // an exact multiple of the piece, one more read returns 0 and ends the loop.
            if (n < FLUSH_PIECE) {
                if (std::ferror(st->spill))
                    return failure();
                break;
            }
        }
        st->dropSpill();
    }
    if (st->used > 0 && covrexi_file_write(st->buffer.get(), 1, st->used, s) != 0)
        return failure();
    st->buffer.reset();
    st->used = st->capacity = 0;
    return 0;
}

// Zero for either argument restores that default. A buffer already allocated keeps its capacity,
// but its next overflow is judged by the new spill size.
void covrexi_cstore_set_buffer_limits(size_t initial, size_t spillAt)
{
    limits().initial = initial ? initial : DEFAULT_INITIAL;
    limits().spillAt = spillAt ? spillAt : DEFAULT_SPILL_AT;
}

void covrexi_cstore_fail_next_spill(int fail) { limits().failNextSpill = fail != 0; }

// --- segment 3 --------------------------------------------------------------------------

int covrexi_cstore_write_section(covrexT db)
{
    if (!coverstoreForm(db))
        return 0;
    const char* sig = covrexi_cstore_signature(db);
    if (sig) {
        covrexi_put_byte(db, 1);
        covrexi_put_text(db, sig);
    } else {
        covrexi_put_byte(db, 0);
    }
    if (db->outputForm == COVREX_FORM_DATA) {
        CstoreState* st = stateOf(db, false);
        // In a merge the hits come from the attached result, so the numbers describing them must
        // come from there too and not from the state's own counter.
        if (st && st->merged) {
            covrexi_put_int(db, static_cast<int32_t>(st->merged->counts));
            covrexi_put_byte(db, st->merged->bitMode);
            covrexi_put_int64(db, static_cast<int64_t>(st->merged->mask));
        } else {
            covrexi_put_int(db, static_cast<int32_t>(st ? st->counts : 0));
            covrexi_put_byte(db, covrexi_hit_bit_mode(db));
            covrexi_put_int64(db, static_cast<int64_t>(db->countTypeMask));
        }
    }
    return 0;
}

// Reads what covrexi_cstore_write_section wrote; outputForm must already be set, as it decides
// whether the count fields follow. A presence byte other than 0 or 1, a negative count or a bit
// mode other than 0 or 1 gives -1.
int covrexi_cstore_read_section(covrexT db)
{
    if (!coverstoreForm(db))
        return 0;
    CstoreState* st = stateOf(db, true);
    int present = covrexi_get_byte(db);
    if (present == 1) {
        dstr text;
        dstrInit(&text);
        const char* t = covrexi_get_text(db, &text);
        st->signature = t ? t : "";
        dstrFree(&text);
    } else if (present != 0) {
        return -1;
    }
    if (db->outputForm == COVREX_FORM_DATA) {
        int32_t n = covrexi_get_int(db);
        int bit = covrexi_get_byte(db);
        uint64_t mask = static_cast<uint64_t>(covrexi_get_int64(db));
        if (n < 0 || (bit != 0 && bit != 1))
            return -1;
        st->counts = n;
        st->bitModeRead = static_cast<int8_t>(bit);
        st->maskRead = mask;
        // The handle takes over the file's mask, so later decisions on count types follow the file
        // that was read.
        db->countTypeMask = mask;
    }
    // The getters' values are not checked one by one; damage met on the way is picked up here from
    // the stream.
    covrexFileStream* s = covrexi_db_stream(db);
    return s && covrexi_file_damaged(s) ? -1 : 0;
}

// --- coverstore names -------------------------------------------------------------------

namespace {

bool isDir(const std::string& path)
{
    PlatFileInfo info;
    return !path.empty() && plat_stat(path.c_str(), &info) == 0 && info.is_dir;
}

bool isFile(const std::string& path)
{
    PlatFileInfo info;
    return plat_stat(path.c_str(), &info) == 0 && info.is_regular;
}

// Returns 1 if the third line equals the magic text. That line has to end in a newline: at end of
// file before the third newline the answer is 0, as it is for a null path or a file that cannot be
// opened.
int thirdLineIs(const char* path, const char* magic)
{
    if (!path)
        return 0;
    FILE* f = std::fopen(path, "r");
    if (!f)
        return 0;
    // Only the first three lines matter; a line longer than the magic text is not it.
    std::string line;
    int lines = 0;
    int result = 0;
    size_t limit = std::strlen(magic) + 2;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == '\n') {
            if (++lines == 3) {
                result = line == magic ? 1 : 0;
                break;
            }
            line.clear();
            continue;
        }
        // Characters beyond the limit are dropped to bound memory use. The limit is longer than
        // the magic text, so a line cut there still compares unequal.
        if (line.size() < limit)
            line.push_back(static_cast<char>(c));
    }
    std::fclose(f);
    return result;
}

}  // namespace

// Takes "dir" or "dir:a,b". An existing directory gives no names; "store:a,b" gives store with a
// and b, and "store:" gives one empty name. On 0 the name is not a coverstore, and dir may still
// hold the text before the colon.
int covrexi_coverstore_split(const char* name, std::string* dir, std::vector<std::string>* names)
{
    dir->clear();
    names->clear();
    if (!name || !*name)
        return 0;
    // Tested before looking for a colon, so an existing directory with a colon in its own name is
    // accepted whole.
    if (isDir(name)) {
        *dir = name;
        return 1;
    }
    const char* colon = std::strrchr(name, ':');
    if (!colon)
        return 0;
    *dir = std::string(name, static_cast<size_t>(colon - name));
    const char* rest = colon + 1;
    // Names are plain file names within the directory. Refusing separators also rejects ordinary
    // paths with a colon further up, such as one starting with a drive letter.
    if (!isDir(*dir) || std::strchr(rest, '/') || std::strchr(rest, '\\'))
        return 0;
    std::string current;
    for (const char* p = rest;; ++p) {
        if (*p == ',' || *p == '\0') {
            names->push_back(current);
            current.clear();
            if (*p == '\0')
                break;
        } else {
            current.push_back(*p);
        }
    }
    return 1;
}

// Turns "store:run1" into "store/run1.data", and a bare directory into its merged data file. The
// result is empty unless it is an existing regular file. A comma list is not expanded here; it
// stays in the path as written.
std::string covrexi_coverstore_data_path(const char* name)
{
    std::string dir;
    std::vector<std::string> names;
    if (!covrexi_coverstore_split(name, &dir, &names))
        return {};
    std::string path;
    if (names.empty()) {
        path = dir + "/" + COVREX_MERGED_DATA;
    } else {
        path = name;
        path[path.rfind(':')] = '/';
        path += ".data";
    }
    return isFile(path) ? path : std::string();
}

// Compares a directory entry with the wanted names, extended by ".data". Exact mode needs exactly
// one name; otherwise the names are glob patterns and one match is enough. An empty list accepts
// entries that contain ".data".
int covrexi_coverstore_match(const char* entry, const std::vector<std::string>& names, int exact)
{
    if (!entry)
        return 0;
    if (exact)
        return names.size() == 1 && names[0] + ".data" == entry ? 1 : 0;
    if (names.empty())
        return std::strstr(entry, ".data") ? 1 : 0;
    for (const std::string& n : names)
        if (hdl_glob_match((n + ".data").c_str(), entry, 1, 1))
            return 1;
    return 0;
}

// Searches the directory listing and returns the first matching path. A bare directory looks for
// the merged data file, and a list of several names finds nothing, as exact matching demands a
// single one.
std::string covrexi_coverstore_find(const char* name)
{
    std::string dir;
    std::vector<std::string> names;
    if (!covrexi_coverstore_split(name, &dir, &names))
        return {};
    PlatDir d;
    if (d.open(dir.c_str()) != 0)
        return {};
    PlatDirEntry e;
    while (d.next(&e)) {
        bool found = names.empty() ? e.name == COVREX_MERGED_DATA
                                   : covrexi_coverstore_match(e.name.c_str(), names, 1) != 0;
        if (found) {
            std::string path = dir;
            // Trailing slashes go so that the join does not double them; the size test keeps a
            // lone "/" from becoming empty.
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            return path + "/" + e.name;
        }
    }
    return {};
}

// Goes from a data file's path back to the colon form: "store/run1.data" loses its last 5
// characters and becomes "store:run1". A path without a slash, or a file without the data magic,
// comes back unchanged.
std::string covrexi_coverstore_name(const char* path)
{
    if (!path)
        return {};
    std::string p = path;
    if (!covrexi_is_data_file(path))
        return p;
    size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return p;
    p[slash] = ':';
    std::string rest = p.substr(slash + 1);
    size_t cut = rest == COVREX_MERGED_DATA ? 13 : 5;
    if (p.size() >= cut)
        p.resize(p.size() - cut);
    return p;
}

int covrexi_is_toc_file(const char* path) { return thirdLineIs(path, COVREX_MAGIC_TOC); }

int covrexi_is_data_file(const char* path) { return thirdLineIs(path, COVREX_MAGIC_DATA); }

// --- wiring -----------------------------------------------------------------------------

void covrexi_coverstore_free(covrexT db)
{
    covrexi_token_cstore_free(db);
    if (!db || !db->coverstore)
        return;
    // The typed owner destroys the state at the end of the function, which also closes and deletes
    // a remaining spill file.
    std::unique_ptr<CstoreState> st(static_cast<CstoreState*>(db->coverstore));
    db->coverstore = nullptr;
}

// --- reading a data file's hits ---------------------------------------------------------

const char* covrexi_cstore_file_signature(covrexT db) { return covrexi_cstore_signature(db); }

namespace {

/// One compact integer from the raw stream (the forms of covrexi_put_int); false at the end.
bool readCompact(covrexFileStream* s, int64_t* value)
{
    // The top two bits of the first byte choose the form: 00 means the byte is the value (5 gives
    // 5), 01 means a 16-bit value follows, and the rest means a 32-bit value follows, both low
    // byte first. For 0x40 0x2C 0x01 the result is 300.
    int b = covrexi_file_getc(s);
    if (b < 0)
        return false;
    if ((b & 0xC0) == 0) {
        *value = b;
        return true;
    }
    if ((b & 0xC0) == 0x40) {
        int lo = covrexi_file_getc(s), hi = covrexi_file_getc(s);
        if (lo < 0 || hi < 0)
            return false;
        *value = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
        return true;
    }
    uint8_t bytes[4];
    if (covrexi_file_read(bytes, 1, 4, s) != 0)
        return false;
    uint32_t v = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    *value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

int covrexi_cstore_read_hits(covrexT db, const char* path, covrexHitStream* out, int* segmentCode)
{
    return covrexi_cstore_read_hits_each(db, path, out, segmentCode, nullptr);
}

// Reads segment 4 of the file at path, using the count, mode and mask that
// covrexi_cstore_read_section left in the handle; without them no hits are read. Bits go to
// out->bits. Integers go to eachCount if given, else to out->values. Returns -1 if the hits cannot
// be read and -2 if just the masks are cut short.
int covrexi_cstore_read_hits_each(covrexT db, const char* path, covrexHitStream* out, int* segmentCode,
                                  const std::function<void(int64_t, int32_t)>& eachCount, int64_t maskBytes,
                                  std::vector<uint8_t>* masks)
{
    if (masks)
        masks->clear();
    *out = covrexHitStream{};
    int code = 0;
    if (segmentCode)
        *segmentCode = 0;
    CstoreState* st = stateOf(db, false);
    if (st) {
        out->signature = st->signature;
        out->counts = st->counts;
        out->bitMode = st->bitModeRead > 0 ? 1 : 0;
        out->mask = st->maskRead;
    }
    covrexFileStream* s = covrexi_file_open(path, 0, -1, &code);
    if (!s) {
        if (segmentCode)
            *segmentCode = code;
        return -1;
    }
    // The header reader works on the handle's stream: lend it this one for the call.
    covrexFileStream* saved = covrexi_db_stream(db);
    // Reading the header may overwrite these fields, so they are saved here and put back whether
    // or not it succeeds.
    int32_t form = db->outputForm;
    uint8_t lossless = db->hasPerTestData;
    covrexi_set_db_stream(db, s);
    int32_t version = 0;
    int rc = covrexi_read_header(db, path, 4, &version, 0);
    covrexi_set_db_stream(db, saved);
    db->outputForm = form;
    db->hasPerTestData = lossless;
    if (rc != 0 || covrexi_segment_begin(s, -1, 4, &code) != 0) {
        if (segmentCode)
            *segmentCode = code ? code : 3;
        covrexi_file_close(s, &code);
        return -1;
    }
    bool ok = true;
    if (out->counts > 0 && out->bitMode) {
        // In pieces: a false count in segment 3 cannot size a buffer beyond the data.
        const int64_t want = (out->counts + 7) / 8;
        uint8_t piece[65536];
        for (int64_t got = 0; got < want && ok;) {
            size_t n = static_cast<size_t>(std::min<int64_t>(want - got, sizeof piece));
            ok = covrexi_file_read(piece, 1, n, s) == 0;
            if (ok)
                out->bits.insert(out->bits.end(), piece, piece + n);
            got += static_cast<int64_t>(n);
        }
    } else if (out->counts > 0) {
        // The count comes from the file, so the reservation is capped; a longer stream simply lets
        // the vector grow.
        if (!eachCount)
            out->values.reserve(static_cast<size_t>(std::min<int64_t>(out->counts, 1 << 20)));
        for (int64_t i = 0; i < out->counts && ok; ++i) {
            int64_t v = 0;
            ok = readCompact(s, &v);
            if (!ok)
                break;
            if (eachCount)
                eachCount(i, static_cast<int32_t>(v));
            else
                out->values.push_back(static_cast<int32_t>(v));
        }
    }
    rc = ok ? 0 : -1;
    // The byte after the hits says whether test masks follow. A stream from the side buffer has no
    // such byte, so end of file here just means there are no masks and is not an error.
    if (ok && masks && maskBytes > 0 && out->counts > 0 && covrexi_file_getc(s) == 1) {
        // Read in pieces: a false count cannot size a buffer beyond the data there is.
        const int64_t want = out->counts * maskBytes;
        uint8_t piece[65536];
        for (int64_t got = 0; got < want;) {
            size_t n = static_cast<size_t>(std::min<int64_t>(want - got, sizeof piece));
            if (covrexi_file_read(piece, 1, n, s) != 0) {
                // Partial masks are useless to the caller, so they are discarded; the hits already
                // read stay in out.
                masks->clear();
                rc = -2;
                break;
            }
            masks->insert(masks->end(), piece, piece + n);
            got += static_cast<int64_t>(n);
        }
    }
    covrexi_file_close(s, &code);
    return rc;
}

// --- merged hits ------------------------------------------------------------------------

void covrexi_cstore_attach_merged(covrexT out, covrexMergedHits merged)
{
    std::string sig = merged.signature;
    covrexi_set_coverstore_copy(out, sig.c_str());
    CstoreState* st = stateOf(out, true);
    st->merged = std::make_unique<covrexMergedHits>(std::move(merged));
}

// Writes the attached result into the segment its caller has begun: the hits as bits or compact
// integers, a flag byte, then the test masks if there are any. Everything is built in memory first
// and written in one call.
int covrexi_cs_write_hits(covrexT db)
{
    CstoreState* st = stateOf(db, false);
    covrexFileStream* s = covrexi_db_stream(db);
    if (!st || !st->merged || !s)
        return -1;
    const covrexMergedHits& m = *st->merged;
    std::vector<uint8_t> bytes;
    if (m.bitMode) {
        bytes = m.bits;
    } else {
        unsigned char one[9];
        for (uint32_t v : m.values) {
            // Values above INT32_MAX are held at that limit, since the compact form takes a signed
            // 32-bit integer.
            int32_t c = v > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(v);
            int n = covrexi_compact_bytes(c, one);
            bytes.insert(bytes.end(), one, one + n);
        }
    }
    bytes.push_back(m.testMasks.empty() ? 0 : 1);
    if (!m.testMasks.empty() && m.maskBytes > 0) {
        // One vector of ceil(t / 8) bytes per count, t the output's tests: a reader sizes
        // them from the test records it finds in the file.
        int tests = covrex_NumTests(db);
        // Ten tests need (10 + 7) / 8 = 2 bytes. The loop below pads with zeros or cuts when the
        // merge used another width, so the size matches what a reader derives from the test
        // records.
        size_t per = static_cast<size_t>(tests > 0 ? (tests + 7) / 8 : 0);
        for (int64_t pos = 0; pos < m.counts; ++pos) {
            const uint8_t* v = &m.testMasks[static_cast<size_t>(pos) * m.maskBytes];
            for (size_t b = 0; b < per; ++b)
                bytes.push_back(b < m.maskBytes ? v[b] : 0);
        }
    }
    if (covrexi_file_write(bytes.data(), 1, bytes.size(), s) != 0) {
        const char* where = db->finalPath ? db->finalPath : covrexi_file_path(s);
        COVREX_REPORT(6827, where ? where : "");
        return -1;
    }
    return 0;
}

// Bin blocks and cross bins of coverstore data files, and the enumerator contexts that
// follow the covergroups written or read.
#include "coverage/covrex_token_cstore.h"

#include <climits>
#include <cstring>
#include <string>

#include "coverage/covrex_cstore.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_token_side.h"
#include "coverage/covrex_token_state.h"
#include "coverage/covrex_xbin.h"

// Writes covergroup bins in one of two compact forms and keeps the per-handle state both forms
// need. covrexi_cstore_put_cvg chooses: a fitting cross bin becomes a numbered record, a
// coverpoint bin with a bracketed name becomes a block entry, and for anything else it closes the
// open block and returns false. The head values of the open block are remembered here, and the
// next bin is compared with them to decide whether the block goes on. Separate write and read
// contexts are fed by the follow calls, which must come in file order, because a cross is added to
// the context of the covergroup before it.
struct covrexTokenCstore {
    covrexCrossBinCtx* writeCtx = nullptr;
    covrexCrossBinCtx* readCtx = nullptr;
    int64_t crossCombinations = 0;  ///< of the last cross record read
    CovrexCstoreReadHooks hooks;
    // the open block
    bool blockOpen = false;
    std::string prefix;
    uint64_t type = 0;
    int variant = 0;
    // Nonzero when entries leave out their value text because it equals the bracketed part of the
    // name.
    int omit = 0;
    int32_t fileTableId = 0, fileIndex = 0, line = 0;
    uint32_t flags = 0;
    int32_t goal = 1;
    // String index of the previous entry's bracketed part; -1 right after a block head.
    int32_t lastNameIndex = -1;

    ~covrexTokenCstore()
    {
        covrexi_xbin_release(writeCtx);
        covrexi_xbin_release(readCtx);
    }
};

namespace {

/// Item flags a block entry carries itself.
constexpr uint32_t ENTRY_FLAGS = 0x40 | 0x80 | 0x100;
/// Item flag of a stored bin of a sparse cross.
constexpr uint32_t CROSS_BIN_FLAG = 0x40000;

// Without make the result is NULL until some call has created the state, so such callers must test
// it. covrexi_token_cstore_free deletes the object.
covrexTokenCstore* stateOf(covrexT db, bool make)
{
    covrexTokenState* st = covrexi_token_state(db);
    if (!st->cstore && make)
        st->cstore = new covrexTokenCstore();
    return st->cstore;
}

bool dataForm(covrexT db) { return db && db->outputForm == COVREX_FORM_DATA; }

// Returns a reference so that covrexi_cstore_follow_scope can replace the stored pointer itself.
// cs must not be NULL.
covrexCrossBinCtx*& contextOf(covrexTokenCstore* cs, int write) { return write ? cs->writeCtx : cs->readCtx; }

/// "<prefix>[<part>]": the name a block entry rebuilds exactly.
bool blockName(const char* name, std::string* prefix, std::string* part)
{
    if (!name)
        return false;
    const char* open = std::strchr(name, '[');
    size_t len = std::strlen(name);
    if (!open || len < 2 || name[len - 1] != ']' || open == name + len - 1)
        return false;
    // The split is at the first '[' and the last ']', so "bus[3][1]" gives "bus" and "3][1", which
    // join back to the same name.
    prefix->assign(name, static_cast<size_t>(open - name));
    part->assign(open + 1, static_cast<size_t>(name + len - 1 - (open + 1)));
    return true;
}

int64_t value64(const covrexCvgBin* b)
{
    // The low half goes through uint32_t so that a negative one does not spread its sign over the
    // high half: -1 with a high half of 0 gives 4294967295, not -1.
    return static_cast<int64_t>(static_cast<uint32_t>(b->fileValues[1])) |
           (static_cast<int64_t>(b->fileValues[2]) << 32);
}

/// What a bin must have to go into a block at all: no extra integer, no 64-bit value
/// and a value text (a block stores "" for a missing one).
bool blockable(const covrexCvgBin* b) { return b->fileValues[0] == 0 && value64(b) == 0 && b->text2; }

bool fitsBlock(const covrexTokenCstore* cs, const std::string& prefix, const std::string& part,
               const covrexCvgBin* b, uint64_t type, int variant)
{
    // Flags that an entry carries itself are masked out, so bins differing only in those share a
    // block. The value text matters only when the block omits it; text2 is then compared directly,
    // so blockable must have passed first.
    return cs->blockOpen && cs->prefix == prefix && cs->type == type && cs->variant == variant &&
           cs->fileTableId == b->src.fileTableId && cs->fileIndex == b->src.fileIndex &&
           cs->line == b->src.line && cs->flags == (b->flags & ~ENTRY_FLAGS) && cs->goal == b->goal &&
           (!cs->omit || part == b->text2);
}

/// A cross bin the kind-9 record carries without loss: a plain bin with the cross's own
/// source position, a 64-bit value that its low half gives back and no value text.
bool crossBinFits(const covrexScope* scope, const covrexCvgBin* b)
{
    auto* s = static_cast<const covrexFullScope*>(scope);
    int64_t v = value64(b);
    // The cross record stores neither size flag and only the low half of the value. A low half of
    // -5 fits with a high half of -1, but not with 0, where the value is 4294967291.
    return (b->flags & (COVREX_FLAG_IS_32BIT | COVREX_FLAG_IS_64BIT)) == COVREX_FLAG_IS_32BIT && !b->text2 &&
           v == static_cast<int64_t>(static_cast<int32_t>(v)) && b->src.fileTableId == s->fileTableId &&
           b->src.fileIndex == s->fileIndex && b->src.line == covrexi_scope_line(s);
}

int countCode(covrexT db, int32_t count)
{
    // The count mask is tested with COVREX_CVGBIN whatever type the bin itself has.
    return covrexi_presence_code(db, count, covrexi_type_low(COVREX_CVGBIN),
                                 covrexi_type_high(COVREX_CVGBIN));
}

}  // namespace

// The pointer leads into the handle's state and is invalid after covrexi_token_cstore_free.
CovrexCstoreReadHooks* covrexi_token_cstore_hooks(covrexT db) { return &stateOf(db, true)->hooks; }

void covrexi_token_cstore_free(covrexT db)
{
    if (!db || !db->tokenState)
        return;
    auto* st = static_cast<covrexTokenState*>(db->tokenState);
    // An open block is dropped without its end byte, so it has to be closed before this call.
    // Clearing the pointer makes a repeated call harmless and lets later use start afresh.
    delete st->cstore;
    st->cstore = nullptr;
}

// --- the contexts -----------------------------------------------------------------------

void covrexi_cstore_follow_scope(covrexT db, covrexScope* scope, int write)
{
    if (!dataForm(db) || !scope)
        return;
    switch (scope->type) {
    case COVREX_COVERINSTANCE:
    case COVREX_COVERGROUP: {
        covrexTokenCstore* cs = stateOf(db, true);
        covrexCrossBinCtx*& ctx = contextOf(cs, write);
        // Each covergroup or instance ends the previous context. The pointer is cleared at once
        // because a covergroup with a zero in fileValues[2] gets no new one, and its coverpoints,
        // bins and crosses are then ignored.
        covrexi_xbin_release(ctx);
        ctx = nullptr;
        if (scope->type == COVREX_COVERINSTANCE ||
            static_cast<covrexCovergroupScope*>(scope)->fileValues[2] != 0) {
            ctx = covrexi_xbin_create(db);
            covrexi_xbin_begin_covergroup(ctx);
        }
        break;
    }
    case COVREX_COVERPOINT: {
        covrexTokenCstore* cs = stateOf(db, false);
        if (cs && contextOf(cs, write))
            covrexi_xbin_add_coverpoint(contextOf(cs, write), scope->name);
        break;
    }
    default: break;
    }
}

int64_t covrexi_cstore_follow_cross(covrexT db, covrexScope* cross, int write)
{
    if (!dataForm(db) || !cross)
        return 0;
    covrexTokenCstore* cs = stateOf(db, false);
    covrexCrossBinCtx* ctx = cs ? contextOf(cs, write) : nullptr;
    if (!ctx)
        return 0;
    auto* c = static_cast<covrexCrossScope*>(cross);
    // The expression is handed over only when writing; the read side passes NULL.
    if (covrexi_xbin_add_cross(ctx, cross, write ? static_cast<covrexExprT>(c->expr) : nullptr) != 0)
        return 0;
    int64_t n = covrexi_xbin_count(covrexi_xbin_current_cross(ctx));
    // Larger counts are reported as 2147483647, so the result always fits a 32-bit value.
    return n > INT32_MAX ? INT32_MAX : n;
}

void covrexi_cstore_follow_bin(covrexT db, covrexScope* scope, uint64_t type, const char* name,
                               const char* valueText, int write)
{
    // The type must be exactly COVREX_CVGBIN; a bin with any further type bit does not enter the
    // context.
    if (!dataForm(db) || !scope || scope->type != COVREX_COVERPOINT || type != COVREX_CVGBIN)
        return;
    covrexTokenCstore* cs = stateOf(db, false);
    if (cs && contextOf(cs, write))
        covrexi_xbin_add_bin(contextOf(cs, write), name, valueText);
}

covrexXbinCross* covrexi_cstore_read_cross(covrexT db)
{
    covrexTokenCstore* cs = db ? stateOf(db, false) : nullptr;
    return cs && cs->readCtx ? covrexi_xbin_current_cross(cs->readCtx) : nullptr;
}

int64_t covrexi_token_cross_combinations(covrexT db)
{
    covrexTokenCstore* cs = db ? stateOf(db, false) : nullptr;
    return cs ? cs->crossCombinations : 0;
}

void covrexi_token_set_cross_combinations(covrexT db, int64_t count)
{
    // Creates the state when needed, so db must be valid here, whereas the getter answers 0 for
    // NULL.
    stateOf(db, true)->crossCombinations = count;
}

// --- writers ----------------------------------------------------------------------------

int covrexi_bin_block_open(covrexT db)
{
    covrexTokenCstore* cs = db && db->tokenState ? stateOf(db, false) : nullptr;
    return cs && cs->blockOpen ? 1 : 0;
}

void covrexi_open_bin_block(covrexT db, const char* prefix, covrexCvgBin* b, uint64_t type, int variant,
                            int omitValues)
{
    covrexTokenCstore* cs = stateOf(db, true);
    // The old block must end first, or the new record-kind byte would land among its entries.
    covrexi_close_bin_block(db);
    // covrexi_cover_type_code gives 0 when several bits are set, so the default bit is taken out
    // and the variant travels in the option byte instead. The state keeps the full type for later
    // comparison.
    uint64_t written = variant ? type & ~COVREX_DEFAULTBIN : type;
    covrexi_put_byte(db, COVREX_REC_BIN_BLOCK);
    covrexi_put_byte(db, covrexi_cover_type_code(written, 0));
    covrexi_put_int(db, b->src.fileTableId);
    covrexi_put_int(db, b->src.fileIndex);
    covrexi_put_int(db, b->src.line);
    covrexi_put_int(db, static_cast<int32_t>(b->flags & ~ENTRY_FLAGS));
    covrexi_put_int(db, b->goal);
    // Bit 0 is the variant and bit 1 the omitted value texts, so a block with both writes 3.
    covrexi_put_byte(db, (variant ? 1 : 0) | (omitValues ? 2 : 0));
    covrexi_put_string(db, prefix);
    // These copies must mirror the head just written, since fitsBlock judges later bins by them
    // alone.
    cs->blockOpen = true;
    cs->prefix = prefix ? prefix : "";
    cs->type = type;
    cs->variant = variant;
    cs->omit = omitValues;
    cs->fileTableId = b->src.fileTableId;
    cs->fileIndex = b->src.fileIndex;
    cs->line = b->src.line;
    cs->flags = b->flags & ~ENTRY_FLAGS;
    cs->goal = b->goal;
    cs->lastNameIndex = -1;
}

// The block must be open and its head must suit b, which is not checked again here. The optional
// fields follow the entry byte in a fixed order: count, name index, value text, presence.
void covrexi_put_block_bin(covrexT db, covrexCvgBin* b, covrexSideRecord* side)
{
    covrexTokenCstore* cs = stateOf(db, true);
    std::string prefix, part;
    blockName(b->name, &prefix, &part);
    // Looking up the part also adds it when new, so parts first seen one after another can get
    // neighbouring indexes.
    int32_t index = covrexi_string_index(db, part.c_str());
    int code = countCode(db, b->count);
    bool pres = side && covrexi_presence_needed(db, side);
    // Parts at indexes 40, 41 and 42 write only the 40; the other two set bit 0x40. Without the
    // test for a negative last index, a first entry with index 0 would pass as the successor of
    // -1.
    bool next = cs->lastNameIndex >= 0 && index == cs->lastNameIndex + 1;
    // The low two bits hold the count code. Bit 0x80 is never set, which keeps an entry distinct
    // from the end byte. A counted bin of 5 with item flag 0x40 that follows its predecessor gives
    // 2 + 0x04 + 0x40 = 0x46.
    int e = code | ((b->flags & 0x40) ? 0x04 : 0) | ((b->flags & 0x80) ? 0x08 : 0) |
            ((b->flags & 0x100) ? 0x10 : 0) | (pres ? 0x20 : 0) | (next ? 0x40 : 0);
    covrexi_put_byte(db, e);
    if (code == 2)
        covrexi_put_int(db, b->count);
    if (!next)
        covrexi_put_int(db, index);
    if (!cs->omit)
        covrexi_put_string(db, b->text2 ? b->text2 : "");
    if (pres)
        covrexi_put_presence(db, side);
    cs->lastNameIndex = index;
}

void covrexi_close_bin_block(covrexT db)
{
    if (!db || !db->tokenState)
        return;
    covrexTokenCstore* cs = stateOf(db, false);
    if (!cs || !cs->blockOpen)
        return;
    covrexi_put_byte(db, 0x80);
    cs->blockOpen = false;
}

void covrexi_put_cross_bin(covrexT db, covrexScope* cross, covrexCvgBin* b, covrexSideRecord* side)
{
    covrexTokenCstore* cs = stateOf(db, true);
    // A cross record cannot stand between block entries.
    covrexi_close_bin_block(db);
    int64_t number = -1;
    if (cs->writeCtx && covrexi_xbin_current_cross(cs->writeCtx))
        number = covrexi_xbin_index(db, covrexi_xbin_current_cross(cs->writeCtx), b->name);
    (void)cross;
    int code = countCode(db, b->count);
    // The cross-bin and size flags are left out of the record, so only other flags cost a field.
    uint32_t rest = b->flags & ~(CROSS_BIN_FLAG | COVREX_FLAG_IS_32BIT | COVREX_FLAG_IS_64BIT);
    int32_t low = b->fileValues[1];
    bool pres = side && covrexi_presence_needed(db, side);
    // A number that is unknown or too large for the 32-bit compact integer falls back to the name.
    bool byName = number < 0 || number > INT32_MAX;
    // Each bit announces a field that differs from its default. A bin with count 0, goal 1, zero
    // values, no further flags or presence data and a known number has the byte 0, followed by
    // just the number.
    int e = code | (rest ? 0x04 : 0) | (b->goal != 1 ? 0x08 : 0) | (b->fileValues[0] != 0 ? 0x10 : 0) |
            (low != 0 ? 0x20 : 0) | (byName ? 0x40 : 0) | (pres ? 0x80 : 0);
    covrexi_put_byte(db, COVREX_REC_CROSS_BIN);
    covrexi_put_byte(db, e);
    if (code == 2)
        covrexi_put_int(db, b->count);
    if (e & 0x04)
        covrexi_put_int(db, static_cast<int32_t>(rest));
    if (e & 0x08)
        covrexi_put_int(db, b->goal);
    if (e & 0x10)
        covrexi_put_int(db, b->fileValues[0]);
    if (e & 0x20)
        covrexi_put_int(db, low);
    if (pres)
        covrexi_put_presence(db, side);
    if (byName)
        covrexi_put_string(db, b->name);
    else
        covrexi_put_int(db, static_cast<int32_t>(number));
}

bool covrexi_cstore_put_cvg(covrexT db, covrexScope* scope, uint64_t type, covrexCvgBin* b,
                            covrexSideRecord* side, int variant)
{
    if (!dataForm(db))
        return false;
    covrexTokenCstore* cs = stateOf(db, true);
    // Done before a form is chosen, so the context learns the bin even when false is returned and
    // the caller writes the record.
    covrexi_cstore_follow_bin(db, scope, type, b->name, b->text2, 1);
    if (type == COVREX_CVGBIN && !variant && (scope->flags & COVREX_SCOPE_CROSS_UNSTORED) &&
        (b->flags & CROSS_BIN_FLAG) && crossBinFits(scope, b)) {
        covrexi_put_cross_bin(db, scope, b, side);
        return true;
    }
    std::string prefix, part;
    // blockable comes first because the comparisons below need a value text.
    if (scope->type == COVREX_COVERPOINT && blockable(b) && blockName(b->name, &prefix, &part)) {
        // The first bin settles whether texts are omitted: "b[3]" with text "3" opens an omitting
        // block, "b[4]" with "4" joins it, and "b[5]" with "101" starts a new block that stores
        // texts.
        if (!fitsBlock(cs, prefix, part, b, type, variant))
            covrexi_open_bin_block(db, prefix.c_str(), b, type, variant, part == b->text2 ? 1 : 0);
        covrexi_put_block_bin(db, b, side);
        return true;
    }
    // The caller writes this bin in another form, so the end byte has to go out before it.
    covrexi_close_bin_block(db);
    return false;
}

// Severity control: user levels, suppression, group mask, floor and report limits.
#include "msg/msg_severity.h"

#include <algorithm>
#include <vector>

#include "base/nopool.h"
#include "base/rbtree.h"
#include "msg/msg_catalog.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_report_entries.h"

namespace {

// Decides the level at which a numbered message is shown and whether it is shown at all. The
// user's changes to a single message live in the level and flag bits of its catalog entry; the
// state here holds what spans messages, such as the group mask and the limit records. The setters
// change the entry at once, while msgIsSuppressed and msgCheckLimit apply the group mask only as
// they look at a number. msgCheckLimit also counts reports and turns an exceeded limit into a
// suppression. Lookups through knownEntry find nothing until the message system is initialised.
struct SeverityState {
    uint32_t groupMask = 0;
    int groupMode = 0;
    int limitMode = MSG_LIMIT_LIST;
    int limitCount = 5;
    RBtree* limitTree = nullptr;
    RBtree* exclusionTree = nullptr;
    // Shared by msgSetLevel and msgSuppress, so a number refused by one is ignored without a
    // report when the other would refuse it later.
    std::vector<int> noted;
    int firstPassDone = 0;
    // Each report this module makes passes through the formatter and msgCheckLimit
    // again; these stop a report from re-entering itself.
    bool in52 = false;
    bool in53 = false;
    bool in189 = false;
};

SeverityState g;

// The tree passes a bare number as key and a whole record as item. Comparing instead of
// subtracting keeps numbers far apart from overflowing.
int32_t compareNumber(const void* key, const void* item)
{
    int32_t a = *static_cast<const int32_t*>(key);
    int32_t b = static_cast<const LimitRecord*>(item)->number;
    return a == b ? 0 : (a > b ? 1 : -1);
}

LimitRecord* newLimitRecord(int number, int count, int limit)
{
    auto* record = static_cast<LimitRecord*>(nopool_malloc(sizeof(LimitRecord)));
    record->number = number;
    record->count = count;
    record->limit = limit;
    return record;
}

void freeRecordItem(void* item, void*) { nopool_free(item); }

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

void report52(int number)
{
    if (g.in52)
        return;
    g.in52 = true;
    msgReport52(noOrigin(), 0, number);
    g.in52 = false;
}

void report53(int number)
{
    if (g.in53)
        return;
    g.in53 = true;
    msgReport53(noOrigin(), 0, number);
    g.in53 = false;
}

// Both run-time bits are tested, so a user level counts only while the message is not suppressed:
// flags 0x02 pass, 0x03 do not.
bool isUserSet(const MsgCatalogEntry* entry) { return (entry->flags & 3u) == MSGC_USER_LEVEL; }

// The unknown-number rule shared by msgSetLevel, msgSuppress and msgUnsuppress.
int unknownNumber(int number, int how)
{
    if (how != 0)
        return 0;
    if (g.firstPassDone)
        return 0;
    report52(number);
    // Message 52 obeys the user's settings too: the unknown number is refused only if 52 itself
    // currently stands at Error or Fatal.
    int level = 0;
    if (msgGetEffectiveLevel(52, 0, &level) != 0)
        return 0;
    return level >= 3 ? 1 : 0;
}

// Group 12 has no bit of its own; it is reached through the two catch-all bits or the level bits.
// The level bits test the current level, so an entry raised from Warning to Error no longer
// matches 0x800.
bool covers(uint32_t mask, const MsgCatalogEntry* entry)
{
    if (mask & (0x1u | 0x2000u))
        return true;
    int group = entry->group;
    if ((mask & 0x2) && group == 1)
        return true;
    if ((mask & 0x4) && group == 2)
        return true;
    if ((mask & 0x8) && group == 3)
        return true;
    if ((mask & 0x10) && group == 4)
        return true;
    if ((mask & 0x20) && group == 5)
        return true;
    if ((mask & 0x40) && group == 6)
        return true;
    if ((mask & 0x80) && group == 7)
        return true;
    // Groups 8 and 9 share one bit, as they share one name in msgGroupName.
    if ((mask & 0x100) && (group == 8 || group == 9))
        return true;
    if ((mask & 0x200) && group == 10)
        return true;
    if ((mask & 0x4000) && group == 11)
        return true;
    if ((mask & 0x800) && entry->level == 2)
        return true;
    if ((mask & 0x1000) && entry->level == 1)
        return true;
    return false;
}

MsgCatalogEntry* knownEntry(int number)
{
    if (!msgIsInitialized() || number < 0)
        return nullptr;
    return msgCatalogGet(number);
}

}  // namespace

// A level set by the user outranks the call flags unless MSG_F_FORCE is given. Among the flags the
// lowest severity wins, so Note and Error together give Note.
int msgEntryLevel(const MsgCatalogEntry* entry, uint32_t flags, int* level)
{
    if (entry->id < 0)
        return 1;
    int result = entry->level;
    if (!(isUserSet(entry) && !(flags & MSG_F_FORCE))) {
        if (flags & MSG_F_NOTE)
            result = 1;
        else if (flags & MSG_F_WARNING)
            result = 2;
        else if (flags & MSG_F_ERROR)
            result = 3;
        else if (flags & MSG_F_FATAL)
            result = 4;
    }
    // The floor comes last, so it also raises a Warning that came from the user or the call flags.
    if (msgGetSeverityFloor() == 3 && result == 2)
        result = 3;
    *level = result;
    return 0;
}

int msgGetEffectiveLevel(int number, uint32_t flags, int* level)
{
    MsgCatalogEntry* entry = knownEntry(number);
    if (!entry)
        return 1;
    return msgEntryLevel(entry, flags, level);
}

// The floor lives with the catalog, which applies it when an entry enters the cache.
void msgSetSeverityFloor(int level) { msgCatalogSetSeverityFloor(level); }
int msgGetSeverityFloor() { return msgCatalogGetSeverityFloor(); }
void msgSetLimitCount(int count) { g.limitCount = count; }
int msgGetLimitCount() { return g.limitCount; }
void msgSetLimitMode(int mode) { g.limitMode = mode; }
int msgGetLimitMode() { return g.limitMode; }
void msgSetFirstOptionPassDone(int done) { g.firstPassDone = done; }
int msgGetFirstOptionPassDone() { return g.firstPassDone; }
uint32_t msgGetGroupMask() { return g.groupMask; }
RBtree* msgLimitTree() { return g.limitTree; }
RBtree* msgExclusionTree() { return g.exclusionTree; }

int msgNoteOnce(int number)
{
    if (std::find(g.noted.begin(), g.noted.end(), number) != g.noted.end())
        return 1;
    g.noted.push_back(number);
    return 0;
}

// Raising a message or keeping its level is always accepted; lowering it needs an earlier user
// level or a suppressible entry. Success also lifts a suppression. A refusal returns 1 only the
// first time for a number, and later attempts return 0.
int msgSetLevel(int level, int number, int how)
{
    // From 50000 up lie the blocks that msgToolNumberRange gives to codes 5001 to 5004; such
    // numbers are ignored, not refused.
    if (number >= 50000)
        return 0;
    MsgCatalogEntry* entry = knownEntry(number);
    if (entry && entry->id != 0) {
        if (isUserSet(entry) || entry->level <= level || msgIsSuppressible(entry)) {
            entry->level = level;
            entry->flags = (entry->flags & ~MSGC_SUPPRESSED) | MSGC_USER_LEVEL;
            return 0;
        }
        if (msgNoteOnce(number))
            return 0;
        if (how == 0)
            report53(number);
        return 1;
    }
    return unknownNumber(number, how);
}

int msgSuppress(int number, int how)
{
    if (number >= 50000)
        return 0;
    MsgCatalogEntry* entry = knownEntry(number);
    if (entry && entry->id != 0) {
        if (entry->flags & MSGC_SUPPRESSED)
            return 0;
        // A reached limit skips the test for suppressible entries, so it can silence a plain
        // Error, but it still respects the never-suppress bit.
        if (how == 3) {
            if (!(entry->flags & MSGC_NEVER_SUPPRESS))
                entry->flags |= MSGC_SUPPRESSED;
            return 0;
        }
        if (isUserSet(entry) || msgIsSuppressible(entry) || how == 2) {
            if (!(entry->flags & MSGC_NEVER_SUPPRESS))
                entry->flags |= MSGC_SUPPRESSED;
            // Hiding sets its own bit even when the never-suppress bit has kept the suppressed bit
            // clear.
            if (how == 2)
                entry->flags |= MSGC_HIDDEN;
            return 0;
        }
        if (msgNoteOnce(number))
            return 0;
        if (how == 0)
            report53(number);
        return 1;
    }
    return unknownNumber(number, how);
}

int msgUnsuppress(int number)
{
    if (number >= 50000)
        return 0;
    MsgCatalogEntry* entry = knownEntry(number);
    if (entry && entry->id != 0) {
        entry->flags &= ~MSGC_SUPPRESSED;
        return 0;
    }
    return unknownNumber(number, 0);
}

void msgMakeSuppressible(int number)
{
    MsgCatalogEntry* entry = knownEntry(number);
    if (entry)
        entry->flags = (entry->flags & ~MSGC_NEVER_SUPPRESS) | MSGC_SUPPRESSIBLE;
}

// The default level stays at 2, which lets msgIsSuppressible go on treating the entry as a raised
// Warning and not as a true Error.
void msgPromoteWarning(MsgCatalogEntry* entry)
{
    if (entry && entry->level == 2) {
        entry->level = 3;
        entry->flags = (entry->flags & ~MSGC_SUPPRESSED) | MSGC_USER_LEVEL;
    }
}

// Bits add up but the mode is replaced for all of them: 0x2 with mode 0, then 0x4 with mode 1,
// leaves mask 0x6 releasing both groups.
void msgSetGroupMask(uint32_t bits, int mode)
{
    g.groupMask |= bits;
    g.groupMode = mode;
}

// The result is written into the entry's flags and the mask is applied afresh at each check, so
// with mode 0 a covered number freed by msgUnsuppress is suppressed again at the next one.
void msgApplyGroupMask(MsgCatalogEntry* entry)
{
    if (g.groupMask == 0 || !entry || !covers(g.groupMask, entry))
        return;
    if (g.groupMode == 1)
        entry->flags &= ~MSGC_SUPPRESSED;
    else if (!(entry->flags & MSGC_NEVER_SUPPRESS))
        entry->flags |= MSGC_SUPPRESSED;
}

void msgCheckLimit(int number)
{
    if (msgIsInitialized()) {
        MsgCatalogEntry* entry = msgCatalogGet(number);
        if (entry) {
            // The mask must be applied before the flag is read, or the first report of a covered
            // group would still be counted.
            msgApplyGroupMask(entry);
            if (entry->flags & MSGC_SUPPRESSED)
                return;
        }
    }
    msgSeverityCreateTrees();
    LimitRecord* record = nullptr;
    switch (g.limitMode) {
    // Only numbers that already have a record are counted in these modes, for instance those from
    // msgPresetRangeLimits.
    case MSG_LIMIT_LIST:
    case MSG_LIMIT_NONE:
        record = static_cast<LimitRecord*>(RBfind(g.limitTree, &number));
        if (!record)
            return;
        ++record->count;
        break;
    case MSG_LIMIT_ALL:
        if (RBfind(g.exclusionTree, &number))
            return;
        record = static_cast<LimitRecord*>(RBfind(g.limitTree, &number));
        if (record) {
            ++record->count;
        } else {
            // The limit is fixed at the number's first counted report; a later msgSetLimitCount
            // does not alter existing records.
            record = newLimitRecord(number, 1, g.limitCount);
            RBinsert(g.limitTree, &record->number, record);
        }
        break;
    default: return;
    }
    // With limit 5 the first five reports pass, and the sixth makes the count 6 and triggers the
    // suppression.
    if (record->count > record->limit) {
        // The limit is copied because the record is freed before message 189 needs it. The record
        // leaves the tree before it is freed, since the comparison reads the number out of it, and
        // both happen before the report, which comes back through this function.
        int limit = record->limit;
        msgSuppress(number, 3);
        RBdelete(g.limitTree, &number);
        nopool_free(record);
        if (!g.in189) {
            g.in189 = true;
            msgReport189(noOrigin(), 0, number, limit);
            g.in189 = false;
        }
    }
}

// Existing records keep their count and limit. The new ones also take precedence over the general
// limit count in MSG_LIMIT_ALL mode, because a record is then already found.
void msgPresetRangeLimits()
{
    msgSeverityCreateTrees();
    for (int number = 9000; number <= 9999; ++number) {
        if (RBfind(g.limitTree, &number))
            continue;
        LimitRecord* record = newLimitRecord(number, 0, 1000);
        RBinsert(g.limitTree, &record->number, record);
    }
}

int msgIsSuppressed(int number)
{
    MsgCatalogEntry* entry = knownEntry(number);
    if (!entry)
        return 0;
    msgApplyGroupMask(entry);
    return (entry->flags & MSGC_SUPPRESSED) ? 1 : 0;
}

int msgIsDowngraded(int number, int alsoSuppressed)
{
    MsgCatalogEntry* entry = knownEntry(number);
    if (!entry)
        return 0;
    if (alsoSuppressed && (entry->flags & MSGC_SUPPRESSED))
        return 1;
    return msgIsDowngradedEntry(entry);
}

// Returns the flag bit itself, 128 when hidden, so test for non-zero and not for 1.
int msgIsHidden(int number)
{
    MsgCatalogEntry* entry = knownEntry(number);
    return entry ? static_cast<int>(entry->flags & MSGC_HIDDEN) : 0;
}

int msgIsLevelChanged(int number)
{
    MsgCatalogEntry* entry = knownEntry(number);
    return entry && isUserSet(entry) ? 1 : 0;
}

int msgIsErrorLevel(int number)
{
    if (!msgIsInitialized() || number < 0)
        return 1;
    MsgCatalogEntry* entry = msgCatalogGet(number);
    if (!entry || entry->id == 0)
        return 1;
    if (entry->flags & MSGC_SUPPRESSED)
        return 0;
    return entry->level >= 3 ? 1 : 0;
}

int msgIsSuppressible(const MsgCatalogEntry* entry)
{
    if (entry->level == 4 || entry->group == 12 || (entry->flags & MSGC_NEVER_SUPPRESS))
        return 0;
    // Only an entry that is an Error both now and by default needs a permitting bit; a Warning
    // raised to Error (level 3, default 2) passes here.
    if (entry->level != 3 || entry->defaultLevel != 3)
        return 1;
    return (entry->flags & (MSGC_SUPPRESSIBLE | MSGC_OPTIONAL_ERROR)) ? 1 : 0;
}

// A suppressed entry does not count as user-set, so a lowered message stops being downgraded once
// suppressed, unless msgIsDowngraded is asked to include suppressed ones.
int msgIsDowngradedEntry(const MsgCatalogEntry* entry)
{
    return isUserSet(entry) && entry->level < entry->defaultLevel ? 1 : 0;
}

int msgGetUserSeverity(int number, uint32_t flags, int dflt)
{
    MsgCatalogEntry* entry = knownEntry(number);
    if (!entry)
        return dflt;
    int level = 0;
    int result = msgEntryLevel(entry, flags, &level);
    // A default of -2 asks for the code of any valid entry, even one the user never changed. Codes
    // are not simply level minus one: Error 3 gives 2, but Fatal 4 gives 4.
    if ((result == 0 && isUserSet(entry)) || (dflt == -2 && result == 0)) {
        switch (level) {
        case 1: return 0;
        case 2: return 1;
        case 3: return 2;
        case 4: return 4;
        default: return dflt;
        }
    }
    return dflt;
}

int msgGetDefaultLevel(int number)
{
    MsgCatalogEntry* entry = knownEntry(number);
    return entry ? entry->defaultLevel : 0;
}

int msgExists(int number) { return knownEntry(number) ? 1 : 0; }

MsgCatalogEntry* msgGetEntry(int number) { return knownEntry(number); }

void msgGetCatalogEntry(int number, MsgCatalogEntry* destination)
{
    if (!msgIsInitialized())
        msgInitialize();
    MsgCatalogEntry* entry = msgCatalogGet(number);
    if (entry && destination)
        *destination = *entry;
}

namespace {
// The catalog iteration passes its callback nothing but the entry, so the output string and
// separator state are kept here while msgListSuppressed runs.
dstr* g_listOut = nullptr;
bool g_listFirst = true;

void listSuppressedEntry(MsgCatalogEntry* entry)
{
    if (!(entry->flags & MSGC_SUPPRESSED) || !g_listOut)
        return;
    dstrAppendPrintf(g_listOut, g_listFirst ? "%d" : ",%d", entry->id);
    g_listFirst = false;
}
}  // namespace

int msgListSuppressed(dstr* out)
{
    g_listOut = out;
    g_listFirst = true;
    int code = msgCatalogIterate(listSuppressedEntry);
    g_listOut = nullptr;
    return code;
}

// Creates only what is missing, so it can be called before each use of the trees.
void msgSeverityCreateTrees()
{
    if (!g.limitTree)
        g.limitTree = RBcreate(compareNumber, nopool_malloc, nopool_free);
    if (!g.exclusionTree) {
        g.exclusionTree = RBcreate(compareNumber, nopool_malloc, nopool_free);
        // Excluding 189 keeps the limit notice from being counted and limited itself in
        // MSG_LIMIT_ALL mode.
        LimitRecord* record = newLimitRecord(189, 0, 1);
        RBinsert(g.exclusionTree, &record->number, record);
    }
}

// Assigning a fresh state nulls both tree pointers, so the next msgSeverityCreateTrees builds new
// ones. The severity floor is kept by the catalog and is not touched here.
void msgSeverityReset()
{
    RBdestroy_with(g.limitTree, freeRecordItem, nullptr);
    RBdestroy_with(g.exclusionTree, freeRecordItem, nullptr);
    g = SeverityState{};
}

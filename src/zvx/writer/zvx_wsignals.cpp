// The signal table: slots indexed by archive number, grown by doubling, and the
// registration rules by storage kind.
#include "zvx/writer/zvx_wsignals.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "base/strformat.h"
#include "msg/msg_format.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_logvalue.h"
#include "zvx/writer/zvx_tdarch.h"
#include "zvx/writer/zvx_windex.h"

namespace {

// `slots` and `values` run in parallel by archive number, and `own` has one bit for each of their
// elements, so the three must grow and be cleared together. Slot 0 stays empty because archive
// numbers start at 1. An entry that covers a range is pointed to by several slots.
struct Table {
    std::vector<ZvxSignalEntry*> slots = std::vector<ZvxSignalEntry*>(1024, nullptr);
    // Each slot's entry value, kept beside the slots: loops over many net bits read it
    // from one array instead of from every entry.
    std::vector<void*> values = std::vector<void*>(1024, nullptr);
    // Entries and net bit cells in blocks (addresses stay put as they grow), so the
    // entries and cells of neighbouring archive numbers are neighbours in memory.
    std::deque<ZvxSignalEntry> owned;
    // Cells for net bits that have no page cell: those whose number is not positive or whose page
    // could not be allocated.
    std::deque<unsigned char> cells;
    // Net bit cells by archive number in pages (addresses stay put); a bit of `own` per
    // slot says that the slot's value is its page cell (ZvxNetCells).
    std::vector<std::unique_ptr<unsigned char[]>> pageStore;
    // Page pointers by page number, NULL where no page has been made. `pageStore` owns the memory,
    // in the order of creation.
    std::vector<unsigned char*> pages;
    std::vector<uint64_t> own = std::vector<uint64_t>(1024 / 64, 0);
};

// The one table of the process, built on first use, so it does not depend on the order in which
// static objects are initialised.
Table& table()
{
    static Table t;
    return t;
}

const char* const kCoverage1 = "Reserved for Functional Coverage, don't use it";
const char* const kCoverage2 = "Reserved for SVA Functional Coverage, don't use it";

// Recognises the enum by its last literal, which high.i indexes; a negative high.i means there is
// none to look at.
bool isCoverageEnum(const type_desc* td)
{
    if (!td || td->kind != TD_ENUM || !td->u.literals || td->high.i < 0)
        return false;
    const char* last = td->u.literals[td->high.i];
    return last && (std::string_view(last) == kCoverage1 || std::string_view(last) == kCoverage2);
}

// Creates the entry but does not make it findable; that is the work of add(). The pointer stays
// valid until zvxiSignalTableClear, because a deque does not move its elements when it grows at
// the end.
ZvxSignalEntry* newEntry(ZvxWrtChannel* ch, const type_desc* type, int32_t first, int32_t count, int format,
                         void* value)
{
    ZvxSignalEntry& e = table().owned.emplace_back();
    e.value = value;
    e.channel = ch;
    e.type = type;
    e.first = first;
    e.count = count;
    e.registered = 1;
    e.format = format;
    return &e;
}

// Enters e in the slots first to first + count - 1. An entry without a positive number or count is
// left out of the table, though its caller may still return it.
void add(ZvxSignalEntry* e)
{
    if (e->first <= 0 || e->count <= 0)
        return;
    Table& t = table();
    // Computed in 64 bits so that a range near the top of int32_t does not overflow.
    const int64_t last = int64_t{e->first} + e->count - 1;
    size_t n = t.slots.size();
    // Doubles until the last number is a valid index: first 1000 and count 100 give last 1099, so
    // 1024 becomes 2048 slots and `own` 32 words.
    while (static_cast<int64_t>(n) <= last)
        n *= 2;
    if (n != t.slots.size()) {
        t.slots.resize(n, nullptr);
        t.values.resize(n, nullptr);
        t.own.resize((n + 63) / 64, 0);
    }
    // A slot already taken keeps its entry and value, so the first registration of a number wins.
    for (int64_t i = e->first; i <= last; ++i)
        if (!t.slots[static_cast<size_t>(i)]) {
            t.slots[static_cast<size_t>(i)] = e;
            t.values[static_cast<size_t>(i)] = e->value;
        }
}

// The page cell of archive number an (> 0), made zero; NULL when its page cannot be made.
unsigned char* netPageCell(int32_t an)
{
    Table& t = table();
    const auto page = static_cast<size_t>(an >> kNetCellPageBits);
    if (page >= t.pages.size()) {
        t.pages.resize(page + 1, nullptr);
    }
    if (!t.pages[page]) {
        auto block = std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[kNetCellPageMask + 1]);
        if (!block)
            return nullptr;
        t.pages[page] = block.get();
        t.pageStore.push_back(std::move(block));
    }
    // The upper bits of the number chose the page, the lower ones choose the cell. It is zeroed
    // here because pages outlive zvxiSignalTableClear and may hold a value from before.
    unsigned char* cell = t.pages[page] + (an & kNetCellPageMask);
    *cell = 0;
    return cell;
}

void announce(ZvxWrtChannel* ch, ZvxSignalEntry* e)
{
    // The receiver half's archive entry of the value.
    if (zvxIndexOn() && ch) {
        // The writing thread must be done with the file before the receiver half's index is
        // changed from this thread.
        zvxiWriteBehindSettle(ch->file);
        zvxiIndexAddLogSignal(ch->peer, e);
    }
}

ZvxSignalEntry* addAndAnnounce(ZvxWrtChannel* ch, ZvxSignalEntry* e)
{
    add(e);
    announce(ch, e);
    return e;
}

// Gives 0 when there are no numbers, which zvxiSignalAt answers with NULL and add() ignores.
int32_t firstOf(const uint32_t* an, int32_t count)
{
    return an && count > 0 ? static_cast<int32_t>(an[0]) : 0;
}

// Goes down through nested arrays to the innermost element. If that is of one of these kinds,
// zvxiRegisterSignal gives the whole array a single entry instead of one for each element.
bool innermostIsVectorLike(const type_desc* td)
{
    const type_desc* e = td;
    while (e && (e->kind == TD_ARRAY || e->kind == TD_STRING || e->kind == TD_VL_SPARSE_ARRAY) && e->u.elem)
        e = e->u.elem;
    if (!e)
        return false;
    const int k = td_storage_kind(e);
    return k == TD_REG || k == TD_BIT || k == TD_REAL || k == TD_VL_ENUM ||
           (e->kind == TD_RECORD && td_flag(e, TDF_SV_AGGREGATE));
}

bool unpackedSvStruct(const type_desc* td)
{
    return td->kind == TD_RECORD && td_flag(td, TDF_SV_AGGREGATE) && !td_flag(td, TDF_SCALARED);
}

}  // namespace

ZvxSignalEntry* zvxiSignalAt(int64_t an)
{
    Table& t = table();
    if (an <= 0 || an >= static_cast<int64_t>(t.slots.size()))
        return nullptr;
    return t.slots[static_cast<size_t>(an)];
}

// The pointers lead into vectors that registration can reallocate, so they have to be fetched
// again after signals are added.
ZvxNetCells zvxiNetCells()
{
    Table& t = table();
    return {t.values.data(), static_cast<int64_t>(t.values.size()), t.pages.data(), t.own.data()};
}

void* const* zvxiSignalValues(int64_t* count)
{
    Table& t = table();
    *count = static_cast<int64_t>(t.values.size());
    return t.values.data();
}

int64_t zvxiSignalTableSize() { return static_cast<int64_t>(table().slots.size()); }

// Goes up with each zvxiSignalTableClear. Code that keeps entry pointers can compare it with a
// saved value to learn that they are no longer valid.
uint32_t g_zvxiSignalTableEpoch = 0;

// Empties the table but keeps its size and the net cell pages. Every ZvxSignalEntry pointer handed
// out before is dangling afterwards, which is why the slots are nulled along with the entries.
void zvxiSignalTableClear()
{
    ++g_zvxiSignalTableEpoch;
    Table& t = table();
    std::fill(t.slots.begin(), t.slots.end(), nullptr);
    std::fill(t.values.begin(), t.values.end(), nullptr);
    std::fill(t.own.begin(), t.own.end(), 0);
    t.owned.clear();
    t.cells.clear();
}

// Logs through the channel stored in each entry; ch is only tested for NULL. An entry without a
// value is passed over unless its format is 0.
void zvxiSignalTableLogAll(ZvxWrtChannel* ch)
{
    if (!ch)
        return;
    Table& t = table();
    for (size_t i = 1; i < t.slots.size(); ++i) {
        ZvxSignalEntry* e = t.slots[i];
        if (e && e->registered && (e->value || e->format == 0))
            zvxiLogValue(e->channel, e->first, e->format, e->value, e->type);
    }
}

// Registers a value under the archive numbers an[0] to an[count - 1] and returns its first entry,
// or NULL if none was made. Arrays and records are either given one entry or split up by
// recursion, with an, count and value narrowed to each part. A single entry takes an[0] and
// assumes that the numbers after it are consecutive.
ZvxSignalEntry* zvxiRegisterSignal(ZvxWrtChannel* ch, const type_desc* type, int order, const uint32_t* an,
                                   int32_t count, void* value, const char* path)
{
    const int kind = td_storage_kind(type);
    const int32_t first = firstOf(an, count);
    const int32_t size = type ? type->size : 0;
    switch (kind) {
    case TD_SCALAR:
    case TD_ENUM:
    case TD_INTEGER:
    case TD_PHYS:
    case TD_FLOAT:
    case TD_ACCESS:
    case TD_TIME: {
        // A number already registered yields its existing entry, with no second announcement.
        if (ZvxSignalEntry* e = zvxiSignalAt(first))
            return e;
        return addAndAnnounce(
            ch, newEntry(ch, type, first, isCoverageEnum(type) ? 2 : 1, zvxiFormatBySize(size), value));
    }
    case TD_ARRAY:
    case TD_STRING:
    case TD_VL_SPARSE_ARRAY: {
        if (innermostIsVectorLike(type))
            return addAndAnnounce(ch, newEntry(ch, type, first, static_cast<int32_t>(td_leaf_count(type)),
                                               zvxiFormatBySize(size), value));
        const type_desc* elem = type->u.elem;
        if (!elem || type->size == 0)
            return nullptr;
        const int64_t n = int64_t{type->high.i} - type->low.i + 1;
        const int64_t leaf = td_leaf_count(elem);
        ZvxSignalEntry* firstEntry = nullptr;
        for (int64_t j = 0; j < n; ++j) {
            const int64_t pos = j;
            const int64_t at = pos * leaf;
            // Stops at the first element whose numbers are not all there: with 2 leaves each and
            // count 7, elements at 0, 2 and 4 are registered, and the one at 6 is not.
            if (at + leaf > count)
                break;
            void* v = value ? static_cast<unsigned char*>(value) + pos * elem->size : nullptr;
            ZvxSignalEntry* e =
                zvxiRegisterSignal(ch, elem, order, an + at, static_cast<int32_t>(leaf), v, path);
            // An element that could not be registered returns NULL and is passed over, so the
            // result is the first entry that exists.
            if (!firstEntry)
                firstEntry = e;
        }
        return firstEntry;
    }
    case TD_RECORD:
    case TD_REF:
    case TD_IREF: {
        // A reference is registered through the record type it refers to, with value taken as the
        // address of that record.
        const type_desc* rec = (kind == TD_REF || kind == TD_IREF) ? type->u.rec_td : type;
        if (!rec)
            return nullptr;
        if (unpackedSvStruct(rec))
            return addAndAnnounce(ch, newEntry(ch, rec, first, static_cast<int32_t>(td_leaf_count(rec)),
                                               zvxiFormatBySize(rec->size), value));
        ZvxSignalEntry* firstEntry = nullptr;
        int64_t at = 0;
        for (uint32_t i = 0; i < td_member_count(rec); ++i) {
            const td_member& m = rec->u.members[i];
            if (!m.type)
                continue;
            // A member without leaves uses no archive numbers, so it is skipped without moving
            // `at`. The next member must find its numbers at the sum of the leaves before it.
            const int64_t leaf = td_leaf_count(m.type);
            if (leaf == 0)
                continue;
            if (at + leaf > count)
                break;
            void* v = value ? static_cast<unsigned char*>(value) + m.offset : nullptr;
            ZvxSignalEntry* e =
                zvxiRegisterSignal(ch, m.type, order, an + at, static_cast<int32_t>(leaf), v, path);
            if (!firstEntry)
                firstEntry = e;
            at += leaf;
        }
        return firstEntry;
    }
    case TD_REG:
    case TD_BIT: {
        const int32_t word = kind == TD_BIT ? 4 : 8;
        int fmt = 2;
        // Values of at least a full word keep format 2. Examples for TD_REG: size 8 gives 2, size
        // 6 gives 3, and size 4 goes by zvxiFormatBySize. For TD_BIT the word is 4, so size 4
        // already gives 2.
        if (size < word)
            fmt = size > 4 ? 3 : zvxiFormatBySize(size);
        return addAndAnnounce(
            ch, newEntry(ch, type, first, static_cast<int32_t>(td_leaf_count(type)), fmt, value));
    }
    // Each bit gets an entry of its own, whose value is a cell of the table; the value argument is
    // not used.
    case TD_NET: {
        const int32_t bits = static_cast<int32_t>(type->width);
        ZvxSignalEntry* firstEntry = nullptr;
        for (int32_t i = 0; i < bits && i < count; ++i) {
            // Order 0 walks the numbers from the end: with count 4, bits 0 to 3 take an[3], an[2],
            // an[1] and an[0].
            const int32_t idx = order == 0 ? count - 1 - i : i;
            const auto a = static_cast<int32_t>(an[idx]);
            ZvxSignalEntry* e = zvxiSignalAt(a);
            if (!e) {
                // A bit at a number of its own takes its page cell, others a cell apart.
                unsigned char* cell = a > 0 ? netPageCell(a) : nullptr;
                const bool paged = cell != nullptr;
                if (!cell)
                    cell = &table().cells.emplace_back(0);
                e = newEntry(ch, type, a, 1, 1, cell);
                // Has to come before the bit is set, because add() grows `own` to cover the
                // number. Number 130 is then bit 2 of word 2.
                add(e);
                if (paged)
                    table().own[static_cast<size_t>(a) / 64] |= uint64_t{1} << (a % 64);
            }
            // Also done for a bit that was registered before, so the index of this channel's peer
            // learns of it too.
            announce(ch, e);
            if (!firstEntry)
                firstEntry = e;
        }
        return firstEntry;
    }
    case TD_REAL:
    case TD_TR_ENUM:
    case TD_TR_STATE:
        return addAndAnnounce(ch, newEntry(ch, type, first, static_cast<int32_t>(td_leaf_count(type)),
                                           kind == TD_REAL ? 3 : 2, value));
    case TD_EVENT: {
        if (ZvxSignalEntry* e = zvxiSignalAt(first))
            return e;
        return addAndAnnounce(ch, newEntry(ch, type, first, 1, 3, value));
    }
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
        return addAndAnnounce(ch,
                              newEntry(ch, type, first, static_cast<int32_t>(td_leaf_count(type)), 2, value));
    // These are entered in the table but, unlike the other kinds, not announced to the receiver
    // half's index.
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY: {
        ZvxSignalEntry* e = newEntry(ch, type, first, static_cast<int32_t>(td_leaf_count(type)), 2, value);
        add(e);
        return e;
    }
    // These kinds get a warning and no entry. Inside an array or record the remaining parts are
    // still registered.
    case TD_FILE:
    case TD_CELL_NET:
    case TD_MAPPED_ENUM:
    case TD_INTERFACE:
    case TD_VOID:
    case TD_ASSOC:
    case TD_CHANDLE:
        msg_fprintf(MSG_F_WARNING, stderr, "zvxman cannot optimize signal (type=%d): %s\n", kind,
                    path ? path : "");
        return nullptr;
    default:
        msg_fprintf(MSG_F_WARNING, stderr, "unsupported type in zvxman optimization (type=%d): %s\n", kind,
                    path ? path : "");
        return nullptr;
    }
}

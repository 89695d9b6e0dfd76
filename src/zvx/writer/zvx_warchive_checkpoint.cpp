// The archive's checkpoint content: every archived AN's value, and every group's, as the
// records of an index channel, so that a reader can start in the middle of a channel.
#include "zvx/writer/zvx_warchive.h"

#include <bit>

#include "zvx/format/zvx_archive.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_dyn.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/format/zvx_value_class.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_warchive_internal.h"
#include "zvx/writer/zvx_winternal.h"

using namespace zvxw;
using namespace zvxarch;

namespace {

// The kind's value format, for log_item_value.
int formatOf(int k) { return zvxArchKindValueFormat(k); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Checkpoint content.
// ---------------------------------------------------------------------------------------

void checkpointLog(ZvxWrtChannel* ch, int32_t an)
{
    ZvxWrtChannel* out = ch->file->indexData;
    if (!out)
        return;
    if (isTarget(ch, an)) {
        zvxiLogMessage("checkpointLog: CH %d get data on archNum %d\n", static_cast<int>(ch->number), an);
        if (atTargetTime(ch))
            zvxiLogMessage("checkpointLog: hit target time\n");
    }
    ZvxArchEntry* e = zvxiArchEntryPeek(ch, an);
    if (!e || !kindValid(e->kind))
        return;
    const int kind = e->kind;
    if (kind == ZVX_ARCH_KIND_EVENT) {
        log_item_value(out, an, ZVX_FMT_NONE, nullptr, nullptr, ZVX_FULL);
        return;
    }
    unsigned char* p = zvxiArchCell(ch, e);
    if (!p)
        return;
    switch (kind) {
    case ZVX_ARCH_KIND_REG32: logReg(out, an, load<uint32_t>(p), load<uint32_t>(p + 4), ZVX_FULL); break;
    case ZVX_ARCH_KIND_NET: zvxiLogNetValue(out, an, zvxNetClassByte(p[0]), ZVX_FULL); break;
    case ZVX_ARCH_KIND_STRING: logString(out, an, static_cast<ZvxDynArr*>(load<void*>(p))); break;
    case ZVX_ARCH_KIND_DYN: {
        auto* mda = static_cast<ZvxDynMda*>(load<void*>(p));
        if (mda)
            zvxiLogDynMda(out, an, mda, ZVX_FULL);
        else
            zvxiLogByteRange(out, an, ZVX_PAY_ARRAY, 0, 0, nullptr, ZVX_FULL, 1);
        break;
    }
    case ZVX_ARCH_KIND_CLASS: zvxiLogTagKind(out, an, p[0], ZVX_FULL); break;
    default: {
        const int fmt = formatOf(kind);
        if (fmt == ZVX_FMT_BYTE) {
            log_item_value(out, an, ZVX_FMT_BYTE, p, nullptr, ZVX_FULL);
        } else if (fmt == ZVX_FMT_WORD) {
            const auto w = load<uint32_t>(p);
            log_item_value(out, an, ZVX_FMT_WORD, &w, nullptr, ZVX_FULL);
        } else {
            const auto w = load<uint64_t>(p);
            log_item_value(out, an, ZVX_FMT_DWORD, &w, nullptr, ZVX_FULL);
        }
        break;
    }
    }
}

namespace {

struct CkptWalk {
    ZvxWrtChannel* ch;
    ZvxArchFile* f;
    int count;
    // Net cells written straight into the index channel (see ckptNet); null: every AN
    // through checkpointLog.
    ZvxWrtChannel* netsOut = nullptr;
    PeekCache* entries = nullptr;
    PageCache* cells = nullptr;
};

// checkpointLog of a net AN whose cell is p, for an index channel that takes net records
// as zvxiPutNetRecord writes them; false when that no longer holds after a flush.
bool ckptNet(ZvxWrtChannel* out, int32_t an, const unsigned char* p)
{
    // zvxiLogNetValue(out, an, byte, ZVX_FULL): the prefix record, then the value.
    unsigned char* q = out->cursor;
    q[0] = ZVX_OP_PREFIX;
    q[1] = ZVX_SCAN_KIND_NET;
    out->cursor = q + 2;
    out->flags |= ZVXC_DIRTY;
    bool flushed = false;
    if (out->cursor >= out->limit && out->flush) {
        out->flush(out);
        flushed = true;
    }
    const uint8_t value = zvxNetClassByte(p[0]);
    const int fmt = zvxNetByteFormat(value);
    if (fmt && !flushed) {
        flushed = zvxiPutNetRecord(out, an, fmt);
    } else {
        log_item_value(out, an, fmt ? fmt : ZVX_FMT_BYTE, &value, nullptr, ZVX_FULL);
        flushed = true;
    }
    return !flushed || zvxiNetRecordsDirect(out);
}

inline void ckptVisit(void* user, int32_t an)
{
    auto* w = static_cast<CkptWalk*>(user);
    ZvxArchEntry* e = w->netsOut && an > 0 ? reinterpret_cast<ZvxArchEntry*>(w->entries->peek(an)) : nullptr;
    if (e && e->kind == ZVX_ARCH_KIND_NET) {
        if (unsigned char* p = e->cell >= 0 ? w->cells->at(e->cell) : nullptr)
            if (!ckptNet(w->netsOut, an, p))
                w->netsOut = nullptr;
    } else {
        checkpointLog(w->ch, an);
    }
    ++w->count;
    if (w->f->statLevel >= 2 && w->f->anCounts) {
        auto* c = static_cast<ZvxArchAnCount*>(pagedArrayPeek(w->f->anCounts, an));
        if (c && c->count > 0) {
            if (w->f->statLevel > 3)
                zvxiLogMessage("%5d %6lld %8lld\n", an, static_cast<long long>(c->count),
                               static_cast<long long>(c->bytes));
            c->totalCount += c->count;
            c->totalBytes += c->bytes;
            c->count = 0;
            c->bytes = 0;
        }
    }
}

// The first opcode of a checkpoint's net record by a cell's byte: zvxNetOpcode(format, 0,
// true) for the format of its class byte, 0 when that byte has none (a byte record).
struct CkptNetOps {
    unsigned char op[256];
    constexpr CkptNetOps() : op{}
    {
        for (int i = 0; i < 256; ++i) {
            const int fmt = zvxNetByteFormat(zvxNetClassByte(i));
            op[i] = fmt ? zvxNetOpcode(fmt, 0, true) : 0;
        }
    }
};
constexpr CkptNetOps g_ckptNetOps;

// The first three bytes of a checkpoint's prefix and net record of a one-byte distance by
// a cell's byte, as a little-endian word whose top byte takes the distance (0 when the
// class byte has no net format). Read from the finished opcode table: building that table
// again for every entry costs 256 times the work and exceeds some compilers' limit on
// constant evaluation.
struct CkptNetWords {
    uint32_t w[256];
    constexpr CkptNetWords() : w{}
    {
        for (int i = 0; i < 256; ++i) {
            const unsigned op = g_ckptNetOps.op[i];
            w[i] =
                op ? uint32_t{ZVX_OP_PREFIX} | uint32_t{ZVX_SCAN_KIND_NET} << 8 | ((op + 3) & 0xff) << 16 : 0;
        }
    }
};
constexpr CkptNetWords g_ckptNetWords;

// What the checkpoint's net walk keeps from one word of the archived set to the next: the
// index channel's cursor and previous number while held, and the cells' page at hand as
// a range of indices (see summaryWord).
struct CkptNets {
    CkptWalk* w;
    ZvxWrtChannel* out;
    bool held = false;
    unsigned char* q = nullptr;
    int32_t prev = 0;
    int count = 0;
    int64_t cLo = 0;
    uint64_t cLen = 0;
    const unsigned char* cBase = nullptr;
    WalkStretch stretch{};

    void hold()
    {
        if (held)
            return;
        q = out->cursor;
        prev = out->prevArchive;
        held = true;
    }
    // The cursor and previous number go back to the channel before anything else may
    // read them.
    void release()
    {
        if (!held)
            return;
        if (q != out->cursor) {
            out->flags |= ZVXC_DIRTY;
            out->cursor = q;
            out->prevArchive = prev;
        }
        held = false;
    }
};

// ckptVisit of one AN, through the calls: other kinds, a missing entry, a class byte of
// no net format, a buffer near its limit, a walk that writes no nets itself.
__attribute__((noinline)) void ckptSlow(CkptNets& r, int32_t an, const ZvxArchEntry* e,
                                        const unsigned char* p)
{
    r.release();
    if (!r.w->netsOut) {
        ckptVisit(r.w, an);
        return;
    }
    ++r.count;
    if (!e || e->kind != ZVX_ARCH_KIND_NET)
        checkpointLog(r.w->ch, an);
    else if (p && !ckptNet(r.out, an, p))
        r.w->netsOut = nullptr;
    if (r.w->netsOut)
        r.hold();
}

// A net cell off the range at hand: its page becomes the range (NULL: no cell).
__attribute__((noinline)) const unsigned char* ckptCell(CkptNets& r, int32_t cell)
{
    if (cell < 0)
        return nullptr;
    const unsigned char* p = r.w->cells->at(cell);
    if (p) {
        r.cLo = r.w->cells->page << r.w->cells->shift;
        r.cLen = static_cast<uint64_t>(r.w->cells->mask) + 1;
        r.cBase = r.w->cells->base;
    }
    return p;
}

// ckptWord's loop over the word's numbers (base + each bit of bits): with their entries
// at eWord, or (Stretch) all in the stretch at hand with their cells on the cells' page
// at hand, each a net cell at its number's distance, whose entry is read only for the
// calls.
template <bool Stretch>
__attribute__((always_inline)) inline void ckptNetsOf(CkptNets& r, int32_t base, uint32_t bits,
                                                      const ZvxArchEntry* eWord)
{
    // The prefix record and the longest net record.
    constexpr ptrdiff_t kRoom = 2 + 5;
    r.hold();
    unsigned char* q;
    const unsigned char* stop;
    int32_t prev;
    int count = 0;
    int64_t cLo;
    uint64_t cLen;
    const unsigned char* cBase;
    const unsigned char* const cWord =
        Stretch ? r.cBase + (base + r.stretch.off - r.cLo) * kNetCellSize : nullptr;
    auto fetch = [&] {
        q = r.q;
        prev = r.prev;
        stop = r.held && prev != 0 ? r.out->limit - kRoom : nullptr;
        if constexpr (!Stretch) {
            cLo = r.cLo;
            cLen = r.cLen;
            cBase = r.cBase;
        }
    };
    auto keep = [&] {
        r.q = q;
        r.prev = prev;
        r.count += count;
        count = 0;
    };
    fetch();
    if constexpr (Stretch && std::endian::native == std::endian::little) {
        // With room for the most every number of the word can take and the first number at
        // a one-byte distance, all of them are: four bytes each, no limit or distance
        // test, up to a class byte of no net format (the loop below from there).
        const int32_t lo = base + std::countr_zero(bits);
        if (stop && r.out->limit - q > 32 * kRoom && static_cast<uint32_t>(lo - prev) + 128 < 256)
            [[likely]] {
            for (; bits; bits &= bits - 1) {
                const int b = std::countr_zero(bits);
                const uint32_t head = g_ckptNetWords.w[cWord[b * kNetCellSize]];
                if (!head) [[unlikely]]
                    break;
                const int32_t an = base + b;
                store<uint32_t>(q, head | (static_cast<uint32_t>(an) - static_cast<uint32_t>(prev)) << 24);
                q += 4;
                prev = an;
                ++count;
            }
        }
    }
    for (; bits; bits &= bits - 1) {
        const int b = std::countr_zero(bits);
        const int32_t an = base + b;
        const ZvxArchEntry* e = Stretch ? nullptr : eWord + b;
        const unsigned char* p = nullptr;
        if (Stretch || e->kind == ZVX_ARCH_KIND_NET) [[likely]] {
            if constexpr (Stretch) {
                p = cWord + b * kNetCellSize;
            } else {
                const int32_t cell = e->cell;
                if (const auto ci = static_cast<uint64_t>(int64_t{cell} - cLo); ci < cLen) [[likely]] {
                    p = cBase + static_cast<int64_t>(ci) * kNetCellSize;
                } else {
                    keep();
                    p = ckptCell(r, cell);
                    fetch();
                }
            }
            const unsigned op = p ? g_ckptNetOps.op[p[0]] : 0;
            if (op && q < stop) [[likely]] {
                // zvxiLogNetValue(out, an, byte, ZVX_FULL): the prefix record, then the net
                // record (zvxiPutRecordHead's bytes; a previous number that is not 0).
                const auto u = static_cast<uint32_t>(an) - static_cast<uint32_t>(prev);
                if constexpr (std::endian::native == std::endian::little) {
                    if (u + 128 < 256) [[likely]] {
                        // The four bytes of a one-byte distance in one store.
                        store<uint32_t>(q, uint32_t{ZVX_OP_PREFIX} | uint32_t{ZVX_SCAN_KIND_NET} << 8 |
                                               ((op + 3) & 0xff) << 16 | u << 24);
                        q += 4;
                        prev = an;
                        ++count;
                        continue;
                    }
                }
                q[0] = ZVX_OP_PREFIX;
                q[1] = ZVX_SCAN_KIND_NET;
                const int wd = zvxArchiveWidth(static_cast<int32_t>(u));
                q[2] = static_cast<unsigned char>(op + 3 + wd);
                if (wd == 0) {
                    q[3] = static_cast<unsigned char>(u);
                    q += 4;
                } else if (wd == 1) {
                    q[3] = static_cast<unsigned char>(u >> 8);
                    q[4] = static_cast<unsigned char>(u);
                    q += 5;
                } else {
                    q[3] = static_cast<unsigned char>(u >> 24);
                    q[4] = static_cast<unsigned char>(u >> 16);
                    q[5] = static_cast<unsigned char>(u >> 8);
                    q[6] = static_cast<unsigned char>(u);
                    q += 7;
                }
                prev = an;
                ++count;
                continue;
            }
        }
        keep();
        if constexpr (Stretch)
            e = reinterpret_cast<const ZvxArchEntry*>(r.w->entries->peek(an));
        ckptSlow(r, an, e, p);
        fetch();
    }
    keep();
}

// ckptVisit of one word of the archived set (bit b: AN w * 32 + b) for a walk that writes
// net cells itself and keeps no statistics per AN: while the index channel's buffer has
// room for a net's prefix and record, neither can reach the limit, so both go out with
// no test between them, at the cursor and previous number held in locals (stop: 0 while
// the channel is not held or has no previous number). The word's entries are found once,
// as in summaryWord, and a word in the page's stretch reads none (ckptNetsOf<true>).
__attribute__((noinline)) void ckptWord(CkptNets& r, int32_t w, uint32_t bits)
{
    const int32_t base = w * 32;
    const bool inStretch =
        r.w->netsOut && base > 0 &&
        wordInStretch(r, *r.w->entries, base, bits, [&r](int32_t cell) { ckptCell(r, cell); });
    const ZvxArchEntry* eWord = !inStretch && r.w->netsOut && base > 0
                                    ? reinterpret_cast<const ZvxArchEntry*>(r.w->entries->peek(base))
                                    : nullptr;
    if (inStretch) {
        ckptNetsOf<true>(r, base, bits, nullptr);
    } else if (eWord) {
        ckptNetsOf<false>(r, base, bits, eWord);
    } else {
        // AN 0, a page of no entries, or the calls only.
        for (; bits; bits &= bits - 1) {
            const int32_t an = base + std::countr_zero(bits);
            const ZvxArchEntry* e = r.w->netsOut && an > 0
                                        ? reinterpret_cast<const ZvxArchEntry*>(r.w->entries->peek(an))
                                        : nullptr;
            const unsigned char* p = e && e->kind == ZVX_ARCH_KIND_NET ? ckptCell(r, e->cell) : nullptr;
            ckptSlow(r, an, e, p);
        }
    }
}

struct GroupWalk {
    ZvxWrtChannel* data;
    ZvxArchChannel* a;
    bool zeroValues;
    int count;
};

void groupVisit(void* user, int32_t g)
{
    auto* w = static_cast<GroupWalk*>(user);
    ZvxArchGroup& gr = w->a->groups[g];
    if ((gr.value == 0) != w->zeroValues)
        return;
    ZvxWrtChannel* out = w->data->file->indexData;
    zvxiPutIndexEntry(out, gr.time, static_cast<int32_t>(gr.delta));
    for (int32_t i = 1; i < gr.count; ++i)
        checkpointLog(w->data, gr.first + i);
    if (gr.count > 0)
        checkpointLog(w->data, gr.first);
    w->count += gr.count;
}

}  // namespace

int zvxiArchLogCheckpoint(ZvxWrtChannel* ch)
{
    ZvxWrtChannel* data = zvxiArchDataChannel(ch);
    ZvxArchChannel* a = zvxiArchChannelOf(data);
    ZvxArchChannel* own = zvxiArchChannelOf(ch);
    ZvxArchFile* f = zvxiArchFileOf(ch->file);
    const bool isData = ch->kind == ZVX_DATA_CHANNEL;
    if (f->statLevel && isData) {
        if (f->statLevel > 2) {
            zvxiLogMessage("#Event Stats: Checkpoint\n");
            zvxiLogMessage(
                "# Channel %4d Time %14s EvCnt %9d EvSz %9d TmCnt %7d TmSz %7d DlCnt %7d DlSz %7d\n",
                static_cast<int>(ch->number), timeText(ch->curTime).c_str(),
                static_cast<int>(own->counters[0]), static_cast<int>(own->counters[1]),
                static_cast<int>(own->counters[2]), static_cast<int>(own->counters[3]),
                static_cast<int>(own->counters[4]), static_cast<int>(own->counters[5]));
        }
        own->lastCkptTime = ch->curTime;
        for (int i = 0; i < 6; ++i) {
            own->totals[i] += own->counters[i];
            own->counters[i] = 0;
        }
        if (f->statLevel > 3) {
            zvxiLogMessage("# Archive\n");
            zvxiLogMessage("# Arch   EvCnt   EvtSize\n");
        }
    }
    CkptWalk w{data, f, 0};
    // Without debug targets, checkpointLog's net cells are written here with the table
    // pages at hand, while the index channel takes net records as they are.
    ZvxWrtChannel* out = data->file->indexData;
    PeekCache entries(a->entries ? a->entries : f->entries);
    PageCache cells(a->cells[ZVX_ARCH_KIND_NET]);
    if (g_targets.archive < 0 && out && zvxiNetRecordsDirect(out)) {
        w.netsOut = out;
        w.entries = &entries;
        w.cells = &cells;
    }
    const PagedArray* table = entries.array;
    const bool words = w.netsOut && !(f->statLevel >= 2 && f->anCounts) && table &&
                       table->elemSize == static_cast<int32_t>(sizeof(ZvxArchEntry)) &&
                       table->perPage % 32 == 0 && cells.array && cells.elemSize == kNetCellSize &&
                       !bitSetTreeMode(a->archived);
    if (words) {
        CkptNets r{&w, out};
        r.stretch.a = a;
        r.stretch.own = stretchOwner(data);
        bitSetForEachWord(a->archived, [&r](int32_t wd, uint32_t bits) { ckptWord(r, wd, bits); });
        r.release();
        w.count += r.count;
    } else {
        bitSetForEach(a->archived, [&w](int32_t an) { ckptVisit(&w, an); });
    }
    cells.finish();
    int total = w.count;
    if (a->nextGroup > 0 && a->pendingGroups) {
        GroupWalk g0{data, a, true, 0};
        bitSetIterate(a->pendingGroups, &g0, groupVisit);
        GroupWalk g1{data, a, false, 0};
        bitSetIterate(a->pendingGroups, &g1, groupVisit);
        total += g0.count + g1.count;
        // Groups are written when they changed since the last checkpoint.
        bitSetReset(a->pendingGroups);
    }
    if (f->statLevel > 2 && isData)
        zvxiLogMessage("# End Event Stats\n");
    return total;
}

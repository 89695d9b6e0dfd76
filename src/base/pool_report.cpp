// Memory reports of the pool layer.
#include "base/pool_report.h"

#include <cstdio>

#include "base/dstr.h"
#include "base/osmem.h"
#include "base/pool_impl.h"
#include "base/pool_named.h"
#include "base/pool_primary.h"

// PoolUsageReport prints this figure and the next as they stand; nothing in this file adds to
// them.
uint64_t total_arch_data = 0;
uint64_t total_static_data = 0;

namespace {

// PoolFormatSize writes each result here, so a second call overwrites the first. Two calls in one
// argument list would print the same size twice.
char g_size[64];
char g_impl_line[96];

// A report text set up on first use and emptied at every later use.
struct ReportText {
    // A caller's pointer into this text lasts until the next begin(), which clears the string it
    // points into.
    dstr text;
    bool ready = false;
    dstr* begin()
    {
        if (!ready) {
            dstrInit(&text);
            ready = true;
        } else {
            dstrClear(&text);
        }
        return &text;
    }
};

// The three texts must stay separate because reports nest: PoolUsageReport is still filling its
// own text while PoolBlockReport and the per-pool reports fill theirs. With one shared text, an
// inner begin() would clear the half-built outer report.
ReportText g_block_report;
ReportText g_primary_report;
ReportText g_usage_report;

// An empty whole gives 0 rather than a division by zero, so a report can pass a total that is
// still 0.
double percent(uint64_t part, uint64_t whole)
{
    return whole ? static_cast<double>(part) * 100.0 / static_cast<double>(whole) : 0.0;
}

unsigned long lu(uint64_t v) { return static_cast<unsigned long>(v); }

}  // namespace

const char* PoolFormatSize(uint64_t n, int inKb)
{
    double x = static_cast<double>(n);
    const char* unit;
    // Each step divides by 1024 until the value drops below 1024. 1536 bytes become 1.5 and print
    // as "1.50 Kb"; with inKb set, 2048 skips the first division and prints as "2.00 Mb".
    if (!inKb && x < 1024) {
        unit = "B ";
    } else {
        if (!inKb)
            x /= 1024;
        if (x < 1024) {
            unit = "Kb";
        } else {
            x /= 1024;
            if (x < 1024) {
                unit = "Mb";
            } else {
                x /= 1024;
                // Gb is the last unit, so larger values just grow: 2^41 bytes print as "2048.00
                // Gb".
                unit = "Gb";
            }
        }
    }
    snprintf(g_size, sizeof g_size, "%10.2f %s", x, unit);
    return g_size;
}

void PoolBlockReport(const char** text)
{
    dstr* s = g_block_report.begin();
    uint64_t size = 0, unused = 0, peak = 0;
    osmem_totals(&size, &unused, &peak);
    // With no blocks the text stays empty, but *text still points to a valid string that
    // PoolUsageReport can append.
    if (osmem_blocks_count() > 0) {
        dstrAppendPrintf(s, "\npeak total_mem_block size = %s\n", PoolFormatSize(peak, 0));
        dstrAppendPrintf(s, "current total_mem_block size = %s\n", PoolFormatSize(size, 0));
        dstrAppendPrintf(s, "%17s: number of blocks = %10lu\n", "mem_block",
                         lu(static_cast<uint64_t>(osmem_blocks_count())));
        dstrAppendPrintf(s, "%17s: used size        = %s\n", "mem_block", PoolFormatSize(size - unused, 0));
        dstrAppendPrintf(s, "%17s: unused size      = %s\n", "mem_block", PoolFormatSize(unused, 0));
    }
    *text = dstrValue(s);
}

void PrimaryReport(Pool pool, int verbose, const char** text)
{
    dstr* s = g_primary_report.begin();
    if (!PoolIsReal(pool)) {
        *text = dstrValue(s);
        return;
    }
    struct Figures {
        uint64_t wholeCount = 0, wholeSize = 0, wholeAlloc = 0, subCount = 0, subSize = 0;
    };
    // A non-zero wholeSize marks a whole block, whose wholeSize goes into the alloc figure and
    // whose size goes into the pool figure. Other blocks count as subblocks and add to the pool
    // figure alone.
    auto gather = [](PoolBlock* list) {
        Figures f;
        for (PoolBlock* b = list; b; b = b->next) {
            if (b->wholeSize) {
                ++f.wholeCount;
                f.wholeSize += b->size;
                f.wholeAlloc += b->wholeSize;
            } else {
                ++f.subCount;
                f.subSize += b->size;
            }
        }
        return f;
    };
    Figures used = gather(pool->blocks);
    Figures spare = gather(pool->freeBlocks);
    uint64_t entries = used.wholeCount + used.subCount + spare.wholeCount + spare.subCount;
    uint64_t poolTotal = used.wholeSize + used.subSize + spare.wholeSize + spare.subSize;
    uint64_t totalAlloc = used.wholeAlloc + spare.wholeAlloc;
    uint64_t freeChunks = 0, freeChunkBytes = 0;
    // A free chunk keeps its size in word 0 and the link to the next in word 1. The low three bits
    // of word 0 are flags and must be masked off: 0x41 counts as 64 bytes.
    for (auto* c = pool->overflow; c; c = reinterpret_cast<uintptr_t*>(c[1])) {
        ++freeChunks;
        freeChunkBytes += c[0] & ~kChunkFlags;
    }
    uint64_t available = freeChunkBytes + spare.wholeSize + spare.subSize;
    // Three blocks and two free chunks give 3 * 32 + 2 * 16 = 128 bytes. This figure is only
    // reported; it is not subtracted from the unaccounted bytes below.
    uint64_t overhead = kPoolBlockHeader * entries + kChunkOverhead * freeChunks;
    uint64_t unaccounted = poolTotal - pool->inUse - pool->nofree - available;

    const char* n = pool->name;
    // Each size goes through the shared size buffer, so it is formatted right before
    // the line that prints it.
    auto line = [&](const char* fmt, uint64_t value, uint64_t whole) {
        // The format is chosen at run time, so it must take exactly the pool name, the size text
        // and a double, in that order.
        dstrAppendPrintf(s, fmt, n, PoolFormatSize(value, 0), percent(value, whole));
    };
    // Formats passed here need an extra %lu for the count between the name and the size.
    auto counted = [&](const char* fmt, uint64_t count, uint64_t value, uint64_t whole) {
        dstrAppendPrintf(s, fmt, n, lu(count), PoolFormatSize(value, 0), percent(value, whole));
    };
    if (verbose)
        dstrAppendPrintf(s, "\n%17s: id %p\n", n, static_cast<void*>(pool));
    // This line appears at every verbosity and measures the pool against total_mem; the lines
    // below compare with the pool or alloc total, apart from total alloc.
    line("%17s: total pool   = %14s (%6.2f%% of total_mem)\n", poolTotal, total_mem);
    if (verbose) {
        line("%17s: total alloc  = %14s (%6.2f%% of total_mem)\n", totalAlloc, total_mem);
        if (used.wholeCount) {
            line("%17s: alloc        = %14s (%6.2f%% of alloc)\n", used.wholeAlloc, totalAlloc);
            counted("%17s: %10lu blocks          = %14s (%6.2f%% of pool)\n", used.wholeCount, used.wholeSize,
                    poolTotal);
        }
        if (used.subCount)
            counted("%17s: %10lu subblocks       = %14s (%6.2f%% of pool)\n", used.subCount, used.subSize,
                    poolTotal);
        if (spare.wholeCount) {
            counted("%17s: %10lu free blocks = %14s (%6.2f%% of pool)\n", spare.wholeCount, spare.wholeSize,
                    poolTotal);
            line("%17s:                 alloc  = %14s (%6.2f%% of alloc)\n", spare.wholeAlloc, totalAlloc);
        }
        if (spare.subCount)
            counted("%17s: %10lu free subblocks  = %14s (%6.2f%% of pool)\n", spare.subCount, spare.subSize,
                    poolTotal);
        if (freeChunks)
            counted("%17s: %10lu overflow blocks = %14s (%6.2f%% of pool)\n", freeChunks, freeChunkBytes,
                    poolTotal);
        if (available)
            line("%17s:            total available = %14s (%6.2f%% of pool)\n", available, poolTotal);
        if (overhead)
            line("%17s: overhead     = %14s (%6.2f%% of pool)\n", overhead, poolTotal);
        if (pool->inUse)
            line("%17s: in use       = %14s (%6.2f%% of pool)\n", pool->inUse, poolTotal);
        if (pool->nofree)
            line("%17s: nofree alloc = %14s (%6.2f%% of pool)\n", pool->nofree, poolTotal);
        if (pool->bumped)
            line("%17s: bytes bumped = %14s (%6.2f%% of pool)\n", pool->bumped, poolTotal);
        if (pool->bumpLeft)
            line("%17s: bytes unused = %14s (%6.2f%% of pool)\n", pool->bumpLeft, poolTotal);
        if (unaccounted)
            line("%17s: unaccounted  = %14s (%6.2f%% of pool)\n", unaccounted, poolTotal);
    }
    *text = dstrValue(s);
}

// The block report is copied in before anything else is appended. The level is handed on to each
// pool's report as its verbose argument.
void PoolUsageReport(int level, const char** text)
{
    dstr* s = g_usage_report.begin();
    const char* blocks = "";
    PoolBlockReport(&blocks);
    dstrAppendPrintf(s, "%s", blocks);
    dstrAppendPrintf(s, "\ntotal_mem         = %s\n", PoolFormatSize(total_mem, 0));
    dstrAppendPrintf(s, "total_arch_data   = %s\n", PoolFormatSize(total_arch_data, 0));
    dstrAppendPrintf(s, "total_static_data = %s\n", PoolFormatSize(total_static_data, 0));
    for (Pool p = PoolListHead(); p; p = p->next) {
        const char* part = "";
        // Each part is copied before the next pool is asked, because the primary report reuses one
        // text for every pool. A null part is printed as empty.
        PoolOps.report(p, level, &part);
        dstrAppendPrintf(s, "%s", part ? part : "");
    }
    *text = dstrValue(s);
}

const char* PoolImplementationText()
{
    // The second %s carries its own leading space, giving "Primary, Not overridden" when the
    // choice is fixed and "Primary, overridden" otherwise.
    snprintf(g_impl_line, sizeof g_impl_line, "Pool implementation is %s,%s overridden\n",
             PoolImplementationId() == 0 ? "Primary" : "Alternate", PoolImplementationFixed() ? " Not" : "");
    return g_impl_line;
}

void PoolGbeInfo(FILE* out)
{
    fprintf(out, "\n%s", "         ==== GBE Pool Info ====");
    // The held bytes are read before GbePoolGet runs below, so they show the state before that
    // call can create the pool. Division rounds down: 1535 bytes print as 1 kb.
    fprintf(out, "\n%s: %lu kb\n", "         GBE Memory Usage Report :", lu(GbePoolBytesHeld() / 1024));
    fflush(out);
    const char* text = "";
    PoolOps.report(GbePoolGet(), 1, &text);
    fprintf(out, "%s \n", text ? text : "");
}

// The widget's own sort and binary search.
//
// The quicksort keeps every step of the Bentley-McIlroy algorithm: pivot choice,
// equal-key gathering and the fall-back to insertion sort decide where equal keys end
// up, and the layout's output follows from that.
#include "fsm/fsm_sort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Swaps two non-overlapping elements of n bytes.
void swap_bytes(char* a, char* b, std::size_t n)
{
    unsigned char tmp[64];
    while (n > 0) {
        // Elements longer than the buffer go over in pieces: 100 bytes take a round of 64, then
        // one of 36.
        const std::size_t k = std::min(n, sizeof tmp);
        std::memcpy(tmp, a, k);
        std::memcpy(a, b, k);
        std::memcpy(b, tmp, k);
        a += k;
        b += k;
        n -= k;
    }
}

struct Sorter {
    std::size_t es;
    FsmCmpFn cmp;

    void swap(char* a, char* b) const
    {
        // The pivot may already stand at the front, and memcpy must not be given overlapping
        // regions.
        if (a != b)
            swap_bytes(a, b, es);
    }

    // Swaps n bytes at a with n bytes at b (the regions may touch but not overlap).
    static void vecswap(char* a, char* b, std::size_t n)
    {
        if (n > 0)
            swap_bytes(a, b, n);
    }

    // Returns a pointer to the median and moves nothing. Ties follow the order of the tests: three
    // equal keys give c.
    char* med3(char* a, char* b, char* c) const
    {
        return cmp(a, b) < 0 ? (cmp(b, c) < 0 ? b : (cmp(a, c) < 0 ? c : a))
                             : (cmp(b, c) > 0 ? b : (cmp(a, c) < 0 ? a : c));
    }

    void insertion(char* a, std::size_t n) const
    {
        // Only a strictly greater neighbour is passed, so equal keys keep their order here. With n
        // of 0 or 1 the loop never runs.
        for (char* pm = a + es; pm < a + n * es; pm += es)
            for (char* pl = pm; pl > a && cmp(pl - es, pl) > 0; pl -= es)
                swap(pl, pl - es);
    }

    void sort(char* a, std::size_t n) const
    {
        for (;;) {
            if (n < 7) {
                insertion(a, n);
                return;
            }
            char* pm = a + (n / 2) * es;
            if (n > 7) {
                char* pl = a;
                char* pn = a + (n - 1) * es;
                // Above 40 elements the pivot is a median of three medians. For n = 48, d spans 6
                // elements and the samples are 0, 6, 12, then 18, 24, 30, then 35, 41, 47.
                if (n > 40) {
                    const std::size_t d = (n / 8) * es;
                    pl = med3(pl, pl + d, pl + 2 * d);
                    pm = med3(pm - d, pm, pm + d);
                    pn = med3(pn - 2 * d, pn - d, pn);
                }
                pm = med3(pl, pm, pn);
            }
            // At the front the pivot keeps its address while the scans swap other elements.
            swap(a, pm);
            char* pa = a + es;
            char* pb = pa;
            char* pc = a + (n - 1) * es;
            char* pd = pc;
            bool swapped = false;
            // Between rounds, keys equal to the pivot fill [a, pa) and the elements after pd,
            // smaller keys [pa, pb), greater ones those after pc up to pd.
            for (;;) {
                int r;
                while (pb <= pc && (r = cmp(pb, a)) <= 0) {
                    if (r == 0) {
                        swapped = true;
                        swap(pa, pb);
                        pa += es;
                    }
                    pb += es;
                }
                while (pb <= pc && (r = cmp(pc, a)) >= 0) {
                    if (r == 0) {
                        swapped = true;
                        swap(pc, pd);
                        pd -= es;
                    }
                    pc -= es;
                }
                if (pb > pc)
                    break;
                swap(pb, pc);
                swapped = true;
                pb += es;
                pc -= es;
            }
            if (!swapped) {
                insertion(a, n);
                return;
            }
            char* pn = a + n * es;
            // Taking the shorter block keeps the swapped regions apart: with 3 equal and 5 smaller
            // keys, only 3 elements trade places.
            std::size_t r = std::min<std::size_t>(pa - a, pb - pa);
            vecswap(a, pb - r, r);
            r = std::min<std::size_t>(pd - pc, pn - pd - es);
            vecswap(pb, pn - r, r);
            // Lengths are in bytes, so a part of one element is skipped. The smaller keys recurse,
            // the greater ones reuse the loop.
            if ((r = pb - pa) > es)
                sort(a, r / es);
            if ((r = pd - pc) > es) {
                a = pn - r;
                n = r / es;
                continue;
            }
            return;
        }
    }
};

}  // namespace

void FsmQSort(void* base, std::size_t n, std::size_t size, FsmCmpFn cmp)
{
    // With size 0 the scan pointers would never advance.
    if (n < 2 || size == 0)
        return;
    Sorter{size, cmp}.sort(static_cast<char*>(base), n);
}

void* FsmBSearch(const void* key, const void* base, std::size_t n, std::size_t size, FsmCmpFn cmp)
{
    const char* lo = static_cast<const char*>(base);
    while (n != 0) {
        const char* probe = lo + (n / 2) * size;
        const int r = cmp(key, probe);
        if (r == 0)
            return const_cast<char*>(probe);
        if (r > 0) {
            lo = probe + size;
            // The probe is dropped too: for n = 8 it is element 4, leaving 3 above or 4 below.
            n = (n - 1) / 2;
        } else {
            n = n / 2;
        }
    }
    return nullptr;
}

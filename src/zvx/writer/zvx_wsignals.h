// The writer's process-wide signal table: entries indexed by archive number, and the
// registration of a symbol's value in it (which, while indexing is on, gives the value
// its archive entry on the receiver).
#pragma once

#include <cstdint>

#include "types/type_desc.h"
#include "zvx/writer/zvx_wfile.h"

struct ZvxObj;

/// One logged value: where it lives and how it is encoded.
struct ZvxSignalEntry {
    void* value;  // value buffer, value pair, or a net bit's one-byte cell
    ZvxWrtChannel* channel;
    const type_desc* type;
    int32_t first;       // first archive number
    int32_t count;       // archive numbers covered
    int32_t registered;  // 1
    int32_t format;      // 0 none, 1 byte, 2 word, 3 double word
    void* spare;
};

/// The entry stored at an archive number, or NULL.
ZvxSignalEntry* zvxiSignalAt(int64_t an);
/// The value pointers of the slots' entries (NULL for an empty slot) and their number,
/// for loops over many archive numbers; valid until the next registration or clear
/// (value setters never register).
void* const* zvxiSignalValues(int64_t* count);
/// Where the net bit cells of the slots are, for loops over many net bits: the cell of
/// a net bit registered at its own number (a bit of `own`) is pages[an >> kNetCellPageBits]
/// [an & kNetCellPageMask], the same cell as the slot's value pointer; any other slot is
/// reached through `values`. Valid until the next registration or clear.
inline constexpr int kNetCellPageBits = 16;
inline constexpr int64_t kNetCellPageMask = (int64_t{1} << kNetCellPageBits) - 1;
struct ZvxNetCells {
    void* const* values;          // zvxiSignalValues
    int64_t count;                // slots
    unsigned char* const* pages;  // cell pages by an >> kNetCellPageBits
    const uint64_t* own;          // one bit per slot: its value is its page cell
};
ZvxNetCells zvxiNetCells();
/// The cell a slot's value points at, written as netChanges-like loops write it.
inline void zvxiNetCellSet(const ZvxNetCells& c, int32_t an, unsigned char value)
{
    if (an <= 0 || an >= c.count)
        return;
    if ((c.own[an >> 6] >> (an & 63)) & 1u)
        c.pages[an >> kNetCellPageBits][an & kNetCellPageMask] = value;
    else if (auto* cell = static_cast<unsigned char*>(c.values[an]))
        *cell = value;
}
/// Moves on at each clear of the table: a net bit that has its own page cell keeps it
/// (and the page its address) until then.
extern uint32_t g_zvxiSignalTableEpoch;
/// Slots of the table (1,024 at first, doubled as needed).
int64_t zvxiSignalTableSize();
/// Zeroes every slot and releases the entries; the slot array is kept.
void zvxiSignalTableClear();
/// Logs every registered entry as full records, in archive-number order, once per slot.
void zvxiSignalTableLogAll(ZvxWrtChannel* ch);

/// Registers a value by the storage kind of its type. an: count archive numbers (NULL
/// or count 0: none); order 0 walks a net's numbers from last to first. Returns the
/// entry at the first number (for nets the first bit's entry), or NULL.
ZvxSignalEntry* zvxiRegisterSignal(ZvxWrtChannel* ch, const type_desc* type, int order, const uint32_t* an,
                                   int32_t count, void* value, const char* path);

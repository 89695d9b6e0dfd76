// The temporaries stack and the scratch buffers of the vector routines.
#include "hdlvalue/vreg_temp.h"

#include <cstring>
#include <initializer_list>

#include "base/pool.h"
#include "hdlvalue/vreg.h"
#include "types/type_desc.h"
#include "types/vec_report.h"

namespace {

// One stack level. Its buffer stays allocated after a pop and is reused by the next push at that
// depth. Growing the slot table moves only these records, so pointers from earlier pushes remain
// valid.
struct Slot {
    uint32_t capacity;  // pairs
    uint32_t* buffer;
};

struct Scratch {
    void* p = nullptr;
    size_t capacity = 0;  // bytes
};

struct TempState {
    int depth = 0;
    int capacity = 0;
    Slot* slots = nullptr;
    Scratch zeroed, words, division, dividend, divisor, text, string;
};

// The single state behind every function here, created on first use and shared by all callers.
TempState& st()
{
    static TempState s;
    return s;
}

void* grow(void* p, size_t bytes) { return mem_check_alloc(common_realloc(p, bytes), bytes); }

// Grows a scratch buffer to at least `bytes`, in steps of `step` bytes.
void* ensure(Scratch& s, size_t bytes, size_t step)
{
    if (bytes == 0)
        bytes = step;
    if (s.capacity < bytes || !s.p) {
        // Rounds up to whole steps: 70 bytes in steps of 64 give 128. The buffer never shrinks
        // here, and a larger request may move it, so earlier pointers into the same scratch must
        // not be kept.
        size_t cap = (bytes + step - 1) / step * step;
        void* p = grow(s.p, cap);
        if (!p)
            return nullptr;
        s.p = p;
        s.capacity = cap;
    }
    return s.p;
}

void release(Scratch& s)
{
    if (s.p)
        common_free(s.p);
    s.p = nullptr;
    s.capacity = 0;
}

}  // namespace

uint32_t* vl_push_reg_temp(uint32_t bits)
{
    TempState& s = st();
    if (bits == 0)
        bits = 32;
    int index = s.depth++;
    // A negative depth means more pops than pushes. It is noticed only at the next push, which
    // starts again at slot 0.
    if (index < 0) {
        vec_report(2, "vl_push_reg_temp: Stack is corrupted!");
        index = 0;
        s.depth = 1;
    }
    if (index > 100)
        vec_report(2, "vl_push_reg_temp: Stack size > 100!");
    if (index >= s.capacity) {
        size_t n = static_cast<size_t>(index) + 1;
        auto* slots = static_cast<Slot*>(grow(s.slots, n * sizeof(Slot)));
        if (!slots) {
            --s.depth;
            return nullptr;
        }
        for (size_t i = static_cast<size_t>(s.capacity); i < n; ++i)
            slots[i] = Slot{0, nullptr};
        s.slots = slots;
        s.capacity = static_cast<int>(n);
    }
    Slot& slot = s.slots[index];
    uint64_t need = vl_words(bits);
    if (slot.capacity < need || !slot.buffer) {
        // Capacity is counted in pairs of 8 bytes and rounded up to 8 pairs: 33 bits need 2 pairs
        // and get 8, or 64 bytes. The contents are not cleared.
        uint64_t cap = (need + 7) / 8 * 8;
        auto* b = static_cast<uint32_t*>(grow(slot.buffer, static_cast<size_t>(cap * 8)));
        if (!b) {
            --s.depth;
            return nullptr;
        }
        slot.buffer = b;
        slot.capacity = static_cast<uint32_t>(cap);
    }
    return slot.buffer;
}

uint32_t* vl_push_reg_temp_bytes(const type_desc* td)
{
    uint64_t size = td->size > 0 ? static_cast<uint64_t>(td->size) : 0;
    // Turns bytes into the bits of as many pairs: size 12 gives 2 pairs, so 64 bits. The cap below
    // is the largest multiple of 32 that fits the 32-bit argument.
    uint64_t bits = 32 * ((size + 7) / 8);
    if (bits > 0xFFFFFFFFu)
        bits = 0xFFFFFFE0u;
    return vl_push_reg_temp(static_cast<uint32_t>(bits));
}

int vl_temp_depth() { return st().depth; }
// Going back to a depth saved with vl_temp_depth drops every push made since, without freeing
// their buffers.
void vl_temp_restore(int depth) { st().depth = depth; }
void vl_pop_reg_temp(int count) { st().depth -= count; }

uint32_t vl_temp_slot_capacity(int i)
{
    TempState& s = st();
    return i >= 0 && i < s.capacity ? s.slots[i].capacity : 0;
}

void* vl_scratch_zeroed(const type_desc* td)
{
    size_t size = td->size > 0 ? static_cast<size_t>(td->size) : 0;
    // Takes the larger of the storage size and the full four-state form, so a compact type's
    // buffer can also hold its unpacked pairs.
    size_t full = 8 * vl_words(td->width);
    if (full > size)
        size = full;
    if (size == 0)
        size = 8;
    void* p = ensure(st().zeroed, size, 8);
    if (p)
        std::memset(p, 0, size);
    return p;
}

uint32_t* vl_scratch_words(uint32_t bits)
{
    size_t pairs = bits ? vl_words(bits) : 1;
    return static_cast<uint32_t*>(ensure(st().words, 8 * pairs, 64));
}

uint32_t* vl_scratch_division(size_t pairs)
{
    return static_cast<uint32_t*>(ensure(st().division, 8 * (pairs ? pairs : 1), 64));
}
uint32_t* vl_scratch_dividend(size_t pairs)
{
    return static_cast<uint32_t*>(ensure(st().dividend, 8 * (pairs ? pairs : 1), 64));
}
uint32_t* vl_scratch_divisor(size_t pairs)
{
    return static_cast<uint32_t*>(ensure(st().divisor, 8 * (pairs ? pairs : 1), 64));
}

char* vl_text_buffer(size_t chars)
{
    // Text is written backwards from the returned position, the last one before the terminator.
    // For 3000 chars the capacity becomes 3072, with the NUL at 3071 and the result at 3070.
    size_t need = chars + 1 < 2048 ? 2048 : chars + 1;
    auto* p = static_cast<char*>(ensure(st().text, need, 256));
    if (!p)
        return nullptr;
    p[st().text.capacity - 1] = '\0';
    return p + st().text.capacity - 2;
}

size_t vl_text_buffer_size() { return st().text.capacity; }

char* vl_string_buffer(size_t chars)
{
    Scratch& s = st().string;
    // Resized on each call, even to a smaller size, and cleared whole, so text of up to chars
    // characters is already terminated.
    size_t bytes = chars + 32;
    void* p = grow(s.p, bytes);
    if (!p)
        return nullptr;
    s.p = p;
    s.capacity = bytes;
    std::memset(p, 0, bytes);
    return static_cast<char*>(p);
}

// Ends the life of every pointer handed out by the pushes and scratch functions. The state returns
// to its initial values, so later calls allocate anew.
void vl_release_scratch()
{
    TempState& s = st();
    for (Scratch* b : {&s.zeroed, &s.words, &s.division, &s.dividend, &s.divisor, &s.text, &s.string})
        release(*b);
    for (int i = 0; i < s.capacity; ++i)
        if (s.slots[i].buffer)
            common_free(s.slots[i].buffer);
    if (s.slots)
        common_free(s.slots);
    s.slots = nullptr;
    s.capacity = 0;
    s.depth = 0;
}

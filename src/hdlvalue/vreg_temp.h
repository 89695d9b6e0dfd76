// The temporaries stack and the scratch buffers of the vector routines.
//
// Operators need working space whose size is only known at run time. Instead of
// allocating per call they push temporaries on one last-in-first-out stack (shared by
// the four-state and two-state operators) and use named scratch buffers that only grow.
// Slot buffers survive pops and are reused by the next push at the same depth; contents
// are not cleared. All of this is process-wide, single-threaded state.
#pragma once

#include <cstddef>
#include <cstdint>

struct type_desc;

/// Pushes a temporary for bits bits (0 counts as 32): a buffer of at least ceil(bits/32)
/// pairs. A negative depth reports "vl_push_reg_temp: Stack is corrupted!" and restarts
/// the stack at one temporary; index above 100 reports "vl_push_reg_temp: Stack size >
/// 100!" and goes on.
uint32_t* vl_push_reg_temp(uint32_t bits);
/// Room for the descriptor's value bytes: 32 * ceil(size / 8) bits.
uint32_t* vl_push_reg_temp_bytes(const type_desc* td);
/// Temporaries in use.
int vl_temp_depth();
/// Sets the depth back to one saved with vl_temp_depth (the pop).
void vl_temp_restore(int depth);
/// Gives back count temporaries.
void vl_pop_reg_temp(int count = 1);
/// Capacity in pairs of slot i (0 when it has none); for tests.
uint32_t vl_temp_slot_capacity(int i);

/// Restores the depth on scope exit.
class vl_temp_scope {
public:
    vl_temp_scope() : depth_(vl_temp_depth()) {}
    ~vl_temp_scope() { vl_temp_restore(depth_); }
    vl_temp_scope(const vl_temp_scope&) = delete;
    vl_temp_scope& operator=(const vl_temp_scope&) = delete;

private:
    int depth_;
};

/// max(value size, 8 * ceil(width/32)) bytes, all zero.
void* vl_scratch_zeroed(const type_desc* td);
/// ceil(bits/32) pairs (1 for 0 bits); contents undefined.
uint32_t* vl_scratch_words(uint32_t bits);
/// Division work buffer and the negated operands of signed division, each at least
/// `pairs` pairs.
uint32_t* vl_scratch_division(size_t pairs);
uint32_t* vl_scratch_dividend(size_t pairs);
uint32_t* vl_scratch_divisor(size_t pairs);
/// Makes the text buffer hold max(chars + 1, 2048) bytes (capacity rounded up to 256),
/// stores a NUL in its last byte and returns the byte before it. Formatters write
/// backwards from there.
char* vl_text_buffer(size_t chars);
/// Capacity of the text buffer in bytes.
size_t vl_text_buffer_size();
/// The string buffer reallocated to chars + 32 bytes, cleared.
char* vl_string_buffer(size_t chars);
/// Frees every scratch buffer, every slot buffer and the slot array; depth 0.
void vl_release_scratch();

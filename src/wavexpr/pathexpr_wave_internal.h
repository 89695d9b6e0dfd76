// Helpers of the path-expression waves that its packed-children part shares.
#pragma once

#include <cstdint>
#include <string>

struct ZvxObj;
struct ZvxWave;
struct ZvxStreamEvent;
struct type_desc;

namespace pathexpr_wave_detail {

/// The full path of sym, for traces.
std::string pathOf(ZvxObj* sym);

/// Prints the reader library's last error (after a failed append).
void printLibraryError();

/// The number of bits a packed value of type holds.
uint32_t packedWidth(const type_desc* type);

/// Cuts width bits from bit offset (counted from the least significant bit) of a packed
/// value of parentWidth bits into out (same two- or four-state form).
void cutBits(const uint32_t* v, uint32_t parentWidth, uint32_t offset, uint32_t width, bool fourState,
             uint32_t* out);

/// Appends one value event of length bytes to w, settling a held end mark first; 0, or
/// non-zero when the reader refused it (its error is then pending).
int putBytes(ZvxWave* w, int64_t time, int32_t delta, const void* bytes, int32_t length, uint32_t flags,
             ZvxStreamEvent** out);

/// Hands one event of a packed element on to its made children (bits or members), down
/// to depth 64.
void updatePackedOneEvent(ZvxObj* element, int64_t time, int32_t delta, const void* value, uint32_t flags,
                          int depth);

}  // namespace pathexpr_wave_detail

// Type descriptors the recorder makes: attribute types {"state", "value"}, the state
// enumerations of fibers, and the fiber, stream and stream-array aggregates.
//
// Values of these types live in this process's memory, so the "value" member is placed
// at an offset aligned for its memory form (an SV string is a pointer here) and the
// attribute's size covers that form; files carry no offsets, so readers are unaffected.
// The caller owns what these make; the recorder hands its types to the writer file that
// uses them (zvxiKeepType), which releases them when it closes.
#pragma once

#include <cstdint>

struct type_desc;
struct td_member;

/// TD_TR_ATTR or TD_TR_ATTR_PRV over the shared state type and the value type, with the
/// given sub-flags byte. NULL without memory.
type_desc* trMakeAttrType(int kind, type_desc* value, uint8_t subFlags);
/// TD_TR_ENUM over count names (copied), literal i having value i.
type_desc* trMakeEnum(const char* const* names, int32_t count);
/// An aggregate (fiber, stream, stream array, attribute) over a copy of the members,
/// laid out one after another at offsets rounded up to 8.
type_desc* trMakeAggregate(int kind, uint32_t count, const td_member* members);
/// Bytes a value of the type takes in memory.
int32_t trMemSize(const type_desc* type);

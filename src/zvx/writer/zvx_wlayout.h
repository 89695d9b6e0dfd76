// The writer's view of the file layout: the shared format constants in the forms the
// writer computes with, and the few sizes that only the writer decides.
#pragma once

#include <cstdint>

#include "zvx/format/zvx_file_format.h"

inline constexpr int ZVXW_PARCEL_SIZE = ZVX_PARCEL_SIZE;
inline constexpr int ZVXW_PARCEL_DATA = ZVX_PARCEL_DATA_SIZE;
inline constexpr int ZVXW_TRAILER_SIZE = ZVX_PARCEL_SIZE - ZVX_PARCEL_DATA_SIZE;
inline constexpr int ZVXW_HEADER_SIZE = ZVX_HDR_FIXED_SIZE;
inline constexpr int ZVXW_VERSION = ZVX_FORMAT_VERSION;
inline constexpr int ZVXW_PRODUCT = ZVX_PRODUCT_NUMBER;
inline constexpr unsigned char ZVXW_OPEN_MARKER[2] = {ZVX_MARKER_OPEN >> 8, ZVX_MARKER_OPEN & 0xff};
inline constexpr unsigned char ZVXW_CLOSED_MARKER[2] = {ZVX_MARKER_CLOSED >> 8, ZVX_MARKER_CLOSED & 0xff};
inline constexpr int ZVXW_PLATFORM = ZVX_PLATFORM_WRITTEN;
inline constexpr const char* ZVXW_RELEASE = ZVX_RELEASE_TEXT;
inline constexpr int ZVXW_BUFFER_SIZE = static_cast<int>(ZVX_BLOCK_BUFFER_SIZE);
inline constexpr int ZVXW_NAME_MAX = ZVX_HDR_NAME_WRITTEN_MAX;
/// Room past a channel buffer's limit for one record: the flush runs after any record
/// that leaves the cursor at or past the limit.
inline constexpr int ZVXW_RECORD_SLACK = 29;

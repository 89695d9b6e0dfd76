// The public wave-stream calls (streams and waves of the reading engine, zvx_stream.h).
// A NULL wave records code 3 "zvxReadDataAtInstant: NULL argument: wave".
#pragma once

#include <cstdint>

struct ZvxStream;
struct ZvxWave;
struct ZvxStreamEvent;
struct ZvxPackId;
struct type_desc;

extern "C" {
ZvxStream* zvxStreamCreate();
int zvxStreamRelease(ZvxStream* stream);
int zvxPackReleaseStreams(ZvxPackId* pack);
ZvxWave* zvxStreamAddWave(ZvxStream* stream, type_desc* type);
int zvxWaveIsValid(ZvxWave* wave);
/// An event after `after` (flag 2: an event at the same instant is updated instead).
int zvxWaveInsertByte(ZvxWave* wave, int64_t time, int32_t delta, int8_t byte, uint32_t flags,
                      ZvxStreamEvent* after, ZvxStreamEvent** out);
int zvxWaveInsertBytes(ZvxWave* wave, int64_t time, int32_t delta, void* bytes, uint32_t flags,
                       ZvxStreamEvent* after, ZvxStreamEvent** out);
int zvxWaveAppendByte(ZvxWave* wave, int64_t time, int32_t delta, int8_t byte, uint32_t flags,
                      ZvxStreamEvent** out);
int zvxWaveAppendIntC(ZvxWave* wave, int64_t time, int32_t delta, int8_t byte, uint32_t flags,
                      ZvxStreamEvent** out);
int zvxWaveAppendInt(ZvxWave* wave, int64_t time, int32_t delta, int64_t value, uint32_t flags,
                     ZvxStreamEvent** out);
int zvxWaveAppendIntPair(ZvxWave* wave, int64_t time, int32_t delta, int32_t first, int32_t second,
                         uint32_t flags, ZvxStreamEvent** out);
int zvxWaveAppendReal(ZvxWave* wave, int64_t time, int32_t delta, double value, uint32_t flags,
                      ZvxStreamEvent** out);
/// An event of flag 2 without value, unless one exists at that instant.
int zvxWaveAppendMark(ZvxWave* wave, int64_t time, int32_t delta, ZvxStreamEvent** out);
int zvxWaveAppendHold(ZvxWave* wave, int64_t time, int32_t delta, ZvxStreamEvent** out);
}

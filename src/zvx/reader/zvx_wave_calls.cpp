// The public wave-stream calls: in-memory event streams on which wave callbacks are
// registered. They check their handle and forward to the reading engine's streams.
#include "zvx/reader/zvx_wave_calls.h"

#include "zvx/format/zvx_error.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_stream.h"

namespace {

// Returns true for a null wave after recording the error. Callers then return the literal 3, the
// same code that was recorded.
bool waveMissing(const ZvxWave* wave)
{
    if (wave)
        return false;
    zvxReportError(3, "zvxReadDataAtInstant: NULL argument: wave");
    return true;
}

}  // namespace

extern "C" {

ZvxStream* zvxStreamCreate() { return zvxiStreamCreate(); }

int zvxStreamRelease(ZvxStream* stream)
{
    if (!stream)
        return zvxReportError(3, "zvxReadDataAtInstant: NULL argument: stream");
    return zvxiStreamRelease(stream);
}

int zvxPackReleaseStreams(ZvxPackId* pack)
{
    // Checked before the pack is dereferenced for its inner pack, which is what the engine call
    // works on.
    if (!pack)
        return zvxReportError(3, "zvxReadDataAtInstant: NULL argument: packId");
    return zvxiPackRemoveWaveSources(pack->myipack);
}

ZvxWave* zvxStreamAddWave(ZvxStream* stream, type_desc* type)
{
    // Unlike the calls that return a code, this one records no error for a null argument; the null
    // result is the only sign.
    if (!stream || !type)
        return nullptr;
    return zvxiStreamAddWave(stream, type);
}

// Returns a code, not a truth value: 0 for a usable wave and 3 for null, with nothing recorded.
int zvxWaveIsValid(ZvxWave* wave) { return wave ? 0 : 3; }

int zvxWaveInsertByte(ZvxWave* wave, int64_t time, int32_t delta, int8_t byte, uint32_t flags,
                      ZvxStreamEvent* after, ZvxStreamEvent** out)
{
    if (waveMissing(wave))
        return 3;
    return zvxiWaveAppendCharHint(wave, time, delta, byte, flags, after, out);
}

// Only the address is forwarded and no length goes with it, so the bytes must match the type the
// wave was added with.
int zvxWaveInsertBytes(ZvxWave* wave, int64_t time, int32_t delta, void* bytes, uint32_t flags,
                       ZvxStreamEvent* after, ZvxStreamEvent** out)
{
    if (waveMissing(wave))
        return 3;
    return zvxiWaveAppendPointerHint(wave, time, delta, bytes, flags, after, out);
}

int zvxWaveAppendByte(ZvxWave* wave, int64_t time, int32_t delta, int8_t byte, uint32_t flags,
                      ZvxStreamEvent** out)
{
    if (waveMissing(wave))
        return 3;
    return zvxiWaveAppendChar(wave, time, delta, byte, flags, out);
}

// Takes a byte but stores it through the integer append, unlike zvxWaveAppendByte. The sign
// survives the widening, so -1 arrives as -1 and not 255.
int zvxWaveAppendIntC(ZvxWave* wave, int64_t time, int32_t delta, int8_t byte, uint32_t flags,
                      ZvxStreamEvent** out)
{
    if (waveMissing(wave))
        return 3;
    return zvxiWaveAppendInt(wave, time, delta, byte, flags, out);
}

int zvxWaveAppendInt(ZvxWave* wave, int64_t time, int32_t delta, int64_t value, uint32_t flags,
                     ZvxStreamEvent** out)
{
    if (waveMissing(wave))
        return 3;
    return zvxiWaveAppendInt(wave, time, delta, value, flags, out);
}

// Both halves go into one event, in the order given.
int zvxWaveAppendIntPair(ZvxWave* wave, int64_t time, int32_t delta, int32_t first, int32_t second,
                         uint32_t flags, ZvxStreamEvent** out)
{
    if (waveMissing(wave))
        return 3;
    return zvxiWaveAppendIntPair(wave, time, delta, first, second, flags, out);
}

int zvxWaveAppendReal(ZvxWave* wave, int64_t time, int32_t delta, double value, uint32_t flags,
                      ZvxStreamEvent** out)
{
    if (waveMissing(wave))
        return 3;
    return zvxiWaveAppendReal(wave, time, delta, value, flags, out);
}

// What is called a mark here is a cancel event in the engine.
int zvxWaveAppendMark(ZvxWave* wave, int64_t time, int32_t delta, ZvxStreamEvent** out)
{
    if (waveMissing(wave))
        return 3;
    return zvxiWaveAppendCancel(wave, time, delta, out);
}

// Carries neither a value nor flags; only the instant is passed on.
int zvxWaveAppendHold(ZvxWave* wave, int64_t time, int32_t delta, ZvxStreamEvent** out)
{
    if (waveMissing(wave))
        return 3;
    return zvxiWaveAppendHold(wave, time, delta, out);
}

}  // extern "C"

// Wave streams: in-memory logs of computed values (path expressions, virtual signals),
// read by a pack through wave sources like a channel of a file.
//
// A stream holds waves (one per computed signal, with its type) and one list of value
// events of all its waves in time order. Appends suppress repeats, keep hold marks and
// refuse events that would break the order (code 24).
#pragma once

#include <cstddef>
#include <cstdint>

struct type_desc;
struct ZvxTriggerHead;

/// Event flags.
inline constexpr uint32_t ZVX_EV_CANCEL = 0x2;   // cancels a pending hold of its wave
inline constexpr uint32_t ZVX_EV_HOLD = 0x4;     // the wave holds its value from here
inline constexpr uint32_t ZVX_EV_BYTE = 0x8;     // the value is one signed byte
inline constexpr uint32_t ZVX_EV_ABSENT = 0x10;  // kept with the event (wave absent)
/// Caller flags that appends keep.
inline constexpr uint32_t ZVX_EV_KEPT = ZVX_EV_CANCEL | ZVX_EV_HOLD | ZVX_EV_ABSENT;
/// Internal: the event owns the copy its value points to, of `length` bytes.
inline constexpr uint32_t ZVX_EV_OWNED = 0x100;
/// Internal: the event lives in its stream's event blocks (freed with the stream).
inline constexpr uint32_t ZVX_EV_POOLED = 0x200;

struct ZvxStreamEvent {
    int64_t time;
    int32_t delta;
    int32_t wave;  // wave number
    union {
        int64_t i;
        int32_t pair[2];
        double d;
        void* p;
        unsigned char bytes[8];
    } value;
    ZvxStreamEvent* next;
    uint32_t flags;
    int32_t length;  // bytes of an owned copy (byte appends), else 0
};

struct ZvxStream;

struct ZvxWave {
    ZvxStream* stream;
    type_desc* type;
    ZvxWave* next;
    ZvxStreamEvent* last;  // the wave's last appended event
    int32_t number;        // 1, 2, ... in order of creation
    int32_t word;
};

struct ZvxStream {
    ZvxTriggerHead** waveTable;  // one slot per wave number (the current pack's heads)
    ZvxWave* waves;              // newest first
    ZvxStreamEvent* events;      // time order
    void* word;
    int64_t lastTime;  // of the event at the end of the list
    int32_t lastDelta;
    int32_t tableSize;
    int32_t waveCount;
    int32_t refCount;  // one per wave source reading the stream
    // Bulk filling in time order (zvxiStreamPlaceInOrder): appends are placed from the
    // latest placed event instead of walking from the wave's own last event.
    int32_t inOrder;
    ZvxStreamEvent* latest;
    // The events of the stream's own appends are cut from blocks the stream owns (a
    // stream holds many small events, each freed only with the stream or by a cancel);
    // freed ones are kept for reuse.
    void* eventBlocks;            // chain of blocks, newest first
    ZvxStreamEvent* eventSpare;   // freed pooled events
    ZvxStreamEvent* eventCursor;  // next unused event of the newest block
    ZvxStreamEvent* eventLimit;   // end of the newest block
    int64_t eventBlockCount;      // events in the newest block
    int64_t eventsToFree;         // events put in the list that own a copy or are not pooled
};

ZvxStream* zvxiStreamCreate();
/// Lowers the reference count; destroys the stream at 0 or below. 0.
int zvxiStreamRelease(ZvxStream* stream);
/// Turns bulk filling on or off. While on, a caller appending to many waves of the stream
/// in (time, delta) order gets each event placed after the latest one placed (when that is
/// later than the wave's last event and not later than the new one), so an append no
/// longer walks over the events of the other waves. Events of different waves at one
/// instant may then keep their append order; each wave's own order is the same either way.
void zvxiStreamPlaceInOrder(ZvxStream* stream, int on);
/// Frees waves, events (with their copies) and the wave table. 0.
int zvxiStreamDestroy(ZvxStream* stream);
/// Grows the wave table to hold wave numbers up to `highest`; 0 or 10.
int zvxiStreamSizeWaveTable(ZvxStream* stream, int32_t highest);
ZvxWave* zvxiStreamAddWave(ZvxStream* stream, type_desc* type);

/// Appends; each returns 0 or 24 (order refused: the event is dropped, the wave unchanged).
int zvxiWaveAppendInt(ZvxWave* wave, int64_t time, int32_t delta, int64_t value, uint32_t flags,
                      ZvxStreamEvent** out);
int zvxiWaveAppendIntPair(ZvxWave* wave, int64_t time, int32_t delta, int32_t first, int32_t second,
                          uint32_t flags, ZvxStreamEvent** out);
int zvxiWaveAppendReal(ZvxWave* wave, int64_t time, int32_t delta, double value, uint32_t flags,
                       ZvxStreamEvent** out);
int zvxiWaveAppendBytes(ZvxWave* wave, int64_t time, int32_t delta, const void* bytes, int32_t length,
                        uint32_t flags, ZvxStreamEvent** out);
int zvxiWaveAppendText(ZvxWave* wave, int64_t time, int32_t delta, const char* text, uint32_t flags,
                       ZvxStreamEvent** out);
int zvxiWaveAppendHold(ZvxWave* wave, int64_t time, int32_t delta, ZvxStreamEvent** out);
int zvxiWaveAppendCancel(ZvxWave* wave, int64_t time, int32_t delta, ZvxStreamEvent** out);
int zvxiWaveAppendCharHint(ZvxWave* wave, int64_t time, int32_t delta, int8_t value, uint32_t flags,
                           ZvxStreamEvent* after, ZvxStreamEvent** out);
/// The pointer is the caller's; a read copies the type's value size from it.
int zvxiWaveAppendPointerHint(ZvxWave* wave, int64_t time, int32_t delta, void* value, uint32_t flags,
                              ZvxStreamEvent* after, ZvxStreamEvent** out);
int zvxiWaveAppendChar(ZvxWave* wave, int64_t time, int32_t delta, int8_t value, uint32_t flags,
                       ZvxStreamEvent** out);
/// 1 when the wave's pending hold was removed (previous event passed out), else 0.
int zvxiWaveCancelHold(ZvxWave* wave, int64_t time, int32_t delta, ZvxStreamEvent** previous);
/// Ordered insertion after `after` (or from the first event); 0 or 24.
int zvxiStreamInsertEvent(ZvxStream* stream, ZvxStreamEvent* after, ZvxStreamEvent* event);

ZvxStreamEvent* zvxiStreamEventCreate(int64_t time, int32_t delta, int32_t wave, uint32_t flags);
/// Frees a chain of events with their copies / a chain of waves. 0. Pooled events
/// (ZVX_EV_POOLED) only lose their copies: their memory goes with their stream.
int zvxiEventListFree(ZvxStreamEvent* first);
int zvxiWaveListFree(ZvxWave* first);
/// Records the order message (code 24) and returns 24.
int zvxiStreamOrderError(int64_t earlierTime, int32_t earlierDelta, int64_t time, int32_t delta,
                         const char* caller);
/// Latest event time and delta of the stream (end of its list).
void zvxiStreamEndTime(ZvxStream* stream, int64_t* time, int32_t* delta);

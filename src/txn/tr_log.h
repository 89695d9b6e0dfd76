// The transaction log: the layer between the transaction engine and a ZVX writer file.
// It creates, for every transaction attribute, a log entry (consecutive archive numbers
// registered with the writer and two value buffers) and writes attribute values at given
// times into transaction channels: data channels flagged 0x4000 (the first, made when the
// log opens) or 0x8000 (extra ones). A channel only moves forward in time, so a value for
// an earlier time than a channel's current time, or a second value at the same time, goes
// to a later transaction channel, opening one when needed.
//
// Calls return the codes below (0 success); nothing is printed here.
#pragma once

#include <cstdint>

struct ZvxWrtFile;
struct ZvxWrtChannel;
struct type_desc;
struct TrLog;
struct TrLogEntry;

enum : int32_t {
    TR_LOG_OK = 0,
    TR_LOG_NO_MEMORY = 1,
    TR_LOG_NO_LEAVES = 3,
    TR_LOG_NULL_HANDLE = 4,
    TR_LOG_NULL_OUTPUT = 6,
    TR_LOG_NULL_FILE = 7,
    TR_LOG_NO_FILE = 8,
    TR_LOG_NOT_READY = 9,
    TR_LOG_NO_CHANNEL = 10,
    TR_LOG_CHANNEL_FAILED = 11,
    TR_LOG_NO_EXTRA = 12,
    TR_LOG_LIMIT = 13,
    TR_LOG_NOT_SUPPORTED = 20,
};

/// Channel flags of the first and of an extra transaction channel.
inline constexpr uint32_t TR_LOG_FIRST_CHANNEL = 0x4000;
inline constexpr uint32_t TR_LOG_EXTRA_CHANNEL = 0x8000;
/// Largest number of extra channels a log opens.
inline constexpr int32_t TR_LOG_CHANNEL_LIMIT = 1000000;

int32_t trLogOpen(ZvxWrtFile* file, TrLog** out);
int32_t trLogClose(TrLog* log);
/// Flushes every channel of the log's file; 0 (also for NULL).
int32_t trLogFlush(TrLog* log);
int32_t trLogFile(TrLog* log, ZvxWrtFile** out);
int32_t trLogTime(TrLog* log, int64_t* out);
int32_t trLogChannel(TrLog* log, ZvxWrtChannel** out);
int32_t trLogChannelNumber(TrLog* log, int32_t* out);
/// Extra channels opened so far; the limit (tests lower it).
int32_t trLogExtraChannels(const TrLog* log);
void trLogSetChannelLimit(TrLog* log, int32_t limit);

int32_t trLogEntryCreate(TrLog* log, const type_desc* type, TrLogEntry** out);
int32_t trLogEntryANCount(TrLogEntry* entry, int32_t* out);
/// A new array (free it with trLogFreeANs) of the entry's consecutive archive numbers.
int32_t trLogEntryANs(TrLogEntry* entry, int32_t** out);
void trLogFreeANs(int32_t* ans);
int32_t trLogEntryFirstAN(TrLogEntry* entry, int32_t* out);
int32_t trLogEntryValue(TrLogEntry* entry, void** out);
int32_t trLogEntryCheck(TrLogEntry* entry);
const type_desc* trLogEntryType(const TrLogEntry* entry);
/// Writes the entry's current value at the time.
int32_t trLogWriteValue(TrLogEntry* entry, int64_t time);
/// The channel of the entry's last write (NULL before the first).
ZvxWrtChannel* trLogEntryLastChannel(const TrLogEntry* entry);

/// Creates a transaction channel (first: flag 0x4000, else 0x8000); NULL on failure.
ZvxWrtChannel* trLogCreateChannel(ZvxWrtFile* file, int first);
/// 1 with *out 1 when the channel is open and its time is before time; 1 with *out 0 when
/// it is exactly that time with delta 0; else 0.
int32_t trLogChannelTimeCheck(ZvxWrtChannel* channel, int64_t time, int32_t* out);
/// Read-side queries on a writer log: 4, 8 or 10 for a bad handle, else 20.
int32_t trLogQueryNotSupported(TrLog* log);

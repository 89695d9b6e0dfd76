// Transaction log: log entries, transaction channels and value writes.
#include "txn/tr_log.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "txn/tr_typemake.h"
#include "txn/tr_values.h"
#include "types/hdl_value_ops.h"
#include "types/type_desc.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_logvalue.h"
#include "zvx/writer/zvx_tdarch.h"
#include "zvx/writer/zvx_wcalls.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_wsignals.h"

struct TrLogEntry {
    TrLog* log = nullptr;
    const type_desc* type = nullptr;
    std::vector<unsigned char> current;
    std::vector<unsigned char> previous;
    ZvxValuePair pair{};
    ZvxWrtChannel* lastChannel = nullptr;
    int64_t lastTime = -1;
    ZvxSignalEntry* signal = nullptr;
    std::vector<uint32_t> ans;
    int32_t inUse = 1;
};

struct TrLog {
    ZvxWrtFile* file = nullptr;
    ZvxWrtChannel* channel = nullptr;
    int32_t limit = TR_LOG_CHANNEL_LIMIT;
    int32_t extra = 0;
    std::vector<std::unique_ptr<TrLogEntry>> entries;
    // First archive numbers already announced per channel.
    std::map<ZvxWrtChannel*, std::unordered_set<int32_t>> announced;
};

namespace {

constexpr uint32_t kChannelCarries = TR_LOG_FIRST_CHANNEL | TR_LOG_EXTRA_CHANNEL;
// Flags a new channel takes over from the primary data channel: the kind-defining ones,
// not the state bits of an open channel.
constexpr uint32_t kInherited = ZVXC_COMPRESS | ZVXC_SUMMARIES | ZVXC_INDEXED | ZVXC_IN_MEMORY;

uint32_t newChannelFlags(ZvxWrtFile* f, uint32_t which)
{
    if (!f->data)
        return 0x21000 | which;
    return ((f->data->flags & kInherited) & ~0x2000u) | which;
}

bool isTransactionChannel(const ZvxWrtChannel* ch)
{
    return ch->kind == ZVX_DATA_CHANNEL && (ch->flags & kChannelCarries);
}

void releaseValue(TrLogEntry* e)
{
    if (!e->type)
        return;
    if (!e->current.empty())
        zvxDynValueRelease(e->type, e->current.data());
    if (!e->previous.empty())
        zvxDynValueRelease(e->type, e->previous.data());
}

bool hasStringMember(const type_desc* t)
{
    return t && td_member_count(t) >= 2 && t->u.members[1].type && t->u.members[1].type->kind == TD_STRING;
}

// The string of an SV-string attribute value is not part of the record the change
// encoder writes; it follows as a byte-range payload at the value's archive number.
void logStringMember(ZvxWrtChannel* ch, TrLogEntry* e)
{
    const type_desc* t = e->type;
    if (!t || td_member_count(t) < 2 || !t->u.members[1].type || t->u.members[1].type->kind != TD_STRING)
        return;
    if (e->current[static_cast<size_t>(t->u.members[0].offset)] != 0)
        return;  // not active: the state alone tells it
    const auto* s = reinterpret_cast<const SvString*>(e->current.data() + t->u.members[1].offset);
    const int32_t n = svstring_length(s);
    const char* text = n > 0 ? svstring_chars(*s) : "";
    // The whole text from offset 0 each time: a full record, so that a reader counts the
    // slot as holding a value from the first one on.
    zvxiLogByteRange(ch, static_cast<int32_t>(e->ans[0]) + 1, 1, 0, n, text, 1, 1);
}

// The state member of a transaction attribute record as a whole record; the previous
// image takes it, so that change logging does not write it again.
void logStateWhole(ZvxWrtChannel* ch, TrLogEntry* e)
{
    const type_desc* t = e->type;
    const type_desc* state = t && td_member_count(t) > 0 ? t->u.members[0].type : nullptr;
    if (!state || state->kind != TD_TR_STATE || state->size <= 0)
        return;
    const size_t at = static_cast<size_t>(t->u.members[0].offset);
    const unsigned char* value = e->current.data() + at;
    zvxiLogValue(ch, static_cast<int32_t>(e->ans[0]), zvxiFormatBySize(state->size), value, state);
    std::memcpy(e->previous.data() + at, value, static_cast<size_t>(state->size));
}

}  // namespace

ZvxWrtChannel* trLogCreateChannel(ZvxWrtFile* file, int first)
{
    if (!file)
        return nullptr;
    return zvxiCreateDataChannel(file,
                                 newChannelFlags(file, first ? TR_LOG_FIRST_CHANNEL : TR_LOG_EXTRA_CHANNEL));
}

int32_t trLogOpen(ZvxWrtFile* file, TrLog** out)
{
    if (!file)
        return TR_LOG_NULL_FILE;
    ZvxWrtChannel* ch = nullptr;
    for (ZvxWrtChannel* c = file->chain; c && !ch; c = c->next)
        if (c->kind == ZVX_DATA_CHANNEL && (c->flags & TR_LOG_FIRST_CHANNEL))
            ch = c;
    if (!ch) {
        ch = trLogCreateChannel(file, 1);
        if (!ch)
            return TR_LOG_CHANNEL_FAILED;
        if (file->data)
            zvxiChannelSetTime(ch, file->data->curTime, file->data->curDelta);
    }
    if (!out)
        return TR_LOG_OK;
    auto log = std::make_unique<TrLog>();
    log->file = file;
    log->channel = ch;
    *out = log.release();
    return TR_LOG_OK;
}

int32_t trLogClose(TrLog* log)
{
    if (!log)
        return TR_LOG_OK;
    for (auto& e : log->entries)
        releaseValue(e.get());
    std::unique_ptr<TrLog> owned(log);
    return TR_LOG_OK;
}

int32_t trLogFlush(TrLog* log)
{
    if (log && log->file)
        zvxiFlushChannels(log->file);
    return TR_LOG_OK;
}

int32_t trLogFile(TrLog* log, ZvxWrtFile** out)
{
    if (!log)
        return TR_LOG_NULL_HANDLE;
    if (!log->file)
        return TR_LOG_NO_FILE;
    if (!out)
        return TR_LOG_NULL_OUTPUT;
    *out = log->file;
    return TR_LOG_OK;
}

int32_t trLogChannel(TrLog* log, ZvxWrtChannel** out)
{
    if (!log)
        return TR_LOG_NULL_HANDLE;
    if (!log->file)
        return TR_LOG_NO_FILE;
    if (!log->channel)
        return TR_LOG_NO_CHANNEL;
    if (!out)
        return TR_LOG_NULL_OUTPUT;
    *out = log->channel;
    return TR_LOG_OK;
}

int32_t trLogTime(TrLog* log, int64_t* out)
{
    ZvxWrtChannel* ch = nullptr;
    const int32_t r = trLogChannel(log, out ? &ch : nullptr);
    if (r)
        return r;
    *out = ch->curTime;
    return TR_LOG_OK;
}

int32_t trLogChannelNumber(TrLog* log, int32_t* out)
{
    if (!out)
        return TR_LOG_NULL_OUTPUT;
    ZvxWrtChannel* ch = nullptr;
    const int32_t r = trLogChannel(log, &ch);
    if (r)
        return r;
    *out = static_cast<int32_t>(ch->number);
    return TR_LOG_OK;
}

int32_t trLogExtraChannels(const TrLog* log) { return log ? log->extra : 0; }

void trLogSetChannelLimit(TrLog* log, int32_t limit)
{
    if (log)
        log->limit = limit;
}

int32_t trLogEntryCreate(TrLog* log, const type_desc* type, TrLogEntry** out)
{
    if (!log)
        return TR_LOG_NULL_HANDLE;
    if (!log->file)
        return TR_LOG_NO_FILE;
    if (!out)
        return TR_LOG_NULL_OUTPUT;
    const int64_t n = type ? td_leaf_count(type) : 0;
    if (n <= 0 || n > INT32_MAX)
        return TR_LOG_NO_LEAVES;
    auto e = std::make_unique<TrLogEntry>();
    e->log = log;
    e->type = type;
    e->ans.resize(static_cast<size_t>(n));
    for (auto& a : e->ans)
        a = static_cast<uint32_t>(zvxiAllocArchiveNumbers(log->file, 1));
    const size_t size = static_cast<size_t>(trMemSize(type) > 0 ? trMemSize(type) : 1);
    e->current.assign(size, 0);
    e->previous.assign(size, 0);
    zvxDynValueInit(type, e->current.data());
    zvxDynValueInit(type, e->previous.data());
    e->pair.cur = e->current.data();
    e->pair.prev = e->previous.data();
    e->signal = zvxiRegisterSignal(log->channel, type, 0, e->ans.data(), static_cast<int32_t>(n), &e->pair,
                                   "Transaction Attribute");
    if (!e->signal) {
        releaseValue(e.get());
        return TR_LOG_NOT_READY;
    }
    *out = e.get();
    log->entries.push_back(std::move(e));
    return TR_LOG_OK;
}

int32_t trLogEntryCheck(TrLogEntry* e)
{
    if (!e)
        return TR_LOG_NULL_HANDLE;
    if (!e->type || e->current.empty() || !e->signal || e->signal->count < 1 || e->ans.empty())
        return TR_LOG_NOT_READY;
    return TR_LOG_OK;
}

int32_t trLogEntryANCount(TrLogEntry* e, int32_t* out)
{
    if (const int32_t r = trLogEntryCheck(e))
        return r;
    if (!out)
        return TR_LOG_NULL_OUTPUT;
    *out = static_cast<int32_t>(e->ans.size());
    return TR_LOG_OK;
}

int32_t trLogEntryANs(TrLogEntry* e, int32_t** out)
{
    if (const int32_t r = trLogEntryCheck(e))
        return r;
    if (!out)
        return TR_LOG_NULL_OUTPUT;
    auto* a = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * e->ans.size()));
    if (!a)
        return TR_LOG_NO_MEMORY;
    for (size_t i = 0; i < e->ans.size(); ++i)
        a[i] = static_cast<int32_t>(e->ans[0] + i);
    *out = a;
    return TR_LOG_OK;
}

void trLogFreeANs(int32_t* ans) { std::free(ans); }

int32_t trLogEntryFirstAN(TrLogEntry* e, int32_t* out)
{
    if (const int32_t r = trLogEntryCheck(e))
        return r;
    if (!out)
        return TR_LOG_NULL_OUTPUT;
    *out = static_cast<int32_t>(e->ans[0]);
    return TR_LOG_OK;
}

int32_t trLogEntryValue(TrLogEntry* e, void** out)
{
    if (const int32_t r = trLogEntryCheck(e))
        return r;
    if (!out)
        return TR_LOG_NULL_OUTPUT;
    *out = e->current.data();
    return TR_LOG_OK;
}

const type_desc* trLogEntryType(const TrLogEntry* e) { return e ? e->type : nullptr; }

ZvxWrtChannel* trLogEntryLastChannel(const TrLogEntry* e) { return e ? e->lastChannel : nullptr; }

int32_t trLogWriteValue(TrLogEntry* e, int64_t time)
{
    if (const int32_t r = trLogEntryCheck(e))
        return r;
    TrLog* log = e->log;
    if (!log || !log->file)
        return TR_LOG_NO_FILE;
    // A second value at the same time must land in a later channel than the first.
    const uint32_t after = time == e->lastTime && e->lastChannel ? e->lastChannel->number : 0;
    ZvxWrtChannel* chosen = nullptr;
    bool moves = false;
    for (ZvxWrtChannel* c = log->file->chain; c && !chosen; c = c->next) {
        if (!isTransactionChannel(c) || c->number <= after || !(c->flags & ZVXC_OPEN))
            continue;
        if (c->curTime < time) {
            chosen = c;
            moves = true;
        } else if (c->curTime == time && c->curDelta == 0) {
            chosen = c;
        }
    }
    if (!chosen) {
        if (log->limit == 0)
            return TR_LOG_NO_EXTRA;
        if (log->limit <= log->extra)
            return TR_LOG_LIMIT;
        chosen = trLogCreateChannel(log->file, 0);
        if (!chosen)
            return TR_LOG_CHANNEL_FAILED;
        ++log->extra;
        moves = true;
    }
    if (moves && (chosen->flags & TR_LOG_EXTRA_CHANNEL))
        zvxiChannelSetTime(chosen, time, 0);
    const int32_t first = static_cast<int32_t>(e->ans[0]);
    const bool fresh = log->announced[chosen].insert(first).second;
    if (fresh && chosen->peer)
        zvxrAddLogSignalMode1(chosen->peer, first, static_cast<int32_t>(e->ans.size()), e->type,
                              e->current.data());
    // The full form of a record cannot carry an SV string member: such values always go
    // as changes (the string follows as its own payload).
    const bool full = fresh && !hasStringMember(e->type);
    // Its state would then never be written whole, and a reader counts an archive number
    // as holding a value only from its first whole record on: the first write gives the
    // state as a whole record of its own (the change records then pass it over).
    if (fresh && !full)
        logStateWhole(chosen, e);
    zvxiLogEvent(chosen, first, 2, &e->pair, e->type, full ? 1 : 0, 1);
    // A full write leaves the previous image alone; the next change compares with what
    // was written now (the value owns nothing: no string member).
    if (full)
        std::memcpy(e->previous.data(), e->current.data(), e->current.size());
    logStringMember(chosen, e);
    e->lastTime = time;
    e->lastChannel = chosen;
    return TR_LOG_OK;
}

int32_t trLogChannelTimeCheck(ZvxWrtChannel* ch, int64_t time, int32_t* out)
{
    if (!ch || !out || !(ch->flags & ZVXC_OPEN))
        return 0;
    if (ch->curTime < time) {
        *out = 1;
        return 1;
    }
    if (ch->curTime == time && ch->curDelta == 0) {
        *out = 0;
        return 1;
    }
    return 0;
}

int32_t trLogQueryNotSupported(TrLog* log)
{
    if (!log)
        return TR_LOG_NULL_HANDLE;
    if (!log->file)
        return TR_LOG_NO_FILE;
    if (!log->channel)
        return TR_LOG_NO_CHANNEL;
    return TR_LOG_NOT_SUPPORTED;
}

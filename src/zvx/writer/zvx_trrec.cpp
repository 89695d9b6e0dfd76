// Location, stream-property and name-to-id records of the transaction channel.
#include "zvx/writer/zvx_trrec.h"

#include "zvx/writer/zvx_wbytes.h"
#include "zvx/writer/zvx_wfile.h"

using zvxw::put32;
using zvxw::put64;

namespace {

// Reads the level without a null test, so each caller checks the file pointer first.
bool silent(const ZvxWrtFile* f) { return f->noOpLevel >= 1 && f->noOpLevel <= 2; }

ZvxWrtChannel* trChannel(ZvxWrtFile* f) { return f ? zvxiTransactionChannel(f) : nullptr; }

// The limit is tested after the bytes are stored, so the buffer needs room behind it for the
// longest unchecked run: a time record's 1 + 8 + 4 + 8 + 4 = 25 bytes.
void finish(ZvxWrtChannel* ch)
{
    ch->flags |= ZVXC_DIRTY;
    if (ch->cursor >= ch->limit && ch->flush)
        ch->flush(ch);
}

}  // namespace

int zvxiPutTimeRange(ZvxWrtFile* file, int64_t time1, int32_t delta1, int64_t time2, int32_t delta2)
{
    if (file && silent(file))
        return 0;
    ZvxWrtChannel* ch = trChannel(file);
    if (!ch)
        return 1;
    unsigned char* p = ch->cursor;
    *p++ = 54;
    p = put64(p, static_cast<uint64_t>(time1));
    p = put32(p, static_cast<uint32_t>(delta1));
    p = put64(p, static_cast<uint64_t>(time2));
    p = put32(p, static_cast<uint32_t>(delta2));
    ch->cursor = p;
    finish(ch);
    return 0;
}

int zvxiTrPutStreamProperty(ZvxWrtChannel* channel, const char* path, const char* text1, const char* text2)
{
    // A null channel gives a null file, which skips the no-op test and ends in return 1 through
    // trChannel.
    ZvxWrtFile* f = channel ? channel->file : nullptr;
    if (f && silent(f))
        return 0;
    ZvxWrtChannel* ch = trChannel(f);
    if (!ch)
        return 1;
    *ch->cursor++ = 55;
    // A flush may happen between the token and its texts, so no cursor copy is held across this
    // call.
    finish(ch);
    zvxiPutString(ch, path);
    zvxiPutString(ch, text1);
    zvxiPutString(ch, text2);
    finish(ch);
    return 0;
}

int zvxiTrPutNameId(ZvxWrtChannel* channel, const char* name, int32_t id)
{
    ZvxWrtFile* f = channel ? channel->file : nullptr;
    if (f && silent(f))
        return 0;
    ZvxWrtChannel* ch = trChannel(f);
    if (!ch)
        return 1;
    *ch->cursor++ = 60;
    finish(ch);
    zvxiPutString(ch, name);
    // The cursor is read from the channel again here, since the flush and the text before it may
    // have moved it.
    ch->cursor = put32(ch->cursor, static_cast<uint32_t>(id));
    finish(ch);
    return 0;
}

// The meta channel's element writers and the database's write at close.
#include "zvx/writer/zvx_meta_write.h"

#include <cstddef>
#include <cstring>

#include "zvx/format/zvx_serial.h"
#include "zvx/reader/zvx_meta_internal.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_wsignals.h"

namespace {

// Serialises a meta-data database into one stream of big-endian elements. Closing a file leads
// through zvxMetaDataWrite, which wraps the file's meta channel in a sink, to zvxMetaDataWriteTo,
// which sends the pending names first, then pending records and links in object order, then the
// end byte. Each element goes through an ElementWriter that stages small parts and passes them to
// the sink's put callback. Pending marks and the name queue keep an element from being sent twice.
// The close call must come before the destroy call, which drops the database that close reads.
static_assert(offsetof(ZvxWrtFile, metaDb) == sizeof(void*),
              "the writer's file record keeps the meta-data word after the kind");

constexpr unsigned char kNameToken = 60;
constexpr unsigned char kRecordToken = 68;
constexpr unsigned char kLinkToken = 69;
constexpr unsigned char kEndToken = 28;

int fail(int code, int line) { return zvxMetaSetError(code, kZvxMetaWriteSource, line); }

// An insert at the end keeps elements in call order; this sink never sets failed.
void bufferPut(ZvxMetaSink* sink, const unsigned char* bytes, size_t size)
{
    auto* buffer = static_cast<std::vector<unsigned char>*>(sink->target);
    buffer->insert(buffer->end(), bytes, bytes + size);
}

// Copies bytes into the channel block by block. Nothing is returned to the caller: a missing
// channel or flush routine only sets sink->failed, which zvxMetaDataWriteTo looks at once, after
// the end byte.
void channelPut(ZvxMetaSink* sink, const unsigned char* bytes, size_t size)
{
    auto* f = static_cast<ZvxWrtFile*>(sink->target);
    ZvxWrtChannel* ch = zvxiMetaChannel(f);
    if (!ch) {
        // Without a channel the bytes are dropped, so the mark is the one trace of the loss.
        sink->failed = 1;
        return;
    }
    while (size > 0) {
        // Fill up to one byte short of the buffer (the block's end byte), flushing as the
        // TOC-style channels do; an element may run over several blocks.
        auto room = static_cast<size_t>(ch->start + f->bufferSize - 1 - ch->cursor);
        size_t take = size < room ? size : room;
        std::memcpy(ch->cursor, bytes, take);
        ch->cursor += take;
        bytes += take;
        size -= take;
        ch->flags |= ZVXC_DIRTY;
        // Two cases need a flush: bytes are left over, or the cursor has reached the channel's own
        // limit although everything fitted.
        if (size > 0 || ch->cursor >= ch->limit) {
            if (!ch->flush) {
                sink->failed = 1;
                return;
            }
            ch->flush(ch);
        }
    }
}

/// Stages an element's small parts and hands them to the sink in few calls.
class ElementWriter {
public:
    explicit ElementWriter(ZvxMetaSink* sink) : sink_(sink) {}
    // Staged bytes reach the sink at the latest here, so an element is complete only once its
    // writer goes out of scope.
    ~ElementWriter() { flush(); }
    // A copy would hold the same staged bytes, and both destructors would send them.
    ElementWriter(const ElementWriter&) = delete;
    ElementWriter& operator=(const ElementWriter&) = delete;

    void byte(unsigned char v)
    {
        room(1);
        buf_[len_++] = v;
    }
    void u32(uint32_t v)
    {
        room(4);
        buf_[len_++] = static_cast<unsigned char>(v >> 24);
        buf_[len_++] = static_cast<unsigned char>(v >> 16);
        buf_[len_++] = static_cast<unsigned char>(v >> 8);
        buf_[len_++] = static_cast<unsigned char>(v);
    }
    void u64(uint64_t v)
    {
        u32(static_cast<uint32_t>(v >> 32));
        u32(static_cast<uint32_t>(v));
    }
    // Length 254 is the single byte 254, while 300 becomes 255, 0, 0, 1, 44. NULL and "" give the
    // same single zero byte, so a reader can't tell them apart.
    void text(const char* t)
    {
        size_t n = t ? std::strlen(t) : 0;
        if (n < 255) {
            byte(static_cast<unsigned char>(n));
        } else {
            byte(255);
            u32(static_cast<uint32_t>(n));
        }
        if (n == 0)
            return;
        // A text of exactly 512 bytes still fits, since room() empties the buffer first.
        if (n <= sizeof buf_) {
            room(n);
            std::memcpy(buf_ + len_, t, n);
            len_ += n;
            return;
        }
        // The staged length prefix has to leave before the text, which goes to the sink directly
        // without passing through the buffer.
        flush();
        sink_->put(sink_, reinterpret_cast<const unsigned char*>(t), n);
    }
    void flush()
    {
        if (len_)
            sink_->put(sink_, buf_, len_);
        len_ = 0;
    }

private:
    // Makes space for n bytes by sending what is staged. It cannot enlarge the buffer, so n must
    // not exceed 512; text() sends longer runs past it.
    void room(size_t n)
    {
        if (len_ + n > sizeof buf_)
            flush();
    }

    ZvxMetaSink* sink_;
    unsigned char buf_[512];
    size_t len_ = 0;
};

int32_t serialOf(const ZvxMetaData* db, ZvxObj* sym)
{
    ZvxMetaSeams* seams = zvxMetaSeams();
    if (!sym || !db)
        return 0;
    // A serialOf hook in the seams table replaces zvxSerialOf completely; there is no fallback
    // when the hook returns 0.
    return seams->serialOf ? seams->serialOf(db->file, sym) : zvxSerialOf(db->file, sym);
}

// Takes 8 bytes in either case, so references can be read without a length. Without a serial
// number the sub-path id is dropped too, even if it is set.
void putRef(ElementWriter& w, const ZvxMetaData* db, const ZvxMetaSymbolRef* ref)
{
    int32_t serial = ref ? serialOf(db, ref->symbol) : 0;
    if (!serial) {
        w.u64(0);
        return;
    }
    w.u32(static_cast<uint32_t>(serial));
    w.u32(static_cast<uint32_t>(ref->subPathId));
}

bool sinkOk(ZvxMetaSink* sink) { return sink && sink->put; }

/// 0 when the field can be written, else the code it records.
int fieldProblem(const ZvxMetaField* f, int line)
{
    if (f->valueKind < ZVX_META_VALUE_KIND_INTEGER || f->valueKind > ZVX_META_VALUE_KIND_TIME)
        return fail(ZVX_META_UNKNOWN_VALUE_KIND, line);
    if (f->count <= 0 || !f->values)
        return fail(ZVX_META_INTERNAL_ERROR, line);
    return 0;
}

// Expects a field that passed the fieldProblem tests, since values is cast by valueKind and read
// count times without further checks. For two integers it writes 1 + 4 + 4 + 8 = 17 bytes.
void putField(ElementWriter& w, const ZvxMetaData* db, ZvxMetaField* f)
{
    w.byte(static_cast<unsigned char>(f->valueKind));
    w.u32(static_cast<uint32_t>(f->nameId));
    w.u32(static_cast<uint32_t>(f->count));
    for (int32_t i = 0; i < f->count; ++i) {
        switch (f->valueKind) {
        case ZVX_META_VALUE_KIND_INTEGER:
            w.u32(static_cast<uint32_t>(static_cast<const int32_t*>(f->values)[i]));
            break;
        case ZVX_META_VALUE_KIND_REAL: {
            uint64_t bits;
            // Copies the double's bit pattern, so the stored value is exact; a cast to an integer
            // would convert the number instead.
            std::memcpy(&bits, static_cast<const double*>(f->values) + i, sizeof bits);
            w.u64(bits);
            break;
        }
        case ZVX_META_VALUE_KIND_PATH:
        case ZVX_META_VALUE_KIND_STRING: w.text(static_cast<char* const*>(f->values)[i]); break;
        case ZVX_META_VALUE_KIND_SYMBOL:
            w.u32(static_cast<uint32_t>(serialOf(db, static_cast<ZvxObj* const*>(f->values)[i])));
            break;
        case ZVX_META_VALUE_KIND_TIME:
            w.u64(static_cast<uint64_t>(static_cast<const int64_t*>(f->values)[i]));
            break;
        default: break;
        }
    }
    // Cleared once the bytes are staged, before the sink has reported whether it could place them.
    f->filePending = 0;
}

}  // namespace

// The error code is not passed on: a file without a database is skipped, and a failed write does
// not stop the close.
void zvxMetaWriterClose(ZvxWrtFile* sender)
{
    if (sender && sender->metaDb)
        zvxMetaDataWrite(static_cast<ZvxMetaData*>(sender->metaDb));
}

void zvxMetaWriterDestroy(ZvxWrtFile* sender)
{
    if (!sender)
        return;
    if (sender->metaDb)
        zvxMetaDataDestroy(static_cast<ZvxMetaData*>(sender->metaDb));
    sender->metaDb = nullptr;
    // Runs even when the file has no database, because symbols are registered by file
    // independently of metaDb.
    zvxMetaForgetWriterFile(sender);
}

ZvxMetaSink zvxMetaChannelSink(ZvxWrtFile* sender) { return ZvxMetaSink{channelPut, sender, 0}; }

ZvxMetaSink zvxMetaBufferSink(std::vector<unsigned char>* buffer)
{
    return ZvxMetaSink{bufferPut, buffer, 0};
}

extern "C" {

int zvxMetaWriteName(ZvxMetaSink* sink, const char* text, int32_t id)
{
    if (!sinkOk(sink))
        return fail(ZVX_META_NULL_HANDLE, __LINE__);
    ElementWriter w(sink);
    w.byte(kNameToken);
    w.text(text);
    w.u32(static_cast<uint32_t>(id));
    return 0;
}

// Writes the field's bytes as they stand inside a record, with no token in front, so the output
// alone is not a self-describing element.
int zvxMetaWriteField(ZvxMetaSink* sink, ZvxMetaField* field)
{
    if (!sinkOk(sink))
        return fail(ZVX_META_NULL_HANDLE, __LINE__);
    if (!zvxmeta::checked<ZvxMetaField>(field, ZVX_META_KIND_FIELD, __LINE__))
        return zvxMetaErrorCode();
    if (int e = fieldProblem(field, __LINE__))
        return e;
    ElementWriter w(sink);
    putField(w, zvxmeta::databaseOf(field), field);
    return 0;
}

int zvxMetaWriteRecord(ZvxMetaSink* sink, ZvxMetaRecord* record)
{
    if (!sinkOk(sink))
        return fail(ZVX_META_NULL_HANDLE, __LINE__);
    if (!zvxmeta::checked<ZvxMetaRecord>(record, ZVX_META_KIND_RECORD, __LINE__))
        return zvxMetaErrorCode();
    // Tested before the first byte is staged, so a refused record leaves nothing in the sink and
    // keeps its pending mark.
    if (record->nameId == 0)
        return fail(ZVX_META_INTERNAL_ERROR, __LINE__);
    ZvxMetaData* db = zvxmeta::databaseOf(record);
    int result = 0;
    uint32_t writable = 0;
    // The field count precedes the fields in the stream, so a first pass has to count the writable
    // ones. With three fields, one of them with count 0, the record says 2, carries two fields,
    // and the call returns the first bad field's error.
    for (ZvxMetaField* f : record->fields) {
        if (int e = fieldProblem(f, __LINE__)) {
            if (!result)
                result = e;
            continue;
        }
        ++writable;
    }
    ElementWriter w(sink);
    w.byte(kRecordToken);
    w.u32(static_cast<uint32_t>(record->nameId));
    w.u32(static_cast<uint32_t>(record->serial));
    w.u32(writable);
    // Repeats the tests of fieldProblem without recording errors a second time. Both must accept
    // the same fields, or the count already written would no longer match what follows and a
    // reader would lose its place.
    for (ZvxMetaField* f : record->fields)
        if (f->valueKind >= ZVX_META_VALUE_KIND_INTEGER && f->valueKind <= ZVX_META_VALUE_KIND_TIME &&
            f->count > 0 && f->values)
            putField(w, db, f);
    record->filePending = 0;
    return result;
}

int zvxMetaWriteSymbolRef(ZvxMetaSink* sink, ZvxMetaSymbolRef* ref)
{
    if (!sinkOk(sink))
        return fail(ZVX_META_NULL_HANDLE, __LINE__);
    ElementWriter w(sink);
    // The registry is asked before databaseOf looks into the object. An unregistered reference is
    // written as 8 zero bytes and is not an error.
    const bool known = ref && zvxmeta::isRegistered(ref);
    putRef(w, known ? zvxmeta::databaseOf(ref) : nullptr, known ? ref : nullptr);
    return 0;
}

int zvxMetaWriteLink(ZvxMetaSink* sink, ZvxMetaLink* link)
{
    if (!sinkOk(sink))
        return fail(ZVX_META_NULL_HANDLE, __LINE__);
    if (!zvxmeta::checked<ZvxMetaLink>(link, ZVX_META_KIND_LINK, __LINE__))
        return zvxMetaErrorCode();
    ZvxMetaData* db = zvxmeta::databaseOf(link);
    // Decides which origin is real: a record link carries the record's serial and an empty source
    // reference, other kinds carry serial 0 and the source. Both slots are present either way, so
    // the part up to and including the target count is 26 bytes, and a link with two targets takes
    // 42.
    const bool fromRecord = link->linkKind == ZVX_META_LINK_RECORD_TO_SYMBOLS;
    ElementWriter w(sink);
    w.byte(kLinkToken);
    w.byte(static_cast<unsigned char>(link->linkKind));
    w.u32(static_cast<uint32_t>(link->nameId));
    w.u32(static_cast<uint32_t>(link->serial));
    w.u32(static_cast<uint32_t>(fromRecord && link->record ? link->record->serial : 0));
    putRef(w, db, fromRecord ? nullptr : link->source);
    w.u32(static_cast<uint32_t>(link->targetCount));
    for (int32_t i = 0; i < link->targetCount; ++i)
        putRef(w, db, link->targets[i]);
    link->filePending = 0;
    return 0;
}

int zvxMetaWriteEnd(ZvxMetaSink* sink)
{
    if (!sinkOk(sink))
        return fail(ZVX_META_NULL_HANDLE, __LINE__);
    sink->put(sink, &kEndToken, 1);
    return 0;
}

// Keeps going after a bad element, so one faulty record does not cost the others. A second call
// sends only what became pending since, but it does add another end byte.
int zvxMetaDataWriteTo(ZvxMetaData* db, ZvxMetaSink* sink)
{
    if (!zvxmeta::checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return zvxMetaErrorCode();
    if (!db->file)
        return fail(ZVX_META_NO_LOG_FILE, __LINE__);
    if (!sinkOk(sink))
        return fail(ZVX_META_NULL_HANDLE, __LINE__);
    int result = 0;
    // Holds on to the first error; later ones do not replace it.
    auto keep = [&result](int e) {
        if (e && !result)
            result = e;
    };
    while (!db->namesForFile.empty()) {
        ZvxMetaNameEntry e = db->namesForFile.front();
        // The entry is copied and removed before it is written, so each name is taken from the
        // queue once.
        db->namesForFile.pop_front();
        keep(zvxMetaWriteName(sink, e.text, e.id));
    }
    for (ZvxMetaObj* o : db->objects) {
        if (!o->filePending)
            continue;
        // Other kinds fall through with their mark untouched; fields are written as part of their
        // record.
        if (o->kind == ZVX_META_KIND_RECORD)
            keep(zvxMetaWriteRecord(sink, static_cast<ZvxMetaRecord*>(o)));
        else if (o->kind == ZVX_META_KIND_LINK)
            keep(zvxMetaWriteLink(sink, static_cast<ZvxMetaLink*>(o)));
    }
    keep(zvxMetaWriteEnd(sink));
    // Checked after the end byte so that a failure on any put, including the last, is seen.
    if (sink->failed)
        keep(fail(ZVX_META_INTERNAL_ERROR, __LINE__));
    return result;
}

int zvxMetaDataWrite(ZvxMetaData* db)
{
    if (!zvxmeta::checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return zvxMetaErrorCode();
    auto* f = static_cast<ZvxWrtFile*>(db->file);
    // Kind 2 is the one kind accepted here; the channel sink treats the pointer as a writer file,
    // so anything else must stop before it is made.
    if (!f || f->kind != 2)
        return fail(ZVX_META_NO_LOG_FILE, __LINE__);
    ZvxMetaSink sink = zvxMetaChannelSink(f);
    return zvxMetaDataWriteTo(db, &sink);
}

}  // extern "C"

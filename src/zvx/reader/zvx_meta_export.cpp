// Export of the meta-data database as Tcl list text, in chunks, for a consumer in another
// process: names first, then the database, records with their fields, and links, each
// sent once unless the export is restarted.
#include <tcl.h>

#include <cinttypes>
#include <cstdio>

#include "zvx/reader/zvx_meta.h"
#include "zvx/reader/zvx_meta_internal.h"

namespace {

using zvxmeta::checked;
using zvxmeta::fail;

// A chunk stops taking names once it holds this many characters, and stops taking
// objects once it holds more.
constexpr int kChunkLimit = 262144;

// Symbols are exported as the empty text: the consumer resolves nothing by path.
constexpr const char* kSymbolText = "";

// The widest 64-bit value takes 20 characters, so 32 bytes hold any number. The wide parameter
// lets both signed 32-bit fields and the unsigned low half of a time through unchanged.
void appendInt(Tcl_DString* out, long long v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", v);
    Tcl_DStringAppendElement(out, buf);
}

// A null reference still yields a two-element sublist, with id 0, so the element count of a link
// does not depend on which references are set.
void appendRef(Tcl_DString* out, const ZvxMetaSymbolRef* ref)
{
    Tcl_DStringStartSublist(out);
    Tcl_DStringAppendElement(out, kSymbolText);
    appendInt(out, ref ? ref->subPathId : 0);
    Tcl_DStringEndSublist(out);
}

// The untyped array is read by valueKind, so that field must match how the values were stored. A
// count of 0 still gives one empty sublist.
void appendValues(Tcl_DString* out, const ZvxMetaField* f)
{
    Tcl_DStringStartSublist(out);
    for (int32_t i = 0; i < f->count; ++i) {
        switch (f->valueKind) {
        case ZVX_META_VALUE_KIND_INTEGER: appendInt(out, static_cast<const int32_t*>(f->values)[i]); break;
        case ZVX_META_VALUE_KIND_REAL: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%g", static_cast<const double*>(f->values)[i]);
            Tcl_DStringAppendElement(out, buf);
            break;
        }
        case ZVX_META_VALUE_KIND_PATH:
        case ZVX_META_VALUE_KIND_STRING: {
            const char* text = static_cast<char* const*>(f->values)[i];
            // A null text goes out as an empty element, which keeps the later values at their
            // positions.
            Tcl_DStringAppendElement(out, text ? text : "");
            break;
        }
        case ZVX_META_VALUE_KIND_SYMBOL: Tcl_DStringAppendElement(out, kSymbolText); break;
        case ZVX_META_VALUE_KIND_TIME: {
            // The shift works on the unsigned form; the high half is then sent signed and the low
            // half unsigned. For example, 4294967298 becomes {1 2} and -1 becomes {-1 4294967295}.
            auto t = static_cast<uint64_t>(static_cast<const int64_t*>(f->values)[i]);
            Tcl_DStringStartSublist(out);
            appendInt(out, static_cast<int32_t>(static_cast<uint32_t>(t >> 32)));
            appendInt(out, static_cast<uint32_t>(t & 0xffffffffu));
            Tcl_DStringEndSublist(out);
            break;
        }
        default: break;
        }
    }
    Tcl_DStringEndSublist(out);
}

void exportObject(Tcl_DString* out, const ZvxMetaObj* o)
{
    Tcl_DStringStartSublist(out);
    appendInt(out, o->kind);
    switch (o->kind) {
    case ZVX_META_KIND_RECORD: {
        auto* r = static_cast<const ZvxMetaRecord*>(o);
        appendInt(out, r->nameId);
        appendInt(out, r->serial);
        break;
    }
    case ZVX_META_KIND_FIELD: {
        auto* f = static_cast<const ZvxMetaField*>(o);
        auto* r = static_cast<const ZvxMetaRecord*>(f->owner);
        // A field names its record by serial instead of being nested in it. rebuildObjects queues
        // the record ahead of its fields, so the reader of the text has met that serial before.
        appendInt(out, r ? r->serial : 0);
        appendInt(out, f->nameId);
        appendInt(out, f->valueKind);
        appendInt(out, f->count);
        appendValues(out, f);
        break;
    }
    case ZVX_META_KIND_LINK: {
        auto* l = static_cast<const ZvxMetaLink*>(o);
        appendInt(out, l->nameId);
        appendInt(out, l->serial);
        appendInt(out, l->linkKind);
        // This position holds a plain serial for a record link and a sublist for the others, so
        // linkKind has to be sent before it.
        if (l->linkKind == ZVX_META_LINK_RECORD_TO_SYMBOLS)
            appendInt(out, l->record ? l->record->serial : 0);
        else
            appendRef(out, l->source);
        appendInt(out, l->targetCount);
        for (int32_t i = 0; i < l->targetCount; ++i)
            appendRef(out, l->targets[i]);
        break;
    }
    default: break;  // the database: its kind alone
    }
    Tcl_DStringEndSublist(out);
}

// Clearing first keeps names that were already waiting from going out twice. Ids follow the table
// order: with firstNameId 1, the third text gets id 3. The entries borrow the table's texts.
void rebuildNames(ZvxMetaData* db)
{
    db->namesForExport.clear();
    int32_t id = db->firstNameId;
    for (char* text : db->names)
        db->namesForExport.push_back({text, id++});
}

// The marks are set again even on objects sent earlier, because zvxMetaDataExport refuses a queued
// object whose mark is 0.
void rebuildObjects(ZvxMetaData* db)
{
    db->exportObjects.clear();
    db->exportPending = 1;
    db->exportObjects.push_back(db);
    for (ZvxMetaObj* o : db->objects) {
        o->exportPending = 1;
        db->exportObjects.push_back(o);
        if (o->kind != ZVX_META_KIND_RECORD)
            continue;
        for (ZvxMetaField* f : static_cast<ZvxMetaRecord*>(o)->fields) {
            f->exportPending = 1;
            db->exportObjects.push_back(f);
        }
    }
}

}  // namespace

extern "C" {

// The text starts with 1 when the caller should call again and with 0 when the chunk is the last
// for now. Progress lives in the database's queues and flags, so calls continue where the previous
// one stopped.
int zvxMetaDataExport(ZvxMetaData* db, Tcl_DString* out)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return zvxMetaErrorCode();
    if (!out)
        return fail(ZVX_META_NULL_HANDLE, __LINE__);
    // An offset is kept, not a pointer, because appending may move the string's buffer. Text the
    // caller already had in it does not count towards the limit.
    const int start = Tcl_DStringLength(out);
    // "0 " until the chunk turns out to leave something for the next one.
    Tcl_DStringAppend(out, "0 ", 2);
    auto held = [&] { return Tcl_DStringLength(out) - start; };
    auto more = [&] { Tcl_DStringValue(out)[start] = '1'; };

    if (db->flags & ZVX_META_FLAG_EXPORT_RESET) {
        Tcl_DStringAppendElement(out, "8");
        db->flags &= ~ZVX_META_FLAG_EXPORT_RESET;
    }
    if (db->flags & ZVX_META_FLAG_EXPORT_NAMES) {
        rebuildNames(db);
        db->flags &= ~ZVX_META_FLAG_EXPORT_NAMES;
    }
    // The size is tested before each name, so an entry is never split and the last one may run
    // past the limit.
    while (!db->namesForExport.empty() && held() < kChunkLimit) {
        ZvxMetaNameEntry e = db->namesForExport.front();
        db->namesForExport.pop_front();
        Tcl_DStringStartSublist(out);
        Tcl_DStringAppendElement(out, "7");
        appendInt(out, e.id);
        Tcl_DStringAppendElement(out, e.text);
        Tcl_DStringEndSublist(out);
    }
    // Objects wait until the last name has gone out, so the name ids they carry are known to the
    // receiver by then.
    if (!db->namesForExport.empty()) {
        more();
        return 0;
    }
    if (db->flags & ZVX_META_FLAG_EXPORT_OBJECTS) {
        rebuildObjects(db);
        db->flags &= ~ZVX_META_FLAG_EXPORT_OBJECTS;
    }
    while (!db->exportObjects.empty() && held() < kChunkLimit) {
        ZvxMetaObj* o = db->exportObjects.front();
        db->exportObjects.pop_front();
        if (!o->exportPending)
            return fail(ZVX_META_INTERNAL_ERROR, __LINE__);
        exportObject(out, o);
        o->exportPending = 0;
    }
    // The size decides here, not the queue. A chunk that reaches the limit with its last object
    // still asks for another call, which may then bring just the leading 0.
    if (held() >= kChunkLimit)
        more();
    return 0;
}

// This only sets flags; the next export call refills the queues and drops whatever was left in
// them.
int zvxMetaDataExportRestart(ZvxMetaData* db)
{
    if (!checked<ZvxMetaData>(db, ZVX_META_KIND_DATABASE, __LINE__))
        return zvxMetaErrorCode();
    db->flags |= ZVX_META_FLAG_EXPORT_RESET | ZVX_META_FLAG_EXPORT_NAMES | ZVX_META_FLAG_EXPORT_OBJECTS;
    return 0;
}

}  // extern "C"

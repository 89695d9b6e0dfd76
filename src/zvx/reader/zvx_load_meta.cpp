// The meta channel's token reader: string numbers (60), records with their fields (68)
// and links from records or symbols to symbols (69), up to the end token (28).
#include <cstdio>
#include <cstring>
#include <vector>

#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_serial.h"
#include "zvx/reader/zvx_load_internal.h"
#include "zvx/reader/zvx_meta.h"

using namespace zvxload;

namespace {

// The code for complaints about what the meta channel says. A read that comes up short returns
// failed() instead, which is not 0 either, so callers only need to test a result against 0.
constexpr int kFail = ZVX_ERR_FILE;

ZvxMetaData* database(ZvxFile* f) { return zvxMetaDataGet(f); }

int noDatabase() { return zvxReportError(kFail, "Failed to open/get meta database."); }

// The result can be null for a serial number that is not registered, and callers have to allow for
// it.
ZvxObj* lookupSerial(ZvxFile* f, int32_t serial) { return static_cast<ZvxObj*>(zvxSerialLookup(f, serial)); }

}  // namespace

// Records, fields and links carry only the number of their name, so this definition has to be read
// before the tokens that use the number.
int zvxiReadMetaName(ZvxFile* f)
{
    Text text;
    int32_t number = 0;
    if (!rdText(f, text) || !rd32(f, number))
        return failed();
    ZvxMetaData* db = database(f);
    if (!db)
        return noDatabase();
    zvxMetaDefineName(db, text.c_str(), number);
    return 0;
}

// Reads kind, name number, count and then the values, gathers them in the container for that kind
// and hands one array to the database. The kind decides how wide a value is in the stream.
int zvxiReadMetaField(ZvxFile* f, ZvxMetaData* db, ZvxMetaRecord* record)
{
    uint8_t kind = 0;
    int32_t nameSn = 0, count = 0;
    if (!rd8(f, kind) || !rd32(f, nameSn))
        return failed();
    if (nameSn < 0)
        return zvxReportError(kFail, "Field-name SN is less than zero: %d\n", nameSn);
    const char* name = zvxMetaNameOfId(db, nameSn);
    if (!name) {
        std::fputs("Failed to read meta field name.", stderr);
        return zvxReportError(kFail, "Failed to read meta field name.");
    }
    if (!rd32(f, count))
        return failed();
    int result = 0;
    // A count of zero or less is reported but does not stop here: the field is still created,
    // empty, and the error code is returned at the end.
    if (count <= 0) {
        std::fprintf(stderr, "Value count <= zero for meta field: %d", count);
        result = zvxReportError(kFail, "Value count <= zero for meta field: %d", count);
    }
    // An unknown kind must stop the field before its values, since their width, and so the place
    // of the next token, cannot be told.
    if (kind < 1 || kind > 6)
        return zvxReportError(kFail, "Unknown kind for meta value: %d", kind);
    // Values are read one by one: the count sizes nothing ahead of them.
    std::vector<int32_t> ints;
    std::vector<int64_t> wide;
    std::vector<Text> texts;
    std::vector<const char*> textPtrs;
    std::vector<ZvxObj*> symbols;
    for (int32_t i = 0; i < count; ++i) {
        switch (kind) {
        case 1: {
            int32_t v = 0;
            if (!rd32(f, v))
                return failed();
            ints.push_back(v);
            break;
        }
        case 2:
        case 6: {
            int64_t v = 0;
            if (!rd64(f, v))
                return failed();
            wide.push_back(v);
            break;
        }
        case 3:
        case 4: {
            texts.emplace_back();
            if (!rdText(f, texts.back()))
                return failed();
            break;
        }
        case 5: {
            int32_t serial = 0;
            if (!rd32(f, serial))
                return failed();
            // The lookup result is stored even when it is null, so the array keeps as many entries
            // as the file gave and count stays right.
            symbols.push_back(lookupSerial(f, serial));
            break;
        }
        }
    }
    // These pointers borrow from texts, which gives the strings back when the function returns.
    for (const Text& t : texts)
        textPtrs.push_back(t.c_str());
    const void* values = nullptr;
    std::vector<double> reals;
    switch (kind) {
    case 1: values = ints.data(); break;
    case 2:
        // The file's 64-bit pattern is kept as it is.
        reals.resize(wide.size());
        // An empty vector may hand out a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (!wide.empty())
            std::memcpy(reals.data(), wide.data(), wide.size() * sizeof(int64_t));
        values = reals.data();
        break;
    case 6: values = wide.data(); break;
    case 3:
    case 4: values = textPtrs.data(); break;
    case 5: values = symbols.data(); break;
    }
    if (!zvxMetaFieldCreate(record, name, kind, count > 0 ? count : 0, values)) {
        std::fputs("Failed to create meta field.", stderr);
        return zvxReportError(kFail, "Failed to create meta field.");
    }
    return result;
}

int zvxiReadMetaRecord(ZvxFile* f)
{
    ZvxMetaData* db = database(f);
    if (!db)
        return noDatabase();
    int32_t nameSn = 0, ignored = 0, fields = 0;
    if (!rd32(f, nameSn))
        return failed();
    if (nameSn < 0)
        return zvxReportError(kFail, "Link-name SN is less than zero: %d\n", nameSn);
    const char* name = zvxMetaNameOfId(db, nameSn);
    if (!name)
        return zvxReportError(kFail, "Failed to read meta record name.");
    // The second number is not used but has to be read to reach the field count behind it.
    if (!rd32(f, ignored) || !rd32(f, fields))
        return failed();
    int result = 0;
    // A record without fields is still created under its name; the error code goes back only after
    // that.
    if (fields <= 0)
        result = zvxReportError(kFail, "Field count <= zero for meta record: %d", fields);
    ZvxMetaRecord* record = zvxMetaRecordCreate(db, name);
    if (!record)
        return zvxReportError(kFail, "Failed to create meta record.");
    if (fields <= 0)
        return result;
    // The first field with a non-zero code ends the record. The record and the fields made before
    // it stay in the database.
    for (int32_t i = 0; i < fields; ++i)
        if (int r = zvxiReadMetaField(f, db, record))
            return r;
    return 0;
}

// Leaves the target null and still returns 0 when the serial number is 0 or unknown, so a non-zero
// result means that the stream could not be read.
int zvxiReadMetaLinkTarget(ZvxFile* f, ZvxMetaData* db, ZvxMetaSymbolRef** target)
{
    *target = nullptr;
    int32_t serial = 0, nameSn = 0;
    // Both numbers are read before the serial is tested, so an empty target also leaves the stream
    // at the next item.
    if (!rd32(f, serial) || !rd32(f, nameSn))
        return failed();
    if (serial == 0)
        return 0;
    ZvxObj* sym = lookupSerial(f, serial);
    if (!sym) {
        zvxReportError(kFail, "Serial number %d could not be resolved as a known signal.", serial);
        return 0;
    }
    *target = zvxMetaSymbolRef(sym, nameSn > 0 ? zvxMetaNameOfId(db, nameSn) : nullptr);
    return 0;
}

int zvxiReadMetaLink(ZvxFile* f)
{
    uint8_t kind = 0;
    if (!rd8(f, kind))
        return failed();
    // Kind 1 links from a record and kind 2 from a symbol.
    if (kind == 0 || kind >= 3)
        return zvxReportError(kFail, "Link kind is unknown: %d\n", kind);
    ZvxMetaData* db = database(f);
    if (!db)
        return noDatabase();
    int32_t nameSn = 0, linkSn = 0, sourceSn = 0, count = 0;
    if (!rd32(f, nameSn))
        return failed();
    if (nameSn < 0)
        return zvxReportError(kFail, "Link-name SN is less than zero: %d\n", nameSn);
    const char* name = zvxMetaNameOfId(db, nameSn);
    if (!name)
        return zvxReportError(kFail, "Failed to read meta link name.");
    if (!rd32(f, linkSn))
        return failed();
    if (linkSn < 0)
        return zvxReportError(kFail, "Link SN is less than zero: %d\n", linkSn);
    if (!rd32(f, sourceSn))
        return failed();
    if (sourceSn < 0)
        return zvxReportError(kFail, "Link source-record SN is less than zero: %d\n", sourceSn);
    ZvxMetaRecord* record = nullptr;
    // A source number of 0 stands for no record and skips the lookup; a positive one has to name a
    // known record.
    if (sourceSn > 0) {
        record = zvxMetaRecordById(db, sourceSn);
        if (!record)
            return zvxReportError(kFail, "Falied to locate link source record,  SN %d\n", sourceSn);
    }
    // The source symbol is present in the stream for both kinds, so it is read here even though
    // only kind 2 uses it.
    ZvxMetaSymbolRef* first = nullptr;
    if (zvxiReadMetaLinkTarget(f, db, &first))
        return failed();
    if (!rd32(f, count))
        return failed();
    if (count <= 0)
        return zvxReportError(kFail, "Number of link targets is less than one: %d\n", count);
    std::vector<ZvxMetaSymbolRef*> targets;
    for (int32_t i = 0; i < count; ++i) {
        ZvxMetaSymbolRef* t = nullptr;
        if (zvxiReadMetaLinkTarget(f, db, &t))
            return failed();
        // Targets that did not resolve are left out. Serials 5, 0 and 9, with 5 and 9 known, give
        // a link with two targets.
        if (t)
            targets.push_back(t);
    }
    // The database takes no link without targets; the reading goes on.
    if (targets.empty())
        return 0;
    const int n = static_cast<int>(targets.size());
    if (kind == 1)
        zvxMetaLinkCreateFromRecord(db, name, 0, record, n, targets.data());
    else
        zvxMetaLinkCreateFromSymbol(db, name, 0, first, n, targets.data());
    return 0;
}

// Runs until the end token, a failed read or a handler's non-zero code, so one bad name, record or
// link ends the channel.
int zvxiReadMetaTokens(ZvxFile* f)
{
    int result = 0;
    for (;;) {
        uint8_t token = 0;
        if (!rd8(f, token))
            return failed();
        switch (token) {
        // The end token also empties the serial table, so lookups by serial number belong before
        // it.
        case 28: zvxSerialClear(f); return result;
        case 60: result = zvxiReadMetaName(f); break;
        case 68: result = zvxiReadMetaRecord(f); break;
        case 69: result = zvxiReadMetaLink(f); break;
        default:
            result = zvxReportError(kFail, "ZVX Error: Illegal metadata token: 0x%x (%d)", token, token);
            // Goes straight to the next byte and takes that as a token, passing over the test that
            // would end the loop.
            continue;
        }
        if (result != 0)
            return result;
    }
}

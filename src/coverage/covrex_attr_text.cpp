// The text form of attribute values.
#include "coverage/covrex_attr_text.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_util.h"

namespace {

// Turns one attribute value into lines of text and back, with the kind on the first line and the
// payload after it. The writer appends to a dstr; the reader pulls lines and raw bytes through the
// callbacks of a CovrexTextSource and puts blocks into the database pool. Keyed and indexed lists
// are handed to the list functions, and strings to the quoted-text functions. The adapters at the
// end build such a source over a database's own file, so the read position in that file is shared
// by successive reads.
struct Line {
    dstr text;
    Line() { dstrInit(&text); }
    ~Line() { dstrFree(&text); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
};

// Clears the buffer first, so a Line can be reused; a source without a read_line callback reads as
// ended.
bool readLine(CovrexTextSource* src, Line& line)
{
    dstrClear(&line.text);
    return src->read_line && src->read_line(src->ctx, &line.text) == 1;
}

bool parseInt64(const char* text, int64_t* out)
{
    if (!text || !*text)
        return false;
    // strtoll reports overflow only through errno and leaves it alone on success, so an old error
    // must be cleared first.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text)
        return false;
    // Trailing blanks and a carriage return are accepted, other trailing text is not: "12\r" gives
    // 12, "12x" fails.
    while (*end == ' ' || *end == '\t' || *end == '\r')
        ++end;
    if (*end)
        return false;
    *out = v;
    return true;
}

bool readInt64(CovrexTextSource* src, int64_t* out)
{
    Line line;
    return readLine(src, line) && parseInt64(dstrValue(&line.text), out);
}

bool readDouble(CovrexTextSource* src, double* out)
{
    Line line;
    if (!readLine(src, line))
        return false;
    const char* text = dstrValue(&line.text);
    char* end = nullptr;
    *out = std::strtod(text, &end);
    // Fails only when no number starts the line; unlike parseInt64, it does not check what follows
    // the number.
    return end != text;
}

}  // namespace

int covrexi_write_attr_value_text(covrexT db, dstr* out, const covrexAttrValueT* v)
{
    if (!v)
        return -1;
    // The kind line goes out before the switch, so after a -1 for an unknown kind out already
    // holds that line.
    dstrAppendPrintf(out, "%d\n", v->type);
    switch (v->type) {
    case COVREX_ATTR_INT: dstrAppendPrintf(out, "%d\n", v->u.ivalue); return 0;
    case COVREX_ATTR_FLOAT: dstrAppendPrintf(out, "%f\n", static_cast<double>(v->u.fvalue)); return 0;
    case COVREX_ATTR_DOUBLE: dstrAppendPrintf(out, "%f\n", v->u.dvalue); return 0;
    case COVREX_ATTR_STRING: covrexi_write_quoted_text(out, v->u.svalue ? v->u.svalue : ""); return 0;
    case COVREX_ATTR_MEMBLK: {
        // A null block is written as length 0 whatever its size field says, so the length line
        // matches the bytes that follow it.
        int32_t size = v->u.mvalue.value ? v->u.mvalue.size : 0;
        if (size < 0)
            size = 0;
        dstrAppendPrintf(out, "%d\n", size);
        if (size > 0)
            dstrAppendN(out, reinterpret_cast<const char*>(v->u.mvalue.value), size);
        return 0;
    }
    case COVREX_ATTR_INT64: dstrAppendPrintf(out, "%" PRId64 "\n", v->u.i64value); return 0;
    case COVREX_ATTR_KEYED_LIST:
    case COVREX_ATTR_INDEXED_LIST:
        if (v->u.list)
            return covrexi_attr_write_list_text(db, out, v);
        dstrAppend(out, "0\n");  // an absent list
        return 0;
    default: return -1;
    }
}

int covrexi_read_attr_value_text(covrexT db, CovrexTextSource* src, covrexAttrValueT* v)
{
    int64_t kind;
    if (!readInt64(src, &kind) || kind < INT32_MIN || kind > INT32_MAX)
        return -1;
    *v = covrexAttrValueT{};
    // Set before the payload is read, so a kind above 7 still reaches the caller with its type.
    v->type = static_cast<int32_t>(kind);
    switch (kind) {
    case COVREX_ATTR_INT: {
        int64_t n;
        if (!readInt64(src, &n) || n < INT32_MIN || n > INT32_MAX)
            return -1;
        v->u.ivalue = static_cast<int32_t>(n);
        return 0;
    }
    case COVREX_ATTR_FLOAT: {
        double d;
        if (!readDouble(src, &d))
            return -1;
        v->u.fvalue = static_cast<float>(d);
        return 0;
    }
    case COVREX_ATTR_DOUBLE: return readDouble(src, &v->u.dvalue) ? 0 : -1;
    case COVREX_ATTR_STRING: {
        v->u.svalue = covrexi_read_quoted_text(db, src);
        return v->u.svalue ? 0 : -1;
    }
    case COVREX_ATTR_MEMBLK: {
        int64_t size;
        if (!readInt64(src, &size) || size < 0 || size > INT32_MAX)
            return -1;
        // The length comes from the file: it must fit in what the file still holds.
        int64_t left = src->remaining ? src->remaining(src->ctx) : -1;
        if (left >= 0 && size > left)
            return -1;
        // With size 0 the value pointer stays null from the reset above, and no raw read is made.
        v->u.mvalue.size = static_cast<int32_t>(size);
        if (size == 0)
            return 0;
        if (!src->read_bytes)
            return -1;
        if (left < 0) {
            // Nothing says how much is left: read in pieces, so that a false length ends
            // at the end of the data instead of sizing a block first.
            std::string got;
            char piece[65536];
            for (int64_t todo = size; todo > 0;) {
                // A size of 150000 is read as 65536, 65536 and 18928 bytes.
                int64_t n = todo < static_cast<int64_t>(sizeof piece) ? todo : sizeof piece;
                if (src->read_bytes(src->ctx, piece, n) != 0)
                    return -1;
                got.append(piece, static_cast<size_t>(n));
                todo -= n;
            }
            // The pool block is taken only once all bytes have arrived, so a short read takes
            // nothing from the pool.
            auto* bytes = static_cast<uint8_t*>(covrexi_alloc(db, got.size()));
            std::memcpy(bytes, got.data(), got.size());
            v->u.mvalue.value = bytes;
            return 0;
        }
        auto* bytes = static_cast<uint8_t*>(covrexi_alloc(db, static_cast<size_t>(size)));
        if (src->read_bytes(src->ctx, bytes, size) != 0)
            return -1;
        // Stored only after a full read, so a failed read leaves the pointer null.
        v->u.mvalue.value = bytes;
        return 0;
    }
    case COVREX_ATTR_INT64: return readInt64(src, &v->u.i64value) ? 0 : -1;
    case COVREX_ATTR_KEYED_LIST:
    case COVREX_ATTR_INDEXED_LIST: return covrexi_attr_read_list_text(db, src, static_cast<int>(kind), v);
    // Kinds 0 to 7 have cases above, so the -1 here is for negative kinds.
    default:
        // A kind the reader does not know reads as nothing.
        return kind > 7 ? 0 : -1;
    }
}

int covrexi_write_attr_record_text(covrexT db, dstr* out, const char* key, const covrexAttrValueT* value)
{
    // The key follows the value in the record, so a reader must consume the whole value before it
    // can know the key.
    dstrAppend(out, "-11\n");
    if (covrexi_write_attr_value_text(db, out, value) != 0)
        return -1;
    covrexi_write_quoted_text(out, key ? key : "");
    return 0;
}

namespace {

int dbReadLine(void* ctx, dstr* line) { return covrexi_read_line(line, static_cast<covrexT>(ctx)); }

int dbReadBytes(void* ctx, void* buffer, int64_t n)
{
    auto db = static_cast<covrexT>(ctx);
    if (n < 0 || !db->file)
        return -1;
    auto* out = static_cast<char*>(buffer);
    // One call may deliver fewer bytes than asked for, so the loop goes on until n is used up; end
    // of data before that is a failure.
    while (n > 0) {
        int64_t got = covrexi_file_read_some(out, n, db->file);
        if (got <= 0)
            return -1;
        out += got;
        n -= got;
    }
    return 0;
}

// The unknown size makes the block reader above work in pieces for a database's own file.
int64_t dbRemaining(void*) { return -1; }

}  // namespace

CovrexTextSource covrexi_db_text_source(covrexT db)
{
    return CovrexTextSource{dbReadLine, dbReadBytes, dbRemaining, db};
}

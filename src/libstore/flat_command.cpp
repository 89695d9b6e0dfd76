// The command lines of the deferred SQL stream: the statement table and the parser.
#include "libstore/flat_command.h"

#include <cstdint>
#include <cstring>

namespace {

// Checks one deferred command line against a fixed set of SQL statements and takes it apart
// without touching a database. The parser reads slot, statement text and count through a bounded
// cursor, finds the slot's shape, and compares the text with this table before it looks at
// parameters. A slot with SQL here but no entry in kShapes is refused. The position in this table
// is the slot number, so entries cannot be moved.
const char* const kSlotSql[30] = {
    /* 0 */ "DELETE FROM mainfiles WHERE auxid=? AND fileid=?;",
    /* 1 */ "DELETE FROM mainfiles WHERE duname=?;",
    /* 2 */ "DELETE FROM mainfiles WHERE duname=? AND name=?;",
    /* 3 */
    "INSERT OR REPLACE INTO mainfiles (auxid,fileid,duname,name,size,time,flags) VALUES "
    "(?,?,?,?,?,strftime('%s','now'),?);",
    /* 4 */ "SELECT value1 FROM meta WHERE key=?;",
    /* 5 */ "SELECT auxid,fileid FROM mainfiles WHERE duname=?;",
    /* 6 */ "SELECT auxid,fileid FROM mainfiles WHERE duname=? AND name=?;",
    /* 7 */ "SELECT auxid,fileid,size,time,flags FROM mainfiles WHERE duname=? AND name=?;",
    /* 8 */ "SELECT value2 FROM meta WHERE key=?;",
    /* 9 */ "SELECT value1,value2 FROM meta WHERE key=?;",
    /* 10 */ "SELECT duname,name,size,time,flags FROM mainfiles WHERE auxid=? AND fileid=?;",
    /* 11 */ "SELECT fileid FROM mainfiles WHERE duname=? AND name=?;",
    /* 12 */ "SELECT fileid FROM mainfiles WHERE duname=? LIMIT 1;",
    /* 13 */ "SELECT time,flags FROM mainfiles WHERE duname=? AND name=?;",
    /* 14 */ "SELECT size,flags FROM mainfiles WHERE duname=? AND name=?;",
    /* 15 */ "SELECT flags FROM mainfiles WHERE duname=? AND name=?;",
    /* 16 */ "SELECT auxid,fileid FROM mainfiles ORDER BY auxid,fileid;",
    /* 17 */ "SELECT size,time,flags FROM mainfiles WHERE duname=? AND name=?;",
    /* 18 */ nullptr,
    /* 19 */ "UPDATE mainfiles SET duname=?,name=? WHERE duname=? AND name=?;",
    /* 20 */ "UPDATE mainfiles SET duname=? WHERE duname=?;",
    /* 21 */
    "UPDATE mainfiles SET time=strftime('%s','now'),size=?,flags=? WHERE auxid=? AND fileid=?;",
    /* 22 */ "UPDATE mainfiles SET time=strftime('%s','now') WHERE duname=? AND name=?;",
    /* 23 */ "DELETE FROM meta WHERE key=?;",
    /* 24 */ "INSERT OR REPLACE INTO meta (key,value1,value2) VALUES (?,?,?);",
    /* 25 */
    "INSERT OR REPLACE INTO meta (key,value1,value2) VALUES (?,?,IFNULL((SELECT value2 FROM meta "
    "WHERE key=? AND value1=?), 0)+?);",
    /* 26 */ "INSERT OR REPLACE INTO meta (key,value1) VALUES (?,?);",
    /* 27 */ nullptr,
    /* 28 */ nullptr,
    /* 29 */ nullptr,
};

// Only the first count entries of types mean anything: 0 is a 32-bit integer, 1 a 64-bit integer
// and 2 a text.
struct SlotShape {
    int slot;
    int count;
    int types[6];
};

// Each entry must match the '?' marks of its statement in number and order. Slot 3 has six: auxid,
// fileid, duname, name, size and flags, giving 0, 0, 2, 2, 1, 0; its time comes from strftime and
// takes no parameter.
const SlotShape kShapes[] = {
    {0, 2, {0, 0}},           {1, 1, {2}},     {2, 2, {2, 2}},        {3, 6, {0, 0, 2, 2, 1, 0}},
    {19, 4, {2, 2, 2, 2}},    {20, 2, {2, 2}}, {21, 4, {1, 0, 0, 0}}, {22, 2, {2, 2}},
    {25, 5, {2, 0, 2, 0, 0}},
};

// Takes the slot as parsed, in 64 bits. Narrowed to int first, 4294967297 would typically become 1
// and match a real slot.
const SlotShape* shapeOf(long long slot)
{
    for (const SlotShape& s : kShapes)
        if (s.slot == slot)
            return &s;
    return nullptr;
}

// A bounded cursor over one line.
struct Cursor {
    const char* p;
    const char* end;

    // A decimal number with leading blanks skipped and an optional sign; false (cursor
    // unchanged) when there is none or it does not fit in 64 bits.
    bool number(long long* value)
    {
        const char* q = p;
        while (q < end && (*q == ' ' || *q == '\t'))
            ++q;
        bool negative = false;
        if (q < end && (*q == '-' || *q == '+')) {
            negative = *q == '-';
            ++q;
        }
        if (q >= end || *q < '0' || *q > '9')
            return false;
        unsigned long long v = 0;
        // Negative numbers reach one further than positive ones, so the limit depends on the sign.
        const unsigned long long limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
        while (q < end && *q >= '0' && *q <= '9') {
            unsigned digit = static_cast<unsigned>(*q - '0');
            // Tested before multiplying, so v cannot overflow. With v at 922337203685477580 and a
            // positive sign, a digit 7 still fits and an 8 is refused.
            if (v > (limit - digit) / 10)
                return false;
            v = v * 10 + digit;
            ++q;
        }
        p = q;
        // The magnitude 9223372036854775808 does not fit in a long long, so it cannot be converted
        // and then negated like the others.
        if (negative)
            *value = v == 9223372036854775808ull ? INT64_MIN : -static_cast<long long>(v);
        else
            *value = static_cast<long long>(v);
        return true;
    }

    // A decimal length, exactly one blank, then that many bytes within the line.
    bool counted(const char** text, int* length)
    {
        // Works on a copy, so a failure at any step leaves this cursor where it was.
        Cursor c = *this;
        long long n = 0;
        // Only one blank is taken as separator; a second one already belongs to the text. The
        // length alone ends the text, so it may hold blanks itself: "5 a b c" yields "a b c".
        if (!c.number(&n) || n < 0 || c.p >= c.end || *c.p != ' ')
            return false;
        ++c.p;
        if (n > c.end - c.p)
            return false;
        *text = c.p;
        *length = static_cast<int>(n);
        c.p += n;
        *this = c;
        return true;
    }
};

}  // namespace

const char* dbinfo_slot_sql(int slot) { return slot >= 0 && slot < 30 ? kSlotSql[slot] : nullptr; }

// Builds the result in a local and copies it at the very end, so a refused line leaves out
// untouched. For slot 1, "1 37 DELETE FROM mainfiles WHERE duname=?; 1 2 3 abc" gives one
// parameter of type 2 with length 3 and text "abc".
int flat_parse_command(const char* line, size_t length, FlatCommand* out, size_t* errorAt, long long* badType)
{
    FlatCommand cmd{};
    Cursor c{line, line + length};
    long long slot = 0, count = 0;
    const char* sql = nullptr;
    int sqlLength = 0;
    if (!c.number(&slot))
        return FLATCMD_FORMAT;
    if (!c.counted(&sql, &sqlLength) || !c.number(&count))
        return FLATCMD_FORMAT;
    const SlotShape* shape = shapeOf(slot);
    const char* builtin = shape ? dbinfo_slot_sql(shape->slot) : nullptr;
    // The lengths are compared first, so memcmp stays inside both texts.
    if (!builtin || std::strlen(builtin) != static_cast<size_t>(sqlLength) ||
        std::memcmp(builtin, sql, static_cast<size_t>(sqlLength)) != 0)
        return FLATCMD_STATEMENT;
    if (count != shape->count)
        return FLATCMD_COUNT;
    cmd.slot = shape->slot;
    cmd.count = shape->count;
    for (int i = 0; i < shape->count; ++i) {
        const char* before = c.p;
        long long type = 0;
        if (!c.number(&type)) {
            if (errorAt)
                *errorAt = static_cast<size_t>(c.p - line);
            return FLATCMD_PARAM_FORMAT;
        }
        if (type < 0 || type > 2) {
            if (badType)
                *badType = type;
            return FLATCMD_UNKNOWN_TYPE;
        }
        if (type != shape->types[i])
            return FLATCMD_TYPE;
        cmd.types[i] = static_cast<int>(type);
        bool ok = false;
        if (type == 2) {
            ok = c.counted(&cmd.texts[i], &cmd.lengths[i]);
        } else {
            long long v = 0;
            // A type 0 value must also fit in 32 bits; type 1 may use the full range.
            ok = c.number(&v) && (type == 1 || (v >= INT32_MIN && v <= INT32_MAX));
            cmd.ints[i] = v;
        }
        if (!ok) {
            // Goes back to the start of the parameter, so errorAt covers its type as well as the
            // bad value.
            c.p = before;
            if (errorAt)
                *errorAt = static_cast<size_t>(before - line);
            return FLATCMD_PARAM_FORMAT;
        }
    }
    // Even a trailing blank counts as extra here.
    if (c.p != c.end) {
        if (errorAt)
            *errorAt = static_cast<size_t>(c.p - line);
        return FLATCMD_EXTRA;
    }
    if (out)
        *out = cmd;
    return FLATCMD_OK;
}

// Token-form primitives: bytes, fixed-width values, compact integers, the string table.
#include "coverage/covrex_token.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/dstr.h"
#include "base/rbtree.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_token_side.h"

namespace {

// Turns values into the bytes of the token form and back: fixed-width little-endian numbers,
// integers of variable length, and strings replaced by an index into a table kept with the
// database. Bit vectors and attribute lists are built from these. A read that runs out of data
// gives zero or null and marks the stream damaged, so larger readers can go on and look at the
// mark later. Writing an index adds its string to the table, so the table is written after the
// data that use it, while a reader must load it before the first string.
covrexFileStream* streamOf(covrexT db) { return covrexi_db_stream(db); }

// Only a positive byteSwap means reversed order. A null database counts as not swapped.
bool swapped(covrexT db) { return db && db->byteSwap > 0; }

void putBytes(covrexT db, const unsigned char* bytes, size_t n)
{
    if (covrexFileStream* s = streamOf(db))
        covrexi_file_write(bytes, 1, n, s);
}

/// Reads n (<= 8) bytes as a little-endian value, reversed when the file's byte order is
/// the other one; zeros (and the stream marked damaged) when they are not there.
uint64_t getValue(covrexT db, int n)
{
    unsigned char b[8] = {};
    covrexFileStream* s = streamOf(db);
    // With no stream there is nothing to mark, so the caller just gets 0.
    if (!s)
        return 0;
    if (covrexi_file_read(b, 1, static_cast<size_t>(n), s) != 0) {
        covrexi_file_set_damaged(s);
        return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        // The most significant byte is taken first. The bytes 34 12 give 0x1234 in the normal
        // order, where the last byte leads, and 0x3412 when swapped.
        int at = swapped(db) ? i : n - 1 - i;
        v = (v << 8) | b[at];
    }
    return v;
}

// Shifts instead of copying memory, so the byte order of the machine does not matter: 0x1234 is
// stored as 34 12.
void storeLe(unsigned char* out, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Content of one node of the lookup tree. A null text marks a node that was just made and not yet
// filled, which is how covrexi_string_index tells a new string from a known one.
struct StringEntry {
    const char* text;
    int32_t index;
};

// The two arguments differ in kind: the key is a bare string, the item a StringEntry.
int32_t compareStringEntry(const void* key, const void* item)
{
    return std::strcmp(static_cast<const char*>(key), static_cast<const StringEntry*>(item)->text);
}

/// Makes sure the array can take one more entry.
bool reserveOne(covrexT db, covrexStringTable* t)
{
    if (t->count < t->capacity)
        return true;
    // Doubling keeps the number of copies small as strings come in one at a time.
    int32_t capacity = t->capacity ? t->capacity * 2 : COVREX_STRING_TABLE_START;
    if (capacity <= t->capacity)
        return false;
    // The old array stays in place until the new one is there, so a failed allocation leaves the
    // table as it was.
    auto* grown = static_cast<char**>(covrexi_alloc(db, sizeof(char*) * static_cast<size_t>(capacity)));
    if (!grown)
        return false;
    if (t->count)
        std::memcpy(grown, t->strings, sizeof(char*) * static_cast<size_t>(t->count));
    // The release needs the size of the old array, so it has to come before capacity is
    // overwritten.
    if (t->strings)
        covrexi_free_sized(db, t->strings, sizeof(char*) * static_cast<size_t>(t->capacity));
    t->strings = grown;
    t->capacity = capacity;
    return true;
}

}  // namespace

// --- bytes and fixed-width values -------------------------------------------------------

void covrexi_put_byte(covrexT db, int value)
{
    if (covrexFileStream* s = streamOf(db))
        covrexi_file_putc(value & 0xff, s);
}

// A failed read returns 0, the same as a real zero byte. Only the damaged mark on the stream tells
// them apart.
int covrexi_get_byte(covrexT db)
{
    covrexFileStream* s = streamOf(db);
    if (!s)
        return 0;
    int c = covrexi_file_getc(s);
    if (c < 0) {
        covrexi_file_set_damaged(s);
        return 0;
    }
    return c;
}

void covrexi_put_u16(covrexT db, uint16_t value)
{
    unsigned char b[2];
    storeLe(b, value, 2);
    putBytes(db, b, 2);
}

uint16_t covrexi_get_u16(covrexT db) { return static_cast<uint16_t>(getValue(db, 2)); }

void covrexi_put_int32(covrexT db, int32_t value)
{
    unsigned char b[4];
    storeLe(b, static_cast<uint32_t>(value), 4);
    putBytes(db, b, 4);
}

// Goes through uint32_t to keep the bit pattern, so FF FF FF FF comes back as -1.
int32_t covrexi_get_int32(covrexT db) { return static_cast<int32_t>(static_cast<uint32_t>(getValue(db, 4))); }

void covrexi_put_u64(covrexT db, uint64_t value)
{
    unsigned char b[8];
    storeLe(b, value, 8);
    putBytes(db, b, 8);
}

uint64_t covrexi_get_u64(covrexT db) { return getValue(db, 8); }

uint32_t covrexi_get_u32(covrexT db) { return static_cast<uint32_t>(getValue(db, 4)); }

// The terminating zero is written too, as it is what covrexi_get_text stops at. A null text
// becomes an empty one, a single zero byte.
void covrexi_put_text(covrexT db, const char* text)
{
    const char* t = text ? text : "";
    putBytes(db, reinterpret_cast<const unsigned char*>(t), std::strlen(t) + 1);
}

// The result points into the caller's buffer, so it lasts only until that buffer is cleared,
// reused or freed.
const char* covrexi_get_text(covrexT db, dstr* buffer)
{
    dstrClear(buffer);
    covrexFileStream* s = streamOf(db);
    bool found = false;
    if (s)
        covrexi_file_read_until_found(buffer, s, 0, &found);
    if (!found)
        covrexi_file_set_damaged(s);
    return dstrValue(buffer);
}

void covrexi_put_float(covrexT db, float value)
{
    // Enough for any finite float: at most a sign, 39 digits, the point and 6 decimals, which is
    // 47 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    covrexi_put_text(db, text);
}

void covrexi_put_double(covrexT db, double value)
{
    // "%f" prints the whole integral part, so a large value needs a large buffer.
    char text[400];
    // The largest double needs 317 characters here: a sign, 309 digits, the point and 6 decimals.
    std::snprintf(text, sizeof text, "%lf", value);
    covrexi_put_text(db, text);
}

// Floats and doubles share one form in the file, decimal text, so a float is read as a double and
// narrowed.
float covrexi_get_float(covrexT db) { return static_cast<float>(covrexi_get_double(db)); }

double covrexi_get_double(covrexT db)
{
    dstr text;
    dstrInit(&text);
    double v = 0;
    // Text that is not a number gives 0 without marking the stream. The mark is set only if the
    // text itself could not be read.
    if (std::sscanf(covrexi_get_text(db, &text), "%lf", &v) != 1)
        v = 0;
    dstrFree(&text);
    return v;
}

// --- compact integers -------------------------------------------------------------------

int covrexi_compact_bytes(int32_t value, unsigned char* out)
{
    // The top two bits of the first byte tell the form. Values up to 63 leave them clear and are
    // their own single byte.
    if (value >= 0 && value <= 63) {
        out[0] = static_cast<unsigned char>(value);
        return 1;
    }
    // Marker 0x40 and two bytes, low one first: 300 becomes 40 2C 01. The range ends at 32766, so
    // 32767 already takes the long form.
    if (value >= 64 && value <= 32766) {
        out[0] = 0x40;
        storeLe(out + 1, static_cast<uint32_t>(value), 2);
        return 3;
    }
    // Takes what is left, large values and all negative ones, so out needs room for five bytes. -1
    // becomes 80 FF FF FF FF.
    out[0] = 0x80;
    storeLe(out + 1, static_cast<uint32_t>(value), 4);
    return 5;
}

// Values from 0 to 2147483646 use the 32-bit forms, so small numbers look the same in both widths.
// Negative values must take the nine-byte form, because covrexi_get_int64 widens the four-byte
// form without a sign and would return -1 as 4294967295.
int covrexi_compact64_bytes(int64_t value, unsigned char* out)
{
    if (value >= 0 && value <= 2147483646LL)
        return covrexi_compact_bytes(static_cast<int32_t>(value), out);
    out[0] = 0xC0;
    storeLe(out + 1, static_cast<uint64_t>(value), 8);
    return 9;
}

void covrexi_put_int(covrexT db, int32_t value)
{
    unsigned char b[5];
    putBytes(db, b, static_cast<size_t>(covrexi_compact_bytes(value, b)));
}

// Undoes covrexi_compact_bytes. After a failed read of the first byte the result is 0, since that
// byte comes back as 0.
int32_t covrexi_get_int(covrexT db)
{
    int b = covrexi_get_byte(db);
    if ((b & 0xC0) == 0)
        return b;
    if (b == 0x40)
        return static_cast<int16_t>(static_cast<uint16_t>(getValue(db, 2)));
    // Any first byte not matched above is read as the four-byte form.
    return static_cast<int32_t>(static_cast<uint32_t>(getValue(db, 4)));
}

void covrexi_put_int64(covrexT db, int64_t value)
{
    unsigned char b[9];
    putBytes(db, b, static_cast<size_t>(covrexi_compact64_bytes(value, b)));
}

int64_t covrexi_get_int64(covrexT db)
{
    int b = covrexi_get_byte(db);
    // Must be tested on both bits. This form does not exist in covrexi_get_int, so a field has to
    // be read with the same width it was written with.
    if ((b & 0xC0) == 0xC0)
        return static_cast<int64_t>(getValue(db, 8));
    if ((b & 0xC0) == 0)
        return b;
    if (b == 0x40)
        return static_cast<int16_t>(static_cast<uint16_t>(getValue(db, 2)));
    // Widened as unsigned, so the result is never negative here, unlike in covrexi_get_int.
    return static_cast<int64_t>(static_cast<uint32_t>(getValue(db, 4)));
}

// --- the string table -------------------------------------------------------------------

covrexStringTable* covrexi_string_table(covrexT db)
{
    if (!db)
        return nullptr;
    // Made on first use. The fields are then used without being set, which relies on covrexi_alloc
    // giving zeroed memory.
    if (!db->stringTable)
        db->stringTable = covrexi_alloc(db, sizeof(covrexStringTable));
    return static_cast<covrexStringTable*>(db->stringTable);
}

// Only drops the pointer and frees nothing. Indexes handed out before no longer mean anything for
// the table made next.
void covrexi_clear_string_table(covrexT db)
{
    if (db)
        db->stringTable = nullptr;
}

// Finds the string or adds it, and returns its position. Positions follow first use: "a", "b", "a"
// give 0, 1, 0. The result is -1 when there is no table or no room for a new string.
int32_t covrexi_string_index(covrexT db, const char* text)
{
    covrexStringTable* t = covrexi_string_table(db);
    if (!t)
        return -1;
    // Null and the empty string share one entry, so a null text reads back as "".
    const char* key = text ? text : "";
    // Index nodes come from the database pool through the current database.
    covrexT previous = covrexi_set_current_db(db);
    // The tree is built only when a string is first looked up, so a table that is just read never
    // pays for it.
    if (!t->index) {
        t->index = RBcreate(compareStringEntry, covrexi_tree_alloc, covrexi_tree_free_noop);
        // A table read from a file keeps its indexes when the database is written again.
        for (int32_t i = 0; i < t->count; ++i) {
            auto* entry =
                static_cast<StringEntry*>(RBinsert_inline(t->index, t->strings[i], sizeof(StringEntry)));
            // With the same string twice in the array, the first position wins: "x", "y", "x"
            // leaves "x" at 0. The array itself keeps both, so indexes in the file stay valid.
            if (entry && entry->text == nullptr) {
                entry->text = t->strings[i];
                entry->index = i;
            }
        }
    }
    int32_t result = -1;
    auto* entry = static_cast<StringEntry*>(RBinsert_inline(t->index, key, sizeof(StringEntry)));
    if (entry && entry->text) {
        result = entry->index;
    } else if (entry && reserveOne(db, t)) {
        // The caller's text may not last, so the table keeps a copy. The tree node and the array
        // share that copy.
        char* copy = covrexi_strdup(db, key);
        entry->text = copy;
        entry->index = t->count;
        t->strings[t->count] = copy;
        result = t->count++;
    } else if (entry) {
        RBdelete(t->index, key);
    }
    // Puts back the database that was current on entry. A return between the switch and this line
    // would leave the wrong one set.
    covrexi_set_current_db(previous);
    return result;
}

// Only the index goes out at this place. The text itself is written later by
// covrexi_write_string_table.
void covrexi_put_string(covrexT db, const char* text) { covrexi_put_int(db, covrexi_string_index(db, text)); }

const char* covrexi_get_string(covrexT db)
{
    int32_t i = covrexi_get_int(db);
    auto* t = db ? static_cast<covrexStringTable*>(db->stringTable) : nullptr;
    // Covers a table not yet read as well as an index beyond it. The caller gets null, not an
    // empty string.
    if (!t || i < 0 || i >= t->count) {
        covrexi_file_set_damaged(streamOf(db));
        return nullptr;
    }
    // The text belongs to the table, so callers must not free it.
    return t->strings[i];
}

// Strings added after this call are not in the file, so the data that use the table have to be
// written before it.
int covrexi_write_string_table(covrexT db)
{
    covrexFileStream* s = streamOf(db);
    int code = 0;
    if (!s || covrexi_segment_begin(s, -1, 5, &code) != 0) {
        COVREX_REPORT(6827, s ? covrexi_file_path(s) : "");
        return -1;
    }
    covrexStringTable* t = covrexi_string_table(db);
    // A reader may refuse a table of no strings; the empty string costs two bytes.
    if (t->count == 0)
        covrexi_string_index(db, "");
    // The strings follow in array order without their numbers, so a string's place in the segment
    // is its index.
    covrexi_put_int(db, t->count);
    for (int32_t i = 0; i < t->count; ++i) {
        if (covrexi_file_write(t->strings[i], 1, std::strlen(t->strings[i]) + 1, s) != 0) {
            COVREX_REPORT(6827, covrexi_file_path(s));
            return -1;
        }
    }
    return 0;
}

// Returns 0 when the table was read and 1 otherwise. The lookup tree is not built here;
// covrexi_string_index does that on its first call.
int covrexi_read_string_table(covrexT db)
{
    covrexFileStream* s = streamOf(db);
    if (!s)
        return 1;
    // An older table has to go first, or the strings read would be appended to it and their
    // indexes shifted.
    covrexi_clear_string_table(db);
    covrexStringTable* t = covrexi_string_table(db);
    int32_t count = covrexi_get_int(db);
    if (count < 0) {
        covrexi_file_set_damaged(s);
        return 1;
    }
    if (count == 0)
        return 0;
    // The array grows with the strings actually read, so a count larger than the data
    // sizes nothing before the data run out.
    dstr text;
    dstrInit(&text);
    int result = 0;
    for (int32_t i = 0; i < count; ++i) {
        dstrClear(&text);
        bool found = false;
        covrexi_file_read_until_found(&text, s, 0, &found);
        // A missing terminator and a failed allocation are treated alike. The strings read up to
        // then stay in the table.
        if (!found || !reserveOne(db, t)) {
            covrexi_file_set_damaged(s);
            result = 1;
            break;
        }
        // Copied because the buffer is cleared and used again for the next string.
        t->strings[t->count++] = covrexi_strdup(db, dstrValue(&text));
    }
    dstrFree(&text);
    return result;
}

// --- blocks -----------------------------------------------------------------------------

int covrexi_token_lossless(covrexT db) { return db && db->hasPerTestData && db->outputForm != 2 ? 1 : 0; }

// Writes a length and the bytes, or in lossless mode a 0 and the 64-bit key. The file does not say
// which form it is, so writer and reader must agree on the mode.
void covrexi_put_bitvector(covrexT db, const covrexTokenBlock* block)
{
    if (covrexi_token_lossless(db)) {
        covrexi_put_int(db, 0);
        covrexi_put_int64(db, block ? static_cast<int64_t>(block->key) : 0);
        return;
    }
    // A null block, missing data and a length below 1 all become length 0 with no bytes.
    int32_t n = block && block->data && block->length > 0 ? block->length : 0;
    covrexi_put_int(db, n);
    if (n)
        putBytes(db, block->data, static_cast<size_t>(n));
}

uint8_t* covrexi_get_raw_block(covrexT db, int64_t n)
{
    covrexFileStream* s = streamOf(db);
    if (!s || n <= 0)
        return nullptr;
    std::vector<uint8_t> bytes;
    // Reads in steps, so a length far beyond the real data fails at the first missing piece
    // instead of allocating it all. For 200000 bytes there are three full pieces and a last one of
    // 3392.
    constexpr int64_t piece = 65536;
    for (int64_t done = 0; done < n;) {
        size_t k = static_cast<size_t>(std::min(piece, n - done));
        bytes.resize(static_cast<size_t>(done) + k);
        if (covrexi_file_read(bytes.data() + done, 1, k, s) != 0) {
            covrexi_file_set_damaged(s);
            return nullptr;
        }
        done += static_cast<int64_t>(k);
    }
    // The bytes are collected in a temporary vector and copied once the total is there, so a
    // failed read allocates nothing from the database.
    auto* block = static_cast<uint8_t*>(covrexi_alloc(db, bytes.size()));
    if (block)
        std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

int covrexi_get_bitvector(covrexT db, covrexTokenBlock* block)
{
    *block = covrexTokenBlock{};
    // Read in both modes, because the lossless form has a length before its key. There only a
    // negative one matters.
    int32_t n = covrexi_get_int(db);
    if (n < 0) {
        covrexi_file_set_damaged(streamOf(db));
        return -1;
    }
    if (covrexi_token_lossless(db)) {
        block->key = static_cast<uint64_t>(covrexi_get_int64(db));
        return covrexi_file_damaged(streamOf(db)) ? -1 : 0;
    }
    // An empty vector is a success with null data, so callers must look at the length before using
    // the pointer.
    if (n == 0)
        return 0;
    block->data = covrexi_get_raw_block(db, n);
    if (!block->data)
        return -1;
    block->length = n;
    return 0;
}

// The two list functions are reached through one table shared by all databases. It is handed out
// writable, and its users check for null entries before calling.
CovrexTokenListCodec* covrexi_token_list_codec()
{
    static CovrexTokenListCodec codec{covrexi_put_list_value, covrexi_get_list_value};
    return &codec;
}

// The type byte comes first and alone tells the reader what follows. The value must not be null;
// covrexi_put_attributes passes an empty one where an entry has none.
int covrexi_put_attr_value(covrexT db, const covrexAttrValueT* value)
{
    covrexi_put_byte(db, value->type);
    switch (value->type) {
    case COVREX_ATTR_INT: covrexi_put_int(db, value->u.ivalue); break;
    case COVREX_ATTR_FLOAT: covrexi_put_float(db, value->u.fvalue); break;
    case COVREX_ATTR_DOUBLE: covrexi_put_double(db, value->u.dvalue); break;
    case COVREX_ATTR_STRING: covrexi_put_string(db, value->u.svalue); break;
    case COVREX_ATTR_MEMBLK: {
        // Size and pointer must both be usable, otherwise the block is written with length 0.
        int32_t n = value->u.mvalue.value && value->u.mvalue.size > 0 ? value->u.mvalue.size : 0;
        covrexi_put_int(db, n);
        if (n)
            putBytes(db, value->u.mvalue.value, static_cast<size_t>(n));
        break;
    }
    case COVREX_ATTR_INT64: covrexi_put_int64(db, value->u.i64value); break;
    case COVREX_ATTR_KEYED_LIST:
    case COVREX_ATTR_INDEXED_LIST:
        if (!covrexi_token_list_codec()->put_list)
            return -1;
        return covrexi_token_list_codec()->put_list(db, value);
    // An unknown type writes its type byte only, and the reader takes nothing more for it either.
    default: break;
    }
    return 0;
}

int covrexi_get_attr_value(covrexT db, covrexAttrValueT* value)
{
    // Cleared first, so an early return or an unknown type leaves no leftover pointer in the
    // value.
    std::memset(value, 0, sizeof *value);
    value->type = covrexi_get_byte(db);
    switch (value->type) {
    case COVREX_ATTR_INT: value->u.ivalue = covrexi_get_int(db); break;
    case COVREX_ATTR_FLOAT: value->u.fvalue = covrexi_get_float(db); break;
    case COVREX_ATTR_DOUBLE: value->u.dvalue = covrexi_get_double(db); break;
    case COVREX_ATTR_STRING:
        // The string is not copied: the value points into the string table and depends on it.
        value->u.svalue = covrexi_get_string(db);
        if (!value->u.svalue)
            return -1;
        break;
    case COVREX_ATTR_MEMBLK: {
        int32_t n = covrexi_get_int(db);
        if (n < 0) {
            covrexi_file_set_damaged(streamOf(db));
            return -1;
        }
        if (n > 0) {
            value->u.mvalue.value = covrexi_get_raw_block(db, n);
            if (!value->u.mvalue.value)
                return -1;
        }
        value->u.mvalue.size = n;
        break;
    }
    case COVREX_ATTR_INT64: value->u.i64value = covrexi_get_int64(db); break;
    case COVREX_ATTR_KEYED_LIST:
    case COVREX_ATTR_INDEXED_LIST:
        if (!covrexi_token_list_codec()->get_list) {
            covrexi_file_set_damaged(streamOf(db));
            return -1;
        }
        return covrexi_token_list_codec()->get_list(db, value);
    default: break;
    }
    // The simple types do not check their own reads, so a read that ran out of data is noticed
    // here.
    return covrexi_file_damaged(streamOf(db)) ? -1 : 0;
}

// Writes a count, then key and value of each entry. In stream mode the list is freed at the end,
// so the caller must not touch it afterwards. An entry without a key is written with an empty one,
// where the text form drops it.
int covrexi_put_attributes(covrexT db, covrexAttrListHeader* list)
{
    static constexpr const char* tainted = "#TAINTED#";
    int32_t count = 0;
    for (const covrexAttrEntry* e = list ? list->first : nullptr; e; e = e->next)
        if (!e->key || std::strcmp(e->key, tainted) != 0)
            ++count;
    covrexi_put_int(db, count);
    int result = 0;
    for (const covrexAttrEntry* e = list ? list->first : nullptr; e; e = e->next) {
        if (e->key && std::strcmp(e->key, tainted) == 0)
            continue;
        covrexi_put_string(db, e->key);
        covrexAttrValueT none{};
        // A failed value is remembered and the loop goes on, so the number of keys still matches
        // the count.
        if (covrexi_put_attr_value(db, e->value ? e->value : &none) != 0)
            result = -1;
    }
    // A list written straight to a file is not needed again.
    if (db && db->mode == COVREX_MODE_WRITE_STREAM)
        covrexi_free_attr_list(db, list);
    return result;
}

covrexAttrListHeader* covrexi_get_attributes(covrexT db)
{
    int32_t count = covrexi_get_int(db);
    covrexFileStream* s = streamOf(db);
    // No attributes is a normal result and gives null without a mark. Only a negative count marks
    // the stream, so null alone does not mean failure.
    if (count <= 0) {
        if (count < 0)
            covrexi_file_set_damaged(s);
        return nullptr;
    }
    auto* list = static_cast<covrexAttrListHeader*>(covrexi_alloc(db, sizeof(covrexAttrListHeader)));
    covrexAttrEntry* last = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const char* key = covrexi_get_string(db);
        auto* value = static_cast<covrexAttrValueT*>(covrexi_alloc(db, sizeof(covrexAttrValueT)));
        if (!key || !value || covrexi_get_attr_value(db, value) != 0) {
            covrexi_file_set_damaged(s);
            return nullptr;
        }
        auto* entry = static_cast<covrexAttrEntry*>(covrexi_alloc(db, sizeof(covrexAttrEntry)));
        // The key also points into the string table, so entry and table must live equally long.
        entry->key = const_cast<char*>(key);
        entry->value = value;
        // Adding at the end keeps the order of the file, and writing the list again gives the same
        // order.
        if (last)
            last->next = entry;
        else
            list->first = entry;
        last = entry;
    }
    return list;
}

// --- codes ------------------------------------------------------------------------------

void covrexi_put_kind8(covrexT db) { covrexi_put_byte(db, COVREX_RECORD_KIND8); }

int covrexi_cover_type_code(uint64_t type, int flag)
{
    // Only a single bit up to 0x400000, which is bit 22, has a code, and codes run from 1 to 23. A
    // set flag, no bit or several bits give 0.
    if (flag || type == 0 || (type & (type - 1)) != 0 || type > 0x400000)
        return 0;
    int bit = 0;
    // Ends because exactly one bit is known to be set: 0x8 stops at bit 3 and gives code 4.
    while ((type >> bit) != 1)
        ++bit;
    return bit + 1;
}

uint64_t covrexi_cover_type_of_code(int code)
{
    // Only the low byte counts. Code 4 gives back 0x8, and a code outside 1 to 23 gives 0.
    int c = code & 0xff;
    return c >= 1 && c <= 23 ? uint64_t{1} << (c - 1) : 0;
}

int covrexi_scope_type_code(uint64_t type)
{
    // The loop below would not end for 0, so this test has to come first.
    if (type == 0 || (type & (type - 1)) != 0)
        return 0;
    int bit = 0;
    while ((type >> bit) != 1)
        ++bit;
    // Bit 35 has no code: 36 is left unused.
    if (bit <= 34)
        return bit + 1;
    if (bit == 36)
        return 37;
    if (bit == 37)
        return 38;
    return 0;
}

// Reverse of covrexi_scope_type_code. Code 36 and any other code without a type give 0, which is
// no valid type.
uint64_t covrexi_scope_type_of_code(int code)
{
    if (code >= 1 && code <= 35)
        return uint64_t{1} << (code - 1);
    if (code == 37)
        return uint64_t{1} << 36;
    if (code == 38)
        return uint64_t{1} << 37;
    return 0;
}

// Scope bytes lie from 0x81 to 0xA6 and cover bytes from 0x41 to 0x57, so one byte tells both
// group and type. A type without a code gives the bare 0x80.
int covrexi_scope_kind_byte(uint64_t type) { return 0x80 + covrexi_scope_type_code(type); }

int covrexi_cover_kind_byte(uint64_t type) { return 0x40 + covrexi_cover_type_code(type, 0); }

// Kinds 2 and 3 have no name here and fall to the default.
const char* covrexi_toggle_kind_name(int kind)
{
    switch (kind) {
    case 0: return "COVREX_TOGGLE_ENUM";
    case 1: return "COVREX_TOGGLE_INT";
    case 4: return "COVREX_TOGGLE_REG_SCALAR";
    case 5: return "COVREX_TOGGLE_REG_SCALAR_EXT";
    case 6: return "COVREX_TOGGLE_SCALAR";
    case 7: return "COVREX_TOGGLE_SCALAR_EXT";
    case 8: return "COVREX_TOGGLE_REAL";
    default: return "COVREX_UNKNOWN";
    }
}

// Gives 0 for a zero count, 2 when the type is in the database's countTypeMask and the count is
// not 1, and 1 otherwise. With the type in the mask a count of 5 gives 2 and a count of 1 gives 1;
// outside the mask 5 also gives 1, so the amount is not signalled.
int covrexi_presence_code(covrexT db, int64_t count, uint32_t typeLow, uint32_t typeHigh)
{
    if (count == 0)
        return 0;
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    uint64_t type = (static_cast<uint64_t>(typeHigh) << 32) | typeLow;
    if (count != 1 && db && (type & db->countTypeMask) != 0)
        return 2;
    return 1;
}

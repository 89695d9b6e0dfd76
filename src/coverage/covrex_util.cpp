// Shared small pieces of the coverage core.
#include "coverage/covrex_util.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "base/dstr.h"
#include "base/pool.h"
#include "base/rbtree.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_file.h"
#include "msg/msg_catalog.h"
#include "platform/file_ops.h"

namespace {

// Holds the small helpers the coverage core shares: comparison functions, bit vectors, a hashed
// name table, and getters that accept null. Most comparisons here reduce their result to -1, 0 or
// 1. Bit i of a vector lives in byte i / 8, counted from the lowest bit, and the vector functions
// share that layout. The name table picks a bucket by hash and searches a red-black tree inside
// it, so adding and finding must use the same bucket function.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Decided by the high part first, then the low part. Comparing instead of subtracting matters, as
// a difference of unsigned values would wrap.
int compareTypes(uint64_t key, uint64_t entry)
{
    uint32_t kh = covrexi_type_high(key), eh = covrexi_type_high(entry);
    if (kh != eh)
        return kh < eh ? -1 : 1;
    uint32_t kl = covrexi_type_low(key), el = covrexi_type_low(entry);
    if (kl != el)
        return kl < el ? -1 : 1;
    return 0;
}

// An entry owns its text but not its value; freeNameEntry releases the text and the entry only.
struct NameEntry {
    char* text;
    void* value;
};

int32_t compareNameEntry(const void* key, const void* item)
{
    return std::strcmp(static_cast<const char*>(key), static_cast<const NameEntry*>(item)->text);
}

void freeNameEntry(void* item, void*)
{
    auto* e = static_cast<NameEntry*>(item);
    common_free(e->text);
    common_free(e);
}

}  // namespace

// --- compare functions ---

int covrexi_compare_child_name(const char* key, const covrexScope* child)
{
    const char* name = child->name ? child->name : "";
    int language = child->parent ? covrexi_scope_language(child->parent) : -1;
    // Under these two languages "Top" and "top" are equal, but a leading backslash on either name
    // brings back the exact comparison. A child without a parent has language -1 and is compared
    // exactly.
    if ((language == 0 || language == 13) && key[0] != '\\' && name[0] != '\\')
        return sign(strcasecmp(key, name));
    return sign(std::strcmp(key, name));
}

int covrexi_compare_child_name_type(const char* name, uint64_t type, const covrexScope* child)
{
    int r = covrexi_compare_scope_name(child, name);
    if (r != 0)
        return r;
    // Type 0 accepts a child of any type once the name matches; the exact variant below compares 0
    // like any other type.
    return type == 0 ? 0 : compareTypes(type, child->type);
}

int covrexi_compare_child_name_type_exact(const char* name, uint64_t type, const covrexScope* child)
{
    int r = covrexi_compare_scope_name(child, name);
    return r != 0 ? r : compareTypes(type, child->type);
}

int covrexi_compare_bin_name(const char* key, const char* entryName)
{
    // The operands are swapped compared with the other name comparisons: key "b" against entry "a"
    // gives -1 here, but 1 in covrexi_compare_name. Bins sorted with this function must be
    // searched with it too.
    return sign(std::strcmp(entryName ? entryName : "", key ? key : ""));
}

// The record must begin with its 32-bit key. Comparing avoids the overflow a subtraction could
// have with large values of opposite sign.
int covrexi_compare_int_key(const void* key, const void* record)
{
    int32_t a = *static_cast<const int32_t*>(key);
    int32_t b = *static_cast<const int32_t*>(record);
    return a < b ? -1 : (a > b ? 1 : 0);
}

int covrexi_compare_triple(const void* key, const void* record)
{
    auto* a = static_cast<const int32_t*>(key);
    auto* b = static_cast<const int32_t*>(record);
    // The first difference decides: {1, 5, 0} against {1, 4, 9} gives 1, and the last elements are
    // not looked at.
    for (int i = 0; i < 3; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

int covrexi_compare_du_name(const char* key, const covrexScope* du)
{
    return sign(std::strcmp(key, du->name ? du->name : ""));
}

int covrexi_compare_name(const char* key, const covrexScope* scope)
{
    return sign(std::strcmp(key, scope->name ? scope->name : ""));
}

// --- bit vectors ---

void covrexi_set_bit(uint8_t* bytes, int64_t i) { bytes[i >> 3] |= static_cast<uint8_t>(1u << (i & 7)); }

// Bit 10 is in byte 1 under mask 0x04. Neither this nor covrexi_set_bit checks the range, so the
// caller must keep i inside the buffer.
void covrexi_clear_bit(uint8_t* bytes, int64_t i) { bytes[i >> 3] &= static_cast<uint8_t>(~(1u << (i & 7))); }

int covrexi_test_bit(const uint8_t* bytes, int32_t byteLength, int64_t i)
{
    if (!bytes || i < 0 || (i >> 3) >= byteLength)
        return 0;
    // The result is the mask, not 1: a set bit 10 returns 4, so test it for nonzero only.
    // Positions outside the buffer read as 0.
    return bytes[i >> 3] & (1u << (i & 7));
}

void covrexi_or_bits(uint8_t* dest, int64_t destBit, const uint8_t* src, int64_t count)
{
    int64_t i = 0;
    // Whole words can be combined only when source and destination bits line up. With 70 bits, one
    // 64-bit step is followed by 6 single bits; memcpy lets the buffers have any alignment.
    if (destBit == 0) {
        for (; i + 64 <= count; i += 64) {
            uint64_t d, s;
            std::memcpy(&d, dest + i / 8, 8);
            std::memcpy(&s, src + i / 8, 8);
            d |= s;
            std::memcpy(dest + i / 8, &d, 8);
        }
    }
    for (; i < count; ++i)
        if (src[i >> 3] & (1u << (i & 7)))
            covrexi_set_bit(dest, destBit + i);
}

int covrexi_bits_intersect(const covrexBitVector* a, const covrexBitVector* b)
{
    if (!a || !b || !a->data || !b->data)
        return 0;
    // Vectors may differ in length; bytes only one of them has cannot intersect.
    int32_t n = b->byteLength;
    if (a->byteLength < n)
        n = a->byteLength;  // never read past a's bytes
    for (int32_t i = 0; i < n; ++i)
        if (a->data[i] & b->data[i])
            return 1;
    return 0;
}

int32_t covrexi_bit_bytes(int32_t bitCount)
{
    if (bitCount <= 0)
        return 0;
    // 8 bits need 1 byte and 9 need 2. Handling the remainder separately avoids the overflow that
    // adding 7 first could cause near the top of the range.
    return bitCount / 8 + (bitCount % 8 ? 1 : 0);
}

void covrexi_test_vector_init(covrexT db, covrexBitVector* vector)
{
    // An existing buffer keeps its size and is only cleared, even if tests were added since. A new
    // one gets one bit per test number; without a database it stays empty and no memory is taken.
    if (!vector->data) {
        int32_t tests = db ? db->nextTestNumber : 0;
        vector->bitCount = tests;
        vector->byteLength = covrexi_bit_bytes(tests);
        if (vector->byteLength > 0)
            vector->data = static_cast<uint8_t*>(SessionPoolAlloc(vector->byteLength));
    }
    covrexi_bits_clear(vector);
}

void covrexi_bits_clear(covrexBitVector* vector)
{
    if (vector->data && vector->byteLength > 0)
        std::memset(vector->data, 0, vector->byteLength);
}

void covrexi_bits_copy(covrexBitVector* dest, const covrexBitVector* src)
{
    // The buffer comes from the session pool and grows when the source is longer. A longer
    // destination keeps its buffer but takes over the source's shorter length.
    if (!dest->data && src->byteLength > 0)
        dest->data = static_cast<uint8_t*>(SessionPoolAlloc(src->byteLength));
    else if (dest->data && dest->byteLength < src->byteLength)
        dest->data = static_cast<uint8_t*>(SessionPoolRealloc(dest->data, src->byteLength));
    dest->bitCount = src->bitCount;
    dest->byteLength = src->byteLength;
    if (src->byteLength > 0 && src->data)
        std::memcpy(dest->data, src->data, src->byteLength);
}

// Gives the index of the only set bit, -1 when several are set and -2 when none is. The bytes
// 0x00, 0x04 give 8 * 1 + 2 = 10.
int64_t covrexi_single_bit_index(const covrexBitVector* vector)
{
    if (!vector || !vector->data || vector->byteLength <= 0)
        return -2;
    int64_t found = -2;
    for (int32_t i = 0; i < vector->byteLength; ++i) {
        uint8_t b = vector->data[i];
        if (b == 0)
            continue;
        // Clearing the lowest set bit leaves something only if the byte had more than one: 0x0C
        // leaves 0x08, 0x04 leaves 0.
        if (b & (b - 1))
            return -1;
        if (found >= 0)
            return -1;
        found = int64_t{8} * i + __builtin_ctz(b);
    }
    return found;
}

void* covrexi_cover_test_scratch(covrexT db, int64_t size)
{
    covrexi_ensure_loaded(db);
    if (size < 0)
        return nullptr;
    // The database has one scratch buffer, so each call may hand out the same memory again. It is
    // not cleared, and growing does not carry the old contents over.
    if (!db->scratch || db->scratchSize < size) {
        db->scratch = covrexi_alloc(db, static_cast<size_t>(size));
        db->scratchSize = size;
    }
    return db->scratch;
}

// --- name table ---

struct covrexNameTable {
    int32_t buckets;
    // One tree per bucket, null until the first name falls into it.
    RBtree** index;
};

int covrexi_name_table_bucket(const char* text, int buckets)
{
    if (buckets <= 0)
        return 0;
    size_t n = std::strlen(text);
    // Only the last five characters are summed. For "ab" and 10 buckets the sum is 97 + 98 = 195,
    // giving bucket 5. The signed cast makes the result the same where plain char is unsigned.
    const char* p = n > 5 ? text + n - 5 : text;
    int sum = 0;
    for (; *p; ++p)
        sum += static_cast<signed char>(*p);
    // Characters from 0x80 up make the signed sum negative; bring it into range.
    int bucket = sum % buckets;
    return bucket < 0 ? bucket + buckets : bucket;
}

covrexNameTable* covrexi_name_table_new(int buckets)
{
    // At least one bucket is needed, as the bucket function returns 0 for smaller counts and that
    // slot must exist.
    if (buckets < 1)
        buckets = 1;
    auto* t = static_cast<covrexNameTable*>(common_malloc(sizeof(covrexNameTable)));
    t->buckets = buckets;
    t->index = static_cast<RBtree**>(common_malloc(sizeof(RBtree*) * buckets));
    std::memset(t->index, 0, sizeof(RBtree*) * buckets);
    return t;
}

void covrexi_name_table_free(covrexNameTable* table)
{
    if (!table)
        return;
    // Frees the names and entries; the stored values stay with whoever added them.
    for (int i = 0; i < table->buckets; ++i)
        RBdestroy_with(table->index[i], freeNameEntry, nullptr);
    common_free(table->index);
    common_free(table);
}

void covrexi_name_table_add(covrexNameTable* table, const char* text, void* value)
{
    if (!table || !text)
        return;
    RBtree*& bucket = table->index[covrexi_name_table_bucket(text, table->buckets)];
    if (!bucket)
        bucket = RBcreate(compareNameEntry, common_malloc, common_free);
    // The first value stored for a name wins; adding the name again changes nothing.
    if (RBfind(bucket, text))
        return;
    auto* e = static_cast<NameEntry*>(common_malloc(sizeof(NameEntry)));
    e->text = common_strdup(text);
    e->value = value;
    // The key is the entry's own copy of the text, so it lives as long as the entry and the caller
    // may release its string.
    RBinsert(bucket, e->text, e);
}

void* covrexi_name_table_find(const covrexNameTable* table, const char* text)
{
    if (!table || !text)
        return nullptr;
    RBtree* bucket = table->index[covrexi_name_table_bucket(text, table->buckets)];
    auto* e = static_cast<NameEntry*>(RBfind(bucket, text));
    // Null means either an unknown name or a name stored with a null value.
    return e ? e->value : nullptr;
}

// --- utilities ---

covrexScope* covrexi_scope_design_unit(covrexT, covrexScope* scope)
{
    for (covrexScope* s = scope; s; s = s->parent) {
        if (covrexi_is_du_type(s->type))
            return s;
        // An instance ends the climb: its design unit is taken from its own link, the alternative
        // one only when the flag is set and the link is filled.
        if (covrexi_type_high(s->type) == 0 && (covrexi_type_low(s->type) & COVREX_MASK_INSTANCE)) {
            auto* inst = static_cast<covrexInstanceScope*>(s);
            return (s->flags & COVREX_SCOPE_ALT_DU) && inst->altDu ? inst->altDu : inst->du;
        }
    }
    return nullptr;
}

int covrexi_paths_same_file(const char* pathA, const char* pathB)
{
    if (!pathA || !pathB)
        return 0;
    PlatFileInfo a, b;
    if (plat_stat(pathA, &a) != 0 || plat_stat(pathB, &b) != 0)
        return 0;
    // Compares what the file system reports, so different spellings of a path to one file match. A
    // path that cannot be examined matches nothing.
    return plat_same_file(a, b) ? 1 : 0;
}

const char* covrexi_skip_dot(const char* text)
{
    // Removes a single dot: "..a" becomes ".a". The result points into the given text.
    if (text && *text == '.')
        return text + 1;
    return text;
}

void covrexi_copy_padded(char* buffer, size_t bufferLength, const char* text, size_t textLength)
{
    size_t i = 0;
    if (text) {
        // Text that fills the buffer leaves no room for a terminating zero: "abcd" in 4 bytes ends
        // without one. Shorter text stops at its own zero and the rest is zeroed.
        for (; i < textLength && i < bufferLength; ++i) {
            buffer[i] = text[i];
            if (!text[i]) {
                ++i;
                break;
            }
        }
    }
    for (; i < bufferLength; ++i)
        buffer[i] = 0;
}

int covrexi_format_is_safe(const char* format)
{
    // The order follows the arguments passed later, path then number. "%s", "%s %d" and "%%" pass;
    // "%d" alone, "%5d" and a percent sign at the end do not.
    static const char kAllowed[2] = {'s', 'd'};
    int seen = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        if (seen >= 2 || p[1] != kAllowed[seen])
            return 0;
        ++seen;
        ++p;
    }
    return 1;
}

const char* covrexi_format_db_attribute(covrexT db, const char* key, int number, int messageNumber)
{
    // One buffer serves all calls, so the returned text lasts only until the next call and must
    // not be freed.
    static dstr out;
    static bool ready = false;
    if (!db)
        return nullptr;
    if (messageNumber > 0) {
        if (MsgCatalogEntry* entry = msgCatalogGet(messageNumber); entry && (entry->flags & 1))
            return nullptr;
    }
    const char* format = covrexi_obj_attr_string(db, nullptr, key);
    if (!format)
        return nullptr;
    if (!ready) {
        dstrInit(&out);
        ready = true;
    }
    dstrClear(&out);
    // The attribute comes from a database file: it is used as a format only when it asks
    // for exactly what is passed.
    if (!covrexi_format_is_safe(format)) {
        // A format that fails the check is returned as plain text, percent signs included.
        dstrAppend(&out, format);
        return dstrValue(&out);
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    dstrPrintf(&out, format, db->path ? db->path : "", number);
#pragma GCC diagnostic pop
    return dstrValue(&out);
}

// ---------------------------------------------------------------------------------------
// source file names, lines of the database stream, null-tolerant getters
// ---------------------------------------------------------------------------------------

const char* covrexi_scope_file_name(covrexT db, covrexScope* scope)
{
    if (!scope)
        return nullptr;
    int32_t index;
    // Full scopes hold the file index directly; the others reach it through a separate source
    // record, which may be absent.
    if (covrexFullScope* full = covrexi_full(scope)) {
        index = full->fileIndex;
    } else {
        const covrexSourceInfoT* src = scope->type == COVREX_TOGGLE
                                           ? static_cast<covrexToggleScope*>(scope)->src
                                           : static_cast<covrexGroupScope*>(scope)->src;
        if (!src)
            return nullptr;
        index = src->filehandle.fileindex;
    }
    if (index < 0)
        return nullptr;
    return covrex_FileTableName(db, scope, index);
}

int covrexi_read_line(dstr* lineBuffer, covrexT db)
{
    dstrClear(lineBuffer);
    if (!db || !db->file)
        return 0;
    char chunk[4096];
    bool any = false;
    // A line longer than the chunk arrives in pieces that are joined until one ends in a line
    // feed. An empty line returns 1 with an empty buffer, which sets it apart from the end of the
    // file, 0.
    while (covrexi_file_gets(chunk, sizeof chunk, db->file)) {
        size_t n = std::strlen(chunk);
        any = true;
        if (n > 0 && chunk[n - 1] == '\n') {
            dstrAppendN(lineBuffer, chunk, n - 1);
            return 1;
        }
        dstrAppendN(lineBuffer, chunk, n);
    }
    // The last line of a file may lack its line feed.
    return any ? 1 : 0;
}

int32_t covrexi_bin_index_or_minus1(const void* cvgBin)
{
    return cvgBin ? static_cast<const covrexCvgBin*>(cvgBin)->itemIndex : -1;
}

int32_t covrexi_bin_index_or_0(const void* cvgBin)
{
    // Here a missing bin looks the same as index 0; use the variant above where the difference
    // matters.
    return cvgBin ? static_cast<const covrexCvgBin*>(cvgBin)->itemIndex : 0;
}

uint32_t covrexi_scope_flags_or_0(const covrexScope* scope) { return scope ? scope->flags : 0; }

uint32_t covrexi_bin_flags_or_0(const void* cvgBin)
{
    return cvgBin ? static_cast<const covrexCvgBin*>(cvgBin)->flags : 0;
}

int32_t covrexi_scope_language_field(const covrexScope* scope)
{
    // These scopes are not covrexFullScope objects, so the cast below must not be reached for
    // them.
    if (!scope || scope->type == COVREX_TOGGLE || scope->type == COVREX_GROUP || scope->type == 0)
        return -1;
    return static_cast<const covrexFullScope*>(scope)->language;
}

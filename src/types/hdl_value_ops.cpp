// The table of value-arithmetic operations and the string operations built on it.
#include "types/hdl_value_ops.h"

#include <cstring>
#include <string>

#include "base/pool_named.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"

namespace {

// Keeps one program-wide table of value-arithmetic functions and builds the SvString operations on
// it. The table starts with default functions that report an internal error and return a fixed
// result; hdl_value_ops_install puts real ones in their place, and a slot given as null goes back
// to its default. The string operations check, allocate, unshare and resize buffers through the
// table, so the string services must be installed before text can be stored. Incoming text that
// lies in the buffer about to change is copied aside first.
constexpr const char* kFile = "src/types/hdl_value_ops.cpp";

// The callers pass their own __LINE__, so the line in the report tells which service was missing.
void internal_error(int line)
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    msgReport191(origin, 0, kFile, line);
}

// Stand-ins for slots nobody filled: each reports the missing service once per call.
int miss_classify(const char*)
{
    internal_error(__LINE__);
    return 'X';
}
char* miss_replace_names(const char*, int)
{
    internal_error(__LINE__);
    return nullptr;
}
const char* miss_alias_list(int)
{
    internal_error(__LINE__);
    return nullptr;
}
uint32_t* miss_make_vreg(const char*, int32_t, int, void* (*)(size_t))
{
    internal_error(__LINE__);
    return nullptr;
}
void miss_negate(const uint32_t*, uint32_t, uint32_t*) { internal_error(__LINE__); }
void miss_from_chars(uint32_t*, const type_desc*, const char*) { internal_error(__LINE__); }
void miss_store(void*, const type_desc*, const uint32_t*, const type_desc*) { internal_error(__LINE__); }
int64_t miss_to_int64(const void*, const type_desc*)
{
    internal_error(__LINE__);
    return 0;
}
const char* miss_to_text(const void*, const type_desc*, int, int32_t)
{
    internal_error(__LINE__);
    return nullptr;
}
int* miss_hex_upper()
{
    internal_error(__LINE__);
    static int unused = 0;
    // The caller gets a pointer it can write through, so the value is reset each time and nothing
    // stored there lasts into the next call.
    unused = 0;
    return &unused;
}
void miss_copy_slice(uint32_t*, int, const uint32_t*, uint32_t, int, int64_t, uint32_t)
{
    internal_error(__LINE__);
}
int miss_enum_index(const type_desc*, const void*)
{
    internal_error(__LINE__);
    return -1;
}
int64_t miss_packed_enum(const void*, const type_desc*, int64_t)
{
    internal_error(__LINE__);
    return -1;
}
const char* miss_strength(uint8_t)
{
    internal_error(__LINE__);
    return nullptr;
}
int miss_is_nan(double)
{
    internal_error(__LINE__);
    return 0;
}
int miss_bits_equal(double, double)
{
    internal_error(__LINE__);
    return 0;
}
void miss_real_init() { internal_error(__LINE__); }
void* miss_tagged_alloc(size_t, int)
{
    internal_error(__LINE__);
    return nullptr;
}
void miss_tagged_free(void*, int) { internal_error(__LINE__); }
void miss_sv_check(SvString*) { internal_error(__LINE__); }
SvStringBuf* miss_sv_alloc(SvString*, int32_t)
{
    internal_error(__LINE__);
    return nullptr;
}
SvStringBuf* miss_sv_unique(SvString*, int32_t)
{
    internal_error(__LINE__);
    return nullptr;
}
char* miss_sv_length(SvString*, int32_t)
{
    internal_error(__LINE__);
    return nullptr;
}
void miss_ux01_unpack(const type_desc*, const void*, const type_desc*, uint8_t*) { internal_error(__LINE__); }
void miss_fill_x(const type_desc*, void*) { internal_error(__LINE__); }
void miss_int_unknown(const type_desc*, void*) { internal_error(__LINE__); }
void miss_packed_resize(const type_desc*, const void*, void*, int32_t, int, int) { internal_error(__LINE__); }
void* miss_temp_result(int, int32_t, int, const type_desc** type)
{
    internal_error(__LINE__);
    // Cleared so that the caller does not go on with a leftover type beside the null result.
    if (type)
        *type = nullptr;
    return nullptr;
}
void miss_push_stderr() { internal_error(__LINE__); }

// The entries are matched by position, so their order must follow the members of hdl_value_ops.
// Functions of the same signature, such as miss_sv_alloc and miss_sv_unique, could change places
// without a compile error.
constexpr hdl_value_ops kMissing = {
    miss_classify,    miss_replace_names, miss_alias_list,   miss_make_vreg,   miss_negate,
    miss_from_chars,  miss_store,         miss_to_int64,     miss_to_text,     miss_hex_upper,
    miss_copy_slice,  miss_enum_index,    miss_packed_enum,  miss_strength,    miss_is_nan,
    miss_bits_equal,  miss_real_init,     miss_tagged_alloc, miss_tagged_free, miss_sv_check,
    miss_sv_alloc,    miss_sv_unique,     miss_sv_length,    miss_ux01_unpack, miss_fill_x,
    miss_int_unknown, miss_packed_resize, miss_temp_result,  miss_push_stderr,
};

// A copy that is changed in place: a pointer from hdl_value_ops_get stays valid across installs
// and sees the new functions.
hdl_value_ops g_ops = kMissing;

// Falls back to the default and not to the function installed before, so a second, partly filled
// table also resets the slots it leaves null.
template <typename F>
void take(F& slot, F given, F missing)
{
    slot = given ? given : missing;
}

const hdl_value_ops& ops() { return g_ops; }

// True when p points into the characters of the value's buffer (so a change of the
// buffer may move or overwrite it).
bool points_into(const SvString* value, const char* p)
{
    if (!value || !*value || !p)
        return false;
    const char* text = svstring_chars(*value);
    // The end is included, so a pointer to the terminator counts as inside the buffer as well.
    return p >= text && p <= text + (*value)->length;
}

}  // namespace

const hdl_value_ops* hdl_value_ops_get() { return &g_ops; }

void hdl_value_ops_install(const hdl_value_ops* given)
{
    const hdl_value_ops& m = kMissing;
    // NULL puts every slot back to its default.
    if (!given) {
        g_ops = m;
        return;
    }
    const hdl_value_ops& s = *given;
    take(g_ops.logicClassifyLiteral, s.logicClassifyLiteral, m.logicClassifyLiteral);
    take(g_ops.logicReplaceNameList, s.logicReplaceNameList, m.logicReplaceNameList);
    take(g_ops.logic_alias_list, s.logic_alias_list, m.logic_alias_list);
    take(g_ops.make_vreg_alloc, s.make_vreg_alloc, m.make_vreg_alloc);
    take(g_ops.vreg_negate, s.vreg_negate, m.vreg_negate);
    take(g_ops.vreg_from_chars, s.vreg_from_chars, m.vreg_from_chars);
    take(g_ops.vreg_store, s.vreg_store, m.vreg_store);
    take(g_ops.vreg_to_int64, s.vreg_to_int64, m.vreg_to_int64);
    take(g_ops.vreg_to_text, s.vreg_to_text, m.vreg_to_text);
    take(g_ops.vl_hex_uppercase, s.vl_hex_uppercase, m.vl_hex_uppercase);
    take(g_ops.vl_copy_slice, s.vl_copy_slice, m.vl_copy_slice);
    take(g_ops.vl_enum_literal_index, s.vl_enum_literal_index, m.vl_enum_literal_index);
    take(g_ops.vl_get_packed_enum, s.vl_get_packed_enum, m.vl_get_packed_enum);
    take(g_ops.vl_strength_text, s.vl_strength_text, m.vl_strength_text);
    take(g_ops.real_is_nan, s.real_is_nan, m.real_is_nan);
    take(g_ops.real_bits_equal, s.real_bits_equal, m.real_bits_equal);
    take(g_ops.real_special_init, s.real_special_init, m.real_special_init);
    take(g_ops.mem_tagged_alloc, s.mem_tagged_alloc, m.mem_tagged_alloc);
    take(g_ops.mem_tagged_free, s.mem_tagged_free, m.mem_tagged_free);
    take(g_ops.svstring_check, s.svstring_check, m.svstring_check);
    take(g_ops.svstring_alloc, s.svstring_alloc, m.svstring_alloc);
    take(g_ops.svstring_make_unique, s.svstring_make_unique, m.svstring_make_unique);
    take(g_ops.svstring_set_length, s.svstring_set_length, m.svstring_set_length);
    take(g_ops.ux01_unpack, s.ux01_unpack, m.ux01_unpack);
    take(g_ops.numstd_fill_x, s.numstd_fill_x, m.numstd_fill_x);
    take(g_ops.numstd_int_unknown, s.numstd_int_unknown, m.numstd_int_unknown);
    take(g_ops.numstd_packed_resize, s.numstd_packed_resize, m.numstd_packed_resize);
    take(g_ops.numstd_temp_result, s.numstd_temp_result, m.numstd_temp_result);
    take(g_ops.msgPushStderrHandler, s.msgPushStderrHandler, m.msgPushStderrHandler);
}

// ---------------------------------------------------------------------------------------
// String operations
// ---------------------------------------------------------------------------------------
SvString* svstring_init(SvString* value)
{
    if (value)
        *value = nullptr;
    return value;
}

// An empty string is a null buffer pointer, so a new handle needs no character buffer. The result
// is null when the pool gives no memory.
SvString* svstring_new()
{
    auto* handle = static_cast<SvString*>(SimPoolAlloc(sizeof(SvString)));
    if (handle)
        *handle = nullptr;
    return handle;
}

SvString* svstring_new_text(const char* text)
{
    SvString* handle = svstring_new();
    if (handle)
        svstring_assign(handle, text);
    return handle;
}

void svstring_free_handle(SvString* handle)
{
    if (!handle)
        return;
    // The handle holds nothing but the pointer to the buffer, so the buffer must be let go first;
    // once the handle is freed it could not be reached. The handle itself must come from the pool,
    // as svstring_new provides it.
    svstring_resize(handle, 0);
    SimPoolFree(handle);
}

SvString* svstring_assign(SvString* value, const char* text)
{
    if (!value)
        return value;
    if (!text)
        text = "";
    // The bound keeps the length within int32_t, so the cast cannot turn it negative.
    return svstring_assign_bytes(value, text, static_cast<int32_t>(strnlen(text, INT32_MAX)));
}

SvString* svstring_assign_n(SvString* value, const char* text, int32_t n)
{
    return svstring_assign_bytes(value, text, n);
}

// Makes the value exactly n characters long, whatever the length of text: "ab" with n = 4 is
// stored as a, b and two zero bytes, with length 4. Text longer than n is cut, and a NULL text
// counts as empty.
SvString* svstring_assign_bytes(SvString* value, const char* text, int32_t n)
{
    if (!value)
        return value;
    ops().svstring_check(value);
    if (!text)
        text = "";
    // A negative length is treated as an empty string, not as an error.
    if (n <= 0) {
        ops().svstring_alloc(value, 0);
        return value;
    }
    // A text inside the value's own buffer would move or be overwritten with it.
    std::string own;
    if (points_into(value, text)) {
        own.assign(text, strnlen(text, static_cast<size_t>(n)));
        text = own.c_str();
    }
    SvStringBuf* buffer = ops().svstring_alloc(value, n);
    if (!buffer)
        return value;
    char* chars = svstring_chars(buffer);
    size_t copied = strnlen(text, static_cast<size_t>(n));
    std::memcpy(chars, text, copied);
    // Clears the unfilled part and the terminator: n = 4 with 2 copied clears 3 bytes. So n + 1
    // bytes are written in all, and svstring_alloc must provide room for them.
    std::memset(chars + copied, 0, static_cast<size_t>(n) - copied + 1);
    buffer->length = n;
    return value;
}

// Sets the length, with two special values: 0 empties the string and returns null, and -1 leaves
// the length alone and only makes the buffer unique. Lower values are reported and change nothing.
SvStringBuf* svstring_resize(SvString* value, int32_t n)
{
    if (!value)
        return nullptr;
    ops().svstring_check(value);
    if (n == 0) {
        ops().svstring_set_length(value, 0);
        return nullptr;
    }
    if (n < -1) {
        internal_error(__LINE__);
        return *value;
    }
    // The buffer is made unique before its length changes, so that other holders of the same
    // buffer do not see the change.
    SvStringBuf* buffer = ops().svstring_make_unique(value, n);
    if (n == -1)
        return buffer;
    ops().svstring_set_length(value, n);
    // Read again from the handle, because setting the length may have put another buffer there.
    return *value;
}

SvStringBuf* svstring_unshare(SvString* value)
{
    if (!value)
        return nullptr;
    ops().svstring_check(value);
    return ops().svstring_make_unique(value, -1);
}

SvStringBuf* svstring_make_private(SvString* value)
{
    SvStringBuf* buffer = svstring_unshare(value);
    // Marked only after unsharing: writing the mark over the count of a buffer still in use
    // elsewhere would lose track of its other holders.
    if (buffer)
        buffer->count = SVSTRING_UNSHARED;
    return buffer;
}

// Writes n characters at offset and ends the string there, so what followed is cut off: "XY" put
// into "hello" at offset 1 with n = 2 gives "hXY".
SvStringBuf* svstring_put(SvString* value, const char* text, int32_t offset, int32_t n)
{
    if (!value)
        return nullptr;
    ops().svstring_check(value);
    // Added in 64 bits, because two valid int32_t values can exceed INT32_MAX together; the test
    // below then rejects the sum.
    int64_t total = int64_t{offset} + n;
    if (offset < 0 || n < 0 || total > INT32_MAX) {
        internal_error(__LINE__);
        return *value;
    }
    if (!text)
        text = "";
    std::string own;
    // Must come before the resize, which may move or cut the buffer that text points into.
    if (points_into(value, text)) {
        own.assign(text, strnlen(text, static_cast<size_t>(n)));
        text = own.c_str();
    }
    if (total == 0)
        return svstring_resize(value, 0);
    SvStringBuf* buffer = svstring_resize(value, static_cast<int32_t>(total));
    if (!buffer)
        return nullptr;
    char* at = svstring_chars(buffer) + offset;
    size_t copied = strnlen(text, static_cast<size_t>(n));
    std::memcpy(at, text, copied);
    // Zero-fills when text is shorter than n and always writes the terminator, one byte past the n
    // characters.
    std::memset(at + copied, 0, static_cast<size_t>(n) - copied + 1);
    buffer->length = static_cast<int32_t>(total);
    return buffer;
}

void svstring_set_char(SvString* value, int32_t position, char ch)
{
    // Unsharing comes before the range test, so even a position out of range, which is otherwise
    // ignored, can give the value its own buffer. Storing a zero character does not shorten the
    // string.
    SvStringBuf* buffer = svstring_unshare(value);
    if (!buffer || position < 0 || position >= buffer->length)
        return;
    svstring_chars(buffer)[position] = ch;
}

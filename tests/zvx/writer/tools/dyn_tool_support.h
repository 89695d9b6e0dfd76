// The commands of the zvxdyn driver, shared with the unit tests that run them in process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "hdlvalue/hdlvalue_ops.h"
#include "hdlvalue/svstring.h"
#include "types/type_desc.h"
#include "zvx/reader/zvx_dynval.h"
#include "zvx/reader/zvx_dynreplay.h"
#include "zvx/writer/zvx_dynlog.h"
#include "zvx/writer/zvx_write.h"

namespace zvxdyn {

/// The three test types: queue of int, string, associative array of int by int.
struct Types {
    type_desc q32{};
    type_desc str{};
    type_desc aa32{};
    // aa32 points at this member, so a Types object must stay where it was built; a copy would
    // still refer to the pair of the original.
    td_pair_rec pair{};

    Types()
    {
        // Registered here so that whoever gets a descriptor through types() also has the value
        // operations in place.
        hdlvalue_register_ops();
        td_init_queue(&q32, td_builtin_sv_int(), -1);
        str.kind = TD_STRING;
        str.flags = TDF_VALID | TDF_DYNAMIC;
        str.size = 4;
        pair.elem = td_builtin_sv_int();
        pair.second = td_builtin_sv_int();
        aa32.kind = TD_ASSOC;
        aa32.flags = TDF_VALID | TDF_DYNAMIC;
        aa32.size = 4;
        aa32.u.p = &pair;
    }
    // Answers null for an unknown name, which Session::run reports as "error type".
    const type_desc* byName(const std::string& n) const
    {
        if (n == "q32")
            return &q32;
        if (n == "str")
            return &str;
        if (n == "aa32")
            return &aa32;
        return nullptr;
    }
};

// There is one instance for the whole program, and parseValue and showValue tell the types apart
// by address. A Value must therefore be built with a pointer from here; an equal descriptor
// elsewhere would be handled as the associative array.
inline const Types& types()
{
    static Types t;
    return t;
}

/// A value of one of the test types, released on destruction.
struct Value {
    const type_desc* type;
    // Starts as zeros, which stands for the empty value of each of the three types. The destructor
    // therefore has something valid to release even when parsing stops before anything is stored.
    alignas(8) unsigned char mem[32] = {};
    explicit Value(const type_desc* t) : type(t) {}
    // A copy would hold the same storage and release it a second time.
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() { zvxDynReleaseValue(type, mem); }
    // The three accessors view the same bytes; just the one that fits type may be used.
    ZvxDynBuffer* buf() { return reinterpret_cast<ZvxDynBuffer*>(mem); }
    SvString* str() { return reinterpret_cast<SvString*>(mem); }
    AssocContainer** assoc() { return reinterpret_cast<AssocContainer**>(mem); }
};

// An empty text gives no parts and a trailing separator adds none, but a separator in the middle
// does: "1,,2" gives "1", "" and "2", and the integer parsers then read the empty part as 0.
inline std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep))
        out.push_back(cur);
    return out;
}

/// 32-bit ints held back to back in a buffer, comma-separated ("-" for none).
inline std::string showInts(const ZvxDynBuffer* b)
{
    std::string out;
    // The length counts bytes, so 12 bytes show three ints, and a tail shorter than 4 bytes is
    // left out.
    for (int32_t i = 0; b->data && i + 4 <= b->length; i += 4) {
        int32_t x;
        std::memcpy(&x, static_cast<const char*>(b->data) + i, 4);
        out += (out.empty() ? "" : ",") + std::to_string(x);
    }
    return out.empty() ? "-" : out;
}

/// Sets a buffer to the comma-separated ints ("-" for none); 0, or 1 when it failed.
inline int setInts(ZvxDynBuffer* b, const std::string& text)
{
    std::vector<int32_t> ints;
    if (text != "-")
        for (const auto& p : split(text, ','))
            ints.push_back(static_cast<int32_t>(std::strtoll(p.c_str(), nullptr, 10)));
    // The size is passed in bytes: "1,2,3" assigns 12, and "-" assigns 0.
    return zvxDynAssign(b, ints.data(), static_cast<int32_t>(ints.size() * 4));
}

/// Fills v from the VALUE text; false for a malformed one.
inline bool parseValue(Value& v, const std::string& text)
{
    // Expects a freshly built Value: for "-" it returns without touching the memory and relies on
    // it being zero already.
    const Types& t = types();
    if (v.type == &t.str) {
        if (text != "-")
            svstring_assign_bytes(v.str(), text.data(), static_cast<int32_t>(text.size()));
        return true;
    }
    if (text == "-")
        return true;
    const auto parts = split(text, ',');
    if (v.type == &t.q32) {
        zvxDynInit(v.buf(), 0, nullptr);
        return setInts(v.buf(), text) == 0;
    }
    for (const auto& p : parts) {
        const auto eq = p.find('=');
        if (eq == std::string::npos)
            return false;
        const auto k = static_cast<int32_t>(std::strtoll(p.substr(0, eq).c_str(), nullptr, 10));
        const auto e = static_cast<int32_t>(std::strtoll(p.substr(eq + 1).c_str(), nullptr, 10));
        // The container pointer starts out null, so its address is passed, and the final 1 asks
        // for a missing entry to be made.
        void* key = zvxAssocFindEntry(v.assoc(), v.type, &k, 4, 1);
        if (!key)
            return false;
        *zvxAssocMark(key) = 0;
        // Reads the container pointer again, since the lookup above may have just set it.
        std::memcpy(zvxAssocElement(*v.assoc(), key), &e, 4);
    }
    return true;
}

/// The value as parseValue takes it (live entries in key order).
inline std::string showValue(Value& v)
{
    const Types& t = types();
    std::string out;
    if (v.type == &t.str) {
        const int32_t n = svstring_length(v.str());
        return n ? std::string(svstring_chars(*v.str()), static_cast<size_t>(n)) : "-";
    }
    if (v.type == &t.q32)
        return showInts(v.buf());
    // Stays null when no entry was ever added, which shows as "-".
    AssocContainer* c = *v.assoc();
    if (c && c->backend) {
        TRBiter it;
        TRBiterInit(&it, static_cast<TRBtree*>(c->backend));
        while (void* k = TRBiterNext(&it)) {
            // A nonzero mark means the entry is not live, though it is still in the tree;
            // parseValue clears the mark on the entries it fills.
            if (*zvxAssocMark(k))
                continue;
            int32_t key, e;
            std::memcpy(&key, k, 4);
            std::memcpy(&e, zvxAssocElement(c, k), 4);
            out += (out.empty() ? "" : ",") + std::to_string(key) + "=" + std::to_string(e);
        }
    }
    return out.empty() ? "-" : out;
}

inline std::string hex(const unsigned char* p, int64_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int64_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Appends to out, so callers pass an empty vector. "-" and an empty text both mean no bytes, and
// after a failure out keeps the bytes decoded so far.
inline bool unhex(const std::string& text, std::vector<unsigned char>& out)
{
    if (text == "-")
        return true;
    if (text.size() % 2)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string byte = text.substr(i, 2);
        const long b = std::strtol(byte.c_str(), &end, 16);
        // strtol stops at the first character that is not a hex digit, so "3g" leaves end on the g
        // and is refused.
        if (*end)
            return false;
        out.push_back(static_cast<unsigned char>(b));
    }
    return true;
}

/// A writer file in a temporary directory with a string log symbol on its data channel:
/// enabled with the first text and logged with the others; one line per call with the
/// bytes it added to the channel's buffer.
inline std::string strlogCommand(const std::vector<std::string>& texts)
{
    // mkdtemp writes the chosen name into this array, so it cannot be a pointer to a literal.
    char tmpl[] = "/tmp/zvxdyn_XXXXXX";
    if (!mkdtemp(tmpl))
        return "error tempdir";
    const std::string path = std::string(tmpl) + "/strlog.zvx";
    ZvxWrtFile* fp = zvxWrtFileCreate(path.c_str(), 9, 7);
    // Each step yields null if the one before it did, so the single test of sym below covers file,
    // channel and symbol.
    ZvxWrtChannel* ch = fp ? zvxWrtGetChannelId(fp) : nullptr;
    ZvxLogSymbol* sym = ch ? zvxSymbolCreate("s", ch, 0, &types().str, nullptr) : nullptr;
    std::string out;
    if (!sym) {
        out = "error writer";
    } else {
        for (size_t i = 0; i < texts.size(); ++i) {
            SvString s = nullptr;
            svstring_assign_bytes(&s, texts[i].data(), static_cast<int32_t>(texts[i].size()));
            const unsigned char* before = ch->cursor;
            if (i == 0)
                zvxLogEnable(sym, &s);
            else
                zvxLogSymbolEvent(sym, &s);
            if (i)
                out += '\n';
            // The bytes between the old and new cursor are what this call added. A cursor that has
            // moved back means the buffer was emptied meanwhile, so the difference would have no
            // meaning.
            out += ch->cursor >= before ? hex(before, ch->cursor - before) : "flushed";
            svstring_release(&s);
        }
    }
    zvxSymbolDestroy(sym);
    if (fp)
        zvxWrtFileClose(fp, 0);
    // The file goes first because rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(tmpl);
    return out;
}

// Runs one command line at a time and answers with its result as text, failures starting with
// "error". Only the buffer of "buf" and "resize" lives on between calls; the other commands work
// on values of their own.
class Session {
public:
    ~Session() { zvxDynFree(&buf_); }

    std::string run(const std::string& line)
    {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "buf" || cmd == "resize") {
            long long n = 0;
            in >> n;
            if (cmd == "buf") {
                // Gives back the storage of an earlier "buf" before the buffer is set up anew.
                zvxDynFree(&buf_);
                zvxDynInit(&buf_, static_cast<int32_t>(n), nullptr);
            } else if (zvxDynResize(&buf_, static_cast<int32_t>(n), 1)) {
                return "error resize";
            }
            return "len " + std::to_string(buf_.length) + " cap " + std::to_string(buf_.capacity);
        }
        if (cmd == "strlog") {
            std::vector<std::string> texts;
            std::string w;
            while (in >> w)
                texts.push_back(w);
            return strlogCommand(texts);
        }
        // Missing words stay empty. The type is checked before the command, so an unknown command
        // without a valid type answers "error type".
        std::string typeName, a, b;
        in >> typeName >> a >> b;
        const type_desc* type = types().byName(typeName);
        if (!type)
            return "error type";
        if (cmd == "flat") {
            Value v(type);
            if (!parseValue(v, a))
                return "error value";
            const int64_t size = zvxDynFlatSize(type, v.mem);
            // One spare byte keeps the buffer pointer usable when the flat size is 0.
            std::vector<unsigned char> out(static_cast<size_t>(size) + 1);
            int64_t cur = 0;
            if (zvxDynConvert(type, v.mem, out.data(), &cur, ZVX_FLAT_WRITE))
                return "error write";
            // Shows both the bytes written and the size computed beforehand, so a test can see
            // whether the two agree.
            return hex(out.data(), cur) + " size " + std::to_string(size);
        }
        if (cmd == "read") {
            std::vector<unsigned char> bytes;
            if (!unhex(a, bytes))
                return "error hex";
            Value v(type);
            int64_t cur = 0;
            // The byte count bounds the read, so a record that claims more than was given ends as
            // "error corrupt".
            if (zvxDynConvertBounded(type, v.mem, bytes.data(), &cur, static_cast<int64_t>(bytes.size())))
                return "error corrupt";
            return showValue(v);
        }
        if (cmd == "apply") {
            std::vector<unsigned char> bytes;
            if (!unhex(b, bytes))
                return "error hex";
            // The first argument is the starting value and the second the record, which is applied
            // to it in place.
            Value v(type);
            if (!parseValue(v, a))
                return "error value";
            if (zvxDynApplyRecord(bytes.data(), static_cast<int64_t>(bytes.size()), 1, v.mem, type))
                return "error corrupt";
            return showValue(v);
        }
        return "error command";
    }

private:
    ZvxDynBuffer buf_{};
};

}  // namespace zvxdyn

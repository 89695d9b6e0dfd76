// Id texts: the radix-64 codec and the table of issued handles.
#include "zvx/format/zvx_idtext.h"

#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace {

// A character's position is its digit value ('.' is 10, 'A' 11, '_' 37, 'a' 38, 'z' 63). Encoding
// and decoding share this order.
const char kDigits[] = "0123456789.ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

int digitValue(unsigned char c)
{
    // Zero must be refused here because strchr would find the string's terminator and yield 64.
    if (c >= 128 || c == 0)
        return -1;
    const char* p = std::strchr(kDigits, c);
    return p ? static_cast<int>(p - kDigits) : -1;
}

struct Entry {
    const void* object = nullptr;  // NULL once released
    char letter = 0;
};

// entries is indexed by handle and byObject maps back. A released slot stays in place, so later
// handles keep their index and a stale text does not reach a newer object.
struct IdTable {
    std::vector<Entry> entries{Entry{}};  // handle 0 is never issued
    std::map<std::pair<const void*, char>, int32_t> byObject;
};

IdTable& table()
{
    static IdTable t;
    return t;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Writes base-64 digits, lowest first, in two's complement: 64 becomes "01" and -1 becomes "z". An
// int32_t needs at most 6 digits plus the terminator.
char* zvxIdEncode(int32_t v, char* buffer)
{
    char* out = buffer;
    int32_t r = 0;
    int last = 0;
    for (;;) {
        last = static_cast<int>(static_cast<uint32_t>(v) & 63u);
        *out++ = kDigits[last];
        r = v >> 6;  // arithmetic shift: the sign stays
        if (v >= -64 && v <= 63)
            break;
        v = r;
    }
    // A last digit whose top bit disagrees with the sign needs one more digit.
    bool lastNegative = (last & 32) != 0;
    // Bit 5 of the last digit acts as the sign when decoding. So 32, digit 'V', gets a closing '0'
    // and becomes "V0"; a bare "V" would decode to -32.
    bool signNegative = r < 0;
    if (lastNegative != signNegative)
        *out++ = kDigits[static_cast<uint32_t>(r) & 63u];
    *out = '\0';
    return buffer;
}

// Stops at the first non-digit and returns the number of digits read, 0 if none; the caller checks
// what follows.
int zvxIdDecode(const char* text, int32_t* v)
{
    uint32_t value = 0;
    int bits = 0;
    int count = 0;
    int last = 0;
    for (const char* p = text; *p; ++p) {
        int d = digitValue(static_cast<unsigned char>(*p));
        if (d < 0)
            break;
        // Shifting a 32-bit value by 32 or more is undefined, so further digits are only counted.
        if (bits < 32)
            value |= static_cast<uint32_t>(d) << bits;
        bits += 6;
        last = d;
        ++count;
    }
    if (count > 0 && bits < 32 && (last & 32))
        value |= ~uint32_t{0} << bits;
    *v = static_cast<int32_t>(value);
    return count;
}

// The same object and letter give the same text until release; another letter gets its own handle.
char* zvxIdText(const void* object, char letter, char* buffer)
{
    if (!object) {
        std::strcpy(buffer, "0");
        return buffer;
    }
    IdTable& t = table();
    auto key = std::make_pair(object, letter);
    auto it = t.byObject.find(key);
    int32_t handle;
    if (it != t.byObject.end()) {
        handle = it->second;
    } else {
        handle = static_cast<int32_t>(t.entries.size());
        t.entries.push_back(Entry{object, letter});
        t.byObject.emplace(key, handle);
    }
    buffer[0] = letter;
    zvxIdEncode(handle, buffer + 1);
    return buffer;
}

Tcl_Obj* zvxIdTextObj(const void* object, char letter)
{
    char buf[ZVX_ID_TEXT_SIZE];
    zvxIdText(object, letter, buf);
    return Tcl_NewStringObj(buf, -1);
}

// "0" gives NULL silently; a malformed, released or wrong-letter id gives NULL with a message on
// stderr. The letter '*' accepts any kind.
void* IdToPtr(const char* text, char letter)
{
    if (text && std::strcmp(text, "0") == 0)
        return nullptr;
    if (text && isLetter(text[0]) && (text[0] == letter || letter == '*')) {
        int32_t handle = 0;
        int n = zvxIdDecode(text + 1, &handle);
        IdTable& t = table();
        if (n > 0 && text[1 + n] == '\0' && handle > 0 && static_cast<size_t>(handle) < t.entries.size()) {
            const Entry& e = t.entries[static_cast<size_t>(handle)];
            if (e.object && e.letter == text[0])
                return const_cast<void*>(e.object);
        }
    }
    std::fprintf(stderr, "IdToPtr: invalid id \"%s\", expected '%c'\n", text ? text : "", letter);
    return nullptr;
}

void* zvxIdFromObj(Tcl_Obj* obj, char* letter)
{
    const char* text = obj ? Tcl_GetString(obj) : "";
    if (letter)
        *letter = text[0];
    return IdToPtr(text, '*');
}

void zvxIdRelease(const void* object)
{
    if (!object)
        return;
    IdTable& t = table();
    // The smallest char value finds the object's first key, so its handles under all letters go.
    for (auto it = t.byObject.lower_bound(std::make_pair(object, std::numeric_limits<char>::min()));
         it != t.byObject.end() && it->first.first == object;) {
        t.entries[static_cast<size_t>(it->second)].object = nullptr;
        it = t.byObject.erase(it);
    }
}

// Handles restart at 1, so texts issued earlier must not be used afterwards.
void zvxIdReset()
{
    IdTable& t = table();
    t.entries.assign(1, Entry{});
    t.byObject.clear();
}

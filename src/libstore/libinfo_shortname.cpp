// Unit file names: as is, escaped, or hashed.
#include "libstore/libinfo_shortname.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/chartab.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_trie.h"

namespace {

// Characters that a file name may not hold as they are.
bool mustEscape(unsigned char c) { return std::strchr("/ *<>?|\"\\:#", c) != nullptr || char_class[c] == 0; }

// An empty word passes too, so under a limit of 8 the empty name is left as it is.
bool lowerWord(const char* name)
{
    for (const char* p = name; *p; ++p)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_'))
            return false;
    return true;
}

int hashed(LibInfo* lib, const char* name, char* out)
{
    libinfoUniqueShortName(lib, name, out);
    return LIBINFO_SHORT_HASHED;
}

}  // namespace

// After each byte the top four bits are folded into bits 4 to 7 and cleared, so the result stays
// below 0x10000000 and prints as at most seven hex digits. "ab" gives 0x61, then 0x610 + 0x62 =
// 0x672. A null name hashes to 0.
uint32_t libinfoElfHash(const char* name)
{
    uint32_t h = 0;
    for (const char* p = name; p && *p; ++p) {
        h = h * 16 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        const uint32_t top = h >> 28;
        // The product sets top at bit 28 and at bit 4 at once: 0x12345678 has top 1, and the
        // exclusive or with 0x10000010 leaves 0x02345668.
        if (top)
            h ^= top * 0x10000010u;
    }
    return h;
}

char* libinfoNameHash(const char* name, char* out)
{
    std::snprintf(out, 9, "%x", libinfoElfHash(name));
    return out;
}

// Nothing is interned here, so the same text comes back until the caller records it as a
// LIB_SHORT_NAME. "ab" gives "672", and "673" once "672" is interned. Without a library the first
// candidate is returned unchecked.
char* libinfoUniqueShortName(LibInfo* lib, const char* name, char* out)
{
    uint32_t h = libinfoElfHash(name);
    for (;;) {
        std::snprintf(out, 9, "%x", h);
        if (!lib || !libinfoHasProperty(&lib->trie, LIB_SHORT_NAME, out))
            return out;
        ++h;
    }
}

bool libinfoIsReservedName(const char* name)
{
    if (!name)
        return false;
    size_t stem = 0;
    if (std::strncmp(name, "aux", 3) == 0 || std::strncmp(name, "nul", 3) == 0 ||
        std::strncmp(name, "prn", 3) == 0 || std::strncmp(name, "con", 3) == 0)
        stem = 3;
    else if ((std::strncmp(name, "com", 3) == 0 || std::strncmp(name, "lpt", 3) == 0) && name[3] >= '1' &&
             name[3] <= '9')
        stem = 4;
    else
        return false;
    // "con.v" is reserved because '.' follows the stem; "console" goes on with 's' and is not.
    return name[stem] == '\0' || name[stem] == '.';
}

int libinfoShortNameMax(LibInfo* lib, int maxLength, const char* name, char* out)
{
    if (!name)
        name = "";
    const size_t n = std::strlen(name);
    if ((maxLength >= 0 && n > static_cast<size_t>(maxLength)) || libinfoIsReservedName(name))
        return hashed(lib, name, out);
    if (maxLength == 8)
        return lowerWord(name) ? LIBINFO_SHORT_AS_IS : hashed(lib, name, out);
    if (maxLength == 255) {
        // Escaped into a growing text first; only a result that fits is copied out.
        std::string text;
        bool escaped = false;
        for (size_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(name[i]);
            if (i == 0 && c == '_') {
                text += "@_";
                escaped = true;
            } else if (c >= 'A' && c <= 'Z') {
                // The mark keeps "Foo" ("@foo") and "foo" apart where case is ignored. Doubling
                // '@' itself keeps a name that already holds "@f" distinct from an escaped 'F'.
                text += '@';
                text += static_cast<char>(c - 'A' + 'a');
                escaped = true;
            } else if (c == '@') {
                text += "@@";
                escaped = true;
            } else if (mustEscape(c)) {
                char code[8];
                // Three octal digits give each code a fixed width: '/' becomes "@057".
                std::snprintf(code, sizeof code, "@%03o", c);
                text += code;
                escaped = true;
            } else {
                text += static_cast<char>(c);
            }
            // A text of 255 characters still fits with its NUL; from 256 on the hash takes over.
            if (text.size() >= LIBINFO_SHORT_NAME_SIZE)
                return hashed(lib, name, out);
        }
        if (!escaped)
            return LIBINFO_SHORT_AS_IS;
        std::memcpy(out, text.c_str(), text.size() + 1);
        return LIBINFO_SHORT_ESCAPED;
    }
    if (maxLength == 256) {
        bool usable = n > 0;
        for (size_t i = 0; usable && i < n; ++i) {
            const auto c = static_cast<unsigned char>(name[i]);
            if (c == '/' || c == ' ' || char_class[c] == 0)
                usable = false;
        }
        return usable ? LIBINFO_SHORT_AS_IS : hashed(lib, name, out);
    }
    // Any other limit, a negative one included, accepts the name without looking at its
    // characters.
    return LIBINFO_SHORT_AS_IS;
}

int libinfoShortName(LibInfo* lib, const char* name, char* out)
{
    return libinfoShortNameMax(lib, lib ? lib->maxNameLength : 255, name, out);
}

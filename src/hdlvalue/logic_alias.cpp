// Logic-value literal spellings and the alias table.
#include "hdlvalue/logic_alias.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "base/pool.h"
#include "types/type_desc.h"

// Classifies enumeration literal images as logic characters and keeps the alias lists of the nine
// logic values. The classifier stands alone and is usually passed to logic_char_map_fill as the
// convert function, which turns an enumeration's literals into a lookup table. An alias list is
// one block of NUL-ended words closed by 0x01, so string functions see only its first word and
// logic_alias_length is needed to measure it. All alias access goes through g_private, whose null
// state selects the constant lists.
const char logic_alias_values[LOGIC_ALIAS_COUNT + 1] = "01XZUWHL-";

namespace {

// Built-in lists: words ended by NUL, the list by 0x01.
const char kBuiltin0[] = "'0'\0FALSE\0\x01";
const char kBuiltin1[] = "'1'\0TRUE\0\x01";
const char kBuiltinX[] = "'X'\0'x'\0\x01";
const char kBuiltinZ[] = "'Z'\0'z'\0\x01";
const char kBuiltinU[] = "'U'\0\x01";
const char kBuiltinW[] = "'W'\0\x01";
const char kBuiltinH[] = "'H'\0\x01";
const char kBuiltinL[] = "'L'\0\x01";
const char kBuiltinDash[] = "'-'\0\x01";
const char* const kBuiltin[LOGIC_ALIAS_COUNT] = {kBuiltin0, kBuiltin1, kBuiltinX, kBuiltinZ,   kBuiltinU,
                                                 kBuiltinW, kBuiltinH, kBuiltinL, kBuiltinDash};

// The private copy (session pool), NULL while the built-in table is in force.
char** g_private = nullptr;

// Takes an unsigned char because 0xA0 would compare as a negative number where plain char is
// signed.
bool is_alias_space(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ' || c == 0xA0;
}

// Copies up to and including the 0x01, then adds a NUL. For kBuiltin1 the length is 9 (4 for '1'
// and its NUL, 5 for TRUE and its NUL), so n is 10 and the block 11 bytes.
char* copy_list(const char* list)
{
    size_t n = static_cast<size_t>(logic_alias_length(list)) + 1;  // with the 0x01
    auto* block = static_cast<char*>(SessionPoolAlloc(n + 1));
    std::memcpy(block, list, n);
    block[n] = '\0';
    return block;
}

}  // namespace

int logic_char_from_literal(const char* image)
{
    if (!image)
        image = "";
    size_t n = std::strlen(image);
    if (n == 0)
        return 'X';
    // A bare character is matched in either case, so z gives 'Z' and h gives '1'; each path of the
    // switch returns.
    if (n == 1) {
        switch (std::toupper(static_cast<unsigned char>(image[0]))) {
        case '0':
        case 'L': return '0';
        case '1':
        case 'H': return '1';
        case 'U': return 'U';
        case 'Z': return 'Z';
        default: return 'X';
        }
    }
    if (n != 3) {
        if (strcasecmp(image, "FALSE") == 0)
            return '0';
        if (strcasecmp(image, "TRUE") == 0)
            return '1';
        return 'X';
    }
    // Quoted images are matched by exact case, unlike bare ones. Other three-character images,
    // such as abc, end as 'X' too.
    if (image[0] != '\'' || image[2] != '\'')
        return 'X';
    switch (image[1]) {
    case 'U': return 'U';
    case '0':
    case 'L': return '0';
    case '1':
    case 'H': return '1';
    case 'Z': return 'Z';
    default: return 'X';  // 'X', 'W', '-' and every other image
    }
}

logic_char_map* logic_char_map_new(const type_desc* enum_type)
{
    if (!enum_type || TD_KIND(enum_type) != TD_ENUM || enum_type->high.i < 0)
        return nullptr;
    auto* map = static_cast<logic_char_map*>(common_malloc(sizeof(logic_char_map)));
    map->type = enum_type;
    map->size = enum_type->high.i + 1;
    // The bytes are not set here, so logic_char_map_fill must run before the table is read.
    map->table = static_cast<uint8_t*>(common_malloc(static_cast<size_t>(map->size)));
    return map;
}

void logic_char_map_fill(logic_char_map* map, int (*convert)(const char* image))
{
    if (!map || !convert)
        return;
    const char** literals = map->type->u.literals;
    for (int32_t i = 0; i < map->size; ++i) {
        // A missing literal array or entry still gets a table byte, namely whatever convert
        // returns for "".
        const char* image = literals && literals[i] ? literals[i] : "";
        map->table[i] = static_cast<uint8_t>(convert(image));
    }
}

void logic_char_map_free(logic_char_map* map)
{
    if (!map)
        return;
    common_free(map->table);
    common_free(map);
}

int32_t logic_alias_length(const char* list)
{
    if (!list)
        return 0;
    int32_t n = 0;
    // The scan has no other bound, so a list without 0x01 would be read past its end.
    while (list[n] != '\x01')
        ++n;
    return n;
}

char* logic_alias_parse(const char* text)
{
    if (!text)
        text = "";
    size_t n = std::strlen(text);
    auto* block = static_cast<char*>(SessionPoolAlloc(n + 3));
    std::memcpy(block, text, n);
    block[n] = ' ';
    block[n + 1] = '\x01';
    block[n + 2] = '\0';
    // The loop runs through index n to turn the added blank into the last word's NUL, and stops
    // before the 0x01. "HI LO" becomes HI, NUL, LO, NUL, 0x01, NUL: 8 bytes, n + 3.
    for (size_t i = 0; i <= n; ++i)
        if (is_alias_space(static_cast<unsigned char>(block[i])))
            block[i] = '\0';
    return block;
}

char* logic_alias_set(const char* text, int index)
{
    if (index < 0 || index >= LOGIC_ALIAS_COUNT)
        return nullptr;
    // The first replacement copies all nine lists, so the other indexes keep their words and every
    // list can later be freed alike.
    if (!g_private) {
        g_private = static_cast<char**>(SessionPoolAlloc(LOGIC_ALIAS_COUNT * sizeof(char*)));
        for (int i = 0; i < LOGIC_ALIAS_COUNT; ++i)
            g_private[i] = copy_list(kBuiltin[i]);
    }
    // The old list is freed before text is parsed, so text must not point into it; pointers to it
    // from logic_alias_list also end here.
    if (g_private[index])
        SessionPoolFree(g_private[index]);
    g_private[index] = logic_alias_parse(text);
    return g_private[index];
}

const char* logic_alias_list(int index)
{
    if (index < 0 || index >= LOGIC_ALIAS_COUNT)
        return nullptr;
    return g_private ? g_private[index] : kBuiltin[index];
}

void logic_alias_reset()
{
    if (!g_private)
        return;
    // The lists go before the array that holds their addresses.
    for (int i = 0; i < LOGIC_ALIAS_COUNT; ++i)
        if (g_private[i])
            SessionPoolFree(g_private[i]);
    SessionPoolFree(g_private);
    g_private = nullptr;
}

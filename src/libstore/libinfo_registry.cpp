// The property registry and the diagnostic texts of library information records.
#include "libstore/libinfo_registry.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "base/htab.h"
#include "libstore/libinfo.h"

namespace {

// One registered code. The table hashes and compares entries by code alone, so a key for a lookup
// needs no other field set. name and description are pool copies made by libinfoRegisterProperty,
// which turns NULL into "".
struct RegistryEntry {
    int32_t code;
    int32_t kind;
    char* name;
    char* description;
};

// A row of the built-in table, holding literals. libinfoRegistryInitialize copies each row into a
// RegistryEntry, so later registrations do not touch these rows.
struct Registration {
    int code;
    const char* name;
    int kind;
    const char* description;
};

// An empty description still counts as registered: libinfoPropertyDescription gives "" for it and
// NULL for a code that has no row. If two rows had the same code, the later one would replace the
// earlier one at initialization.
const Registration kRegistry[] = {
    {33, "LIB_IPROP", 1, "<extended property delimiter>"},
    {35, "LIB_SOURCE_SYSTEMC", 1, "SystemC source file"},
    {36, "LIB_EXTERNAL_DU", 1, ""},
    {37, "LIB_VHDL_AMS_ENTITY", 1, ""},
    {38, "LIB_VHDL_AMS_ARCH", 1, ""},
    {40, "LIB_VHDL_AMS_CONFIG", 1, ""},
    {41, "LIB_VHDL_AMS_PACKAGE", 1, ""},
    {42, "LIB_VHDL_AMS_ARCH_NEXTGEN", 1, ""},
    {43, "LIB_VLOG2VITAL", 1, ""},
    {45, "LIB_VHDL_AMS_ENTITY_NEXTGEN", 1, ""},
    {47, "LIB_VHDL_AMS_PACKAGE_NEXTGEN", 1, ""},
    {48, "LIB_OPT_TOP_LEVEL", 1, ""},
    {49, "LIB_INFO_MAX_OPTS", 1, ""},
    {51, "LIB_LRM_1993", 1, ""},
    {52, "LIB_PROGRAM", 1, ""},
    {53, "LIB_PROGRAM_ARCH", 1, ""},
    {54, "LIB_VL_PACKAGE_ARCH", 1, ""},
    {55, "LIB_SINTOW_BLACKBOX", 1, ""},
    {56, "LIB_SOURCE_HDL", 1, "HDL source file"},
    {57, "LIB_SOURCE_PSL", 1, "PSL source file"},
    {58, "LIB_VLOG_AMS_MODULE", 1, ""},
    {59, "LIB_VLOG_AMS_CONFIG", 1, ""},
    {60, "LIB_VLOG_AMS_CONNECT_SPEC", 1, ""},
    {61, "LIB_OPTDESIGN_IDPROP", 1, ""},
    {62, "LIB_VLOG_AMS_CONNECTMODULE", 1, ""},
    {63, "LIB_SPICE_DU", 1, ""},
    {65, "LIB_ARCH", 1, ""},
    {66, "LIB_PKG_BODY", 1, ""},
    {67, "LIB_CONFIG", 1, ""},
    {68, "LIB_DEPENDS", 1, "Depends on"},
    {69, "LIB_ENTITY", 1, ""},
    {70, "LIB_SOURCE", 1, "Source file"},
    {71, "LIB_DPI_FUNC", 1, ""},
    {72, "LIB_VL_CONFIG_ARCH", 1, ""},
    {73, "LIB_VERILOG_VER", 1, "Verilog version"},
    {74, "LIB_VL_CONFIG", 1, ""},
    {75, "LIB_FORMAT", 1, "Library format version number"},
    {76, "LIB_LINE", 1, "Starting line number"},
    {77, "LIB_EXTERN", 1, ""},
    {78, "LIB_VCDSTIM", 1, ""},
    {79, "LIB_OBJECT_VERSION", 1, ""},
    {80, "LIB_PACKAGE", 1, ""},
    {81, "LIB_PSL_VUNIT", 1, ""},
    {82, "LIB_STR_REF", 1, "<string property reference>"},
    {83, "LIB_SYSTEM_VERILOG", 1, ""},
    {84, "LIB_OPT_DESIGN", 1, ""},
    {85, "LIB_UDP", 1, ""},
    {86, "LIB_VERSION", 1, "Version string"},
    {87, "LIB_INTERFACE_ARCH", 1, ""},
    {88, "LIB_VL_PACKAGE", 1, ""},
    {89, "LIB_INTERFACE", 1, ""},
    {90, "LIB_STR_DEF", 1, "<string property definition>"},
    {91, "LIB_VHDL_AMS_PKG_BODY", 1, ""},
    {93, "LIB_ASM_FILES_COMPRESSED", 1, ""},
    {94, "LIB_IPROP_DU", 1, "DU property indicating DU kind is in range 0xA0 to 0xFF"},
    {95, "LIB_CS_SPICE_DU", 1, ""},
    {97, "LIB_CONFIG_ARCH", 1, ""},
    {98, "LIB_NEEDS_BODY", 1, ""},
    {99, "LIB_INFO_VENDOR", 1, "Library vendor"},
    {100, "LIB_SOURCE_DIR", 1, "Source directory"},
    {101, "LIB_CONFIG_ENTITY", 1, ""},
    {102, "LIB_FOREIGN_FUNC", 1, ""},
    {103, "LIB_INFO_VERSION", 1, ""},
    {104, "LIB_VLOG_OPT_VER", 1, ""},
    {105, "LIB_INLINE", 1, ""},
    {106, "LIB_INFO_DEPEND", 1, ""},
    {107, "LIB_INFO_MAPPING", 1, ""},
    {108, "LIB_LINE_BEGIN", 1, ""},
    {109, "LIB_MAX_NAME_LEN", 1, "Maximum name length for library contents"},
    {110, "LIB_SHORT_NAME", 1, "Short name"},
    {111, "LIB_OPTIONS", 1, "Compile options"},
    {112, "LIB_INFO_TARGET", 1, ""},
    {113, "LIB_MODULE_ARCH", 1, ""},
    {114, "LIB_VLOG_ROOT", 1, ""},
    {115, "LIB_SC_MODULE", 1, ""},
    {116, "LIB_DEFAULTS", 1, ""},
    {117, "LIB_UDP_ARCH", 1, ""},
    {118, "LIB_MODULE", 1, ""},
    {119, "LIB_SOURCE_MTIME", 1, "Source modified time"},
    {121, "LIB_INFO_COMPACT", 1, ""},
    {122, "LIB_TYPE", 1, "Representation of library contents (files(0), archives(1), database(2)"},
    {126, "LIB_SPICE_DU_NEXTGEN", 1, ""},
    {128, "IPROP_PRIMARY", 0, ""},
    {129, "IPROP_SECONDARY", 0, ""},
    {130, "IPROP_GROUP_CHILD", 1, ""},
    {131, "LIB_SINTOW_LOADED_BLACKBOX", 1, ""},
    {132, "LIB_IS_SC_MAIN_FUNCTION", 1, ""},
    {133, "LIB_VERILOG_VHDL_ENTITY_93", 0, ""},
    {134, "LIB_VERILOG_UPPERCASE", 0, ""},
    {135, "LIB_MSG_SYSTEM_SECTION", 1, ""},
    {137, "LIB_SYSTEMC_VHDL_ENTITY_93", 0, ""},
    {138, "LIB_PROTECTED_DU", 0, "Indicates design unit defined in a protected code region"},
    {139, "LIB_LOCKED_DU", 1, ""},
    {140, "LIB_LOCKED", 1, "Library locked/unlocked"},
    {141, "LIB_FOREIGN_DESIGN_UNIT_KIND", 1, "External design-unit kind for the primary du (Used by dunsel)"},
    {142, "LIB_SHARED_LIB", 1, ""},
    {143, "LIB_SO_INIT_FUNC", 1, ""},
    {144, "LIB_QUILLET_OPTIONS", 1, ""},
    {145, "LIB_QUILLET_FILES", 1, ""},
    {146, "LIB_EXT_OPTIONS", 1, "Full compile options"},
    {147, "LIB_VERILOG_OVM_CLOSED", 1, ""},
    {148, "LIB_DPI_COPY_OPT", 0, ""},
    {149, "LIB_PROVIDER", 1, ""},
    {150, "LIB_VL_VH_VALMAP", 1, ""},
    {151, "LIB_VH_DEFER_RANGE_CHECK", 1, ""},
    {152, "LIB_VL_DETECT_RACES", 1, ""},
    {162, "LIB_MY_NEW_SECONDARY", 1, ""},
    {163, "LIB_VH_CONTEXT_DECL", 1, ""},
    {256, "LIB_COV_SIG", 1, ""},
    {257, "LIB_OPT_LEVEL", 1, ""},
    {258, "LIB_COV_OPTIONS", 1, ""},
    {259, "LIB_IS_UNIT_PKG", 0, ""},
    {260, "LIB_SHOW_IMMEDS", 1, ""},
    {261, "LIB_SV_UNIT_NAME", 1, ""},
    {262, "LIB_OEM_CELL", 1, ""},
    {263, "LIB_ALL_FILES", 1, ""},
    {264, "LIB_COMMAND_TIME", 1, ""},
    {265, "LIB_VHDL_GENERIC_PKG", 0, ""},
    {266, "LIB_VIRTUAL_MTIME", 0,
     "Source file modified time stored when incremental compile does not generate new code"},
    {267, "LIB_DBGSYM_FILE", 0, ""},
    {268, "LIB_SINTOW_PA_DEFERTOP", 1, ""},
    {269, "LIB_INFO_FLAT_PAGESIZE", 0, "Flat library page size"},
    {270, "LIB_INFO_FLAT_PAGEDELETEPERCENTAGE", 0, "Flat library page delete percentage for cleanup"},
    {271, "LIB_INFO_FLAT_PAGEDELETETHRESHOLD", 0, "Flat library page delete threshold for cleanup"},
    {272, "LIB_COMPILE_TIME", 1, ""},
    {274, "LIB_INFO_FLAT_VERSION", 1, "Flat library version"},
    {275, "LIB_DU_ASM_FLAGS", 0, ""},
    {276, "LIB_XCLASS_SPECIAL_PACKAGE", 0, ""},
    {277, "LIB_VINTF_DEPENDS", 1, ""},
    {278, "LIB_IS_PA_PKG", 0, ""},
    {279, "LIB_CLOSEDWORLD_IDPROP", 1, ""},
    {280, "LIB_NOTIMINGCHK_IDPROP", 1, ""},
    {281, "LIB_PARTIALLY_PROTECTED_DU", 0, "Design unit involves at least one protected code region"},
    {282, "LIB_NEEDS_REFRESH", 0, ""},
    {283, "LIB_VERILOG_SRC_VER", 1, ""},
    {284, "LIB_IS_VAMS_DU", 0, ""},
    {285, "LIB_VINTF_WITH_LIB_DEPENDS", 1, ""},
    {286, "LIB_LIBRARY_HARNIC_VERSION", 1, ""},
    {287, "LIB_LIBRARY_PEMBRY_VERSION", 1, ""},
    {288, "FILE_SOURCE_SIGNATURE", 1, ""},
    {289, "FDB_LOCATION", 1, ""},
    {290, "LIB_COMPILER_SESSION_CREATION_NUMBER", 0, "Compiler Session Creation Number"},
    {1024, "LIB_E_SOURCE_DEPEND", 1, ""},
};
// Ties the row count to the constant in the header, so adding or removing a row does not compile
// until LIBINFO_REGISTERED_CODES is changed too.
static_assert(sizeof(kRegistry) / sizeof(kRegistry[0]) == LIBINFO_REGISTERED_CODES);

// One table for the whole process. Its contents count only while g_registryReady is true;
// findEntry checks that flag before it touches the table.
htab g_registry{};
bool g_registryReady = false;

// The code is its own hash value. This must agree with entryEqual: entries that compare equal have
// the same code and therefore the same hash.
uint32_t entryHash(const void* item)
{
    return static_cast<uint32_t>(static_cast<const RegistryEntry*>(item)->code);
}

int entryEqual(const void* stored, const void* other)
{
    return static_cast<const RegistryEntry*>(stored)->code == static_cast<const RegistryEntry*>(other)->code;
}

// Adapts libinfoAlloc to the allocator callback of htab, so that the table's own blocks come from
// the same allocator as the entries. The context argument is unused.
void* registryAlloc(void*, size_t size) { return libinfoAlloc(size); }

void registryFree(void*, void* block) { libinfoFree(block); }

// Finds the entry of a code, or nullptr when the code is not registered or the registry is not
// initialized. The formatting functions go through here, so they also work before initialization,
// with numbers in place of names.
const RegistryEntry* findEntry(int code)
{
    if (!g_registryReady)
        return nullptr;
    // A throwaway key: entryHash and entryEqual read only the code, so the remaining fields can
    // stay zero.
    RegistryEntry key{};
    key.code = code;
    return static_cast<const RegistryEntry*>(htab_find(&g_registry, &key));
}

// Which first characters start a unit record of each side.
constexpr const char kPrimaryKinds[] = "$%()-/4:;<>?CEJPTUXY_sv~";
// The two sets share no character, so a code has at most one side and the order in which they are
// tested does not matter. A character added to one must not be in the other.
constexpr const char kSecondaryKinds[] = "&*56ABHW[qu";

// Formatting that stops writing at the buffer's end and keeps counting.
struct Out {
    char* buffer;
    size_t size;
    // Characters the whole text needs so far, not counting the terminator. It may grow past size,
    // which is how a caller learns that the text was cut.
    size_t used = 0;

    // Appends formatted text with the counting rule of snprintf. With size 8 and used 6, adding
    // "abcd" stores "a" and the terminator and raises used to 10; later calls then store nothing
    // but still count. The format attribute says 2 and 3 because the implicit this is argument 1.
    void add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // Gives vsnprintf a valid address once the buffer is full. The room is 0 in that case, so
        // nothing is written to it.
        char local[1];
        char* at = used < size ? buffer + used : local;
        size_t room = used < size ? size - used : 0;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(at, room, format, args);
        va_end(args);
        // vsnprintf returns a negative number on an encoding error; such a piece adds nothing to
        // the count.
        if (n > 0)
            used += static_cast<size_t>(n);
    }
    int result() const { return static_cast<int>(used); }
};

// Returns the value of a hexadecimal digit of either case, or -1 for any other character, which
// libinfoClassifyRecord uses to detect a malformed code.
int hexDigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Writes a value in readable form. An integer appears both as the parsed number and as its stored
// text, so a text that does not parse as expected can be seen. Strings are put in quotes without
// escaping, and kinds that stand for a unit record print a fixed word instead of a value.
void formatValue(Out& out, const LibProperty* p)
{
    if (!p) {
        out.add("NULL");
        return;
    }
    switch (p->kind) {
    case LIBINFO_KIND_INT:
        out.add("%d (%s)", static_cast<int>(libinfoPropertyIntValue(p)), libinfoPropertyValue(p));
        break;
    case LIBINFO_KIND_STRING: out.add("\"%s\"", libinfoPropertyValue(p)); break;
    case LIBINFO_KIND_PRIMARY: out.add("iprop_primary"); break;
    case LIBINFO_KIND_SECONDARY: out.add("iprop_secondary"); break;
    case LIBINFO_KIND_ERRANT_DU: out.add("iprop_errant_du"); break;
    case LIBINFO_KIND_ERRANT_PROP: out.add("iprop_errant_prop"); break;
    default: out.add("#bad property type %d#", p->kind);
    }
}

// Writes the registered name plus the character for letters or the hex code for the rest: 68 gives
// "LIB_DEPENDS 'D'" and 51 gives "LIB_LRM_1993 0x33", since a digit is not a letter. Unregistered
// codes show the character for letters and digits, else hex: 50 gives '2' in quotes and 46 gives
// 0x2e.
void codeName(Out& out, int code)
{
    const RegistryEntry* e = findEntry(code);
    // The range test has to come first, because isalpha is defined only for unsigned char values
    // and EOF.
    bool letter = code >= 0 && code < 128 && std::isalpha(code);
    if (e)
        letter ? out.add("%s '%c'", e->name, code) : out.add("%s 0x%02x", e->name, code);
    else if (code >= 0 && code < 128 && std::isalnum(code))
        out.add("'%c'", code);
    else
        out.add("0x%02x", code);
}

// Writes one line per property. The newline comes before each line, so the text has no trailing
// one and an empty list adds nothing at all. With dependenciesOnly, just LIB_DEPENDS and
// LIB_VERSION are listed.
void propertyLines(Out& out, const LibPropertyCell* list, int indent, bool dependenciesOnly)
{
    for (const LibPropertyCell* c = list; c; c = c->next) {
        const LibProperty* p = c->property;
        // A cell without a property is dropped here in the dependency listing, which makes the
        // later uses of p->kind valid. The full listing keeps it and shows it as "0x00: NULL".
        if (dependenciesOnly && (!p || (p->code != LIB_DEPENDS && p->code != LIB_VERSION)))
            continue;
        // An empty string padded to a width of indent yields that many blanks.
        out.add("\n%*s", indent, "");
        codeName(out, p ? p->code : 0);
        out.add(": ");
        if (!dependenciesOnly)
            formatValue(out, p);
        else if (p->kind == LIBINFO_KIND_INT || p->kind == LIBINFO_KIND_STRING)
            out.add("\"%s\"", libinfoPropertyValue(p));
        else
            out.add("#bad property type %d#", p->kind);
    }
}

// Writes the unit's name in braces, followed by its dependency and version properties, two columns
// further in. No unit, or a unit without a name, shows as NULL.
void unitBrief(Out& out, const LibUnit* unit, int indent)
{
    out.add("{%s", unit && unit->name ? unit->name : "NULL");
    if (unit)
        propertyLines(out, unit->properties, indent + 2, true);
    out.add("}");
}

// Writes every part of a unit that is set: kind and instance are shown for any unit, while
// primary, properties and library appear only when present. The primary and the library are given
// by address, the library also by its directory.
void unitFull(Out& out, const LibUnit* unit, int indent)
{
    out.add("{name=%s", unit && unit->name ? unit->name : "NULL");
    if (!unit) {
        out.add("}");
        return;
    }
    // The signed cast makes kind bytes from 0x80 up negative, so they fail the printable test and
    // are written in hex. The mask below then removes the sign extension: 163 is -93 here and
    // prints as 0xa3.
    int kind = static_cast<int8_t>(unit->kind);
    if (kind >= 32 && kind < 127)
        out.add(", kind='%c'", kind);
    else
        out.add(", kind=0x%02x", unit->kind & 0xff);
    out.add(", instanceNum=%d", unit->instance);
    if (unit->primary)
        out.add(", %*shigher = %p", indent, "", static_cast<const void*>(unit->primary));
    if (unit->properties) {
        out.add(",\n%*sprops = ", indent, "");
        propertyLines(out, unit->properties, indent + 2, false);
    }
    if (unit->library)
        out.add(",\n%*slib = %p {%s}", indent, "", static_cast<const void*>(unit->library),
                unit->library->directory ? unit->library->directory : "");
    out.add("}");
}

// Indents the stderr dumps by four blanks per level.
void indentBy(int level) { std::fprintf(stderr, "%*s", 4 * level, ""); }

}  // namespace

// Adds a code or replaces its entry. It uses the table directly without looking at
// g_registryReady, so libinfoRegistryInitialize has to run first. The strings are copied, so the
// caller keeps its own.
void libinfoRegisterProperty(int code, const char* name, int kind, const char* description)
{
    auto* e = static_cast<RegistryEntry*>(libinfoAlloc(sizeof(RegistryEntry)));
    e->code = code;
    e->kind = kind;
    e->name = libinfoStrdup(name ? name : "");
    e->description = libinfoStrdup(description ? description : "");
    // The new entry serves as the search key, since only its code is compared. A replaced entry is
    // not freed here.
    RegistryEntry* old = static_cast<RegistryEntry*>(htab_find(&g_registry, e));
    if (old)
        htab_replace(&g_registry, old, e);
    else
        htab_insert(&g_registry, e);
}

// Builds the registry from kRegistry. Repeated calls return at once, so codes registered or
// replaced in the meantime are kept.
void libinfoRegistryInitialize()
{
    if (g_registryReady)
        return;
    // The table must be set up before the loop, because libinfoRegisterProperty searches and
    // inserts into it straight away.
    htab_init(&g_registry, entryHash, entryEqual, registryAlloc, registryFree, nullptr, nullptr, 100);
    g_registryReady = true;
    for (const Registration& r : kRegistry)
        libinfoRegisterProperty(r.code, r.name, r.kind, r.description);
}

// Drops the registry, including codes added with libinfoRegisterProperty. A later
// libinfoRegistryInitialize starts again from the built-in rows.
void libinfoRegistryFree()
{
    // The entries live in the libinfo pool, which goes with them.
    if (g_registryReady)
        htab_destroy(&g_registry);
    // Clearing the table and the flag makes later lookups answer "not registered" instead of
    // reading a destroyed table.
    g_registry = htab{};
    g_registryReady = false;
}

// Returns the registry's own string, which the caller must not free or keep beyond the registry.
// NULL means not registered, or registry not initialized.
const char* libinfoPropertyName(int code)
{
    const RegistryEntry* e = findEntry(code);
    return e ? e->name : nullptr;
}

const char* libinfoPropertyDescription(int code)
{
    const RegistryEntry* e = findEntry(code);
    return e ? e->description : nullptr;
}

// Returns the kind column as registered, or -1 for an unknown code. This is separate from
// libinfoCodeKind, which derives a kind from the code without consulting the registry.
int libinfoPropertyRegisteredKind(int code)
{
    const RegistryEntry* e = findEntry(code);
    return e ? e->kind : -1;
}

// Writes the key that starts a record and returns its length without the terminator. Codes below
// 128 are one character. Codes 161 to 254 become "^" and the low seven bits, a printable non-blank
// character: 163 gives "^#". The rest use hex: 256 gives "!s100 ". The buffer needs room for 16
// bytes.
int libinfoEncodeCode(int code, char* buffer)
{
    if (code >= 0 && code < 128) {
        buffer[0] = static_cast<char>(code);
        buffer[1] = '\0';
        return 1;
    }
    if (code >= 161 && code <= 254) {
        buffer[0] = '^';
        buffer[1] = static_cast<char>(code & 0x7f);
        buffer[2] = '\0';
        return 2;
    }
    // The blank is part of the key: it marks the end of the hex digits, so that a value beginning
    // with a digit can follow. The type letter is fixed to s here, whatever kind the code is
    // registered with.
    return std::snprintf(buffer, 16, "%c%c%x ", '!', 's', static_cast<unsigned>(code));
}

// Tells what a record with this code describes, from the code alone. It does not return
// LIBINFO_KIND_INT, because the integer type is carried by the "!i" key and not by the code.
int libinfoCodeKind(int code)
{
    // Zero has to be excluded because strchr would find it as the terminator of either string.
    if (code > 0 && code < 128) {
        if (std::strchr(kPrimaryKinds, code))
            return LIBINFO_KIND_PRIMARY;
        if (std::strchr(kSecondaryKinds, code))
            return LIBINFO_KIND_SECONDARY;
    }
    // This code and the next, 163 and 162 in the registry table, lie inside the range tested
    // below, so they must be picked out before it.
    if (code == LIB_VH_CONTEXT_DECL)
        return LIBINFO_KIND_PRIMARY;
    if (code == LIB_MY_NEW_SECONDARY)
        return LIBINFO_KIND_SECONDARY;
    if (code >= 161 && code <= 254)
        return LIBINFO_KIND_ERRANT_DU;
    return LIBINFO_KIND_STRING;
}

// Splits the key off a record: sets the code and the number of bytes before the value, and returns
// the kind. It reads no more than length bytes, so text needs no terminator. For "!i10a 5" it
// gives code 266, key length 6 and LIBINFO_KIND_INT, leaving "5" as the value.
int libinfoClassifyRecord(const char* text, size_t length, int* code, int* keyLength)
{
    if (length == 0) {
        *code = 0;
        *keyLength = 0;
        return LIBINFO_KIND_ERRANT_PROP;
    }
    unsigned char first = static_cast<unsigned char>(text[0]);
    if (first == '!') {
        // A type letter other than i or s keeps this kind, but the code and key length are still
        // worked out so the record can be skipped or reported.
        int kind = LIBINFO_KIND_ERRANT_PROP;
        if (length > 1 && text[1] == 'i')
            kind = LIBINFO_KIND_INT;
        else if (length > 1 && text[1] == 's')
            kind = LIBINFO_KIND_STRING;
        unsigned value = 0;
        size_t i = 2;
        bool bad = false;
        // The scan goes on to the blank even after a bad digit, so that the key length stays
        // right. The error is reported once per record, and the value keeps the digits read before
        // it.
        for (; i < length && text[i] != ' '; ++i) {
            int d = hexDigit(static_cast<unsigned char>(text[i]));
            if (d < 0) {
                if (!bad)
                    libinfoInternalError(__LINE__);
                bad = true;
            } else if (!bad && value < 0x10000) {
                // Accumulation stops once the value needs more than 16 bits, so it cannot
                // overflow. For "12345" all five digits are taken and the mask below leaves
                // 0x2345.
                value = value * 16 + static_cast<unsigned>(d);
            }
        }
        *code = static_cast<int>(value & 0xffff);
        // Both branches cap the key length at 255. Without a blank the whole record counts as key,
        // up to that cap, and no value remains.
        if (i >= length) {
            // No blank: the key would run past the record.
            libinfoInternalError(__LINE__);
            *keyLength = static_cast<int>(length > 255 ? 255 : length);
        } else {
            *keyLength = static_cast<int>(i + 1 > 255 ? 255 : i + 1);
        }
        return kind;
    }
    if (first == '^') {
        // A lone "^" has no character to add to 128, so the code is 128 and the key is just that
        // one byte.
        if (length < 2) {
            libinfoInternalError(__LINE__);
            *code = 128;
            *keyLength = 1;
            return LIBINFO_KIND_ERRANT_DU;
        }
        *code = static_cast<unsigned char>(text[1]) + 128;
        *keyLength = 2;
        // Same two exceptions as in libinfoCodeKind: "^" followed by a double quote is 34 + 128 =
        // 162, a secondary, and "^#" is 35 + 128 = 163, a primary.
        if (*code == LIB_MY_NEW_SECONDARY)
            return LIBINFO_KIND_SECONDARY;
        if (*code == LIB_VH_CONTEXT_DECL)
            return LIBINFO_KIND_PRIMARY;
        return LIBINFO_KIND_ERRANT_DU;
    }
    *code = first;
    *keyLength = 1;
    if (first < 128 && std::strchr(kPrimaryKinds, first))
        return LIBINFO_KIND_PRIMARY;
    if (first < 128 && std::strchr(kSecondaryKinds, first))
        return LIBINFO_KIND_SECONDARY;
    return LIBINFO_KIND_STRING;
}

// Returns the length the full text needs, as snprintf does; a result of size or more means the
// buffer holds a cut text.
int libinfoPropertyCodeName(int code, char* buffer, size_t size)
{
    Out out{buffer, size};
    codeName(out, code);
    return out.result();
}

// The Text variants drop the length and return the buffer, so that a call can be used directly as
// an argument. With size 0 nothing is written, not even a terminator.
char* libinfoPropertyCodeNameText(int code, char* buffer, size_t size)
{
    libinfoPropertyCodeName(code, buffer, size);
    return buffer;
}

int libinfoFormatPropertyValue(const LibProperty* property, char* buffer, size_t size)
{
    Out out{buffer, size};
    formatValue(out, property);
    return out.result();
}

char* libinfoFormatPropertyValueText(const LibProperty* property, char* buffer, size_t size)
{
    libinfoFormatPropertyValue(property, buffer, size);
    return buffer;
}

int libinfoFormatPropertyList(const LibPropertyCell* list, char* buffer, size_t size, int indent)
{
    Out out{buffer, size};
    // An empty list adds no text, so without this the buffer would keep whatever it held before.
    if (size)
        buffer[0] = '\0';
    propertyLines(out, list, indent, false);
    return out.result();
}

char* libinfoFormatPropertyListText(const LibPropertyCell* list, char* buffer, size_t size, int indent)
{
    libinfoFormatPropertyList(list, buffer, size, indent);
    return buffer;
}

int libinfoFormatDependencies(const LibPropertyCell* list, char* buffer, size_t size, int indent)
{
    Out out{buffer, size};
    // Needed even for a list that has cells, since none of them may be a dependency or version
    // property.
    if (size)
        buffer[0] = '\0';
    propertyLines(out, list, indent, true);
    return out.result();
}

char* libinfoFormatDependenciesText(const LibPropertyCell* list, char* buffer, size_t size, int indent)
{
    libinfoFormatDependencies(list, buffer, size, indent);
    return buffer;
}

// Needs no terminator in advance, unlike the list functions, because unitBrief writes at least the
// braces and a name or NULL.
int libinfoFormatUnitBrief(const LibUnit* unit, char* buffer, size_t size, int indent)
{
    Out out{buffer, size};
    unitBrief(out, unit, indent);
    return out.result();
}

char* libinfoFormatUnitBriefText(const LibUnit* unit, char* buffer, size_t size, int indent)
{
    libinfoFormatUnitBrief(unit, buffer, size, indent);
    return buffer;
}

int libinfoFormatUnit(const LibUnit* unit, char* buffer, size_t size, int indent)
{
    Out out{buffer, size};
    unitFull(out, unit, indent);
    return out.result();
}

char* libinfoFormatUnitText(const LibUnit* unit, char* buffer, size_t size, int indent)
{
    libinfoFormatUnit(unit, buffer, size, indent);
    return buffer;
}

// Prints the full form and a newline. Text beyond 8191 characters is cut without notice, as the
// returned length is not looked at.
void libinfoFormatUnitTo(const LibUnit* unit, FILE* stream)
{
    char buffer[8192];
    libinfoFormatUnit(unit, buffer, sizeof buffer, 2);
    std::fprintf(stream, "%s\n", buffer);
}

void libinfoPrintUnit(const LibUnit* unit) { libinfoFormatUnitTo(unit, stderr); }

// Prints the caller's message, then the brief form of the unit. No newline is put between them, so
// the message acts as a prefix on the same line. A NULL format prints the unit alone.
void libinfoLogUnit(const LibUnit* unit, const char* format, ...)
{
    if (format) {
        va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
    }
    char buffer[8192];
    libinfoFormatUnitBrief(unit, buffer, sizeof buffer, 4);
    std::fprintf(stderr, "%s\n", buffer);
}

// Lists a unit's properties on stdout, unlike the dumps, which use stderr. A positive selector
// lists only that code, 0 lists every code, and a negative one lists every code with its value.
void libinfoPrintProperties(const LibUnit* unit, int selector)
{
    int listed = 0;
    for (const LibPropertyCell* c = unit ? unit->properties : nullptr; c; c = c->next) {
        const LibProperty* p = c->property;
        if (selector > 0 && p->code != selector)
            continue;
        std::printf("PROP ID 0x%02x", p->code);
        if (p->code < 128)
            std::printf(" '%c'", p->code);
        // Values appear only for a negative selector, so asking for one code shows that it is
        // there but not what it holds. Other kinds than string and integer print just their code.
        if (selector < 0) {
            if (p->kind == LIBINFO_KIND_STRING)
                std::printf(" STRVALUE [%s]", libinfoPropertyValue(p));
            else if (p->kind == LIBINFO_KIND_INT)
                std::printf(" INTVALUE [%d]", static_cast<int>(libinfoPropertyIntValue(p)));
        }
        std::printf("\n");
        ++listed;
    }
    // Counts the lines printed, not the whole list, so with a positive selector it tells how often
    // that code occurs. No unit gives 0.
    std::printf("TOTAL %d PROPERTIES\n", listed);
}

// Prints the stored text as it is, not the value that libinfoPropertyValue extracts. Other kinds
// are left out without a line.
void libinfoDumpProperty(const LibProperty* p, int level)
{
    if (!p || (p->kind != LIBINFO_KIND_STRING && p->kind != LIBINFO_KIND_INT))
        return;
    indentBy(level);
    std::fprintf(stderr, "%s\n", p->text);
}

void libinfoDumpPropertyList(const LibPropertyCell* list, int level)
{
    for (const LibPropertyCell* c = list; c; c = c->next)
        libinfoDumpProperty(c->property, level);
}

// Walks the units along next and calls itself for the secondaries of each, one level deeper. The
// numbering starts at 1 again in every list, so a number identifies a unit only among its
// siblings.
void libinfoDumpUnits(const LibUnit* first, int level)
{
    int n = 0;
    for (const LibUnit* u = first; u; u = u->next) {
        ++n;
        indentBy(level);
        std::fprintf(stderr, "du %d \"%s\" %p\n", n, u->name ? u->name : "", static_cast<const void*>(u));
        // The addresses let a reader match these links with the "du" lines of other units and
        // check that the lists are joined up correctly.
        const std::pair<const char*, const void*> links[] = {{"lower", u->firstSecondary},
                                                             {"nxt", u->next},
                                                             {"higher", u->primary},
                                                             {"global props", u->properties}};
        for (const auto& [word, address] : links) {
            indentBy(level + 1);
            std::fprintf(stderr, "%s %p\n", word, address);
        }
        libinfoDumpPropertyList(u->properties, level + 1);
        if (u->firstSecondary)
            libinfoDumpUnits(u->firstSecondary, level + 1);
    }
}

// Dumps the library's own properties first and then its primaries, both at level 1; secondaries
// follow under their primary from level 2.
void libinfoDumpLibrary(const LibInfo* lib)
{
    if (!lib)
        return;
    std::fprintf(stderr, "lib \"%s\"\n", lib->directory ? lib->directory : "");
    libinfoDumpPropertyList(lib->properties, 1);
    libinfoDumpUnits(lib->firstPrimary, 1);
}

// Design-unit lookup and editing.
#include "libstore/libinfo_units.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "base/rbtree.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_registry.h"

namespace {

// One state is shared by all calls and libraries. It holds the outcome of the last primary lookup,
// the switch for optimized secondaries, and the insertion point (current, lastPrimary,
// lastSecondary) after which the next new unit is linked.
struct UnitState {
    int status = LIBINFO_FOUND;
    bool autoOptimized = true;
    LibInfo* current = nullptr;
    LibUnit* lastPrimary = nullptr;
    LibUnit* lastSecondary = nullptr;
    // List that the latest instance copy shares with the unit it was made from.
    LibPropertyCell* sharedList = nullptr;
};

UnitState& us()
{
    static UnitState s;
    return s;
}

// Mirrors the choice in libinfoNewUnit: a name that points just past the key in the raw record is
// borrowed from that record and must not be freed on its own.
bool ownsName(const LibUnit* unit)
{
    return unit->name && !(unit->raw && unit->name == unit->raw->text + unit->raw->keyLength);
}

RBtree* treeFor(LibInfo* lib, int kind)
{
    return libinfoIsSpiceTreeKind(kind) ? lib->spiceTree : lib->unitTree;
}

// The test for 0 is needed because strchr also finds the terminating NUL. This set and the next
// one differ: ':' and 's' are only here, 'U' only there.
bool isVerilogLookupKind(int kind) { return std::strchr("4:JXYsv~", kind) != nullptr && kind != 0; }

bool hasVerilogSecondaryName(int kind) { return std::strchr("4JUXYv~", kind) != nullptr && kind != 0; }

// Returns 0 for a primary kind that has no optimized form, which makes
// libinfoCreateOptimizedSecondary refuse it.
int optimizedKind(int primaryKind)
{
    switch (primaryKind) {
    case '4': return '5';
    case 'J': return 'H';
    case 'U': return 'u';
    case 'X': return '6';
    case 'Y': return 'W';
    case 'v': return 'q';
    case '~': return '~';
    default: return 0;
    }
}

// Step 3 of the primary lookup: the chain starting at the tree's unit.
LibUnit* acceptInChain(LibUnit* head, const char* name, int exact, bool partner, LibUnitAcceptFn accept,
                       void* arg)
{
    // The accept function is told when it sees the last unit of the chain, so it can settle for
    // that one.
    for (LibUnit* u = head; u; u = u->nextHomonym)
        if (accept(u, name, u->nextHomonym == nullptr, arg))
            return u;
    // A lone unit is returned even though accept refused it. With only "top" registered, an
    // inexact search for "TOP" yields it; with "top" and "Top" the choice is unclear and the
    // status becomes LIBINFO_NOT_EXACT. A partner match passes in exact mode too, because its last
    // character differs from the name asked for.
    if (!head->nextHomonym && (!exact || partner))
        return head;
    us().status = LIBINFO_NOT_EXACT;
    return nullptr;
}

// The copy gets no raw record, so its name is an own copy that does not depend on the source
// library. Secondaries are not copied.
LibUnit* makePrimaryCopy(LibInfo* target, const LibUnit* from)
{
    LibUnit* n = libinfoNewUnit(from->name, from->kind, nullptr);
    n->fromFile = from->fromFile;
    libinfoRegisterUnit(target, n);
    n->next = target->firstPrimary;
    target->firstPrimary = n;
    n->properties = libinfoCopyProperties(target, from->properties);
    return n;
}

}  // namespace

// Two names starting with a backslash are compared with case, all other pairs without: "Foo"
// equals "foo", but "\Foo " and "\foo " differ.
int libinfoNameCompare(const char* a, const char* b)
{
    if (a[0] == '\\' && b[0] == '\\')
        return std::strcmp(a, b);
    return strcasecmp(a, b);
}

// The key is a plain name and the item a unit, in this order; swapping them would misread both
// pointers.
int libinfoUnitNameCompare(const void* key, const void* item)
{
    return libinfoNameCompare(static_cast<const char*>(key), static_cast<const LibUnit*>(item)->name);
}

bool libinfoUnitNameEquals(const LibUnit* unit, const char* name, bool, void*)
{
    return unit && unit->name && name && std::strcmp(unit->name, name) == 0;
}

bool libinfoIsSpiceTreeKind(int kind) { return kind == LIB_SPICE_DU_NEXTGEN; }

// Describes the last libinfoFindPrimary call, including calls made inside other functions. A
// missing secondary leaves it at LIBINFO_FOUND, so a null unit alone does not mean the primary is
// missing.
int libinfoLookupStatus() { return us().status; }

// Tries the name as given in both trees, then, for a name starting with a backslash, the bare name
// (inexact searches only), and last the name with its other end character. The later steps search
// the unit tree only.
LibUnit* libinfoFindPrimary(LibInfo* lib, const char* name, int exact, LibUnitAcceptFn accept, void* arg)
{
    UnitState& s = us();
    s.status = LIBINFO_FOUND;
    if (!lib) {
        s.status = LIBINFO_NO_LIBRARY;
        return nullptr;
    }
    if (!name) {
        s.status = LIBINFO_NOT_FOUND;
        return nullptr;
    }
    if (!accept)
        accept = libinfoUnitNameEquals;
    auto* head = static_cast<LibUnit*>(RBfind(lib->unitTree, name));
    // The second tree is asked only when the first has no such name, so a unit in the first hides
    // one of equal name in the second.
    if (!head)
        head = static_cast<LibUnit*>(RBfind(lib->spiceTree, name));
    if (head)
        return acceptInChain(head, name, exact, false, accept, arg);
    if (name[0] != '\\') {
        s.status = LIBINFO_NOT_FOUND;
        return nullptr;
    }
    size_t n = std::strlen(name);
    if (!exact) {
        // Strips the backslash and the end character: "\abc " becomes "abc". A lone backslash
        // gives an empty name.
        std::string bare = n >= 2 ? std::string(name + 1, n - 2) : std::string();
        auto* chain = static_cast<LibUnit*>(RBfind(lib->unitTree, bare.c_str()));
        if (chain) {
            for (LibUnit* u = chain; u; u = u->nextHomonym) {
                if (!accept(u, bare.c_str(), u->nextHomonym == nullptr, arg))
                    continue;
                // The first accepted unit decides. If its kind is not in the set, the search ends
                // with LIBINFO_WRONG_KIND and later homonyms are not tried.
                if (isVerilogLookupKind(u->kind))
                    return u;
                s.status = LIBINFO_WRONG_KIND;
                return nullptr;
            }
            // Once the bare name is in the tree, a refusal by the whole chain is final and the
            // partner form is not tried.
            s.status = LIBINFO_NOT_FOUND;
            return nullptr;
        }
    }
    std::string partner(name);
    // The two forms of an escaped name end in a space or in a backslash: "\abc " is looked up as
    // "\abc\", and the reverse. The name is not empty here, as its first character was just
    // tested.
    partner.back() = partner.back() == ' ' ? '\\' : ' ';
    auto* found = static_cast<LibUnit*>(RBfind(lib->unitTree, partner.c_str()));
    if (!found) {
        s.status = LIBINFO_NOT_FOUND;
        return nullptr;
    }
    return acceptInChain(found, name, exact, true, accept, arg);
}

// A null secondary name means the primary itself. For kinds in the Verilog set "verilog" also
// means the primary and other names must match with case; LIB_OPT_DESIGN gives the primary for any
// name; the rest use libinfoNameCompare and skip instance copies.
LibUnit* libinfoFindSecondary(LibUnit* primary, const char* secondary)
{
    if (!primary || !secondary)
        return primary;
    if (hasVerilogSecondaryName(primary->kind)) {
        if (std::strcmp(secondary, "verilog") == 0)
            return primary;
        for (LibUnit* s = primary->firstSecondary; s; s = s->next)
            if (std::strcmp(s->name, secondary) == 0)
                return s;
        return nullptr;
    }
    if (primary->kind == LIB_OPT_DESIGN)
        return primary;
    for (LibUnit* s = primary->firstSecondary; s; s = s->next)
        if (s->instance == 0 && libinfoNameCompare(s->name, secondary) == 0)
            return s;
    return nullptr;
}

LibUnit* libinfoFindSecondaryExact(LibUnit* primary, const char* name)
{
    if (!primary || !name)
        return nullptr;
    for (LibUnit* s = primary->firstSecondary; s; s = s->next)
        if (std::strcmp(s->name, name) == 0)
            return s;
    return nullptr;
}

namespace {

// A lookup can change the library: when a secondary starting with "fast" or "synth" is missing and
// the switch is on, it is created and then searched again. That also moves the insertion point.
LibUnit* findUnit(LibInfo* lib, const char* name, const char* secondary, int exact)
{
    LibUnit* primary = libinfoFindPrimary(lib, name, exact, libinfoUnitNameEquals, nullptr);
    if (!primary || !secondary)
        return primary;
    LibUnit* found = libinfoFindSecondary(primary, secondary);
    if (!found && us().autoOptimized && secondary[0] &&
        (std::strncmp(secondary, "fast", 4) == 0 || std::strncmp(secondary, "synth", 5) == 0) &&
        libinfoCreateOptimizedSecondary(primary, secondary))
        found = libinfoFindSecondary(primary, secondary);
    return found;
}

}  // namespace

LibUnit* libinfoFindUnit(LibInfo* lib, const char* name, const char* secondary)
{
    return findUnit(lib, name, secondary, 0);
}

LibUnit* libinfoLookupUnit(LibInfo* lib, const char* name, const char* secondary)
{
    return findUnit(lib, name, secondary, 0);
}

LibUnit* libinfoFindUnitExact(LibInfo* lib, const char* name, const char* secondary)
{
    return findUnit(lib, name, secondary, 1);
}

// An empty secondary name means the primary here, while libinfoFindUnitExact searches for a
// secondary with that empty name.
LibUnit* libinfoFindUnitStrict(LibInfo* lib, const char* name, const char* secondary)
{
    return findUnit(lib, name, secondary && secondary[0] ? secondary : nullptr, 1);
}

// Instance 0 is an ordinary lookup. Any other number returns the existing copy with that number or
// makes one: a configuration is copied as a primary, everything else as a secondary of the same
// primary.
LibUnit* libinfoFindInstance(LibInfo* lib, const char* name, const char* secondary, int instance, int exact)
{
    if (instance == 0)
        return exact ? libinfoFindUnitStrict(lib, name, secondary) : libinfoFindUnit(lib, name, secondary);
    LibUnit* primary = libinfoFindPrimary(lib, name, exact, libinfoUnitNameEquals, nullptr);
    if (!primary)
        return nullptr;
    UnitState& s = us();
    // Clears the point first, so that an early return does not leave the one of an earlier call.
    libinfoSetInsertionPoint(lib, nullptr, nullptr);
    if (primary->kind != LIB_CONFIG) {
        LibUnit* named = libinfoFindSecondary(primary, secondary);
        if (!named)
            return nullptr;
        for (LibUnit* u = primary->firstSecondary; u; u = u->next)
            if (u->instance == instance && libinfoNameCompare(u->name, named->name) == 0)
                return u;
        // With the last secondary as insertion point the copy goes to the end of the list; a
        // primary without secondaries leaves it null and the copy becomes the first.
        LibUnit* last = primary->firstSecondary;
        while (last && last->next)
            last = last->next;
        libinfoSetInsertionPoint(lib, primary, last);
        LibUnit* copy = libinfoNewSecondaryAfter(named->kind, named->name);
        copy->instance = instance;
        // Both units now point to the same cells and no reference count is raised, so the list
        // must be released through one of them only.
        copy->properties = named->properties;
        s.sharedList = named->properties;
        return copy;
    }
    for (LibUnit* u = lib->firstPrimary; u; u = u->next)
        if (u->instance == instance && libinfoNameCompare(u->name, primary->name) == 0)
            return u;
    libinfoSetInsertionPoint(lib, primary, nullptr);
    // The copy is linked into the library's list but not registered in a tree, so
    // libinfoFindPrimary does not return it; the loop above finds it again.
    LibUnit* copy = libinfoNewPrimaryAfter(primary->kind, primary->name);
    copy->instance = instance;
    copy->properties = primary->properties;
    s.sharedList = primary->properties;
    return copy;
}

// Only name, kind and raw are assigned, so code that follows next, nextHomonym or firstSecondary
// relies on libinfoAlloc giving zeroed memory. A borrowed name requires that raw outlives the
// unit.
LibUnit* libinfoNewUnit(const char* name, int kind, LibProperty* raw)
{
    auto* unit = static_cast<LibUnit*>(libinfoAlloc(sizeof(LibUnit)));
    if (raw && name && name == raw->text + raw->keyLength)
        unit->name = const_cast<char*>(name);
    else
        unit->name = libinfoStrdup(name ? name : "");
    unit->kind = kind;
    unit->raw = raw;
    return unit;
}

LibUnit* libinfoCreateUnit(const char* name, int kind) { return libinfoNewUnit(name, kind, nullptr); }

void libinfoSetInsertionPoint(LibInfo* lib, LibUnit* lastPrimary, LibUnit* lastSecondary)
{
    UnitState& s = us();
    s.current = lib;
    s.lastPrimary = lastPrimary;
    s.lastSecondary = lastSecondary;
}

LibPropertyCell* libinfoLastSharedList() { return us().sharedList; }

// Becomes the insertion point itself, so successive calls keep their order. Without a previous
// primary the unit goes to the front of the current library's list. Registering it by name is left
// to the caller.
LibUnit* libinfoNewPrimaryAfter(int kind, const char* name)
{
    UnitState& s = us();
    LibUnit* unit = libinfoNewUnit(name, kind, nullptr);
    unit->library = s.current;
    if (s.lastPrimary) {
        unit->next = s.lastPrimary->next;
        s.lastPrimary->next = unit;
    } else if (s.current) {
        unit->next = s.current->firstPrimary;
        s.current->firstPrimary = unit;
    }
    s.lastPrimary = unit;
    // Secondaries created next belong to the new primary, so the old position in another primary's
    // list must go.
    s.lastSecondary = nullptr;
    return unit;
}

// The unit belongs to the primary of the insertion point; with no lastSecondary it becomes the
// first of that primary, otherwise it follows lastSecondary.
LibUnit* libinfoNewSecondaryAfter(int kind, const char* name)
{
    UnitState& s = us();
    LibUnit* unit = libinfoNewUnit(name, kind, nullptr);
    unit->library = s.current;
    unit->primary = s.lastPrimary;
    if (s.lastSecondary) {
        unit->next = s.lastSecondary->next;
        s.lastSecondary->next = unit;
    } else if (s.lastPrimary) {
        unit->next = s.lastPrimary->firstSecondary;
        s.lastPrimary->firstSecondary = unit;
    }
    s.lastSecondary = unit;
    return unit;
}

// Enters the unit in a name tree; the library's list of primaries is not touched. The unit must
// not be in the tree already, or it would be linked to itself and the loop below would not end.
void libinfoRegisterUnit(LibInfo* lib, LibUnit* unit)
{
    if (!lib || !unit)
        return;
    void** existing = RBinsert(treeFor(lib, unit->kind), unit->name, unit);
    if (existing) {
        // The newest unit becomes the head of the chain, so searches offer it to accept before its
        // older homonyms.
        unit->nextHomonym = static_cast<LibUnit*>(*existing);
        *existing = unit;
    }
    for (LibUnit* u = unit; u; u = u->nextHomonym) {
        u->library = lib;
        for (LibUnit* sec = u->firstSecondary; sec; sec = sec->next)
            sec->library = lib;
    }
}

void libinfoReregisterUnit(LibUnit* unit)
{
    if (unit)
        libinfoRegisterUnit(unit->library, unit);
}

// The secondary must not be in another list, as its next link is overwritten. The insertion point
// stays where it was.
void libinfoAttachSecondary(LibUnit* primary, LibUnit* secondary)
{
    if (!primary || !secondary)
        return;
    secondary->next = primary->firstSecondary;
    primary->firstSecondary = secondary;
    secondary->primary = primary;
    secondary->library = primary->library;
}

// Order matters because the secondary searches return the first match. A unit that is not in its
// primary's list is left as it is.
void libinfoMoveSecondaryFirst(LibUnit* secondary)
{
    LibUnit* primary = secondary ? secondary->primary : nullptr;
    if (!primary || primary->firstSecondary == secondary)
        return;
    for (LibUnit** link = &primary->firstSecondary; *link; link = &(*link)->next) {
        if (*link == secondary) {
            *link = secondary->next;
            secondary->next = primary->firstSecondary;
            primary->firstSecondary = secondary;
            return;
        }
    }
}

// Unlinks the unit from its list and name tree, then frees the record and its own name.
// Secondaries of a primary are not deleted, so they must be removed or handed to another primary
// first.
void libinfoDeleteUnit(LibUnit* unit)
{
    if (!unit)
        return;
    LibInfo* lib = unit->library;
    if (unit->primary) {
        for (LibUnit** link = &unit->primary->firstSecondary; *link; link = &(*link)->next) {
            if (*link == unit) {
                *link = unit->next;
                break;
            }
        }
    } else if (lib) {
        for (LibUnit** link = &lib->firstPrimary; *link; link = &(*link)->next) {
            if (*link == unit) {
                *link = unit->next;
                break;
            }
        }
        RBtree* tree = treeFor(lib, unit->kind);
        RBnode* node = RBfind_node(tree, unit->name);
        if (node && node != RBnil_node()) {
            // As head of the chain the unit passes the tree node to its next homonym, and the node
            // goes away only with the last one. An unregistered unit, such as an instance copy,
            // matches neither here nor in the chain and leaves the tree unchanged.
            if (node->item == unit) {
                if (unit->nextHomonym)
                    node->item = unit->nextHomonym;
                else
                    RBdelete(tree, unit->name);
            } else {
                for (auto* u = static_cast<LibUnit*>(node->item); u; u = u->nextHomonym) {
                    if (u->nextHomonym == unit) {
                        u->nextHomonym = unit->nextHomonym;
                        break;
                    }
                }
            }
        }
    }
    UnitState& s = us();
    // The insertion point must not keep a freed unit, or the next creation would link through it.
    if (s.lastPrimary == unit)
        s.lastPrimary = nullptr;
    if (s.lastSecondary == unit)
        s.lastSecondary = nullptr;
    // The name is freed this late because the tree search above still needs it.
    if (ownsName(unit))
        libinfoFree(unit->name);
    libinfoFree(unit);
}

void libinfoDeleteSecondaries(LibUnit* primary)
{
    while (primary && primary->firstSecondary)
        libinfoDeleteUnit(primary->firstSecondary);
}

// Copying a primary replaces the one in the target but keeps the target's secondaries; copying a
// secondary creates the primary if the target lacks it.
void libinfoCopyUnit(LibInfo* target, LibUnit* unit)
{
    if (!target || !unit || unit->library == target)
        return;
    LibUnit* p = unit->primary ? unit->primary : unit;
    LibUnit* r = libinfoFindPrimary(target, p->name, 0, libinfoUnitNameEquals, nullptr);
    if (unit == p) {
        LibUnit* keptSecondaries = nullptr;
        if (r) {
            keptSecondaries = r->firstSecondary;
            r->firstSecondary = nullptr;
            // The old primary goes before the copy is registered, so the copy does not end up as
            // its homonym.
            libinfoDeleteUnit(r);
        }
        LibUnit* n = makePrimaryCopy(target, p);
        n->firstSecondary = keptSecondaries;
        for (LibUnit* sec = keptSecondaries; sec; sec = sec->next) {
            sec->primary = n;
            sec->library = target;
        }
        return;
    }
    LibUnit* primary = r ? r : makePrimaryCopy(target, p);
    LibUnit* copy = libinfoNewUnit(unit->name, unit->kind, nullptr);
    copy->properties = libinfoCopyProperties(target, unit->properties);
    copy->fromFile = unit->fromFile;
    copy->primary = primary;
    copy->library = target;
    // This lookup may itself create an optimized secondary, for example for a name starting with
    // "fast"; the copy then replaces it below.
    LibUnit* old = libinfoFindUnit(target, primary->name, unit->name);
    // The lookup can return the primary itself, as for "verilog", or a unit under another homonym;
    // neither may be replaced here.
    if (old && old != primary && old->primary == primary) {
        for (LibUnit** link = &primary->firstSecondary; *link; link = &(*link)->next) {
            if (*link == old) {
                // The copy takes the place of the old unit, so the order of the secondaries is
                // kept.
                copy->next = old->next;
                *link = copy;
                break;
            }
        }
        old->primary = nullptr;  // already unlinked: free the record alone
        old->library = nullptr;
        libinfoDeleteUnit(old);
        return;
    }
    copy->next = primary->firstSecondary;
    primary->firstSecondary = copy;
}

// The new unit becomes the first secondary and also the insertion point.
bool libinfoCreateOptimizedSecondary(LibUnit* primary, const char* name)
{
    int kind = primary ? optimizedKind(primary->kind) : 0;
    if (!kind)
        return false;
    libinfoSetInsertionPoint(primary->library, primary, nullptr);
    libinfoNewSecondaryAfter(kind, name);
    return true;
}

void libinfoSetAutoOptimizedSecondaries(int on) { us().autoOptimized = on != 0; }

int libinfoAutoOptimizedSecondaries() { return us().autoOptimized ? 1 : 0; }

void libinfoUnitsReset() { us() = UnitState{}; }

// To be called before a library is freed, so that the shared state holds no pointers into it; the
// state of another current library is kept.
void libinfoUnitsForget(const LibInfo* lib)
{
    UnitState& s = us();
    if (s.current == lib) {
        s.current = nullptr;
        s.lastPrimary = nullptr;
        s.lastSecondary = nullptr;
        s.sharedList = nullptr;
    }
}

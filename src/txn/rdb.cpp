// Class and access-object registry: entries by type id and by name, instance lists with a
// bucket hash for busy types, reference texts and the trace.
#include "txn/rdb.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "types/type_desc.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_meta_links.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// Keeps a registry of class and access types and, in debug mode, of the objects of each type, and
// converts between object ids, types, objects and reference texts. Registration makes an entry and
// files it by name and by type id. Managing an object splits its 64-bit id into type index and
// instance key, finds the entry by the index and files a node in a descending list, a key map and,
// for busy types, buckets; the three must agree. Types come first, all with counted ids or all
// with given ids; class derivation is linked once, on demand.
constexpr int kArrayStep = 1024;
// A type gets its bucket table when its count of objects first exceeds this, that is at 1025.
constexpr int kHashThreshold = 1024;
constexpr uint32_t kBuckets = 16384;  // indexed by key low & 0x3FFF

}  // namespace

// One kept object, linked into two lists at once: the entry's list, where next leads to a smaller
// key and prev to a larger one, and, once the type has a hash, the list of its bucket. The two key
// words together are the instance number from the object's id.
struct RdbNode {
    uint32_t keyLow = 0;
    uint32_t keyHigh = 0;
    RdbNode* next = nullptr;
    RdbNode* prev = nullptr;
    RdbNode* bucketNext = nullptr;
    RdbNode* bucketPrev = nullptr;  // unlinking from a bucket without a walk
    // Not owned by the node. Freeing a node leaves the object alone, and rdb_release_objects sets
    // this to null when it hands the object over.
    void* object = nullptr;
};

// The type library tells whether an access value has an object child by the entry flags of
// the entry its access type links to, read at ten words into the record: the entry keeps
// them there.
struct RdbEntryHead {
    void* reserved[10] = {};
    uint32_t flags = 0;  // bit 0 the registration flag, bit 3 objects managed
};
static_assert(offsetof(RdbEntryHead, flags) == 10 * sizeof(void*));

// One registered type with its kept objects. The list at head, the map order and, once built, the
// hash hold the same nodes, so an insertion or removal has to change them together. The list is
// the one that owns the nodes.
struct RdbEntry {
    RdbEntryHead link;  // first: the link of an access type points here
    int kind = 0;
    type_desc* type = nullptr;
    std::string typeName;
    // Says whether resolvedName counts. It is set from the source name given at registration, or
    // by insertEntry when two entries share a type name.
    bool hasResolved = false;
    std::string resolvedName;
    RdbNode* head = nullptr;
    std::unique_ptr<RdbNode*[]> hash;
    // Key -> node, so that placing a key in the descending list takes a lookup instead of
    // a walk along a list that may hold millions of objects.
    std::map<uint64_t, RdbNode*> order;
    RdbEntry* sameName = nullptr;      // next older entry of the same name
    std::vector<RdbEntry*> derived;    // entries of the classes that extend this one, newest first
    std::vector<uint64_t> references;  // instance numbers noted from reference texts, ascending
    int32_t typeId = 0;
    // unmanage leaves this alone, so a number at or below it that has no node is read as a
    // destroyed object.
    uint32_t highestInstance = 0;
    // total only grows, now goes down again in unmanage, and peak is the largest now reached.
    int64_t total = 0, now = 0, peak = 0;
};

// The registry itself. entries owns the records; entryById, byName, the sameName chains and the
// derived lists hold plain pointers to them. Those stay good when the vector grows, because each
// record is allocated on its own.
struct RDB {
    std::string name;
    std::vector<std::unique_ptr<RdbEntry>> entries;  // registration order
    // Name tree: items keyed by the lower-case name; each item the newest entry of its
    // name under the compare rule, older ones chained behind it.
    std::unordered_map<std::string, std::vector<RdbEntry*>> byName;
    // Indexed by type id and always resized together with entryById. Ids that are not in use hold
    // null in both.
    std::vector<type_desc*> typeArray;
    std::vector<RdbEntry*> entryById;
    int classDebug = 0;
    int accessDebug = 0;
    int32_t highestTypeId = 0;
    // Goes up before it is used as an id, so the ids that rdb_register_type hands out begin at 1
    // and 0 is free to mean "no type".
    int32_t entryCounter = 0;
    int64_t managedNow = 0, managedPeak = 0, managedTotal = 0;
    int32_t classTypeCount = 0;
    int64_t classNow = 0, classPeak = 0, classTotal = 0;
    int32_t accessTypeCount = 0;
    int64_t accessNow = 0, accessPeak = 0, accessTotal = 0;
    int trace = 0;
    FILE* traceFile = nullptr;
    bool ownsTraceFile = false;
    // True when the last trace piece ended with a newline, so that the next one gets the prefix.
    bool lineStart = true;
    uint32_t flags = 0;
    // Objects held for their owner without being managed (released with the registry).
    std::vector<void*> kept;
};

namespace {

bool g_enabled = true;
// Outcome of the latest rdb_entry_of_name in the whole process, not per registry. It has to be
// read before the next lookup by name, and the functions that take reference texts make such
// lookups too.
bool g_ambiguous = false;

constexpr uint32_t kFlagFinalized = 0x1;
// This flag and the next record which way types are registered. The first success sets one of them
// and the other register function then refuses, since ids drawn from the counter could collide
// with ids chosen by the caller.
constexpr uint32_t kFlagResolved = 0x2;
constexpr uint32_t kFlagUnresolved = 0x4;
constexpr uint32_t kFlagChanged = 0x40;
constexpr uint32_t kEntryManaged = 0x8;

// A null string gives an empty one. The cast to unsigned char matters because tolower is undefined
// for negative char values other than EOF.
std::string lower(const char* s)
{
    std::string out(s ? s : "");
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Writes one piece of trace text. A trace line may be built by several calls, as unmanage does, so
// the prefix is added only after a piece that ended with a newline. Prefix and piece together are
// cut at 255 characters. The flush after each piece means that text already traced is not lost if
// the process stops abruptly.
void traceV(RDB* r, const char* fmt, va_list ap)
{
    if (!r || !r->trace || !r->traceFile)
        return;
    char line[256];
    int used = 0;
    if (r->lineStart) {
        used = std::snprintf(line, sizeof line, "RDB[%s:%s] ", "tarrow",
                             r->name.empty() ? "?" : r->name.c_str());
        if (used < 0)
            used = 0;
        // snprintf returns the length it wanted to write, which a long registry name can push past
        // the buffer. Stopping at 255 leaves one byte for the terminator that the next call
        // writes.
        if (used > 255)
            used = 255;
    }
    std::vsnprintf(line + used, sizeof line - static_cast<size_t>(used), fmt, ap);
    const size_t len = std::strlen(line);
    r->lineStart = len > 0 && line[len - 1] == '\n';
    std::fputs(line, r->traceFile);
    std::fflush(r->traceFile);
}

[[gnu::format(printf, 2, 3)]] void rdbTrace(RDB* r, const char* fmt, ...)
{
    if (!r || !r->trace)
        return;
    va_list ap;
    va_start(ap, fmt);
    traceV(r, fmt, ap);
    va_end(ap);
}

bool isClassKind(const type_desc* t) { return t && (t->kind == TD_REF || t->kind == TD_IREF); }
bool isAccess(const type_desc* t) { return t && t->kind == TD_ACCESS; }

// The compare rule of the name tree: access entries with plain names match without
// regard to case; everything else byte by byte.
bool nameMatches(const RdbEntry* stored, const char* name)
{
    // The rule depends on the stored entry alone, not on the name asked for. A leading backslash
    // marks a VHDL extended identifier, where case counts, and an entry whose resolved name is a
    // path is also compared exactly.
    const bool caseBlind = stored->kind == RDB_VH_ACCESS_ENTRY && stored->typeName[0] != '\\' &&
                           (!stored->hasResolved || stored->resolvedName[0] != '/');
    return caseBlind ? strcasecmp(stored->typeName.c_str(), name) == 0 : stored->typeName == name;
}

// Returns the place that holds the entry, not the entry, so that insertEntry can put a newer one
// in front. The lower-case key only groups candidates: classes Pkt and pkt share one item list and
// nameMatches tells them apart. The place is good only until the name tree gets another entry.
RdbEntry** findItemSlot(RDB* r, const char* name)
{
    auto it = r->byName.find(lower(name));
    if (it == r->byName.end())
        return nullptr;
    for (RdbEntry*& e : it->second)
        if (nameMatches(e, name))
            return &e;
    return nullptr;
}

// Builds the name that tells equally named types apart. An access type ptr in scope /top/pkg gives
// /top/pkg/ptr, in the root scope / it gives /ptr without a doubled slash, and with no scope just
// ptr. A class gives the path of its symbol.
std::string typeFullName(const type_desc* t)
{
    if (isAccess(t)) {
        std::string path;
        if (t->low.p)
            path = ObjGetPath(static_cast<ZvxObj*>(t->low.p), 0);
        if (!path.empty() && path != "/")
            path += "/";
        return path + rdb_type_name(t);
    }
    if (isClassKind(t) && t->high.p)
        return ObjGetPath(static_cast<ZvxObj*>(t->high.p), 0);
    return rdb_type_name(t);
}

// Creates the entry and hands it to the registry, but does not make it findable by name or id;
// insertEntry must follow. A typeId of 0 takes the counter's value. The checks for kind, range and
// duplicates belong to the two register functions.
RdbEntry* makeEntry(RDB* r, type_desc* type, int32_t typeId, const char* sourceName, int flag)
{
    auto owned = std::make_unique<RdbEntry>();
    RdbEntry* e = owned.get();
    ++r->entryCounter;
    e->type = type;
    e->typeName = rdb_type_name(type);
    if (sourceName && *sourceName) {
        e->hasResolved = true;
        e->resolvedName = sourceName;
    }
    e->typeId = typeId ? typeId : r->entryCounter;
    e->link.flags = flag ? 1u : 0u;
    if (isAccess(type)) {
        e->kind = RDB_VH_ACCESS_ENTRY;
        // Links the descriptor back to its entry. rdb_entry_of_type recognises an access type by
        // this pointer, and the entry flags are read through it, which is why link has to stay the
        // first member.
        type->high.p = e;
        ++r->accessTypeCount;
        if (r->accessDebug)
            e->link.flags |= kEntryManaged;
    } else {
        e->kind = type->kind == TD_IREF ? RDB_SV_INTERFACE_CLASS_ENTRY : RDB_SV_CLASS_ENTRY;
        ++r->classTypeCount;
    }
    r->entries.push_back(std::move(owned));
    return e;
}

// Files an entry under its name and its type id. When the name is taken, both entries get a
// resolved name unless they have one, and the new entry goes in front with the older one chained
// behind it. A chained name no longer answers plain lookups, so the resolved names are what
// distinguishes the two.
void insertEntry(RDB* r, RdbEntry* e)
{
    rdbTrace(r, "   rdb_entry_insert( name=%s )\n", e->typeName.c_str());
    if (RdbEntry** slot = findItemSlot(r, e->typeName.c_str())) {
        RdbEntry* old = *slot;
        if (!old->hasResolved) {
            old->hasResolved = true;
            old->resolvedName = typeFullName(old->type);
            rdbTrace(r, "      conflict: resolving existing entry to \"%s\"\n", old->resolvedName.c_str());
        }
        if (!e->hasResolved) {
            e->hasResolved = true;
            e->resolvedName = typeFullName(e->type);
            rdbTrace(r, "      conflict: resolving new entry to \"%s\"\n", e->resolvedName.c_str());
        }
        e->sameName = old;
        *slot = e;
    } else {
        r->byName[lower(e->typeName.c_str())].push_back(e);
    }
    rdbTrace(r, "   rdb_entry_register_type( type_id=%d )\n", e->typeId);
    if (e->typeId >= static_cast<int32_t>(r->typeArray.size())) {
        // Rounds up to the next multiple of 1024 above the id: id 5 gives 1024 places, id 1024
        // gives 2048 and id 2500 gives 3072. The id itself is therefore always a legal index
        // afterwards.
        const size_t size = static_cast<size_t>(e->typeId / kArrayStep * kArrayStep + kArrayStep);
        rdbTrace(r, "   rdb_entry_register_type: increasing type_array_size to %d\n", static_cast<int>(size));
        r->typeArray.resize(size, nullptr);
        r->entryById.resize(size, nullptr);
    }
    r->typeArray[static_cast<size_t>(e->typeId)] = e->type;
    r->entryById[static_cast<size_t>(e->typeId)] = e;
    if (e->typeId > r->highestTypeId)
        r->highestTypeId = e->typeId;
}

// For teardown only: order and the hash still point at the freed nodes afterwards. The next
// pointer is read before the node goes.
void freeNodes(RdbEntry* e)
{
    for (RdbNode* n = e->head; n;) {
        RdbNode* next = n->next;
        std::unique_ptr<RdbNode> drop(n);
        n = next;
    }
    e->head = nullptr;
}

// Index 0, a negative index, one past the array and an id nobody registered all give null, so
// callers need a single test.
RdbEntry* entryOfIndex(RDB* r, int32_t index)
{
    if (!r || index <= 0 || index >= static_cast<int32_t>(r->entryById.size()))
        return nullptr;
    return r->entryById[static_cast<size_t>(index)];
}

// Both key words must match; a key of 0 finds nothing. The key map gives the node the
// bucket or list walk would find, without walking a bucket of a type with a million
// instances.
RdbNode* findNode(const RdbEntry* e, uint32_t low, uint32_t high)
{
    if (!e || (low == 0 && high == 0))
        return nullptr;
    auto it = e->order.find((uint64_t{high} << 32) | low);
    return it == e->order.end() ? nullptr : it->second;
}

// Puts the node at the front of the bucket chosen by the low 14 bits of its key; keys 3 and 16387
// share bucket 3. Order inside a bucket carries no meaning, and the hash must exist already.
void bucketPush(RdbEntry* e, RdbNode* n)
{
    RdbNode*& bucket = e->hash[n->keyLow & (kBuckets - 1)];
    n->bucketPrev = nullptr;
    n->bucketNext = bucket;
    if (bucket)
        bucket->bucketPrev = n;
    bucket = n;
}

void buildHash(RdbEntry* e)
{
    e->hash = std::make_unique<RdbNode*[]>(kBuckets);
    for (RdbNode* n = e->head; n; n = n->next)
        bucketPush(e, n);
}

void doidText(char* out, size_t size, uint64_t v) { std::snprintf(out, size, "%" PRIu64, v); }

// Records a new object under its id and returns its node. Null comes back when debug mode for this
// sort of object is off, when the type is unknown or of the other sort, and when the instance key
// is 0; in that last case the object is still counted. The object pointer is stored, not owned.
RdbNode* manage(RDB* r, uint64_t doid, void* object, bool access)
{
    if (!r)
        return nullptr;
    const int32_t index = rdb_doid_type_index(doid);
    const uint32_t low = rdb_doid_key_low(doid), high = rdb_doid_key_high(doid);
    RdbEntry* e = entryOfIndex(r, index);
    // Done before the mode test, so the mark also follows ids that get no node. rdb_note_reference
    // compares with it whether or not debug mode is on.
    if (e && (high != 0 || low > e->highestInstance))
        e->highestInstance = low;
    char dec[24], hex[24];
    doidText(dec, sizeof dec, doid);
    std::snprintf(hex, sizeof hex, "%" PRIx64, doid);
    rdbTrace(r, access ? "rdb_manage_access_object (%p)" : "rdb_manage_class_item (%p)", object);
    const bool mode = access ? r->accessDebug != 0 : r->classDebug != 0;
    if (!mode) {
        rdbTrace(r, " : assigned id (%s=0x%s) [** not managed **]\n", dec, hex);
        return nullptr;
    }
    const bool kindOk = e && (access ? e->kind == RDB_VH_ACCESS_ENTRY : e->kind != RDB_VH_ACCESS_ENTRY);
    if (!kindOk) {
        rdbTrace(r,
                 access ? " : assigned id (%s=0x%s) for unregistered access type: %s\n"
                        : " : assigned id (%s=0x%s) for unregistered class type: %s\n",
                 dec, hex, e ? e->typeName.c_str() : "<NULL>");
        return nullptr;
    }
    rdbTrace(r, " : assigned id (%s=0x%s)\n", dec, hex);
    RdbNode* node = nullptr;
    if (low != 0 || high != 0) {
        const uint64_t key = (uint64_t{high} << 32) | low;
        // The map ascends while the list descends, so the map neighbour just below the key is the
        // node to insert in front of. With 9, 5, 2 in the list, key 7 finds 9 here, steps back to
        // 5 and gives 9, 7, 5, 2. Key 1 has no smaller neighbour and goes behind 2, the map's
        // first node; key 12 lands before 9 and becomes head.
        auto it = e->order.lower_bound(key);
        if (it != e->order.end() && it->first == key) {
            node = it->second;  // already kept: counted, not inserted again
        } else {
            auto fresh = std::make_unique<RdbNode>();
            fresh->keyLow = low;
            fresh->keyHigh = high;
            fresh->object = object;
            // Before the first node with a smaller key; after the smallest when none is.
            RdbNode* before = it == e->order.begin() ? nullptr : std::prev(it)->second;
            if (before) {
                fresh->next = before;
                fresh->prev = before->prev;
                if (before->prev)
                    before->prev->next = fresh.get();
                else
                    e->head = fresh.get();
                before->prev = fresh.get();
            } else if (!e->order.empty()) {
                RdbNode* last = e->order.begin()->second;
                fresh->prev = last;
                last->next = fresh.get();
            } else {
                e->head = fresh.get();
            }
            // From here the list owns the node, until unmanage or freeNodes takes it back.
            node = fresh.release();
            // The iterator from lower_bound is the exact insertion place, so the map does not
            // search a second time.
            e->order.emplace_hint(it, key, node);
            if (e->hash)
                bucketPush(e, node);
        }
    }
    // Counts the call, not the node: an id that was already kept, or one with key 0, raises the
    // counters as well.
    ++e->total;
    if (++e->now > e->peak)
        e->peak = e->now;
    ++r->managedTotal;
    if (++r->managedNow > r->managedPeak)
        r->managedPeak = r->managedNow;
    if (access) {
        ++r->accessTotal;
        if (++r->accessNow > r->accessPeak)
            r->accessPeak = r->accessNow;
    } else {
        ++r->classTotal;
        if (++r->classNow > r->classPeak)
            r->classPeak = r->classNow;
    }
    r->flags |= kFlagChanged;
    // Must come after the insertion. buildHash walks the list, which by now holds the new node,
    // and the push above was skipped because there was no hash yet, so each node enters its bucket
    // exactly once.
    if (!e->hash && e->now > kHashThreshold)
        buildHash(e);
    return node;
}

// Takes an object out of the list, the map and the bucket, and frees its node but not the object.
// Returns 1 when a node was removed and 0 when the type does not fit or the id has no node, which
// is also the outcome when debug mode is off, as manage then keeps nothing.
int unmanage(RDB* r, uint64_t doid, bool access)
{
    if (!r)
        return 0;
    char dec[24], keyText[24];
    doidText(dec, sizeof dec, doid);
    rdbTrace(r, access ? "rdb_unmanage_access_object(%p)" : "rdb_unmanage_class_item (%p)",
             reinterpret_cast<void*>(static_cast<uintptr_t>(doid)));
    const uint32_t low = rdb_doid_key_low(doid), high = rdb_doid_key_high(doid);
    RdbEntry* e = entryOfIndex(r, rdb_doid_type_index(doid));
    const bool kindOk = e && (access ? e->kind == RDB_VH_ACCESS_ENTRY : e->kind != RDB_VH_ACCESS_ENTRY);
    if (!kindOk) {
        rdbTrace(
            r,
            access ? " : (%s=%s) unregistered access type: %s\n" : " : (%s=%s) unregistered class type: %s\n",
            "ciid", dec, e ? e->typeName.c_str() : "<NULL>");
        return 0;
    }
    doidText(keyText, sizeof keyText, rdb_doid_instance(doid));
    rdbTrace(r, " : (%s=%s)", "ciid", dec);
    rdbTrace(r, " : [refid=%s typeid=%d]", keyText, e->typeId);
    RdbNode* n = findNode(e, low, high);
    if (!n) {
        rdbTrace(r, "\n");
        return 0;
    }
    // A node without a bucketPrev is the first of its bucket, so the table slot itself has to move
    // on to the next one.
    if (e->hash) {
        if (n->bucketPrev)
            n->bucketPrev->bucketNext = n->bucketNext;
        else
            e->hash[low & (kBuckets - 1)] = n->bucketNext;
        if (n->bucketNext)
            n->bucketNext->bucketPrev = n->bucketPrev;
    }
    e->order.erase((uint64_t{high} << 32) | low);
    if (n->prev)
        n->prev->next = n->next;
    else
        e->head = n->next;
    if (n->next)
        n->next->prev = n->prev;
    // Frees the node on return, after all its neighbours have been joined up. Pointers to it that
    // a caller got from manage or rdb_node_next end here.
    std::unique_ptr<RdbNode> drop(n);
    if (e->now > 0)
        --e->now;
    if (r->managedNow > 0)
        --r->managedNow;
    if (access) {
        if (r->accessNow > 0)
            --r->accessNow;
    } else if (r->classNow > 0) {
        --r->classNow;
    }
    r->flags |= kFlagChanged;
    rdbTrace(r, "\n");
    return 1;
}

// Cuts the text to the caller's buffer and does nothing without one. The format must hold exactly
// one %s, which is why the fixed messages begin with "%s" and are given an empty argument.
void putMessage(char* message, size_t size, const char* fmt, const char* arg)
{
    if (message && size)
        std::snprintf(message, size, fmt, arg ? arg : "");
}

// Parses "@NAME@N": 0 and the parts, or a status (100 illegal, 103 bad number).
constexpr int kClassDeclarationKind = 66;

bool isClassEntry(const RdbEntry* e)
{
    return e->kind == RDB_SV_CLASS_ENTRY || e->kind == RDB_SV_INTERFACE_CLASS_ENTRY;
}

// The kind test is essential, because high.p has two meanings: for a class type it is the class
// symbol, for an access type it is the registry entry.
ZvxObj* classSymbolOf(const type_desc* t)
{
    return isClassKind(t) ? static_cast<ZvxObj*>(t->high.p) : nullptr;
}

// Walks all entries in registration order, so its cost grows with the number of types. Null means
// the symbol is null or its class was not registered.
RdbEntry* entryOfClassSymbol(RDB* r, const ZvxObj* sym)
{
    if (!sym)
        return nullptr;
    for (auto& e : r->entries)
        if (isClassEntry(e.get()) && classSymbolOf(e->type) == sym)
            return e.get();
    return nullptr;
}

// Splits a reference text: "@pkt@12" gives pkt and 12. "pkt@12" and "@@12" are illegal ids;
// "@pkt@", "@pkt@0" and "@pkt@12x" are illegal references. name is already set in the second
// group, while number is written only on success.
int parseReference(const char* text, std::string* name, uint64_t* number)
{
    if (!text || text[0] != '@')
        return RDB_STATUS_ILLEGAL_ID;
    const char* second = std::strchr(text + 1, '@');
    if (!second || second == text + 1)
        return RDB_STATUS_ILLEGAL_ID;
    name->assign(text + 1, static_cast<size_t>(second - text - 1));
    const char* digits = second + 1;
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return RDB_STATUS_ILLEGAL_REFERENCE;
    uint64_t v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*digits)); ++digits) {
        v = v * 10 + static_cast<uint64_t>(*digits - '0');
        // Tested after each digit, so a long run of digits is refused here instead of wrapping
        // round to a small number.
        if (v > RDB_MAX_INSTANCE)
            return RDB_STATUS_ILLEGAL_REFERENCE;
    }
    if (*digits || v == 0)
        return RDB_STATUS_ILLEGAL_REFERENCE;
    *number = v;
    return 0;
}

// Common body of the two lookups by text. The checks run from general to particular: registry,
// debug mode, form of the text, type, then object, and the first that fails decides the status and
// the message. Both message and status may be null.
void* findByText(RDB* r, const char* text, char* message, size_t size, int* status, bool access)
{
    int dummy;
    if (!status)
        status = &dummy;
    if (message && size)
        message[0] = '\0';
    if (!r) {
        *status = RDB_STATUS_NOT_INITIALIZED;
        putMessage(message, size, "%sRDB not initialized.", "");
        return nullptr;
    }
    if (access ? !r->accessDebug : !r->classDebug) {
        *status = access ? RDB_STATUS_NO_ACCESS_DEBUG : RDB_STATUS_NO_CLASS_DEBUG;
        putMessage(message, size,
                   access ? "%sAccess Object debug mode (-accessobjdebug) not enabled.  Access "
                            "objects are not available."
                          : "%sClass debug mode (-classdebug) not enabled.  Class instances are "
                            "not available.",
                   "");
        return nullptr;
    }
    std::string name;
    uint64_t number = 0;
    if (!text || text[0] != '@') {
        *status = RDB_STATUS_ILLEGAL_ID;
        putMessage(message, size,
                   access ? "Illegal identifier; must start with '@': %s"
                          : "Illegal class identifier; must start with '@': %s",
                   text);
        return nullptr;
    }
    const int parsed = parseReference(text, &name, &number);
    if (parsed == RDB_STATUS_ILLEGAL_ID) {
        *status = parsed;
        putMessage(message, size, "Illegal identifier: %s", text);
        return nullptr;
    }
    if (parsed == RDB_STATUS_ILLEGAL_REFERENCE) {
        *status = parsed;
        putMessage(message, size, "Illegal reference ID: %s", text);
        return nullptr;
    }
    // For classes the kind is 0, which admits plain and interface classes alike, and an access
    // entry found that way is dropped on the next line. An ambiguous name also ends as "Type not
    // found"; rdb_name_was_ambiguous tells the difference.
    RdbEntry* e = rdb_entry_of_name(r, name.c_str(), access ? RDB_VH_ACCESS_ENTRY : 0);
    if (e && !access && e->kind == RDB_VH_ACCESS_ENTRY)
        e = nullptr;
    if (!e) {
        *status = RDB_STATUS_TYPE_NOT_FOUND;
        putMessage(message, size, "Type not found: %s", name.c_str());
        return nullptr;
    }
    const uint64_t doid = rdb_doid_make(e->typeId, number);
    if (RdbNode* n = findNode(e, rdb_doid_key_low(doid), rdb_doid_key_high(doid))) {
        *status = RDB_STATUS_OK;
        return n->object;
    }
    // Without a node, the high-water mark decides, on the understanding that instance numbers are
    // given out in rising order. With a mark of 9, "@pkt@7" is reported as destroyed and "@pkt@12"
    // as not yet created.
    if (rdb_doid_key_high(doid) == 0 && rdb_doid_key_low(doid) <= e->highestInstance) {
        *status = RDB_STATUS_DESTROYED;
        putMessage(message, size,
                   access ? "Access object has been destroyed: %s" : "Class Item has been destroyed: %s",
                   text);
    } else {
        *status = RDB_STATUS_NOT_YET_CREATED;
        putMessage(message, size,
                   access ? "Access object not yet created: %s" : "Class Item not yet created: %s", text);
    }
    return nullptr;
}

}  // namespace

extern "C" {

// Packs a 17-bit type id and the instance into one word: the low 16 type bits in bits 0 to 15, the
// instance from bit 16 up, and the 17th type bit in bit 63. Type 5 with instance 3 gives 0x30005.
// Higher bits of either argument are dropped silently.
uint64_t rdb_doid_make(int32_t typeId, uint64_t instance)
{
    const uint64_t t = static_cast<uint32_t>(typeId) & 0x1FFFFu;
    const uint64_t i = instance & RDB_MAX_INSTANCE;
    return (t & 0xFFFFu) | (i << 16) | ((t >> 16) << 63);
}

// Brings the 17th type bit back from bit 63 to bit 16. For 0x8000000000010002 the low part gives 2
// and the high part 0x10000, so the index is 0x10002.
int32_t rdb_doid_type_index(uint64_t doid)
{
    const uint32_t low = static_cast<uint32_t>(doid), high = static_cast<uint32_t>(doid >> 32);
    return static_cast<int32_t>((low & 0xFFFFu) | ((high >> 15) & 0x10000u));
}

// Joins bits 16 to 31 of the id with bits 32 to 47, giving the low 32 bits of the instance:
// 0x30005 gives 3.
uint32_t rdb_doid_key_low(uint64_t doid)
{
    const uint32_t low = static_cast<uint32_t>(doid), high = static_cast<uint32_t>(doid >> 32);
    return (high << 16) | (low >> 16);
}

// The mask removes bit 63, which belongs to the type id, and leaves the upper 15 bits of the
// instance.
uint32_t rdb_doid_key_high(uint64_t doid) { return (static_cast<uint32_t>(doid >> 32) >> 16) & 0x7FFFu; }

uint64_t rdb_doid_instance(uint64_t doid)
{
    return (uint64_t{rdb_doid_key_high(doid)} << 32) | rdb_doid_key_low(doid);
}

// Affects later calls of rdb_create only; registries that already exist go on working.
void rdb_set_enabled(int on) { g_enabled = on != 0; }

// The caller owns the result and gives it back through rdb_destroy. While registries are disabled
// the result is null, which the other functions accept as an empty registry. Bit 8 of flags turns
// on class debug and bit 0x10 access debug; without them types are registered but no objects are
// kept.
RDB* rdb_create(const char* name, int flags)
{
    if (!g_enabled)
        return nullptr;
    auto r = std::make_unique<RDB>();
    r->name = name ? name : "";
    // Only the presence of the two variables counts, not their values. If the trace file cannot be
    // opened, traceFile stays null and traceV drops the text.
    if (std::getenv("QZT_RDB_TRACE")) {
        r->trace = 1;
        if (std::getenv("QZT_RDB_TRACE_FILE")) {
            const std::string path = r->name + ".out";
            r->traceFile = std::fopen(path.c_str(), "w");
            if (r->traceFile) {
                r->ownsTraceFile = true;
                std::fprintf(stderr, "RDB trace file: %s\n", path.c_str());
            } else {
                std::fprintf(stderr, "RDB trace file open failed: %s\n", path.c_str());
            }
        } else {
            r->traceFile = stderr;
            std::fprintf(stderr, "Using RDB trace file: stderr\n");
        }
        rdbTrace(r.get(), "Creating %s\n", r->name.c_str());
    }
    r->classDebug = flags & 8;
    r->accessDebug = flags & 0x10;
    rdbTrace(r.get(), "Successfully created RDB: %s\n", r->name.c_str());
    return r.release();
}

// Clears the caller's pointer first, then frees the nodes and entries. The objects are not
// released; that takes a call of rdb_release_objects beforehand. The type descriptors must still
// be alive, as their links are read here.
void rdb_destroy(RDB** registry)
{
    if (!registry || !*registry)
        return;
    std::unique_ptr<RDB> r(*registry);
    *registry = nullptr;
    rdbTrace(r.get(), "destroying %s\n", r->name.c_str());
    for (auto& e : r->entries) {
        freeNodes(e.get());
        // Cleared only when it still names this entry, since another registry may have put its own
        // link into the same descriptor.
        if (isAccess(e->type) && e->type->high.p == e.get())
            e->type->high.p = nullptr;
    }
    if (r->ownsTraceFile)
        std::fclose(r->traceFile);
}

// Registers a type under the next counted id and returns that id, or 0 when it is refused. Once
// any type has been registered with a given id, every call here is refused.
int32_t rdb_register_type(RDB* r, type_desc* type, int flag)
{
    if (!r || !type)
        return 0;
    rdbTrace(r, "rdb_register_type( \"%s\" kind=%s )", rdb_type_name(type), td_kind_name(type));
    if (r->flags & kFlagResolved) {
        rdbTrace(r, " : !! ERROR: Mixing resolved and unresolved registration !! - ignoring.\n");
        return 0;
    }
    if (!isAccess(type) && !isClassKind(type)) {
        rdbTrace(r, " : invalid or excluded class - ignoring.\n");
        return 0;
    }
    if (rdb_entry_of_type(r, type)) {
        rdbTrace(r, " : duplicate entry - ignoring.\n");
        return 0;
    }
    // Checked before makeEntry, which raises the counter and would otherwise leave an entry with
    // an id out of range.
    if (r->entryCounter + 1 > RDB_MAX_TYPE_ID) {
        rdbTrace(r, " : type_id out of range - ignoring.\n");
        return 0;
    }
    RdbEntry* e = makeEntry(r, type, 0, nullptr, flag);
    r->flags |= kFlagUnresolved;
    rdbTrace(r, " : registered as type_id=%d\n", e->typeId);
    insertEntry(r, e);
    return e->typeId;
}

// Registers a type under an id chosen by the caller, who may leave gaps. The result is that id, or
// 0 when it is refused. It cannot be mixed with rdb_register_type in one registry.
int32_t rdb_register_resolved_type(RDB* r, type_desc* type, int32_t typeId, const char* sourceName, int flag)
{
    if (!r || !type)
        return 0;
    rdbTrace(r, "rdb_register_resolved_type( \"%s\" kind=%s, %d, %s )", rdb_type_name(type),
             td_kind_name(type), typeId, sourceName ? sourceName : "<NULL>");
    if (r->flags & kFlagUnresolved) {
        rdbTrace(r, " : !! ERROR: Mixing resolved and unresolved registration !! - ignoring.\n");
        return 0;
    }
    if (typeId == 0) {
        rdbTrace(r, " : type_id = 0 - ignoring.\n");
        return 0;
    }
    if (typeId < 0 || typeId > RDB_MAX_TYPE_ID) {
        rdbTrace(r, " : type_id out of range - ignoring.\n");
        return 0;
    }
    if (!isAccess(type) && !isClassKind(type)) {
        rdbTrace(r, " : invalid or excluded class - ignoring.\n");
        return 0;
    }
    if (rdb_entry_of_type(r, type)) {
        rdbTrace(r, " : duplicate entry - ignoring.\n");
        return 0;
    }
    // Several descriptors can stand for one VHDL access type. When an entry with this source name
    // and the same id exists, the new descriptor is linked to it and no second entry is made. This
    // has to run before the test for a taken id, which would refuse the descriptor.
    if (isAccess(type) && !td_is_c_type(type) && sourceName && *sourceName) {
        RdbEntry* found = nullptr;
        if (sourceName[0] == '/') {
            for (auto& e : r->entries)
                if (e->kind == RDB_VH_ACCESS_ENTRY && e->hasResolved && e->resolvedName == sourceName) {
                    found = e.get();
                    break;
                }
        } else if (RdbEntry** slot = findItemSlot(r, sourceName)) {
            found = (*slot)->sameName ? nullptr : *slot;  // ambiguous names are not used
        }
        if (found && found->kind == RDB_VH_ACCESS_ENTRY && found->typeId == typeId) {
            rdbTrace(r, " : multiple VHDL access type - ignoring.\n");
            type->high.p = found;
            return typeId;
        }
    }
    // A second type under a taken id would leave the first entry unreachable by DOID.
    if (entryOfIndex(r, typeId)) {
        rdbTrace(r, " : duplicate entry - ignoring.\n");
        return 0;
    }
    RdbEntry* e = makeEntry(r, type, typeId, sourceName, flag);
    r->flags |= kFlagResolved;
    rdbTrace(r, " : registered as type_id=%d\n", e->typeId);
    insertEntry(r, e);
    return e->typeId;
}

RdbNode* rdb_manage_access_object_id(RDB* r, uint64_t doid, void* object)
{
    return manage(r, doid, object, true);
}
int rdb_unmanage_access_object_id(RDB* r, uint64_t doid) { return unmanage(r, doid, true); }
RdbNode* rdb_manage_class_item_id(RDB* r, uint64_t doid, void* object)
{
    return manage(r, doid, object, false);
}
int rdb_unmanage_class_item_id(RDB* r, uint64_t doid) { return unmanage(r, doid, false); }

RdbEntry* rdb_entry_of_doid(RDB* r, uint64_t doid)
{
    if (!r || doid == 0)
        return nullptr;
    return entryOfIndex(r, rdb_doid_type_index(doid));
}

type_desc* rdb_type_of_doid(RDB* r, uint64_t doid)
{
    RdbEntry* e = rdb_entry_of_doid(r, doid);
    return e ? e->type : nullptr;
}

void* rdb_get_class_object(RDB* r, uint64_t doid)
{
    RdbEntry* e = rdb_entry_of_doid(r, doid);
    if (!e || !isClassKind(e->type))
        return nullptr;
    RdbNode* n = findNode(e, rdb_doid_key_low(doid), rdb_doid_key_high(doid));
    return n ? n->object : nullptr;
}

void* rdb_find_access_object(RDB* r, uint64_t doid)
{
    RdbEntry* e = rdb_entry_of_doid(r, doid);
    if (!e || !isAccess(e->type) || td_is_c_type(e->type))
        return nullptr;
    RdbNode* n = findNode(e, rdb_doid_key_low(doid), rdb_doid_key_high(doid));
    return n ? n->object : nullptr;
}

// Checks the type part only, not whether the object exists. An id with type index 0 but a nonzero
// instance, such as 0x30000, also passes; rdb_doid_to_string prints such ids as a bare number.
int rdb_doid_is_valid(RDB* r, uint64_t doid)
{
    if (!r || doid == 0)
        return 0;
    if (rdb_entry_of_doid(r, doid))
        return 1;
    return rdb_doid_type_index(doid) == 0 && rdb_doid_instance(doid) != 0 ? 1 : 0;
}

// For an access type the link is only compared with the entries of this registry, never followed,
// so one that belongs to another registry simply finds nothing. Class types are compared by
// descriptor address.
RdbEntry* rdb_entry_of_type(RDB* r, const type_desc* type)
{
    if (!r || !type)
        return nullptr;
    if (isAccess(type)) {
        for (auto& e : r->entries)
            if (e.get() == type->high.p)
                return e.get();
        return nullptr;
    }
    for (auto& e : r->entries)
        if (e->type == type)
            return e.get();
    return nullptr;
}

// Finds an entry by path or by plain name; kind 0 accepts any kind. A name that begins with '/' is
// first tried as a class path or a resolved access name, and falls through to the name tree when
// that fails.
RdbEntry* rdb_entry_of_name(RDB* r, const char* name, int kind)
{
    g_ambiguous = false;
    if (!r || !name || !*name)
        return nullptr;
    if (kind >= 0 && kind <= RDB_SV_INTERFACE_CLASS_ENTRY && name[0] == '/') {
        // A path to a class declaration names that class exactly.
        ZvxObj* sym = zvxFindByPath(name, nullptr, nullptr);
        if (!sym)
            sym = zvxLinkResolvePath(zvxGetActiveDataset(), name);
        if (sym && sym->kind == kClassDeclarationKind)
            if (RdbEntry* e = entryOfClassSymbol(r, sym))
                return e;
    }
    if (kind == RDB_VH_ACCESS_ENTRY && name[0] == '/') {
        for (auto& e : r->entries)
            if (e->kind == RDB_VH_ACCESS_ENTRY && e->hasResolved && e->resolvedName == name)
                return e.get();
    }
    RdbEntry** slot = findItemSlot(r, name);
    if (!slot)
        return nullptr;
    // Two or more entries share this name. None of them is picked, whatever kind was asked for,
    // and the flag lets the caller tell this from an unknown name.
    if ((*slot)->sameName) {
        g_ambiguous = true;
        return nullptr;
    }
    return kind == 0 || kind == (*slot)->kind ? *slot : nullptr;
}

int rdb_name_was_ambiguous() { return g_ambiguous ? 1 : 0; }

// With type 5 registered as pkt, id 196613 (0x30005) gives "@pkt@3". If type 5 is unknown, the
// result is "@196613" when refuse is 0 and "<Bad data>" otherwise. An id with type index 0 prints
// as a bare number in either case. The text is cut to the buffer, and a null registry leaves it
// empty.
const char* rdb_doid_to_string(RDB* r, char* buffer, size_t size, uint64_t doid, int refuse)
{
    if (!buffer || size == 0)
        return "";
    buffer[0] = '\0';
    if (!r)
        return buffer;
    const int32_t index = rdb_doid_type_index(doid);
    const uint64_t instance = rdb_doid_instance(doid);
    RdbEntry* e = doid != 0 && index != 0 && instance != 0 ? entryOfIndex(r, index) : nullptr;
    if (e) {
        std::snprintf(buffer, size, "@%s@%" PRIu64, rdb_entry_display_name(e), instance);
    } else if (refuse == 0 || (doid != 0 && index == 0)) {
        std::snprintf(buffer, size, "@%" PRIu64, doid);
    } else {
        std::snprintf(buffer, size, "%s", "<Bad data>");
    }
    return buffer;
}

// The way back from "@NAME@N" to an id; 0 stands for every failure. The bare "@N" form is not
// accepted, as parseReference wants two '@'. With mustExist set, the object must have a node, so
// nothing is found while its debug mode is off.
uint64_t rdb_doid_of_text(RDB* r, const char* text, int mustExist, int kind)
{
    if (!r)
        return 0;
    std::string name;
    uint64_t number = 0;
    if (parseReference(text, &name, &number) != 0)
        return 0;
    RdbEntry* e = rdb_entry_of_name(r, name.c_str(), kind);
    if (!e)
        return 0;
    const uint64_t doid = rdb_doid_make(e->typeId, number);
    if (mustExist && !findNode(e, rdb_doid_key_low(doid), rdb_doid_key_high(doid)))
        return 0;
    return doid;
}

void* rdb_find_class_object_by_text(RDB* r, const char* text, char* message, size_t size, int* status)
{
    return findByText(r, text, message, size, status, false);
}

void* rdb_find_access_object_by_text(RDB* r, const char* text, char* message, size_t size, int* status)
{
    return findByText(r, text, message, size, status, true);
}

const char* rdb_entry_kind_name(int kind)
{
    switch (kind) {
    case RDB_SV_CLASS_ENTRY: return "RDB_SV_CLASS_ENTRY";
    case RDB_SV_INTERFACE_CLASS_ENTRY: return "RDB_SV_INTERFACE_CLASS_ENTRY";
    case RDB_VH_ACCESS_ENTRY: return "RDB_VH_ACCESS_ENTRY";
    default: return "** UNKNOWN **";
    }
}

int rdb_entry_kind(const RdbEntry* e) { return e ? e->kind : 0; }
int32_t rdb_entry_type_id(const RdbEntry* e) { return e ? e->typeId : 0; }
type_desc* rdb_entry_type(const RdbEntry* e) { return e ? e->type : nullptr; }
// Can change while types are still being registered: a later entry of the same name makes
// insertEntry give this one a resolved name, which is returned from then on.
const char* rdb_entry_display_name(const RdbEntry* e)
{
    if (!e)
        return nullptr;
    return e->hasResolved ? e->resolvedName.c_str() : e->typeName.c_str();
}
const char* rdb_entry_resolved_name(const RdbEntry* e)
{
    return e && e->hasResolved ? e->resolvedName.c_str() : nullptr;
}
int64_t rdb_entry_instances_now(const RdbEntry* e) { return e ? e->now : 0; }
int64_t rdb_entry_instances_peak(const RdbEntry* e) { return e ? e->peak : 0; }
// Walks the whole list, so it is slow for busy types. It can be lower than
// rdb_entry_instances_now, which also counts repeated ids and ids with key 0.
int64_t rdb_entry_node_count(const RdbEntry* e)
{
    int64_t n = 0;
    for (const RdbNode* p = e ? e->head : nullptr; p; p = p->next)
        ++n;
    return n;
}
RdbNode* rdb_entry_first_instance(const RdbEntry* e) { return e ? e->head : nullptr; }
// Leads to the next smaller instance number. A caller that unmanages objects during a walk has to
// fetch the successor first, because unmanage frees the node.
RdbNode* rdb_node_next(const RdbNode* n) { return n ? n->next : nullptr; }
uint64_t rdb_node_instance(const RdbNode* n) { return n ? (uint64_t{n->keyHigh} << 32) | n->keyLow : 0; }
void* rdb_node_object(const RdbNode* n) { return n ? n->object : nullptr; }
int rdb_entry_has_hash(const RdbEntry* e) { return e && e->hash ? 1 : 0; }

// The text lives in one static buffer that the next call overwrites. The three member figures are
// the nodes in the list, the current count and the peak.
const char* rdb_entry_describe(const RdbEntry* e)
{
    static char text[512];
    if (!e)
        return "";
    std::snprintf(
        text, sizeof text, "RDB entry @ %p = [name=%s kind=%s type_id=%d max_id=%d members=%d/%d/%d]",
        static_cast<const void*>(e), e->typeName.empty() ? "NULL" : e->typeName.c_str(),
        rdb_entry_kind_name(e->kind), e->typeId, static_cast<int>(e->highestInstance),
        static_cast<int>(rdb_entry_node_count(e)), static_cast<int>(e->now), static_cast<int>(e->peak));
    return text;
}

// Never returns null; a type without a name, or of another kind, gives an empty string. Access
// types carry their name in right.p, class types take it from their symbol.
const char* rdb_type_name(const type_desc* t)
{
    if (!t)
        return "";
    if (isAccess(t))
        return t->right.p ? static_cast<const char*>(t->right.p) : "";
    if (isClassKind(t) && t->high.p) {
        const char* n = ObjGetName(static_cast<const ZvxObj*>(t->high.p));
        return n ? n : "";
    }
    return "";
}

const char* rdb_name(const RDB* r) { return r ? r->name.c_str() : nullptr; }
int32_t rdb_type_array_size(const RDB* r) { return r ? static_cast<int32_t>(r->typeArray.size()) : 0; }
int32_t rdb_highest_type_id(const RDB* r) { return r ? r->highestTypeId : 0; }
int rdb_class_debug_enabled(const RDB* r) { return r && r->classDebug ? 1 : 0; }
int rdb_access_debug_enabled(const RDB* r) { return r && r->accessDebug ? 1 : 0; }
int64_t rdb_managed_now(const RDB* r) { return r ? r->managedNow : 0; }
int64_t rdb_managed_peak(const RDB* r) { return r ? r->managedPeak : 0; }
int64_t rdb_managed_total(const RDB* r) { return r ? r->managedTotal : 0; }
int32_t rdb_access_type_count(const RDB* r) { return r ? r->accessTypeCount : 0; }
int32_t rdb_class_type_count(const RDB* r) { return r ? r->classTypeCount : 0; }
uint32_t rdb_flags(const RDB* r) { return r ? r->flags : 0; }

int64_t rdb_entry_instances_total(const RdbEntry* e) { return e ? e->total : 0; }
uint32_t rdb_entry_highest_instance(const RdbEntry* e) { return e ? e->highestInstance : 0; }
uint32_t rdb_entry_flags(const RdbEntry* e) { return e ? e->link.flags : 0; }

// Each output pointer may be null. With a null registry the given ones are set to 0.
void rdb_class_counts(const RDB* r, int64_t* total, int64_t* peak, int64_t* now)
{
    if (total)
        *total = r ? r->classTotal : 0;
    if (peak)
        *peak = r ? r->classPeak : 0;
    if (now)
        *now = r ? r->classNow : 0;
}

void rdb_access_counts(const RDB* r, int64_t* total, int64_t* peak, int64_t* now)
{
    if (total)
        *total = r ? r->accessTotal : 0;
    if (peak)
        *peak = r ? r->accessPeak : 0;
    if (now)
        *now = r ? r->accessNow : 0;
}

// The result points into a static string and is good only until the next call.
const char* rdb_type_full_name(const type_desc* type)
{
    static std::string text;
    text = type ? typeFullName(type) : std::string();
    return text.c_str();
}

// The callback must not register types: that can make the entries vector grow and move while this
// loop runs over it.
void rdb_for_each_entry(RDB* r, int kind, void (*fn)(RdbEntry*, void*), void* data)
{
    if (!r || !fn)
        return;
    for (auto& e : r->entries)
        if (kind == 0 || e->kind == kind)
            fn(e.get(), data);
}

// The list is not searched for duplicates, so an object must be handed in only once or it is
// released twice. An object that has a node is already covered by the walk in rdb_release_objects.
void rdb_keep_object(RDB* r, void* object)
{
    if (r && object)
        r->kept.push_back(object);
}

// Hands each object to the callback while nodes and counters stay as they are. The callback must
// not unmanage objects of the registry, as the loop still needs the node to go on, nor keep new
// ones.
void rdb_release_objects(RDB* r, void (*release)(void*))
{
    if (!r || !release)
        return;
    for (auto& e : r->entries)
        for (RdbNode* n = e->head; n; n = n->next)
            if (void* object = std::exchange(n->object, nullptr))
                release(object);
    for (void* object : r->kept)
        release(object);
    r->kept.clear();
}

void rdb_for_each_access_type(RDB* r, void (*fn)(RDB*, type_desc*, void*), void* data)
{
    if (!r || !fn)
        return;
    for (auto& e : r->entries)
        if (e->kind == RDB_VH_ACCESS_ENTRY)
            fn(r, e->type, data);
}

ZvxObj* rdb_class_super_symbol(const ZvxObj* classSymbol)
{
    // The class's member record names the record of the class it extends; that record,
    // like the class's reference type, points back at its declaration.
    if (!classSymbol || classSymbol->cls != ZVX_CLASS_SV_CLASS)
        return nullptr;
    // regionType may be the class's reference type instead of its record; then rec_td leads to the
    // record. The cast before it relies on the class test above.
    const type_desc* rec = static_cast<const ZvxClassObj*>(classSymbol)->regionType;
    if (rec && isClassKind(rec))
        rec = rec->u.rec_td;
    const auto* base = rec && rec->kind == TD_RECORD ? static_cast<const type_desc*>(rec->low.p) : nullptr;
    auto* super = base ? static_cast<ZvxObj*>(base->high.p) : nullptr;
    // A link back to the class itself counts as no base class, since otherwise the class would be
    // filed as derived from itself.
    return super && super != classSymbol && super->cls == ZVX_CLASS_SV_CLASS ? super : nullptr;
}

// Links each class entry into the derived list of its direct base. The work is done once per
// registry, so classes registered after the first call do not get into these lists. Functions that
// need the links call this themselves, and repeated calls only set the changed flag.
void rdb_finalize_setup(RDB* r)
{
    if (!r)
        return;
    r->flags |= kFlagChanged;
    if (r->flags & kFlagFinalized)
        return;
    r->flags |= kFlagFinalized;
    rdbTrace(r, "rdb_finalize_setup() started.\n");
    for (auto& owned : r->entries) {
        RdbEntry* e = owned.get();
        if (!isClassEntry(e))
            continue;
        ZvxObj* super = rdb_class_super_symbol(classSymbolOf(e->type));
        if (!super) {
            rdbTrace(r, "   rdb_entry_register_derived_class: class \"%s\" is a base class.\n",
                     e->typeName.c_str());
            continue;
        }
        RdbEntry* base = entryOfClassSymbol(r, super);
        if (!base) {
            const char* n = ObjGetName(super);
            rdbTrace(r, "   rdb_entry_register_derived_class: ***** no RDB entry for super class: %s *****\n",
                     n ? n : "<NULL>");
            continue;
        }
        rdbTrace(r, "   rdb_entry_register_derived_class: Adding class \"%s\" to derived list on \"%s\"\n",
                 e->typeName.c_str(), base->typeName.c_str());
        // Inserting at the front puts the class registered last first.
        base->derived.insert(base->derived.begin(), e);
    }
    rdbTrace(r, "rdb_finalize_setup() completed.\n");
}

int32_t rdb_entry_derived_count(const RdbEntry* e) { return e ? static_cast<int32_t>(e->derived.size()) : 0; }

RdbEntry* rdb_entry_derived_at(const RdbEntry* e, int32_t index)
{
    return e && index >= 0 && index < static_cast<int32_t>(e->derived.size())
               ? e->derived[static_cast<size_t>(index)]
               : nullptr;
}

RdbEntry* rdb_entry_of_class_symbol(RDB* r, const ZvxObj* classSymbol)
{
    return r ? entryOfClassSymbol(r, classSymbol) : nullptr;
}

ZvxObj* rdb_entry_class_symbol(const RdbEntry* e) { return e ? classSymbolOf(e->type) : nullptr; }

// Gives null for an access type as well, whose descriptor has no class symbol.
ZvxObj* rdb_class_symbol_of_type_id(RDB* r, int32_t typeId)
{
    if (!r || typeId <= 0)
        return nullptr;
    rdb_finalize_setup(r);
    RdbEntry* e = entryOfIndex(r, typeId);
    return e && isClassEntry(e) ? classSymbolOf(e->type) : nullptr;
}

ZvxObj* rdb_class_symbol_of_doid(RDB* r, uint64_t doid)
{
    return doid ? rdb_class_symbol_of_type_id(r, rdb_doid_type_index(doid)) : nullptr;
}

// Reports direct subclasses only. The callback may call this again for each class to go down the
// tree, because the lists no longer change once the setup has been finalized.
void rdb_for_each_derived_class(RDB* r, ZvxObj* classSymbol, void (*fn)(RDB*, ZvxObj*, void*), void* user)
{
    if (!r || !fn)
        return;
    rdb_finalize_setup(r);
    RdbEntry* e = entryOfClassSymbol(r, classSymbol);
    if (!e)
        return;
    for (RdbEntry* d : e->derived)
        fn(r, classSymbolOf(d->type), user);
}

// Notes the first reference in a longer text if its object has not been created yet. In
// "a@b@pkt@4" the piece "@b@" has no number, so the search moves to the next '@' and finds
// "@pkt@4". Returns 1 when the number is on the list, also if it was there before, and 0
// otherwise.
int rdb_note_reference(RDB* r, const char* text)
{
    if (!r || !text)
        return 0;
    // The first reference text in the text: "@" NAME "@" digits.
    for (const char* at = std::strchr(text, '@'); at; at = std::strchr(at + 1, '@')) {
        const char* second = std::strchr(at + 1, '@');
        if (!second || second == at + 1)
            return 0;
        const char* end = second + 1;
        while (std::isdigit(static_cast<unsigned char>(*end)))
            ++end;
        std::string ref(at, static_cast<size_t>(end - at));
        std::string name;
        uint64_t number = 0;
        if (parseReference(ref.c_str(), &name, &number) != 0)
            continue;
        RdbEntry* e = rdb_entry_of_name(r, name.c_str(), 0);
        if (!e)
            return 0;
        // A number at or below the high-water mark has already been given out, so it is not a
        // reference to a future object.
        if (number <= e->highestInstance && (number >> 32) == 0)
            return 0;
        // Keeps the list ascending and free of duplicates: noting 7 in 4, 9 gives 4, 7, 9, and
        // noting 9 again changes nothing.
        auto it = std::lower_bound(e->references.begin(), e->references.end(), number);
        if (it == e->references.end() || *it != number)
            e->references.insert(it, number);
        return 1;
    }
    return 0;
}

int32_t rdb_entry_reference_count(const RdbEntry* e)
{
    return e ? static_cast<int32_t>(e->references.size()) : 0;
}

uint64_t rdb_entry_reference_at(const RdbEntry* e, int32_t index)
{
    return e && index >= 0 && index < static_cast<int32_t>(e->references.size())
               ? e->references[static_cast<size_t>(index)]
               : 0;
}

}  // extern "C"

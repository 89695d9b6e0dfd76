// The registry's Tcl commands.
#include "txn/rdb_tcl.h"

#include <algorithm>
#include <cinttypes>
#include <initializer_list>
#include <cstring>
#include <string>
#include <vector>

#include "txn/rdb.h"
#include "txn/rdb_reader.h"
#include "base/dstr.h"
#include "types/td_text.h"
#include "types/type_desc.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

constexpr const char* kRdbUsage = "Usage: qzt_rdb [report|stats|find|items|type|trace|help]";
constexpr const char* kTypeUsage = "Usage: qzt_rdb type ...\n";
// Not a standard Tcl code. typeData returns it for unusable queries, and qzt_rdb turns every code
// other than TCL_OK into TCL_ERROR before Tcl sees it.
constexpr int kTypeUsageCode = 107;

// A word matches a keyword when it is a non-empty prefix of it.
int matchKeyword(const char* word, const char* const* keywords, int count)
{
    const size_t n = std::strlen(word);
    if (n == 0)
        return -1;
    // The first keyword in table order wins, so the order of the tables decides what short words
    // mean. With the qzt_rdb table "t" is trace, "type" is typelist, and typedata needs at least
    // "typed". Adding or moving a keyword can change existing abbreviations.
    for (int i = 0; i < count; ++i)
        if (std::strncmp(word, keywords[i], n) == 0)
            return i;
    return -1;
}

std::string number(int64_t v) { return std::to_string(v); }

// The words of a command: the subcommand (the last keyword seen, -1 when none), the
// dataset after the dataset keyword, and the index of the first word that is no keyword
// (or the word after a keyword in `stopAfter`). False when the dataset keyword is last.
struct Words {
    // Starts at -1 so that the commands can tell "no operation given" from keyword index 0.
    int sub = -1;
    const char* dataset = nullptr;
    int next = 1;
};

bool scanWords(int argc, const char* argv[], const char* const* keywords, int count, int datasetKeyword,
               std::initializer_list<int> stopAfter, Words* out)
{
    int i = 1;
    for (; i < argc; ++i) {
        const int k = matchKeyword(argv[i], keywords, count);
        if (k < 0)
            break;
        if (k == datasetKeyword) {
            // Returning early leaves the other fields partly filled, so callers must not use them
            // after false.
            if (i + 1 >= argc)
                return false;
            // The value is consumed here without being matched, so a dataset whose name looks like
            // a keyword is still taken as a name.
            out->dataset = argv[++i];
            continue;
        }
        out->sub = k;
        // The words after such a keyword belong to its own parser. In "qzt_rdb typedata -getdata C
        // methods" the scan stops with next at 2, and the rest is not matched against the command
        // keywords, where "methods" or "C" would have ended the scan anyway but "find" would have
        // replaced the operation.
        if (std::find(stopAfter.begin(), stopAfter.end(), k) != stopAfter.end()) {
            ++i;
            break;
        }
    }
    out->next = i;
    return true;
}

// Builds a Tcl list as the result of a command. Tcl quotes each element, so names with spaces or
// braces stay single elements. Not copyable, because Tcl_DString may point into its own inline
// storage and a copy would share or free the wrong memory.
class ListBuilder {
public:
    ListBuilder() { Tcl_DStringInit(&d_); }
    ~ListBuilder() { Tcl_DStringFree(&d_); }
    ListBuilder(const ListBuilder&) = delete;
    ListBuilder& operator=(const ListBuilder&) = delete;
    void element(const std::string& text) { Tcl_DStringAppendElement(&d_, text.c_str()); }
    // Each open needs a matching close before result, or the list text ends with an unbalanced
    // brace.
    void open() { Tcl_DStringStartSublist(&d_); }
    void close() { Tcl_DStringEndSublist(&d_); }
    void pair(const std::string& a, const std::string& b)
    {
        open();
        element(a);
        element(b);
        close();
    }
    int result(Tcl_Interp* interp, int code)
    {
        // Tcl_DStringResult hands the text to the interpreter and leaves the string empty, so the
        // destructor's free afterwards is harmless. The builder is spent as a list once this has
        // run.
        Tcl_DStringResult(interp, &d_);
        return code;
    }

private:
    Tcl_DString d_;
};

int textResult(Tcl_Interp* interp, const std::string& text, int code)
{
    // The length -1 makes Tcl copy up to the terminating zero, so the text may be a temporary.
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return code;
}

// The registry the command works on: 0 with *registry set (possibly NULL), or TCL_ERROR
// with the message set.
int datasetRegistry(Tcl_Interp* interp, const char* datasetName, RDB** registry)
{
    *registry = nullptr;
    ZvxFile* file = nullptr;
    if (datasetName) {
        file = zvxFileFindByName(datasetName);
        if (!file)
            return textResult(interp, std::string("Dataset not found: ") + datasetName, TCL_ERROR);
    } else {
        // Without a dataset name the active dataset is used. If there is none, the file stays null
        // and so does the registry, which is not an error; the commands then answer with an empty
        // result.
        file = zvxGetActiveDataset();
    }
    *registry = rdb_of_file(file);
    return TCL_OK;
}

std::string doidText(RDB* r, uint64_t doid, int refuse)
{
    RdbEntry* e = rdb_entry_of_doid(r, doid);
    const char* name = rdb_entry_display_name(e);
    // Same sizing as in doidToString of the reader: the name's length plus 48 bytes for the rest
    // of the text. The result is copied into the string before the buffer goes away.
    std::vector<char> buffer((name ? std::strlen(name) : 0) + 48);
    return rdb_doid_to_string(r, buffer.data(), buffer.size(), doid, refuse);
}

void objectTexts(RDB* r, RdbEntry* e, ListBuilder& out)
{
    for (RdbNode* n = rdb_entry_first_instance(e); n; n = rdb_node_next(n))
        out.element(doidText(r, rdb_doid_make(rdb_entry_type_id(e), rdb_node_instance(n)), 0));
}

// Passes the list and the debug state through the single data pointer of the entry walk.
struct ReportArgs {
    ListBuilder* out;
    bool debug;
};

void reportEntry(RdbEntry* e, void* data)
{
    auto* a = static_cast<ReportArgs*>(data);
    // Live counts are shown only when debug is on and the entry's lowest flag bit is set.
    // Otherwise the total falls back to the highest instance number seen, and peak and current
    // read "n/a", since they cannot be derived from it.
    const bool counted = a->debug && (rdb_entry_flags(e) & 1);
    a->out->open();
    a->out->element(rdb_type_full_name(rdb_entry_type(e)));
    a->out->element(rdb_entry_display_name(e));
    a->out->pair("Total",
                 counted ? number(rdb_entry_instances_total(e)) : number(rdb_entry_highest_instance(e)));
    a->out->pair("Peak", counted ? number(rdb_entry_instances_peak(e)) : "n/a");
    a->out->pair("Current", counted ? number(rdb_entry_instances_now(e)) : "n/a");
    a->out->close();
}

void typelistEntry(RdbEntry* e, void* data)
{
    // The display name comes first and the full type name second, the reverse of the order in
    // reportEntry.
    static_cast<ListBuilder*>(data)->pair(rdb_entry_display_name(e), rdb_type_full_name(rdb_entry_type(e)));
}

void dumpEntry(RdbEntry* e, void* data)
{
    auto* out = static_cast<ListBuilder*>(data);
    out->open();
    out->pair("type_id", number(rdb_entry_type_id(e)));
    out->pair("class_obj", rdb_type_full_name(rdb_entry_type(e)));
    out->pair("resolved_name", rdb_entry_display_name(e));
    out->pair("entry_flags", number(rdb_entry_flags(e)));
    out->pair("hash", number(rdb_entry_has_hash(e)));
    out->pair("item_count_current", number(rdb_entry_instances_now(e)));
    out->close();
}

// Callback for the test operation, which walks the entries and reports nothing.
void nothing(RdbEntry*, void*) {}

int findAnswer(Tcl_Interp* interp, RDB* r, const char* text, bool access)
{
    ListBuilder out;
    // References begin with "@". Anything else, or no argument, gives a list with one empty
    // element and no error.
    if (!text || text[0] != '@') {
        out.element("");
        return out.result(interp, TCL_OK);
    }
    // The buffer starts zeroed and leaves 256 bytes beyond the reference for the wording of a
    // message. If the lookup writes none, the error result is an empty element.
    std::vector<char> message(std::strlen(text) + 256);
    int status = 0;
    if (access)
        rdb_find_access_object_by_text(r, text, message.data(), message.size(), &status);
    else
        rdb_find_class_object_by_text(r, text, message.data(), message.size(), &status);
    // An instance that is not yet created or already destroyed is a valid answer and returns
    // TCL_OK. Other statuses return TCL_ERROR with the lookup's own message.
    switch (status) {
    case RDB_STATUS_OK: out.element(std::string(text) + " exists"); break;
    case RDB_STATUS_NOT_YET_CREATED: out.element(std::string(text) + " not yet created"); break;
    case RDB_STATUS_DESTROYED: out.element(std::string(text) + " has been destroyed"); break;
    default: out.element(message.data()); return out.result(interp, TCL_ERROR);
    }
    return out.result(interp, TCL_OK);
}

// The type count is always known, while the three instance counts mean something only with debug
// on and read "n/a" otherwise.
void stats(ListBuilder& out, const char* what, const char* items, int32_t types, bool debug, int64_t total,
           int64_t peak, int64_t now)
{
    out.pair(std::string(what) + " type count", number(types));
    out.pair(std::string(items) + " count (total)", debug ? number(total) : "n/a");
    out.pair(std::string(items) + " count (peak)", debug ? number(peak) : "n/a");
    out.pair(std::string(items) + " count (current)", debug ? number(now) : "n/a");
}

// ---- type queries ------------------------------------------------------------------------

std::string symPath(ZvxObj* sym)
{
    // A missing symbol or path becomes an empty string, because a std::string must not be built
    // from null and the list needs the element to keep its positions.
    const char* p = sym ? ObjGetPath(sym, 0) : nullptr;
    return p ? p : "";
}
std::string symName(ZvxObj* sym)
{
    const char* n = sym ? ObjGetName(sym) : nullptr;
    return n ? n : "";
}

bool isInterfaceClass(RDB* r, ZvxObj* sym)
{
    return rdb_entry_kind(rdb_entry_of_class_symbol(r, sym)) == RDB_SV_INTERFACE_CLASS_ENTRY;
}

// The descriptive text of a class: the type text the file gave it, else its name.
std::string descriptive(ZvxObj* sym)
{
    if (sym && sym->cls == ZVX_CLASS_SV_CLASS) {
        // Only symbols of this class are ZvxClassObj, so the check above has to come before the
        // cast. An empty type text counts as missing.
        const char* t = static_cast<ZvxClassObj*>(sym)->typeText;
        if (t && *t)
            return t;
    }
    return symName(sym);
}

bool listedClassKind(const ZvxObj* sym)
{
    return sym && (sym->kind == 66 || sym->kind == 69 || sym->kind == 76);
}

// Every class entry of the registry, in registration order.
std::vector<RdbEntry*> classEntries(RDB* r, int kind)
{
    // Collecting the entries first lets callers leave their loop early and use their own locals,
    // which the registry's callback walk does not allow.
    std::vector<RdbEntry*> out;
    rdb_for_each_entry(
        r, kind, [](RdbEntry* e, void* d) { static_cast<std::vector<RdbEntry*>*>(d)->push_back(e); }, &out);
    return out;
}

// The class and the classes below it through the derived lists (each once).
void collectBelow(RdbEntry* e, std::vector<RdbEntry*>* out)
{
    // The search through the entries already taken ends the recursion on a loop in the derived
    // lists and keeps a class reached by two paths from appearing twice. It is linear, so the cost
    // grows with the square of the number of classes.
    if (!e || std::find(out->begin(), out->end(), e) != out->end())
        return;
    out->push_back(e);
    for (int32_t i = 0; i < rdb_entry_derived_count(e); ++i)
        collectBelow(rdb_entry_derived_at(e, i), out);
}

std::string typeText(const type_desc* t)
{
    dstr d;
    dstrInit(&d);
    td_describe_short(t, &d, 1);
    // The text is copied before dstrFree releases it.
    std::string out = dstrValue(&d);
    dstrFree(&d);
    return out;
}

// The member record of a class declaration (NULL when none).
const type_desc* classRecord(ZvxObj* sym)
{
    if (!sym || sym->cls != ZVX_CLASS_SV_CLASS)
        return nullptr;
    const type_desc* t = static_cast<ZvxClassObj*>(sym)->regionType;
    // The region type may be the record itself or a reference to it, so one reference level is
    // followed. Anything that does not end in a record gives null, which callers treat as a class
    // without members.
    if (t && (t->kind == TD_REF || t->kind == TD_IREF))
        t = t->u.rec_td;
    return t && t->kind == TD_RECORD ? t : nullptr;
}

// Gives the reference itself, not the record behind it, because the flags that tell a covergroup
// from a class sit on the reference type.
const type_desc* classRefType(ZvxObj* sym)
{
    if (!sym || sym->cls != ZVX_CLASS_SV_CLASS)
        return nullptr;
    const type_desc* t = static_cast<ZvxClassObj*>(sym)->regionType;
    return t && (t->kind == TD_REF || t->kind == TD_IREF) ? t : nullptr;
}

// The last entry getdata found, by registry and type id (never a pointer into a registry
// that may be gone).
struct DataCache {
    RDB* registry = nullptr;
    int32_t typeId = 0;
};
// Shared by all datasets and interpreters of the process. It is used only when its registry
// pointer equals the one in use, and the entry is looked up again by id every time.
DataCache g_dataCache;

RdbEntry* cachedEntry(RDB* r)
{
    if (g_dataCache.registry != r || g_dataCache.typeId <= 0)
        return nullptr;
    RdbEntry* e = rdb_entry_of_doid(r, rdb_doid_make(g_dataCache.typeId, 1));
    // The id may by now belong to an access type or to nothing, and both count as no cached entry.
    return e && rdb_entry_kind(e) != RDB_VH_ACCESS_ENTRY ? e : nullptr;
}

// Finds the entry for a getdata query in four steps: the cached entry, the exact name, a wildcard
// match, and the cached entry again. A query without a name therefore repeats the last class
// found.
RdbEntry* dataEntry(RDB* r, const char* name)
{
    RdbEntry* cached = cachedEntry(r);
    if (cached && name) {
        // Only the part after the last colon is compared, so "pkg::packet" is answered from the
        // cache when the cached display name is "packet". A name without a colon always goes to
        // the lookup below.
        const char* colon = std::strrchr(name, ':');
        if (colon && std::strcmp(colon + 1, rdb_entry_display_name(cached)) == 0)
            return cached;
    }
    RdbEntry* e = name ? rdb_entry_of_name(r, name, RDB_SV_CLASS_ENTRY) : nullptr;
    if (!e && name) {
        // The name is placed inside a glob pattern, so "pack" also finds "my_packet" and glob
        // characters in the name keep their meaning. The first match in registration order wins.
        const std::string pattern = std::string("*") + name + "*";
        for (RdbEntry* c : classEntries(r, RDB_SV_CLASS_ENTRY))
            if (Tcl_StringMatch(descriptive(rdb_entry_class_symbol(c)).c_str(), pattern.c_str())) {
                e = c;
                break;
            }
    }
    // A failed lookup neither clears nor replaces the cache; it answers with the cached entry,
    // which may be null.
    if (!e)
        return cached;
    g_dataCache = DataCache{r, rdb_entry_type_id(e)};
    return e;
}

// One record member of a class: "struct NAME", two zeros and four empty fields, then
// its plain members as {type text, name, flag, 0} (class references by the class's path)
// and its record members nested alike; a record without record members ends with an
// empty element.
void structureOf(const td_member& mem, ListBuilder& out, int depth)
{
    out.open();
    out.element(std::string("struct ") + mem.name);
    for (const char* f : {"0", "0", "", "", "", ""})
        out.element(f);
    const type_desc* t = mem.type;
    // A record without a member array counts as having no members, whatever its count would say.
    const uint32_t n = t->u.members ? td_member_count(t) : 0;
    bool nested = false;
    for (uint32_t m = 0; m < n; ++m) {
        const td_member& inner = t->u.members[m];
        if (!inner.name || !*inner.name || !inner.type)
            continue;
        // The depth limit bounds the recursion when a record contains itself. A record met at
        // depth 64 is no longer opened and is listed like a plain member, by its type text.
        if (inner.type->kind == TD_RECORD && depth < 64) {
            structureOf(inner, out, depth + 1);
            nested = true;
            continue;
        }
        out.open();
        out.element(inner.type->kind == TD_REF ? symPath(static_cast<ZvxObj*>(inner.type->high.p))
                                               : typeText(inner.type));
        out.element(inner.name);
        out.element(inner.flags & 1 ? "1" : "0");
        out.element("0");
        out.close();
    }
    // The closing empty element stands in the place of nested records, so a reader of the list
    // finds something there even for a record with only plain members.
    if (!nested)
        out.element("");
    out.close();
}

// getdata: 0, or 107 for an unknown data word.
int classData(RDB*, RdbEntry* e, const char* word, ListBuilder& out)
{
    ZvxObj* sym = rdb_entry_class_symbol(e);
    const bool iface = rdb_entry_kind(e) == RDB_SV_INTERFACE_CLASS_ENTRY;
    const std::string w = word ? word : "";
    if (w == "class")
        return 0;
    if (w == "methods" || w == "tasks") {
        const bool methods = w == "methods";
        // ZVX_UNEXPANDED is a marker in the child list, not an object, so the walk must stop
        // before reading its fields.
        for (ZvxObj* c = sym ? ObjFirstChild(sym) : nullptr; c && c != ZVX_UNEXPANDED; c = c->next) {
            // Kinds 506 and 2104 are listed as methods, 504 and 2105 as tasks. Other children are
            // passed over.
            if (methods ? (c->kind != 506 && c->kind != 2104) : (c->kind != 504 && c->kind != 2105))
                continue;
            out.open();
            out.element(symName(c));
            // The static flag is reported for methods only; tasks show "0" here.
            out.element(methods && (c->flags & ZVX_OBJ_STATIC) ? "1" : "0");
            out.element("0");
            out.close();
        }
        return 0;
    }
    if (w == "properties" || w == "memclasses") {
        const type_desc* rec = classRecord(sym);
        const uint32_t n = rec && rec->u.members ? td_member_count(rec) : 0;
        for (uint32_t m = 0; m < n; ++m) {
            const td_member& mem = rec->u.members[m];
            if (!mem.name || !*mem.name || !mem.type)
                continue;
            const int k = mem.type->kind;
            if (w == "properties") {
                // Records and class references are left out because "structures" and "memclasses"
                // list them, so a member does not turn up in two answers.
                if (k == TD_SCALAR || k == TD_RECORD || k == TD_VOID || k == TD_REF)
                    continue;
                // The last column is "1" only for arrays that have at least one of the two lowest
                // flag bits set and bit 0x80 clear. Sub flags 0x01 give "1", while 0x81 gives "0".
                const bool packedVector =
                    k == TD_ARRAY && (mem.type->sub_flags & 0x3) != 0 && !(mem.type->sub_flags & 0x80);
                out.open();
                out.element(typeText(mem.type));
                out.element(mem.name);
                out.element(mem.flags & 1 ? "1" : "0");
                out.element(packedVector ? "1" : "0");
                out.close();
            } else {
                // Covergroups (and their items) are not member classes.
                if (k != TD_REF || (mem.type->sub_flags & 0x1))
                    continue;
                ZvxObj* cls = static_cast<ZvxObj*>(mem.type->high.p);
                // A reference whose class symbol is missing is still listed, with an empty path.
                // Only a known symbol of another kind is left out.
                if (cls && cls->kind != 66 && cls->kind != 69 && cls->kind != 76)
                    continue;
                out.open();
                out.element(symPath(cls));
                out.element(mem.name);
                out.element(mem.flags & 1 ? "1" : "0");
                out.close();
            }
        }
        return 0;
    }
    if (w == "structures") {
        const type_desc* rec = classRecord(sym);
        const uint32_t n = rec && rec->u.members ? td_member_count(rec) : 0;
        for (uint32_t m = 0; m < n; ++m) {
            const td_member& mem = rec->u.members[m];
            if (mem.name && *mem.name && mem.type && mem.type->kind == TD_RECORD)
                structureOf(mem, out, 0);
        }
        return 0;
    }
    if (w == "specialization") {
        // Kind 76 marks the parameterized form. Together with the entry's kind it picks one of
        // four words, so an interface class of that kind reads "Param Interface Class".
        const bool param = sym && sym->kind == 76;
        out.element(descriptive(sym));
        out.element(iface ? (param ? "Param Interface Class" : "Interface Class")
                          : (param ? "Param Class" : "Class"));
        return 0;
    }
    if (w == "fileline" || w == "filenum") {
        const int line = sym ? ObjGetLine(sym) : 0;
        if (w == "filenum") {
            out.element(number(line));
            return 0;
        }
        const char* file = sym ? ObjSourceFileName(sym) : nullptr;
        out.element(file ? file : "");
        out.open();
        out.element(number(line));
        out.close();
        return 0;
    }
    if (w == "language") {
        out.element(rdb_symbol_language(sym));
        return 0;
    }
    if (w == "covergroup") {
        const type_desc* t = classRefType(sym);
        out.element(t && (t->sub_flags & 0x1) ? "1" : "0");
        return 0;
    }
    if (w == "classtype") {
        // Only a class whose direct parent has kind 76, a specialization within a parameterized
        // class, gets an answer. For others the list stays empty and the code is still 0.
        if (sym && sym->parent && sym->parent->kind == 76) {
            out.element(descriptive(sym));
            out.element("Param Class");
        }
        return 0;
    }
    return kTypeUsageCode;
}

// `typedata` queries: the usage text with 107 unless an option is recognised.
int typeData(Tcl_Interp* interp, RDB* r, const std::vector<const char*>& words)
{
    // Each option stands here twice, without and with the dash, in the order of the enum below.
    // The index divided by two is the enum value: "-isa" is at index 5 and gives 2, kIsa. A new
    // option needs both spellings here and its enum entry at the same position.
    static const char* const kOptions[] = {
        "help",       "-help",       "ancestor",   "-ancestor",   "isa",         "-isa",
        "implements", "-implements", "fullpath",   "-fullpath",   "getbase",     "-getbase",
        "getleaf",    "-getleaf",    "getextends", "-getextends", "descriptive", "-descriptive",
        "regexp",     "-regexp",     "getdata",    "-getdata"};
    enum {
        kHelp,
        kAncestor,
        kIsa,
        kImplements,
        kFullpath,
        kGetbase,
        kGetleaf,
        kGetextends,
        kDescriptive,
        kRegexp,
        kGetdata
    };
    int option = -1;
    bool recursive = false, nameOnly = false;
    std::vector<const char*> rest;  // the class name, the pattern, the data word
    // Switches and options may come in any position and must match in full, unlike the command
    // keywords. The last option given wins, and words that are none of these keep their order in
    // rest.
    for (size_t i = 0; i < words.size(); ++i) {
        const char* w = words[i];
        if (std::strcmp(w, "-r") == 0) {
            recursive = true;
            continue;
        }
        if (std::strcmp(w, "-nameonly") == 0) {
            nameOnly = true;
            continue;
        }
        if (std::strcmp(w, "-dataset") == 0) {
            // Steps over the value as well, so that it is not taken for a class name.
            ++i;
            continue;
        }
        bool matched = false;
        for (int k = 0; k < static_cast<int>(std::size(kOptions)); ++k)
            if (std::strcmp(w, kOptions[k]) == 0) {
                option = k / 2;
                matched = true;
                break;
            }
        if (!matched)
            rest.push_back(w);
    }
    if (option < 0)
        return textResult(interp, kTypeUsage, kTypeUsageCode);
    if (option == kHelp)
        return textResult(interp, kTypeUsage, TCL_OK);
    const char* first = rest.empty() ? nullptr : rest[0];
    // Only the queries that go through this helper follow -nameonly: getbase, getleaf, ancestor
    // and isa. The others print the full path or their own text.
    auto text = [&](ZvxObj* sym) { return nameOnly ? symName(sym) : symPath(sym); };
    auto label = [&](ZvxObj* sym) { return isInterfaceClass(r, sym) ? "interface class" : "class"; };
    ListBuilder out;
    if (option == kRegexp) {
        std::string all;
        for (int kind : {RDB_SV_CLASS_ENTRY, RDB_SV_INTERFACE_CLASS_ENTRY})
            for (RdbEntry* e : classEntries(r, kind)) {
                const std::string path = symPath(rdb_entry_class_symbol(e));
                if (first && Tcl_StringMatch(path.c_str(), first))
                    all += "class " + path;
            }
        return textResult(interp, all, TCL_OK);
    }
    if (option == kGetbase || option == kGetleaf) {
        // Many classes lead to the same base, so the picks are kept to list each one once. With C
        // extending B and B extending A, getbase picks A three times and prints it once, while
        // getleaf prints only C.
        std::vector<ZvxObj*> seen;
        for (RdbEntry* e : classEntries(r, RDB_SV_CLASS_ENTRY)) {
            ZvxObj* sym = rdb_entry_class_symbol(e);
            if (!listedClassKind(sym))
                continue;
            ZvxObj* pick = nullptr;
            if (option == kGetbase) {
                pick = sym;
                // The guard ends the climb after 4096 steps, so a loop in the super links cannot
                // hang the command.
                for (int guard = 0; guard < 4096; ++guard) {
                    ZvxObj* up = rdb_class_super_symbol(pick);
                    if (!up)
                        break;
                    pick = up;
                }
            } else if (rdb_entry_derived_count(e) == 0) {
                pick = sym;
            }
            if (pick && std::find(seen.begin(), seen.end(), pick) == seen.end()) {
                seen.push_back(pick);
                out.element(text(pick));
            }
        }
        return out.result(interp, TCL_OK);
    }
    if (option == kGetdata) {
        // Unlike the queries below, getdata goes through the cache and the wildcard search, so it
        // accepts an incomplete or missing class name.
        RdbEntry* e = dataEntry(r, first);
        const char* word = rest.size() > 1 ? rest[1] : nullptr;
        if (!e)
            return textResult(interp, "", kTypeUsageCode);
        const int code = classData(r, e, word, out);
        if (code)
            return textResult(interp, "", code);
        return out.result(interp, TCL_OK);
    }
    RdbEntry* e = first ? rdb_entry_of_name(r, first, RDB_SV_CLASS_ENTRY) : nullptr;
    ZvxObj* sym = rdb_entry_class_symbol(e);
    // An unknown class is not an error for the remaining queries; they answer with an empty list.
    if (!e)
        return out.result(interp, TCL_OK);
    switch (option) {
    case kFullpath: out.element(rdb_type_full_name(rdb_entry_type(e))); break;
    case kDescriptive:
        out.element(symPath(sym));
        out.element(descriptive(sym));
        break;
    case kGetextends:
        // Lists only the direct children; the isa query is the one that goes through all levels.
        for (int32_t i = 0; i < rdb_entry_derived_count(e); ++i)
            out.element(symPath(rdb_entry_class_symbol(rdb_entry_derived_at(e, i))));
        break;
    case kAncestor: {
        // Without -r only the direct super class is given, and the list is empty for a class that
        // has none.
        if (!recursive) {
            if (ZvxObj* super = rdb_class_super_symbol(sym))
                out.element(text(super));
            break;
        }
        int depth = 0;
        // The first row is the class itself at depth 0, and the row without a super class ends the
        // chain with two empty fields. For C extending B extending A the rows are C with B at 0, B
        // with A at 1, and A alone at 2. The depth also bounds the walk on a loop.
        for (ZvxObj* c = sym; c && depth < 4096; ++depth) {
            ZvxObj* super = rdb_class_super_symbol(c);
            out.open();
            out.element(label(c));
            out.element(text(c));
            out.element(super ? label(super) : "");
            out.element(super ? text(super) : "");
            out.element(number(depth));
            out.close();
            c = super;
        }
        break;
    }
    case kIsa: {
        std::vector<RdbEntry*> below;
        collectBelow(e, &below);
        // The collection runs down one branch after another; sorting by type id makes the output
        // independent of the shape of the tree. The class asked for is part of the list.
        std::sort(below.begin(), below.end(),
                  [](RdbEntry* a, RdbEntry* b) { return rdb_entry_type_id(a) < rdb_entry_type_id(b); });
        for (RdbEntry* b : below) {
            ZvxObj* c = rdb_entry_class_symbol(b);
            ZvxObj* super = rdb_class_super_symbol(c);
            out.pair(text(c), super ? text(super) : "");
        }
        break;
    }
    case kImplements: break;  // registration fills no implementing lists
    default: break;
    }
    return out.result(interp, TCL_OK);
}

}  // namespace

extern "C" {

int qzt_rdb(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc < 2)
        return textResult(interp, kRdbUsage, TCL_OK);
    // The enum below repeats this order, and scanWords returns the index, so both must change
    // together. The order also settles abbreviations, as the first match wins.
    static const char* const kWords[] = {"help",  "-help",   "report",   "find",          "trace",
                                         "stats", "objects", "typelist", "interfacelist", "typedata",
                                         "dump",  "test",    "-dataset"};
    enum {
        kHelp,
        kHelp2,
        kReport,
        kFind,
        kTrace,
        kStats,
        kObjects,
        kTypelist,
        kInterfacelist,
        kTypedata,
        kDump,
        kTest,
        kDataset
    };
    Words w;
    // The type queries and the tests read the words that follow as their own.
    if (!scanWords(argc, argv, kWords, static_cast<int>(std::size(kWords)), kDataset, {kTypedata, kTest}, &w))
        return textResult(interp, "No dataset name specified for -dataset switch.", TCL_ERROR);
    const int sub = w.sub, i = w.next;
    const char* dataset = w.dataset;
    const char* arg = i < argc ? argv[i] : nullptr;
    // No argument at all shows the usage as a normal result, but words without any operation, such
    // as only a dataset switch, are an error.
    if (sub < 0)
        return textResult(interp, kRdbUsage, TCL_ERROR);
    // Help is answered before the dataset is looked up, so it works with nothing open and even
    // with a wrong dataset name.
    if (sub == kHelp || sub == kHelp2)
        return textResult(interp, kRdbUsage, TCL_OK);
    RDB* r = nullptr;
    if (datasetRegistry(interp, dataset, &r) != TCL_OK)
        return TCL_ERROR;
    if (!r)
        return textResult(interp, "", TCL_OK);
    // Runs before the first query so that the operations below work on a registry whose setup is
    // complete. It comes after the null check because there may be no registry.
    rdb_finalize_setup(r);
    ListBuilder out;
    const bool debug = rdb_class_debug_enabled(r) != 0;
    switch (sub) {
    case kReport: {
        ReportArgs a{&out, debug};
        rdb_for_each_entry(r, RDB_SV_CLASS_ENTRY, reportEntry, &a);
        break;
    }
    case kDump: rdb_for_each_entry(r, RDB_SV_CLASS_ENTRY, dumpEntry, &out); break;
    case kTypelist: rdb_for_each_entry(r, RDB_SV_CLASS_ENTRY, typelistEntry, &out); break;
    case kInterfacelist: rdb_for_each_entry(r, RDB_SV_INTERFACE_CLASS_ENTRY, typelistEntry, &out); break;
    case kObjects: {
        if (!arg)
            return textResult(interp, kRdbUsage, TCL_ERROR);
        RdbEntry* e = rdb_entry_of_name(r, arg, RDB_SV_CLASS_ENTRY);
        if (!e)
            return textResult(
                interp,
                std::string(rdb_name_was_ambiguous() ? "Class name does not resolve to a unique type: "
                                                     : "Class entry not found: ") +
                    arg,
                TCL_ERROR);
        objectTexts(r, e, out);
        break;
    }
    // findAnswer builds and sets its own result, so the list made above stays unused and is freed
    // on return.
    case kFind: return findAnswer(interp, r, arg, false);
    case kStats: {
        int64_t total = 0, peak = 0, now = 0;
        rdb_class_counts(r, &total, &peak, &now);
        stats(out, "class", "class instance", rdb_class_type_count(r), debug, total, peak, now);
        break;
    }
    case kTrace: out.element("qzt_rdb trace operation only supported in active simulation."); break;
    case kTypedata: {
        // Passes on only the words after typedata. The range is empty when typedata is the last
        // word, and typeData then answers with its usage text and an error.
        std::vector<const char*> words(argv + i, argv + argc);
        const int code = typeData(interp, r, words);
        // The code 107 is meaningful only between these functions; Tcl would take it as an unknown
        // return code, so scripts see a plain error with the text already set.
        return code == TCL_OK ? TCL_OK : TCL_ERROR;
    }
    // With -classlist the walk visits each class entry and does nothing with it, so the result is
    // an empty list either way.
    case kTest:
        if (arg && std::strcmp(arg, "-classlist") == 0)
            rdb_for_each_entry(r, RDB_SV_CLASS_ENTRY, nothing, nullptr);
        break;
    default: break;
    }
    return out.result(interp, TCL_OK);
}

// The access type counterpart of qzt_rdb, built from the same helpers. Here no keyword stops the
// scan early, so each word is tried as a keyword until one fails to match.
int qzt_accessinfo(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc < 2)
        return textResult(interp, "qzt_accessinfo: No arguments specified.", TCL_OK);
    // Same rule as in qzt_rdb: the enum follows this order. The abbreviations differ, though,
    // because "t" means typelist here and trace there.
    static const char* const kWords[] = {"find",     "objects", "report",  "stats",
                                         "typelist", "test",    "-dataset"};
    enum { kFind, kObjects, kReport, kStats, kTypelist, kTest, kDataset };
    Words w;
    if (!scanWords(argc, argv, kWords, static_cast<int>(std::size(kWords)), kDataset, {}, &w))
        return textResult(interp, "qzt_accessinfo: No dataset name specified for -dataset switch.",
                          TCL_ERROR);
    const int sub = w.sub, i = w.next;
    const char* dataset = w.dataset;
    const char* arg = i < argc ? argv[i] : nullptr;
    if (sub < 0)
        return textResult(interp, "qzt_accessinfo: No operation specified.", TCL_ERROR);
    RDB* r = nullptr;
    if (datasetRegistry(interp, dataset, &r) != TCL_OK)
        return TCL_ERROR;
    if (!r)
        return textResult(interp, "", TCL_OK);
    rdb_finalize_setup(r);
    ListBuilder out;
    // Access objects have a debug state of their own, so the counts here can be live while those
    // of the classes read "n/a", or the other way round.
    const bool debug = rdb_access_debug_enabled(r) != 0;
    switch (sub) {
    case kFind: return findAnswer(interp, r, arg, true);
    case kObjects: {
        if (!arg)
            return textResult(interp, "qzt_accessinfo: No access type specified.", TCL_ERROR);
        // A name starting with "/" is a path and is looked up among the access types only. Other
        // names are looked up with kind 0, which can bring back an entry of another kind, so the
        // kind is checked again below.
        RdbEntry* e = rdb_entry_of_name(r, arg, arg[0] == '/' ? RDB_VH_ACCESS_ENTRY : 0);
        // Ambiguity is tested first, since the lookup gives no entry in that case too and the "not
        // found" message would hide the real reason.
        if (!e && rdb_name_was_ambiguous())
            return textResult(
                interp, std::string("Access type name does not resolve to a unique type: ") + arg, TCL_ERROR);
        if (!e || rdb_entry_kind(e) != RDB_VH_ACCESS_ENTRY)
            return textResult(interp, std::string("Access type entry not found: ") + arg, TCL_ERROR);
        objectTexts(r, e, out);
        break;
    }
    case kReport: {
        ReportArgs a{&out, debug};
        rdb_for_each_entry(r, RDB_VH_ACCESS_ENTRY, reportEntry, &a);
        break;
    }
    case kStats: {
        int64_t total = 0, peak = 0, now = 0;
        rdb_access_counts(r, &total, &peak, &now);
        stats(out, "access", "access object", rdb_access_type_count(r), debug, total, peak, now);
        break;
    }
    case kTypelist: rdb_for_each_entry(r, RDB_VH_ACCESS_ENTRY, typelistEntry, &out); break;
    case kTest:
        if (arg && std::strcmp(arg, "-classlist") == 0)
            rdb_for_each_entry(r, RDB_VH_ACCESS_ENTRY, nothing, nullptr);
        break;
    default: break;
    }
    return out.result(interp, TCL_OK);
}

}  // extern "C"

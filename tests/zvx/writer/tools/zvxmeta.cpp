// zvxmeta: drives the meta-data database from lines on standard input (tests only).
//
// One output line per input line (none for "new", "restart" and blank lines); exit 0 at the
// end of input. The database belongs to a file record open for reading (in the open-file
// list, without a meta channel) whose top region "top" holds the scalar signals "a", "b"
// and "c"; written symbol references carry the serial numbers a 1, b 2, c 3, top 4.
// A failed call prints "error CODE NAME" with the last error.
#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_meta.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_meta_write.h"

namespace {

// Turns text commands into calls on one meta-data database and prints what came back. main builds
// a small symbol tree and the database, then hands lines to run, which picks a branch by the first
// word. Input names symbols through g_symbols and references by the numbers refNumber gives out.
// g_db has to exist before run is called; freshDatabase replaces it and drops the reference
// numbers with it. Failures end in printError, which reads the library's last error and so has to
// come before another library call can change it.
ZvxFile* g_file = nullptr;
ZvxMetaData* g_db = nullptr;
std::map<std::string, ZvxObj*> g_symbols;
std::map<ZvxObj*, int32_t> g_serials;
std::vector<ZvxMetaSymbolRef*> g_refs;  // index + 1 = the number printed

// main installs this as the serialOf seam. A symbol that isn't in g_serials gives 0, a number none
// of the four known symbols has.
int32_t serialOf(void*, ZvxObj* sym)
{
    auto it = g_serials.find(sym);
    return it == g_serials.end() ? 0 : it->second;
}

void printError()
{
    int code = zvxMetaErrorCode();
    std::printf("error %d %s\n", code, zvxMetaErrorName(code));
}

// Uses find, since operator[] would add an entry for an unknown name. Unknown names come back as
// null and are passed on as such, which lets the input try a missing symbol.
ZvxObj* symbolNamed(const std::string& name)
{
    auto it = g_symbols.find(name);
    return it == g_symbols.end() ? nullptr : it->second;
}

// Compares pointers, so a reference handed out a second time prints its first number again.
int refNumber(ZvxMetaSymbolRef* ref)
{
    for (size_t i = 0; i < g_refs.size(); ++i)
        if (g_refs[i] == ref)
            return static_cast<int>(i + 1);
    g_refs.push_back(ref);
    return static_cast<int>(g_refs.size());
}

// Undoes refNumber: with three references known, "3" gives g_refs[2], while "4", "0" and words
// that aren't numbers give null. The n >= 1 test keeps 0 from wrapping to a huge index.
ZvxMetaSymbolRef* refOf(const std::string& word)
{
    long n = std::strtol(word.c_str(), nullptr, 10);
    return n >= 1 && static_cast<size_t>(n) <= g_refs.size() ? g_refs[static_cast<size_t>(n - 1)] : nullptr;
}

std::vector<std::string> words(std::istringstream& in)
{
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

void freshDatabase()
{
    if (g_db)
        zvxMetaDataDestroy(g_db);
    g_refs.clear();
    g_db = zvxMetaDataGet(g_file);
}

void field(std::istringstream& in)
{
    long serial = 0, kind = 0, count = 0;
    std::string name;
    in >> serial >> name >> kind >> count;
    std::vector<std::string> vals = words(in);
    // Makes room for the words given or the stated count, whichever is larger, plus one. With
    // count 5 and two words there are 6 slots, so reading 5 elements stays inside the arrays; with
    // neither there is still one slot and a usable address.
    const size_t n = std::max<size_t>(vals.size(), count > 0 ? static_cast<size_t>(count) : 0) + 1;
    std::vector<int32_t> ints(n);
    std::vector<double> reals(n);
    std::vector<int64_t> times(n);
    std::vector<const char*> texts(n, nullptr);
    std::vector<ZvxObj*> syms(n, nullptr);
    // Converts each word to all five element types; the switch below then just picks the array
    // that fits the kind. The texts point into vals, so vals must stay unchanged until the call is
    // done.
    for (size_t i = 0; i < vals.size(); ++i) {
        const char* v = vals[i].c_str();
        ints[i] = static_cast<int32_t>(std::strtol(v, nullptr, 10));
        reals[i] = std::strtod(v, nullptr);
        times[i] = std::strtoll(v, nullptr, 10);
        texts[i] = v;
        syms[i] = symbolNamed(vals[i]);
    }
    const void* values = ints.data();
    switch (kind) {
    case ZVX_META_VALUE_KIND_REAL: values = reals.data(); break;
    case ZVX_META_VALUE_KIND_PATH:
    case ZVX_META_VALUE_KIND_STRING: values = texts.data(); break;
    case ZVX_META_VALUE_KIND_SYMBOL: values = syms.data(); break;
    case ZVX_META_VALUE_KIND_TIME: values = times.data(); break;
    default: break;
    }
    ZvxMetaRecord* rec = zvxMetaRecordById(g_db, static_cast<int32_t>(serial));
    if (zvxMetaFieldCreate(rec, name.c_str(), static_cast<int>(kind), static_cast<int>(count), values))
        std::puts("ok");
    else
        printError();
}

// source is read as text because its meaning depends on kind: a record serial in one case, a
// reference number in the other. A target that refOf doesn't know stays in the array as null, so
// count matches the number of words.
void link(std::istringstream& in)
{
    std::string name, source;
    long kind = 0;
    in >> name >> kind >> source;
    std::vector<ZvxMetaSymbolRef*> targets;
    for (const std::string& w : words(in))
        targets.push_back(refOf(w));
    ZvxMetaSymbolRef* none[1] = {nullptr};  // a count of 0 still hands over an array
    ZvxMetaSymbolRef* const* array = targets.empty() ? none : targets.data();
    const int count = static_cast<int>(targets.size());
    ZvxMetaLink* l = nullptr;
    if (kind == ZVX_META_LINK_RECORD_TO_SYMBOLS) {
        ZvxMetaRecord* rec =
            zvxMetaRecordById(g_db, static_cast<int32_t>(std::strtol(source.c_str(), nullptr, 10)));
        l = zvxMetaLinkCreateFromRecord(g_db, name.c_str(), 0, rec, count, array);
    } else if (kind == ZVX_META_LINK_SYMBOL_TO_SYMBOLS) {
        l = zvxMetaLinkCreateFromSymbol(g_db, name.c_str(), 0, refOf(source), count, array);
    } else {
        zvxMetaLinkKindName(static_cast<int>(kind));  // records the unknown link kind
    }
    if (l)
        std::printf("ok %d\n", zvxMetaLinkId(l));
    else
        printError();
}

void run(const std::string& line)
{
    std::istringstream in(line);
    std::string cmd;
    if (!(in >> cmd))
        return;
    if (cmd == "new") {
        freshDatabase();
    } else if (cmd == "record") {
        std::string name;
        in >> name;
        ZvxMetaRecord* r = zvxMetaRecordCreate(g_db, name.c_str());
        if (r)
            std::printf("ok %d\n", zvxMetaRecordId(r));
        else
            printError();
    } else if (cmd == "field") {
        field(in);
    } else if (cmd == "hasobjects") {
        std::printf("%d\n", zvxMetaDataHasObjects(g_db));
    } else if (cmd == "recordbyid") {
        long n = 0;
        in >> n;
        // Tells two failures apart: a number of 0 or less, which a missing argument also gives,
        // prints the last error, while a positive number without a record prints "none".
        ZvxMetaRecord* r = zvxMetaRecordById(g_db, static_cast<int32_t>(n));
        if (r)
            std::printf("%s\n", zvxMetaRecordName(r));
        else if (n <= 0)
            printError();
        else
            std::puts("none");
    } else if (cmd == "ref") {
        std::string sym;
        in >> sym;
        // The rest of the line is one argument, so it may contain blanks. Leading blanks are cut,
        // and if nothing is left the call gets null instead of an empty text.
        std::string rest;
        std::getline(in, rest);
        size_t start = rest.find_first_not_of(" \t");
        rest = start == std::string::npos ? "" : rest.substr(start);
        ZvxMetaSymbolRef* ref = zvxMetaSymbolRef(symbolNamed(sym), rest.empty() ? nullptr : rest.c_str());
        if (ref)
            std::printf("ref %d\n", refNumber(ref));
        else
            printError();
    } else if (cmd == "link") {
        link(in);
    } else if (cmd == "links") {
        std::string name, ref;
        in >> name >> ref;
        ZvxMetaList* list = zvxMetaLinksBySymbol(name.c_str(), refOf(ref));
        if (!list) {
            printError();
            return;
        }
        std::string out;
        for (void* o = zvxMetaListFirst(list); o; o = zvxMetaListNext(list))
            out += (out.empty() ? "" : " ") + std::to_string(zvxMetaLinkId(static_cast<ZvxMetaLink*>(o)));
        zvxMetaListDestroy(list);
        std::puts(out.empty() ? "none" : out.c_str());
    } else if (cmd == "write") {
        std::vector<unsigned char> bytes;
        ZvxMetaSink sink = zvxMetaBufferSink(&bytes);
        if (zvxMetaDataWriteTo(g_db, &sink) != 0) {
            printError();
            return;
        }
        std::string hex;
        static const char* digits = "0123456789abcdef";
        for (unsigned char c : bytes) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        std::puts(hex.c_str());
    } else if (cmd == "export") {
        Tcl_DString ds;
        Tcl_DStringInit(&ds);
        if (zvxMetaDataExport(g_db, &ds) != 0)
            printError();
        else
            std::printf("%s\n", Tcl_DStringValue(&ds));
        Tcl_DStringFree(&ds);
    } else if (cmd == "restart") {
        zvxMetaDataExportRestart(g_db);
    } else if (cmd == "errname") {
        long code = 0;
        in >> code;
        std::puts(zvxMetaErrorName(static_cast<int>(code)));
    } else if (cmd == "seterror") {
        long code = 0;
        in >> code;
        std::printf("%d\n", zvxMetaSetError(static_cast<int>(code), "zvxmeta", 0));
    } else {
        std::printf("unknown command: %s\n", cmd.c_str());
    }
}

}  // namespace

int main()
{
    g_file = zvxiFileCreate("meta", 2);
    if (!g_file) {
        std::fputs("zvxmeta: cannot make the file record\n", stderr);
        return 1;
    }
    zvxiFileRegister(g_file);
    zvxMetaRegisterServices();
    zvxMetaSeams()->serialOf = serialOf;
    g_file->items = static_cast<void**>(zvxAlloc(sizeof(void*) * 16));
    g_file->itemArraySize = 16;
    ZvxObj* root = ObjNewRootRegion(g_file, "");
    ZvxObj* top = ObjNewRegionForKind(g_file, "top", 1010, nullptr);
    ObjAppendChild(root, top);
    g_file->topRegion = root;
    g_symbols["top"] = top;
    g_serials[top] = 4;
    // Numbers follow the loop order. top already holds 4, so a fourth signal here would share its
    // serial.
    int32_t serial = 1;
    for (const char* name : {"a", "b", "c"}) {
        ZvxObj* s =
            ObjCreateSignal(g_file, 0, name, 0, nullptr, nullptr, td_builtin_std_logic(), nullptr, 0, 1);
        ObjAppendChild(top, s);
        g_symbols[name] = s;
        g_serials[s] = serial++;
    }
    g_db = zvxMetaDataGet(g_file);
    std::string line;
    while (std::getline(std::cin, line)) {
        run(line);
        // Through a pipe stdout is fully buffered; flushing per line lets a driving process read
        // an answer before it sends the next command.
        std::fflush(stdout);
    }
    // Teardown goes from the database to the symbol tree, the item array and last the file record.
    // items is set to null after zvxFree so the record holds no pointer to freed memory when it is
    // destroyed.
    if (g_db)
        zvxMetaDataDestroy(g_db);
    ObjDestroyTree(root);
    zvxFree(g_file->items);
    g_file->items = nullptr;
    zvxiFileUnregister(g_file);
    zvxiFileDestroy(g_file);
    return 0;
}

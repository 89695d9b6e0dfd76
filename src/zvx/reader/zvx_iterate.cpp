// Iterators over a dataset's symbols (children, children by port mode, elements, siblings,
// processes, pattern matches) and the path lookup of the reader calls.
#include "zvx/reader/zvx_api.h"

#include <cstring>
#include <string>
#include <vector>

#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_list.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_kind_class.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_virtual.h"

namespace {

// Default kind filter of zvxSymElements. The high word also replaces the caller's high word when
// zvxSymChildren64 is asked for the children of a compound.
constexpr uint32_t kElementLow = 0xffe01f00u;
constexpr uint32_t kElementHigh = 0x800c0e2u;
// Low four bits set: the port mask newIterator stores until a port-aware creator overwrites it,
// and the one path lookups pass.
constexpr uint32_t kAnyPort = 15;

// The search routine, stored through zvxFindObjectsSeam. While it is NULL, pattern iterators come
// back NULL, zvxSearchPaths answers 0 and path lookup goes straight to its design unit fallback.
ZvxFindObjectsFn g_findObjects = nullptr;
// Owned here: zvxPathPatternReset hands it to destroyExpr before another expression takes its
// place.
void* g_installedPattern = nullptr;

// Follows a single step, so a link to another link yields that second link, and the result is NULL
// when the target is NULL.
ZvxObj* followLink(ZvxObj* sym)
{
    if (sym && sym->cls == ZVX_CLASS_LINK)
        return static_cast<ZvxLinkObj*>(sym)->target;
    return sym;
}

// Builds an iterator that is not yet positioned; kind selects the walk in firstItem and nextItem.
// Zeroing leaves results NULL, so zvxIteratorDestroy can treat all kinds alike, and count -1 means
// not counted yet. Returns NULL with code 10 recorded when memory runs out.
ZvxIterator* newIterator(uint8_t kind, ZvxObj* start, uint32_t low, uint32_t high)
{
    auto* it = static_cast<ZvxIterator*>(zvxAlloc(sizeof(ZvxIterator)));
    if (!it) {
        zvxReportError(10, "Memory allocation of %lu bytes failed",
                       static_cast<unsigned long>(sizeof(ZvxIterator)));
        return nullptr;
    }
    std::memset(it, 0, sizeof *it);
    it->kind = kind;
    it->start = start;
    it->portMask = kAnyPort;
    it->filterLow = low;
    it->filterHigh = high;
    it->count = -1;
    return it;
}

ZvxObj* processesOf(ZvxObj* region)
{
    if (!region || !(region->cls & ZVX_CLASSES_REGION))
        return nullptr;
    return ObjFirstProcess(region);
}

// The first item of an iterator (kind 1: the first result cell).
void* firstItem(const ZvxIterator* it)
{
    switch (it->kind) {
    case 1: return it->results;
    case 2: return ObjNextOfKind(it->start, nullptr, it->filterLow, it->filterHigh);
    case 3: return ObjNextOfKindAndPort(it->start, nullptr, it->filterLow, it->filterHigh, it->portMask);
    case 4: return ObjFirstChild(it->start);
    case 5:
        // The start symbol is itself a candidate: if its kind passes the filter it comes first,
        // otherwise the walk begins with the next match after it under the same parent.
        if (ObjKindInMask(it->filterLow, it->filterHigh, it->start->kind))
            return it->start;
        return ObjNextOfKind(it->start->parent, it->start, it->filterLow, it->filterHigh);
    case 6: return processesOf(it->start);
    default: return nullptr;
    }
}

// Depends only on the iterator's fixed fields and the given item, not on the cursor, which lets
// zvxIteratorCount walk without disturbing an iteration in progress. Kinds 2, 3 and 5 search
// onward from item, while 4 and 6 follow its next link.
void* nextItem(const ZvxIterator* it, void* item)
{
    switch (it->kind) {
    case 1: return static_cast<ZvxListCell*>(item)->next;
    case 2: return ObjNextOfKind(it->start, static_cast<ZvxObj*>(item), it->filterLow, it->filterHigh);
    case 3:
        return ObjNextOfKindAndPort(it->start, static_cast<ZvxObj*>(item), it->filterLow, it->filterHigh,
                                    it->portMask);
    case 4:
    case 6: return static_cast<ZvxObj*>(item)->next;
    case 5:
        return ObjNextOfKind(it->start->parent, static_cast<ZvxObj*>(item), it->filterLow, it->filterHigh);
    default: return nullptr;
    }
}

// Takes ownership of the iterator and positions it. An empty walk frees it and gives NULL, so
// callers see the same result for no items as for failed memory, apart from the recorded error.
ZvxIterator* startOrDrop(ZvxIterator* it)
{
    if (!it)
        return nullptr;
    it->cursor = firstItem(it);
    if (!it->cursor) {
        zvxFree(it);
        return nullptr;
    }
    return it;
}

// Result cells come from the list library's default allocator (zvxListAppend without one).
void freeCell(void* cell) { zvxDynDefaultAllocator()->free(cell); }

// Appends the matches of one pattern to *results; returns the count, or -1 when there
// is no search. The iterator's root flag lets the search resolve to the root itself.
int findByPattern(const char* pattern, ZvxObj* context, uint32_t low, uint32_t high, uint32_t portMask,
                  int rootAllowed, int option, ZvxListCell** results, const char* designUnit = nullptr)
{
    (void)option;  // no option bit of the search is defined yet
    if (!g_findObjects)
        return -1;
    // A NULL or empty pattern searches for everything. The text is then copied to a writable
    // buffer because the trimming calls edit it in place.
    std::string text = pattern && *pattern ? pattern : "*";
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    ObjTrimName(buf.data());
    const int flags = ZVX_SEARCH_PATTERN | (rootAllowed ? ZVX_SEARCH_ROOT_ALLOWED : 0);
    auto search = [&]() {
        ZvxSearchList list{};
        // The search receives the cursor by address and may move it, so each run starts with a
        // fresh cursor and an empty list.
        const char* cursor = buf.data();
        g_findObjects(&list, context, &cursor, designUnit, 0, flags, portMask, low, high, 0);
        *results = list.first;
        return list.count;
    };
    int n = search();
    // A pattern containing a backslash that found nothing gets a second try without its trailing
    // spaces. Cells left by the first run are freed before the pointer is overwritten.
    if (n <= 0 && std::strchr(buf.data(), '\\')) {
        zvxListFreeAll(*results, freeCell, nullptr);
        *results = nullptr;
        zvxTrimTrailingSpace(buf.data());
        n = search();
    }
    return n;
}

}  // namespace

ZvxFindObjectsFn* zvxFindObjectsSeam() { return &g_findObjects; }

extern "C" {

// Clears the recorded error first, so after a NULL result an error code separates failure from a
// symbol without children. Links are resolved before the class test, which therefore sees the
// target's class.
ZvxIterator* zvxSymChildren64(ZvxObj* symbol, uint32_t filterLow, uint32_t filterHigh)
{
    zvxClearError();
    symbol = followLink(symbol);
    if (!symbol)
        return nullptr;
    if (symbol->cls & (ZVX_CLASSES_REGION | ZVX_CLASS_PROCESS))
        return startOrDrop(newIterator(2, symbol, filterLow, filterHigh));
    if (symbol->cls & ZVX_CLASSES_COMPOUND)
        return startOrDrop(newIterator(4, symbol, filterLow, kElementHigh));
    return nullptr;
}

// With a high word of 0, regions and processes yield just the kinds selected by the low word;
// compounds still get kElementHigh.
ZvxIterator* zvxSymChildren(ZvxObj* symbol, uint32_t filterLow)
{
    return zvxSymChildren64(symbol, filterLow, 0);
}

ZvxIterator* zvxSymChildrenByPort(ZvxObj* region, uint32_t filterLow, uint32_t filterHigh, uint32_t portMask)
{
    if (!region || !(region->cls & ZVX_CLASSES_REGION))
        return nullptr;
    ZvxIterator* it = newIterator(3, region, filterLow, filterHigh);
    // The mask must be in place before startOrDrop, which already uses it to find the first item.
    if (it)
        it->portMask = portMask;
    return startOrDrop(it);
}

ZvxIterator* zvxSymChildrenByPort32(ZvxObj* region, uint32_t filterLow, uint32_t portMask)
{
    return zvxSymChildrenByPort(region, filterLow, 0, portMask);
}

ZvxIterator* zvxSymElementsByKind(ZvxObj* symbol, uint32_t filterLow, uint32_t filterHigh)
{
    if (!symbol)
        return nullptr;
    return startOrDrop(newIterator(4, symbol, filterLow, filterHigh));
}

ZvxIterator* zvxSymElements(ZvxObj* symbol)
{
    return zvxSymElementsByKind(symbol, kElementLow, kElementHigh);
}

// Covers the symbol itself and the ones after it, not those before it. The NULL test is required
// because finding the first item reads the symbol's kind and parent.
ZvxIterator* zvxSymSiblings(ZvxObj* symbol, uint32_t filterLow, uint32_t filterHigh)
{
    if (!symbol)
        return nullptr;
    return startOrDrop(newIterator(5, symbol, filterLow, filterHigh));
}

ZvxIterator* zvxSymSiblings32(ZvxObj* symbol, uint32_t filterLow)
{
    return zvxSymSiblings(symbol, filterLow, 0);
}

// A symbol that is not a region gives NULL too: processesOf finds no first item and the iterator
// is dropped.
ZvxIterator* zvxSymProcesses(ZvxObj* region)
{
    if (!region)
        return nullptr;
    return startOrDrop(newIterator(6, region, 0, 0));
}

// Runs the whole search up front and iterates over the stored cells, so objects added later do not
// appear. Returns NULL for no match, no installed search or no memory; the cells are freed on each
// of these paths.
ZvxIterator* zvxIteratorCreateByPatternEx(const char* pattern, ZvxObj* context, uint32_t filterLow,
                                          uint32_t filterHigh, uint32_t portMask, int rootAllowed, int option)
{
    zvxClearError();
    ZvxListCell* results = nullptr;
    const int n =
        findByPattern(pattern, context, filterLow, filterHigh, portMask, rootAllowed, option, &results);
    if (n <= 0 || !results) {
        zvxListFreeAll(results, freeCell, nullptr);
        return nullptr;
    }
    ZvxIterator* it = newIterator(1, context, filterLow, filterHigh);
    if (!it) {
        zvxListFreeAll(results, freeCell, nullptr);
        return nullptr;
    }
    it->portMask = portMask;
    // From here the iterator owns the cells, and zvxIteratorDestroy releases them.
    it->results = results;
    it->cursor = results;
    int count = 0;
    // The count is taken from the cells actually in the list, not from the number the search
    // reported.
    for (ZvxListCell* c = results; c; c = c->next)
        ++count;
    it->count = count;
    return it;
}

ZvxIterator* zvxIteratorCreateByPattern(const char* pattern, ZvxObj* context, uint32_t filterLow,
                                        uint32_t filterHigh, uint32_t portMask, int rootAllowed)
{
    return zvxIteratorCreateByPatternEx(pattern, context, filterLow, filterHigh, portMask, rootAllowed, 0);
}

ZvxIterator* zvxIteratorCreateByPattern32(const char* pattern, ZvxObj* context, uint32_t filterLow,
                                          uint32_t portMask, int rootAllowed)
{
    return zvxIteratorCreateByPatternEx(pattern, context, filterLow, 0, portMask, rootAllowed, 0);
}

// The cursor holds the item to hand out next. With two children a and b, successive calls give a,
// b, NULL, a: the NULL ends one pass and rewinds for another.
ZvxObj* zvxIterate(ZvxIterator* it)
{
    if (!it)
        return nullptr;
    void* item = it->cursor;
    if (!item) {
        it->cursor = firstItem(it);  // rewound: the next call starts again
        return nullptr;
    }
    // The following item is fetched before this one is returned, so it must stay valid until the
    // next call.
    it->cursor = nextItem(it, item);
    if (it->kind == 1)
        return static_cast<ZvxObj*>(static_cast<ZvxListCell*>(item)->data);
    return static_cast<ZvxObj*>(item);
}

int zvxIteratorReset(ZvxIterator* it)
{
    if (!it)
        return zvxReportError(3, "zvxIteratorReset: NULL argument: iterId");
    it->cursor = firstItem(it);
    return 0;
}

int zvxIteratorCount(ZvxIterator* it)
{
    if (!it)
        return zvxReportError(3, "zvxIteratorCount: NULL argument: iterId");
    // A count once taken is kept, so later changes to the dataset do not alter it. Pattern
    // iterators have theirs from creation.
    if (it->count >= 0)
        return it->count;
    // Kind 4 answers 0 without walking, so this value does not tell whether such an iterator has
    // items.
    if (it->kind == 4)
        return 0;
    int n = 0;
    for (void* item = firstItem(it); item; item = nextItem(it, item))
        ++n;
    it->count = n;
    return n;
}

int zvxIteratorDestroy(ZvxIterator* it)
{
    if (!it)
        return 0;
    zvxListFreeAll(it->results, freeCell, nullptr);
    zvxFree(it);
    return 0;
}

// Concatenates the matches in pattern order; an object matched by two patterns appears twice. The
// caller owns the returned cells, which come from the default list allocator.
ZvxListCell* zvxFindSymbolsByPatterns(ZvxObj* context, int count, const char* const* patterns,
                                      int rootAllowed, uint32_t portMask, uint32_t filterLow,
                                      uint32_t filterHigh, int* found)
{
    if (found)
        *found = 0;
    if (count <= 0 || !patterns)
        return nullptr;
    ZvxListCell* head = nullptr;
    ZvxListCell* tail = nullptr;
    int total = 0;
    for (int i = 0; i < count; ++i) {
        ZvxIterator* it =
            zvxIteratorCreateByPattern(patterns[i], context, filterLow, filterHigh, portMask, rootAllowed);
        // One pattern without a match fails the whole call: if the first finds three symbols and
        // the second none, the three cells are freed and the result is NULL with *found left at 0.
        if (!it) {
            zvxListFreeAll(head, freeCell, nullptr);
            return nullptr;
        }
        for (ZvxObj* s = zvxIterate(it); s; s = zvxIterate(it)) {
            tail = zvxListAppend(tail, s, nullptr);
            if (!head)
                head = tail;
            ++total;
        }
        zvxIteratorDestroy(it);
    }
    if (found)
        *found = total;
    return head;
}

// Searches the object tree first and returns the first match, then falls back to the file's design
// units. The architecture narrows just the first step. The recorded error is not cleared here;
// zvxFindByPath does that.
ZvxObj* zvxLookupPath(ZvxFile* file, ZvxObj* context, const char* path, const char* architecture)
{
    if (!path)
        return nullptr;
    std::vector<char> text(path, path + std::strlen(path) + 1);
    ObjTrimName(text.data());
    if (!file) {
        // The current context merely supplies the file for the fallback; the search itself still
        // receives the NULL context.
        ZvxObj* ctx = zvxGetCurrentContext(nullptr);
        file = ctx ? ctx->file : nullptr;
    } else if (!context) {
        // A file given without a context: the search starts at that file's context.
        context = static_cast<ZvxObj*>(file->currentContext ? file->currentContext : file->topRegion);
    }
    ZvxListCell* results = nullptr;
    const int n =
        findByPattern(text.data(), context, 0xffff9fffu, 0x722dfff7u, kAnyPort, 1, 0, &results, architecture);
    if (n > 0 && results) {
        // The object pointer is read out before the cell holding it is freed.
        auto* first = static_cast<ZvxObj*>(results->data);
        zvxListFreeAll(results, freeCell, nullptr);
        return first;
    }
    zvxListFreeAll(results, freeCell, nullptr);
    if (!file)
        return nullptr;
    return zvxDesignUnitMatches(text.data(), static_cast<ZvxObj*>(file->designUnitScope));
}

ZvxObj* zvxFindByPath(const char* path, ZvxObj* context, ZvxFile* file)
{
    zvxClearError();
    return zvxLookupPath(file, context, path, nullptr);
}

}  // extern "C"

// Passes the caller's flags and depth straight to the search, without the "*" default or the
// backslash retry of findByPattern. A return of 0 can mean no match, a missing argument or no
// installed search.
int zvxSearchPaths(ZvxSearchList* list, ZvxObj* context, const char* name, const char* designUnit, int depth,
                   int flags, uint32_t portMask, uint32_t filterLow, uint32_t filterHigh, int caseFlag)
{
    ZvxFindObjectsFn find = *zvxFindObjectsSeam();
    if (!find || !list || !name)
        return 0;
    std::vector<char> text(name, name + std::strlen(name) + 1);
    ObjTrimName(text.data());
    const char* cursor = text.data();
    return find(list, context, &cursor, designUnit, depth, flags, portMask, filterLow, filterHigh, caseFlag);
}

// Returns 1 when the expression was installed, else 0; the comma operator discards the error code
// after recording it.
int zvxPathPatternInstall(ZvxObj* context, const char* pattern)
{
    // A missing argument is the caller's fault, not a reason to end the program.
    if (!context)
        return zvxReportError(3, "zvxPathPatternInstall: NULL argument: contxt"), 0;
    if (!pattern)
        return zvxReportError(3, "zvxPathPatternInstall: NULL argument: pattern"), 0;
    ZvxVirtualExprSeams* seams = zvxVirtualExprSeams();
    if (!seams->createExpr)
        return 0;
    void* expr = seams->createExpr(context, pattern);
    if (!expr)
        return 0;
    // The old expression goes only after the new one exists, so a failed creation keeps the former
    // pattern. Resetting after the assignment would destroy the new one.
    zvxPathPatternReset();
    g_installedPattern = expr;
    return 1;
}

// The pointer stays owned by this module and should not be kept across a reset or another install.
void* zvxPathPatternInstalled() { return g_installedPattern; }

void zvxPathPatternReset()
{
    void* old = g_installedPattern;
    // Cleared before the destroy call, so nothing reached from destroyExpr can see the dying
    // expression as installed. A repeated reset does nothing.
    g_installedPattern = nullptr;
    ZvxVirtualExprSeams* seams = zvxVirtualExprSeams();
    if (old && seams->destroyExpr)
        seams->destroyExpr(old);
}

int zvxIterReserved1() { return 0; }
int zvxIterReserved2() { return 0; }
int zvxIterReserved3() { return 0; }

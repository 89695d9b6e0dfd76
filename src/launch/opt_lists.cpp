// Argument lists of the option framework: per-tool lists that keep command-line order,
// plain text lists with the option-aware finds and removals, the tools' extension lists
// and texts collected as one Tcl list.
#include "launch/opt_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <tcl.h>
#include <vector>

#include "base/nopool.h"

namespace {

// Lists grow by a quarter of their capacity plus one entry.
int grown(int capacity) { return capacity + capacity / 4 + 1; }

// Returns the block that replaces items; the old pointer must not be used afterwards. A refused
// block ends the process with status 9, so callers store the result unchecked.
template <typename T>
T* grow_array(T* items, int capacity)
{
    // The heap hooks report a refused block; a list cannot go on without one.
    void* block = nopool_realloc(items, sizeof(T) * static_cast<size_t>(capacity));
    if (block == nullptr)
        exit(9);
    return static_cast<T*>(block);
}

// Gives the list a text of its own, to be released with nopool_free; a null text becomes an empty
// one, so entries made here are not null.
char* copy_text(const char* text)
{
    char* copy = nopool_strdup(text != nullptr ? text : "");
    if (copy == nullptr)
        exit(9);
    return copy;
}

// The name part of an option, as optNameOf cuts it.
std::string name_of(const char* text)
{
    // Converting the result to std::string on return copies the name while this local buffer still
    // exists.
    char buf[1024];
    return optNameOf(text, buf);
}

}  // namespace

void optArgListInit(OptArgList* list) { *list = OptArgList{nullptr, 0, 0, false}; }

// Appends a copy of text. The position is the argument's index on the command line; an option and
// its values share one.
void optArgListAdd(OptArgList* list, const char* text, int position)
{
    // A fresh list has capacity 0 and grows on the first add; the capacities then run 1, 2, 3, 4,
    // 6, 8.
    if (list->count == list->capacity) {
        list->capacity = grown(list->capacity);
        list->items = grow_array(list->items, list->capacity);
    }
    // Only a step backwards marks the list; equal positions are in order, since values carry their
    // option's position.
    if (list->count > 0 && position < list->items[list->count - 1].position)
        list->unsorted = true;
    list->items[list->count++] = OptArg{copy_text(text), position};
}

void optArgListSort(OptArgList* list)
{
    if (!list->unsorted)
        return;
    // The sort has to be stable: entries with equal positions are an option followed by its
    // values, and swapping them would change the meaning.
    std::stable_sort(list->items, list->items + list->count,
                     [](const OptArg& a, const OptArg& b) { return a.position < b.position; });
    list->unsorted = false;
}

int optArgListFind(const OptArgList* list, const char* text)
{
    for (int i = 0; i < list->count; ++i) {
        if (strcmp(list->items[i].text, text) == 0)
            return i;
    }
    return -1;
}

// An index out of range is ignored. Entries behind the removed one move down by one, so a loop
// that removes must look at the same index again. Capacity is kept.
void optArgListRemoveAt(OptArgList* list, int index)
{
    if (index < 0 || index >= list->count)
        return;
    nopool_free(list->items[index].text);
    std::copy(list->items + index + 1, list->items + list->count, list->items + index);
    --list->count;
}

// Releases the texts before the array that holds them, then resets the list, so it can be filled
// again without another init.
void optArgListFree(OptArgList* list)
{
    for (int i = 0; i < list->count; ++i)
        nopool_free(list->items[i].text);
    nopool_free(list->items);
    optArgListInit(list);
}

void optTextListInit(OptTextList* list) { *list = OptTextList{nullptr, 0, 0}; }

void optTextListAdd(OptTextList* list, const char* text)
{
    if (list->count == list->capacity) {
        list->capacity = grown(list->capacity);
        list->items = grow_array(list->items, list->capacity);
    }
    if (text == nullptr)
        text = "";
    // One enclosing pair of quotes is taken off: "a b" with its quotes is stored as the three
    // characters a b. A bare pair of quotes has length 2 and is stored as written.
    size_t len = strlen(text);
    if (len > 2 && text[0] == '"' && text[len - 1] == '"')
        list->items[list->count++] = copy_text(std::string(text + 1, len - 2).c_str());
    else
        list->items[list->count++] = copy_text(text);
}

int optTextListAddUnique(OptTextList* list, const char* text)
{
    for (int i = 0; i < list->count; ++i) {
        if (strcmp(list->items[i], text) == 0)
            return 0;
    }
    optTextListAdd(list, text);
    return 1;
}

int optTextListAddPair(OptTextList* list, const char* option, const char* value)
{
    // Any two neighbours count as a pair, not just those added together: with a, b, c in the list,
    // the pair b, c is already present. Writing i + 1 < count also covers lists of zero or one
    // entry.
    for (int i = 0; i + 1 < list->count; ++i) {
        if (strcmp(list->items[i], option) == 0 && strcmp(list->items[i + 1], value) == 0)
            return 0;
    }
    optTextListAdd(list, option);
    optTextListAdd(list, value);
    return 1;
}

// Splits at blanks and tabs alone; quotes do not hold words together. Runs of blanks yield no
// empty entries, and a null text adds nothing.
void optTextListAddWords(OptTextList* list, const char* text)
{
    if (text == nullptr)
        return;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0')
            break;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        optTextListAdd(list, std::string(start, static_cast<size_t>(p - start)).c_str());
    }
}

void optTextListAddPrintf(OptTextList* list, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring call uses up its va_list, so it works on a copy and args stays fresh for the
    // real formatting.
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A failed or empty format leaves text empty, and an empty entry is still added.
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    optTextListAdd(list, text.c_str());
}

// Compares names as optNameOf cuts them on both sides, so entries match by name and not by their
// whole text.
int optTextListFindOption(const OptTextList* list, const char* option)
{
    std::string name = name_of(option);
    for (int i = 0; i < list->count; ++i) {
        if (name_of(list->items[i]) == name)
            return i;
    }
    return -1;
}

int optTextListFindAny(const OptTextList* list, const char* const* options)
{
    // The list is the outer loop, so the earliest entry matching any of the options wins, whatever
    // the order of options, which must end with a null pointer.
    for (int i = 0; i < list->count; ++i) {
        std::string name = name_of(list->items[i]);
        for (const char* const* o = options; *o != nullptr; ++o) {
            if (name == name_of(*o))
                return i;
        }
    }
    return -1;
}

// Removes the matching entries themselves; a value stored as a separate entry behind one stays.
// The option text must not belong to the list, as it is read again after entries have been freed.
int optTextListRemoveOption(OptTextList* list, const char* option)
{
    int removed = 0;
    for (int i = optTextListFindOption(list, option); i >= 0; i = optTextListFindOption(list, option)) {
        optTextListRemoveAt(list, i);
        ++removed;
    }
    return removed;
}

void optTextListRemoveAt(OptTextList* list, int index)
{
    if (index < 0 || index >= list->count)
        return;
    nopool_free(list->items[index]);
    std::copy(list->items + index + 1, list->items + list->count, list->items + index);
    --list->count;
}

int optTextListRemoveAll(OptTextList* list, const char* text)
{
    int removed = 0;
    // The index advances only when nothing was removed, because a removal moves the next entry
    // into the current slot.
    for (int i = 0; i < list->count;) {
        if (strcmp(list->items[i], text) == 0) {
            optTextListRemoveAt(list, i);
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

// An empty prefix matches the first entry; the result is -1 when nothing matches.
int optTextListFindPrefix(const OptTextList* list, const char* prefix)
{
    size_t len = strlen(prefix);
    for (int i = 0; i < list->count; ++i) {
        if (strncmp(list->items[i], prefix, len) == 0)
            return i;
    }
    return -1;
}

void optTextListFree(OptTextList* list)
{
    for (int i = 0; i < list->count; ++i)
        nopool_free(list->items[i]);
    nopool_free(list->items);
    optTextListInit(list);
}

namespace {

// Extension lists this module has copied (and so may replace again). Never destroyed:
// the tool descriptions may point at them until the process ends.
std::vector<char*>& owned_extension_lists()
{
    static auto* owned = new std::vector<char*>;
    return *owned;
}

}  // namespace

// Rebuilds the blank-separated list without ext, in any case and at each place it occurs, with
// single blanks between the words kept. Returns 1 if the descriptor changed.
int optRemoveExtension(OptToolDesc* desc, const char* ext)
{
    if (desc == nullptr || desc->extensions == nullptr || ext == nullptr || *ext == '\0')
        return 0;
    std::string kept;
    bool removed = false;
    for (const char* p = desc->extensions; *p;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        if (p == start)
            break;
        std::string word(start, static_cast<size_t>(p - start));
        if (strcasecmp(word.c_str(), ext) == 0) {
            removed = true;
            continue;
        }
        if (!kept.empty())
            kept += ' ';
        kept += word;
    }
    // Without a match the descriptor keeps its pointer and nothing is allocated.
    if (!removed)
        return 0;
    auto& owned = owned_extension_lists();
    char* copy = copy_text(kept.c_str());
    // A list copied by an earlier call is freed and its slot reused. Any other list was not
    // allocated here, so it is left alone and the new copy is recorded for next time.
    for (auto& o : owned) {
        if (o == desc->extensions) {
            nopool_free(o);
            o = copy;
            desc->extensions = copy;
            return 1;
        }
    }
    owned.push_back(copy);
    desc->extensions = copy;
    return 1;
}

// Returns how many descriptors changed, not how many words were removed. A null array gives 0.
int optRemoveExtensionAll(OptToolDesc* tools, const char* ext)
{
    int changed = 0;
    for (OptToolDesc* d = tools; d != nullptr && d->name != nullptr; ++d)
        changed += optRemoveExtension(d, ext);
    return changed;
}

void optListTextAppend(OptListText* list, const char* text)
{
    if (list == nullptr || list->disabled)
        return;
    const char* element = text != nullptr ? text : "";
    int flags = 0;
    // Tcl's scan gives an upper bound for the quoted length plus the flags the conversion needs;
    // the extra byte holds the terminator, and the resize cuts to the real length.
    int size = Tcl_ScanElement(element, &flags);
    std::string quoted(static_cast<size_t>(size) + 1, '\0');
    int length = Tcl_ConvertElement(element, quoted.data(), flags);
    quoted.resize(static_cast<size_t>(length));
    // Appending "a b" and then an empty text gives {a b} {}. As an empty element is written as
    // braces, an empty all means that no element has been added yet.
    std::string all = list->text != nullptr ? list->text : "";
    if (!all.empty())
        all += ' ';
    all += quoted;
    nopool_free(list->text);
    list->text = copy_text(all.c_str());
}

void optListTextFree(OptListText* list)
{
    if (list == nullptr)
        return;
    nopool_free(list->text);
    list->text = nullptr;
}

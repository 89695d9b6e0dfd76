// Logic value names and the logic-character maps of enumeration types.
#include "types/logic_names.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/dstr.h"
#include "types/hdl_value_ops.h"
#include "types/type_desc.h"

namespace {

// The descriptor's address is the key, so two descriptors with equal contents get separate maps.
struct MapRecord {
    const type_desc* type;
    std::vector<uint8_t> map;
};

struct LogicState {
    std::vector<std::unique_ptr<MapRecord>> maps;  // newest last
    logic_classifier_fn classifier = nullptr;      // NULL: the value arithmetic's
    logic_first_use_fn first_use = nullptr;
    // Turns false once a hook has run; installing another hook does not set it again, only
    // logic_names_reset does.
    bool hook_pending = true;
    dstr names;
    bool names_made = false;
};

LogicState& state()
{
    static LogicState s;
    return s;
}

int classify(logic_classifier_fn fn, const char* name)
{
    if (fn)
        return fn(name);
    return hdl_value_ops_get()->logicClassifyLiteral(name);
}

}  // namespace

int logicValueIndex(int value_char)
{
    // These indexes are not STD_ULOGIC positions: 'U' is 4 here but 0 there, so the two must not
    // be mixed.
    switch (value_char) {
    case '0': return 0;
    case '1': return 1;
    case 'X': return 2;
    case 'Z': return 3;
    case 'U': return 4;
    case 'W': return 5;
    case 'H': return 6;
    case 'L': return 7;
    case '-': return 8;
    default: return -1;
    }
}

int logicNameInList(const char* list, const char* name)
{
    if (!list || !name)
        return 0;
    const bool exact = name[0] == '\'';
    const char* p = list;
    while (true) {
        // Steps over the NUL that ended the previous name. The 0x01 mark is the only way out
        // without a match, so a list lacking it would be read past its end.
        while (*p == '\0')
            ++p;
        if (*p == '\x01')
            return 0;
        if (exact ? std::strcmp(p, name) == 0 : strcasecmp(p, name) == 0)
            return 1;
        p += std::strlen(p);
    }
}

int logicNameIs(int value_char, const char* name)
{
    const int index = logicValueIndex(value_char);
    if (index < 0 || !name || !*name)
        return 0;
    return logicNameInList(logicNamesList(index), name);
}

const char* logicNamesList(int index)
{
    if (index < 0 || index > 8)
        return nullptr;
    return hdl_value_ops_get()->logic_alias_list(index);
}

// Positions up to max(left, right, high) are mapped: a descending range ends its map at
// `right`, yet callers read up to `high`, and value bytes from files may hold anything.
const uint8_t* logicEnumMap(const type_desc* type)
{
    if (!type || !type->u.literals)
        return nullptr;
    LogicState& s = state();
    if (s.hook_pending && s.first_use) {
        // Runs before the classifier is read below, so a classifier that the hook installs through
        // logicSetEnumHooks already applies to this first map.
        s.first_use();
        s.hook_pending = false;
    }
    // A type mapped once keeps its map: a later classifier or changed name list does not alter it.
    for (auto it = s.maps.rbegin(); it != s.maps.rend(); ++it)
        if ((*it)->type == type)
            return (*it)->map.data();
    // For a descending range with left 3, right 0 and high 3, last rises from 0 to 3 and the map
    // gets 4 entries.
    int64_t last = type->right.i;
    if (type->left.i > last)
        last = type->left.i;
    if (type->high.i > last)
        last = type->high.i;
    if (last < 0)
        last = 0;
    auto record = std::make_unique<MapRecord>();
    record->type = type;
    record->map.resize(static_cast<size_t>(last) + 1, 'X');
    const logic_classifier_fn fn = s.classifier;
    for (int64_t p = 0; p <= last; ++p) {
        // The literal table must be readable up to position last; a NULL entry in it is classified
        // as the empty name.
        const char* name = type->u.literals[p];
        record->map[static_cast<size_t>(p)] = static_cast<uint8_t>(classify(fn, name ? name : ""));
    }
    s.maps.push_back(std::move(record));
    return s.maps.back()->map.data();
}

int logicEnumMapLength(const type_desc* type)
{
    for (const auto& r : state().maps)
        if (r->type == type)
            return static_cast<int>(r->map.size());
    return 0;
}

logic_classifier_fn logicSetEnumHooks(logic_first_use_fn first_use, logic_classifier_fn classifier)
{
    LogicState& s = state();
    s.first_use = first_use;
    // NULL leaves the earlier classifier in force, yet NULL is what the caller gets back.
    if (classifier)
        s.classifier = classifier;
    return classifier;
}

void logicSetNames(int value_char, const char* text)
{
    const int index = logicValueIndex(value_char);
    if (index < 0)
        return;
    hdl_value_ops_get()->logicReplaceNameList(text ? text : "", index);
}

const char* logicNamesText(int value_char)
{
    LogicState& s = state();
    // The flag ensures that dstrFree only sees a text that dstrInit has set up.
    if (!s.names_made) {
        dstrInit(&s.names);
        s.names_made = true;
    } else {
        dstrFree(&s.names);
        dstrInit(&s.names);
    }
    const int index = logicValueIndex(value_char);
    const char* list = index < 0 ? nullptr : logicNamesList(index);
    if (!list)
        return s.names.text;
    // Each NUL becomes a blank: the names 0 and '0' give "0 '0' ", with a blank at the end.
    for (const char* p = list; *p != '\x01'; ++p)
        dstrAppendChar(&s.names, *p ? *p : ' ');
    return s.names.text;
}

void logic_names_reset()
{
    LogicState& s = state();
    // Map pointers handed out earlier dangle after this.
    s.maps.clear();
    s.classifier = nullptr;
    s.first_use = nullptr;
    s.hook_pending = true;
}

// The binding table and the `bind` subcommand.
#include "fsm/fsm_bind.h"

#include <cstring>
#include <memory>

#include "fsm/fsm_core.h"
#include "fsm/fsm_list.h"
#include "fsm/fsm_text.h"
#include "fsm/fsm_txtbuf.h"

// Keeps the table that maps mouse gestures to numbered actions, and runs the bind subcommand that
// lists, queries, sets and removes its entries. BindParseEventType turns a text such as
// "stroke-ne-1" into a BindKey, and the hash map finds entries by that key. Defaults and user
// bindings are both stored through set_entry. Action numbers are indexes into the name array, so
// its order must match the codes used in make_defaults and stored in entries.
const char* const fsm_bind_action_names[13] = {"",
                                               "callback",
                                               "selection",
                                               "selection_hier",
                                               "selection_append",
                                               "selection_append_hier",
                                               "zoom_in",
                                               "zoom_in2",
                                               "zoom_out",
                                               "zoom_fit",
                                               "pan",
                                               "instdrag",
                                               "outboxdrag"};

namespace {

// Uses the same four fields as key_compare, so equal keys hash alike. Shift with click and button
// 1 gives 13 + 0 + 7 + 11 + 34 = 65. Different keys may share a hash; key_compare tells them
// apart.
uint32_t key_hash(const BindKey& k)
{
    return static_cast<uint32_t>(k.modifier * 13 + k.direction * 3 + k.kind * 7 + k.button * 11 + 34);
}

// Returns 0 for equal keys, like strcmp, and 1 otherwise; it gives no ordering.
int key_compare(const BindKey& a, const BindKey& b)
{
    return a.modifier == b.modifier && a.button == b.button && a.kind == b.kind && a.direction == b.direction
               ? 0
               : 1;
}

// Cuts the text at 31 bytes and treats null as empty. strncpy writes no terminator when the text
// fills all 31 bytes, hence the explicit zero at the end.
void copy31(char* out, const char* text)
{
    std::strncpy(out, text != nullptr ? text : "", 31);
    out[31] = '\0';
}

void set_entry(BindTable* t, const BindKey& key, const char* typeText, int action, int echoType,
               const char* echoText)
{
    // Rebinding a key keeps the event text it was first given: after "click-1", binding "CLICK-1"
    // changes the action but still lists as "click-1". Action and echo fields are replaced each
    // time, and a null echo text clears the old one.
    BindEntry* e = FkhFind(&t->map, key);
    if (e == nullptr) {
        BindEntry fresh{};
        fresh.key = key;
        copy31(fresh.eventText, typeText);
        e = FkhInsert(&t->map, key, fresh);
    }
    e->action = action;
    e->echoType = echoType;
    copy31(e->echoText, echoText);
}

void make_defaults(BindTable* t)
{
    struct Default {
        const char* type;
        int action;
        int echo;
        const char* text;
    };
    static constexpr Default defaults[] = {
        {"click-1", 2, 0, nullptr},        {"shift-click-1", 4, 0, nullptr},
        {"stroke-se-1", 6, 2, "zoom in"},  {"stroke-ne-1", 8, 1, "zoom -%z"},
        {"stroke-sw-1", 9, 1, "zoom fit"}, {"shift-stroke-1", 11, 1, nullptr},
        {"stroke-2", 10, 0, nullptr},      {"shift-stroke-3", 12, 1, nullptr},
    };
    for (const auto& d : defaults) {
        BindKey key{};
        // The result is not checked, so each type in the table above must parse; a failure would
        // store the entry under an all-zero key.
        BindParseEventType(d.type, &key);
        set_entry(t, key, d.type, d.action, d.echo, d.text);
    }
}

int action_code(const char* name)
{
    // Starts at 1 because name 0 is empty, which leaves 0 free to mean an unknown name.
    for (int i = 1; i <= 12; ++i)
        if (FsmTxtCaseCmp(name, fsm_bind_action_names[i]) == 0)
            return i;
    return 0;
}

bool usage(FsmCore* core)
{
    FsmTxtBufSet(&core->result,
                 "wrong # args: must be \"bind [type [-action <a>|{} ?-echo_type <t>? ?-echo_text "
                 "<t>?]] | ?-reset|-delete_all?\".");
    return false;
}

bool invalid(FsmCore* core, const char* what, const char* text)
{
    FsmTxtBufSetElements(&core->result, "bind: invalid ", what, " '", text, "'", nullptr);
    return false;
}

}  // namespace

BindTable* BindTableNew()
{
    auto* t = static_cast<BindTable*>(FsmObjAlloc(sizeof(BindTable)));
    // The table comes from an allocator that runs no constructor, so the map must be set up before
    // make_defaults inserts into it.
    FkhInit(&t->map, key_hash, key_compare);
    make_defaults(t);
    return t;
}

void BindTableFree(BindTable* table)
{
    if (table == nullptr)
        return;
    FkhDestroy(&table->map);
    FsmMemFree(table);
}

void BindTableReset(BindTable* table, bool defaults)
{
    // Only the map is rebuilt; a press or pan in progress keeps its gesture state.
    FkhDestroy(&table->map);
    FkhInit(&table->map, key_hash, key_compare);
    if (defaults)
        make_defaults(table);
}

// Reads an optional modifier, a kind, an optional direction and a button, in that order and
// ignoring case. "shift-stroke-NE-1" gives modifier 1, kind 3, direction 7, button 1. The key is
// written only on success.
bool BindParseEventType(const char* text, BindKey* key)
{
    // The copy below has 64 bytes, one of them for the terminator.
    if (std::strlen(text) >= 64)
        return false;
    char copy[64];
    std::strcpy(copy, text);
    const char* words[8];
    int n = 0;
    for (char* p = copy; *p != '\0';) {
        // Overwriting dashes with zeros ends the previous word in place. Leading, doubled and
        // trailing dashes therefore count for nothing.
        while (*p == '-')
            *p++ = '\0';
        if (*p == '\0')
            break;
        if (n == 8)
            return false;
        words[n++] = p;
        while (*p != '\0' && *p != '-')
            ++p;
    }
    BindKey k{};
    int i = 0;
    if (i < n && FsmTxtCaseCmp(words[i], "shift") == 0)
        k.modifier = 1, ++i;
    else if (i < n && FsmTxtCaseCmp(words[i], "ctrl") == 0)
        k.modifier = 3, ++i;
    if (i >= n)
        return false;
    if (FsmTxtCaseCmp(words[i], "click") == 0)
        k.kind = 1;
    else if (FsmTxtCaseCmp(words[i], "doubleclick") == 0)
        k.kind = 2;
    else if (FsmTxtCaseCmp(words[i], "stroke") == 0)
        k.kind = 3;
    else
        return false;
    ++i;
    static constexpr const char* dirs[] = {"", "N", "S", "W", "E", "NW", "SW", "NE", "SE"};
    // A direction is accepted after any kind, not only after a stroke; without one the field stays
    // 0.
    if (i < n)
        for (int d = 1; d <= 8; ++d)
            if (FsmTxtCaseCmp(words[i], dirs[d]) == 0) {
                k.direction = d;
                ++i;
                break;
            }
    if (i >= n)
        return false;
    if (std::strcmp(words[i], "1") == 0)
        k.button = 1;
    else if (std::strcmp(words[i], "2") == 0)
        k.button = 2;
    else if (std::strcmp(words[i], "3") == 0)
        k.button = 3;
    else
        return false;
    // The button must be the last word.
    if (i + 1 != n)
        return false;
    *key = k;
    return true;
}

BindEntry* BindTableFind(BindTable* table, const BindKey& key) { return FkhFind(&table->map, key); }

void BindEntryText(const BindEntry* e, FsmTxtBuf* out)
{
    FsmTxtBufAppend(out, e->eventText, " -action ", fsm_bind_action_names[e->action], nullptr);
    if (e->echoType == 1)
        FsmTxtBufAppend(out, " -echo_type line", nullptr);
    if (e->echoType == 2)
        FsmTxtBufAppend(out, " -echo_type rectangle", nullptr);
    // Appended as a list element, so an echo text with spaces stays one word.
    if (e->echoText[0] != '\0') {
        FsmTxtBufAppend(out, " -echo_text", nullptr);
        FsmTxtBufAppendElement(out, e->echoText, nullptr);
    }
}

bool FsmCmd_bind(FsmCore* core, int argc, const char** argv)
{
    BindTable* t = core->bind;
    // The options are taken out of argv first, wherever they stand, so what remains is the command
    // name and at most the type.
    const char* action = takeOption("-action", &argc, argv, 1);
    const char* echoType = takeOption("-echo_type", &argc, argv, 1);
    const char* echoText = takeOption("-echo_text", &argc, argv, 1);
    const bool reset = takeFlag("-reset", &argc, argv, 1);
    const bool deleteAll = takeFlag("-delete_all", &argc, argv, 1);
    const char* type = argc == 2 ? argv[1] : nullptr;
    // Refuses leftover words, an action without a type, echo options without an action, and a
    // reset or delete combined with anything else or with each other.
    if (argc > 2 || (type == nullptr && action != nullptr) ||
        (action == nullptr && (echoType != nullptr || echoText != nullptr)) ||
        ((reset || deleteAll) && (type != nullptr || action != nullptr)) || (reset && deleteAll))
        return usage(core);
    FsmTxtBufReset(&core->result);
    if (reset || deleteAll) {
        // The reset flag doubles as the wish for defaults: -delete_all passes false and leaves the
        // table empty.
        BindTableReset(t, reset);
        return true;
    }
    if (type == nullptr) {
        // Entries come out in bucket order, not in the order they were bound.
        for (uint32_t b = 0; b < t->map.size; ++b)
            for (auto* c = t->map.buckets[b]; c != nullptr; c = c->next) {
                FsmTxtBuf one;
                BindEntryText(&c->value, &one);
                FsmTxtBufAppendElement(&core->result, FsmTxtBufText(&one), nullptr);
            }
        return true;
    }
    int code = 0;
    int echo = 0;
    // Action and echo type are checked before the event type, so a bad action is the one reported
    // when both are wrong. With an empty action the echo type is not looked at.
    if (action != nullptr && action[0] != '\0') {
        code = action_code(action);
        if (code == 0)
            return invalid(core, "action", action);
        if (echoType != nullptr) {
            if (FsmTxtCaseCmp(echoType, "line") == 0)
                echo = 1;
            else if (FsmTxtCaseCmp(echoType, "rectangle") == 0)
                echo = 2;
            else
                return invalid(core, "echo type", echoType);
        }
    }
    BindKey key{};
    if (!BindParseEventType(type, &key))
        return invalid(core, "type", type);
    // Asking for a valid type that has no binding succeeds with an empty result.
    if (action == nullptr) {
        if (const BindEntry* e = BindTableFind(t, key))
            BindEntryText(e, &core->result);
        return true;
    }
    // An empty action word removes the binding.
    if (action[0] == '\0') {
        FkhRemove(&t->map, key, static_cast<BindEntry*>(nullptr));
        return true;
    }
    // Strokes with and without a direction overlap, so a clash is looked for both ways: a directed
    // stroke against the undirected one, and an undirected stroke against all eight directions.
    // Clashes are only logged; the new binding is stored regardless.
    if (key.kind == 3) {
        if (key.direction != 0) {
            BindKey any = key;
            any.direction = 0;
            if (const BindEntry* e = BindTableFind(t, any))
                FsmLog_warning(81, "event %s will be hidden by existing event %s", type, e->eventText);
        } else {
            for (int d = 1; d <= 8; ++d) {
                BindKey one = key;
                one.direction = d;
                if (const BindEntry* e = BindTableFind(t, one))
                    FsmLog_warning(80, "event %s will hide existing event %s", type, e->eventText);
            }
        }
    }
    set_entry(t, key, type, code, echo, echoText);
    return true;
}

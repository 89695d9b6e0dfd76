// Selection and highlighting.
#include "fsm/fsm_select.h"

#include <cstring>
#include <unordered_set>

#include "fsm/fsm_core.h"
#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gaplist.h"
#include "fsm/fsm_list.h"
#include "fsm/fsm_marktable.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_netlist.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_tcllist.h"
#include "fsm/fsm_txtbuf.h"
#include "fsm/fsm_view.h"

namespace {

IdNode* entry_at(const GapList* list, int i) { return static_cast<IdNode*>(GapListGet(list, i)); }

// Walks the list and gives the index of the first entry with an equal id, or -1.
int find_entry(const GapList* list, const ID* id)
{
    for (int i = 0; i < list->count; ++i)
        if (IdEqual(&entry_at(list, i)->id, id))
            return i;
    return -1;
}

// Finds the flag word and the bit that mirror the selection for an object. Only states and
// connections have them; for other ids the answer is null and bit is not written.
uint32_t* selected_word(const ID* id, uint32_t* bit)
{
    if (id->type == id_State && id->obj != nullptr) {
        *bit = comp_Selected;
        return &static_cast<Comp*>(id->obj)->flags;
    }
    if (id->type == id_Connection && id->obj != nullptr) {
        *bit = net_Selected;
        return &static_cast<Net*>(id->obj)->flags;
    }
    return nullptr;
}

void clear_bit(const ID* id)
{
    uint32_t bit = 0;
    if (uint32_t* w = selected_word(id, &bit))
        *w &= ~bit;
}

// The entry is freed first, because it can be reached only through its place in the list. Later
// entries move down by one, which callers looping over the list must allow for.
void remove_entry(GapList* list, int i)
{
    FsmMemFree(entry_at(list, i));
    GapListRemove(list, i);
}

// The id is copied into the entry, so callers may pass a local one. The list owns the entry;
// remove_entry and the clearing loops free it.
void append_entry(GapList* list, const ID* id, uint8_t color, uint8_t width)
{
    auto* e = static_cast<IdNode*>(FsmMemCalloc(sizeof(IdNode)));
    e->id = *id;
    e->color = color;
    e->width = width;
    GapListInsert(list, list->count, e);
}

bool long_form(const Module* m)
{
    return (ModuleSettings(m)->debugWords[dbg_group_draw] & dbg_printlongfm) != 0;
}

// The id words of a command: split from one list word, or the words themselves.
struct IdWords {
    // Set only by from_list, and owned here. words points either into this block or into the
    // caller's argv, so only split may be freed.
    char** split = nullptr;
    const char* const* words = nullptr;
    int count = 0;
    ~IdWords()
    {
        if (split != nullptr)
            FsmListSplitFree(split);
    }
    // Splits one list word into ids. On failure it leaves the error text in the result, so the
    // caller only has to return false.
    bool from_list(FsmCore* core, const char* word)
    {
        split = FsmListSplit(word, &count);
        if (split == nullptr) {
            FsmTxtBufSetElements(&core->result, "bad object id: ", word, nullptr);
            return false;
        }
        words = split;
        return true;
    }
};

// Redraws the highlight marks, unless the caller wants no redraw or the module has no current
// page.
void highlights_changed(Module* m, bool redraw)
{
    PageView* v = ModuleCurrentPage(m);
    if (v == nullptr || !redraw)
        return;
    MarkUpdate(v, &m->highlights, MarkKind::Highlight, m->core->handle);
}

}  // namespace

// Keeps the list and the selected bits in step. Toggle and remove take a listed object out of
// both; toggle on an unlisted object goes on to the code that adds it, as append and replace do.
void SelectOne(Module* m, const ID* id, SelectMode mode, bool* removed)
{
    GapList* sel = &m->selection;
    if (mode == select_Toggle) {
        const int i = find_entry(sel, id);
        if (i >= 0) {
            clear_bit(id);
            remove_entry(sel, i);
            return;
        }
    } else if (mode == select_Remove) {
        // Written anew on each call, so after a series of calls it tells about the last object
        // only.
        if (removed != nullptr)
            *removed = false;
        const int i = find_entry(sel, id);
        if (i >= 0) {
            clear_bit(id);
            remove_entry(sel, i);
            if (removed != nullptr)
                *removed = true;
        }
        return;
    }
    uint32_t bit = 0;
    uint32_t* word = selected_word(id, &bit);
    // For states and connections the bit tells whether the object is already selected, without a
    // walk through the list.
    if (word != nullptr) {
        if ((*word & bit) != 0)
            return;
        *word |= bit;
        // A state loaded with the unbevel mark shows as selected but stays off the list.
        if (id->type == id_State && static_cast<const Comp*>(id->obj)->unbevel != 0)
            return;
    }
    append_entry(sel, id, 0, 0);
}

void SelectionClear(Module* m)
{
    GapList* sel = &m->selection;
    // The bits are cleared while the entries still exist, since the objects are reached through
    // the ids in them; only then are the entries freed.
    for (int i = 0; i < sel->count; ++i)
        clear_bit(&entry_at(sel, i)->id);
    for (int i = 0; i < sel->count; ++i)
        FsmMemFree(entry_at(sel, i));
    GapListClear(sel);
}

void SelectionShown(Module* m, bool notify)
{
    if (PageView* v = ModuleCurrentPage(m))
        MarkUpdate(v, &m->selection, MarkKind::Selection, m->core->handle);
    if (notify)
        FsmCorePostSelection(m->core);
}

bool FsmCmd_selection_len(Module* m, FsmCore* core, int, const char**)
{
    FsmTxtBufPrintf(&core->result, 32, "%d", m->selection.count < 1 ? 0 : m->selection.count);
    return true;
}

bool FsmCmd_highlight_len(Module* m, FsmCore* core, int, const char**)
{
    FsmTxtBufPrintf(&core->result, 32, "%d", m->highlights.count);
    return true;
}

bool FsmCmd_last_selection(Module* m, FsmCore* core, int, const char**)
{
    FsmTxtBufReset(&core->result);
    // New entries go to the end of the list, so the last one is the most recent selection. With
    // nothing selected the result is empty.
    if (m->selection.count > 0)
        IdText(m, &entry_at(&m->selection, m->selection.count - 1)->id, long_form(m), false, &core->result);
    return true;
}

bool FsmCmd_selection(Module* m, FsmCore* core, int argc, const char** argv)
{
    const bool itemized = takeFlag("-itemized", &argc, argv, 1);
    const bool toggle = takeFlag("-toggle", &argc, argv, 1);
    const bool append = takeFlag("-append", &argc, argv, 1);
    const bool remove = takeFlag("-remove", &argc, argv, 1);
    const bool nocb = takeFlag("-nocb", &argc, argv, 1);
    // When several mode flags are given, remove wins over append and append over toggle; with none
    // of them the selection is replaced.
    const SelectMode mode = remove   ? select_Remove
                            : append ? select_Append
                            : toggle ? select_Toggle
                                     : select_Replace;
    IdWords ids;
    // With -itemized each remaining word is an id, and at least one is required. Otherwise a
    // single word holds the whole list.
    if (itemized) {
        if (!checkArgCount(core, argc, argv, 1, -1, "?-itemized? ?-toggle? ?-append? ?-remove? ?object ...?"))
            return false;
        ids.words = argv + 1;
        ids.count = argc - 1;
    } else {
        if (!checkArgCount(core, argc, argv, 0, 1, " ?-toggle? ?-append? ?-remove? ?{ object ... }?"))
            return false;
        // Without an object list the command only reports the selection, whatever mode flags were
        // given.
        if (argc == 1) {
            IdListText(m, &m->selection, long_form(m));
            return true;
        }
        if (!ids.from_list(core, argv[1]))
            return false;
    }
    // Clearing waits until the words have been split, so a malformed list leaves the old selection
    // alone.
    if (mode == select_Replace)
        SelectionClear(m);
    // Starts as true so that a remove whose list is empty, or holds only empty words, does not
    // report an object as not selected.
    bool removed = true;
    for (int i = 0; i < ids.count; ++i) {
        if (ids.words[i][0] == 0)
            continue;
        ID id{};
        if (!IdParseText(m, &id, argv[0], ids.words[i], true))
            return false;
        SelectOne(m, &id, mode, &removed);
    }
    // One redraw and at most one notice for the whole command, however many objects it names;
    // -nocb holds back the notice but not the redraw.
    SelectionShown(m, !nocb);
    FsmTxtBufReset(&core->result);
    if (mode == select_Remove && !removed) {
        FsmTxtBufAppend(&core->result, "object id : {", argv[1], "} is not selected currently.", nullptr);
        // An object that was not selected fails the list form, while the itemized form succeeds
        // and still leaves the message in the result.
        return itemized;
    }
    return true;
}

bool FsmCmd_highlight(Module* m, FsmCore* core, int argc, const char** argv)
{
    // Tested before the flags are taken out: only the bare command lists the highlights. A command
    // that has just flags reaches the second argc test below and redraws or is refused.
    if (argc == 1) {
        IdListText(m, &m->highlights, long_form(m));
        return true;
    }
    const bool append = takeFlag("-append", &argc, argv, 1);
    const bool remove = takeFlag("-remove", &argc, argv, 1);
    const char* colorWord = takeOption("-color", &argc, argv, 1);
    const char* widthWord = takeOption("-width", &argc, argv, 1);
    const bool noupdate = takeFlag("-noupdate", &argc, argv, 1);
    const bool update = takeFlag("-update", &argc, argv, 1);
    const bool itemized = takeFlag("-itemized", &argc, argv, 1);
    // Accepted and removed from the words, without any effect on the command.
    takeFlag("-force_visible", &argc, argv, 1);
    const char* usage =
        itemized ? "?-append? ?-remove? ?-color n? ?-width n? ?-noupdate? ?-update? -itemized ?object ...?"
                 : "?-append? ?-remove? ?-color n? ?-width n? ?-noupdate? ?-update? ?{object ...}?";
    // -update wins when both flags are given.
    const bool redraw = !noupdate || update;
    FsmTxtBufReset(&core->result);
    if (argc == 1) {
        if (append || remove || colorWord != nullptr || widthWord != nullptr || itemized) {
            checkArgCount(core, argc, argv, 1, -1, usage);
            return false;
        }
        highlights_changed(m, redraw);
        return true;
    }
    IdWords ids;
    if (itemized) {
        if (!checkArgCount(core, argc, argv, 1, -1, usage))
            return false;
        ids.words = argv + 1;
        ids.count = argc - 1;
    } else {
        if (!checkArgCount(core, argc, argv, 0, 1, usage))
            return false;
        if (!ids.from_list(core, argv[1]))
            return false;
    }
    int32_t color = 0, width = 0;
    if (colorWord != nullptr && !FsmViewInt(core, colorWord, &color))
        return false;
    if (widthWord != nullptr && !FsmViewInt(core, widthWord, &width))
        return false;
    // The stored color is one more than the word given: no -color stores 1, "-color 1" stores 2.
    // Values from 0 to 254 fit the byte after the addition.
    const auto colorByte = static_cast<uint8_t>(color + 1);
    const auto widthByte = static_cast<uint8_t>(width);
    GapList* hl = &m->highlights;
    // Without -append or -remove the new objects replace the old highlights. This comes after the
    // options and the list have been checked, so an error in those keeps the old ones.
    if (!append && !remove) {
        for (int i = 0; i < hl->count; ++i)
            FsmMemFree(entry_at(hl, i));
        GapListClear(hl);
    }
    struct IdHashOf {
        // The set needs IdHash and IdEqual to agree: ids that compare equal must have the same
        // hash, or entries would be missed below.
        size_t operator()(const ID& id) const { return IdHash(&id); }
    };
    struct IdEq {
        bool operator()(const ID& a, const ID& b) const { return IdEqual(&a, &b); }
    };
    // Ids to remove are gathered first and taken out in one pass. A bad id in the list therefore
    // removes nothing, and long lists do not need a walk through the highlights for each id.
    std::unordered_set<ID, IdHashOf, IdEq> doomed;
    bool ok = true;
    for (int i = 0; i < ids.count; ++i) {
        if (ids.words[i][0] == 0)
            continue;
        ID id{};
        if (!IdParseText(m, &id, argv[0], ids.words[i], true)) {
            ok = false;
            break;
        }
        if (remove)
            doomed.insert(id);
        else
            append_entry(hl, &id, colorByte, widthByte);
    }
    if (!ok)
        return false;
    if (remove) {
        // After a removal the next entry has moved to index i, so i advances only past entries
        // that stay. All entries with the id go, as highlights may hold the same object several
        // times.
        for (int i = 0; i < hl->count;) {
            if (doomed.count(entry_at(hl, i)->id) != 0)
                remove_entry(hl, i);
            else
                ++i;
        }
    }
    highlights_changed(m, redraw);
    return true;
}

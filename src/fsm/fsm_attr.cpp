// The attribute store and the attribute, label-hiding and outbox subcommands.
#include "fsm/fsm_attr.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fsm/fsm_core.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_netlist.h"
#include "fsm/fsm_number.h"
#include "fsm/fsm_outbox.h"
#include "fsm/fsm_pagedraw.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_text.h"
#include "fsm/fsm_txtbuf.h"
#include "fsm/fsm_view.h"

namespace {

FsmTxtBuf* result_of(Module* m) { return ModuleResult(m); }

// Asks the host to repaint through its callback. Both the host record and the callback may be
// null, and then the call does nothing, so commands can change outboxes or flags without a display
// attached.
void redraw_all(Module* m)
{
    const HostCallbacks* h = ModuleHost(m);
    if (h != nullptr && h->redrawAll != nullptr)
        h->redrawAll(m->core->handle->widget);
}

// The display bits of the fixed attribute names: the database's connection mask and a
// state symbol's flag.
struct DisplayBits {
    // Bit for the module-wide attrMask; 0 when the name has no effect on that mask.
    uint16_t connection;
    // Bit to be or-ed into sflags of the symbol of a state.
    uint16_t symbol;
};

// Maps an attribute name to its display bits by exact comparison. A name outside the three gives
// {0, 0}, so callers can or in or mask out the result without testing it first: or-ing 0 adds
// nothing and and-ing with ~0 removes nothing.
DisplayBits display_bits(const char* name)
{
    if (std::strcmp(name, "@color") == 0)
        return {0x8, sym_AttrColor};
    if (std::strcmp(name, "@fillcolor") == 0)
        return {0, sym_AttrFill};
    if (std::strcmp(name, "@style") == 0)
        return {0x10, sym_AttrStyle};
    return {0, 0};
}

// The mask the drawing reads follows the database's mask.
void set_mask(Module* m, uint16_t mask)
{
    // Both fields are written here so that they stay equal. Callers pass the complete new mask,
    // not only the bits to add or drop.
    m->attrMask = mask;
    m->drawAttrBits = mask;
}

// Returns the address of the owner's outbox pointer, so that a caller can both test it and store a
// new box in it. Kinds other than state and connection give null.
OutBox** outbox_field(const ID* id)
{
    if (id->type == id_State)
        return &static_cast<Comp*>(id->obj)->outbox;
    if (id->type == id_Connection)
        return &static_cast<Net*>(id->obj)->outbox;
    return nullptr;
}

// The length of the name part of an entry (up to "(" or "=").
std::size_t name_length(const char* entry) { return std::strcspn(entry, "(="); }

// Tells whether an entry carries exactly this name. A plain prefix test would be too wide: with
// name "outbox" (n = 6), "outbox=hi" and "outbox(x)=hi" match, but "outbox2=hi" does not, because
// entry[6] is '2'. Reading entry[n] stays inside the string, since the first n characters have
// already compared equal.
bool entry_matches(const char* entry, const char* name)
{
    const std::size_t n = std::strlen(name);
    return std::strncmp(entry, name, n) == 0 && (entry[n] == '=' || entry[n] == '(');
}

// The list holds bare pointers to allocated text, so the text is freed before its slot is deleted.
// The following entries move down by one, and a loop that goes forward must look at index i again.
void delete_entry(List list, int i)
{
    FsmMemFree(ListPtrs(list)[i]);
    ListDelete(list, i, sizeof(void*));
}

// The object text of messages: the one word, or the words joined by blanks.
std::string words_text(int argc, const char** argv)
{
    // Starts at 1 because argv[0] is the command name: {"cmd", "a", "b"} gives "a b".
    std::string t;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            t += ' ';
        t += argv[i];
    }
    return t;
}

// An object named by one braced word or by its words.
bool parse_object(Module* m, ID* id, int argc, const char** argv, bool lenient)
{
    // With one word left after the command name, that word is parsed as the complete object text;
    // otherwise the parser gets the whole word array.
    if (argc == 2)
        return IdParseText(m, id, argv[0], argv[1], lenient);
    return IdParseWords(m, id, argc, argv, lenient);
}

// A colour number 0..9 or a font size; false when the text is not a decimal number in range.
bool parse_number(const char* text, long lo, long hi, int* out)
{
    // An option that was not given counts as valid and leaves *out alone, so callers can chain the
    // checks and look at the text pointer later to see whether the option was present.
    if (text == nullptr)
        return true;
    // strtol reports overflow only through errno and never clears it, so an old value must be
    // wiped first or a good number could be refused.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // end == text catches a text without digits, *end catches trailing characters such as "7x",
    // and the range is tested while v is still a long, before the cast to int could cut it.
    if (end == text || *end != 0 || errno != 0 || v < lo || v > hi)
        return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

// Applies the options that were given to an outbox. Each has/value pair is independent: a false
// flag or a number out of range skips that one field, and the others are still set. A null box is
// ignored.
void OutboxApplyOptions(OutBox* box, bool hasText, int text, bool hasBg, int bg, bool hasSep, int sep,
                        bool hasSize, int size, bool multi)
{
    if (box == nullptr)
        return;
    // Colour numbers outside the ten outbox colours are left at their values.
    if (hasText && text >= 0 && text <= 9)
        box->textColor = static_cast<int16_t>(text);
    if (hasBg && bg >= 0 && bg <= 9)
        box->bgColor = static_cast<int16_t>(bg);
    if (hasSep && sep >= 0 && sep <= 9)
        box->sepColor = static_cast<int16_t>(sep);
    // The field has 16 bits, so a size that does not fit is dropped and not wrapped by the cast.
    if (hasSize && size >= SHRT_MIN && size <= SHRT_MAX)
        box->fontSize = static_cast<int16_t>(size);
    // The flag is only ever switched on here; passing false keeps the present setting.
    if (multi)
        box->flags |= outbox_Multi;
}

// Packs a kind and an object pointer into an ID and hands over to AttrSet without a format, so an
// argument part already stored with the attribute survives. The kind must fit the real type of the
// object, because AttrListOf casts the pointer by it.
bool ModuleSetAttr(Module* m, int kind, void* object, const char* name, const char* value)
{
    ID id{};
    id.type = kind;
    id.obj = object;
    return AttrSet(m, &id, name, value, nullptr);
}

// Returns the address of the attribute list inside the state or connection, because ListAppend
// takes a List* and not the list itself. For another kind it writes a message into the module's
// result and returns null, so callers just return false.
List* AttrListOf(Module* m, const ID* id)
{
    if (id->type == id_State)
        return &static_cast<Comp*>(id->obj)->attrs;
    if (id->type == id_Connection)
        return &static_cast<Net*>(id->obj)->attrs;
    FsmTxtBuf t;
    IdText(m, id, false, false, &t);
    FsmTxtBufSetElements(result_of(m), FsmTxtBufText(&t), " not supported for attribute command", nullptr);
    return nullptr;
}

// Stores one entry as name, optional argument part in parentheses, '=' and value, replacing an
// entry of the same name. For example "@a", "5" and format "(x)" become "@a(x)=5". It then brings
// the outbox and the drawn page into line with the list. A null value is taken as empty text.
bool AttrSet(Module* m, const ID* id, const char* name, const char* value, const char* format)
{
    List* list = AttrListOf(m, id);
    if (list == nullptr)
        return false;
    if (value == nullptr)
        value = "";
    // States keep their display bit on their own symbol, and a state without a symbol gets none.
    // Connections share one mask for the whole module, so a single coloured connection raises the
    // bit for all of them.
    if (name[0] == '@') {
        const DisplayBits bits = display_bits(name);
        if (id->type == id_State) {
            if (Symbol* sym = static_cast<Comp*>(id->obj)->symbol)
                sym->sflags |= bits.symbol;
        } else {
            set_mask(m, static_cast<uint16_t>(m->attrMask | bits.connection));
        }
        if (std::strcmp(name, "@color") == 0) {
            // The parse serves only as a check: the colour and suffix are dropped and the text is
            // stored as it was given.
            FsmColor c{};
            unsigned long suffix = 0;
            if (!FsmColorParse(&c, value, &suffix)) {
                FsmTxtBufSetElements(result_of(m), "bad @color value \"", value, "\"", nullptr);
                return false;
            }
        }
    }
    const bool hasFormat = format != nullptr && format[0] != 0;
    if (hasFormat) {
        const std::size_t n = std::strlen(format);
        // The format must be enclosed in parentheses and hold no '=', because the first '=' after
        // the name is later taken as the start of the value. A lone "(" is refused too: its last
        // character is not ')'.
        if (format[0] != '(' || format[n - 1] != ')' || std::strchr(format, '=') != nullptr) {
            FsmTxtBufSetElements(result_of(m), "attribute ", name, ": bad format \"", format, "\"", nullptr);
            return false;
        }
    }
    const bool outbox = std::strcmp(name, "outbox") == 0;
    // Tested before the list is touched, so a refused outbox text leaves the old entry and its box
    // as they were.
    if (outbox && value[0] == 0) {
        FsmTxtBufSet(result_of(m), "empty outbox text not allowed");
        return false;
    }
    std::string text = name;
    // The index counts as found only when it lies inside the list; the same double test is used
    // wherever AttrListIndex is called here.
    const int i = AttrListIndex(name, *list, nullptr);
    const bool exists = i >= 0 && i < ListCount(*list);
    if (hasFormat) {
        text += format;
    } else if (exists) {
        // The argument part of the old entry stays when no new one is given.
        const char* old = static_cast<const char*>(ListPtrs(*list)[i]);
        // Keeps what stands between the name and '='. With an old entry "@a(x)=5" and new value
        // "7", nl is 2, old[2] is '(', "(x)" is copied, and the result is "@a(x)=7". If the entry
        // has no '=', everything from '(' on is kept.
        const std::size_t nl = name_length(old);
        if (old[nl] == '(') {
            const char* eq = std::strchr(old + nl, '=');
            text.append(old + nl,
                        eq != nullptr ? static_cast<std::size_t>(eq - (old + nl)) : std::strlen(old + nl));
        }
    }
    text += '=';
    text += value;
    // The new text is complete before the old entry is freed below, so name, value or the kept
    // argument part may point into the old entry.
    auto* entry = static_cast<char*>(FsmMemAlloc(text.size() + 1));
    std::memcpy(entry, text.c_str(), text.size() + 1);
    if (exists) {
        FsmMemFree(ListPtrs(*list)[i]);
        ListPtrs(*list)[i] = entry;
    } else {
        ListAppend(list, entry);
    }
    if (outbox) {
        // The pointer needs no null test: AttrListOf has already turned away kinds other than
        // state and connection.
        OutBox** field = outbox_field(id);
        if (*field != nullptr) {
            // An existing box is reset with the new text and keeps its place. A new one must be
            // recorded twice, in the owner's field and in the module's list, because some commands
            // reach boxes through the owner and others walk the list.
            OutboxReset(*field, value);
        } else {
            *field = OutboxNew(value, id->obj, id->type);
            ListAppend(&m->outboxes, *field);
        }
        redraw_all(m);
    }
    // Without a current page there is nothing to repaint, and the stored attribute still counts as
    // success.
    PageView* v = ModuleCurrentPage(m);
    if (v == nullptr)
        return true;
    // The three display attributes repaint either kind of object. Other names repaint only a
    // state, and only when its symbol has a slot for the name.
    if (std::strcmp(name, "@color") == 0 || std::strcmp(name, "@fillcolor") == 0 ||
        std::strcmp(name, "@style") == 0) {
        PageViewRedrawIfOnPage(v, m, id);
    } else if (id->type == id_State) {
        const Comp* c = static_cast<const Comp*>(id->obj);
        const PropertyBlock* s = ModuleSettings(m);
        // "@attr" and "@marks" can be switched off in the settings; a change to one that is off
        // needs no repaint.
        const bool shown = !(std::strcmp(name, "@attr") == 0 && s->showattribute == 0) &&
                           !(std::strcmp(name, "@marks") == 0 && s->marksSwitch == 0);
        if (shown && c->symbol != nullptr && AttrSlotFind(c->symbol->attrSlots, name) != nullptr)
            PageViewRedrawIfOnPage(v, m, id);
    }
    return true;
}

// Goes once over the entries and prints, removes, or does both with those that match the name, "*"
// meaning all. No match is not an error. If an entry cannot be turned into text, the pass stops
// with false, and entries removed before it stay removed.
bool AttrPrintOrRemove(Module* m, const ID* id, const char* name, bool print, bool remove)
{
    List* list = AttrListOf(m, id);
    if (list == nullptr)
        return false;
    const bool all = std::strcmp(name, "*") == 0;
    // The index moves on only when an entry stays. After a removal the next entry has slipped into
    // slot i, so stepping forward would skip it.
    for (int i = 0; i < ListCount(*list);) {
        const char* e = static_cast<const char*>(ListPtrs(*list)[i]);
        if (!all && !entry_matches(e, name)) {
            ++i;
            continue;
        }
        if (print) {
            // The ID only points to the name, so this string has to live until IdText has run. It
            // is cut at '(' or '=' to leave the bare name.
            std::string entryName(e, name_length(e));
            ID a{};
            a.type = id_Attr;
            a.innerType = id->type;
            a.obj = id->obj;
            a.attrName = entryName.c_str();
            FsmTxtBuf t;
            if (!IdText(m, &a, false, false, &t)) {
                FsmTxtBufSet(result_of(m), FsmTxtBufText(&t));
                return false;
            }
            FsmTxtBufAppendElement(result_of(m), FsmTxtBufText(&t), nullptr);
        }
        if (remove)
            delete_entry(*list, i);
        else
            ++i;
    }
    return true;
}

// Runs in one of three modes after the options are taken out: print or remove entries, read one
// value, or set one value. From then on argc counts the command name and the remaining words, so
// argc == 2 means that just an object was given. Without -attr the name is "@attr".
bool FsmCmd_attribute(Module* m, FsmCore* core, int argc, const char** argv)
{
    const bool remove = takeFlag("-remove", &argc, argv, 1);
    const bool print = takeFlag("-print", &argc, argv, 1);
    const char* attr = takeOption("-attr", &argc, argv, 1);
    const char* format = takeOption("-format", &argc, argv, 1);
    const bool multi = takeFlag("-multitextcolor", &argc, argv, 1);
    const char* textColor = takeOption("-textcolor", &argc, argv, 1);
    const char* bgColor = takeOption("-bgcolor", &argc, argv, 1);
    const char* sepColor = takeOption("-separatorcolor", &argc, argv, 1);
    const char* fontSize = takeOption("-fontsize", &argc, argv, 1);
    const char* name = attr != nullptr ? attr : "@attr";
    FsmTxtBuf* result = &core->result;
    if (print || remove) {
        if (!checkArgCount(core, argc, argv, 0, 1, "-print|-remove ?-attr attrnm? ?object?"))
            return false;
        FsmTxtBufReset(result);
        if (argc == 2) {
            ID id{};
            if (!IdParseText(m, &id, argv[0], argv[1], false))
                return false;
            if (!AttrPrintOrRemove(m, &id, name, print, remove))
                return false;
            // The list entry is already gone here; the box itself is a separate object and has to
            // be taken away as well.
            if (remove && std::strcmp(name, "outbox") == 0) {
                if (OutBox** field = outbox_field(&id); field != nullptr && *field != nullptr) {
                    OutboxRemove(m, *field);
                    redraw_all(m);
                }
            }
            return true;
        }
        // Every state, then every connection. Pins carry no attributes and are not visited.
        StrHashIter it{};
        for (StrHashEntry* e = StrHashIterFirst(&it, &m->states); e != nullptr; e = StrHashIterNext(&it)) {
            ID id{};
            id.type = id_State;
            id.obj = e->value;
            if (!AttrPrintOrRemove(m, &id, name, print, remove))
                return false;
        }
        for (StrHashEntry* e = StrHashIterFirst(&it, &m->connections); e != nullptr;
             e = StrHashIterNext(&it)) {
            ID id{};
            id.type = id_Connection;
            id.obj = e->value;
            if (!AttrPrintOrRemove(m, &id, name, print, remove))
                return false;
        }
        // The mask is common to all connections, so it is lowered only on this path, where each of
        // them has been visited. With mask 0x18 and "@color" the bit 0x8 goes and 0x10 stays.
        if (!print && name[0] == '@')
            set_mask(m, static_cast<uint16_t>(m->attrMask & ~display_bits(name).connection));
        // 0x18 is 0x8 | 0x10, the two connection bits that display_bits hands out.
        if (!print && std::strcmp(name, "*") == 0)
            set_mask(m, static_cast<uint16_t>(m->attrMask & ~0x18u));
        return true;
    }
    if (!checkArgCount(core, argc, argv, 1, 2,
                       "?-print|-remove? ?-attr attrnm? ?-format fmt? object ?value?"))
        return false;
    ID id{};
    if (!IdParseText(m, &id, argv[0], argv[1], false))
        return false;
    if (argc == 2) {
        List* list = AttrListOf(m, &id);
        if (list == nullptr)
            return false;
        const char* value = nullptr;
        const int i = AttrListIndex(name, *list, &value);
        if (i < 0 || i >= ListCount(*list)) {
            FsmTxtBufSetElements(result, "cannot find attr \"", name, "\"", nullptr);
            return false;
        }
        // Copied into a string because AttrSet below frees the old entry, and the value must
        // outlive that.
        const std::string found = value != nullptr ? value : "";
        FsmTxtBufSet(result, found.c_str());
        // Object plus -format without a value rewrites the entry with the same value and a new
        // argument part. The result is then emptied, so the value is returned only when no format
        // is given.
        if (format != nullptr) {
            if (!AttrSet(m, &id, name, found.c_str(), format))
                return false;
            FsmTxtBufReset(result);
        }
        return true;
    }
    int text = 0, bg = 0, sep = 0, size = 0;
    // All numbers are checked before AttrSet runs, so a bad option changes neither the attribute
    // nor the box. The chain stops at the first bad colour, and the font size is looked at only
    // when the colours passed; the message relies on that.
    const bool colours = parse_number(textColor, 0, 9, &text) && parse_number(bgColor, 0, 9, &bg) &&
                         parse_number(sepColor, 0, 9, &sep);
    if (!colours || !parse_number(fontSize, 1, SHRT_MAX, &size)) {
        FsmTxtBufSetElements(
            result, argv[0], ": ",
            colours ? "-fontsize must be a positive number" : "outbox colours are numbers 0 to 9", nullptr);
        return false;
    }
    FsmTxtBufReset(result);
    if (!AttrSet(m, &id, name, argv[2], format))
        return false;
    // AttrSet has just created or reset the box, so the options land on the current one. Whether
    // an option was given is read from its text pointer, since an omitted colour also leaves the
    // number at 0.
    if (std::strcmp(name, "outbox") == 0) {
        OutBox** field = outbox_field(&id);
        if (field != nullptr && *field != nullptr)
            OutboxApplyOptions(*field, textColor != nullptr, text, bgColor != nullptr, bg,
                               sepColor != nullptr, sep, fontSize != nullptr, size, multi);
    }
    return true;
}

namespace {

// Answer when the name is unknown and a single object was addressed.
constexpr const char* supported2 = "The supported attributes are : @name/@count";
// Answer when the name is unknown and all connections were addressed.
constexpr const char* supported3 = "The supported attributes are : @name/@count/@cond";
constexpr const char* states_count_only = "Only @count state supported for states";
constexpr const char* wrong_object = "Wrong object: must be a state or connection";

// Turns a label name into the hide flag of a connection. 0 means an unknown name, which callers
// must test for before they use the bit.
uint32_t connection_bit(const char* name)
{
    if (std::strcmp(name, "@count") == 0)
        return net_CountHidden;
    if (std::strcmp(name, "@cond") == 0)
        return net_CondHidden;
    if (std::strcmp(name, "@name") == 0)
        return net_NameHidden;
    return 0;
}

// Shared body of the hide and show commands, which differ only in whether the flag is set or
// cleared. A missing -attr, wrong arguments or an object that cannot be parsed give false; an
// unsuitable name or kind of object puts a message in the result and still returns true.
bool label_bits(Module* m, FsmCore* core, int argc, const char** argv, bool hide)
{
    const char* name = takeOption("-attr", &argc, argv, 1);
    const bool allConn = takeFlag("-allConn", &argc, argv, 1);
    const bool allStates = takeFlag("-allStates", &argc, argv, 1);
    const bool allObjs = takeFlag("-allObjs", &argc, argv, 1);
    FsmTxtBuf* result = &core->result;
    if (name == nullptr) {
        FsmTxtBufSetElements(result, "Wrong Usage! Must be : ", hide ? "hide_conn_attr" : "show_conn_attr",
                             " [-attr <attr id>] [<conn id>/<state id>/-allConn/-allStates/-allObjs]",
                             nullptr);
        return false;
    }
    auto apply = [hide](uint32_t& flags, uint32_t bit) {
        if (hide)
            flags |= bit;
        else
            flags &= ~bit;
    };
    if (!allConn && !allStates && !allObjs) {
        if (!checkArgCount(core, argc, argv, 1, 2, " ?object"))
            return false;
        ID id{};
        if (!parse_object(m, &id, argc, argv, false))
            return false;
        FsmTxtBufReset(result);
        if (id.type != id_State && id.type != id_Connection) {
            FsmTxtBufSet(result, wrong_object);
            return true;
        }
        const uint32_t bit = connection_bit(name);
        if (bit == 0) {
            FsmTxtBufSet(result, supported2);
            return true;
        }
        if (id.type == id_State) {
            // For states the connection bit only serves to recognise "@count"; the flag really
            // changed is comp_CountHidden, which belongs to a different set of flags.
            if (bit != net_CountHidden) {
                FsmTxtBufSet(result, states_count_only);
                return true;
            }
            apply(static_cast<Comp*>(id.obj)->flags, comp_CountHidden);
        } else {
            apply(static_cast<Net*>(id.obj)->flags, bit);
        }
        redraw_all(m);
        return true;
    }
    if (!checkArgCount(core, argc, argv, 0, 0, " ?object"))
        return false;
    FsmTxtBufReset(result);
    const bool count = std::strcmp(name, "@count") == 0;
    // -allObjs with another name, say "@cond", passes over the states silently and goes on to the
    // connections, while -allStates asked for states explicitly and gets the message.
    if (allStates || (allObjs && count)) {
        if (!count) {
            FsmTxtBufSet(result, states_count_only);
        } else {
            StrHashIter it{};
            for (StrHashEntry* e = StrHashIterFirst(&it, &m->states); e != nullptr; e = StrHashIterNext(&it))
                apply(static_cast<Comp*>(e->value)->flags, comp_CountHidden);
        }
    }
    if (allConn || allObjs) {
        const uint32_t bit = connection_bit(name);
        if (bit == 0) {
            FsmTxtBufSet(result, supported3);
            return true;
        }
        StrHashIter it{};
        for (StrHashEntry* e = StrHashIterFirst(&it, &m->connections); e != nullptr; e = StrHashIterNext(&it))
            apply(static_cast<Net*>(e->value)->flags, bit);
    }
    redraw_all(m);
    return true;
}

}  // namespace

bool FsmCmd_hide_attr(Module* m, FsmCore* core, int argc, const char** argv)
{
    return label_bits(m, core, argc, argv, true);
}

bool FsmCmd_show_attr(Module* m, FsmCore* core, int argc, const char** argv)
{
    return label_bits(m, core, argc, argv, false);
}

// Answers "1" for hidden and "0" for shown, reading the flags that label_bits writes. An
// unsuitable name or object gives a text answer instead, again with a true return.
bool FsmCmd_is_hidden_attr(Module* m, FsmCore* core, int argc, const char** argv)
{
    const char* name = takeOption("-attr", &argc, argv, 1);
    FsmTxtBuf* result = &core->result;
    if (name == nullptr) {
        FsmTxtBufSet(result,
                     "Wrong Usage! Must be : is_hidden_attr [-attr <attr id>] [<conn id>/<state id>]");
        return false;
    }
    if (!checkArgCount(core, argc, argv, 1, 2, " ?object"))
        return false;
    ID id{};
    if (!parse_object(m, &id, argc, argv, false))
        return false;
    const uint32_t bit = connection_bit(name);
    if (id.type == id_State) {
        // An unknown name has bit 0 and so gets this answer too.
        if (bit != net_CountHidden)
            FsmTxtBufSet(result, states_count_only);
        else
            FsmTxtBufSet(result, (static_cast<Comp*>(id.obj)->flags & comp_CountHidden) != 0 ? "1" : "0");
    } else if (id.type == id_Connection) {
        if (bit == 0)
            FsmTxtBufSet(result, supported2);
        else
            FsmTxtBufSet(result, (static_cast<Net*>(id.obj)->flags & bit) != 0 ? "1" : "0");
    } else {
        FsmTxtBufSet(result, wrong_object);
    }
    return true;
}

namespace {

// Removes an outbox with the "outbox" entry of its owner.
void remove_outbox(Module* m, OutBox* box)
{
    List* list = nullptr;
    if (box->ownerKind == id_State && box->owner != nullptr)
        list = &static_cast<Comp*>(box->owner)->attrs;
    if (box->ownerKind == id_Connection && box->owner != nullptr)
        list = &static_cast<Net*>(box->owner)->attrs;
    // The entry goes first, because finding it needs the owner and kind stored in the box. A box
    // without an owner skips this step.
    if (list != nullptr) {
        const int i = AttrListIndex("outbox", *list, nullptr);
        if (i >= 0 && i < ListCount(*list))
            delete_entry(*list, i);
    }
    OutboxRemove(m, box);
}

OutBox* outbox_at(const Module* m, int i) { return static_cast<OutBox*>(ListPtrs(m->outboxes)[i]); }

}  // namespace

// Removes outboxes in two passes: those of the named objects, whatever their colour, then those
// chosen by -all, -allInst or -allNet, where -color narrows the choice by background colour.
bool FsmCmd_removeoutbox(Module* m, FsmCore* core, int argc, const char** argv)
{
    const bool all = takeFlag("-all", &argc, argv, 1);
    const bool allInst = takeFlag("-allInst", &argc, argv, 1);
    const bool allNet = takeFlag("-allNet", &argc, argv, 1);
    const char* colorText = takeOption("-color", &argc, argv, 1);
    int color = 0;
    if (colorText != nullptr && !parse_number(colorText, INT_MIN, INT_MAX, &color)) {
        FsmTxtBufSetElements(&core->result, argv[0], ": bad colour number ", colorText, nullptr);
        return false;
    }
    FsmTxtBufReset(&core->result);
    std::vector<ID> objects;
    // All names are resolved before any box is removed, so one bad name makes the command fail
    // with every outbox still in place. Empty words are skipped.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == 0)
            continue;
        ID id{};
        if (!IdParseText(m, &id, argv[0], argv[i], true)) {
            redraw_all(m);
            return false;
        }
        objects.push_back(id);
    }
    if (ListCount(m->outboxes) == 0)
        return true;
    for (const ID& id : objects) {
        // Runs from the last index down, so a box leaving the list does not shift those still to
        // be visited. Both kind and pointer must match the named object.
        for (int i = ListCount(m->outboxes) - 1; i >= 0; --i) {
            OutBox* box = outbox_at(m, i);
            if (box->ownerKind == id.type && box->owner == id.obj)
                remove_outbox(m, box);
        }
    }
    for (int i = ListCount(m->outboxes) - 1; i >= 0; --i) {
        OutBox* box = outbox_at(m, i);
        if (colorText != nullptr && box->bgColor != color)
            continue;
        // -color is only a filter: without one of the three selecting flags this pass removes
        // nothing.
        if (all || (allNet && box->ownerKind == id_Connection) || (allInst && box->ownerKind == id_State))
            remove_outbox(m, box);
    }
    redraw_all(m);
    return true;
}

// Hides, shows or queries outboxes by their visible flag; the boxes and their texts stay. The call
// needs a generated page unless no action flag was given, in which case it just clears the result.
bool FsmCmd_hide_unhide_outbox(Module* m, FsmCore* core, int argc, const char** argv)
{
    const bool hide = takeFlag("-hide", &argc, argv, 1);
    const bool unhide = takeFlag("-unhide", &argc, argv, 1);
    const bool hideAll = takeFlag("-hideall", &argc, argv, 1);
    const bool unhideAll = takeFlag("-unhideall", &argc, argv, 1);
    const bool isHidden = takeFlag("-ishidden", &argc, argv, 1);
    FsmTxtBuf* result = &core->result;
    if (!hide && !unhide && !hideAll && !unhideAll && !isHidden) {
        FsmTxtBufReset(result);
        return true;
    }
    if (m->mstate != ms_ONEPAGE && m->mstate != ms_SPLITTED) {
        FsmTxtBufSet(result, "hide_unhide_cob requires a generated page");
        return false;
    }
    FsmTxtBufReset(result);
    // The form for all boxes applies only when no single-object flag is present; otherwise the
    // object form below runs. If both -hideall and -unhideall are given, hiding wins.
    if ((hideAll || unhideAll) && !hide && !unhide && !isHidden) {
        if (ListCount(m->outboxes) == 0)
            return true;
        for (int i = 0; i < ListCount(m->outboxes); ++i) {
            OutBox* box = outbox_at(m, i);
            if (hideAll)
                box->flags &= static_cast<uint8_t>(~outbox_Visible);
            else
                box->flags |= outbox_Visible;
        }
        redraw_all(m);
        return true;
    }
    if (!checkArgCount(core, argc, argv, 1, 2, " ?object"))
        return false;
    const std::string word = words_text(argc, argv);
    ID id{};
    if (!parse_object(m, &id, argc, argv, true)) {
        FsmTxtBufSetElements(result, word.c_str(), " not found.", nullptr);
        return false;
    }
    FsmTxtBufReset(result);
    OutBox** field = outbox_field(&id);
    // A known object without an outbox is reported in the result but is not a failure, unlike an
    // object that cannot be found.
    if (field == nullptr || *field == nullptr) {
        FsmTxtBufSetElements(result, "Outbox not found for object ", word.c_str(), nullptr);
        return true;
    }
    OutBox* box = *field;
    // With several flags the order of the tests decides: -hide before -unhide before -ishidden.
    // The query changes nothing and so needs no redraw.
    if (hide) {
        box->flags &= static_cast<uint8_t>(~outbox_Visible);
        redraw_all(m);
    } else if (unhide) {
        box->flags |= outbox_Visible;
        redraw_all(m);
    } else if (isHidden) {
        // The flag means visible while the question is about hidden, hence the swapped answers: a
        // set bit gives "0".
        FsmTxtBufSet(result, (box->flags & outbox_Visible) != 0 ? "0" : "1");
    }
    return true;
}

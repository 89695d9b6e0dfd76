// The property table: rows, defaults, parsing and the read forms.
#include "fsm/fsm_props.h"

#include "fsm/fsm_dbg.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fsm/fsm_text.h"

namespace {

// Describes each property by a name, a type, a default text and a byte offset into PropertyBlock,
// so one pair of routines can write and read them all. The table is built and sorted on first use
// and shared from then on; FsmPropertyFind relies on that order. initProperties fills a block by
// passing each default through FsmPropertySet, and FsmPropertyNormal passes a text through a
// scratch block to get its standard form.
struct Row {
    std::string name;
    FsmProperty prop;
};

// Rows keep the offset as an int, which slot() later adds to the block's address.
#define OFF(field) static_cast<int>(offsetof(PropertyBlock, field))

std::vector<FsmProperty> build_table()
{
    // Static because the rows hold bare pointers into these strings for as long as the table
    // lives.
    static std::vector<std::string> names;  // owns the family names
    // The families below make 37 names. Short strings are kept inside the string object, so
    // growing past the reserved room would leave the pointers dangling; raise the number before
    // adding more than 27.
    names.reserve(64);                      // c_str of the family names must never move
    std::vector<FsmProperty> t;
    auto add = [&](const char* name, FsmPropType type, const char* def, int offset) {
        t.push_back(FsmProperty{name, type, def, offset});
    };
    // The offset is that of element from, not of element 0. The name stays null here and is filled
    // in after all rows exist.
    auto family = [&](const char* stem, int from, int to, FsmPropType type, const char* def, int offset,
                      int stride) {
        for (int i = from; i <= to; ++i) {
            names.push_back(std::string(stem) + std::to_string(i));
            add(nullptr, type, def, offset + (i - from) * stride);
        }
    };
    using T = FsmPropType;
    const int color = static_cast<int>(sizeof(FsmColor));
    add("attrcolor", T::Color, "#000000", OFF(attrcolor));
    add("attrfontsize", T::Int16, "10", OFF(attrfontsize));
    add("backgroundcolor", T::Color, "#ffffff", OFF(backgroundcolor));
    add("bevelattr", T::Flag, "true", OFF(bevelattr));
    family("boxcolor", 0, 3, T::Color, "#000000", OFF(boxcolor), color);
    add("boxfontsize", T::Int16, "12", OFF(boxfontsize));
    add("closeenough", T::Int16, "4", OFF(closeenough));
    add("connattrbgcolor", T::Color, "#cfffcf", OFF(connattrbgcolor));
    add("connattrmax", T::Int16, "100", OFF(connattrmax));
    add("conncolor", T::Color, "#001d1d", OFF(conncolor));
    add("connfontsize", T::Int16, "12", OFF(connfontsize));
    add("directed", T::Flag, "true", OFF(directed));
    add("enableduplicateconnection", T::Flag, "false", OFF(enableduplicateconnection));
    add("enablesort", T::Flag, "true", OFF(enablesort));
    // The numbering starts at 1, so no property row reaches element 0.
    family("fillcolor", 1, 1, T::Color, "#66ffff", OFF(fillcolor) + color, color);
    family("fillcolor", 2, 3, T::Color, "#441133", OFF(fillcolor) + 2 * color, color);
    add("fitpage", T::Flag, "false", OFF(fitpage));
    add("hiattrvalue", T::Flag, "true", OFF(hiattrvalue));
    add("lrview", T::Int16, "0", OFF(lrview));
    add("maxzoom", T::Real, "6.4", OFF(maxzoom));
    family("objecthighlight", 0, 19, T::Color, "#ff0000", OFF(objecthighlight), color);
    // One family is split into runs because each call carries a single default; the offset of
    // every run has to advance with its first number.
    family("outboxcolor", 0, 0, T::Color, "#8b4513", OFF(outboxcolor), color);
    family("outboxcolor", 1, 1, T::Color, "#ffffff", OFF(outboxcolor) + color, color);
    family("outboxcolor", 2, 3, T::Color, "#00d1d1", OFF(outboxcolor) + 2 * color, color);
    family("outboxcolor", 4, 4, T::Color, "#0000ff", OFF(outboxcolor) + 4 * color, color);
    family("outboxcolor", 5, 9, T::Color, "#00d1d1", OFF(outboxcolor) + 5 * color, color);
    add("selectbycolor9", T::Flag, "true", OFF(selectbycolor9));
    add("shapetype", T::Int16, "1", OFF(shapetype));
    add("showattribute", T::Flag, "true", OFF(showattribute));
    add("showconnattr", T::Int16, "3", OFF(showconnattr));
    add("showconnattrbg", T::Flag, "true", OFF(showconnattrbg));
    add("showconnname", T::Flag, "true", OFF(showconnname));
    add("showfeedbackstub", T::Int16, "0", OFF(showfeedbackstub));
    add("showperipherycomponents", T::Flag, "false", OFF(showperipherycomponents));
    add("showstatename", T::Flag, "true", OFF(showstatename));
    add("statecolor", T::Color, "#000000", OFF(statecolor));
    add("statefontsize", T::Int16, "12", OFF(statefontsize));
    add("timelimit", T::Int32, "40", OFF(timelimit));
    // Family rows were added without names; give them theirs in order.
    std::size_t next = 0;
    // Works only before the sort, while the unnamed rows are still in the order in which their
    // names were pushed.
    for (auto& p : t)
        if (p.name == nullptr)
            p.name = names[next++].c_str();
    // Uses the same comparison as FsmPropertyFind; if the two differed, the binary search would
    // miss rows. It also fixes the order seen through FsmPropertyAt.
    std::sort(t.begin(), t.end(),
              [](const FsmProperty& a, const FsmProperty& b) { return FsmTxtCaseCmp(a.name, b.name) < 0; });
    return t;
}

#undef OFF

// The local static is built once and not changed afterwards, so pointers to its rows stay valid.
const std::vector<FsmProperty>& table()
{
    static const std::vector<FsmProperty> t = build_table();
    return t;
}

unsigned char* slot(PropertyBlock* b, const FsmProperty* p)
{
    return reinterpret_cast<unsigned char*>(b) + p->offset;
}
const unsigned char* slot(const PropertyBlock* b, const FsmProperty* p)
{
    return reinterpret_cast<const unsigned char*>(b) + p->offset;
}

// atoi's conversion, kept to the stored width by wrapping rather than overflowing.
uint32_t to_integer(const char* text)
{
    // Reading stops at the first character that does not fit, so "12px" gives 12 and "abc" gives 0
    // without an error.
    return static_cast<uint32_t>(static_cast<unsigned long>(std::strtol(text, nullptr, 10)));
}

}  // namespace

int FsmPropertyCount() { return static_cast<int>(table().size()); }

// There is no range check: i must lie from 0 to FsmPropertyCount() - 1.
const FsmProperty* FsmPropertyAt(int i) { return &table()[static_cast<std::size_t>(i)]; }

// Returns null for an unknown name.
const FsmProperty* FsmPropertyFind(const char* name)
{
    const auto& t = table();
    int lo = 0;
    int hi = static_cast<int>(t.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = FsmTxtCaseCmp(name, t[static_cast<std::size_t>(mid)].name);
        if (c == 0)
            return &t[static_cast<std::size_t>(mid)];
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

// Three results: 1, 0, or -1 for a text that is neither, so the return value must not be used
// directly as a condition.
int FsmPropertyBool(const char* text)
{
    if (FsmTxtCaseCmp(text, "1") == 0 || FsmTxtCaseCmp(text, "on") == 0 || FsmTxtCaseCmp(text, "true") == 0)
        return 1;
    if (FsmTxtCaseCmp(text, "0") == 0 || FsmTxtCaseCmp(text, "off") == 0 || FsmTxtCaseCmp(text, "false") == 0)
        return 0;
    return -1;
}

void initProperties(PropertyBlock* block)
{
    // Zeroing comes first because FsmPropertySet reads the old value for its comparison.
    std::memset(static_cast<void*>(block), 0, sizeof *block);
    for (const auto& p : table()) {
        bool changed = false;
        // The returned error is dropped, so a default that does not parse would leave its field at
        // zero unnoticed.
        FsmPropertySet(block, &p, p.def, &changed);
    }
    // Has to follow the memset, which would wipe anything set earlier.
    DbgResetDefaults(block);
}

// The caller provides out with room for at least 32 characters.
void FsmPropertyText(const PropertyBlock* block, const FsmProperty* p, char* out)
{
    const unsigned char* s = slot(block, p);
    switch (p->type) {
    case FsmPropType::Flag: std::snprintf(out, 32, "%d", *s); break;
    case FsmPropType::Int16: {
        int16_t v;
        // Copying bytes avoids any demand on the alignment or declared type of the slot.
        std::memcpy(&v, s, sizeof v);
        std::snprintf(out, 32, "%d", v);
        break;
    }
    case FsmPropType::Int32: {
        int32_t v;
        std::memcpy(&v, s, sizeof v);
        std::snprintf(out, 32, "%d", v);
        break;
    }
    case FsmPropType::Real: {
        float v;
        std::memcpy(&v, s, sizeof v);
        // Six significant digits hide the float's rounding, so 6.4 is shown as 6.4.
        std::snprintf(out, 32, "%g", static_cast<double>(v));
        break;
    }
    case FsmPropType::Color: {
        FsmColor c;
        std::memcpy(&c, s, sizeof c);
        FsmColorText(&c, out);
        break;
    }
    }
}

// Gives the text that reading back the property would give, without touching a real block: "on"
// for a flag becomes "1". When the text is refused, out is not written.
bool FsmPropertyNormal(const FsmProperty* p, const char* text, char* out)
{
    PropertyBlock scratch{};
    bool changed = false;
    if (FsmPropertySet(&scratch, p, text, &changed) != nullptr)
        return false;
    FsmPropertyText(&scratch, p, out);
    return true;
}

// Returns null on success or a constant error text. On an error the stored value is kept and
// changed is false.
const char* FsmPropertySet(PropertyBlock* block, const FsmProperty* p, const char* text, bool* changed)
{
    unsigned char* s = slot(block, p);
    *changed = false;
    switch (p->type) {
    case FsmPropType::Flag: {
        const int v = FsmPropertyBool(text);
        // Tested before the store, since -1 would otherwise become 255 in the byte.
        if (v < 0)
            return "bad bool value";
        *changed = *s != v;
        *s = static_cast<unsigned char>(v);
        return nullptr;
    }
    case FsmPropType::Int16: {
        // Keeps the low 16 bits, so "70000" is stored as 70000 - 65536 = 4464.
        const auto v = static_cast<int16_t>(static_cast<uint16_t>(to_integer(text)));
        int16_t old;
        std::memcpy(&old, s, sizeof old);
        *changed = old != v;
        std::memcpy(s, &v, sizeof v);
        return nullptr;
    }
    case FsmPropType::Int32: {
        const auto v = static_cast<int32_t>(to_integer(text));
        int32_t old;
        std::memcpy(&old, s, sizeof old);
        *changed = old != v;
        std::memcpy(s, &v, sizeof v);
        return nullptr;
    }
    case FsmPropType::Real: {
        // A text without a number gives 0 here too, not an error.
        const auto v = static_cast<float>(std::atof(text));
        // The comparison below is on bits, so 0 and -0 count as a change while an identical NaN
        // does not.
        float old;
        std::memcpy(&old, s, sizeof old);
        *changed = std::memcmp(&old, &v, sizeof v) != 0;
        std::memcpy(s, &v, sizeof v);
        return nullptr;
    }
    case FsmPropType::Color: {
        FsmColor c{};
        unsigned long suffix = 0;
        if (!FsmColorParse(&c, text, &suffix))
            return "bad color value";
        // Cleared so that equal colours are stored as equal bytes; the comparison below looks at
        // the three colour parts only.
        c.unused = 0;
        FsmColor old;
        std::memcpy(&old, s, sizeof old);
        *changed = old.red != c.red || old.green != c.green || old.blue != c.blue;
        std::memcpy(s, &c, sizeof c);
        return nullptr;
    }
    }
    return nullptr;
}

// Symbols, the symbol table and the shape builders.
#include "fsm/fsm_symbol.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "fsm/fsm_arena.h"
#include "fsm/fsm_attrtext.h"
#include "fsm/fsm_core.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_text.h"
#include "fsm/fsm_txtbuf.h"

namespace {

// Keeps the named shapes of comps and computes their outlines. SymbolCreate turns a type text into
// a shape type through shape_rows and enters the symbol in the table, while FeedSymbol and
// PageConnSymbol make built-in ones on demand. SizeSymbols walks the comps and BuildCompShape
// picks a builder, which measures the shown text, derives the extents, stores outline and boxes
// through finish and then places the attribute slots. The builders keep their result in halfSize
// and read it back as a lower bound on a later build, so repeated builds are not independent of
// each other.
struct ShapeRow {
    const char* name;
    // Equals the row's own index, because SymbolTypeText indexes shape_rows by stype. A new shape
    // needs its row at the position of its enum value.
    uint16_t stype;
};
// Tried in order; row 1 matches "RTL(...)".
constexpr ShapeRow shape_rows[] = {
    {"", st_None},
    {"RTL", st_RTL},
    {"RECTANGLE", st_Rectangle},
    {"RHOMBUS", st_Rhombus},
    {"INVTRIANGLE", st_InvTriangle},
    {"TRIANGLE", st_Triangle},
    {"ENTITY", st_Entity},
};

// Copies text into the current string arena, with null becoming "". Symbol and slot names come
// from here, so they must not be freed one by one.
const char* arena(const char* text) { return StrArenaDup(StrArenaCurrent(), text != nullptr ? text : ""); }

// Leaves the name alone, since it belongs to the arena. The symbol must already be unreachable
// from the table or its slot, or be about to become so.
void symbol_free(Symbol* s)
{
    AttrSlotsFree(&s->attrSlots);
    WireArrayFree(s->wires);
    FsmMemFree(s);
}

// Keeps the average load below five symbols per bucket: a table of size 9 is resized to 27 when
// count reaches 45. It relies on count being raised by hand after each insert.
void grow_table(SymbolTable* t)
{
    if (t->count >= 5 * t->table.size)
        StrHashResize(&t->table, 3 * t->table.size);
}

// Fields not set here stay zero. A point of type 0 ends a template, so each array passed to finish
// or OutlineBuild closes with wp(0, 0, 0); without it the scan would run past the array.
WirePoint wp(uint8_t type, int32_t x, int32_t y)
{
    WirePoint p{};
    p.type = type;
    p.x = x;
    p.y = y;
    return p;
}

// The measured name of a comp: lines, longest line width T, line height E, count width Wc.
struct NameMetrics {
    int lines = 1;
    int32_t T = 0;
    int32_t E = 0;
    int32_t Wc = 0;
    bool hasCount = false;
};

NameMetrics measure_name(const Comp* comp, const GenContext* ctx)
{
    NameMetrics m;
    const PropertyBlock* s = ctx->settings;
    const float size = s != nullptr ? s->statefontsize : 12;
    const char* shown = AttrListFind("@name", comp->attrs, nullptr);
    if (shown == nullptr)
        shown = comp->name;
    const char* best = shown;
    // Starting below zero lets an empty first line win, so best and bestLen are set even for an
    // empty name.
    int bestLen = -1;
    const char* line = shown;
    m.lines = 0;
    while (true) {
        const char* end = std::strchr(line, '\n');
        const int len = static_cast<int>(end != nullptr ? end - line : std::strlen(line));
        ++m.lines;
        if (len > bestLen) {
            bestLen = len;
            best = line;
        }
        if (end == nullptr)
            break;
        line = end + 1;
    }
    char buffer[1024];
    // Leaves one byte of the buffer for the terminator; a longer line is measured by its first
    // 1023 bytes.
    const int n = bestLen < 1023 ? bestLen : 1023;
    std::memcpy(buffer, best, n);
    buffer[n] = 0;
    m.T = FsmMeasureTextWidth(ctx->widget, buffer, size);
    // The width of "12" at the state font size is used as the height of a line.
    m.E = FsmMeasureTextWidth(ctx->widget, "12", size);
    if (const char* count = AttrListFind("@count", comp->attrs, nullptr)) {
        m.hasCount = true;
        m.Wc = FsmMeasureTextWidth(ctx->widget, count, size);
    }
    return m;
}

// Reads one property through a member pointer, or gives the fallback when the context has no
// settings.
int16_t setting(const GenContext* ctx, int16_t PropertyBlock::*field, int16_t fallback)
{
    return ctx->settings != nullptr ? ctx->settings->*field : fallback;
}

// Replaces the outline and both boxes but no attribute slots. A builder that overrides the
// symbol's box afterwards must copy it to the comp again.
void finish(Comp* comp, Symbol* s, const WirePoint* points)
{
    // OutlineBuild only grows the box it is given, so the extent of the previous shape has to be
    // cleared first.
    BboxSetEmpty(&s->bbox);
    WireArrayFree(s->wires);
    s->wires = OutlineBuild(points, &s->bbox, nullptr, nullptr);
    s->sflags |= sym_HasOutline;
    comp->bbox = s->bbox;
}

}  // namespace

void SymbolTableInit(SymbolTable* table)
{
    StrHashInit(&table->table, 9);
    table->count = 0;
    table->feed = nullptr;
    table->outConn = nullptr;
    table->inConn = nullptr;
}

void SymbolTableFree(SymbolTable* table)
{
    StrHashIter it;
    // The symbols are reachable only through the entries, so they are freed before the buckets are
    // destroyed.
    for (StrHashEntry* e = StrHashIterFirst(&it, &table->table); e != nullptr; e = StrHashIterNext(&it))
        symbol_free(static_cast<Symbol*>(e->value));
    StrHashDestroy(&table->table);
    table->count = 0;
    // FeedSymbol entered this symbol in the table, so the loop above has freed it already; only
    // the pointer is cleared.
    table->feed = nullptr;
    // These two are not in the table and need their own release.
    for (Symbol** slot : {&table->outConn, &table->inConn}) {
        if (*slot != nullptr)
            symbol_free(*slot);
        *slot = nullptr;
    }
}

// The list holds the table's own pointers, so they die with SymbolTableFree.
List SymbolList(const SymbolTable* table)
{
    List out = nullptr;
    ListAlloc(&out, static_cast<int>(table->count) + 1, sizeof(void*));
    StrHashIter it;
    for (StrHashEntry* e = StrHashIterFirst(&it, &table->table); e != nullptr; e = StrHashIterNext(&it))
        ListAppend(&out, e->value);
    return out;
}

// No lookup is made first, so a caller that must not enter a name twice checks with SymbolLookup.
// A null type text gives st_None. SymbolSetup is not called here.
Symbol* SymbolCreate(SymbolTable* table, const char* name, const char* typeText)
{
    auto* s = static_cast<Symbol*>(FsmObjAlloc(sizeof(Symbol)));
    s->name = arena(name);
    BboxSetEmpty(&s->bbox);
    // SymbolTypeParse accepts RTL only with parentheses, so the bare word would otherwise end as
    // st_None.
    if (typeText != nullptr && std::strcmp(typeText, "RTL") == 0)
        typeText = "RTL()";
    SymbolTypeParse(typeText != nullptr ? typeText : "", s);
    // The key is the arena copy, so the entry does not depend on the caller's buffer.
    StrHashInsert(&table->table, s->name, s);
    table->count += 1;
    grow_table(table);
    return s;
}

Symbol* SymbolLookup(const SymbolTable* table, const char* name)
{
    void* v = nullptr;
    return StrHashLookup(&table->table, name, &v) ? static_cast<Symbol*>(v) : nullptr;
}

Symbol* SymbolFind(SymbolTable* table, const char* name, FsmTxtBuf* result)
{
    Symbol* s = SymbolLookup(table, name);
    if (s == nullptr && result != nullptr)
        FsmTxtBufAppend(result, "symbol ", name, " not found", nullptr);
    return s;
}

// Only st_None gets its slots reset to a default "@name" and "@attr" pair. The other known types
// pass untouched, and a value above st_Entity fails with a message when result is given.
bool SymbolSetup(SymbolTable* /*table*/, Symbol* symbol, FsmTxtBuf* result)
{
    if (symbol->stype == st_None) {
        AttrSlotsFree(&symbol->attrSlots);
        // The font sizes come from the entered core's properties, or 12 when no core is entered.
        FsmCore* core = FsmCoreEntered();
        const int16_t connSize = core != nullptr ? core->handle->props.connfontsize : 12;
        const int16_t attrSize = core != nullptr ? core->handle->props.attrfontsize : 12;
        AttrSlotAppend(&symbol->attrSlots, "@name", -2, -2, connSize, 9);
        AttrSlotAppend(&symbol->attrSlots, "@attr", 2, -2, attrSize, 7);
        return true;
    }
    if (symbol->stype <= st_Entity)
        return true;
    if (result != nullptr)
        FsmTxtBufAppend(result, "Symbol ", symbol->name, " has unknown stype", nullptr);
    return false;
}

Symbol* FeedSymbol(SymbolTable* table, FsmTxtBuf* result)
{
    if (table->feed != nullptr)
        return table->feed;
    auto* s = static_cast<Symbol*>(FsmObjAlloc(sizeof(Symbol)));
    s->name = arena("FEEDTHROUGH");
    BboxSetEmpty(&s->bbox);
    s->flags = comp_Feed | comp_TopNet | comp_BotNet;
    s->stype = st_None;
    if (!SymbolSetup(table, s, result)) {
        symbol_free(s);
        return nullptr;
    }
    // Without this mark BuildCompShape would treat the st_None symbol as a state and give it a
    // bubble.
    s->sflags |= sym_Special;
    table->feed = s;
    StrHashInsert(&table->table, s->name, s);
    table->count += 1;
    grow_table(table);
    return s;
}

Symbol* SpecialSymbol(Symbol** slot, const char* name, SymbolTable* table, uint32_t flags, uint16_t stype,
                      FsmTxtBuf* result)
{
    if (*slot != nullptr)
        return *slot;
    auto* s = static_cast<Symbol*>(FsmObjAlloc(sizeof(Symbol)));
    s->name = arena(name);
    BboxSetEmpty(&s->bbox);
    s->flags = flags;
    s->stype = stype;
    // The slot is filled only after the setup has succeeded, so a failed call leaves it null and a
    // later call tries again.
    if (!SymbolSetup(table, s, result)) {
        symbol_free(s);
        return nullptr;
    }
    s->sflags |= sym_Special;
    *slot = s;
    return s;
}

Symbol* PageConnSymbol(SymbolTable* table, bool out, FsmTxtBuf* result)
{
    Symbol** slot = out ? &table->outConn : &table->inConn;
    // SpecialSymbol also returns an existing symbol and does not tell it from a new one. Returning
    // here keeps the outline below from being built again over the one already held.
    if (*slot != nullptr)
        return *slot;
    Symbol* s = SpecialSymbol(slot, out ? "OUTCONNECTOR" : "INCONNECTOR", table,
                              out ? comp_OutConn | comp_Power : comp_InConn | comp_Ground, st_None, result);
    if (s == nullptr)
        return nullptr;
    // An arrow pointing along the flow, in a square box so that a turned layout keeps it.
    const WirePoint pts[] = {
        wp(wp_BegWire, -12, -8), wp(wp_Corner, 4, -8),    wp(wp_Corner, 12, 0), wp(wp_Corner, 4, 8),
        wp(wp_Corner, -12, 8),   wp(wp_EndWire, -12, -8), wp(0, 0, 0)};
    // Only satisfies OutlineBuild, which needs a box to grow; the symbol gets a fixed one below.
    BBox box;
    BboxSetEmpty(&box);
    s->wires = OutlineBuild(pts, &box, nullptr, nullptr);
    // The arrow spans 24 by 16, from -8 to 8 in y, while the box is 24 by 24.
    s->bbox = BBox{-12, -12, 12, 12};
    s->sflags |= sym_HasOutline;
    return s;
}

// Text that matches no shape leaves st_None without any report. The match is exact and
// case-sensitive.
void SymbolTypeParse(const char* text, Symbol* symbol)
{
    symbol->stype = st_None;
    const std::size_t n = std::strlen(text);
    // "RTL()" is the shortest match, with length 5. Up to 511 characters may stand between the
    // parentheses; they are not stored.
    if (n >= 5 && std::strncmp(text, "RTL(", 4) == 0 && text[n - 1] == ')' && n - 5 < 512) {
        symbol->stype = st_RTL;
        AttrSlotAttr(symbol);
        return;
    }
    // Skips the empty row, which is the default already set, and the RTL row, which was handled
    // above.
    for (std::size_t i = 2; i < sizeof shape_rows / sizeof shape_rows[0]; ++i)
        if (std::strcmp(text, shape_rows[i].name) == 0) {
            symbol->stype = shape_rows[i].stype;
            return;
        }
}

void SymbolTypeText(FsmTxtBuf* out, const Symbol* symbol)
{
    // Guards the index into shape_rows; an unknown type appends nothing.
    if (symbol->stype >= sizeof shape_rows / sizeof shape_rows[0])
        return;
    FsmTxtBufAppend(out, shape_rows[symbol->stype].name, nullptr);
    if (symbol->stype == st_RTL) {
        const AttrSlot* a = AttrSlotFind(symbol->attrSlots, "@attr");
        char text[32];
        // An RTL symbol that has its "@attr" slot is written as "RTL(@attr)", one without it as
        // "RTL()".
        std::snprintf(text, sizeof text, "(%.12s)", a != nullptr ? a->name : "");
        FsmTxtBufAppend(out, text, nullptr);
    }
}

AttrSlot* AttrSlotFind(List slots, const char* name)
{
    // The search name counts only up to "(" or "=", so "@attr=5" finds the slot "@attr". The
    // slot's name must have that same length, so "@attribute" does not match.
    const std::size_t n = std::strcspn(name, "(=");
    for (int i = 0; i < ListCount(slots); ++i) {
        auto* s = static_cast<AttrSlot*>(ListPtrs(slots)[i]);
        if (std::strlen(s->name) == n && std::strncmp(s->name, name, n) == 0)
            return s;
    }
    return nullptr;
}

// The list stores pointers, so the returned slot stays valid when more are appended and until
// AttrSlotsFree runs on the list.
AttrSlot* AttrSlotAppend(List* slots, const char* name, int32_t x, int32_t y, int16_t size, uint16_t flags)
{
    auto* s = static_cast<AttrSlot*>(FsmObjAlloc(sizeof(AttrSlot)));
    s->name = arena(name);
    s->x = x;
    s->y = y;
    s->size = size;
    s->flags = flags;
    ListAppend(slots, s);
    return s;
}

// Looks for the slot_Fixed flag, not for a name. Without such a slot it appends "@attr" at the
// origin, which BuildBubbleShape then positions.
AttrSlot* AttrSlotAttr(Symbol* symbol)
{
    for (int i = 0; i < ListCount(symbol->attrSlots); ++i) {
        auto* s = static_cast<AttrSlot*>(ListPtrs(symbol->attrSlots)[i]);
        if ((s->flags & slot_Fixed) != 0)
            return s;
    }
    return AttrSlotAppend(&symbol->attrSlots, "@attr", 0, 0, 0, 0);
}

// Drops every slot, not just the name, so other slots must be added after this call.
void NameSlotInit(List* slots, int32_t x, int32_t y, int16_t size, uint16_t flags)
{
    AttrSlotsFree(slots);
    AttrSlotAppend(slots, "@name", x, y, size, flags);
}

void AttrSlotsFree(List* slots)
{
    for (int i = 0; i < ListCount(*slots); ++i)
        FsmMemFree(ListPtrs(*slots)[i]);
    ListFree(slots);
}

// Copies points, then extra, then existing, without the type 0 ends; existing stays with its
// owner. Null inputs count as empty. The caller empties the box beforehand if it should fit this
// outline alone.
WireArray* OutlineBuild(const WirePoint* points, BBox* box, const WirePoint* extra, const WireArray* existing)
{
    int n = 0, e = 0;
    while (points != nullptr && points[n].type != 0)
        ++n;
    while (extra != nullptr && extra[e].type != 0)
        ++e;
    const int x = existing != nullptr ? existing->count : 0;
    WireArray* w = WireArrayAlloc(n + e + x);
    int k = 0;
    for (int i = 0; i < n; ++i)
        w->points[k++] = points[i];
    for (int i = 0; i < e; ++i)
        w->points[k++] = extra[i];
    for (int i = 0; i < x; ++i)
        w->points[k++] = existing->points[i];
    for (int i = 0; i < k; ++i) {
        WirePoint& p = w->points[i];
        p.flags |= 0x40;
        BboxAddPoint(box, p.x, p.y);
        // A full circle: the arc point's neighbours coincide.
        if (p.type == wp_MidArc && i > 0 && i + 1 < k && w->points[i - 1].x == w->points[i + 1].x &&
            w->points[i - 1].y == w->points[i + 1].y) {
            // The start point and the arc point are opposite ends of a diameter, so their midpoint
            // is the centre and half their distance the radius. From (0,-20) through (0,20) the
            // centre is (0,0) and r is 20, which adds (-20,-20) and (20,20); the points alone
            // would give a box of no width.
            const WirePoint& a = w->points[i - 1];
            const double cx = (a.x + p.x) / 2.0, cy = (a.y + p.y) / 2.0;
            const double r = std::sqrt(double(p.x - a.x) * (p.x - a.x) + double(p.y - a.y) * (p.y - a.y)) / 2;
            BboxAddPoint(box, static_cast<int32_t>(cx - r), static_cast<int32_t>(cy - r));
            BboxAddPoint(box, static_cast<int32_t>(cx + r), static_cast<int32_t>(cy + r));
        }
    }
    return w;
}

// Outline, flag and box are cleared together so that they agree. halfSize survives, and a later
// build with lrview 0 still starts from it.
void OutlineReset(Symbol* symbol)
{
    WireArrayFree(symbol->wires);
    symbol->wires = nullptr;
    symbol->sflags &= ~sym_HasOutline;
    BboxSetEmpty(&symbol->bbox);
}

// Shape type 1 draws two straight edges closed by arcs, any other a circle. With T 50, one line,
// no count and m and halfSize 0, type 1 gives w 40, r 20 and h 20, hence a box of 80 by 40.
int BuildBubbleShape(Comp* comp, GenContext* ctx, int32_t m)
{
    Symbol* s = comp->symbol;
    s->shapeFlags &= ~0xCu;
    const NameMetrics nm = measure_name(comp, ctx);
    const int16_t shapetype = setting(ctx, &PropertyBlock::shapetype, 0);
    const int16_t lrview = setting(ctx, &PropertyBlock::lrview, 0);
    // The arcs add room beyond w, so the straight part may be shorter than the text. A text too
    // short for that gets its width plus 10 instead.
    int32_t w = nm.T - (shapetype == 3 ? 30 : 10);
    if (w < 0)
        w = nm.T + 10;
    if (nm.hasCount)
        w += nm.Wc + 10;
    if (w < m && lrview == 1)
        w = m;
    // With lrview 0 the previous size becomes the floor. If halfSize is 30 and m is 0, m turns
    // into 60 and r rises from 20 to 30, so a rebuild does not shrink the shape; m 10 would give
    // 35.
    if (lrview == 0)
        m += 2 * s->halfSize;
    int32_t r = shapetype == 3 ? 40 : 20;
    // Three lines with E 14 add 2 * 15 / 2 = 15 to the radius.
    if (nm.lines > 1 && (shapetype == 1 || shapetype == 2))
        r += (nm.lines - 1) * (nm.E + 1) / 2;
    if (lrview == 0 && 2 * r < m)
        r = m / 2;
    s->halfSize = r;
    if (shapetype == 1) {
        const int32_t h = w / 2;
        const WirePoint pts[] = {wp(wp_BegWire, -h, -r), wp(wp_Corner, h, -r), wp(wp_MidArc, r + h, 0),
                                 wp(wp_Corner, h, r),    wp(wp_Corner, -h, r), wp(wp_MidArc, -(r + h), 0),
                                 wp(wp_EndWire, -h, -r), wp(0, 0, 0)};
        finish(comp, s, pts);
        s->bbox = BBox{-(r + h), -r, r + h, r};
    } else {
        // Type 2 widens the circle until its diameter covers the text width plus 12; other circles
        // keep r whatever the text.
        if (shapetype == 2 && r < (w + 12) / 2)
            r = (w + 12) / 2;
        const WirePoint pts[] = {wp(wp_BegWire, 0, -r), wp(wp_MidArc, 0, r), wp(wp_EndWire, 0, -r),
                                 wp(0, 0, 0)};
        finish(comp, s, pts);
        s->bbox = BBox{-r, -r, r, r};
    }
    NameSlotInit(&s->attrSlots, 0, 0, setting(ctx, &PropertyBlock::statefontsize, 12), 5);
    // NameSlotInit has just emptied the list, so this appends a fresh slot, and the order of the
    // two calls matters.
    AttrSlot* a = AttrSlotAttr(s);
    // The box is centred on the origin, so half its width is its right edge.
    a->x = (s->bbox.right - s->bbox.left) / 2;
    a->y = 5 - s->halfSize;
    a->flags |= 7;
    a->size = setting(ctx, &PropertyBlock::boxfontsize, 12);
    // finish copied the box before it was overridden above.
    comp->bbox = s->bbox;
    return 1;
}

// Takes its floor from halfSize in the same way as the bubble, but here e is half the height and
// the text sets only the width.
int BuildRectangleShape(Comp* comp, GenContext* ctx, int32_t m)
{
    Symbol* s = comp->symbol;
    s->shapeFlags &= ~0xCu;
    const NameMetrics nm = measure_name(comp, ctx);
    const int16_t shapetype = setting(ctx, &PropertyBlock::shapetype, 0);
    const int16_t lrview = setting(ctx, &PropertyBlock::lrview, 0);
    int32_t e = shapetype == 3 ? 40 : 20;
    int32_t w = nm.T + 10;
    if (nm.hasCount)
        w += nm.Wc + 10;
    if (w < m && lrview == 1)
        w = m;
    if (lrview == 0)
        m += 2 * s->halfSize;
    if (nm.lines > 1 && (shapetype == 1 || shapetype == 2))
        e += (nm.lines - 1) * (nm.E + 1) / 2;
    if (lrview == 0 && 2 * e < m)
        e = m / 2;
    s->halfSize = e;
    // Keeps the width at least 10 above the height: with T 30 and e 20, w is 40 but 2 * e + 10 is
    // 50, so l is 25.
    const int32_t l = (w > 2 * e + 10 ? w : 2 * e + 10) / 2;
    const WirePoint pts[] = {wp(wp_BegWire, -l, -e), wp(wp_Corner, l, -e),   wp(wp_Corner, l, e),
                             wp(wp_Corner, -l, e),   wp(wp_EndWire, -l, -e), wp(0, 0, 0)};
    finish(comp, s, pts);
    NameSlotInit(&s->attrSlots, 0, 0, setting(ctx, &PropertyBlock::statefontsize, 12), 5);
    return 1;
}

// Builds an equilateral triangle around the text box, with its centroid at the origin. With lrview
// 0 the base runs along x, otherwise along y; inverted swaps the sides of base and tip.
int BuildTriangleShape(Comp* comp, GenContext* ctx, int32_t m, bool inverted)
{
    Symbol* s = comp->symbol;
    s->shapeFlags &= ~0xCu;
    const NameMetrics nm = measure_name(comp, ctx);
    const int16_t shapetype = setting(ctx, &PropertyBlock::shapetype, 0);
    const int16_t lrview = setting(ctx, &PropertyBlock::lrview, 0);
    double W = nm.T + 10;
    if (nm.hasCount)
        W += nm.Wc + 10;
    double H = nm.E;
    if (nm.lines > 1 && (shapetype == 1 || shapetype == 2))
        H = double(nm.E + 1) * nm.lines;
    const double tan60 = std::tan(M_PI / 3);
    // The text box rests on the base, and each 60 degree corner costs its depth divided by tan60.
    // W 50 and H 14 with lrview 0 give 28 / 1.732 + 50, about 66.2.
    const double side = lrview != 0 ? 2 * W / tan60 + H : 2 * H / tan60 + W;
    // The old size counts as a floor here whatever lrview is.
    const double v = m + 2.0 * s->halfSize;
    const double t = (std::sqrt(3.0) / 2) * side;
    const double M = v > t ? v : t;
    // Half the side, taken from the floor height when that exceeds the height t the text needs.
    // For a side of 66.2, t is about 57.3 and k is 33.
    const int32_t k = static_cast<int32_t>((v > t ? 2 * v / std::sqrt(3.0) : side) / 2);
    s->halfSize = static_cast<int32_t>(M / 2);
    // The centroid lies a third of the height from the base and two thirds from the tip: 57.3
    // gives 19 and 38.
    const auto m3 = static_cast<int32_t>(M / 3), m23 = static_cast<int32_t>(2 * M / 3);
    const auto Wi = static_cast<int32_t>(W), Hi = static_cast<int32_t>(H);
    int32_t nx = 0, ny = 0;
    if (inverted && lrview != 0) {
        const WirePoint pts[] = {wp(wp_BegWire, -m3, -k), wp(wp_Corner, m23, 0), wp(wp_Corner, -m3, k),
                                 wp(wp_EndWire, -m3, -k), wp(0, 0, 0)};
        finish(comp, s, pts);
        nx = Wi / 2 - m3 + 5;
        ny = -Hi / 2;
    } else if (inverted) {
        const WirePoint pts[] = {wp(wp_BegWire, -k, -m3), wp(wp_Corner, k, -m3), wp(wp_Corner, 0, m23),
                                 wp(wp_EndWire, -k, -m3), wp(0, 0, 0)};
        finish(comp, s, pts);
        nx = 5;
        ny = -m3 + 5;
    } else if (lrview != 0) {
        const WirePoint pts[] = {wp(wp_BegWire, m3, -k), wp(wp_Corner, m3, k), wp(wp_Corner, -m23, 0),
                                 wp(wp_EndWire, m3, -k), wp(0, 0, 0)};
        finish(comp, s, pts);
        nx = m3 - Wi / 2 + 5;
        ny = -Hi / 2;
    } else {
        const WirePoint pts[] = {wp(wp_BegWire, 0, -m23), wp(wp_Corner, k, m3), wp(wp_Corner, -k, m3),
                                 wp(wp_EndWire, 0, -m23), wp(0, 0, 0)};
        finish(comp, s, pts);
        nx = 5;
        ny = m3 - Hi;
    }
    NameSlotInit(&s->attrSlots, nx, ny, setting(ctx, &PropertyBlock::statefontsize, 12), 2);
    return 1;
}

// The edges slope at 30 degrees and just enclose a box of W by H. With T 20 and E 14, W is 60, D
// about 84.2 and k 42, while h is 7 + 17 = 24.
int BuildRhombusShape(Comp* comp, GenContext* ctx, int32_t m)
{
    Symbol* s = comp->symbol;
    s->shapeFlags &= ~0xCu;
    const NameMetrics nm = measure_name(comp, ctx);
    const int16_t shapetype = setting(ctx, &PropertyBlock::shapetype, 0);
    const int16_t lrview = setting(ctx, &PropertyBlock::lrview, 0);
    const int32_t W = nm.T + 40;
    int32_t H = nm.E;
    if (nm.lines > 1 && (shapetype == 1 || shapetype == 2))
        H = H + (nm.lines - 1) * (H + 1);
    double D = H / std::tan(M_PI / 6) + W;
    if (D < m && lrview == 1)
        D = m;
    if (lrview == 0)
        m += 2 * s->halfSize;
    // Equals D / 2 times tan 30 before either extent is raised to a minimum; raising just one
    // changes the slope.
    int32_t h = H / 2 + static_cast<int32_t>(W / (2 * std::sqrt(3.0)));
    if (lrview == 0 && 2 * h < m)
        h = m / 2;
    s->halfSize = h;
    const auto k = static_cast<int32_t>(D / 2);
    const WirePoint pts[] = {wp(wp_BegWire, -k, 0), wp(wp_Corner, 0, -h),  wp(wp_Corner, k, 0),
                             wp(wp_Corner, 0, h),   wp(wp_EndWire, -k, 0), wp(0, 0, 0)};
    finish(comp, s, pts);
    NameSlotInit(&s->attrSlots, 0, -H / 2, setting(ctx, &PropertyBlock::statefontsize, 12), 2);
    return 1;
}

// Measures no text and leaves the attribute slots as they are.
int BuildDiamondShape(Comp* comp, GenContext* ctx, int32_t m)
{
    Symbol* s = comp->symbol;
    s->shapeFlags &= ~0xCu;
    const int16_t shapetype = setting(ctx, &PropertyBlock::shapetype, 0);
    const int16_t lrview = setting(ctx, &PropertyBlock::lrview, 0);
    if (lrview == 0)
        m += 2 * s->halfSize;
    int32_t d = shapetype == 3 ? 40 : 20;
    if (lrview == 0 && m > 2 * d)
        d = m / 2;
    s->halfSize = d;
    const WirePoint pts[] = {wp(wp_BegWire, -d, 0), wp(wp_Corner, 0, d),   wp(wp_Corner, d, 0),
                             wp(wp_Corner, 0, -d),  wp(wp_EndWire, -d, 0), wp(0, 0, 0)};
    finish(comp, s, pts);
    return 1;
}

int BuildCompShape(Comp* comp, GenContext* ctx, int32_t minExtent)
{
    // Built-in symbols (feedthroughs, page connectors) keep their shape.
    if (comp->symbol == nullptr || (comp->symbol->sflags & sym_Special) != 0)
        return 1;
    // The comp's own mark outranks the symbol's shape type.
    if (comp->diamond != 0)
        return BuildDiamondShape(comp, ctx, minExtent);
    switch (comp->symbol->stype) {
    case st_None:
    case st_RTL: return BuildBubbleShape(comp, ctx, minExtent);
    case st_Rectangle: return BuildRectangleShape(comp, ctx, minExtent);
    case st_Rhombus: return BuildRhombusShape(comp, ctx, minExtent);
    case st_InvTriangle: return BuildTriangleShape(comp, ctx, minExtent, true);
    case st_Triangle: return BuildTriangleShape(comp, ctx, minExtent, false);
    default: return 1;
    }
}

void SizeSymbols(GenContext* ctx)
{
    for (int i = 0; i < ListCount(ctx->compList); ++i) {
        Comp* c = ListComp(ctx->compList, i);
        // Comps with this flag can share one symbol, which must not be sized for a single comp.
        if ((c->flags & comp_Feed) != 0)
            continue;
        BuildCompShape(c, ctx, 0);
    }
}

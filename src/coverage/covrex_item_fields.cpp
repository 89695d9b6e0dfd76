// The fields of each kind of cover item, for both forms of the scope tree.
#include "coverage/covrex_item_fields.h"

#include <algorithm>
#include <cstring>

namespace {

using F = CovrexItemField;
using T = CovrexItemFieldType;
using P = CovrexItemPresence;

// Each accessor is a lambda without captures, so a constexpr table can hold it as a plain
// function. The untyped pointer is cast without a check: a row may only be used on an item of the
// Kind named in it.
#define GET(Kind, m) \
    [](const void* i) -> int32_t { return static_cast<int32_t>(static_cast<const Kind*>(i)->m); }
// decltype takes the type of the template member itself, so one 64-bit signature serves members of
// different widths. The member may be a nested path such as src.filehandle.tableid.
#define SET(m) [](covrexItemTemplate& t, int64_t v) { t.m = static_cast<decltype(t.m)>(v); }
#define GET_TEXT(Kind, m) [](const void* i) -> const char* { return static_cast<const Kind*>(i)->m; }
#define SET_TEXT(m) [](covrexItemTemplate& t, const char* v) { t.m = v; }

// The cast keeps the bit pattern, so a count above the signed 64-bit range that arrives as a
// negative number is restored whole: -1 becomes 2^64 - 1.
void setCount(covrexItemTemplate& t, int64_t v) { t.data.data.int64 = static_cast<uint64_t>(v); }
// Replaces the whole flag word. Any setter that adds a single flag has to run after this one, or
// its bit is lost.
void setFlags(covrexItemTemplate& t, int64_t v) { t.data.flags = static_cast<uint32_t>(v); }

// Either mark is enough: the item's own transition field or the flag bit.
bool fsmTransition(const covrexFsmBin* b) { return b->transition || (b->flags & COVREX_FLAG_FSM_TRANSITION); }

// Array order and text order are independent. A row's array position is its index into the values
// and held bits of covrexi_item_store, while textSlot orders it within its text line. Here the
// main line runs file table, line, token, statement number, flags, count, file index, and the
// extra number has a line of its own. Moving a row therefore changes the store index but not the
// text.
constexpr F STMT_FIELDS[] = {
    {.type = T::Int,
     .get = GET(covrexStmtBin, src.fileTableId),
     .set = SET(src.filehandle.tableid),
     .presence = P::UnlessDefault,
     .bit = 0x04,
     .textSlot = 0},
    {.type = T::Int,
     .get = GET(covrexStmtBin, src.fileIndex),
     .set = SET(src.filehandle.fileindex),
     .textSlot = 6},
    {.type = T::Int,
     .get = GET(covrexStmtBin, stmtNumber),
     .set = SET(stmtNumber),
     .presence = P::UnlessDefault,
     .dflt = 1,
     .bit = 0x08,
     .textSlot = 3},
    {.type = T::Int, .get = GET(covrexStmtBin, src.line), .set = SET(src.line), .textSlot = 1},
    {.type = T::Int,
     .get = GET(covrexStmtBin, src.extra),
     .set = SET(extra),
     .presence = P::UnlessDefault,
     .dflt = 1,
     .bit = 0x10,
     .textLine = 1,
     .sinceVersion = 6060032},
    {.type = T::Int, .get = GET(covrexStmtBin, src.token), .set = SET(src.token), .textSlot = 2},
    {.type = T::Count, .get = GET(covrexStmtBin, count), .set = setCount, .textSlot = 5},
    {.type = T::Flags,
     .get = GET(covrexStmtBin, flags),
     .set = setFlags,
     .presence = P::ShortFlags,
     .bit = 0x20,
     .lowBit = 0x40,
     .textSlot = 4,
     .oldFlags = CovrexOldFlags::Shift},
};

// The branch bits are last in the array but take slot 4 in the text, between the token and the
// branch value.
constexpr F BRANCH_FIELDS[] = {
    {.type = T::Int,
     .get = GET(covrexBranchBin, src.fileTableId),
     .set = SET(src.filehandle.tableid),
     .presence = P::UnlessDefault,
     .bit = 0x04,
     .textSlot = 0},
    {.type = T::Int,
     .get = GET(covrexBranchBin, src.fileIndex),
     .set = SET(src.filehandle.fileindex),
     .textSlot = 1},
    {.type = T::Int,
     .get = GET(covrexBranchBin, value),
     .set = SET(branchValue),
     .presence = P::UnlessDefault,
     .dflt = 1,
     .bit = 0x08,
     .textSlot = 5},
    {.type = T::Int, .get = GET(covrexBranchBin, src.line), .set = SET(src.line), .textSlot = 2},
    {.type = T::Int,
     .get = GET(covrexBranchBin, src.extra),
     .set = SET(extra),
     .textLine = 1,
     .sinceVersion = 6060032},
    {.type = T::Int, .get = GET(covrexBranchBin, src.token), .set = SET(src.token), .textSlot = 3},
    {.type = T::Count,
     .get = GET(covrexBranchBin, count),
     .set = setCount,
     .textSlot = 6,
     .textUnsigned = true},
    {.type = T::Flags,
     .get = GET(covrexBranchBin, flags),
     .set = setFlags,
     .presence = P::ShortFlags,
     .bit = 0x10,
     .lowBit = 0x20,
     .highBit = 0x40,
     .textSlot = 7,
     .oldFlags = CovrexOldFlags::OrTwo},
    {.type = T::Int,
     .get = GET(covrexBranchBin, kindBits),
     .set = SET(branchBits),
     .presence = P::Byte,
     .textSlot = 4},
};

// Shared by the expression and condition layouts, so a change here affects both. Count, flags and
// name each have their own text line.
constexpr F EXPR_FIELDS[] = {
    {.type = T::Count, .get = GET(covrexExprRow, count), .set = setCount},
    {.type = T::Flags,
     .get = GET(covrexExprRow, flags),
     .set = setFlags,
     .presence = P::ShortFlags,
     .bit = 0x04,
     .lowBit = 0x08,
     .highBit = 0x10,
     .textLine = 1,
     .oldFlags = CovrexOldFlags::OrTwo},
    {.type = T::Text, .getText = GET_TEXT(covrexExprRow, name), .setText = SET_TEXT(name), .textLine = 2},
};

// The order of the rows matters, because covrexi_item_store applies them from first to last. The
// transition row must stay behind the flags row, which would overwrite its bit, and behind the
// text row, whose "-" it turns into an unset text.
constexpr F FSM_FIELDS[] = {
    {.type = T::Int,
     .get = GET(covrexFsmBin, src.fileTableId),
     .set = SET(src.filehandle.tableid),
     .presence = P::UnlessDefault,
     .bit = 0x04,
     .textSlot = 0,
     .sinceVersion = 6060034},
    {.type = T::Int,
     .get = GET(covrexFsmBin, src.fileIndex),
     .set = SET(src.filehandle.fileindex),
     .textSlot = 1,
     .sinceVersion = 6060034},
    {.type = T::Int,
     .get = GET(covrexFsmBin, src.line),
     .set = SET(src.line),
     .textSlot = 2,
     .sinceVersion = 6060034},
    {.type = T::Int,
     .get = GET(covrexFsmBin, src.token),
     .set = SET(src.token),
     .textSlot = 3,
     .sinceVersion = 6060034},
    {.type = T::Count, .get = GET(covrexFsmBin, count), .set = setCount, .textLine = 1, .textSlot = 1},
    {.type = T::Flags,
     .get = GET(covrexFsmBin, flags),
     .set = setFlags,
     .presence = P::ShortFlags,
     .bit = 0x10,
     .lowBit = 0x20,
     .highBit = 0x40,
     .textLine = 1,
     .textSlot = 2,
     .oldFlags = CovrexOldFlags::Shift},
    // An unset state text is written "0", an unset transition text "-" (which reads back unset).
    {.type = T::Text,
     .getText = [](const void* i) -> const char* {
         auto* b = static_cast<const covrexFsmBin*>(i);
         // Only a null text gets a placeholder; an empty string is returned as it is.
         return b->text ? b->text : (fsmTransition(b) ? "-" : "0");
     },
     .setText = SET_TEXT(text),
     .textLine = 2},
    {.type = T::Text, .getText = GET_TEXT(covrexFsmBin, name), .setText = SET_TEXT(name), .textLine = 3},
    {.type = T::Int,
     .get = [](const void* i) -> int32_t {
         return fsmTransition(static_cast<const covrexFsmBin*>(i)) ? 1 : 0;
     },
     .set =
         [](covrexItemTemplate& t, int64_t v) {
             // For a state nothing is touched: a state whose text really is "-" keeps it, and a
             // transition bit already set by the flags row stays.
             if (!v)
                 return;
             t.data.flags |= COVREX_FLAG_FSM_TRANSITION;
             // The null test comes first because strcmp needs a real string. Only the exact text
             // "-" is dropped.
             if (t.text && std::strcmp(t.text, "-") == 0)
                 t.text = nullptr;
         },
     .presence = P::BitOnly,
     .bit = 0x08,
     .textLine = 1,
     .textSlot = 0},
};

constexpr F COVER_FIELDS[] = {
    {.type = T::Int,
     .get = GET(covrexCoverBin, goal),
     .set = SET(data.goal),
     .presence = P::UnlessDefault,
     .dflt = 1,
     .bit = 0x04,
     .textSlot = 0},
    {.type = T::Int,
     .get = GET(covrexCoverBin, limit),
     .set = SET(data.limit),
     .presence = P::UnlessDefault,
     .dflt = 1,
     .bit = 0x08,
     .textSlot = 1},
    {.type = T::Count, .get = GET(covrexCoverBin, count), .set = setCount, .textSlot = 2},
    {.type = T::Flags,
     .get = GET(covrexCoverBin, flags),
     .set = setFlags,
     .textSlot = 3,
     .oldFlags = CovrexOldFlags::OrTwo},
};

// The text order is the reverse of the array order: flags, count, limit. The default limit is -1
// here, against 1 for cover items.
constexpr F ASSERT_FIELDS[] = {
    {.type = T::Int,
     .get = GET(covrexAssertBin, limit),
     .set = SET(data.limit),
     .presence = P::UnlessDefault,
     .dflt = -1,
     .bit = 0x04,
     .textSlot = 2},
    {.type = T::Count, .get = GET(covrexAssertBin, count), .set = setCount, .textSlot = 1},
    {.type = T::Flags,
     .get = GET(covrexAssertBin, flags),
     .set = setFlags,
     .textSlot = 0,
     .oldFlags = CovrexOldFlags::Assert},
};

// No row names a presence rule or a bit. The rows without a setter still hold their index: the
// extra integer is value 5, and removing its row would shift the flags from 6 to 5 and every later
// row with them.
constexpr F USER_FIELDS[] = {
    {.type = T::Int, .get = GET(covrexGenericItem, src.fileTableId), .set = SET(src.filehandle.tableid)},
    {.type = T::Int,
     .get = GET(covrexGenericItem, src.fileIndex),
     .set = SET(src.filehandle.fileindex),
     .textLine = 1,
     .textSlot = 0},
    {.type = T::Int,
     .get = GET(covrexGenericItem, src.line),
     .set = SET(src.line),
     .textLine = 1,
     .textSlot = 1},
    {.type = T::Int,
     .get = GET(covrexGenericItem, src.extra),
     .set = SET(extra),
     .textLine = 2,
     .sinceVersion = 6060032},
    {.type = T::Int,
     .get = GET(covrexGenericItem, src.token),
     .set = SET(src.token),
     .textLine = 1,
     .textSlot = 2},
    {.type = T::Int, .textLine = 1, .textSlot = 3},  // the item's extra integer: not kept by the core
    {.type = T::Flags, .get = GET(covrexGenericItem, flags), .set = setFlags, .textLine = 1, .textSlot = 7},
    {.type = T::Int,
     .get = GET(covrexGenericItem, goal),
     .set = SET(data.goal),
     .textLine = 1,
     .textSlot = 6},
    {.type = T::Int,
     .get = GET(covrexGenericItem, weight),
     .set = SET(data.weight),
     .textLine = 1,
     .textSlot = 4},
    {.type = T::Int,
     .get = GET(covrexGenericItem, limit),
     .set = SET(data.limit),
     .textLine = 1,
     .textSlot = 5},
    {.type = T::Text, .getText = GET_TEXT(covrexGenericItem, name), .setText = SET_TEXT(name), .textLine = 3},
    {.type = T::Special, .textLine = 4},
};

#undef GET
#undef SET
#undef GET_TEXT
#undef SET_TEXT

// In the layouts with a non-zero mask, the mask is the next bit above those claimed by the rows.
// The statement rows use 0x04 to 0x40, which gives 0x80; the cover rows use 0x04 and 0x08, which
// gives 0x10. A new row's bit must not overlap it.
const CovrexItemLayout STMT{STMT_FIELDS, true, true, 0x80, COVREX_STMTBIN};
const CovrexItemLayout BRANCH{BRANCH_FIELDS, true, true, 0x80, COVREX_BRANCHBIN};
const CovrexItemLayout EXPR{EXPR_FIELDS, true, true, 0x20, COVREX_EXPRBIN};
const CovrexItemLayout COND{EXPR_FIELDS, true, true, 0x20, COVREX_CONDBIN};
const CovrexItemLayout FSM{FSM_FIELDS, true, true, 0x80, COVREX_FSMBIN};
const CovrexItemLayout COVER{COVER_FIELDS, true, true, 0x10, COVREX_COVERBIN};
// Serves seven item types, so the type recorded here need not be the type of the item at hand.
const CovrexItemLayout ASSERT{ASSERT_FIELDS, true, true, 0x08, COVREX_ASSERTBIN};
const CovrexItemLayout USER{USER_FIELDS, true, false, 0, COVREX_USERBIN};
// Has no rows, so covrexi_item_text_lines gives 0 for it.
const CovrexItemLayout UNWRITTEN{{}, false};

}  // namespace

// The type must equal one constant exactly. A null result means an unknown type, whereas UNWRITTEN
// marks a known type without fields, so callers have to tell the two apart. The layouts are static
// and must not be freed.
const CovrexItemLayout* covrexi_item_layout(uint64_t type)
{
    switch (type) {
    case COVREX_STMTBIN: return &STMT;
    case COVREX_BRANCHBIN: return &BRANCH;
    case COVREX_EXPRBIN: return &EXPR;
    case COVREX_CONDBIN: return &COND;
    case COVREX_FSMBIN: return &FSM;
    case COVREX_COVERBIN: return &COVER;
    case COVREX_ASSERTBIN:
    case COVREX_PASSBIN:
    case COVREX_VACUOUSBIN:
    case COVREX_DISABLEDBIN:
    case COVREX_ATTEMPTBIN:
    case COVREX_ACTIVEBIN:
    case COVREX_PEAKACTIVEBIN: return &ASSERT;
    case COVREX_ZINBIN:
    case COVREX_USERBIN: return &USER;
    case COVREX_SCBIN:
    case COVREX_COUNT:
    case COVREX_FAILBIN: return &UNWRITTEN;
    default: return nullptr;
    }
}

int covrexi_item_text_lines(const CovrexItemLayout& layout)
{
    int lines = 0;
    for (const CovrexItemField& f : layout.fields)
        lines = std::max(lines, f.textLine + 1);
    return lines;
}

int covrexi_item_text_line(const CovrexItemLayout& layout, int line, const CovrexItemField** rows, int max)
{
    int n = 0;
    for (const CovrexItemField& f : layout.fields)
        if (f.textLine == line && n < max)
            rows[n++] = &f;
    // std::sort does not keep the order of equal elements, so slots within one line must be
    // distinct.
    std::sort(rows, rows + n,
              [](const CovrexItemField* a, const CovrexItemField* b) { return a->textSlot < b->textSlot; });
    return n;
}

// Converts an old flag word by the rule of the field. The type must be the item's own, not the one
// in its layout, since the assertion rule depends on it.
uint32_t covrexi_item_old_flags(const CovrexItemField& f, uint64_t type, uint32_t old)
{
    switch (f.oldFlags) {
    case CovrexOldFlags::None: return old;
    case CovrexOldFlags::OrTwo: return old | 2;
    // Moves each bit up five places and sets bit 1, which the shift left clear: 1 becomes 34.
    case CovrexOldFlags::Shift: return old * 32 + 2;
    case CovrexOldFlags::Assert: break;
    }
    // The assertion word is rebuilt from nothing, so old bits without a mapping are dropped. For
    // COVREX_ASSERTBIN, 0x15 becomes 0x10040202.
    uint32_t flags = 2;
    if (old & 0x10)
        flags |= 0x10000000;
    if (old & 0x20)
        flags |= 0x20000;
    if (old & 0x40)
        flags |= 0x80000;
    // One old word carries separate bit pairs for the two types: 0x1 and 0x4 for assert bins, 0x2
    // and 0x8 for pass bins. An old 0x0F gives 0x40202 for either, and 2 for the other types.
    if (type == COVREX_ASSERTBIN) {
        if (old & 0x1)
            flags |= 0x200;
        if (old & 0x4)
            flags |= 0x40000;
    } else if (type == COVREX_PASSBIN) {
        if (old & 0x2)
            flags |= 0x200;
        if (old & 0x8)
            flags |= 0x40000;
    }
    return flags;
}

// Bit i of held says that values[i] or texts[i] was supplied for row i. Fields not held keep what
// the template already contains, so defaults must be in t before the call.
void covrexi_item_store(const CovrexItemLayout& layout, const int64_t* values, const char* const* texts,
                        uint32_t held, covrexItemTemplate& t)
{
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const CovrexItemField& f = layout.fields[i];
        // The 32-bit mask limits a layout to 32 rows; the longest table here has 12.
        if (!(held & (1u << i)))
            continue;
        if (f.type == T::Text) {
            if (f.setText)
                f.setText(t, texts[i]);
        } else if (f.set) {
            // A row without a setter is passed over even when its bit is held, as with the user
            // item's extra integer.
            f.set(t, values[i]);
        }
    }
}

// The fields of each scope kind after the common head, for both forms of the scope tree.
#include "coverage/covrex_kind_fields.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "coverage/covrex_items.h"
#include "coverage/covrex_mem.h"
#include "coverage/covrex_scope.h"

namespace {

using F = CovrexKindField;
using T = CovrexFieldType;
using P = CovrexPresence;

// The lambda captures nothing, so it can sit in a constexpr table as a plain function. The
// downcast is unchecked: a table may only be used with a scope that really is a Kind, and the
// entry's type must match the member's width, since Int entries are copied as four bytes and Byte
// entries as one.
#define MEMBER(Kind, m) [](covrexScope* s) -> void* { return &static_cast<Kind*>(s)->m; }

int32_t armTotal(const covrexScope* s)
{
    // The arms' counts, not kept by the scope: readers recompute them from the arms.
    auto* b = static_cast<const covrexBranchScope*>(s);
    int64_t total = 0;
    // An arm count of -1 means none and adds nothing, so arms of 5, -1 and 7 give 12. The sum is
    // kept in 64 bits so that many large arms cannot overflow before the clamp below.
    for (auto* bin = static_cast<covrexBranchBin*>(b->first); bin;
         bin = static_cast<covrexBranchBin*>(bin->next))
        total += bin->count > 0 ? bin->count : 0;
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

// Without a name array the count reads as 0, whatever the scope's own counter says, so that the
// loop writing the names never indexes a null list.
int32_t crossedCount(const covrexScope* s)
{
    auto* c = static_cast<const covrexCrossScope*>(s);
    return c->crossedNames ? c->crossedCount : 0;
}

// Returning 0 for "FEC" also keeps the presence bit of the header list clear and makes the text
// writer emit no names for such a table. The scope must have a name, because strcmp reads it.
int32_t headerCount(const covrexScope* s)
{
    // An "FEC" table keeps no header texts.
    auto* t = static_cast<const covrexExprTableScope*>(s);
    return std::strcmp(s->name, "FEC") == 0 ? 0 : t->headerCount;
}

// The number that leads the text form's line of some kinds: the head's weight or flags.
constexpr F LEAD_WEIGHT{T::Int, MEMBER(covrexFullScope, weight), nullptr, 0, P::TextOnly};
// Being TextOnly, the value is read for the text line but covrexi_field_set_number ignores it; the
// head's flags are not written through this table.
constexpr F LEAD_FLAGS{T::Int, MEMBER(covrexScope, flags), nullptr, 0, P::TextOnly};

constexpr F DU_FIELDS[] = {
    {.type = T::Text, .member = MEMBER(covrexDuScope, text), .since = CovrexSince::Minor, .sinceValue = 10},
};

constexpr F INSTANCE_FIELDS[] = {
    {.type = T::Special, .member = nullptr, .special = CovrexSpecial::DuName},
    {.type = T::Special, .member = nullptr, .special = CovrexSpecial::AltDuName},
};

// Table order and text order differ: by slot the line reads hasElse, branchKind, the arm total,
// then branchCount. The total has no member, so a number read back for it is dropped.
constexpr F BRANCH_FIELDS[] = {
    {.type = T::Byte,
     .member = MEMBER(covrexBranchScope, hasElse),
     .presence = P::BitOnly,
     .bit = 0x01,
     .textSlot = 0},
    {.type = T::Byte,
     .member = MEMBER(covrexBranchScope, branchKind),
     .presence = P::BitOnly,
     .bit = 0x02,
     .textSlot = 1},
    {.type = T::Int,
     .member = MEMBER(covrexBranchScope, branchCount),
     .dflt = 1,
     .presence = P::UnlessDefault,
     .bit = 0x04,
     .textSlot = 3,
     .since = CovrexSince::Minor,
     .sinceValue = 21},
    {.type = T::Int, .member = nullptr, .value = armTotal, .textSlot = 2},
};

// The header list has no count member. It is stored as one joined string, and its presence depends
// on headerCount being above 0, not on a default value.
constexpr F EXPR_TABLE_FIELDS[] = {
    LEAD_FLAGS,
    {.type = T::Int,
     .member = MEMBER(covrexExprTableScope, fileValue),
     .dflt = 1,
     .presence = P::UnlessDefault,
     .bit = 0x01,
     .textSlot = 1},
    {.type = T::Names,
     .member = nullptr,
     .presence = P::UnlessDefault,
     .bit = 0x02,
     .textSlot = 2,
     .count = headerCount,
     .list = [](covrexScope* s) -> char*** { return &static_cast<covrexExprTableScope*>(s)->headers; },
     .joined = true},
};

// A tokenOnly field is left out of the text line, so this layout contributes no numbers there.
constexpr F EXPR_FIELDS[] = {
    {.type = T::Int,
     .member = MEMBER(covrexExprScope, fileValue),
     .dflt = 1,
     .presence = P::UnlessDefault,
     .bit = 0x01,
     .tokenOnly = true},
};

// The second text is written as "-" when the scope has none.
constexpr F FSM_FIELDS[] = {
    {.type = T::Text, .member = MEMBER(covrexFsmScope, fileTexts[0])},
    {.type = T::Text, .member = MEMBER(covrexFsmScope, fileTexts[1]), .nullText = "-"},
    {.type = T::Special, .member = nullptr, .special = CovrexSpecial::FsmTable},
};

constexpr F COVERGROUP_FIELDS[] = {
    {.type = T::Int, .member = MEMBER(covrexCovergroupScope, fileValues[0]), .textSlot = 0},
    {.type = T::Int, .member = MEMBER(covrexCovergroupScope, fileValues[1]), .textSlot = 1},
    {.type = T::Int,
     .member = MEMBER(covrexCovergroupScope, fileValues[2]),
     .textSlot = 2,
     .since = CovrexSince::Version,
     .sinceValue = 6040020,
     .oldValue = 1},
    {.type = T::Text, .member = MEMBER(covrexCovergroupScope, fileText)},
};

constexpr F COVERINSTANCE_FIELDS[] = {
    LEAD_WEIGHT,
    {.type = T::Int, .member = MEMBER(covrexCoverinstanceScope, fileValues[0]), .textSlot = 1},
    {.type = T::Int, .member = MEMBER(covrexCoverinstanceScope, fileValues[1]), .textSlot = 2},
    {.type = T::Int, .member = MEMBER(covrexCoverinstanceScope, fileValues[2]), .textSlot = 3},
    {.type = T::Int, .member = MEMBER(covrexCoverinstanceScope, fileValues[3]), .textSlot = 4},
    {.type = T::Int, .member = MEMBER(covrexCoverinstanceScope, fileValues[4]), .textSlot = 5},
    {.type = T::Int, .member = MEMBER(covrexCoverinstanceScope, fileValues[5]), .textSlot = 6},
    {.type = T::Int, .member = MEMBER(covrexCoverinstanceScope, fileValues[6]), .textSlot = 7},
    {.type = T::Int, .member = MEMBER(covrexCoverinstanceScope, fileValues[7]), .textSlot = 8},
    {.type = T::Text, .member = MEMBER(covrexCoverinstanceScope, fileText)},
};

// Bits are set only for values that differ from the defaults. Options 100, 1, 32 and 1 with no
// text give 0x04 | 0x08 = 0x0c. The entry without a member never sets its bit, yet it still holds
// slot 5 of the text line with the value 0.
constexpr F COVERPOINT_FIELDS[] = {
    LEAD_WEIGHT,
    {.type = T::Int,
     .member = MEMBER(covrexCoverpointScope, options[0]),
     .dflt = 100,
     .presence = P::UnlessDefault,
     .bit = 0x01,
     .textSlot = 1},
    {.type = T::Int,
     .member = MEMBER(covrexCoverpointScope, options[1]),
     .dflt = 1,
     .presence = P::UnlessDefault,
     .bit = 0x02,
     .textSlot = 2},
    {.type = T::Int,
     .member = MEMBER(covrexCoverpointScope, options[2]),
     .dflt = 64,
     .presence = P::UnlessDefault,
     .bit = 0x04,
     .textSlot = 3},
    {.type = T::Int,
     .member = MEMBER(covrexCoverpointScope, options[3]),
     .dflt = 0,
     .presence = P::WhenOne,
     .bit = 0x08,
     .textSlot = 4},
    {.type = T::Int, .member = nullptr, .presence = P::Never, .bit = 0x10, .textSlot = 5},  // no field here
    {.type = T::Text,
     .member = MEMBER(covrexCoverpointScope, fileText),
     .presence = P::WhenNotNull,
     .bit = 0x20},
};

// The name list takes part in the text line through its count in slot 5. Although it has a member,
// covrexi_field_set_number skips it; covrexi_field_set_names stores the count together with the
// names.
constexpr F CROSS_FIELDS[] = {
    LEAD_WEIGHT,
    {.type = T::Int, .member = MEMBER(covrexCrossScope, fileValue), .textSlot = 1},
    {.type = T::Int, .member = MEMBER(covrexCrossScope, options[0]), .textSlot = 2},
    {.type = T::Int, .member = MEMBER(covrexCrossScope, options[1]), .textSlot = 3},
    {.type = T::Int, .member = MEMBER(covrexCrossScope, options[2]), .textSlot = 4},
    {.type = T::Names,
     .member = MEMBER(covrexCrossScope, crossedCount),
     .textSlot = 5,
     .count = crossedCount,
     .list = [](covrexScope* s) -> char*** { return &static_cast<covrexCrossScope*>(s)->crossedNames; }},
    {.type = T::Text, .member = MEMBER(covrexCrossScope, fileText)},
    {.type = T::Special, .member = nullptr, .special = CovrexSpecial::CrossExpr},
};

// The last entry's default is 2, not 0, so a scope holding 0, 3 and 2 sets only bit 0x02.
constexpr F ASSERT_FIELDS[] = {
    {.type = T::Int,
     .member = MEMBER(covrexAssertScope, fileValue1),
     .dflt = 0,
     .presence = P::UnlessDefault,
     .bit = 0x01,
     .textSlot = 0},
    {.type = T::Byte,
     .member = MEMBER(covrexAssertScope, fileValue2),
     .dflt = 0,
     .presence = P::UnlessDefault,
     .bit = 0x02,
     .textSlot = 1,
     .since = CovrexSince::VersionShort,
     .sinceValue = 6050033},
    {.type = T::Int,
     .member = MEMBER(covrexAssertScope, fileValue3),
     .dflt = 2,
     .presence = P::UnlessDefault,
     .bit = 0x04,
     .textSlot = 2,
     .since = CovrexSince::Version,
     .sinceValue = 6050033},
};

constexpr F TRANSITION_FIELDS[] = {
    LEAD_WEIGHT,
    {.type = T::Int, .member = MEMBER(covrexTransitionScope, fileValue1), .textSlot = 1},
    {.type = T::Int, .member = MEMBER(covrexTransitionScope, fileValue2), .textSlot = 2},
    {.type = T::Text, .member = MEMBER(covrexTransitionScope, fileText1)},
    {.type = T::Text, .member = MEMBER(covrexTransitionScope, fileText2)},
};

#undef MEMBER

const CovrexKindLayout NO_FIELDS{};
const CovrexKindLayout DU{DU_FIELDS};
const CovrexKindLayout INSTANCE{INSTANCE_FIELDS};
// The layouts built with true are the ones whose tables assign presence bits.
const CovrexKindLayout BRANCH{BRANCH_FIELDS, true};
const CovrexKindLayout EXPR_TABLE{EXPR_TABLE_FIELDS, true};
const CovrexKindLayout EXPR{EXPR_FIELDS, true, 51};
const CovrexKindLayout FSM{FSM_FIELDS};
const CovrexKindLayout COVERGROUP{COVERGROUP_FIELDS};
const CovrexKindLayout COVERINSTANCE{COVERINSTANCE_FIELDS};
const CovrexKindLayout COVERPOINT{COVERPOINT_FIELDS, true};
const CovrexKindLayout CROSS{CROSS_FIELDS};
const CovrexKindLayout ASSERT{ASSERT_FIELDS, true};
const CovrexKindLayout TRANSITION{TRANSITION_FIELDS};

}  // namespace

// The exprTable argument matters only for EXPR and COND scopes, and must agree with the struct the
// scope was created as, because the member accessors cast without checking. Other unlisted types
// get the empty layout, over which every field loop does nothing. The returned reference is to a
// static object and stays valid.
const CovrexKindLayout& covrexi_scope_layout(uint64_t type, bool exprTable)
{
    if (covrexi_is_du_type(type))
        return DU;
    switch (type) {
    case COVREX_INSTANCE:
    case COVREX_PROGRAM:
    case COVREX_PACKAGE:
    case COVREX_INTERFACE: return INSTANCE;
    case COVREX_BRANCH: return BRANCH;
    case COVREX_EXPR:
    case COVREX_COND: return exprTable ? EXPR_TABLE : EXPR;
    case COVREX_FSM: return FSM;
    case COVREX_COVERGROUP: return COVERGROUP;
    case COVREX_COVERINSTANCE: return COVERINSTANCE;
    case COVREX_COVERPOINT: return COVERPOINT;
    case COVREX_CROSS: return CROSS;
    case COVREX_ASSERT: return ASSERT;
    case COVREX_TRANSITION: return TRANSITION;
    default: return NO_FIELDS;
    }
}

// A name list counts as a number because its length stands in the text line.
bool covrexi_field_is_number(const CovrexKindField& f)
{
    return f.type == T::Int || f.type == T::Byte || f.type == T::Names;
}

// The result points into the layout's table, so the layout must outlive it. Fields sharing a slot
// keep their table order, thanks to the stable sort.
std::vector<const CovrexKindField*> covrexi_field_text_line(const CovrexKindLayout& layout)
{
    std::vector<const CovrexKindField*> numbers;
    for (const CovrexKindField& f : layout.fields)
        if (covrexi_field_is_number(f) && !f.tokenOnly)
            numbers.push_back(&f);
    std::stable_sort(numbers.begin(), numbers.end(), [](const CovrexKindField* a, const CovrexKindField* b) {
        return a->textSlot < b->textSlot;
    });
    return numbers;
}

int32_t covrexi_field_number(covrexScope* scope, const CovrexKindField& f)
{
    // Name lists must be handled before the member test: their member, if there is one, is the raw
    // counter, while the count function applies the kind's own rules.
    if (f.type == T::Names)
        return f.count(scope);
    // A field without a member is either computed from the scope or a placeholder that reads as 0.
    if (!f.member)
        return f.value ? f.value(scope) : 0;
    if (f.type == T::Byte)
        return *static_cast<uint8_t*>(f.member(scope));
    int32_t v;
    std::memcpy(&v, f.member(scope), sizeof v);  // flags words are unsigned
    return v;
}

// Tells whether a number read for the field has somewhere to go; computed values, placeholders,
// list counts and the leading head values do not.
bool covrexi_field_keeps_number(const CovrexKindField& f)
{
    return f.member && f.type != T::Names && f.presence != P::TextOnly;
}

void covrexi_field_set_number(covrexScope* scope, const CovrexKindField& f, int64_t value)
{
    if (!covrexi_field_keeps_number(f))
        return;
    // Such an option is a yes/no value, so 7 is stored as 0, not as 1.
    if (f.presence == P::WhenOne && value != 0 && value != 1)
        value = 0;
    if (f.type == T::Byte) {
        *static_cast<uint8_t*>(f.member(scope)) = static_cast<uint8_t>(value);
        return;
    }
    // Only the low 32 bits are kept.
    auto v = static_cast<int32_t>(value);
    std::memcpy(f.member(scope), &v, sizeof v);
}

// Gives the address of the scope's text pointer, so a caller can read or replace it. Only valid
// for Text fields, whose member is a char pointer.
char** covrexi_field_text(covrexScope* scope, const CovrexKindField& f)
{
    return static_cast<char**>(f.member(scope));
}

void covrexi_field_set_names(covrexT db, covrexScope* scope, const CovrexKindField& f,
                             std::span<char* const> names)
{
    char*** list = f.list(scope);
    // Each text gets a trailing newline, so "a" and "b" become "a\nb\n", held as the single
    // element of the list. Null entries are skipped, and if nothing remains the list is left as it
    // was. The early return matters: a joined field has no member to receive a count.
    if (f.joined) {
        std::string joined;
        for (const char* n : names)
            if (n)
                joined += std::string(n) + "\n";
        if (!joined.empty()) {
            *list = static_cast<char**>(covrexi_alloc(db, sizeof(char*)));
            (*list)[0] = covrexi_strdup(db, joined.c_str());
        }
        return;
    }
    auto count = static_cast<int32_t>(names.size());
    std::memcpy(f.member(scope), &count, sizeof count);
    if (!names.empty()) {
        *list = static_cast<char**>(covrexi_alloc(db, sizeof(char*) * names.size()));
        // The pointers are stored as given, not duplicated, so the strings must live as long as
        // the scope.
        for (size_t i = 0; i < names.size(); ++i)
            (*list)[i] = names[i];
    }
}

// Minor entries compare the minor number and the rest the full version, both inclusive: with a
// limit of 21, minor 20 lacks the field and 21 has it.
bool covrexi_field_in_file(const CovrexKindField& f, int32_t version, int32_t minor)
{
    switch (f.since) {
    case CovrexSince::Always: return true;
    case CovrexSince::Version:
    case CovrexSince::VersionShort: return version >= f.sinceValue;
    case CovrexSince::Minor: return minor >= f.sinceValue;
    }
    return true;
}

// The order is fixed: plain texts first, then name lists, then design unit names, each group in
// table order. Versions are not consulted here, and put must accept null, which it gets when a
// text and its nullText are both null.
void covrexi_field_put_texts(covrexT db, covrexScope* scope, const CovrexKindLayout& layout,
                             void (*put)(covrexT db, const char* text))
{
    for (const CovrexKindField& f : layout.fields)
        if (f.type == T::Text) {
            const char* t = *covrexi_field_text(scope, f);
            put(db, t ? t : f.nullText);
        }
    for (const CovrexKindField& f : layout.fields)
        if (f.type == T::Names) {
            char** names = *f.list(scope);
            for (int32_t i = 0, n = f.count(scope); i < n; ++i)
                put(db, names[i]);
        }
    // The cast comes before the kind is known; the pointer is followed only for the two design
    // unit entries, which only the instance table has.
    auto* inst = static_cast<covrexInstanceScope*>(scope);
    for (const CovrexKindField& f : layout.fields) {
        // The linked design unit's name wins over the stored one. The alternate name is written
        // only when the scope's flag is set, and then even if no unit is linked, as null.
        if (f.special == CovrexSpecial::DuName)
            put(db, inst->du ? inst->du->name : inst->duName);
        else if (f.special == CovrexSpecial::AltDuName && (scope->flags & COVREX_SCOPE_ALT_DU))
            put(db, inst->altDu ? inst->altDu->name : nullptr);
    }
}

// A branch scope with an else, kind 0 and branchCount 3 gives 0x01 | 0x04 = 0x05; with a
// branchCount of 1, the default, it gives 0x01.
int covrexi_field_presence_byte(covrexScope* scope, const CovrexKindLayout& layout)
{
    int byte = 0;
    for (const CovrexKindField& f : layout.fields) {
        if (!f.bit)
            continue;
        bool set = false;
        switch (f.presence) {
        case P::UnlessDefault:
            // A name list is left out when it has no texts.
            set = f.type == T::Names ? covrexi_field_number(scope, f) > 0
                                     : covrexi_field_number(scope, f) != f.dflt;
            break;
        case P::WhenOne: set = covrexi_field_number(scope, f) == 1; break;
        case P::BitOnly: set = covrexi_field_number(scope, f) != 0; break;
        case P::WhenNotNull: set = *covrexi_field_text(scope, f) != nullptr; break;
        // Other presence rules leave the bit clear, which covers the coverpoint placeholder.
        default: break;
        }
        if (set)
            byte |= f.bit;
    }
    return byte;
}

// Assertion-state names and the tests that recognise the state enumerations.
#include "zvx/format/zvx_assert_state.h"

#include "base/dstr.h"
#include "types/type_desc.h"

#include <tcl.h>

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Index bit 4 "ANTCDENT_", bit 3 "START_", bit 2 ACTIVE (else INACTIVE), bits 0-1 the
// pass/fail suffix.
const std::array<std::string, ZVX_ASSERT_STATE_COUNT>& stateNames()
{
    // Built on the first call and kept for the life of the process, so the c_str() pointers that
    // zvxAssertStateName returns stay valid.
    static const std::array<std::string, ZVX_ASSERT_STATE_COUNT> names = [] {
        std::array<std::string, ZVX_ASSERT_STATE_COUNT> n;
        static const char* const kSuffix[] = {"", "_PASS", "_FAIL", "_PASS_FAIL"};
        // Index 13 is 8 + 4 + 1 and gives START_ACTIVE_PASS; 18 is 16 + 2 and gives
        // ANTCDENT_INACTIVE_FAIL.
        for (int i = 0; i < ZVX_ASSERT_STATE_COUNT; ++i) {
            std::string s;
            if (i & 16)
                s += "ANTCDENT_";
            if (i & 8)
                s += "START_";
            s += (i & 4) ? "ACTIVE" : "INACTIVE";
            s += kSuffix[i & 3];
            n[static_cast<size_t>(i)] = s;
        }
        return n;
    }();
    return names;
}

bool literalIs(const type_desc* td, int i, const char* text)
{
    // The index is not checked here, so callers test the enumeration's right bound first. A
    // missing literal counts as a mismatch.
    const char* lit = td->u.literals ? td->u.literals[i] : nullptr;
    return lit && std::strcmp(lit, text) == 0;
}

bool isStateEnum(const type_desc* td, int n)
{
    // The right bound may go past n - 1: only the first n literals are compared, and further ones
    // are accepted whatever their names.
    if (!td || td->kind != TD_ENUM || td->left.i != 0 || td->right.i < n - 1 || !td->u.literals)
        return false;
    for (int i = 0; i < n; ++i)
        if (!literalIs(td, i, zvxAssertStateName(i)))
            return false;
    return true;
}

}  // namespace

const char* zvxAssertStateName(int state)
{
    if (state < 0 || state >= ZVX_ASSERT_STATE_COUNT)
        return "<UNKNOWN>";
    return stateNames()[static_cast<size_t>(state)].c_str();
}

bool zvxIsAssertStateEnum(const type_desc* type) { return isStateEnum(type, 32); }

bool zvxIsShortAssertStateEnum(const type_desc* type)
{
    // As only leading names are compared, a type with all 32 names passes here too. A caller that
    // must tell them apart has to ask zvxIsAssertStateEnum first.
    return isStateEnum(type, 16) || isStateEnum(type, 8);
}

bool zvxIsEndpointEnum(const type_desc* td)
{
    // At least four literals are required, though only the first three names are compared.
    if (!td || td->kind != TD_ENUM || td->left.i != 0 || td->right.i < 3 || !td->u.literals)
        return false;
    if (!literalIs(td, 0, "FALSE") || !literalIs(td, 1, "TRUE"))
        return false;
    return literalIs(td, 2, "ENDPOINT_UNIQUE_KEY") || literalIs(td, 2, "SVA_ENDPOINT_UNIQUE_KEY");
}

// ---- labels ----

const char* zvxAssertStateLabel(int flag, const char* text)
{
    const char* t = text ? text : "";
    if (flag) {
        // Tested before the single words, because such a text also contains both PASS and FAIL.
        if (std::strstr(t, "PASS_FAIL"))
            return "PASS/FAIL";
        // The first word in this order wins, not the first in the text: START_ACTIVE_PASS gives
        // PASS, and ANTCDENT_START_ACTIVE gives ANTCDENT.
        for (const char* word : {"PASS", "FAIL", "ANTCDENT", "START"})
            if (std::strstr(t, word))
                return word;
        // Hands back the caller's own pointer when no word is found; zvxAssertStateDisplayLabel
        // relies on this.
        return text;
    }
    // INACTIVE contains ACTIVE, so the longer word is the one to look for. Any other text, null
    // included, gives ACTIVE.
    return std::strstr(t, "INACTIVE") ? "INACTIVE" : "ACTIVE";
}

const char* zvxAssertStateDisplayLabel(const char* text)
{
    const char* label = zvxAssertStateLabel(1, text);
    // An unchanged pointer is the sign that no result word was found, and the activity label is
    // used instead.
    return label == text ? zvxAssertStateLabel(0, text) : label;
}

bool zvxIsAssertStateLabel(const char* text)
{
    if (!text)
        return false;
    // Whole strings are compared, so a full state name such as ACTIVE_PASS is not a label.
    for (const char* label : {"ACTIVE", "ANTCDENT", "FAIL", "INACTIVE", "PASS", "PASS/FAIL", "START"})
        if (std::strcmp(text, label) == 0)
            return true;
    return false;
}

// ---- shared types ----

type_desc* zvxAssertStateEnumType()
{
    // Static because the returned type refers to this table. Each call writes the same values
    // again, and callers share one type that they must not free.
    static const char* literals[ZVX_ASSERT_STATE_COUNT];
    static type_desc type;
    for (int i = 0; i < ZVX_ASSERT_STATE_COUNT; ++i)
        literals[i] = zvxAssertStateName(i);
    td_init_enum(&type, 0, 1, 0, ZVX_ASSERT_STATE_COUNT - 1, 1, literals);
    // Taken after the initialisation, since the width is computed from the filled-in type.
    type.width = td_bit_width(&type);
    return &type;
}

type_desc* zvxAssertCountRecordType(int count)
{
    if (count < 0)
        return nullptr;
    // All calls share this storage, so a returned record holds only until the next call, which
    // rebuilds it for its own count.
    static std::vector<std::string> names;
    static std::vector<td_member> members;
    static type_desc record;
    try {
        // A count of 2 gives the members count, 0 and 1; a count of 0 gives count alone.
        names.assign(1, "count");
        for (int i = 0; i < count; ++i)
            names.push_back(std::to_string(i));
        members.assign(names.size(), td_member{});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    type_desc* state = zvxAssertStateEnumType();
    // The name pointers are taken only once names is complete, because a growing vector would move
    // its strings.
    for (size_t i = 0; i < names.size(); ++i) {
        members[i].name = names[i].c_str();
        members[i].type = state;
    }
    record = type_desc{};
    td_init_vhdl_record(&record, 0, static_cast<uint32_t>(members.size()), members.data());
    return &record;
}

// ---- texts ----

void zvxDescribeAssertionType(Tcl_Interp* interp, const char* signals, int kind, dstr* out)
{
    if (!out)
        return;
    switch (kind) {
    case 1600: dstrAppend(out, "Assertion type"); break;
    case 1601: dstrAppend(out, "Cover type"); break;
    case 1602: dstrAppend(out, "Endpoint type"); break;
    case 1615: dstrAppend(out, "Immediate assertion type"); break;
    case 1625: dstrAppend(out, "Immediate cover type"); break;
    // An unknown kind adds no heading, but its signals are still listed.
    default: break;
    }
    if (!signals)
        return;
    int argc = 0;
    const char** argv = nullptr;
    // A malformed list leaves just the heading, and there is no array to free on this path.
    if (Tcl_SplitList(interp, signals, &argc, &argv) != TCL_OK)
        return;
    // The first element is skipped: a list of a, b and c prints b and c, and a single element
    // prints no block.
    if (argc >= 2) {
        dstrAppend(out, ", Relevant signals\n");
        dstrAppend(out, "{\n");
        for (int i = 1; i < argc; ++i) {
            dstrAppend(out, "  ");
            dstrAppend(out, argv[i]);
            dstrAppend(out, "\n");
        }
        dstrAppend(out, "}\n");
    }
    Tcl_Free(reinterpret_cast<char*>(argv));
}

void zvxAppendThreadMonitorSuffix(dstr* out)
{
    if (!out)
        return;
    const unsigned n = dstrLength(out);
    // Looked at before the suffix goes on, when the last character is still the name's own. The n
    // > 0 test keeps the index from wrapping on an empty string.
    const bool escaped = n > 0 && dstrValue(out)[n - 1] == '\\';
    dstrAppend(out, "_THREAD_MONITOR");
    if (escaped)
        dstrAppend(out, "\\");
}

// Assertion-state names and the tests that recognise the state enumerations.
#include "zvx/format/zvx_assert_state.h"

#include "types/type_desc.h"

#include <array>
#include <cstring>
#include <string>

namespace {

// Index bit 4 "ANTCDENT_", bit 3 "START_", bit 2 ACTIVE (else INACTIVE), bits 0-1 the
// pass/fail suffix.
const std::array<std::string, ZVX_ASSERT_STATE_COUNT>& stateNames() {
    static const std::array<std::string, ZVX_ASSERT_STATE_COUNT> names = [] {
        std::array<std::string, ZVX_ASSERT_STATE_COUNT> n;
        static const char* const kSuffix[] = {"", "_PASS", "_FAIL", "_PASS_FAIL"};
        for (int i = 0; i < ZVX_ASSERT_STATE_COUNT; ++i) {
            std::string s;
            if (i & 16) s += "ANTCDENT_";
            if (i & 8) s += "START_";
            s += (i & 4) ? "ACTIVE" : "INACTIVE";
            s += kSuffix[i & 3];
            n[static_cast<size_t>(i)] = s;
        }
        return n;
    }();
    return names;
}

bool literalIs(const type_desc* td, int i, const char* text) {
    const char* lit = td->u.literals ? td->u.literals[i] : nullptr;
    return lit && std::strcmp(lit, text) == 0;
}

bool isStateEnum(const type_desc* td, int n) {
    if (!td || td->kind != TD_ENUM || td->left.i != 0 || td->right.i < n - 1 || !td->u.literals)
        return false;
    for (int i = 0; i < n; ++i)
        if (!literalIs(td, i, zvxAssertStateName(i))) return false;
    return true;
}

}  // namespace

const char* zvxAssertStateName(int state) {
    if (state < 0 || state >= ZVX_ASSERT_STATE_COUNT) return "<UNKNOWN>";
    return stateNames()[static_cast<size_t>(state)].c_str();
}

bool zvxIsAssertStateEnum(const type_desc* type) { return isStateEnum(type, 32); }

bool zvxIsShortAssertStateEnum(const type_desc* type) {
    return isStateEnum(type, 16) || isStateEnum(type, 8);
}

bool zvxIsEndpointEnum(const type_desc* td) {
    if (!td || td->kind != TD_ENUM || td->left.i != 0 || td->right.i < 3 || !td->u.literals)
        return false;
    if (!literalIs(td, 0, "FALSE") || !literalIs(td, 1, "TRUE")) return false;
    return literalIs(td, 2, "ENDPOINT_UNIQUE_KEY") || literalIs(td, 2, "SVA_ENDPOINT_UNIQUE_KEY");
}

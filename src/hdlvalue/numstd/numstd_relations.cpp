// numeric_std and numeric_bit relations and matching relations.
#include "hdlvalue/numstd/numstd_relations.h"

#include <algorithm>

#include "hdlvalue/numstd/numstd_numeric.h"
#include "hdlvalue/numstd/numstd_report.h"

namespace {

// Answers the plain relations as 0 or 1 and the matching relations as element codes, through a few
// shared helpers that the exported functions call with different constants. The plain helpers
// answer null operands themselves and leave the comparison to the numstd_cmp and numstd_eq
// workers. The matching orderings screen out '-' and metavalues and then call a plain relation,
// while the matching integer forms first turn the integer into a vector and call a vector form.
// Every one of these layers runs its own numstd_entry_prologue and numstd_entry_epilogue, so the
// pairs nest, three deep for a form such as numstd_mgt_un.
inline int32_t len(numstd_vec v) { return std::max(numstd_length(v), 0); }
inline const char* truth(int a) { return a ? "TRUE" : "FALSE"; }

// The values double as row and column numbers of kMatch, and k0 and k1 differ in the lowest bit
// alone, which as_code relies on to build them from a bit value.
constexpr int kU = 0, kX = 1, k0 = 2, k1 = 3;

// One null operand is enough, and a negative length counts as null because len raises it to 0.
bool has_null(numstd_vec l, numstd_vec r) { return len(l) <= 0 || len(r) <= 0; }

// --- "<", "<=", ">", ">=" --------------------------------------------------------------------
// ">" and ">=" are "<" and "<=" with the operands exchanged (swap).
int order_vv(numstd_vec l, numstd_vec r, int sign, const char* op, int e, bool swap)
{
    numstd_entry_prologue(l);
    int answer = 0;
    // Null operands never reach the worker. With swap the worker gets (r, l) but still the
    // caller's operator text: 5 > 3 is asked as 3 < 5 with e 0, and a message still names ">".
    if (has_null(l, r))
        numstd_warn_numbered(84, numstd_package_word(), op, "null argument", "FALSE");
    else
        answer = swap ? numstd_cmp_vv(e, r, l, sign, op, 0) : numstd_cmp_vv(e, l, r, sign, op, 0);
    numstd_entry_epilogue();
    return answer;
}

// vec_left: the worker answers whether the vector is less than the value.
int order_vi(numstd_vec vec, int32_t v, int sign, const char* op, int e, int vec_left)
{
    numstd_entry_prologue(vec);
    int answer = 0;
    if (len(vec) <= 0) {
        numstd_warn_numbered(84, numstd_package_word(), op, "null argument", "FALSE");
    } else {
        // Only the unsigned forms take a NATURAL. The check sits behind the null test, so a null
        // vector with a negative value reports message 84 alone. If the check returns, the
        // comparison goes ahead with the negative value.
        if (!sign)
            numstd_check_natural(v);
        // The vector and the value keep fixed places in the call, so vec_left alone carries which
        // of them is on the smaller side.
        answer = numstd_cmp_vi(e, v, vec, sign, op, 0, vec_left);
    }
    numstd_entry_epilogue();
    return answer;
}

// --- "=" and "/=" (d: the answer for different operands) --------------------------------------
int equal_vv(numstd_vec l, numstd_vec r, int sign, const char* op, int d)
{
    numstd_entry_prologue(l);
    // The null answer is the one for different operands: 0 for "=" and 1 for "/=". The message
    // text is made from the same d, so the reported and the returned answer agree.
    int answer = d;
    if (has_null(l, r))
        numstd_warn_numbered(84, numstd_package_word(), op, "null argument", truth(d));
    else
        answer = numstd_eq_vv(l, r, sign, op, d);
    numstd_entry_epilogue();
    return answer;
}

int equal_vi(numstd_vec vec, int32_t v, int sign, const char* op, int d)
{
    numstd_entry_prologue(vec);
    int answer = d;
    if (len(vec) <= 0) {
        numstd_warn_numbered(84, numstd_package_word(), op, "null argument", truth(d));
    } else {
        // As in order_vi, a negative NATURAL is reported only for a vector that is not null,
        // before the values are compared.
        if (!sign)
            numstd_check_natural(v);
        answer = numstd_eq_vi(v, vec, sign, op, d);
    }
    numstd_entry_epilogue();
    return answer;
}

// --- matching relations -------------------------------------------------------------------------
using VecRel = int (*)(numstd_vec, numstd_vec);

bool has_dash(numstd_vec v)
{
    // In bit mode the bytes hold bit values rather than element codes, so there is no '-' to look
    // for.
    if (numstd_bit_mode)
        return false;
    for (int32_t i = 0; i < len(v); ++i)
        if (v.buf[i] == 8)
            return true;
    return false;
}

int match_order(numstd_vec l, numstd_vec r, int sign, const char* op, VecRel rel)
{
    numstd_entry_prologue(l);
    // 'X' is the answer of every path except a completed comparison, so the null, '-' and
    // metavalue cases need only leave it alone.
    int answer = kX;
    if (has_null(l, r)) {
        numstd_warn_numbered(84, numstd_package_word(), op, "null", "X");
    } else if (has_dash(l) || has_dash(r)) {
        // The '-' test stands before the metavalue test, so an operand holding both '-' and 'X'
        // gets the report and not the silent 'X'.
        numstd_report_dash(op);
    } else {
        bool meta = sign ? (numstd_is_meta_s(l) || numstd_is_meta_s(r))
                         : (numstd_is_meta_u(l) || numstd_is_meta_u(r));
        // A plain relation answers 0 for a metavalue and warns. Calling rel without this test
        // would turn an undefined comparison into a definite '0' and add a message.
        if (!meta)
            answer = rel(l, r) ? k1 : k0;
    }
    numstd_entry_epilogue();
    return answer;
}

// The IEEE 1164 "?=" table by element code (U X 0 1 Z W L H -).
constexpr uint8_t kMatch[9][9] = {
    {kU, kU, kU, kU, kU, kU, kU, kU, k1},  // U
    {kU, kX, kX, kX, kX, kX, kX, kX, k1},  // X
    {kU, kX, k1, k0, kX, kX, k1, k0, k1},  // 0
    {kU, kX, k0, k1, kX, kX, k0, k1, k1},  // 1
    {kU, kX, kX, kX, kX, kX, kX, kX, k1},  // Z
    {kU, kX, kX, kX, kX, kX, kX, kX, k1},  // W
    {kU, kX, k1, k0, kX, kX, k1, k0, k1},  // L
    {kU, kX, k0, k1, kX, kX, k0, k1, k1},  // H
    {k1, k1, k1, k1, k1, k1, k1, k1, k1},  // -
};

// An element as a code: bit values in bit mode; a byte outside the codes reads as 'X'.
inline uint8_t as_code(uint8_t b, bool bit)
{
    // Bit value 0 becomes 2 ('0') and 1 becomes 3 ('1'), so one table serves both modes.
    if (bit)
        return static_cast<uint8_t>(2 | (b & 1));
    // The limit also keeps the index inside the nine rows and columns of kMatch.
    return b < 9 ? b : static_cast<uint8_t>(kX);
}

int match_equal(numstd_vec l, numstd_vec r, int sign, bool unequal)
{
    // "?=" is an AND over the positions and "?/=" an OR over the inverted positions, with 'U' and
    // 'X' taking precedence over both. The operands are first brought to one length, so sign
    // matters: "01" against "1" matches as unsigned, where "1" grows to "01", but not as signed,
    // where it grows to "11".
    numstd_entry_prologue(l);
    const char* op = unequal ? "?/=" : "?=";
    if (has_null(l, r)) {
        numstd_warn_numbered(84, numstd_package_word(), op, "null", "X");
        // This early return needs its own epilogue to close the prologue above.
        numstd_entry_epilogue();
        return kX;
    }
    const bool bit = numstd_bit_mode;
    const int32_t n = std::max(len(l), len(r));
    // Neither operand is null here, so n is at least 1. Temporaries 1 and 2 are overwritten from
    // now on, so an operand passed in must not live in either of them; match_int uses slot 3 for
    // that reason.
    numstd_vec a = numstd_temp_vector(1, n), b = numstd_temp_vector(2, n);
    if (sign) {
        numstd_resize_sA(l, n, a);
        numstd_resize_sA(r, n, b);
    } else {
        numstd_resize_uA(l, n, a);
        numstd_resize_uA(r, n, b);
    }
    // The start value is the neutral one for the fold: '1' for the AND of "?=", '0' for the OR of
    // "?/=".
    int answer = unequal ? k0 : k1;
    for (int32_t i = n - 1; i >= 0; --i) {
        // A '-' on either side gives '1' whatever faces it, even 'U'. For "?/=" that is inverted
        // to '0', so such a position never counts as a difference.
        int m = kMatch[as_code(a.buf[i], bit)][as_code(b.buf[i], bit)];
        // Only '0' and '1' are exchanged; 'U' and 'X' have no inverse and pass through.
        if (unequal && (m == k0 || m == k1))
            m = m == k0 ? k1 : k0;  // "?/=" is its inverse
        // Nothing further left can change a 'U', so the loop may stop, even if an 'X' was
        // collected before.
        if (m == kU) {
            answer = kU;
            break;
        }
        // An 'X' sticks, but the loop must go on because a 'U' further left still overrides it. A
        // definite mismatch does not end the loop either: for "?=", '0' at one position and 'X' at
        // another give 'X', not '0'.
        if (m == kX || answer == kX)
            answer = kX;
        else if (unequal)
            answer = (answer == k1 || m == k1) ? k1 : k0;
        else
            answer = (answer == k1 && m == k1) ? k1 : k0;
    }
    numstd_entry_epilogue();
    return answer;
}

// These wrappers fix sign and direction so that match_equal fits the VecRel signature that
// match_int takes.
int match_equal_uu(numstd_vec l, numstd_vec r) { return match_equal(l, r, 0, false); }
int match_equal_ss(numstd_vec l, numstd_vec r) { return match_equal(l, r, 1, false); }
int match_unequal_uu(numstd_vec l, numstd_vec r) { return match_equal(l, r, 0, true); }
int match_unequal_ss(numstd_vec l, numstd_vec r) { return match_equal(l, r, 1, true); }

// The integer forms: the integer as a vector of the other operand's length in temporary
// `slot` (TO_UNSIGNED or TO_SIGNED with their messages), then the vector form.
int match_int(numstd_vec vec, int32_t v, bool vec_left, int sign, VecRel rel, int slot)
{
    numstd_entry_prologue(vec);
    // The length comes from the vector alone, so a value that does not fit is cut by the
    // conversion: 5 against two elements becomes "01", and "01" ?= 5 then answers '1'.
    const int32_t p = len(vec);
    const bool bit = numstd_bit_mode;
    numstd_vec t = numstd_temp_vector(slot, p);
    // Sign picks the conversion and bit mode its element format, because rel reads the temporary
    // with the same mode flag as vec.
    if (sign)
        t = bit ? numstd_to_signed_bitA(v, p, t) : numstd_to_signedA(v, p, t);
    else
        t = bit ? numstd_to_unsigned_bitA(v, p, t) : numstd_to_unsignedA(v, p, t);
    // vec_left puts the operands back into source order, which the orderings depend on: 3 ?< vec
    // must be asked as rel(t, vec).
    int answer = vec_left ? rel(vec, t) : rel(t, vec);
    numstd_entry_epilogue();
    return answer;
}

}  // namespace

// In these tables the argument after the operator text is 0 for the strict relations and 1 for
// those that accept equality.
int numstd_lt_uu(numstd_vec l, numstd_vec r) { return order_vv(l, r, 0, "<", 0, false); }
int numstd_lt_ss(numstd_vec l, numstd_vec r) { return order_vv(l, r, 1, "<", 0, false); }
int numstd_lt_un(numstd_vec l, int32_t r) { return order_vi(l, r, 0, "<", 0, 1); }
// order_vi takes the vector first, so the forms with the integer on the left pass (r, l) and state
// the real order in the last argument.
int numstd_lt_nu(int32_t l, numstd_vec r) { return order_vi(r, l, 0, "<", 0, 0); }
int numstd_lt_si(numstd_vec l, int32_t r) { return order_vi(l, r, 1, "<", 0, 1); }
int numstd_lt_is(int32_t l, numstd_vec r) { return order_vi(r, l, 1, "<", 0, 0); }
int numstd_le_uu(numstd_vec l, numstd_vec r) { return order_vv(l, r, 0, "<=", 1, false); }
int numstd_le_ss(numstd_vec l, numstd_vec r) { return order_vv(l, r, 1, "<=", 1, false); }
int numstd_le_un(numstd_vec l, int32_t r) { return order_vi(l, r, 0, "<=", 1, 1); }
int numstd_le_nu(int32_t l, numstd_vec r) { return order_vi(r, l, 0, "<=", 1, 0); }
int numstd_le_si(numstd_vec l, int32_t r) { return order_vi(l, r, 1, "<=", 1, 1); }
int numstd_le_is(int32_t l, numstd_vec r) { return order_vi(r, l, 1, "<=", 1, 0); }
// ">" stays strict (0) and only exchanges the operands.
int numstd_gt_uu(numstd_vec l, numstd_vec r) { return order_vv(l, r, 0, ">", 0, true); }
int numstd_gt_ss(numstd_vec l, numstd_vec r) { return order_vv(l, r, 1, ">", 0, true); }
// vec > 3 is asked as 3 < vec, so the vector is on the greater side and vec_left is 0, the
// opposite of numstd_lt_un.
int numstd_gt_un(numstd_vec l, int32_t r) { return order_vi(l, r, 0, ">", 0, 0); }
int numstd_gt_nu(int32_t l, numstd_vec r) { return order_vi(r, l, 0, ">", 0, 1); }
int numstd_gt_si(numstd_vec l, int32_t r) { return order_vi(l, r, 1, ">", 0, 0); }
int numstd_gt_is(int32_t l, numstd_vec r) { return order_vi(r, l, 1, ">", 0, 1); }
// ">=" is "<=" with the operands exchanged and not the inverse of "<", so a null operand gives 0
// for both ">=" and "<".
int numstd_ge_uu(numstd_vec l, numstd_vec r) { return order_vv(l, r, 0, ">=", 1, true); }
int numstd_ge_ss(numstd_vec l, numstd_vec r) { return order_vv(l, r, 1, ">=", 1, true); }
int numstd_ge_un(numstd_vec l, int32_t r) { return order_vi(l, r, 0, ">=", 1, 0); }
int numstd_ge_nu(int32_t l, numstd_vec r) { return order_vi(r, l, 0, ">=", 1, 1); }
int numstd_ge_si(numstd_vec l, int32_t r) { return order_vi(l, r, 1, ">=", 1, 0); }
int numstd_ge_is(int32_t l, numstd_vec r) { return order_vi(r, l, 1, ">=", 1, 1); }

int numstd_eq_uu(numstd_vec l, numstd_vec r) { return equal_vv(l, r, 0, "=", 0); }
int numstd_eq_ss(numstd_vec l, numstd_vec r) { return equal_vv(l, r, 1, "=", 0); }
int numstd_eq_un(numstd_vec l, int32_t r) { return equal_vi(l, r, 0, "=", 0); }
// Equality is symmetric, so the integer-first forms swap their arguments without a flag.
int numstd_eq_nu(int32_t l, numstd_vec r) { return equal_vi(r, l, 0, "=", 0); }
int numstd_eq_si(numstd_vec l, int32_t r) { return equal_vi(l, r, 1, "=", 0); }
int numstd_eq_is(int32_t l, numstd_vec r) { return equal_vi(r, l, 1, "=", 0); }
int numstd_ne_uu(numstd_vec l, numstd_vec r) { return equal_vv(l, r, 0, "/=", 1); }
int numstd_ne_ss(numstd_vec l, numstd_vec r) { return equal_vv(l, r, 1, "/=", 1); }
int numstd_ne_un(numstd_vec l, int32_t r) { return equal_vi(l, r, 0, "/=", 1); }
int numstd_ne_nu(int32_t l, numstd_vec r) { return equal_vi(r, l, 0, "/=", 1); }
int numstd_ne_si(numstd_vec l, int32_t r) { return equal_vi(l, r, 1, "/=", 1); }
int numstd_ne_is(int32_t l, numstd_vec r) { return equal_vi(r, l, 1, "/=", 1); }

// match_order has already dealt with null operands and metavalues when it calls the plain
// relation, which only decides between '0' and '1'.
int numstd_mgt_uu(numstd_vec l, numstd_vec r) { return match_order(l, r, 0, "?>", numstd_gt_uu); }
int numstd_mgt_ss(numstd_vec l, numstd_vec r) { return match_order(l, r, 1, "?>", numstd_gt_ss); }
// The integer forms pass the matching vector form, not the plain one, so the '-' and metavalue
// rules still apply to the vector operand.
int numstd_mgt_un(numstd_vec l, int32_t r) { return match_int(l, r, true, 0, numstd_mgt_uu, 2); }
int numstd_mgt_nu(int32_t l, numstd_vec r) { return match_int(r, l, false, 0, numstd_mgt_uu, 2); }
int numstd_mgt_si(numstd_vec l, int32_t r) { return match_int(l, r, true, 1, numstd_mgt_ss, 2); }
int numstd_mgt_is(int32_t l, numstd_vec r) { return match_int(r, l, false, 1, numstd_mgt_ss, 2); }
int numstd_mge_uu(numstd_vec l, numstd_vec r) { return match_order(l, r, 0, "?>=", numstd_ge_uu); }
int numstd_mge_ss(numstd_vec l, numstd_vec r) { return match_order(l, r, 1, "?>=", numstd_ge_ss); }
int numstd_mge_un(numstd_vec l, int32_t r) { return match_int(l, r, true, 0, numstd_mge_uu, 2); }
int numstd_mge_nu(int32_t l, numstd_vec r) { return match_int(r, l, false, 0, numstd_mge_uu, 2); }
int numstd_mge_si(numstd_vec l, int32_t r) { return match_int(l, r, true, 1, numstd_mge_ss, 2); }
int numstd_mge_is(int32_t l, numstd_vec r) { return match_int(r, l, false, 1, numstd_mge_ss, 2); }
int numstd_mlt_uu(numstd_vec l, numstd_vec r) { return match_order(l, r, 0, "?<", numstd_lt_uu); }
int numstd_mlt_ss(numstd_vec l, numstd_vec r) { return match_order(l, r, 1, "?<", numstd_lt_ss); }
int numstd_mlt_un(numstd_vec l, int32_t r) { return match_int(l, r, true, 0, numstd_mlt_uu, 2); }
int numstd_mlt_nu(int32_t l, numstd_vec r) { return match_int(r, l, false, 0, numstd_mlt_uu, 2); }
int numstd_mlt_si(numstd_vec l, int32_t r) { return match_int(l, r, true, 1, numstd_mlt_ss, 2); }
int numstd_mlt_is(int32_t l, numstd_vec r) { return match_int(r, l, false, 1, numstd_mlt_ss, 2); }
int numstd_mle_uu(numstd_vec l, numstd_vec r) { return match_order(l, r, 0, "?<=", numstd_le_uu); }
int numstd_mle_ss(numstd_vec l, numstd_vec r) { return match_order(l, r, 1, "?<=", numstd_le_ss); }
int numstd_mle_un(numstd_vec l, int32_t r) { return match_int(l, r, true, 0, numstd_mle_uu, 2); }
int numstd_mle_nu(int32_t l, numstd_vec r) { return match_int(r, l, false, 0, numstd_mle_uu, 2); }
int numstd_mle_si(numstd_vec l, int32_t r) { return match_int(l, r, true, 1, numstd_mle_ss, 2); }
int numstd_mle_is(int32_t l, numstd_vec r) { return match_int(r, l, false, 1, numstd_mle_ss, 2); }

int numstd_meq_uu(numstd_vec l, numstd_vec r) { return match_equal_uu(l, r); }
int numstd_meq_ss(numstd_vec l, numstd_vec r) { return match_equal_ss(l, r); }
// Slot 3 is required here: match_equal resizes its operands into slots 1 and 2 and would overwrite
// a converted integer held in slot 2.
int numstd_meq_un(numstd_vec l, int32_t r) { return match_int(l, r, true, 0, match_equal_uu, 3); }
int numstd_meq_nu(int32_t l, numstd_vec r) { return match_int(r, l, false, 0, match_equal_uu, 3); }
int numstd_meq_si(numstd_vec l, int32_t r) { return match_int(l, r, true, 1, match_equal_ss, 3); }
int numstd_meq_is(int32_t l, numstd_vec r) { return match_int(r, l, false, 1, match_equal_ss, 3); }
int numstd_mne_uu(numstd_vec l, numstd_vec r) { return match_unequal_uu(l, r); }
int numstd_mne_ss(numstd_vec l, numstd_vec r) { return match_unequal_ss(l, r); }
int numstd_mne_un(numstd_vec l, int32_t r) { return match_int(l, r, true, 0, match_unequal_uu, 3); }
int numstd_mne_nu(int32_t l, numstd_vec r) { return match_int(r, l, false, 0, match_unequal_uu, 3); }
int numstd_mne_si(numstd_vec l, int32_t r) { return match_int(l, r, true, 1, match_unequal_ss, 3); }
int numstd_mne_is(int32_t l, numstd_vec r) { return match_int(r, l, false, 1, match_unequal_ss, 3); }

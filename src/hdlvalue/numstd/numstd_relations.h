// numeric_std and numeric_bit relations: "<", "<=", ">", ">=", "=", "/=" answering 0/1,
// and the matching relations "?<" ... "?/=" answering an element code ('U' 0, 'X' 1,
// '0' 2, '1' 3; codes in bit mode too). Forms: uu, ss, un, nu, si, is (left operand
// first; n NATURAL, i INTEGER).
//
// A null operand answers FALSE ("/=": TRUE; matching: 'X') with message 84; a metavalue
// answers FALSE ("/=": TRUE) with message 84, so ">=" is not the negation of "<"; the
// matching orderings answer 'X' silently for a metavalue and 'X' with message 165 (at
// Error, deaf to numstd_numeric_nowarn) for a '-'. A negative NATURAL reports message 86
// and is compared by its magnitude (the matching forms convert it with TO_UNSIGNED).
#pragma once

#include <cstdint>

#include "hdlvalue/numstd/numstd.h"

// --- orderings ---------------------------------------------------------------------------------
int numstd_lt_uu(numstd_vec l, numstd_vec r);
int numstd_lt_ss(numstd_vec l, numstd_vec r);
int numstd_lt_un(numstd_vec l, int32_t r);
int numstd_lt_nu(int32_t l, numstd_vec r);
int numstd_lt_si(numstd_vec l, int32_t r);
int numstd_lt_is(int32_t l, numstd_vec r);
int numstd_le_uu(numstd_vec l, numstd_vec r);
int numstd_le_ss(numstd_vec l, numstd_vec r);
int numstd_le_un(numstd_vec l, int32_t r);
int numstd_le_nu(int32_t l, numstd_vec r);
int numstd_le_si(numstd_vec l, int32_t r);
int numstd_le_is(int32_t l, numstd_vec r);
int numstd_gt_uu(numstd_vec l, numstd_vec r);
int numstd_gt_ss(numstd_vec l, numstd_vec r);
int numstd_gt_un(numstd_vec l, int32_t r);
int numstd_gt_nu(int32_t l, numstd_vec r);
int numstd_gt_si(numstd_vec l, int32_t r);
int numstd_gt_is(int32_t l, numstd_vec r);
int numstd_ge_uu(numstd_vec l, numstd_vec r);
int numstd_ge_ss(numstd_vec l, numstd_vec r);
int numstd_ge_un(numstd_vec l, int32_t r);
int numstd_ge_nu(int32_t l, numstd_vec r);
int numstd_ge_si(numstd_vec l, int32_t r);
int numstd_ge_is(int32_t l, numstd_vec r);

// --- equality ----------------------------------------------------------------------------------
int numstd_eq_uu(numstd_vec l, numstd_vec r);
int numstd_eq_ss(numstd_vec l, numstd_vec r);
int numstd_eq_un(numstd_vec l, int32_t r);
int numstd_eq_nu(int32_t l, numstd_vec r);
int numstd_eq_si(numstd_vec l, int32_t r);
int numstd_eq_is(int32_t l, numstd_vec r);
int numstd_ne_uu(numstd_vec l, numstd_vec r);
int numstd_ne_ss(numstd_vec l, numstd_vec r);
int numstd_ne_un(numstd_vec l, int32_t r);
int numstd_ne_nu(int32_t l, numstd_vec r);
int numstd_ne_si(numstd_vec l, int32_t r);
int numstd_ne_is(int32_t l, numstd_vec r);

// --- matching relations (element codes) ------------------------------------------------------
int numstd_mgt_uu(numstd_vec l, numstd_vec r);
int numstd_mgt_ss(numstd_vec l, numstd_vec r);
int numstd_mgt_un(numstd_vec l, int32_t r);
int numstd_mgt_nu(int32_t l, numstd_vec r);
int numstd_mgt_si(numstd_vec l, int32_t r);
int numstd_mgt_is(int32_t l, numstd_vec r);
int numstd_mge_uu(numstd_vec l, numstd_vec r);
int numstd_mge_ss(numstd_vec l, numstd_vec r);
int numstd_mge_un(numstd_vec l, int32_t r);
int numstd_mge_nu(int32_t l, numstd_vec r);
int numstd_mge_si(numstd_vec l, int32_t r);
int numstd_mge_is(int32_t l, numstd_vec r);
int numstd_mlt_uu(numstd_vec l, numstd_vec r);
int numstd_mlt_ss(numstd_vec l, numstd_vec r);
int numstd_mlt_un(numstd_vec l, int32_t r);
int numstd_mlt_nu(int32_t l, numstd_vec r);
int numstd_mlt_si(numstd_vec l, int32_t r);
int numstd_mlt_is(int32_t l, numstd_vec r);
int numstd_mle_uu(numstd_vec l, numstd_vec r);
int numstd_mle_ss(numstd_vec l, numstd_vec r);
int numstd_mle_un(numstd_vec l, int32_t r);
int numstd_mle_nu(int32_t l, numstd_vec r);
int numstd_mle_si(numstd_vec l, int32_t r);
int numstd_mle_is(int32_t l, numstd_vec r);
/// "?=" and "?/=": both operands resized to the longer length, the IEEE 1164 match of
/// each position folded from the right ('U' wins at once, then 'X').
int numstd_meq_uu(numstd_vec l, numstd_vec r);
int numstd_meq_ss(numstd_vec l, numstd_vec r);
int numstd_meq_un(numstd_vec l, int32_t r);
int numstd_meq_nu(int32_t l, numstd_vec r);
int numstd_meq_si(numstd_vec l, int32_t r);
int numstd_meq_is(int32_t l, numstd_vec r);
int numstd_mne_uu(numstd_vec l, numstd_vec r);
int numstd_mne_ss(numstd_vec l, numstd_vec r);
int numstd_mne_un(numstd_vec l, int32_t r);
int numstd_mne_nu(int32_t l, numstd_vec r);
int numstd_mne_si(numstd_vec l, int32_t r);
int numstd_mne_is(int32_t l, numstd_vec r);

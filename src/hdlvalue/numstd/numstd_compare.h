// std_logic_arith relational operators on UNSIGNED (u) and SIGNED (s) vectors and
// INTEGER (i) values, answering 0 (FALSE) or 1 (TRUE).
//
// Operands are compared at a common width: vector pairs exactly; a vector with an integer
// at p+1 bits (UNSIGNED) or p bits (SIGNED), the integer taken modulo 2^w up to 32 bits
// and sign-extended above. Every element of both operands is read: an operand holding a
// metavalue counts as all 'X' and gives the package's fixed answer, with message 73 once
// per such operand; a null operand answers FALSE ("=": TRUE) with message 78.
#pragma once

#include <cstdint>

#include "hdlvalue/numstd/numstd.h"

// L < R
int numstd_less_uu(numstd_vec l, numstd_vec r);
int numstd_less_ss(numstd_vec l, numstd_vec r);
int numstd_less_us(numstd_vec l, numstd_vec r);
int numstd_less_su(numstd_vec l, numstd_vec r);
int numstd_less_ui(numstd_vec l, int32_t r);
int numstd_less_si(numstd_vec l, int32_t r);
int numstd_less_iu(int32_t l, numstd_vec r);
int numstd_less_is(int32_t l, numstd_vec r);

// L <= R
int numstd_lesseq_uu(numstd_vec l, numstd_vec r);
int numstd_lesseq_ss(numstd_vec l, numstd_vec r);
int numstd_lesseq_us(numstd_vec l, numstd_vec r);
int numstd_lesseq_su(numstd_vec l, numstd_vec r);
int numstd_lesseq_ui(numstd_vec l, int32_t r);
int numstd_lesseq_si(numstd_vec l, int32_t r);
int numstd_lesseq_iu(int32_t l, numstd_vec r);
int numstd_lesseq_is(int32_t l, numstd_vec r);

// L > R
int numstd_greater_uu(numstd_vec l, numstd_vec r);
int numstd_greater_ss(numstd_vec l, numstd_vec r);
int numstd_greater_us(numstd_vec l, numstd_vec r);
int numstd_greater_su(numstd_vec l, numstd_vec r);
int numstd_greater_ui(numstd_vec l, int32_t r);
int numstd_greater_si(numstd_vec l, int32_t r);
int numstd_greater_iu(int32_t l, numstd_vec r);
int numstd_greater_is(int32_t l, numstd_vec r);

// L >= R
int numstd_greatereq_uu(numstd_vec l, numstd_vec r);
int numstd_greatereq_ss(numstd_vec l, numstd_vec r);
int numstd_greatereq_us(numstd_vec l, numstd_vec r);
int numstd_greatereq_su(numstd_vec l, numstd_vec r);
int numstd_greatereq_ui(numstd_vec l, int32_t r);
int numstd_greatereq_si(numstd_vec l, int32_t r);
int numstd_greatereq_iu(int32_t l, numstd_vec r);
int numstd_greatereq_is(int32_t l, numstd_vec r);

// L = R
int numstd_equal_uu(numstd_vec l, numstd_vec r);
int numstd_equal_ss(numstd_vec l, numstd_vec r);
int numstd_equal_us(numstd_vec l, numstd_vec r);
int numstd_equal_su(numstd_vec l, numstd_vec r);
int numstd_equal_ui(numstd_vec l, int32_t r);
int numstd_equal_si(numstd_vec l, int32_t r);
int numstd_equal_iu(int32_t l, numstd_vec r);
int numstd_equal_is(int32_t l, numstd_vec r);

// L /= R
int numstd_unequal_uu(numstd_vec l, numstd_vec r);
int numstd_unequal_ss(numstd_vec l, numstd_vec r);
int numstd_unequal_us(numstd_vec l, numstd_vec r);
int numstd_unequal_su(numstd_vec l, numstd_vec r);
int numstd_unequal_ui(numstd_vec l, int32_t r);
int numstd_unequal_si(numstd_vec l, int32_t r);
int numstd_unequal_iu(int32_t l, numstd_vec r);
int numstd_unequal_is(int32_t l, numstd_vec r);

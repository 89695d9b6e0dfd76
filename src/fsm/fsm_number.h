// The widget's number routines: the series power function, the additive random
// generator, the text hash and the colour texts.
//
// Zoom factors and layout spacing come from FsmPow, so it is computed from its own
// series, never from the platform's mathematics library.
#pragma once

#include <cstdint>

/// Three 16-bit colour components and a fourth word the devices do not read.
struct FsmColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
    uint16_t unused;
};

/// 1 + sum of x^k / k! for k = 1..39.
double FsmExp(double x);
/// 2 × sum over odd i of ((x - 1) / (x + 1))^i / i, i = 1..39.
double FsmLn(double x);
/// FsmExp(b × FsmLn(a)).
double FsmPow(double a, double b);

/// Seeds the additive feedback generator (as BSD/glibc srandom).
void FsmRandomSeed(unsigned seed);
/// Next value in 0..2^31-1 (as BSD/glibc random).
long FsmRandom();

/// StrHashCode without case folding; 0 for null.
uint32_t FsmTxtHash(const char* text);

/// Parses "#" and 3k hex digits (k = 2, 4, 3, 1 tried in turn), optionally "." and a
/// number (its value to *suffix, else 0). False when no form fits.
bool FsmColorParse(FsmColor* color, const char* text, unsigned long* suffix);
/// Writes "#rrggbb" from the high bytes of the components (out holds 8 bytes).
void FsmColorText(const FsmColor* color, char* out);

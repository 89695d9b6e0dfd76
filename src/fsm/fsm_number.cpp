// The widget's number routines.
#include "fsm/fsm_number.h"

#include <cstdio>
#include <cstring>

#include "fsm/fsm_text.h"

namespace {

// Additive feedback generator state: 31 words, separation 3.
struct RandomState {
    int32_t words[31];
    int front = 3;  // index of the leading word
    int rear = 0;   // index of the trailing word
    // Until seeding the words are all zero and would yield only zeros, so FsmRandom checks this
    // first.
    bool seeded = false;
};

RandomState g_random;

// Adds the trailing word into the leading one and moves both indices on, keeping them 3 apart
// modulo 31. The sum is unsigned so that it wraps without signed overflow; dropping the lowest bit
// leaves a result from 0 to 2^31 - 1.
uint32_t random_step()
{
    RandomState& r = g_random;
    const uint32_t val = static_cast<uint32_t>(r.words[r.front]) + static_cast<uint32_t>(r.words[r.rear]);
    r.words[r.front] = static_cast<int32_t>(val);
    r.front = (r.front + 1) % 31;
    r.rear = (r.rear + 1) % 31;
    return val >> 1;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// Power series up to x^39 / 39!, each term built from the one before. The number of terms is
// fixed, so it is most accurate for small |x|.
double FsmExp(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 37; k += 3) {
        double t[3];
        for (int j = 0; j < 3; ++j) {
            term = term * x / (k + j);
            t[j] = term;
        }
        sum = sum + t[0] + t[1] + t[2];
    }
    return sum;
}

// Sums 2 * y^i / i over odd i up to 39, with y = (x - 1) / (x + 1). For x = 3, y is 0.5 and the
// first two terms give about 1.083, near ln 3 = 1.0986. Needs x > 0 and converges fastest near 1.
double FsmLn(double x)
{
    double sum = 0.0;
    for (int i = 1; i <= 39; i += 2) {
        double num = 1.0;
        double den = 1.0;
        for (int j = 0; j < i; ++j) {
            num *= x - 1;
            den *= x + 1;
        }
        sum += num / (i * den);
    }
    return 2 * sum;
}

// Goes through the logarithm, so a must be positive.
double FsmPow(double a, double b) { return FsmExp(b * FsmLn(a)); }

void FsmRandomSeed(unsigned seed)
{
    RandomState& r = g_random;
    // A zero seed would make every word zero.
    if (seed == 0)
        seed = 1;
    r.words[0] = static_cast<int32_t>(seed);
    int64_t word = static_cast<int32_t>(seed);
    for (int i = 1; i < 31; ++i) {
        // Park-Miller 16807 modulo 2^31 - 1 without overflow (Schrage's method).
        const int64_t hi = word / 127773;
        const int64_t lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0)
            word += 2147483647;
        r.words[i] = static_cast<int32_t>(word);
    }
    r.front = 3;
    r.rear = 0;
    r.seeded = true;
    // Discards ten rounds of the 31 words so that the outputs no longer show the simple seeding
    // sequence.
    for (int i = 0; i < 310; ++i)
        random_step();
}

long FsmRandom()
{
    if (!g_random.seeded)
        FsmRandomSeed(1);
    return static_cast<long>(random_step());
}

// Null and empty text both give 0; "ab" gives 97 * 16 + 98 = 1650. Bytes from 0x80 up count as
// negative values.
uint32_t FsmTxtHash(const char* text)
{
    uint32_t h = 0;
    if (text == nullptr)
        return 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
        // Reducing here keeps h * 16 within 32 bits.
        if (h >= 0x10000000u)
            h %= 16777213u;
        h = h * 16 + c;
    }
    return h;
}

bool FsmColorParse(FsmColor* color, const char* text, unsigned long* suffix)
{
    if (text == nullptr || text[0] != '#')
        return false;
    const char* digits = text + 1;
    const char* dot = std::strchr(digits, '.');
    const std::size_t n = dot != nullptr ? static_cast<std::size_t>(dot - digits) : std::strlen(digits);
    static const int kOrder[4] = {2, 4, 3, 1};
    for (int k : kOrder) {
        // The digits before the dot must number exactly three times k, so at most one k fits a
        // given text.
        if (n != static_cast<std::size_t>(3 * k))
            continue;
        uint16_t comp[3];
        bool ok = true;
        for (int c = 0; c < 3 && ok; ++c) {
            unsigned v = 0;
            for (int d = 0; d < k; ++d) {
                const int h = hex_digit(digits[c * k + d]);
                if (h < 0) {
                    ok = false;
                    break;
                }
                v = (v << 4) | static_cast<unsigned>(h);
            }
            // Moves the digits to the top of 16 bits: "#f00" gives red 0xf000, "#ff0000" gives
            // 0xff00.
            comp[c] = static_cast<uint16_t>(v << (4 * (4 - k)));
        }
        if (!ok)
            continue;
        unsigned long sfx = 0;
        if (dot != nullptr)
            sfx = FsmTxtToUL(dot + 1, nullptr, 0);
        // Outputs are written only after a full parse, and either pointer may be null.
        if (color != nullptr) {
            color->red = comp[0];
            color->green = comp[1];
            color->blue = comp[2];
        }
        if (suffix != nullptr)
            *suffix = sfx;
        return true;
    }
    return false;
}

// out needs 8 bytes. Only the high byte of each part is kept, so "#f00" comes back as "#f00000".
void FsmColorText(const FsmColor* color, char* out)
{
    std::snprintf(out, 8, "#%02x%02x%02x", color->red >> 8, color->green >> 8, color->blue >> 8);
}

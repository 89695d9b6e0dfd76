// Simulation time text: the process-wide time resolution and times to and from text.
#include "types/time_text.h"

#include "base/chartab.h"
#include "types/cmd_tokens.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// One row of the unit table. The suffix carries its own leading space, so printing can append it
// directly to the digits.
struct TimeUnit {
    const char* name;
    double factor;  // femtoseconds per unit
    const char* suffix;
};

// The position in the table is the unit index used throughout. From fs to sec, unit u is 10^(3u)
// fs, which the digit shifting below relies on; min and hr break that pattern and are handled
// apart.
constexpr TimeUnit kUnits[TIME_UNIT_COUNT] = {
    {"fs", 1.0, " fs"},  {"ps", 1e3, " ps"},    {"ns", 1e6, " ns"},    {"us", 1e9, " us"},
    {"ms", 1e12, " ms"}, {"sec", 1e15, " sec"}, {"min", 6e16, " min"}, {"hr", 3.6e18, " hr"},
};

// Entry i stands for 10^i fs, three entries to a unit: index 7, "10ns", is unit 7 / 3 = 2 (ns)
// times 10^(7 - 6).
constexpr const char* kResolutionNames[TIME_RESOLUTION_COUNT] = {
    "1fs", "10fs", "100fs", "1ps", "10ps", "100ps", "1ns",  "10ns",  "100ns",
    "1us", "10us", "100us", "1ms", "10ms", "100ms", "1sec", "10sec", "100sec",
};

// Index of "1ns". It has to agree with the starting factor in TimeState, 1e6 fs.
constexpr int kStartResolution = 6;
// The last unit reached by steps of 1000; beyond it the steps are 60.
constexpr int kSecUnit = 5;

// The process-wide time state; one instance, reset by time_text_reset.
struct TimeState {
    int resolution = kStartResolution;
    double factor = 1e6;  // always 10^resolution
    int lock_mode = 0;
    int display_flags = 0;
    int aux_word = -1;
};
TimeState g_time;

// Result text of time_format_units; its longest text (a signed 19-digit count with
// commas and a suffix) takes 31 bytes.
char g_units_text[TIME_TEXT_SIZE];

// Powers of ten up to 10^22 are exact in a double, so the loop gives exact factors for the whole
// resolution table. An index of 0 or less gives 1.
double pow10_factor(int index)
{
    double f = 1.0;
    for (int i = 0; i < index; ++i)
        f *= 10.0;
    return f;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A factor rounded half up to an integer, saturated at INT64_MAX where the conversion
// would leave the range (NaN included).
uint64_t round_factor(double f)
{
    double r = std::floor(f + 0.5);
    // NaN fails every ordering test, so the negated form catches it together with the values that
    // are too large; "r >= ..." would let it through to the cast.
    if (!(r < 9223372036854775808.0))
        return static_cast<uint64_t>(INT64_MAX);
    if (r < 0)
        return 0;
    return static_cast<uint64_t>(r);
}

// Applies a unit factor over the tick factor to an accumulated digit count with the given
// decimal counter (digits after the point + 1).
uint64_t scale_count(uint64_t accumulator, int decimals, double unit_factor, double tick_factor)
{
    double f = unit_factor / tick_factor;
    // Digits after the point were accumulated as if whole, so the factor pays for them. "1.5 us"
    // in ns has count 15 and counter 2: 1000 / 10 = 100, and 15 * 100 = 1500.
    for (int d = decimals; d > 1; --d)
        f /= 10.0;
    if (f < 1.0) {
        // Dividing by a rounded whole number keeps the count in integers and cuts the remainder
        // off: "1500 ps" in ns has f = 0.001, so 1500 / 1000 = 1.
        uint64_t divisor = round_factor(1.0 / f);
        if (divisor == 0)
            divisor = 1;
        return accumulator / divisor;
    }
    return accumulator * round_factor(f);  // wraps, as the count text asked for
}

// Without the '\0' test strchr would match the set's own terminator, and the unit loops would run
// past the end of the text.
bool in_set(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

constexpr const char* kUnitStart = "FPNUMSHfpnumsmh";
constexpr const char* kUnitLetters = "FSPNUMECIHRfspnumecihr";

// Inserts ',' between the digit groups of the integer part (before the last '.').
void insert_commas(std::string& text)
{
    // Three characters or fewer cannot need a comma.
    if (text.size() <= 3)
        return;
    size_t end = text.rfind('.');
    if (end == std::string::npos)
        end = text.size();
    size_t start = (!text.empty() && text[0] == '-') ? 1 : 0;
    std::string out = text.substr(0, start);
    const size_t digits = end - start;
    for (size_t i = 0; i < digits; ++i) {
        // Counts the digits still to come, so groups line up from the right: in "1234567" commas
        // fall before i = 1 and i = 4, giving "1,234,567".
        if (i > 0 && (digits - i) % 3 == 0)
            out += ',';
        out += text[start + i];
    }
    out.append(text, end, std::string::npos);
    text.swap(out);
}

// Drops "000" groups from the end and moves to coarser units, up to sec.
void best_units(std::string& text, int& unit)
{
    // The size test leaves at least one character in front of the dropped group. "1500000" in ns
    // becomes "1500" in us and stops there, as it ends in "500".
    while (text.size() > 3 && unit < kSecUnit && text.compare(text.size() - 3, 3, "000") == 0) {
        text.resize(text.size() - 3);
        ++unit;
    }
}

std::string decimal_text(__int128 value)
{
    if (value == 0)
        return "0";
    const bool negative = value < 0;
    unsigned __int128 mag =
        negative ? static_cast<unsigned __int128>(-(value + 1)) + 1 : static_cast<unsigned __int128>(value);
    std::string digits;
    while (mag) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(mag % 10)));
        mag /= 10;
    }
    return negative ? "-" + digits : digits;
}

// The exact decimal value of count / 10^shift: sign first, "0." and zeros in front when
// needed, no trailing zeros in the fraction, no point without fraction digits.
std::string shifted_decimal(__int128 count, int shift)
{
    std::string text = decimal_text(count);
    if (shift <= 0 || count == 0)
        return text;
    std::string sign;
    // The sign comes off first so that the padding zeros go between it and the digits.
    if (text[0] == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    // Pads until one digit is left in front of the point: count 5 with shift 3 becomes "0005",
    // which splits into "0" and "005" and yields "0.005".
    if (text.size() <= static_cast<size_t>(shift))
        text.insert(0, shift + 1 - text.size(), '0');
    std::string whole = text.substr(0, text.size() - shift);
    std::string fraction = text.substr(text.size() - shift);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    return sign + whole + (fraction.empty() ? "" : "." + fraction);
}

// Reads t as a period in ticks and prints its reciprocal. At 1 ns, t = 10 gives 10^9 / 10 = 1e8
// Hz, two divisions by 1000, and "100.000 MHz".
std::string frequency_text(int64_t t)
{
    if (t == 0)
        return "--";
    const int res = g_time.resolution;
    double f = res > 17 ? 0.0 : std::pow(10.0, 15 - res) / static_cast<double>(t);
    char buf[96];
    if (f >= 1.0) {
        static constexpr const char* kUp[] = {"Hz",  "KHz", "MHz", "GHz",
                                              "THz", "PHz", "EHz", "freakin' fast"};
        int k = 0;
        // The bound on k is the last entry of kUp, so the index stays inside the table however
        // large f is.
        while (f >= 1000.0 && k < 7) {
            f /= 1000.0;
            ++k;
        }
        snprintf(buf, sizeof buf, "%4.3f %s", f, kUp[k]);
    } else {
        static constexpr const char* kDown[] = {"", "mHz", "uHz", "nHz", "pHz", "fHz", "freakin' slow"};
        int k = 0;
        // f is below 1 on entry, so the loop runs at least once and the empty first name is not
        // printed. At 1 sec, t = 2 gives 0.5 and so "500.000 mHz".
        while (f < 1.0 && k < 6) {
            f *= 1000.0;
            ++k;
        }
        snprintf(buf, sizeof buf, "%4.3f %s", f, kDown[k]);
    }
    return buf;
}

// Works on decimal text: ticks become digits in the unit of the resolution, then come the
// requested unit, best units, commas and suffix. That order matters, as later steps rely on the
// text and unit left by earlier ones.
std::string format_time(int64_t t, int flags, int explicit_unit)
{
    // The process-wide flags are added to the caller's, so a caller can switch a display option on
    // but not off.
    flags |= g_time.display_flags;
    if (flags & TIME_FLAG_FREQUENCY)
        return frequency_text(t);

    const int res = g_time.resolution;
    int unit = res / 3;
    int base = 3 * unit;
    std::string text = decimal_text(t);
    // A tick may be 10 or 100 units: at 10 ns, t = 5 is "5" plus one zero, "50" ns. Zero gets no
    // padding, which would print "00".
    if (t != 0)
        text.append(static_cast<size_t>(res - base), '0');

    if ((flags & TIME_FLAG_UNIT) && explicit_unit >= 0 && explicit_unit < TIME_UNIT_COUNT &&
        explicit_unit != unit && t != 0) {
        // The count in the display unit, with its scale zeros; at most 22 digits.
        __int128 count = t;
        // Repeats the padding on the number itself, because the conversions below calculate with
        // it.
        for (int i = base; i < res; ++i)
            count *= 10;
        if (explicit_unit < unit) {
            // The display unit is at most sec, but min and hr are handled for completeness.
            int from = unit;
            if (from == 7) {
                count *= explicit_unit == 6 ? 60 : 3600;
                from = explicit_unit == 6 ? 6 : kSecUnit;
            } else if (from == 6) {
                count *= 60;
                from = kSecUnit;
            }
            text = decimal_text(count);
            // Going to a finer unit appends three zeros per step: 5 us shown in ns is "5" plus
            // "000".
            if (explicit_unit <= kSecUnit)
                text.append(static_cast<size_t>(3 * (from - explicit_unit)), '0');
        } else {
            int shift = 0;
            if (explicit_unit >= 6) {
                // min and hr are reached by whole division, counting as sec meanwhile
                count /= (unit == 6 || explicit_unit == 6) ? 60 : 3600;
                if (unit < kSecUnit)
                    shift = 3 * (kSecUnit - unit);
            } else {
                // Going to a coarser unit moves the point three places per step: 1500 ns shown in
                // us has shift 3 and gives "1.5".
                shift = 3 * (explicit_unit - unit);
            }
            text = shifted_decimal(count, shift);
        }
        unit = explicit_unit;
        // Kept in step with unit, as the suffix test at the end compares it with the resolution.
        base = 3 * unit;
    } else if ((flags & TIME_FLAG_UNIT) && explicit_unit >= 0 && explicit_unit < TIME_UNIT_COUNT) {
        // A zero time is zero in every unit.
        unit = explicit_unit;
        base = 3 * unit;
    }

    // Skipped with NODEFUNIT, because the suffix may then be left off and the dropped zeros would
    // change the value a reader sees. Minutes and hours do not step by thousands.
    if ((flags & TIME_FLAG_BESTUNITS) && !(flags & TIME_FLAG_NODEFUNIT) && unit < 6) {
        best_units(text, unit);
        base = 3 * unit;
    }
    // Has to follow best_units: "1,000" also ends in "000", and dropping that would leave a stray
    // comma.
    if (flags & TIME_FLAG_COMMAS)
        insert_commas(text);
    // The suffix goes only when one tick is exactly one of the printed unit. At 10 ns base is 6
    // and res is 7, so " ns" stays.
    const bool omit = (flags & TIME_FLAG_NODEFUNIT) && base == res;
    if (!omit && unit >= 0 && unit < TIME_UNIT_COUNT)
        text += kUnits[unit].suffix;
    return text;
}

// Cuts text that does not fit and still terminates it. A null buffer or zero size is left
// untouched.
char* copy_out(const std::string& text, char* buf, size_t size)
{
    if (!buf || size == 0)
        return buf;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return buf;
}

}  // namespace

// --- the resolution ---

int time_set_resolution(int index, int mode)
{
    const int wanted = index < 0 ? kStartResolution : index;
    // Lock 0 takes any valid index; lock 1 takes the same or a finer resolution; lock 2 asks for
    // mode 2; above 2 nothing is accepted. Under locks 1 and 2, mode 0 is accepted too.
    const int lock = g_time.lock_mode;
    bool accept;
    if (wanted >= TIME_RESOLUTION_COUNT)
        accept = false;  // no such resolution
    else if (lock > 2)
        accept = false;
    else if (lock == 0)
        accept = true;
    else if (lock == 1)
        accept = wanted <= g_time.resolution || mode == 0;
    else
        accept = mode == 2 || mode == 0;
    // A refused request still reports success when the resolution already is the wanted one; the
    // lock mode is then left as it was.
    if (!accept)
        return g_time.resolution == wanted ? 0 : 1;
    // The caller's mode becomes the new lock, so an accepted mode 0 unlocks. The factor is updated
    // together with the index, since parsing reads just the factor.
    g_time.lock_mode = mode;
    g_time.resolution = wanted;
    g_time.factor = pow10_factor(wanted);
    return 0;
}

int time_resolution() { return g_time.resolution; }
double time_resolution_factor() { return g_time.factor; }
int time_resolution_lock_mode() { return g_time.lock_mode; }

int time_resolution_unit(int index, double* scale, int* unit)
{
    const int u = index / 3;
    // Splits the index into a unit and a 1, 10 or 100 multiple: 7 gives unit 2 and scale 10.
    // Either output may be null.
    if (scale)
        *scale = pow10_factor(index - 3 * u);
    if (unit)
        *unit = u;
    return u;
}

int time_parse_resolution(const char* text)
{
    if (!text)
        return -1;
    std::string candidate;
    const char c = text[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        // A bare unit stands for one of it, so "ns" is looked up as "1ns".
        if (time_unit_index(text) < 0)
            return -1;
        candidate = std::string("1") + text;
    } else {
        const char* p = text;
        if (!is_digit(*p))
            return -1;
        // Stops at the last digit, so a lone "0" remains and is refused below.
        while (*p == '0' && is_digit(p[1]))
            ++p;  // "010" is 10
        const char* digits = p;
        while (is_digit(*p))
            ++p;
        const std::string number(digits, p);
        if (number != "1" && number != "10" && number != "100")
            return -1;
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
            ++p;
        if (time_unit_index(p) < 0)
            return -1;
        candidate = number + p;
    }
    // "1min" and "1hr" pass the unit test but have no entry here, so they end in -1.
    for (int i = 0; i < TIME_RESOLUTION_COUNT; ++i)
        if (strcasecmp(candidate.c_str(), kResolutionNames[i]) == 0)
            return i;
    return -1;
}

const char* time_resolution_name(int index)
{
    return index >= 0 && index < TIME_RESOLUTION_COUNT ? kResolutionNames[index] : "";
}

// --- units ---

int time_unit_index(const char* text)
{
    if (!text)
        return -1;
    // Compares whole words without regard to case, so trailing text or blanks make the lookup
    // fail.
    for (int i = 0; i < TIME_UNIT_COUNT; ++i)
        if (strcasecmp(text, kUnits[i].name) == 0)
            return i;
    return -1;
}

const char* time_unit_name(int unit) { return unit >= 0 && unit < TIME_UNIT_COUNT ? kUnits[unit].name : ""; }

double time_unit_factor(int unit) { return unit >= 0 && unit < TIME_UNIT_COUNT ? kUnits[unit].factor : 0.0; }

// --- display flags and the spare word ---

int time_display_flags() { return g_time.display_flags; }
void time_set_display_flags(int flags) { g_time.display_flags = flags; }
int time_aux_word() { return g_time.aux_word; }
void time_set_aux_word(int value) { g_time.aux_word = value; }
// Brings back 1 ns and lock mode 0, clears the display flags and sets the spare word to -1.
void time_text_reset() { g_time = TimeState{}; }

// --- parsing ---

int time_parse(const char* text, int64_t* out) { return time_parse_ex(text, out, nullptr, nullptr); }

// Strict parser giving ticks of factor, or of the current resolution if that is null. Returns 0
// for rejected text with *out untouched, otherwise -1 or 1 for the sign of the result, so success
// is "not 0".
int time_parse_ex(const char* text, int64_t* out, int* zero, const double* factor)
{
    if (!text || !out)
        return 0;
    bool negative = false;
    uint64_t accumulator = 0;
    int decimals = 0;
    const double tick_factor = factor ? *factor : g_time.factor;
    const char* p = text;
    const bool braced = *p == '{';
    if (braced)
        ++p;
    char unit_text[5] = {};
    int unit_length = 0;
    for (; *p; ++p) {
        const char c = *p;
        if (c == '-') {
            negative = true;
        } else if (is_digit(c)) {
            // The limit is INT64_MAX / 10, so the multiplication below stays within 64 bits; the
            // sign test after it refuses a last digit that passes INT64_MAX.
            if (accumulator > 922337203685477580ULL)
                return 0;
            accumulator = accumulator * 10 + static_cast<uint64_t>(c - '0');
            if (static_cast<int64_t>(accumulator) < 0)
                return 0;
            if (decimals)
                ++decimals;
        } else if (c == '.') {
            decimals = 1;
        } else if (c == ',' || c == ' ' || c == '\t') {
            // separators
        } else if (in_set(c, kUnitStart)) {
            // Advances p itself and leaves it behind the unit. The limit of four letters keeps the
            // fifth byte of unit_text as terminator.
            while (unit_length < 4 && in_set(*p, kUnitLetters))
                unit_text[unit_length++] = *p++;
            break;
        } else {
            break;
        }
    }
    int unit = TIME_DEFAULT_UNIT;
    if (unit_length) {
        unit = time_unit_index(unit_text);
        if (unit < 0)
            return 0;
    } else if (braced ? *p != '}' : *p != '\0') {
        // Without a unit the number must end the text, or be followed by '}' if a brace opened it:
        // "{5}" passes, "5x" and "{5" do not.
        return 0;
    }
    const uint64_t value = scale_count(accumulator, decimals, kUnits[unit].factor, tick_factor);
    // Tells a true zero from a time too short for the tick, such as "1 ps" at 1 ns.
    if (zero)
        *zero = accumulator > 0 && value == 0;
    const int64_t result = static_cast<int64_t>(negative ? 0 - value : value);
    *out = result;
    return result < 0 ? -1 : 1;
}

// Lenient counterpart of time_parse_ex: it counts in ns whatever the resolution, wraps on long
// numbers and fails just on null pointers or an unknown unit word. Empty text succeeds as 0.
int time_parse_units(const char* text, int64_t* out)
{
    if (!text || !out)
        return 0;
    bool negative = false;
    uint64_t accumulator = 0;
    int decimals = 0;
    const char* p = text;
    if (*p == '{')
        ++p;
    char unit_text[5] = {};
    int unit_length = 0;
    for (; *p; ++p) {
        const char c = *p;
        if (c == '-') {
            negative = true;
        } else if (is_digit(c)) {
            accumulator = accumulator * 10 + static_cast<uint64_t>(c - '0');
            if (decimals)
                ++decimals;
        } else if (c == '.') {
            // Starts the counter at 1, so scale_count divides by ten once for every digit that
            // follows.
            decimals = 1;
        } else if (in_set(c, "fpnumsmh")) {
            while (unit_length < 4 && in_set(*p, "fspnumecihr"))
                unit_text[unit_length++] = *p++;
            break;
        }
        // every other character is skipped
    }
    int unit = TIME_DEFAULT_UNIT;
    if (unit_length) {
        unit = time_unit_index(unit_text);
        if (unit < 0)
            return 0;
    }
    const uint64_t value =
        scale_count(accumulator, decimals, kUnits[unit].factor, kUnits[TIME_DEFAULT_UNIT].factor);
    const int64_t result = static_cast<int64_t>(negative ? 0 - value : value);
    *out = result;
    return result < 0 ? -1 : 1;
}

// Reads a time at a cursor and yields ticks of the current resolution. *text and *out change on
// success alone, so a caller can try something else at the same place after a 0.
int time_scan(const char** text, int64_t* out)
{
    if (!text || !*text || !out)
        return 0;
    const char* p = *text;
    if (*p == '{')
        ++p;
    while (char_is_white(static_cast<unsigned char>(*p)))
        ++p;
    if (!is_digit(*p))
        return 0;
    double whole = 0.0;
    double fraction = 0.0;
    double place = 1.0;
    bool point = false;
    bool sign_seen = false;
    bool negative = false;
    for (;; ++p) {
        const char c = *p;
        if (is_digit(c)) {
            if (point) {
                // Each fraction digit is worth a tenth of the one before: "1.25" adds 2 * 0.1 and
                // then 5 * 0.01.
                place /= 10.0;
                fraction += (c - '0') * place;
            } else {
                whole = whole * 10.0 + (c - '0');
            }
        } else if (c == ',') {
            // digit group separator
        } else if (c == '.') {
            if (point)
                return 0;
            point = true;
        } else if (c == '+' || c == '-') {
            if (sign_seen)
                return 0;
            sign_seen = true;
            negative = c == '-';
        } else {
            break;
        }
    }
    double value = whole + fraction;
    if (negative)
        value = -value;

    // The unit word, read as a command token; a '}' after it belongs to the time.
    const char* after_number = p;
    const char* q = p;
    const char* word = cmd_scan_token(&q, CMD_SCAN_VHDL_ESCAPED);
    if (word && *q == '}')
        ++q;
    double factor = kUnits[TIME_DEFAULT_UNIT].factor;
    const char* end = after_number;
    // A following word that does not start like a unit is left for the caller, and the number
    // counts as ns. One that does start like a unit but names none rejects the whole time.
    if (word && in_set(word[0], "fpnumsmh")) {
        const int unit = time_unit_index(word);
        if (unit < 0)
            return 0;
        factor = kUnits[unit].factor;
        end = q;
    }
    const int64_t ticks = time_from_real(value, factor);
    *text = end;
    *out = ticks;
    return ticks < 0 ? -1 : 1;
}

int64_t time_from_real(double value, double factor)
{
    // Rounds halves away from zero, as the cast cuts toward zero after 0.5 is added or subtracted:
    // 2.5 ticks become 3 and -2.5 become -3.
    const double x = value * factor / g_time.factor;
    if (x < 0) {
        const double r = x - 0.5;
        if (r <= -9223372036854775808.0)
            return INT64_MIN;
        return static_cast<int64_t>(r);
    }
    const double r = x + 0.5;
    // INT64_MAX has no exact double, so the test is against 2^63, which has one.
    if (!(r < 9223372036854775808.0))
        return INT64_MAX;  // overflow or NaN
    return static_cast<int64_t>(r);
}

// --- printing ---

char* time_format(int64_t t, int flags, char* buf, size_t size, int unit)
{
    return copy_out(format_time(t, flags, unit), buf, size);
}

// Passes the resolution's own unit as the explicit one, so TIME_FLAG_UNIT changes nothing here.
char* time_format_default(int64_t t, int flags, char* buf, size_t size)
{
    return copy_out(format_time(t, flags, g_time.resolution / 3), buf, size);
}

// The result lives in one shared buffer that the next call overwrites. count is in ns and the
// resolution plays no part.
const char* time_format_units(int64_t count, int flags)
{
    flags |= g_time.display_flags;
    std::string text = decimal_text(count);
    int unit = TIME_DEFAULT_UNIT;
    if ((flags & TIME_FLAG_BESTUNITS) && !(flags & TIME_FLAG_NODEFUNIT))
        best_units(text, unit);
    if (flags & TIME_FLAG_COMMAS)
        insert_commas(text);
    if (!(flags & TIME_FLAG_NODEFUNIT))
        text += kUnits[unit].suffix;
    return copy_out(text, g_units_text, sizeof g_units_text);
}

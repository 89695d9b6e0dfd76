// Scanner for HDL literals and escaped identifiers (see lex_scan.h).
#include "base/lex_scan.h"

#include <cctype>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "base/htab.h"
#include "base/msg_counters.h"
#include "base/nopool.h"
#include "base/report.h"
#include "base/transcript.h"

namespace {

// Call flags of the formatter (no header, trimmed) and the level overrides.
constexpr uint32_t kFormatFlags = 0x30;
constexpr uint32_t kWarningOverride = 0x20000;
constexpr uint32_t kErrorOverride = 0x40000;

constexpr int kLevelNote = 1;
constexpr int kLevelWarning = 2;

// One process-wide state holds the token, the message slots and the input position. The scanners
// return or convert text inside token, so a new scan overwrites what an earlier scan returned.
struct State {
    bool ready = false;
    dstr token;
    dstr note;
    dstr second;
    dstr third;
    // Nonzero while the literal has a leading minus. lex_digits_to_int reads it to let 2147483648
    // through, and it keeps its value until the next abstract literal scan or lex_reset.
    int sign = 0;
    // The counted input of the scan in progress.
    int count = 0;
    const char* cursor = nullptr;
    lex_message_hooks hooks{};
    bool hooked = false;
};

State& st()
{
    static State s;
    if (!s.ready) {
        dstrInit(&s.token);
        dstrInit(&s.note);
        dstrInit(&s.second);
        dstrInit(&s.third);
        s.ready = true;
    }
    return s;
}

// Runs at the start of each scan, so the token and the collected messages describe the latest scan
// alone.
void emptySlots()
{
    State& s = st();
    dstrClear(&s.token);
    dstrClear(&s.note);
    dstrClear(&s.second);
    dstrClear(&s.third);
}

// --- counted input ---

int take()
{
    // At the end of the counted input this returns -1 and moves nothing. Bytes come back as 0 to
    // 255, so a byte above 0x7F cannot be mistaken for the end.
    State& s = st();
    if (s.count <= 0)
        return -1;
    --s.count;
    return static_cast<unsigned char>(*s.cursor++);
}

// Undoes one successful take. It must not follow a take that returned -1, because that one
// consumed nothing and the count would grow past the input.
void giveBack()
{
    State& s = st();
    ++s.count;
    --s.cursor;
}

void appendChar(int c) { dstrAppendChar(&st().token, static_cast<char>(c)); }

// --- messages without the message system: the texts at their default levels ---

struct OwnText {
    int number;
    int level;
    const char* text;
};

// Used where no hook is installed. A number that is missing here has neither text nor level then,
// and its message is dropped.
constexpr OwnText kOwnTexts[] = {
    {101, 2, "Real literal must not begin with a dot.\n"},
    {102, 2, "Real literal must not terminate with a dot.\n"},
    {106, 2, "Escaped identifier \"%s\" must contain at least one character.\n"},
    {107, 2, "Escaped identifier \"%s\" contains non-printable character 0x%x.\n"},
    {109, 3, "A dot (base point) must be between two digits.\n"},
    {110, 3, "An underline must be between two digits.\n"},
    {111, 3, "No digits found in %s.\n"},
    {112, 3, "Number in %s must terminate with a digit.\n"},
    {113, 3, "Mantissa part of based %s literal terminates with '%c'; should be '%c'.\n"},
    {114, 3, "Exponent for integer literal must not have a minus sign.\n"},
    {116, 3, "Digit '%c' is too large for base %d.\n"},
    {117, 3, "Invalid digit '%c' for base %d.\n"},
    {118, 3, "Base value %d is not in range 2 to 16.\n"},
    {119, 3, "Integer value exceeds INTEGER'high.\n"},
    {135, 2, "Based literal has negative value.\n"},
};

const OwnText* ownText(int number)
{
    for (const OwnText& t : kOwnTexts)
        if (t.number == number)
            return &t;
    return nullptr;
}

// The formatted text of a message, copied out of the formatter's buffer; false when
// the formatter gives none.
bool formatMessage(int number, va_list args, std::string& out)
{
    State& s = st();
    // Each hook is tested by itself, so a hook set that fills in some members still gets the
    // built-in behaviour for the others.
    if (s.hooked && s.hooks.format_text) {
        const char* text = s.hooks.format_text(number, kFormatFlags, args);
        if (!text)
            return false;
        out = text;
    } else {
        const OwnText* t = ownText(number);
        if (!t)
            return false;
        dstr d;
        dstrInit(&d);
        dstrVPrintf(&d, t->text, args);
        out = dstrValue(&d);
        dstrFree(&d);
    }
    // The formatter trims; the own texts end in a newline that the printers supply.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return true;
}

// The effective level under an override; false for a number the catalog does not hold.
bool effectiveLevel(int number, uint32_t override, int* level)
{
    State& s = st();
    if (s.hooked && s.hooks.effective_level)
        return s.hooks.effective_level(number, override, level) == 0;
    // The built-in table has fixed levels: the override has an effect only through the hook.
    const OwnText* t = ownText(number);
    if (!t)
        return false;
    *level = t->level;
    return true;
}

const char* toolName()
{
    State& s = st();
    if (s.hooked && s.hooks.tool_name)
        return s.hooks.tool_name();
    return "";
}

void printWarning(int kind, const std::string& text)
{
    --msgPlainWarningCount;
    report_warning_printer()(kind, "%s", text.c_str());
}

void printError(const std::string& text)
{
    // For this tool the error text is dropped. Scans still fail as usual, because the callers
    // clear their ok flags separately from reporting.
    if (std::strcmp(toolName(), "sintow") == 0)
        return;
    report_plain_error_printer()("%s", 0, text.c_str());
}

void appendLine(dstr* slot, const char* text)
{
    if (dstrLength(slot) != 0)
        dstrAppendChar(slot, '\n');
    dstrAppend(slot, text);
}

const char* slotText(dstr* slot) { return dstrLength(slot) == 0 ? nullptr : dstrValue(slot); }

// --- conversions ---

bool quietEnd(int c) { return c == '#' || c == '+' || c == '-' || c == '.' || c == ':'; }

// Significant digits kept per base; the index is the base.
constexpr int kSignificant[17] = {0, 0, 55, 36, 29, 26, 24, 22, 21, 20, 19, 19, 18, 18, 17, 17, 16};

// 10^0 ... 10^308, each the double nearest to the exact power (the compiler rounds
// each decimal literal correctly).
#define LEX_P10(n) 1e##n
// The index is the exponent: ten single entries, 29 rows of ten and nine more make 309, so
// kPow10[308] is the last valid element.
constexpr double kPow10[309] = {
#define LEX_ROW(a)                                                                                           \
    LEX_P10(a##0), LEX_P10(a##1), LEX_P10(a##2), LEX_P10(a##3), LEX_P10(a##4), LEX_P10(a##5), LEX_P10(a##6), \
        LEX_P10(a##7), LEX_P10(a##8), LEX_P10(a##9)
    1e0,         1e1,         1e2,         1e3,         1e4,         1e5,         1e6,         1e7,
    1e8,         1e9,         LEX_ROW(1),  LEX_ROW(2),  LEX_ROW(3),  LEX_ROW(4),  LEX_ROW(5),  LEX_ROW(6),
    LEX_ROW(7),  LEX_ROW(8),  LEX_ROW(9),  LEX_ROW(10), LEX_ROW(11), LEX_ROW(12), LEX_ROW(13), LEX_ROW(14),
    LEX_ROW(15), LEX_ROW(16), LEX_ROW(17), LEX_ROW(18), LEX_ROW(19), LEX_ROW(20), LEX_ROW(21), LEX_ROW(22),
    LEX_ROW(23), LEX_ROW(24), LEX_ROW(25), LEX_ROW(26), LEX_ROW(27), LEX_ROW(28), LEX_ROW(29), 1e300,
    1e301,       1e302,       1e303,       1e304,       1e305,       1e306,       1e307,       1e308,
#undef LEX_ROW
};
#undef LEX_P10

// The base of a literal's base part; 0 (after message 118 where due) when unusable.
int baseOf(const char* base_text, int quiet)
{
    int ok = 1;
    // The text may run on into the rest of the token: for "16#FF#" the conversion stops quietly at
    // '#' and gives 16. A failed conversion returns 0, which no usable base can be.
    int base = lex_digits_to_int(base_text, -1, &ok, quiet);
    if (!ok)
        return 0;
    if (base < 2 || base > 16) {
        lex_report_error(quiet, 118, base);
        return 0;
    }
    return base;
}

// Common path of both report entries: format the text, find the level, then collect or print.
// quiet holds back only text that came through the error entry and would go to the error printer;
// notes and warnings pass regardless of it.
void vReportAt(uint32_t override, int kind, int quiet, bool errorEntry, int number, va_list args)
{
    std::string text;
    va_list copy;
    va_copy(copy, args);
    bool have = formatMessage(number, copy, text);
    va_end(copy);
    if (!have)
        return;
    int level = 0;
    if (!effectiveLevel(number, override, &level)) {
        // With no level known, the entry that was called decides between the error and the warning
        // printer.
        if (errorEntry) {
            if (quiet == 0)
                printError(text);
        } else {
            printWarning(kind, text);
        }
        return;
    }
    if (level == kLevelNote)
        lex_note_collect(text.c_str());
    else if (level == kLevelWarning)
        printWarning(kind, text);
    else if (!errorEntry || quiet == 0)
        printError(text);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Message routing and slots
// ---------------------------------------------------------------------------------------

void lex_report_warning(int kind, int quiet, int number, ...)
{
    va_list args;
    va_start(args, number);
    vReportAt(kWarningOverride, kind, quiet, false, number, args);
    va_end(args);
}

void lex_report_error(int quiet, int number, ...)
{
    va_list args;
    va_start(args, number);
    // The kind 16 matters only when the level lookup turns this error into a warning.
    vReportAt(kErrorOverride, 16, quiet, true, number, args);
    va_end(args);
}

void lex_note_collect(const char* text) { appendLine(&st().note, text); }

// Skips the level lookup, so an override or a changed level cannot turn this text into a note or
// an error.
void lex_report_printer_warning(int kind, int number, ...)
{
    va_list args;
    va_start(args, number);
    std::string text;
    if (formatMessage(number, args, text))
        printWarning(kind, text);
    va_end(args);
}

void lex_report_printer_error(int number, ...)
{
    va_list args;
    va_start(args, number);
    std::string text;
    if (formatMessage(number, args, text))
        printError(text);
    va_end(args);
}

const char* lex_note_text() { return slotText(&st().note); }

const char* lex_second_text() { return slotText(&st().second); }

const char* lex_third_text() { return slotText(&st().third); }

void lex_collect_second(int, const char* format, ...)
{
    dstr* slot = &st().second;
    // Entries are separated by a newline, with none after the last. The text stays in the slot
    // until the next scan or lex_reset empties it.
    if (dstrLength(slot) != 0)
        dstrAppendChar(slot, '\n');
    va_list args;
    va_start(args, format);
    dstrVAppendPrintf(slot, format, args);
    va_end(args);
}

// spare is the last named parameter, which va_start needs; its value is not used. The arguments
// for format begin after it.
void lex_collect_third(const char* format, int spare, ...)
{
    dstr* slot = &st().third;
    if (dstrLength(slot) != 0)
        dstrAppendChar(slot, '\n');
    va_list args;
    va_start(args, spare);
    dstrVAppendPrintf(slot, format, args);
    va_end(args);
}

int lex_gather_messages(dstr* out)
{
    State& s = st();
    // The result names the last slot that holds text: 0 note, 1 second, 2 third. With text in note
    // and third it is 2; with all three empty it is -1 and out is left alone.
    int result = -1;
    if (dstrLength(&s.note) != 0) {
        dstrPrintf(out, "%s", dstrValue(&s.note));
        result = 0;
    }
    if (dstrLength(&s.second) != 0) {
        dstrAppend(out, dstrValue(&s.second));
        result = 1;
    }
    if (dstrLength(&s.third) != 0) {
        dstrAppend(out, dstrValue(&s.third));
        result = 2;
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// Identifiers
// ---------------------------------------------------------------------------------------

char* lex_identifier_to_lower(char* text)
{
    // A leading backslash or quote marks text whose case matters, so it is left as it is.
    // lex_identifier_hash makes the same distinction.
    if (text[0] == '\0' || text[0] == '\\' || text[0] == '\'')
        return text;
    return str_to_lower(text);
}

char* str_to_lower(char* text)
{
    for (; *text != '\0'; ++text)
        if (*text >= 'A' && *text <= 'Z')
            *text = static_cast<char>(*text - 'A' + 'a');
    // text has been advanced by the loop, so the result points at the terminating NUL and not at
    // the start.
    return text;
}

uint32_t lex_identifier_hash(const char* text)
{
    // Case-sensitive text gets the plain string hash. Other names are folded to lower case while
    // hashing, so "Abc" and "abc" share a hash without being changed.
    if (text[0] == '\\' || text[0] == '\'')
        return htab_string_hash(text);
    uint32_t h = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        // The character enters as a signed byte, as the stored hashes expect.
        h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        // The top four bits are folded back into bits 4 to 7 and then cleared. h therefore stays
        // below 2^28 and the next shift by four loses nothing. For "AB": 97, then 97 * 16 + 98 =
        // 1650.
        uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            h ^= g >> 24;
            h &= ~g;
        }
    }
    return h;
}

// Covers digits up to base 16 whatever base is in use, so callers compare the result with their
// base. 'e' and 'E' give 14, which decimal callers treat as the start of an exponent.
int lex_digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ---------------------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------------------

int lex_digits_to_int(const char* text, int base, int* ok_io, int quiet)
{
    // Missing or empty text fails without a message.
    if (text == nullptr || text[0] == '\0') {
        *ok_io = 0;
        return 0;
    }
    // A negative base means plain decimal, where 'E' ends the number. An explicit base 10 reports
    // 'E' as a digit that is too large instead.
    const bool decimal = base < 0;
    if (decimal)
        base = 10;
    // Bases 2, 8 and 16 may fill all 32 bits; the others stop at INTEGER'high. "FFFFFFFF" in base
    // 16 is accepted, returns -1 and draws warning 135 below.
    const bool wide = base == 2 || base == 8 || base == 16;
    const uint32_t max = wide ? 0xFFFFFFFFu : 0x7FFFFFFFu;
    const uint32_t ubase = static_cast<uint32_t>(base);
    const uint32_t step = max / ubase;
    uint32_t acc = 0;
    bool mark = false;
    for (const char* p = text; *p != '\0'; ++p) {
        const int c = static_cast<unsigned char>(*p);
        const int value = lex_digit_value(c);
        if (value < 0) {
            if (!quietEnd(c)) {
                *ok_io = 0;
                lex_report_error(quiet, 117, c, base);
            }
            break;
        }
        if (decimal && value == 14)
            break;
        // The loop goes on after a digit that is too large, so further bad digits are reported
        // too.
        if (!decimal && value >= base) {
            *ok_io = 0;
            lex_report_error(quiet, 116, c, base);
        }
        const uint32_t v = static_cast<uint32_t>(value);
        // Tested before multiplying: acc <= step guarantees that acc * ubase stays within max, so
        // the subtraction cannot wrap around.
        if (acc > step || v > max - acc * ubase)
            mark = true;
        acc = acc * ubase + v;
        // With a minus sign, 2147483648 is let through, since its negation is INTEGER'low. mark
        // stays set, so one more digit makes acc differ from that value and fails.
        if (mark && !(acc == 2147483648u && st().sign)) {
            *ok_io = 0;
            lex_report_error(quiet, 119);
            break;
        }
    }
    // Without mark, only the wide bases can get here with a value above INTEGER'high; the cast
    // below makes it negative.
    if (!mark && acc > 2147483647u)
        lex_report_warning(16, quiet, 135);
    return static_cast<int>(acc);
}

int lex_int_value(const char* base_text, const char* digits, const char* exponent, int* ok_io, int quiet)
{
    int ok = 1;
    int base = 0;
    if (base_text != nullptr) {
        base = baseOf(base_text, quiet);
        if (base == 0) {
            *ok_io = 0;
            return 0;
        }
    }
    int n = 0;
    bool negative = false;
    if (exponent != nullptr) {
        const char* rest = exponent;
        if (*rest == '+') {
            ++rest;
        } else if (*rest == '-') {
            lex_report_error(quiet, 114);
            // The negative count keeps the scaling loop from running: the unscaled value is
            // returned with *ok_io set to 0.
            negative = true;
            ++rest;
        }
        int eok = 1;
        n = lex_digits_to_int(rest, -1, &eok, quiet);
        if (!eok) {
            *ok_io = 0;
            return 0;
        }
        if (negative)
            n = -n;
    }
    // The exponent is written in decimal but scales by the literal's base: "16#F#E1" gives 15 * 16
    // = 240, and "25E2" gives 25 * 100 = 2500.
    const int factor = base_text != nullptr ? base : 10;
    // The largest value that one more multiplication keeps within INTEGER'high. For base 16 it is
    // 134217727, and 134217727 * 16 = 2147483632.
    const int limit = base_text != nullptr ? 2147483647 / base : 214748364;
    int value = lex_digits_to_int(digits, base_text != nullptr ? base : -1, &ok, quiet);
    for (int i = 0; i < n; ++i) {
        if (value > limit) {
            lex_report_error(quiet, 119);
            *ok_io = 0;
            return value;
        }
        // Zero stays zero: no need to walk an exponent of two thousand million.
        if (value == 0)
            break;
        value = static_cast<int>(static_cast<uint32_t>(value) * static_cast<uint32_t>(factor));
    }
    *ok_io = negative ? 0 : (*ok_io && ok ? 1 : 0);
    return value;
}

double lex_real_value(const char* base_text, const char* digits, const char* exponent, int* ok_io, int quiet)
{
    int base = -1;
    if (base_text != nullptr) {
        base = baseOf(base_text, quiet);
        if (base == 0) {
            *ok_io = 0;
            return 0.0;
        }
    }
    int e = 0;
    if (exponent != nullptr) {
        const char* rest = exponent;
        const bool negative = *rest == '-';
        if (*rest == '+' || *rest == '-')
            ++rest;
        int eok = 1;
        e = lex_digits_to_int(rest, -1, &eok, quiet);
        // A bad exponent ends the conversion before the mantissa is looked at, so faults in its
        // digits are not reported here.
        if (!eok) {
            *ok_io = 0;
            return 0.0;
        }
        if (negative)
            e = static_cast<int>(0u - static_cast<uint32_t>(e));
    }
    int ok = 1;
    double value = ostrel_lex_string_to_double(digits, base, e, &ok, quiet);
    *ok_io = *ok_io && ok ? 1 : 0;
    return value;
}

double ostrel_lex_string_to_double(const char* digits, int base, int exponent, int* ok_out, int quiet)
{
    // The digits are gathered without the point, trimmed of zeros at both ends, turned into a
    // whole number m and scaled once by a power of the base. "12.50" stores 1 2 5 0 with
    // beforePoint 2 and last 2, so m = 125, scale = 2 - 2 - 1 = -1 and the result is 125 / 10 =
    // 12.5.
    const bool decimal = base < 0;
    if (decimal)
        base = 10;
    const size_t length = std::strlen(digits);
    // One byte per character is enough, as each stores at most one digit. Every return below has
    // to free it first.
    auto* values = static_cast<unsigned char*>(nopool_malloc(length + 1));
    int ok = 1;
    int count = 0;         // digits stored
    int beforePoint = -1;  // digits before the point
    // first and last are the positions of the outermost nonzero digits; first stays -1 when the
    // number is zero.
    int first = -1;
    int last = -1;
    for (const char* p = digits; *p != '\0'; ++p) {
        const int c = static_cast<unsigned char>(*p);
        if (c == '.') {
            // lex_scan_digits puts a second point back into the input, so its own output does not
            // lead here.
            if (beforePoint >= 0) {
                msgTranscriptPrintf("Unexpected condition in ostrel_lex_string_to_double().\n");
                nopool_free(values);
                *ok_out = 0;
                return 0.0;
            }
            beforePoint = count;
            continue;
        }
        const int value = lex_digit_value(c);
        if (value < 0) {
            if (quietEnd(c))
                break;
            lex_report_error(quiet, 117, c, base);
            nopool_free(values);
            *ok_out = 0;
            return 0.0;
        }
        if (decimal && value == 14)
            break;
        if (!decimal && value >= base) {
            lex_report_error(quiet, 116, c, base);
            ok = 0;
        }
        values[count] = static_cast<unsigned char>(value);
        if (value != 0) {
            if (first < 0)
                first = count;
            last = count;
        }
        ++count;
    }
    if (beforePoint < 0)
        beforePoint = count;
    // A number with only zero digits returns 0.0 with ok still 1; a digit too large for the base
    // returns 0.0 with ok 0.
    if (!ok || first < 0) {
        nopool_free(values);
        *ok_out = ok;
        return 0.0;
    }
    int j = last - first + 1;
    // Digits beyond the limit are cut off, not rounded, and zeros that now end the number are
    // trimmed again. last moves along, so scale makes up for the dropped places. base indexes the
    // table and must not exceed 16.
    if (j > kSignificant[base]) {
        j = kSignificant[base];
        last = first + j - 1;
        while (last > first && values[last] == 0) {
            --last;
            --j;
        }
    }
    // 64 bits: a large exponent must not wrap the scale around.
    const int64_t scale = static_cast<int64_t>(beforePoint) - last - 1 + exponent;
    double m = 0.0;
    if (decimal) {
        // Three integer groups of at most 8, 8 and 3 digits.
        uint64_t w = 0, d = 0, e = 0;
        // Groups are filled from the right: w takes the last eight digits, d the eight before, e
        // the rest. 123456789012 gives w = 56789012 and d = 1234, so m = 1234 * 1e8 + 56789012.
        uint64_t* groups[3] = {&w, &d, &e};
        int position = last;
        for (int g = 0; g < 3 && position >= first; ++g) {
            const int from = g < 2 ? std::max(first, position - 7) : first;
            uint64_t v = 0;
            for (int k = from; k <= position; ++k)
                v = v * 10 + values[k];
            *groups[g] = v;
            position = from - 1;
        }
        m = static_cast<double>(d) * 1e8 + static_cast<double>(w) + static_cast<double>(e) * 1e16;
    } else {
        // Works from the last digit upwards. "A.8" in base 16 gives 8 + 10 * 16 = 168 with scale
        // -1, and 168 / 16 = 10.5.
        double power = 1.0;
        for (int k = last; k >= first; --k) {
            m += values[k] * power;
            power *= base;
        }
    }
    nopool_free(values);

    uint64_t g = scale < 0 ? static_cast<uint64_t>(-scale) : static_cast<uint64_t>(scale);
    double p = 1.0;
    if (decimal) {
        // Beyond the table, scale in steps; once the value is 0 or infinite no further
        // step can change it.
        while (g > 308 && m != 0.0 && !std::isinf(m)) {
            // m has j digits, so the first division brings it below 1. For 125 with scale -310, j
            // is 3: m becomes 0.125 and g 307, which the table covers. j is at least 1, so g
            // shrinks at each step.
            if (scale < 0) {
                m = m / kPow10[j];
                g -= static_cast<uint64_t>(j);
            } else {
                m = m * 1e308;
                g -= 308;
            }
        }
        // g can still exceed 308 only when m is 0 or infinite, and a factor of 1 leaves either as
        // it is.
        p = g > 308 ? 1.0 : kPow10[g];
    } else {
        // Square and multiply: a scale of 5, binary 101, takes b and b^4.
        double b = base;
        while (g != 0) {
            if (g & 1)
                p *= b;
            g /= 2;
            b *= b;
        }
    }
    *ok_out = ok;
    // Negative scales divide by the positive power, because fractions such as 0.1 have no exact
    // double.
    return scale >= 0 ? m * p : m / p;
}

// ---------------------------------------------------------------------------------------
// Scanning
// ---------------------------------------------------------------------------------------

int lex_scan_digits(int extended, int allow_point, int* ok_io, int quiet, const char* what)
{
    // Copies the digits and the point to the token and drops underlines, so "1_000" is stored as
    // "1000". The return value says whether a point was taken.
    int digits = 0;
    bool lastDigit = false;
    bool pending = false;
    bool point = false;
    int taken = 0;
    int ok = 1;
    for (;;) {
        const int c = take();
        if (c < 0)
            break;
        ++taken;
        if (c == '.') {
            // The point goes back unread and ends the digits, so "3.5" scanned without allow_point
            // yields 3 and leaves ".5".
            if (point || !allow_point) {
                giveBack();
                break;
            }
            appendChar('.');
            if (!lastDigit) {
                // A point as the very first character is only a warning; after an underline, as in
                // "1_.5", it is an error.
                if (taken == 1) {
                    lex_report_warning(16, quiet, 101);
                } else {
                    lex_report_error(quiet, 109);
                    ok = 0;
                }
            }
            point = true;
            lastDigit = false;
            pending = false;
        } else if (c == '_') {
            if (!lastDigit) {
                lex_report_error(quiet, 110);
                ok = 0;
            }
            pending = true;
            lastDigit = false;
        } else if ((c >= '0' && c <= '9') || (extended && lex_digit_value(c) >= 0)) {
            appendChar(c);
            ++digits;
            lastDigit = true;
            pending = false;
        } else {
            giveBack();
            break;
        }
    }
    // After an error the end checks are skipped, so one fault does not draw a second message.
    if (!ok) {
        *ok_io = 0;
        return point ? 1 : 0;
    }
    if (what == nullptr)
        return point ? 1 : 0;
    if (digits == 0) {
        lex_report_error(quiet, 111, what);
        ok = 0;
    } else if (lastDigit) {
        // a proper end
    } else if (point && !pending) {
        // "5." ends here with a warning and stays valid, while "5.1_" ends in an underline and is
        // an error.
        lex_report_warning(16, quiet, 102);
    } else {
        lex_report_error(quiet, 112, what);
        ok = 0;
    }
    *ok_io = *ok_io && ok ? 1 : 0;
    return point ? 1 : 0;
}

int lex_scan_abstract_literal(double* double_out, int* int_out, int* count_io, const char** cursor_io,
                              int* ok_out, int quiet, unsigned kind)
{
    // Takes an optional sign, digits, an optional based part and an optional exponent, then
    // converts. The result is 1 when *double_out was written and 0 when *int_out was. "16#1.8#E1"
    // gives digits 1 and 8, m = 24 and scale 0, so 24.0.
    State& s = st();
    emptySlots();
    s.count = *count_io;
    s.cursor = *cursor_io;
    s.sign = 0;
    int ok = 1;

    int c = take();
    if (c == '-')
        s.sign = 1;
    else if (c != '+' && c >= 0)
        giveBack();

    // Positions in the token text, which may move as it grows; -1: part absent.
    int basePos = -1;
    int digitsPos = 0;
    int expPos = -1;
    // Kinds 1 and 4 refuse a point. Kinds above 2 also refuse a based part.
    const bool integerOnly = kind == 1 || kind == 4;
    int real = lex_scan_digits(0, integerOnly ? 0 : 1, &ok, quiet, "abstract literal");
    c = take();

    auto finish = [&]() {
        *count_io = s.count;
        *cursor_io = s.cursor;
        *ok_out = ok;
    };
    auto convertInt = [&]() {
        // The token is not cut into parts: each conversion stops by itself at the delimiter or the
        // 'E' that follows its part.
        char* text = dstrValue(&s.token);
        int value = lex_int_value(basePos >= 0 ? text + basePos : nullptr, text + digitsPos,
                                  expPos >= 0 ? text + expPos : nullptr, &ok, quiet);
        if (s.sign)
            value = static_cast<int>(0u - static_cast<uint32_t>(value));
        *int_out = value;
    };

    bool exponentStep = true;
    if (!real && c != 'E' && c != 'e') {
        if (kind > 2) {
            // The delimiter stays in the input for the caller, and the digits before it are the
            // whole literal.
            if (c == '#' || c == ':') {
                giveBack();
                convertInt();
                finish();
                return 0;
            }
        } else {
            if (c == ':') {
                const int d = take();
                // In "5:=" the colon belongs to an assignment, so both characters go back. c is
                // then no longer pending, and the exponent step must not give it back again.
                if (d == '=') {
                    giveBack();
                    giveBack();
                    exponentStep = false;
                } else if (d >= 0) {
                    giveBack();
                }
            }
            if (exponentStep && (c == '#' || c == ':')) {
                // The delimiter is kept in the token to end the base text: for "16#FF#" basePos is
                // 0 and digitsPos is 3.
                appendChar(c);
                basePos = digitsPos;
                digitsPos = static_cast<int>(dstrLength(&s.token));
                // Letters up to 'F' count as digits here, so an 'E' starts an exponent only after
                // the closing delimiter. Whether a digit fits the base is checked during
                // conversion.
                real = lex_scan_digits(1, kind == 1 ? 0 : 1, &ok, quiet, "mantissa part of based literal");
                const int d = take();
                if (d >= 0)
                    appendChar(d);
                if (d == c) {
                    // With no input left, c still holds the closing delimiter. Skipping the
                    // exponent step keeps it from being given back.
                    if (s.count > 0)
                        c = take();
                    else
                        exponentStep = false;
                } else {
                    ok = 0;
                    lex_report_error(quiet, 113, real ? "real" : "integer", d, c);
                    if (d >= 0)
                        dstrResize(&s.token, dstrLength(&s.token) - 1);
                    // The character that stood in place of the delimiter is passed on to the
                    // exponent step, which puts it back into the input.
                    c = d;
                }
            }
        }
    }
    if (exponentStep) {
        if (c == 'E' || c == 'e') {
            appendChar(c);
            expPos = static_cast<int>(dstrLength(&s.token));
            const int sign = take();
            if (sign == '+' || sign == '-')
                appendChar(sign);
            else if (sign >= 0)
                giveBack();
            lex_scan_digits(0, 0, &ok, quiet, "exponent part of abstract literal");
        } else if (c >= 0) {
            // The character after the literal was read only to look ahead: scanning "42;" leaves
            // ';' unread.
            giveBack();
        }
    }

    if (real) {
        char* text = dstrValue(&s.token);
        double value = lex_real_value(basePos >= 0 ? text + basePos : nullptr, text + digitsPos,
                                      expPos >= 0 ? text + expPos : nullptr, &ok, quiet);
        *double_out = s.sign ? -value : value;
    } else {
        convertInt();
    }
    finish();
    return real;
}

char* lex_scan_escaped_identifier(int* count_io, const char** cursor_io, int* ok_out, int keep_doubled,
                                  int closer)
{
    State& s = st();
    emptySlots();
    s.count = *count_io;
    s.cursor = *cursor_io;
    // The input must start after the opening backslash, which is supplied here; one still in the
    // input would be taken as the name's text or its closer.
    appendChar('\\');
    for (;;) {
        const int c = take();
        if (c < 0)
            break;
        // take gives 0 to 255, so the mask lets a closer passed as a negative char match as well.
        if (c == (closer & 0xFF)) {
            appendChar(c);
            if (s.count <= 0)
                break;
            const int d = take();
            if (d == '\\') {
                if (keep_doubled)
                    appendChar(c);
                continue;
            }
            giveBack();
            break;
        }
        // A line end also closes the name: the newline is consumed and the closer stored in its
        // place. Running out of input adds no closer.
        if (c == '\n') {
            appendChar(closer);
            break;
        }
        appendChar(c);
    }
    *ok_out = 1;
    *count_io = s.count;
    *cursor_io = s.cursor;
    return dstrValue(&s.token);
}

char* lex_scan_verilog_escaped_identifier(int* count_io, const char** cursor_io, int* ok_out)
{
    State& s = st();
    emptySlots();
    s.count = *count_io;
    s.cursor = *cursor_io;
    appendChar('\\');
    int kept = 0;
    int left = -1;
    for (;;) {
        const int c = take();
        if (c < 0)
            break;
        // White space ends the name and is consumed; a backslash is stored as the closing mark.
        // The 0 to 255 range of take is what these character tests require.
        if (std::isspace(c) || std::isblank(c) || c == '\n') {
            appendChar('\\');
            break;
        }
        if (std::isalpha(c) || std::isdigit(c) || std::ispunct(c) || std::iscntrl(c)) {
            appendChar(c);
            ++kept;
        } else {
            // The character is left out of the token, and only the latest such one is kept for
            // message 107.
            left = c;
        }
    }
    int ok = 1;
    // An empty name draws message 106 only if no character was left out; otherwise 107 tells the
    // cause. Either one sets ok to 0, though the token is still returned.
    if (kept == 0 && left < 0) {
        lex_report_warning(16, 0, 106, dstrValue(&s.token));
        ok = 0;
    } else if (left >= 0) {
        lex_report_warning(16, 0, 107, dstrValue(&s.token), left);
        ok = 0;
    }
    *ok_out = ok;
    *count_io = s.count;
    *cursor_io = s.cursor;
    return dstrValue(&s.token);
}

// ---------------------------------------------------------------------------------------
// Seam and reset
// ---------------------------------------------------------------------------------------

void lex_set_message_hooks(const lex_message_hooks* hooks)
{
    State& s = st();
    if (hooks) {
        // The struct is copied, so the caller's may go away, but the functions it points to must
        // stay valid until the hooks are replaced.
        s.hooks = *hooks;
        s.hooked = true;
    } else {
        s.hooks = lex_message_hooks{};
        s.hooked = false;
    }
}

void lex_reset()
{
    State& s = st();
    // The slots are emptied but stay initialized, so scanning can go on right after a reset, with
    // the built-in messages in force.
    emptySlots();
    s.sign = 0;
    s.count = 0;
    s.cursor = nullptr;
    lex_set_message_hooks(nullptr);
}

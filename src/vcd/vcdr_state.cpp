// VCD reader state that outlives one file: the error code and text, the token list, the
// character class table, the names of codes and kinds, and the trace stream.
#include "vcd/vcdr_input.h"

#include "platform/env.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps the reader's process-wide state in plain statics with no lock of its own, so callers must
// not use it from two threads at once. An error report stores the code first, then traces it if
// error tracing is on, then dispatches the error callback, so a handler can already query the
// code. Trace output funnels through one formatter, which loads its switches from the environment
// on first use and remembers whether the last line was left open. The name lookups index fixed
// arrays whose order has to match the numeric codes.
int s_errorCode = 0;
std::unique_ptr<char[]> s_errorText;

// Copied words of the last word-list command; s_tokenPtrs mirrors them for the payload.
std::vector<std::unique_ptr<char[]>> s_tokens;
// Borrowed pointers into the blocks s_tokens owns. Those blocks stay put when s_tokens
// reallocates, since only the owning pointers move, but both vectors must be filled and cleared
// together.
std::vector<char*> s_tokenPtrs;

// text must not be null. The n + 1 bytes take the terminating NUL along.
std::unique_ptr<char[]> copyText(const char* text)
{
    size_t n = std::strlen(text);
    auto p = std::make_unique<char[]>(n + 1);
    std::memcpy(p.get(), text, n + 1);
    return p;
}

// ---- trace ----
struct TraceState {
    bool loaded = false;
    int level = 0;
    bool errors = false;
    FILE* stream = nullptr;  // never closed: a trace may run until the process ends
    int indent = 0;          // 0 to 100, in steps of 2
    bool lineOpen = false;   // the last message did not end its line
};
TraceState s_trace;

void loadTraceSwitches()
{
    if (s_trace.loaded)
        return;
    s_trace.loaded = true;
    const char* t = plat_env_get("VCDR_TRACE");
    // Digits at the front are enough: "3x" gives level 3, while text without a leading number
    // gives 0.
    s_trace.level = t ? vcdrParseInt(t) : 0;
    const char* e = plat_env_get("VCDR_TRACE_ERRORS");
    s_trace.errors = e && std::strcmp(e, "1") == 0;
}

// The stream is chosen once and then cached, so later changes to the file variables have no
// effect. A file that cannot be opened falls back to stderr, and the result is never null.
FILE* traceStream()
{
    loadTraceSwitches();
    if (!s_trace.stream) {
        const char* file = plat_env_get("VCDR_TRACE_FILE");
        if (file) {
            const char* app = plat_env_get("VCDR_TRACE_FILE_APPEND");
            bool append = app && std::strcmp(app, "1") == 0;
            s_trace.stream = std::fopen(file, append ? "a" : "w");
        }
        if (!s_trace.stream)
            s_trace.stream = stderr;
    }
    return s_trace.stream;
}

void vtrace(const char* fmt, va_list ap)
{
    FILE* f = traceStream();
    static const char dashes[] =
        "----------------------------------------------------------------------------------"
        "------------------";
    char small[1024];
    std::vector<char> big;
    va_list copy;
    // The first vsnprintf call uses up its argument list, so it gets the copy and ap stays fresh
    // for a second pass into the larger buffer.
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return;
    const char* text = small;
    // n leaves out the NUL: 1023 characters just fit in small, while 1024 need the heap buffer of
    // 1025 bytes.
    if (static_cast<size_t>(n) >= sizeof small) {
        big.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), fmt, ap);
        text = big.data();
    }
    // The prefix is written only at the start of a line, so several calls can build one line. The
    // offset leaves indent dashes to print: with indent 4 it starts at 96 and prints the last
    // four.
    if (!s_trace.lineOpen)
        std::fprintf(f, "%s ", dashes + (100 - s_trace.indent));
    std::fputs(text, f);
    std::fflush(f);
    // An empty message leaves the flag as it was, and the test also keeps text[n - 1] inside the
    // buffer.
    if (n > 0)
        s_trace.lineOpen = text[n - 1] != '\n';
}

// Indexed directly by error code, so a new name must go in at its code's position.
const char* const kErrorNames[] = {
    "VCDR_OK",
    "VCDR_UNKNOWN_CALLBACK",
    "VCDR_NULL_POINTER",
    "VCDR_INVALID_QUERY",
    "VCDR_ALLOCATION_ERROR",
    "VCDR_FILE_OPEN_ERROR",
    "VCDR_FILE_IS_OPEN_ERROR",
    "VCDR_MULTIPLE_TIMESCALES",
    "VCDR_SCOPE_WITHOUT_TIMESCALE",
    "VCDR_MULTI_EVENT_ERROR",
    "VCDR_PHASE_ERROR",
    "VCDR_UNEXPECTED_EOF",
    "VCDR_SYNTAX_ERROR",
    "VCDR_SYNTAX_NUMBER",
    "VCDR_SYNTAX_UNIT",
    "VCDR_SCOPE_KIND_ERROR",
    "VCDR_TS_NUMBER_ERROR",
    "VCDR_TS_UNIT_ERROR",
    "VCDR_ARRAY_BOUNDS_ERROR",
    "VCDR_CLIENT_ERROR",
    "VCDR_INTERNAL_ERROR",
    "VCDR_NOT_IMPLEMENTED",
    "VCDR_UNKNOWN_ERROR",
};

// Indexed by token minus TOK_ERROR. The null entry holds the place of a value without a name,
// which vcdrTokenName prints as a number.
const char* const kTokenNames[] = {
    "TOK_ERROR",          "TOK_COMMENT",      "TOK_DATE",
    "TOK_ENDDEFINITIONS", "TOK_SCOPE",        "TOK_TIMESCALE",
    "TOK_UPSCOPE",        "TOK_VAR",          "TOK_VERSION",
    "TOK_DUMPALL",        "TOK_DUMPON",       "TOK_DUMPOFF",
    "TOK_DUMPVARS",       "TOK_END",          nullptr,
    "TOK_IDENT",          "TOK_NUMBER",       "TOK_TIME",
    "TOK_DUMPPORTS",      "TOK_VCDCLOSE",     "TOK_PORT",
    "TOK_SYNC",           "TOK_DUMPPORTSALL", "TOK_DUMPPORTSOFF",
    "TOK_DUMPPORTSON",    "TOK_ATTRBEGIN",    "TOK_ATTREND",
};

const char* const kCallbackNames[] = {
    "VCDR_CB_NONE",           "VCDR_CB_CLOSE",         "VCDR_CB_COMMENT",
    "VCDR_CB_DATE",           "VCDR_CB_DUMP_ALL",      "VCDR_CB_DUMP_OFF",
    "VCDR_CB_DUMP_ON",        "VCDR_CB_DUMP_PORTS",    "VCDR_CB_DUMP_PORTS_ALL",
    "VCDR_CB_DUMP_PORTS_OFF", "VCDR_CB_DUMP_PORTS_ON", "VCDR_CB_DUMP_VARS",
    "VCDR_CB_END_COMMAND",    "VCDR_CB_END_DEFS",      "VCDR_CB_SCOPE",
    "VCDR_CB_SHUTDOWN",       "VCDR_CB_SYMBOL",        "VCDR_CB_TIME",
    "VCDR_CB_TIME_SCALE",     "VCDR_CB_UP_SCOPE",      "VCDR_CB_VAR",
    "VCDR_CB_VERSION",        "VCDR_CB_SCALAR",        "VCDR_CB_VECTOR",
    "VCDR_CB_PORT",           "VCDR_CB_ERROR",         "VCDR_CB_SKIP",
    "VCDR_CB_LAST",
};

const char* const kScopeKinds[] = {"unknown", "begin", "fork", "function", "module", "task"};
const char* const kTimeUnits[] = {"fs", "ps", "ns", "us", "ms", "s"};
const char* const kVarKinds[] = {
    "event", "integer", "parameter", "real",   "reg",  "supply0", "supply1",  "time",
    "tri",   "triand",  "trior",     "trireg", "tri0", "tri1",    "wand",     "wire",
    "wor",   "port",    "in",        "inout",  "out",  "wreal",   "realtime", "string",
};

// Maps a character code to its class bits. The tested ranges do not overlap, so at most one
// assignment applies and their order does not matter. Codes 0 to 8, 14 to 31 and 127 to 159 match
// none and stay 0.
struct CharClassTable {
    // Entry 256 lies past the loop's range and stays 0.
    uint32_t cls[257] = {};
    CharClassTable()
    {
        for (int c = 0; c < 256; ++c) {
            uint32_t v = 0;
            if ((c >= 71 && c <= 90) || (c >= 192 && c <= 222 && c != 215))
                v = 0x01;
            if ((c >= 103 && c <= 122) || (c >= 223 && c != 247))
                v = 0x02;
            // Hex digits carry 0x80 besides their letter or digit bit: 'F' gets 0x81, 'G' only
            // 0x01, and '9' gets 0x84.
            if (c >= 'A' && c <= 'F')
                v = 0x81;
            if (c >= 'a' && c <= 'f')
                v = 0x82;
            if (c >= '0' && c <= '9')
                v = 0x84;
            if (c >= 9 && c <= 13)
                v = 0x08;
            if (c == 34 || c == 35 || (c >= 38 && c <= 47) || (c >= 58 && c <= 62) || c == 91 || c == 93 ||
                c == 95 || c == 124)
                v = 0x10;
            if (c == 33 || c == 36 || c == 37 || c == 63 || c == 64 || c == 92 || c == 94 || c == 96 ||
                c == 123 || c == 125 || c == 126 || (c >= 161 && c <= 191) || c == 215 || c == 247)
                v = 0x20;
            if (c == 32 || c == 160)
                v = 0x40;
            cls[c] = v;
        }
    }
};

}  // namespace

// ---- error state ----

int vcdrGetErrorCode() { return s_errorCode; }

// Null when no text is set. The text stays owned here, and the pointer dies with the next set or
// clear.
const char* vcdrGetErrorText() { return s_errorText.get(); }

// The first error wins: after 12, a call with 7 leaves 12 in place until 0 resets it. Codes
// outside 0 to 21 are ignored, and the text is untouched in every case.
void vcdrSetErrorCode(int code)
{
    if (code == 0)
        s_errorCode = 0;
    else if (code >= 1 && code <= 21 && s_errorCode == 0)
        s_errorCode = code;
}

// The copy is made before the old text is freed, so passing the pointer from vcdrGetErrorText
// works.
void vcdrSetErrorText(const char* text) { s_errorText = text ? copyText(text) : nullptr; }

void vcdrFormatErrorText(const char* fmt, ...)
{
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    // Longer messages are cut to 4095 characters plus the NUL.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    vcdrSetErrorText(buf);
}

void vcdrClearError()
{
    s_errorCode = 0;
    s_errorText.reset();
}

void vcdrReportError(int code, const char* check, int number, bool callback)
{
    vcdrSetErrorCode(code);
    if (vcdrTraceErrors()) {
        // Ends a half-written trace line so that the report starts on its own.
        vcdrTraceEndLine();
        vcdrTrace("VCDR ERROR '%s' at line %d\n", check, number);
        // Names the code just reported, which may differ from the stored one when an earlier error
        // still stands.
        vcdrTrace("  Setting error code: %s\n", vcdrErrorName(code));
    }
    // Without callback the error is still stored and traced; only the client is not told.
    if (callback) {
        VcdrCbData data{};
        vcdrDispatch(VCDR_CB_ERROR, TOK_ERROR, &data);
    }
}

void vcdrReportErrorStr(int code, const char* check, const char* label, const char* value, int number)
{
    vcdrSetErrorCode(code);
    if (vcdrTraceErrors()) {
        vcdrTraceEndLine();
        vcdrTrace("VCDR ERROR '%s', %s = %s  at line %d\n", check, label, value, number);
        vcdrTrace("  Setting error code: %s\n", vcdrErrorName(code));
    }
    VcdrCbData data{};
    vcdrDispatch(VCDR_CB_ERROR, TOK_ERROR, &data);
}

void vcdrReportErrorInt(int code, const char* check, const char* label, int value, int number)
{
    vcdrSetErrorCode(code);
    if (vcdrTraceErrors()) {
        vcdrTraceEndLine();
        vcdrTrace("VCDR ERROR '%s', %s = %d  at line %d\n", check, label, value, number);
        vcdrTrace("  Setting error code: %s\n", vcdrErrorName(code));
    }
    VcdrCbData data{};
    vcdrDispatch(VCDR_CB_ERROR, TOK_ERROR, &data);
}

// ---- names ----

const char* vcdrErrorName(int code)
{
    if (code < 0 || code > VCDR_UNKNOWN_ERROR)
        return "VCDR_UNKNOWN_ERROR";
    return kErrorNames[code];
}

const char* vcdrTokenName(int token)
{
    // One shared buffer for unnamed values: the next such call overwrites the text, so use or copy
    // it first.
    static char buf[16];
    if (token >= TOK_ERROR && token <= TOK_ATTREND && kTokenNames[token - TOK_ERROR])
        return kTokenNames[token - TOK_ERROR];
    std::snprintf(buf, sizeof buf, "%d", token);
    return buf;
}

const char* vcdrCallbackKindName(int kind)
{
    static char buf[16];
    if (kind >= 0 && kind <= VCDR_CB_LAST)
        return kCallbackNames[kind];
    std::snprintf(buf, sizeof buf, "%d", kind);
    return buf;
}

// Both bounds are inclusive, and low is not subtracted from the index: with low 1, entry 0 of the
// table is merely unreachable.
const char* vcdrTableName(int index, int low, int high, const char* const* table)
{
    if (!table || index < low || index > high)
        return "<UNKNOWN>";
    return table[index];
}

const char* vcdrScopeKindName(int kind) { return vcdrTableName(kind, 1, 5, kScopeKinds); }

const char* vcdrTimeUnitName(int unit) { return vcdrTableName(unit, 0, 5, kTimeUnits); }

// VCDR_VAR_STRING serves as the last valid index, so it must stay in step with the end of
// kVarKinds.
const char* vcdrVarKindName(int kind) { return vcdrTableName(kind, 0, VCDR_VAR_STRING, kVarKinds); }

const uint32_t* vcdrCharClass()
{
    // Built on the first call and then shared; the language makes that first construction happen
    // once.
    static const CharClassTable table;
    return table.cls;
}

// ---- token list ----

void vcdrAddToken(const char* word)
{
    // Capacity grows in steps of 16 words, as the list has always done.
    if (s_tokens.size() == s_tokens.capacity()) {
        s_tokens.reserve(s_tokens.size() + 16);
        s_tokenPtrs.reserve(s_tokens.size() + 17);
    }
    // A null word is stored as an empty string, so it still counts as a token.
    s_tokens.push_back(copyText(word ? word : ""));
    s_tokenPtrs.push_back(s_tokens.back().get());
}

void vcdrClearTokens()
{
    s_tokens.clear();
    s_tokenPtrs.clear();
}

int vcdrTokenCount() { return static_cast<int>(s_tokens.size()); }

// Null for an empty list. No null pointer closes the array, so pair it with vcdrTokenCount; adding
// or clearing tokens can invalidate it.
char** vcdrTokenList() { return s_tokenPtrs.empty() ? nullptr : s_tokenPtrs.data(); }

// ---- identifiers ----

bool vcdrIsSimpleIdentifier(const char* name)
{
    if (!name)
        return false;
    auto letter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto first = static_cast<unsigned char>(name[0]);
    // An empty name fails here, as its NUL is neither a letter nor an underscore. Digits and '$'
    // are allowed only later: "a$1" passes, "$a" does not.
    if (!letter(first) && first != '_')
        return false;
    for (const char* p = name + 1; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$')
            return false;
    }
    return true;
}

// Needs a backslash and at least one more character, all in 33 to 126, so a trailing space makes
// the name fail.
bool vcdrIsEscapedIdentifier(const char* name)
{
    if (!name || name[0] != '\\' || name[1] == '\0')
        return false;
    for (const char* p = name + 1; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 33 || c > 126)
            return false;
    }
    return true;
}

// Reads blanks, an optional sign and digits, and ignores what follows: "-12ns" gives -12 with ok
// true, "ns" gives 0 with ok false.
int vcdrParseInt(const char* text, bool* ok)
{
    if (ok)
        *ok = false;
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= 9 && *p <= 13))
        ++p;
    bool neg = false;
    if (*p == '-' || *p == '+')
        neg = *p++ == '-';
    if (!(*p >= '0' && *p <= '9'))
        return 0;
    // Accumulate the magnitude in 64 bits and saturate: "%d" leaves overflow undefined.
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Once v passes 2147483648 further digits are skipped, not added. The largest value
        // reached is 21474836489, well within 64 bits.
        if (v <= static_cast<long long>(INT_MAX) + 1)
            v = v * 10 + (*p - '0');
    }
    if (ok)
        *ok = true;
    // The magnitude 2147483648 is allowed here because its negative is exactly INT_MIN; anything
    // larger saturates.
    if (neg)
        return v > static_cast<long long>(INT_MAX) + 1 ? INT_MIN : static_cast<int>(-v);
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// ---- trace ----

int g_vcdrTraceBits = -1;

int vcdrTraceLoad()
{
    loadTraceSwitches();
    // A negative level becomes 0, since -1 is the value that vcdrTraceReset uses for switches not
    // yet loaded.
    g_vcdrTraceBits = s_trace.level < 0 ? 0 : s_trace.level;
    return g_vcdrTraceBits;
}

bool vcdrTraceErrors()
{
    loadTraceSwitches();
    return s_trace.errors;
}

void vcdrTrace(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vtrace(fmt, ap);
    va_end(ap);
}

void vcdrTraceEndLine()
{
    // Returning first means that no trace file is opened just to end a line.
    if (!s_trace.lineOpen)
        return;
    FILE* f = traceStream();
    std::fputs("\n", f);
    std::fflush(f);
    s_trace.lineOpen = false;
}

void vcdrTraceEnter(const char* name)
{
    // Printed before the indent grows, so the opening line sits at the caller's depth.
    vcdrTrace("%s() {\n", name);
    if (s_trace.indent < 100)
        s_trace.indent += 2;
}

void vcdrTraceLeave(int returnToken)
{
    // INT_MIN stands for a function that has no token to return.
    if (returnToken != INT_MIN)
        vcdrTrace("  returning code %s\n", vcdrTokenName(returnToken));
    if (s_errorCode != 0)
        vcdrTrace("Last Error:  %s\n", vcdrErrorName(s_errorCode));
    vcdrTrace("}\n");
    if (s_trace.indent > 0)
        s_trace.indent -= 2;
}

void vcdrTraceIndent(int delta)
{
    // The clamping below matters because vtrace uses 100 - indent as an offset into its dashes.
    s_trace.indent += delta;
    if (s_trace.indent < 0)
        s_trace.indent = 0;
    if (s_trace.indent > 100)
        s_trace.indent = 100;
}

void vcdrTraceReset()
{
    if (s_trace.stream && s_trace.stream != stderr)
        std::fflush(s_trace.stream);
    // The next trace call reads the level and error switches from the environment again.
    s_trace.loaded = false;
    s_trace.level = 0;
    g_vcdrTraceBits = -1;
    s_trace.errors = false;
    s_trace.indent = 0;
    s_trace.lineOpen = false;
    // The stream stays: it is never closed, and a test may switch it only before first use.
}

// VCD reader grammar: the header, definition and value sections, the phase machine that
// decides which command may appear where and how often, and the callbacks that hand each
// declaration, time and value change to the client.
#include "vcd/vcdr_input.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Reads a VCD file front to back and turns each command or value change into one client callback.
// vcdrFileRead runs readDeclCmd until $enddefinitions, then hands the values to a reader thread or
// to readSimCmd. Both stages check commands against the phase and event marks in s_reader, and
// what they read leaves through vcdrDispatch, whose result tells the loops to go on, stop or fail.
// Token text sits in one shared buffer that the next read overwrites, so text needed later is
// copied first. A reported error often lets parsing continue to the next $end while callbacks are
// held back.
const VcdrValueHandlers* g_vcdrDirectCalls = nullptr;

namespace {

// Event table words, one per callback kind: bits 0-2 the phases that allow the event,
// bits 3-5 the phase that follows (0 unchanged), bit 6 may repeat; bit 7 is set once the
// event has happened.
constexpr uint8_t kEventTable[VCDR_CB_LAST + 1] = {
    0x00, 0x04, 0x47, 0x01, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x22,
    0x53, 0x47, 0x00, 0x44, 0x01, 0x42, 0x43, 0x01, 0x44, 0x44, 0x44, 0x47, 0x47, 0x00,
};
// Set only in the reader's own copy of the table, so the constant table keeps the starting state
// for the next reset.
constexpr uint8_t kHappened = 0x80;

// Each phase is a single bit, so the current phase can be tested directly against the low three
// bits of an event word.
enum { kPhaseHeader = 1, kPhaseDefs = 2, kPhaseValues = 4 };

// All parser state that outlives a single command. Assigning a fresh object, as vcdrResetState
// does, is the one way the event marks and the file kind return to their starting values;
// vcdrFileRead itself sets only the phase and the lenient flag.
struct VcdrReader {
    VcdrCallback callback = nullptr;
    void* clientData = nullptr;
    VcdrCodeResolver resolver = nullptr;
    const void* resolverContext = nullptr;
    VcdrValuePreparer preparer = nullptr;
    const uint32_t* shortAnswers = nullptr;
    const VcdrValueHandlers* handlers = nullptr;
    int phase = 0;
    // Decided once, by the first variable that readVar reads without an error, and not changed by
    // later ones.
    int fileKind = VR_FK_UNKNOWN;
    // Set when a $comment names dumpports before the file kind is known; readVar needs it to tell
    // which files in, inout and out variables belong to.
    bool dumpportsComment = false;
    int openCommand = 0;  // callback kind whose $end is awaited
    // Lets readScope accept an unknown scope word as kind 0 instead of reporting an error.
    bool lenient = false;
    uint8_t events[VCDR_CB_LAST + 1] = {};
    VcdrReader() { std::copy(std::begin(kEventTable), std::end(kEventTable), events); }
};
VcdrReader s_reader;

// After any change of the callback or the handlers.
void directCallsChanged()
{
    const VcdrValueHandlers* h = s_reader.handlers;
    // Handlers count only while the callback they were made for is the registered one. If the
    // client swaps in another callback, the pointer goes null, and it comes back when the matching
    // callback is set again.
    g_vcdrDirectCalls = h && s_reader.callback && h->callback == s_reader.callback ? h : nullptr;
}

// Texts handed to callbacks, kept here so that reading values allocates nothing.
std::string s_text1, s_text2, s_text3;

// A command word, with its leading '$', and the token that readCmd returns for it.
struct Command {
    const char* word;
    int token;
};
// Sorted for binary search; compared exactly (command words are never lower-cased).
constexpr Command kCommands[] = {
    {"$attrbegin", TOK_ATTRBEGIN},
    {"$attrend", TOK_ATTREND},
    {"$comment", TOK_COMMENT},
    {"$date", TOK_DATE},
    {"$dumpall", TOK_DUMPALL},
    {"$dumpoff", TOK_DUMPOFF},
    {"$dumpon", TOK_DUMPON},
    {"$dumpports", TOK_DUMPPORTS},
    {"$dumpportsall", TOK_DUMPPORTSALL},
    {"$dumpportsoff", TOK_DUMPPORTSOFF},
    {"$dumpportson", TOK_DUMPPORTSON},
    {"$dumpvars", TOK_DUMPVARS},
    {"$end", TOK_END},
    {"$enddefinitions", TOK_ENDDEFINITIONS},
    {"$scope", TOK_SCOPE},
    {"$sync", TOK_SYNC},
    {"$timescale", TOK_TIMESCALE},
    {"$upscope", TOK_UPSCOPE},
    {"$var", TOK_VAR},
    {"$vcdclose", TOK_VCDCLOSE},
    {"$version", TOK_VERSION},
};

// The index is the scope kind given to the client, so the order must not change. Entry 0 is never
// matched, because readScope searches from 1; it stands for the kind used in lenient mode.
const char* const kScopeWords[] = {"unknown", "begin", "fork", "function", "module", "task"};
// The index is the unit given to the client: "ns" is delivered as 2.
const char* const kUnitWords[] = {"fs", "ps", "ns", "us", "ms", "s"};
// The index is the variable kind, and other code tests these numbers directly: 1 is integer, 4 is
// reg, and 17 to 20 are port, in, inout and out. New words may only go at the end, with the count
// in lookupVarKind raised to match.
const char* const kVarWords[] = {
    "event", "integer", "parameter", "real",   "reg",  "supply0", "supply1",  "time",
    "tri",   "triand",  "trior",     "trireg", "tri0", "tri1",    "wand",     "wire",
    "wor",   "port",    "in",        "inout",  "out",  "wreal",   "realtime",
};
// Kind words that common open-source tools write, delivered as the nearest known kind.
struct KindAlias {
    const char* word;
    int kind;
};
// Searched only after kVarWords has failed, so an alias cannot hide a standard word. The numbers
// are indexes into that table: "logic" arrives as 4, the same as "reg".
constexpr KindAlias kVarAliases[] = {
    {"logic", 4},          {"bit", 4},
    {"enum", 4},           {"int", 1},
    {"shortint", 1},       {"longint", 1},
    {"byte", 1},           {"shortreal", 3},
    {"real_parameter", 3}, {"string", VCDR_VAR_STRING},
};

bool traceParser() { return vcdrTraceLevel() & VCDR_TR_PARSER; }

// Enters a traced parser function; leaving prints the result.
struct ParserTrace {
    // Fixed on entry, so that enter and leave stay paired even if a callback changes the trace
    // level in between.
    bool on;
    // INT_MIN stays in place when ret() was never called, as in sendShutdown, which has no result
    // to show.
    int result = INT_MIN;
    explicit ParserTrace(const char* name) : on(traceParser())
    {
        if (on)
            vcdrTraceEnter(name);
    }
    // Notes the result and passes it through, so "return tr.ret(x)" both returns x and has it
    // printed by the destructor.
    int ret(int r)
    {
        result = r;
        return r;
    }
    ~ParserTrace()
    {
        if (on)
            vcdrTraceLeave(result);
    }
};

// Returns the index of an exact match in [first, count), or -1. The index itself is the kind or
// unit number callers pass on.
int lookupWord(const char* word, const char* const* table, int first, int count)
{
    for (int i = first; i < count; ++i)
        if (std::strcmp(word, table[i]) == 0)
            return i;
    return -1;
}

int lookupVarKind(const char* word)
{
    int k = lookupWord(word, kVarWords, 0, 23);
    if (k >= 0)
        return k;
    for (const auto& a : kVarAliases)
        if (std::strcmp(word, a.word) == 0)
            return a.kind;
    return -1;
}

// ---- parser-level tokens ----

int readIdent(bool raw)
{
    int c = vcdrSkipBlanks();
    if (c == -1) {
        if (traceParser())
            vcdrTrace("readIdent() got EOF!\n");
        vcdrReportError(VCDR_UNEXPECTED_EOF, "c != EOF", 1555);
        return TOK_ERROR;
    }
    // The character was read only to skip blanks and detect the end of input; it belongs to the
    // word and must be there when the tokeniser starts.
    vcdrUnreadChar(c);
    bool saved = vcdrGetNoCase();
    if (raw)
        vcdrSetNoCase(false);
    vcdFileGet(VCDR_GET_IDENT);
    // Restored at once, so the caller's case setting holds again for the next word.
    vcdrSetNoCase(saved);
    if (traceParser())
        vcdrTrace("readIdent() got '%s'\n", vcdrGetTokenText());
    return TOK_IDENT;
}

int readNumber()
{
    int c = vcdrSkipBlanks();
    if (c == -1) {
        vcdrReportError(VCDR_UNEXPECTED_EOF, "c != EOF", 1715);
        return TOK_ERROR;
    }
    vcdrUnreadChar(c);
    vcdFileGet(VCDR_GET_NUMBER);
    if (traceParser())
        vcdrTrace("%s() %s = %s\n", "readNumber", "number", vcdrGetTokenText());
    return TOK_NUMBER;
}

// With plain set, the name is read as an ordinary word; readVar uses this on its second attempt,
// when the text after the name turned out not to be a range.
int readPortName(bool plain)
{
    int c = vcdrSkipBlanks();
    bool escaped = false;
    if (c == '\\') {
        // The backslash is consumed here, so the tokeniser has to be told separately that the name
        // is escaped.
        escaped = true;
        c = vcdrSkipBlanks();
    }
    if (c == -1) {
        if (traceParser())
            vcdrTrace("readPortName() got EOF!\n");
        vcdrReportError(VCDR_UNEXPECTED_EOF, "c != EOF", 1593);
        return TOK_ERROR;
    }
    vcdrUnreadChar(c);
    if (plain)
        vcdFileGet(VCDR_GET_IDENT);
    else
        vcdFileGet(VCDR_GET_PORTNAME, escaped);
    if (traceParser())
        vcdrTrace("readPortName() got '%s'at line %d\n", vcdrGetTokenText(), vcdrGetLine());
    return TOK_IDENT;
}

int readCmd()
{
    ParserTrace tr("readCmd");
    int c = vcdrSkipBlanks();
    if (c == -1) {
        vcdrReportError(VCDR_UNEXPECTED_EOF, "c != EOF", 1667);
        return tr.ret(TOK_ERROR);
    }
    if (c != '$') {
        vcdrReportError(VCDR_SYNTAX_ERROR, "c == '$'", 1668);
        return tr.ret(TOK_ERROR);
    }
    // The '$' goes back so that the token text includes it, as the words in kCommands do.
    vcdrUnreadChar(c);
    vcdFileGet(VCDR_GET_COMMAND);
    const char* word = vcdrGetTokenText();
    auto it = std::lower_bound(std::begin(kCommands), std::end(kCommands), word,
                               [](const Command& a, const char* w) { return std::strcmp(a.word, w) < 0; });
    // The binary search finds the first entry not below the word, which may be a different word;
    // only the exact comparison settles whether the command is known.
    if (it == std::end(kCommands) || std::strcmp(it->word, word) != 0) {
        vcdrReportError(VCDR_SYNTAX_ERROR, "kw != NULL", 1676);
        return tr.ret(TOK_ERROR);
    }
    return tr.ret(it->token);
}

// Skips to a "$end" word; returns token, or TOK_ERROR at end of input.
int readEnd(int token)
{
    ParserTrace tr("readEnd");
    for (;;) {
        if (readIdent(false) == TOK_ERROR)
            return tr.ret(TOK_ERROR);
        if (std::strcmp(vcdrGetTokenText(), "$end") == 0)
            return tr.ret(token);
    }
}

// Maps a command token to the callback kind that indexes the event table. Tokens without a kind
// give VCDR_CB_NONE.
int tokenToEvent(int tok)
{
    switch (tok) {
    case TOK_COMMENT: return VCDR_CB_COMMENT;
    case TOK_DATE: return VCDR_CB_DATE;
    case TOK_ENDDEFINITIONS: return VCDR_CB_END_DEFS;
    case TOK_SCOPE: return VCDR_CB_SCOPE;
    case TOK_TIMESCALE: return VCDR_CB_TIME_SCALE;
    case TOK_UPSCOPE: return VCDR_CB_UP_SCOPE;
    case TOK_VAR: return VCDR_CB_VAR;
    case TOK_VERSION: return VCDR_CB_VERSION;
    case TOK_DUMPALL: return VCDR_CB_DUMP_ALL;
    case TOK_DUMPON: return VCDR_CB_DUMP_ON;
    case TOK_DUMPOFF: return VCDR_CB_DUMP_OFF;
    case TOK_DUMPVARS: return VCDR_CB_DUMP_VARS;
    case TOK_TIME: return VCDR_CB_TIME;
    case TOK_DUMPPORTS: return VCDR_CB_DUMP_PORTS;
    case TOK_VCDCLOSE: return VCDR_CB_CLOSE;
    case TOK_DUMPPORTSALL: return VCDR_CB_DUMP_PORTS_ALL;
    case TOK_DUMPPORTSOFF: return VCDR_CB_DUMP_PORTS_OFF;
    case TOK_DUMPPORTSON: return VCDR_CB_DUMP_PORTS_ON;
    case TOK_END: {
        // An $end has no meaning of its own: it is an end event only if the open command is one
        // whose end the client hears about, and otherwise a skip. The range test relies on the
        // order of the callback kinds from VCDR_CB_DUMP_ALL to VCDR_CB_DUMP_VARS.
        int open = s_reader.openCommand;
        return (open == VCDR_CB_CLOSE || (open >= VCDR_CB_DUMP_ALL && open <= VCDR_CB_DUMP_VARS))
                   ? VCDR_CB_END_COMMAND
                   : VCDR_CB_SKIP;
    }
    default: return VCDR_CB_NONE;
    }
}

// Decides whether an event may happen now and marks it as seen. False means the phase forbids it
// or the kind is out of range, and the caller must give up on the command.
bool checkEvent(int kind)
{
    if (kind < 1 || kind > VCDR_CB_SKIP) {
        vcdrReportErrorInt(VCDR_SYNTAX_ERROR, "Unknown event kind", "eventKind", kind, 1477);
        return false;
    }
    // A reference, because the happened mark has to stay in the reader's table.
    uint8_t& w = s_reader.events[kind];
    int phase = s_reader.phase;
    // Before the first read the phase is 0, so this test refuses every event.
    if (!(w & phase & 7)) {
        if (vcdrTraceErrors())
            vcdrTrace("Event '%s' is illegal during phase %d\n", vcdrCallbackKindName(kind), phase);
        const char* word = vcdrGetTokenText();
        switch (phase) {
        case kPhaseHeader: vcdrFormatErrorText("'%s' is illegal in the VCD header section.\n", word); break;
        case kPhaseDefs:
            vcdrFormatErrorText("'%s' is illegal in the VCD definitions section.\n", word);
            break;
        case kPhaseValues: vcdrFormatErrorText("'%s' is illegal in the VCD values section.\n", word); break;
        default: vcdrFormatErrorText("Did not expect '%s' while reader phase was %d\n", word, phase); break;
        }
        vcdrReportError(VCDR_PHASE_ERROR, "", 1508);
        return false;
    }
    // Repeatable events pass whether or not they are marked; the others pass only the first time.
    if ((w & 0x40) || !(w & kHappened)) {
        w |= kHappened;
        return true;
    }
    if (vcdrTraceErrors())
        vcdrTrace("Event '%s' has already happend\n", vcdrCallbackKindName(kind));
    vcdrReportError(VCDR_MULTI_EVENT_ERROR, "", 1519);
    // A forbidden repeat still returns true: the error is recorded, but the command is parsed to
    // its $end so that reading stays in step with the file.
    return true;
}

int sendCommandStart(int token, int kind)
{
    ParserTrace tr("sendCommandStart");
    if (tr.on)
        vcdrTrace("  %s: %s\n", "cbKind", vcdrCallbackKindName(kind));
    // The payload has no words, so words left by an earlier declaration are dropped before the
    // client is called.
    vcdrClearTokens();
    VcdrCbData data{};
    return tr.ret(vcdrDispatch(kind, token, &data));
}

int sendCommandEnd(int token, int openKind)
{
    ParserTrace tr("sendCommandEnd");
    if (tr.on)
        vcdrTrace("  %s: %s\n", "cbKind", vcdrCallbackKindName(VCDR_CB_END_COMMAND));
    vcdrClearTokens();
    VcdrCbData data{};
    // The client gets the kind of the command being closed, since $end alone does not say which
    // one that was.
    data.endCommand.kind = openKind;
    return tr.ret(vcdrDispatch(VCDR_CB_END_COMMAND, token, &data));
}

void sendShutdown()
{
    ParserTrace tr("sendShutdown");
    VcdrCbData data{};
    // The result is ignored, because nothing is left to stop at this point.
    vcdrDispatch(VCDR_CB_SHUTDOWN, TOK_END, &data);
}

// ---- declarations ----

int readTokens(int token)
{
    ParserTrace tr("readTokens");
    if (tr.on)
        vcdrTrace("  %s: %s\n", "cmd", vcdrTokenName(token));
    int kind;
    switch (token) {
    case TOK_COMMENT: kind = VCDR_CB_COMMENT; break;
    case TOK_DATE: kind = VCDR_CB_DATE; break;
    case TOK_VERSION: kind = VCDR_CB_VERSION; break;
    default:
        vcdrReportErrorStr(VCDR_UNKNOWN_CALLBACK, "Unexpected token", "cmd", vcdrTokenName(token), 2127);
        return tr.ret(TOK_ERROR);
    }
    vcdrClearTokens();
    for (;;) {
        if (readIdent(false) == TOK_ERROR)
            return tr.ret(TOK_ERROR);
        const char* w = vcdrGetTokenText();
        if (std::strcmp(w, "$end") == 0)
            break;
        // Only comments before the file kind is settled matter. The flag alone decides nothing;
        // readVar combines it with the kind of the first variable.
        if (s_reader.fileKind == VR_FK_UNKNOWN && token == TOK_COMMENT &&
            (std::strcmp(w, "dumpports") == 0 || std::strcmp(w, "-dumpports") == 0 ||
             std::strcmp(w, "dumpport") == 0))
            s_reader.dumpportsComment = true;
        vcdrAddToken(w);
    }
    // With an error pending, the text has been consumed but the client is not called. Returning
    // the normal token keeps the definitions loop running.
    if (vcdrGetErrorCode() != 0)
        return tr.ret(token);
    VcdrCbData data{};
    data.text.count = vcdrTokenCount();
    data.text.words = vcdrTokenList();
    return tr.ret(vcdrDispatch(kind, token, &data));
}

int readScope()
{
    ParserTrace tr("readScope");
    vcdrClearTokens();
    if (readIdent(false) == TOK_ERROR)
        return tr.ret(TOK_ERROR);
    // Looked up before the next read, which replaces the token text.
    int kind = lookupWord(vcdrGetTokenText(), kScopeWords, 1, 6);
    // In strict mode the error is recorded but the name and $end are still read, so the next
    // command starts at the right place.
    if (kind < 0) {
        if (s_reader.lenient)
            kind = 0;
        else
            vcdrReportErrorStr(VCDR_SCOPE_KIND_ERROR, "invalid scope kind", "token", vcdrGetTokenText(),
                               1928);
    }
    if (readIdent(false) == TOK_ERROR)
        return tr.ret(TOK_ERROR);
    // Copied because readEnd reads over the token buffer.
    s_text1.assign(vcdrGetTokenText());
    if (readEnd(TOK_SCOPE) == TOK_ERROR)
        return tr.ret(TOK_ERROR);
    if (vcdrGetErrorCode() != 0)
        return tr.ret(TOK_SCOPE);
    VcdrCbData data{};
    data.scope.kind = kind < 0 ? 0 : kind;
    data.scope.name = s_text1.c_str();
    // A name with a leading backslash follows the rules for escaped identifiers, others those for
    // simple ones. A name that fails is still delivered, with the flag set to 1.
    bool valid = s_text1[0] == '\\' ? vcdrIsEscapedIdentifier(s_text1.c_str())
                                    : vcdrIsSimpleIdentifier(s_text1.c_str());
    data.scope.flag = valid ? 0 : 1;
    return tr.ret(vcdrDispatch(VCDR_CB_SCOPE, TOK_SCOPE, &data));
}

int readTimescale()
{
    ParserTrace tr("readTimescale");
    vcdrClearTokens();
    if (readNumber() == TOK_ERROR)
        return tr.ret(TOK_ERROR);
    const char* num = vcdrGetTokenText();
    int mult = 0;
    // Compared as text, so "010" is refused although its value would be 10. A scale of 10 ns is
    // delivered as multiplier 10 and unit 2.
    if (std::strcmp(num, "1") == 0 || std::strcmp(num, "10") == 0 || std::strcmp(num, "100") == 0)
        mult = vcdrParseInt(num);
    else
        vcdrReportErrorStr(VCDR_TS_NUMBER_ERROR, "invalid time-scale number", "str", num, 2038);
    if (readIdent(false) == TOK_ERROR)
        return tr.ret(TOK_ERROR);
    int unit = lookupWord(vcdrGetTokenText(), kUnitWords, 0, 6);
    if (unit < 0)
        vcdrReportErrorStr(VCDR_TS_UNIT_ERROR, "invalid time-scale unit", "token", vcdrGetTokenText(), 2052);
    if (readEnd(TOK_TIMESCALE) == TOK_ERROR)
        return tr.ret(TOK_ERROR);
    // A bad number or unit was reported above without stopping; the declaration is read to its end
    // but not delivered.
    if (vcdrGetErrorCode() != 0)
        return tr.ret(TOK_TIMESCALE);
    VcdrCbData data{};
    data.timescale.multiplier = mult;
    data.timescale.unit = unit;
    return tr.ret(vcdrDispatch(VCDR_CB_TIME_SCALE, TOK_TIMESCALE, &data));
}

// One bracketed range as read: its numbers, and its text as written without blanks.
struct RangeRead {
    enum Result { kFailed, kRead, kNone } result = kNone;
    std::string text;
};

// Reads "[n]" or "[l:r]" into the record. kNone when no '[' follows (or the input ends
// right after it, the '[' then pushed back); kFailed, with VCDR_ARRAY_BOUNDS_ERROR set and
// no callback, when the range is malformed.
RangeRead::Result vcdrReadRange(int kind, VcdrVarRecord& rec, std::string* text)
{
    int c = vcdrSkipBlanks();
    // Nothing but blanks is consumed when there is no range: the character goes back for the next
    // reader.
    if (c != '[') {
        vcdrUnreadChar(c);
        return RangeRead::kNone;
    }
    c = vcdrSkipBlanks();
    if (c == -1) {
        vcdrUnreadChar('[');
        return RangeRead::kNone;
    }
    vcdrUnreadChar(c);
    vcdFileGet(VCDR_GET_NUMBER);
    if (text)
        *text = std::string("[") + vcdrGetTokenText();
    // Flag bit 1 means the left bound is set, bit 2 the right one; readVar adds bit 4 when more
    // than one range was written.
    rec.flags |= 1;
    rec.left = vcdrParseInt(vcdrGetTokenText());
    c = vcdrSkipBlanks();
    if (c == ']') {
        // For a reg a single index stands for both bounds: "[3]" becomes left 3, right 3. Other
        // kinds keep only the left bound. The declared size is left as it was in either case.
        if (kind == 4) {
            rec.flags |= 2;
            rec.right = rec.left;
        }
        if (text)
            *text += "]";
        return RangeRead::kRead;
    }
    if (c != ':') {
        vcdrUnreadChar(c);
        vcdrReportError(VCDR_ARRAY_BOUNDS_ERROR, "Expected vector range, got something else.", 1773, false);
        return RangeRead::kFailed;
    }
    c = vcdrSkipBlanks();
    vcdrUnreadChar(c);
    vcdFileGet(VCDR_GET_NUMBER);
    if (text)
        *text += std::string(":") + vcdrGetTokenText() + "]";
    rec.flags |= 2;
    rec.right = vcdrParseInt(vcdrGetTokenText());
    c = vcdrSkipBlanks();
    if (c != ']') {
        vcdrUnreadChar(c);
        vcdrReportError(VCDR_ARRAY_BOUNDS_ERROR, "Expected vector range, got something else.", 1782, false);
        return RangeRead::kFailed;
    }
    // An integer's range is read and then dropped: both bounds and their flags are cleared, and
    // the declared size stays.
    if (kind == 1) {
        rec.flags &= ~intptr_t{3};
        rec.left = rec.right = 0;
    } else {
        // Bounds are 32-bit; their distance is not: compute in 64 bits and clamp.
        int64_t d = static_cast<int64_t>(rec.left) - static_cast<int64_t>(rec.right);
        // The direction does not matter: "[7:0]" and "[0:7]" both give 8. The result replaces the
        // size written in the declaration.
        int64_t size = (d < 0 ? -d : d) + 1;
        rec.size = static_cast<intptr_t>(std::min<int64_t>(size, INT32_MAX));
    }
    return RangeRead::kRead;
}

// Reads every further range after the first into scratch records. Returns true when all
// of them parsed; their records and texts go to out.
struct FurtherRange {
    VcdrVarRecord rec;
    std::string text;
};
bool readFurtherRanges(int kind, intptr_t size, std::vector<FurtherRange>& out)
{
    while (vcdrPeekChar() == '[') {
        FurtherRange r{};
        r.rec.kind = kind;
        // Starts from the declared size, because a single index or an integer's range leaves the
        // size untouched.
        r.rec.size = size;
        auto res = vcdrReadRange(kind, r.rec, &r.text);
        // Ranges read before the bad one remain in out, so the caller must use them only when the
        // result is true.
        if (res == RangeRead::kFailed)
            return false;
        if (res == RangeRead::kNone)
            break;  // "[" at the end of input
        out.push_back(std::move(r));
    }
    return true;
}

// Gives up on a declaration that cannot be pushed back for a second reading. The rest is skipped
// to $end, so later declarations are still read.
int failTooLong(int line)
{
    vcdrFormatErrorText("The declaration at VCD line %d is too long to read.\n", line);
    vcdrReportError(VCDR_SYNTAX_ERROR, "declaration fits the push-back buffer", 1290);
    return readEnd(TOK_VAR);
}

// Reads kind, size or range, code, name and trailing ranges, in that order. The record is filled
// step by step, and a later range overwrites the bounds and size set by an earlier one.
int readVar()
{
    ParserTrace tr("readVar");
    VcdrVarRecord rec{};
    // Taken before the first word, so the record carries the line where reading of the declaration
    // began, even if it spans several.
    rec.line = vcdrGetLine();
    // Cleared here so that the overflow checks below speak only of this declaration.
    vcdrClearBufferOverflow();
    if (readIdent(false) == TOK_ERROR)
        return tr.ret(TOK_ERROR);
    int kind = lookupVarKind(vcdrGetTokenText());
    if (kind < 0) {
        vcdrReportErrorStr(VCDR_SYNTAX_ERROR, "unrecognized var kind", "token", vcdrGetTokenText(), 2216);
        return tr.ret(readEnd(TOK_VAR));
    }
    rec.kind = kind;
    bool port = kind >= 17 && kind <= 20;
    // Port variables may give a range in place of the size, as in "$var port [7:0] <0 data $end";
    // the size then comes from the range.
    if (port && vcdrPeekChar() == '[') {
        if (vcdrReadRange(kind, rec, nullptr) == RangeRead::kFailed) {
            vcdrReportError(VCDR_SYNTAX_ERROR, "tok == TOK_VAR", 2233);
            return tr.ret(TOK_ERROR);
        }
        if (vcdrPeekChar() == '[') {
            rec.flags |= 4;
            std::vector<FurtherRange> dropped;
            // Further ranges at this place are read only to get past them; just the flag set above
            // records that they were there.
            readFurtherRanges(4, rec.size, dropped);
        }
    } else {
        if (readNumber() == TOK_ERROR) {
            vcdrReportError(VCDR_SYNTAX_ERROR, "tok == TOK_NUMBER", 2250);
            return tr.ret(TOK_ERROR);
        }
        rec.size = vcdrParseInt(vcdrGetTokenText());
        // A plain size on a port is turned into bounds: 8 becomes left 7, right 0. A size of 1
        // stays without a range.
        if (port && rec.size >= 2) {
            rec.flags |= 3;
            rec.left = rec.size - 1;
            rec.right = 0;
        }
    }
    // Read raw, so that codes differing only in case stay apart even when names are being folded.
    if (readIdent(true) == TOK_ERROR)
        return tr.ret(TOK_ERROR);
    std::string code = vcdrGetTokenText();

    // The name, with a range written right after it split off; a malformed range makes
    // the whole text one name, read again from the recording.
    vcdrRecord(true);
    if (readPortName(false) == TOK_ERROR) {
        vcdrRecord(false);
        return tr.ret(TOK_ERROR);
    }
    std::string name = vcdrGetTokenText();
    std::string firstText;
    // Remembered so that a failed attempt at a range can be undone without wiping out an error
    // from earlier in the file.
    int codeBefore = vcdrGetErrorCode();
    auto first = vcdrReadRange(kind, rec, &firstText);
    if (first == RangeRead::kFailed) {
        // Text that merely looks like a range is not an error: the bounds error from the attempt
        // is removed, unless some error was already pending.
        if (codeBefore == 0)
            vcdrSetErrorCode(0);
        // Rewinding puts the recorded text back into the input; if it does not fit, the name
        // cannot be read again.
        if (!vcdrRewind())
            return tr.ret(failTooLong(static_cast<int>(rec.line)));
        if (readPortName(true) == TOK_ERROR)
            return tr.ret(TOK_ERROR);
        name = vcdrGetTokenText();
    }
    vcdrRecord(false);
    if (vcdrBufferOverflow())
        return tr.ret(failTooLong(static_cast<int>(rec.line)));

    if (vcdrPeekChar() == '[') {
        rec.flags |= 4;
        std::vector<FurtherRange> more;
        // When every further range parses, the last one is the variable's range and the
        // ones before it stay part of the name ("res[0] [16:0]": "res[0]", 17 bits).
        if (readFurtherRanges(kind, rec.size, more) && !more.empty()) {
            // The first range turned out to be an index, not the variable's width, so its text
            // goes back onto the name before the other indexes.
            if (first == RangeRead::kRead)
                name += firstText;
            // Stops before the last entry: "m[1][2][7:0]" becomes the name "m[1][2]" with size 8.
            for (size_t i = 0; i + 1 < more.size(); ++i)
                name += more[i].text;
            const VcdrVarRecord& last = more.back().rec;
            rec.flags = last.flags | 4;
            rec.left = last.left;
            rec.right = last.right;
            rec.size = last.size;
        }
        // Checked again because the further ranges read and push back characters of their own.
        if (vcdrBufferOverflow())
            return tr.ret(failTooLong(static_cast<int>(rec.line)));
    }

    if (readEnd(TOK_VAR) == TOK_ERROR)
        return tr.ret(TOK_ERROR);
    // Comes before the file kind is settled, so a faulty declaration never decides it.
    if (vcdrGetErrorCode() != 0)
        return tr.ret(TOK_VAR);
    if (s_reader.fileKind == VR_FK_UNKNOWN) {
        // "port" by itself proves a dumpports file. The words in, inout and out count as proof
        // only after a comment that named dumpports.
        if (kind == 17 || (kind >= 18 && kind <= 20 && s_reader.dumpportsComment)) {
            s_reader.fileKind = VR_FK_DUMPPORTS;
            if (tr.on)
                vcdrTrace("  VCD file kind set to VR_FK_DUMPPORTS\n");
        } else {
            s_reader.fileKind = VR_FK_ORIGINAL;
            if (tr.on)
                vcdrTrace("  VCD file kind set to VR_FK_ORIGINAL\n");
        }
    }
    VcdrCbData data{};
    data.var = rec;
    // Code and name point into local strings and are valid only during the callback; a client that
    // wants to keep them must copy them.
    data.var.code = code.c_str();
    data.var.name = name.c_str();
    return tr.ret(vcdrDispatch(VCDR_CB_VAR, TOK_VAR, &data));
}

// Reads one command of the header or definition section and returns its token, VCDR_TOK_STOP or
// TOK_ERROR.
int readDeclCmd()
{
    ParserTrace tr("readDeclCmd");
    int tok = readCmd();
    // Attributes have no callback and no phase rule; they are skipped whole, before the event
    // check.
    if (tok == TOK_ATTRBEGIN || tok == TOK_ATTREND)
        return tr.ret(readEnd(tok));
    int ev = tokenToEvent(tok);
    // The range test relies on the declaration tokens lying together between TOK_COMMENT and
    // TOK_VERSION.
    if (!checkEvent(ev) || tok < TOK_COMMENT || tok > TOK_VERSION)
        return tr.ret(TOK_ERROR);
    int result;
    switch (tok) {
    case TOK_COMMENT:
    case TOK_DATE:
    case TOK_VERSION: result = readTokens(tok); break;
    case TOK_ENDDEFINITIONS:
        // The $end is consumed first, so the client hears of the end of the definitions only once
        // the command is complete.
        result = readEnd(tok);
        if (result != TOK_ERROR)
            result = sendCommandStart(tok, VCDR_CB_END_DEFS);
        break;
    case TOK_SCOPE: result = readScope(); break;
    case TOK_TIMESCALE: result = readTimescale(); break;
    case TOK_VAR: result = readVar(); break;
    case TOK_UPSCOPE:
        result = readEnd(tok);
        if (result != TOK_ERROR)
            result = sendCommandStart(tok, VCDR_CB_UP_SCOPE);
        break;
    default: result = TOK_ERROR; break;
    }
    if (result != TOK_ERROR) {
        // The phase moves only after the command has succeeded, so during the callback the old
        // phase still holds. An event word of 0x22 would give (0x22 >> 3) & 7 = 4, the values
        // phase; 0 leaves the phase alone.
        int next = (kEventTable[ev] >> 3) & 7;
        if (next)
            s_reader.phase = next;
    }
    return tr.ret(result);
}

// ---- values ----

// A time or change whose last token runs into the end of the input, with no blank or line
// end after it, is where a writer that stopped left its line unfinished ("#19" of
// "#1930000", a code cut short): it is reported as the end of the file, not taken.
bool cutByTheEnd()
{
    // Looks one character ahead and puts it back, so it must be called directly after the last
    // token has been read.
    const int c = vcdrReadChar();
    vcdrUnreadChar(c);
    if (c != -1)
        return false;
    vcdrReportError(VCDR_UNEXPECTED_EOF, "c != EOF", 1989);
    return true;
}

int readTime()
{
    ParserTrace tr("readTime");
    if (readNumber() == TOK_ERROR) {
        vcdrReportError(VCDR_SYNTAX_ERROR, "tok == TOK_NUMBER", 1987);
        return tr.ret(TOK_ERROR);
    }
    if (cutByTheEnd())
        return tr.ret(TOK_ERROR);
    const char* text = vcdrGetTokenText();
    // The '#' was consumed by readSimCmd, so the text starts at the number itself.
    const int64_t t = vcdrParseTime(text, text + vcdrTokenLength());
    return tr.ret(vcdrValueTime(t));
}

// The value character has already been taken: for "1!" the value is '1' and only the code "!" is
// read here.
int readScalarValue(int value)
{
    ParserTrace tr("readScalarValue");
    if (readIdent(true) == TOK_ERROR) {
        vcdrReportError(VCDR_SYNTAX_ERROR, "Failed to read vector's variable ID", 2164);
        return tr.ret(TOK_ERROR);
    }
    if (cutByTheEnd())
        return tr.ret(TOK_ERROR);
    if (tr.on) {
        vcdrTrace("scalar value: %c\n", value);
        vcdrTrace("scalar variable ID: %s\n", vcdrGetTokenText());
    }
    return tr.ret(vcdrValueScalar(value, vcdrGetTokenText()));
}

int readVectorValue()
{
    ParserTrace tr("readVectorValue");
    if (readIdent(true) == TOK_ERROR) {
        vcdrReportError(VCDR_SYNTAX_ERROR, "Failed to read vector value string", 2389);
        return tr.ret(TOK_ERROR);
    }
    // Copied before the code is read into the same buffer. The text keeps its leading letter, so
    // "b1010 !" gives the value "b1010" and the code "!".
    s_text1.assign(vcdrGetTokenText(), static_cast<size_t>(vcdrTokenLength()));
    if (readIdent(true) == TOK_ERROR) {
        vcdrReportError(VCDR_SYNTAX_ERROR, "Failed to read vector's variable ID", 2398);
        return tr.ret(TOK_ERROR);
    }
    if (cutByTheEnd())
        return tr.ret(TOK_ERROR);
    if (tr.on)
        vcdrTrace("readVectorValue() - value: %s   id: %s\n", s_text1.c_str(), vcdrGetTokenText());
    return tr.ret(vcdrValueVector(s_text1.c_str(), vcdrGetTokenText()));
}

int readPortValue()
{
    ParserTrace tr("readPortValue");
    struct Part {
        std::string* into;
        const char* check;
        int number;
    };
    // The order here is the order in the file: value, strength 0, strength 1. Each text goes into
    // its own string because the token buffer holds only one word.
    const Part parts[] = {
        {&s_text1, "Failed to read port value string", 2437},
        {&s_text2, "Failed to read port strength0 string", 2446},
        {&s_text3, "Failed to read port strength1 string", 2455},
    };
    for (const auto& p : parts) {
        if (readIdent(true) == TOK_ERROR) {
            vcdrReportError(VCDR_SYNTAX_ERROR, p.check, p.number);
            return tr.ret(TOK_ERROR);
        }
        p.into->assign(vcdrGetTokenText(), static_cast<size_t>(vcdrTokenLength()));
    }
    if (readIdent(true) == TOK_ERROR) {
        vcdrReportError(VCDR_SYNTAX_ERROR, "Failed to read port's variable ID", 2464);
        return tr.ret(TOK_ERROR);
    }
    if (cutByTheEnd())
        return tr.ret(TOK_ERROR);
    VcdrCbData data{};
    // The code is the last word read, so it can be passed straight from the token buffer.
    data.port.code = vcdrGetTokenText();
    data.port.value = s_text1.c_str();
    data.port.strength0 = s_text2.c_str();
    data.port.strength1 = s_text3.c_str();
    return tr.ret(vcdrDispatch(VCDR_CB_PORT, TOK_IDENT, &data));
}

// A value-section command whose word has been read and whose event was allowed: a dump
// command opens (its $end closes it), an $end sends the end of the open command.
int valueCommand(int tok, int ev)
{
    if (tok == TOK_END) {
        int open = s_reader.openCommand;
        // Cleared before the client is called, so a second $end with no new command in between is
        // a skip.
        s_reader.openCommand = 0;
        if (ev == VCDR_CB_END_COMMAND)
            return sendCommandEnd(tok, open);
        // An $end that closes nothing of interest is accepted without a callback.
        return tok;
    }
    // Set before the callback, and one value only: commands do not nest, so a newly opened one
    // replaces the previous.
    s_reader.openCommand = ev;
    return sendCommandStart(tok, ev);
}

// Reads one item of the values section, chosen by its first non-blank character.
int readSimCmd()
{
    ParserTrace tr("readSimCmd");
    int c = vcdrSkipBlanks();
    switch (c) {
    // The regular end of the file, kept apart from TOK_ERROR because no item was left half read.
    case -1: return tr.ret(VCDR_TOK_EOF);
    case '#': return tr.ret(readTime());
    case '$': {
        vcdrUnreadChar(c);
        int tok = readCmd();
        if (tok == TOK_ATTRBEGIN || tok == TOK_ATTREND)
            return tr.ret(readEnd(tok));
        int ev = tokenToEvent(tok);
        if (!checkEvent(ev))
            return tr.ret(TOK_ERROR);
        switch (tok) {
        case TOK_DUMPALL:
        case TOK_DUMPON:
        case TOK_DUMPOFF:
        case TOK_DUMPVARS:
        case TOK_DUMPPORTS:
        case TOK_VCDCLOSE:
        case TOK_DUMPPORTSALL:
        case TOK_DUMPPORTSOFF:
        case TOK_DUMPPORTSON:
        case TOK_END: return tr.ret(valueCommand(tok, ev));
        // Comments among the values are skipped without a callback, unlike those in the
        // definitions.
        case TOK_COMMENT: return tr.ret(readEnd(tok));
        default:
            vcdrTrace("readSimCmd(): No handler for command token '%s', vcd line %d\n", vcdrTokenName(tok),
                      vcdrGetLine());
            return tr.ret(readEnd(tok));
        }
    }
    case '-':
    case '0':
    case '1':
    case 'D':
    case 'H':
    case 'L':
    case 'U':
    case 'W':
    case 'X':
    case 'Z':
    case 'd':
    case 'h':
    case 'l':
    case 'u':
    case 'w':
    case 'x':
    // Letters are passed on in upper case, so the client sees 'X' for both "x!" and "X!".
    case 'z': return tr.ret(readScalarValue((c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c));
    case 'B':
    case 'R':
    case 'b':
    // Pushed back because the letter is part of the value text and says how to read the digits.
    case 'r': vcdrUnreadChar(c); return tr.ret(readVectorValue());
    case 'p': vcdrUnreadChar(c); return tr.ret(readPortValue());
    default:
        vcdrTrace("Failed to understand line %d, skipping...\n", vcdrGetLine());
        vcdrSkipLine();
        // An unknown line sets no error; returning a harmless token lets the loop go on with the
        // next line.
        return tr.ret(TOK_COMMENT);
    }
}

}  // namespace

// ---- value-section steps (the sequential grammar above and the reader thread's replay) ----

int64_t vcdrParseTime(const char* p, const char* end)
{
    // An integer read saturating at the 64-bit range: a double would lose every time
    // above 2^53.
    bool neg = p < end && *p == '-';
    // The digits are gathered as an unsigned magnitude, and the sign is applied at the end. Text
    // without digits gives 0.
    if (neg)
        ++p;
    uint64_t mag = 0;
    bool over = false;
    // Nineteen digits never reach the limit: the first of them need no check.
    for (const char* plain = end - p > 19 ? p + 19 : end; p < plain && *p >= '0' && *p <= '9'; ++p)
        mag = mag * 10 + static_cast<unsigned>(*p - '0');
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        unsigned d = static_cast<unsigned>(*p - '0');
        // Tests before multiplying, so mag itself never wraps. For 18446744073709551616 the first
        // 19 digits give 1844674407370955161, and the last digit 6 allows at most
        // 1844674407370955160, so over is set; a last 5 would still fit.
        if (mag > (UINT64_MAX - d) / 10)
            over = true;
        else
            mag = mag * 10 + d;
    }
    if (neg)
        return (over || mag > uint64_t{1} << 63) ? INT64_MIN : static_cast<int64_t>(0 - mag);
    return (over || mag > static_cast<uint64_t>(INT64_MAX)) ? INT64_MAX : static_cast<int64_t>(mag);
}

int vcdrValueTime(int64_t t)
{
    // Once an error is set, times are no longer handed on.
    if (vcdrGetErrorCode() != 0)
        return TOK_TIME;
    VcdrCbData data{};
    auto u = static_cast<uint64_t>(t);
    // The time travels as two 32-bit halves: 4294967301 is sent as high 1 and low 5, and the
    // client joins them again.
    data.time.high = static_cast<intptr_t>(u >> 32);
    data.time.low = static_cast<intptr_t>(u & 0xFFFFFFFFu);
    return vcdrDispatch(VCDR_CB_TIME, TOK_TIME, &data);
}

int vcdrValueScalar(int value, const char* code)
{
    VcdrCbData data{};
    data.scalar.code = code;
    data.scalar.value = value;
    return vcdrDispatch(VCDR_CB_SCALAR, TOK_IDENT, &data);
}

// Both texts are only borrowed for the length of the call.
int vcdrValueVector(const char* value, const char* code)
{
    VcdrCbData data{};
    data.vector.code = code;
    data.vector.value = value;
    return vcdrDispatch(VCDR_CB_VECTOR, TOK_IDENT, &data);
}

int vcdrValueChange(int kind, VcdrCbData* data) { return vcdrDispatch(kind, TOK_IDENT, data); }

// The counterpart of the command branch in readSimCmd for a word that has already been read: the
// same event check, then the same opening or closing step.
int vcdrValueCommand(int tok)
{
    int ev = tokenToEvent(tok);
    if (!checkEvent(ev))
        return TOK_ERROR;
    // A comment's words were skipped by whoever read it.
    if (tok == TOK_COMMENT)
        return tok;
    return valueCommand(tok, ev);
}

bool vcdrValuePhaseReady()
{
    // The phase becomes kPhaseValues only after $enddefinitions has been accepted, so this is
    // false during the definitions.
    return s_reader.phase == kPhaseValues && s_reader.fileKind != VR_FK_DUMPPORTS &&
           s_reader.callback != nullptr;
}

// ---- public calls ----

int vcdrDispatch(int kind, int token, VcdrCbData* payload)
{
    bool tr = vcdrTraceLevel() & VCDR_TR_CALLS;
    // Without a client the event counts as accepted, so a file can be read just to check it.
    if (!s_reader.callback) {
        if (tr)
            vcdrTrace("%s: no client handler\n", vcdrCallbackKindName(kind));
        return token;
    }
    if (tr) {
        char ptr[32];
        std::snprintf(ptr, sizeof ptr, "%8p", reinterpret_cast<void*>(s_reader.callback));
        vcdrTrace("%s(%s) {\n", vcdrCallbackKindName(kind), ptr);
        vcdrTraceIndent(2);
    }
    int r = s_reader.callback(kind, payload, s_reader.clientData);
    if (tr) {
        vcdrTrace("  cb result: %d\n", r);
        vcdrTrace("}\n");
        vcdrTraceIndent(-2);
    }
    // 0 and 1 both mean go on; 3 asks for an orderly stop; anything else is a failure.
    if (r == 0 || r == 1)
        return token;
    if (r == 3)
        return VCDR_TOK_STOP;
    return TOK_ERROR;
}

// Starts a new client: the pending error, the code resolver and the value handlers are dropped.
// Handlers and resolver must therefore be set after this call, not before.
void vcdrRegisterCB(VcdrCallback cbFunc, void* cbData)
{
    bool tr = vcdrTraceLevel() & VCDR_TR_CALLS;
    if (tr)
        vcdrTraceEnter("vcdrRegisterCB");
    if (vcdrTraceLevel() & VCDR_TR_ARGS) {
        char f[32], d[32];
        if (cbFunc)
            std::snprintf(f, sizeof f, "%8p", reinterpret_cast<void*>(cbFunc));
        else
            std::snprintf(f, sizeof f, "%8x", 0u);
        if (cbData)
            std::snprintf(d, sizeof d, "%8p", cbData);
        else
            std::snprintf(d, sizeof d, "%8x", 0u);
        vcdrTrace("  %s: %s\n", "cbFunc", f);
        vcdrTrace("  %s: %s\n", "cbData", d);
    }
    vcdrClearError();
    s_reader.callback = cbFunc;
    s_reader.clientData = cbData;
    s_reader.resolver = nullptr;
    s_reader.resolverContext = nullptr;
    s_reader.preparer = nullptr;
    s_reader.handlers = nullptr;
    directCallsChanged();
    if (tr)
        vcdrTraceLeave(INT_MIN);
}

void vcdrSetValueHandlers(const VcdrValueHandlers* handlers)
{
    s_reader.handlers = handlers;
    directCallsChanged();
}

// Everything that goes with the resolver lives and dies with it: a null resolver clears the
// context, the preparer and the short answers too.
void vcdrSetCodeResolver(VcdrCodeResolver resolver, const void* context, VcdrValuePreparer preparer,
                         const uint32_t* shortAnswers)
{
    s_reader.resolver = resolver;
    s_reader.resolverContext = resolver ? context : nullptr;
    s_reader.preparer = resolver ? preparer : nullptr;
    s_reader.shortAnswers = resolver ? shortAnswers : nullptr;
}

// The context pointer must not be null, because it is written without a test; the other two
// outputs may be null when not wanted.
VcdrCodeResolver vcdrGetCodeResolver(const void** context, VcdrValuePreparer* preparer,
                                     const uint32_t** shortAnswers)
{
    *context = s_reader.resolverContext;
    if (preparer)
        *preparer = s_reader.preparer;
    if (shortAnswers)
        *shortAnswers = s_reader.shortAnswers;
    return s_reader.resolver;
}

VcdrCallback vcdrGetCallback() { return s_reader.callback; }

// Changes the callback alone and keeps client data, resolver and handlers, unlike vcdrRegisterCB.
// The direct calls are worked out again because they depend on which callback is set.
void vcdrSetCallback(VcdrCallback cbFunc)
{
    s_reader.callback = cbFunc;
    directCallsChanged();
}

void* vcdrGetClientData() { return s_reader.clientData; }

void vcdrSetClientData(void* cbData) { s_reader.clientData = cbData; }

int vcdrGetFileKind() { return s_reader.fileKind; }

int vcd_stimulate()
{
    if (traceParser())
        vcdrTrace("vcd_stimulate() TBD\n");
    return 0;
}

// Reads a whole file and returns the error code, 0 for none. A shutdown callback ends every call,
// even when no file was opened.
int vcdrFileRead(const char* path, int noCase, int lenient)
{
    bool tr = vcdrTraceLevel() & VCDR_TR_CALLS;
    if (tr)
        vcdrTraceEnter("vcdrFileRead");
    vcdrClearError();
    bool opened = false;
    if (vcdFileIsOpen()) {
        // Called from inside a callback: the file being read stays with its reader.
        vcdrReportError(VCDR_FILE_IS_OPEN_ERROR, "!vcdFileIsOpen()", 2809);
    } else if (vcdFileOpen(path)) {
        // Remembers that this call owns the file, so a nested call does not close the outer
        // reader's file below.
        opened = true;
        s_reader.phase = kPhaseHeader;
        s_reader.lenient = lenient != 0;
        vcdrSetNoCase(noCase != 0);
        bool values = false;
        for (;;) {
            int r = readDeclCmd();
            if (r == TOK_ENDDEFINITIONS) {
                // Declaration errors let the definitions be read to the end, but the values
                // section is entered only if none is pending.
                values = vcdrGetErrorCode() == 0;
                break;
            }
            // A stop requested by the client ends the read without setting an error.
            if (r == VCDR_TOK_STOP)
                break;
            if (r == TOK_ERROR) {
                vcdrSetErrorCode(VCDR_CLIENT_ERROR);
                break;
            }
        }
        // Large plain value sections are tokenised on a thread of their own; whatever it
        // does not take (an unusual line, an error, the end) comes back here.
        if (values)
            values = vcdrReadValuesThreaded(noCase != 0);
        while (values) {
            int r = readSimCmd();
            if (r == VCDR_TOK_EOF || r == VCDR_TOK_STOP || r == TOK_ERROR)
                break;
        }
    }
    // Sent while the file is still open, before it is closed below.
    sendShutdown();
    if (opened)
        vcdFileClose();
    // Read last, so that errors set during shutdown or closing are included.
    int code = vcdrGetErrorCode();
    if (tr) {
        vcdrTrace("  returning code %s\n", vcdrErrorName(code));
        vcdrTraceLeave(INT_MIN);
    }
    return code;
}

// Returns the reader to its starting state, with callback, handlers, event marks and file kind all
// cleared. An open file is closed first.
void vcdrResetState()
{
    if (vcdFileIsOpen())
        vcdFileClose();
    s_reader = VcdrReader{};
    // Must follow the assignment above: with no handlers left, it sets the direct-call pointer to
    // null.
    directCallsChanged();
    vcdrClearTokens();
    vcdrClearError();
    vcdrSetNoCase(false);
    vcdrTraceReset();
    vcdrReadThreadReset();
}

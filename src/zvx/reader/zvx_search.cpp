// Searches over logged data (see zvx_search.h): registration of the match test, the count
// check, forward reads and the backward walk between checkpoints.
#include "zvx/reader/zvx_search.h"

#include "types/type_desc.h"
#include "types/valtostr.h"
#include "hdlvalue/vreg_convert.h"
#include "zvx/format/zvx_assert_state.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_msg.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_text_cb.h"
#include "zvx/reader/zvx_values.h"
#include "zvx/reader/zvx_virtual.h"
#include "zvx/reader/zvx_virtual_internal.h"

#include <tcl.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Internal flags.
constexpr uint32_t kBackward = 0x1;
// These bits decide how matchTest() judges a notice. They belong to the whole search, so all its
// registrations are judged by the same rule.
constexpr uint32_t kRising = 0x2;
constexpr uint32_t kFalling = 0x4;
constexpr uint32_t kValue = 0x8;
constexpr uint32_t kExpr = 0x10;
// Set while a match has been seen but not yet counted. matchTest() sets it and settle() clears it.
constexpr uint32_t kPending = 0x20;
constexpr uint32_t kDelta = 0x40;
constexpr uint32_t kVirtualEvent = 0x80;
constexpr uint32_t kVirtualFunction = 0x100;
constexpr uint32_t kStartCounts = 0x200;
constexpr uint32_t kRecordOnly = 0x400;
// All bits that need more than the arrival of an event: every flag above except kBackward,
// kPending and kDelta. With none of them set, any event matches and start notices do not.
constexpr uint32_t kTestFlags = 0x79e;

constexpr int kServiceEvery = 16384;
constexpr int kTextRadixBit = 0x100;

constexpr int kAccNamedEvent = 280;
constexpr int kAccEEventVar = 2113;
constexpr int kVirtualFunctionKind = 2002;
constexpr int kVirtualEventKind = 2004;

// Shared by all searches. It is raised by zvxSearchInterrupt(), possibly from an event handler
// that countCheck() runs, and is cleared when a search begins.
bool g_interrupt = false;
int g_checks = 0;

struct State;

// One watched thing: a symbol (with its handle and previous value), an expression, or the
// message channel.
struct Registration {
    State* st = nullptr;
    ZvxObj* sym = nullptr;
    ZvxValueId* vid = nullptr;
    bool ownsVid = false;
    void* expr = nullptr;          // a condition's compiled expression
    ZvxValueId* result = nullptr;  // evaluation result of an expression or virtual
    bool ownsResult = false;
    std::vector<unsigned char> previous;
};

// Working state of one search, handed to the callbacks by address. The pend fields hold the match
// waiting to be judged, the last fields the latest match counted, and start with startDelta the
// instant whose matches are normally left out.
struct State {
    ZvxPackId* pack = nullptr;
    uint32_t flags = 0;
    ZvxValueId* target = nullptr;      // value searches: the parsed target
    const char* targetText = nullptr;  // value searches: the stripped text
    bool assertion = false;
    bool textCompare = false;
    int64_t pendTime = 0;
    int32_t pendDelta = 0;
    int64_t lastTime = 0;
    int32_t lastDelta = 0;
    int64_t start = 0;
    int32_t startDelta = 0;
    int64_t limit = 0;
    int32_t count = 0;
    int32_t wanted = 0;
    int rc = 0;  // an error recorded by a callback
    // Held by pointer because the callbacks keep the address of each Registration, which must not
    // move when the vector grows.
    std::vector<std::unique_ptr<Registration>> regs;
};

int answer() { return g_interrupt ? ZVX_STOP_SCAN : ZVX_CONTINUE_SCAN; }

// Cuts a time into the two 32-bit halves the read calls take: 0x100000002 becomes low 2 and high
// 1.
void split(int64_t t, uint32_t* low, uint32_t* high)
{
    const auto u = static_cast<uint64_t>(t);
    *low = static_cast<uint32_t>(u);
    *high = static_cast<uint32_t>(u >> 32);
}

// Whether an expression or virtual result counts as true: greater than 0 (for logic
// values: a 1).
bool positive(const ZvxValueId* v)
{
    const type_desc* td = v && v->valueDesc ? v->valueDesc->td : nullptr;
    if (!td || !v->buffer)
        return false;
    const void* b = v->buffer;
    switch (td_storage_kind(td)) {
    case TD_REG:
    case TD_BIT: return vl_value_truth(b, td) == 1;
    case TD_ENUM: {
        const uint8_t c = *static_cast<const uint8_t*>(b);
        // In std_ulogic, positions 3 and 7 are '1' and 'H', the strong and the weak one. Other
        // enumerations count as true from their second literal on.
        if (td_is_std_ulogic(td))
            return c == 3 || c == 7;
        return c > 0;
    }
    case TD_NET: {
        const uint8_t code = zvxNetByteCode(*static_cast<const uint8_t*>(b));
        return code == 3 || code == 7;
    }
    case TD_FLOAT:
    case TD_REAL: {
        double d = 0;
        // Copied out instead of read through a cast pointer, since the buffer is raw bytes with no
        // promised alignment. A NaN compares false and so is not a match.
        std::memcpy(&d, b, sizeof d);
        return d > 0;
    }
    case TD_TIME: {
        int64_t t = 0;
        std::memcpy(&t, b, sizeof t);
        return t > 0;
    }
    case TD_SCALAR:
    case TD_INTEGER: {
        int32_t i = 0;
        std::memcpy(&i, b, sizeof i);
        return i > 0;
    }
    default: return false;
    }
}

// Tells whether a rising or falling search makes sense for the type. For other types setUpEvent()
// leaves the edge flags unset, and any event matches.
bool edgeCapable(const type_desc* td)
{
    if (!td)
        return false;
    switch (td_storage_kind(td)) {
    case TD_SCALAR:
    case TD_INTEGER:
    case TD_FLOAT:
    case TD_REAL:
    case TD_ENUM:
    case TD_TIME:
    case TD_REG:
    case TD_BIT:
    case TD_NET: return true;
    default: return false;
    }
}

// Saves the current value as the baseline for the next comparison, taking the evaluation result in
// preference to the symbol's handle. Without a buffer or a known size the old baseline stays.
void keepPrevious(Registration* r)
{
    ZvxValueId* v = r->result ? r->result : r->vid;
    if (!v || !v->buffer)
        return;
    const int size = zvxuValueBufferSize(v->symbol, v->valueDesc ? v->valueDesc->td : nullptr);
    if (size <= 0)
        return;
    r->previous.assign(static_cast<const unsigned char*>(v->buffer),
                       static_cast<const unsigned char*>(v->buffer) + size);
}

// Evaluates a condition's expression, or a virtual symbol's own, at the pack's position
// into the registration's result handle; false after recording code 14.
bool evaluate(Registration* r, void* expr, const char* what, int64_t t, int32_t d)
{
    ZvxValueTextSeams* ts = zvxValueTextSeams();
    // A condition has no symbol to take a type from, so its result handle is made from the
    // expression's own result type on first use and then reused by later notices.
    if (!r->result && ts->exprResultType && expr) {
        r->result = zvxValueTypedCreate(ts->exprResultType(expr));
        r->ownsResult = r->result != nullptr;
    }
    uint32_t low = 0, high = 0;
    split(t, &low, &high);
    int rc = 0;
    if (!r->result)
        rc = zvxReportError(14, "no value to evaluate into");
    else if (r->sym)
        rc = zvxVirtualEval(r->sym, t, d, 0, r->result);
    else if (expr && ts->evalExpr)
        rc = ts->evalExpr(expr, low, high, d, r->result);
    else
        rc = zvxReportError(14, "waveform expressions are not available");
    if (rc == 0)
        return true;
    // The text is copied before the next report, which may replace the message it points to. The
    // what argument is used as a format and needs one %s for this text.
    const std::string text = zvxErrorMessage() ? zvxErrorMessage() : "";
    r->st->rc = zvxReportError(14, what, text.c_str());
    return false;
}

void* virtualExpr(ZvxObj* sym)
{
    return ObjClassIn(sym, ZVX_CLASS_VIRTUAL_EXPR) ? static_cast<ZvxVExprObj*>(sym)->expr : nullptr;
}

// The event function of every registration.
int matchTest(void* data, int reason)
{
    auto* r = static_cast<Registration*>(data);
    State* st = r->st;
    if (reason != ZVX_STARTLOG && reason != ZVX_EVENT)
        return ZVX_CONTINUE_SCAN;
    // One match per step is enough: until settle() has counted the pending one, further notices
    // are not tested. Several signals of a group changing together therefore count as one match.
    if (st->flags & kPending)
        return answer();
    bool match = false;
    if (st->flags & kTestFlags) {
        int64_t t = 0;
        int d = 0;
        zvxPackGetTime(st->pack, &t);
        zvxPackGetDelta(st->pack, &d);
        const bool startNotice = reason == ZVX_STARTLOG;
        // With this flag the start notice is a match in itself, before any value, edge or
        // expression is looked at.
        if (startNotice && (st->flags & kStartCounts)) {
            match = true;
        } else if (st->flags & kRecordOnly) {
            st->pendTime = t;
            st->pendDelta = d;
            return answer();
        } else if (st->flags & kExpr) {
            // A failed evaluation has already stored its code in the state. The scan stops here,
            // and zvxiSearch() returns that code once the read is over.
            if (!evaluate(r, r->expr, "Error in searching on expression condition: %s", t, d))
                return ZVX_STOP_SCAN;
            // A condition is tested by level and not by change: each notice at which it is true is
            // a match, including the start notice, which settle() then normally leaves out.
            match = positive(r->result);
        } else if (st->flags & (kVirtualEvent | kVirtualFunction)) {
            if (!evaluate(r, virtualExpr(r->sym), "Error in searching on virtual function: %s", t, d))
                return ZVX_STOP_SCAN;
            if (st->flags & kVirtualEvent) {
                match = positive(r->result);
            } else {
                // A virtual function matches when its result differs from the one before. The
                // start notice, or the first notice with no baseline, only supplies the value to
                // compare with.
                match = !startNotice && !r->previous.empty() &&
                        zvxValueIdDiffers(r->result, r->previous.data()) == 1;
                keepPrevious(r);
            }
        } else if (st->flags & kValue) {
            // A virtual function's handle holds its value only once evaluated.
            const int kind = r->sym ? ObjGetKind(r->sym) : 0;
            if ((kind == kVirtualFunctionKind || kind == kVirtualEventKind) &&
                !evaluate(r, virtualExpr(r->sym), "Error in searching on virtual function: %s", t, d))
                return ZVX_STOP_SCAN;
            // The three comparisons follow the choice made in setUpValue(): assertion state by
            // label, text against the stripped target, or value against the parsed target.
            if (st->assertion)
                match = zvxValueIdEnumContains(r->vid, st->targetText) == 1;
            else if (st->textCompare)
                match = zvxValueIdTextEquals(r->vid, st->targetText) == 1;
            else
                match = zvxValueIdMatches(r->vid, st->target) == 1;
        } else if (st->flags & (kRising | kFalling)) {
            // An edge needs a value before it, so the start notice only sets the baseline.
            if (!startNotice && !r->previous.empty()) {
                const int64_t e = zvxValueIdEdge(r->vid, r->previous.data(), (st->flags & kFalling) ? 1 : 0);
                match = static_cast<uint32_t>(e) != 0;
            }
            keepPrevious(r);
        } else {
            match = !startNotice;
        }
        if (match) {
            st->pendTime = t;
            st->pendDelta = d;
        }
    } else {
        match = reason == ZVX_EVENT;
        if (match) {
            zvxPackGetTime(st->pack, &st->pendTime);
            int d = 0;
            zvxPackGetDelta(st->pack, &d);
            st->pendDelta = d;
        }
    }
    if (match)
        st->flags |= kPending;
    return answer();
}

int messageMatch(uint32_t, uint32_t, int32_t, int32_t, int32_t, const char*, const char*, ZvxMsgArg*,
                 void* data)
{
    return matchTest(data, ZVX_EVENT);
}

// Counts a pending match by the rule of the search's start.
void settle(State* st)
{
    if (!(st->flags & kPending))
        return;
    if (st->pendTime != st->start || (st->flags & kStartCounts) ||
        ((st->flags & kDelta) && st->pendDelta != st->startDelta)) {
        st->count++;
        st->lastTime = st->pendTime;
        st->lastDelta = st->pendDelta;
    }
    st->flags &= ~kPending;
}

// Runs as the time or delta callback and counts the match left by the notices before it. A match
// in the last step of a read has no later callback, so the callers of readWindow() call settle()
// once more.
int countCheck(void* data, uint32_t, uint32_t, int32_t)
{
    auto* st = static_cast<State*>(data);
    settle(st);
    if (++g_checks >= kServiceEvery) {
        g_checks = 0;
        // Keeps a user interface alive (it may set the interrupt switch); never waits.
        Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT);
    }
    // A recorded error goes first and stops the scan whatever the count and direction.
    if (st->rc)
        return ZVX_STOP_SCAN;
    // A backward search does not stop at the wanted count: it needs the last match of the window,
    // which is known only when the whole window has been read.
    if ((!(st->flags & kBackward) && st->count >= st->wanted) || g_interrupt)
        return ZVX_STOP_SCAN;
    return ZVX_CONTINUE_SCAN;
}

Registration* newReg(State& st, ZvxObj* sym)
{
    st.regs.push_back(std::make_unique<Registration>());
    Registration* r = st.regs.back().get();
    r->st = &st;
    r->sym = sym;
    return r;
}

// A handle for a symbol: the given one, or a new one (32 when none can be made). A virtual
// function or event evaluates into its own handle.
int handleFor(Registration* r, ZvxValueId* given)
{
    // A handle passed in by the caller stays the caller's; only one created here is marked as
    // owned and destroyed by release().
    const int kind = ObjGetKind(r->sym);
    const bool virtualExpr = kind == kVirtualFunctionKind || kind == kVirtualEventKind;
    if (given) {
        r->vid = given;
        if (virtualExpr)
            r->result = given;
        return 0;
    }
    r->vid = virtualExpr ? zvxVirtualValueId(r->st->pack, r->sym) : zvxValueCreate(r->sym);
    if (virtualExpr)
        r->result = r->vid;
    if (!r->vid)
        return zvxReportError(32, "zvxiSearch: cannot search a signal not logged");
    r->ownsVid = true;
    return 0;
}

// Path expressions have their own call for adding an event callback; both routes lead to
// matchTest() with the registration as its data.
int registerSymbol(State& st, Registration* r, int request)
{
    if (ObjIsPathExpr(r->sym))
        return zvxAppendWaveEventCB(st.pack, r->sym, r->vid, request, matchTest, r);
    return zvxAddSignalEventCB(st.pack, r->sym, r->vid, request, matchTest, r);
}

// Sets up a search for one value. The stripped text is kept in the caller's string because the
// state holds a pointer into it, so that string must outlive the read.
int setUpValue(State& st, ZvxObj* sym, ZvxValueId* vid, const char* text, std::string& stripped, int request)
{
    type_desc* td = ObjGetTypeDesc(sym);
    if (!td)
        return zvxReportError(21, "Signal %s is corrupted",
                              sym->name && *sym->name ? sym->name : "<unnamed>");
    stripped = text;
    zvxStripEnclosing(stripped.data());
    // Stripping shortens the text in place but leaves the string's length as it was, so the length
    // is set from the terminator before the pointer is taken.
    stripped.resize(std::strlen(stripped.c_str()));
    st.targetText = stripped.c_str();
    const int kind = ObjGetKind(sym);
    st.assertion = kind == 1600 || kind == 1601 || kind == 1615 || kind == 1625;
    if (st.assertion) {
        if (!zvxIsAssertStateLabel(st.targetText))
            return zvxReportError(14, "zvxSearch: target constant value \"%s\" is of incompatible type",
                                  st.targetText);
    } else if (valtostr_get_default_format() & kTextRadixBit) {
        // When this bit is set in the default format, values are compared as text and the target
        // is not parsed, so a target that does not fit the type is not rejected here.
        st.textCompare = true;
    } else {
        st.target = zvxValueIdFromText(st.pack, td, st.targetText);
        if (!st.target)
            return zvxReportError(14, "zvxSearch: target constant value \"%s\" is of incompatible type",
                                  st.targetText);
    }
    Registration* r = newReg(st, sym);
    if (const int rc = handleFor(r, vid))
        return rc;
    st.flags |= kValue;
    return registerSymbol(st, r, request);
}

int setUpCondition(State& st, const char* text, int request)
{
    ZvxVirtualExprSeams* seams = zvxVirtualExprSeams();
    void* expr = seams->createExpr ? seams->createExpr(nullptr, text) : nullptr;
    if (!expr) {
        // A code already recorded by the expression parser is returned as it is; the general
        // message is used only when there is none.
        const int code = zvxLastErrorCode();
        return code ? code
                    : zvxReportError(14, "Error in searching on expression condition: %s",
                                     "expressions are not available");
    }
    // The registration takes over the expression before the callback is added, so release() drops
    // it even if adding the callback fails.
    Registration* r = newReg(st, nullptr);
    r->expr = expr;
    st.flags |= kExpr;
    ZvxValueId* vid = nullptr;
    const int rc = zvxAddExprEventCB(st.pack, expr, &vid, request, matchTest, r);
    if (vid) {
        r->result = vid;
        r->ownsResult = true;
    }
    return rc;
}

int setUpEvent(State& st, ZvxObj* sym, ZvxValueId* vid, int publicFlags, int request)
{
    const int kind = ObjGetKind(sym);
    type_desc* td = ObjGetTypeDesc(sym);
    // The two event kinds may lack a type, as they have no value to compare; any other symbol
    // without one is refused.
    if (!td && kind != kAccNamedEvent && kind != kAccEEventVar)
        return zvxReportError(3, "zvxiSearch: missing symbolId");
    Registration* r = newReg(st, sym);
    if (kind == kVirtualEventKind)
        st.flags |= kVirtualEvent;
    // A virtual function is judged by whether its result changes, so the requested edges are
    // ignored for it.
    if (kind == kVirtualFunctionKind)
        st.flags |= kVirtualFunction;
    else if (edgeCapable(td) && (publicFlags & 3)) {
        if (publicFlags & ZVX_SEARCH_RISING)
            st.flags |= kRising;
        if (publicFlags & ZVX_SEARCH_FALLING)
            st.flags |= kFalling;
    }
    if (const int rc = handleFor(r, vid))
        return rc;
    return registerSymbol(st, r, request);
}

int setUpGroup(State& st, ZvxSymbolList* list, int request)
{
    // Entries that resolve to no symbol are skipped. The first failure ends the setup, and the
    // registrations made so far are cleaned up by zvxiSearch().
    for (ZvxSymbolList* n = list; n; n = n->next) {
        ZvxObj* sym = ObjResolveLink(n->symbol);
        if (!sym)
            continue;
        if (ObjGetKind(sym) == kVirtualEventKind)
            st.flags |= kVirtualEvent;
        Registration* r = newReg(st, sym);
        if (const int rc = handleFor(r, nullptr))
            return rc;
        if (const int rc = registerSymbol(st, r, request))
            return rc;
    }
    return 0;
}

void release(State& st)
{
    for (auto& r : st.regs) {
        if (r->ownsVid)
            zvxValueDestroy(r->vid);
        // For virtual symbols the result and the symbol's handle are the same object, which must
        // not be destroyed twice.
        if (r->ownsResult && r->result != r->vid)
            zvxValueDestroy(r->result);
        // The expression's inputs hold references on their symbols: they go with it.
        zvxVirtExprDrop(r->expr);
    }
    st.regs.clear();
    if (st.target)
        zvxValueDestroy(st.target);
    st.target = nullptr;
}

// The channel whose checkpoints guide the backward walk: the first channel source of the
// pack that has any.
ZvxChannel* checkpointChannel(ZvxPackId* pack)
{
    for (ZvxSource* s = pack->myipack ? pack->myipack->sources : nullptr; s; s = s->next) {
        if (s->kind != ZVX_SOURCE_CHANNEL)
            continue;
        auto* ch = static_cast<ZvxChannel*>(s->word);
        if (ch && ch->newest)
            return ch;
    }
    return nullptr;
}

// Strictly earlier by time, then by delta, so a checkpoint exactly at the current position does
// not qualify.
bool before(const ZvxCheckpt* cp, int64_t t, int32_t d)
{
    return cp->time < t || (cp->time == t && cp->delta < d);
}

// The end delta is the largest possible, so all deltas at the end time belong to the window.
int readWindow(State& st, int64_t from, int32_t fromDelta, int64_t to)
{
    uint32_t sl = 0, sh = 0, el = 0, eh = 0;
    split(from, &sl, &sh);
    split(to, &el, &eh);
    return zvxReadDataOverRange(st.pack, sl, sh, fromDelta, el, eh, 0x7fffffff, nullptr, nullptr, nullptr);
}

// Wanted times, the previous match before the current position.
int searchBackward(State& st)
{
    int64_t curTime = st.start;
    int32_t curDelta = st.startDelta;
    int found = 0;
    // Matches at a window's first instant are counted by the next, wider window; the start
    // notice of a window is never a match of its own.
    st.flags &= ~kStartCounts;
    while (found < st.wanted && !g_interrupt && !st.rc) {
        // The next window would end one time unit before the current position; if that lies below
        // the limit, there is nothing left to read.
        if (curTime - 1 < st.limit)
            break;
        ZvxChannel* ch = checkpointChannel(st.pack);
        const ZvxCheckpt* cp = ch ? ch->newest : nullptr;
        while (cp && !before(cp, curTime, curDelta))
            cp = cp->older;
        bool matched = false;
        for (;;) {
            int64_t from = cp ? cp->time : 0;
            int32_t fromDelta = cp ? cp->delta : 0;
            // The window never reaches below the limit. Once it has been cut to the limit, the
            // delta of the checkpoint no longer applies.
            if (st.limit > from) {
                from = st.limit;
                fromDelta = 0;
            }
            // settle() compares with these fields, so they must follow the window and not the
            // position the user started from.
            st.start = from;
            st.startDelta = fromDelta;
            st.count = 0;
            st.flags &= ~kPending;
            // A window's first values are its own start: no previous value carries over
            // from a later window.
            for (auto& r : st.regs)
                r->previous.clear();
            const int rc = readWindow(st, from, fromDelta, curTime - 1);
            settle(&st);
            if (rc)
                return rc;
            if (st.rc || g_interrupt)
                break;
            if (st.count > 0) {
                matched = true;
                break;
            }
            // The window already begins at the limit, so widening it would read the same range
            // again.
            if (from <= st.limit)
                break;
            const int64_t at = cp ? cp->time : 0;
            // Checkpoints can share a time and differ only in delta. Skipping all of them makes
            // the next window start at an earlier time, so each round widens it.
            while (cp && cp->time >= at)
                cp = cp->older;
            if (!cp && from == 0)
                break;
        }
        if (!matched)
            break;
        ++found;
        // The match becomes the new position, and the next round looks for the one before it.
        curTime = st.lastTime;
        curDelta = st.lastDelta;
    }
    // The per-window count is replaced by the number of matches found. The last fields then hold
    // the earliest match reached, or the start position when there was none.
    st.count = found;
    st.lastTime = curTime;
    st.lastDelta = curDelta;
    return 0;
}

}  // namespace

void zvxSearchStateReset()
{
    g_interrupt = false;
    g_checks = 0;
}

extern "C" {

// Returns the earlier state as 0 or 1. A search in progress stops at its next notice or check;
// calling this before a search has no effect on it, since zvxiSearch() clears the switch.
int zvxSearchInterrupt()
{
    const int previous = g_interrupt ? 1 : 0;
    g_interrupt = true;
    return previous;
}

int zvxSearchResume()
{
    const int previous = g_interrupt ? 1 : 0;
    g_interrupt = false;
    return previous;
}

// Removes one matching pair of quotes, braces or parentheses in place, and only one: {(a)} becomes
// (a). A bare pair becomes the empty string, and unmatched ends are left alone.
char* zvxStripEnclosing(char* text)
{
    if (!text)
        return text;
    const size_t n = std::strlen(text);
    // With a single character the first and last are the same one, so a lone quote would otherwise
    // pass as a pair.
    if (n < 2)
        return text;
    const char first = text[0], last = text[n - 1];
    if ((first == '"' && last == '"') || (first == '{' && last == '}') || (first == '(' && last == ')')) {
        std::memmove(text, text + 1, n - 2);
        text[n - 2] = '\0';
    }
    return text;
}

// Common engine of all searches: it resets the pack, registers what to watch, reads the data
// forward or in backward windows, then writes the results and cleans up. After the setup, each way
// out resets the pack before releasing the state.
int zvxiSearch(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, const char* valueText,
               ZvxSymbolList* symbolList, int64_t start, int startDelta, int wanted, int flags, int, int,
               int64_t* foundTime, int* foundDelta, int* foundCount, int64_t* limit)
{
    if (!pack)
        return zvxReportError(3, "zvxiSearch: NULL argument: packId");
    if (pack->magic != ZVX_PACK_MAGIC)
        return zvxReportError(12, "ZvxPackId does not point to a valid ZVX Pack.");
    symbol = ObjResolveLink(symbol);
    if (const int rc = zvxPackReset(pack))
        return rc;
    g_interrupt = false;
    State st;
    st.pack = pack;
    // Negative start values are treated as 0.
    st.start = start < 0 ? 0 : start;
    st.startDelta = startDelta < 0 ? 0 : startDelta;
    st.wanted = wanted;
    if (flags & ZVX_SEARCH_DELTA)
        st.flags |= kDelta;
    if (flags & ZVX_SEARCH_BACKWARD)
        st.flags |= kBackward;
    if (flags & ZVX_SEARCH_START_COUNTS)
        st.flags |= kStartCounts;
    if (flags & ZVX_SEARCH_RECORD_ONLY)
        st.flags |= kRecordOnly;
    // A delta search wants a notice for each delta, while other searches are notified once values
    // have settled for the time step.
    const int request = (flags & ZVX_SEARCH_DELTA) ? ZVX_REQUEST_DELTA : ZVX_REQUEST_POSTPONED;

    std::string stripped;
    int rc = 0;
    if (flags & ZVX_SEARCH_MESSAGES) {
        ZvxFile* f = zvxActiveViewableDataset();
        Registration* r = newReg(st, nullptr);
        // With no active dataset or no message callback, the search ends with 0 and leaves the
        // caller's outputs untouched.
        if (!f || zvxAddMsgCB(pack, f, messageMatch, r) != 0) {
            zvxPackReset(pack);
            release(st);
            return 0;
        }
    } else if (symbol && valueText) {
        // The order of these tests decides the kind of search: text with a symbol is a value to
        // match, and text alone is a condition.
        rc = setUpValue(st, symbol, valueId, valueText, stripped, request);
    } else if (valueText) {
        rc = setUpCondition(st, valueText, request);
    } else if (symbolList) {
        rc = setUpGroup(st, symbolList, request);
    } else if (symbol) {
        rc = setUpEvent(st, symbol, valueId, flags, request);
    } else {
        rc = zvxReportError(3, "zvxiSearch: missing symbolId");
    }
    if (rc) {
        zvxPackReset(pack);
        release(st);
        return rc;
    }

    // The limit is the far end in the direction of the search: the last time for a forward search
    // and the earliest for a backward one. By default these are the end time of the pack and 0.
    if (limit)
        st.limit = *limit;
    else if (!(st.flags & kBackward))
        zvxPackGetEndTime(pack, &st.limit);
    else
        st.limit = 0;

    // Only one of the two callbacks is given, so matches are settled per time step or per delta,
    // but never both.
    if ((rc = zvxAddTimeDeltaCB(pack, (st.flags & kDelta) ? nullptr : countCheck,
                                (st.flags & kDelta) ? countCheck : nullptr, &st)) != 0) {
        zvxPackReset(pack);
        release(st);
        return rc;
    }
    if (st.flags & kBackward) {
        rc = searchBackward(st);
    } else if (st.limit > st.start || (st.limit == st.start && startDelta != 0x7fffffff)) {
        // A window of a single instant is still read when its start delta leaves room for later
        // deltas; with the largest delta there is nothing after it.
        rc = readWindow(st, st.start, st.startDelta, st.limit);
        settle(&st);
    }
    if (!rc)
        rc = st.rc;
    // A count of -1 tells the caller that the search was interrupted. The time and delta of the
    // last match counted before that are still given, if there was one.
    if (foundCount)
        *foundCount = g_interrupt ? -1 : st.count;
    if (st.count > 0) {
        if (foundTime)
            *foundTime = st.lastTime;
        if (foundDelta)
            *foundDelta = st.lastDelta < 0 ? 0 : st.lastDelta;
    }
    // The search's registrations go before the handles they write into.
    zvxPackReset(pack);
    release(st);
    return rc;
}

int zvxSearchForSignalEvent(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, int64_t start,
                            int startDelta, int wanted, int flags, int64_t* foundTime, int* foundDelta,
                            int* foundCount, int64_t* limit)
{
    if (!symbol)
        return zvxReportError(3, "zvxSearchForSignalEvent: missing symbolId.\n");
    return zvxiSearch(pack, symbol, valueId, nullptr, nullptr, start, startDelta, wanted, flags, 0, 0,
                      foundTime, foundDelta, foundCount, limit);
}

int zvxSearchForSignalValue(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, const char* valueText,
                            int64_t start, int startDelta, int wanted, int flags, int64_t* foundTime,
                            int* foundDelta, int* foundCount, int64_t* limit)
{
    // Without this check a missing symbol would not fail: zvxiSearch() would take the text as a
    // condition.
    if (!symbol)
        return zvxReportError(3, "zvxSearchForSignalValue: missing symbolId.\n");
    // A missing text would likewise turn the call into a plain event search on the symbol.
    if (!valueText)
        return zvxReportError(3, "zvxSearchForSignalValue: missing valueExprString.\n");
    return zvxiSearch(pack, symbol, valueId, valueText, nullptr, start, startDelta, wanted, flags, 0, 0,
                      foundTime, foundDelta, foundCount, limit);
}

int zvxSearchForCondition(ZvxPackId* pack, const char* exprText, int64_t start, int startDelta, int wanted,
                          int flags, int64_t* foundTime, int* foundDelta, int* foundCount, int64_t* limit)
{
    // Checked here so that the message names the missing expression and not a symbol, which this
    // call never takes.
    if (!exprText)
        return zvxReportError(3, "zvxSearchForCondition: missing exprString.\n");
    return zvxiSearch(pack, nullptr, nullptr, exprText, nullptr, start, startDelta, wanted, flags, 0, 0,
                      foundTime, foundDelta, foundCount, limit);
}

int zvxSearchForGroupEvents(ZvxPackId* pack, ZvxSymbolList* symbolList, int64_t start, int startDelta,
                            int wanted, int flags, int64_t* foundTime, int* foundDelta, int* foundCount,
                            int64_t* limit)
{
    // An empty list is the null pointer, so it is refused here instead of giving a search with
    // nothing to watch.
    if (!symbolList)
        return zvxReportError(3, "zvxSearchForGroupEvents: missing symbolListId.\n");
    return zvxiSearch(pack, nullptr, nullptr, nullptr, symbolList, start, startDelta, wanted, flags, 0, 0,
                      foundTime, foundDelta, foundCount, limit);
}

// No symbol, text or list is passed; the added flag alone selects the message channel, and
// zvxiSearch() tests it before the other kinds.
int zvxSearchForMessage(ZvxPackId* pack, int64_t start, int startDelta, int wanted, int flags,
                        int64_t* foundTime, int* foundDelta, int* foundCount, int64_t* limit)
{
    return zvxiSearch(pack, nullptr, nullptr, nullptr, nullptr, start, startDelta, wanted,
                      flags | ZVX_SEARCH_MESSAGES, 0, 0, foundTime, foundDelta, foundCount, limit);
}

}  // extern "C"

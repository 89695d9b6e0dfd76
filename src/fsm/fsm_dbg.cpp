// Debug flags (the dbg subcommand), trace dumps of the netlist and the page checks.
#include "fsm/fsm_dbg.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fsm/fsm_core.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_id.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_trap.h"
#include "fsm/fsm_txtbuf.h"

namespace {

// Sets debug options from the words of a subcommand, writes netlists to the trace log, and
// verifies that netlists and wire lists are consistent. ParseDbgFlags looks each word up in three
// tables and stores the outcome in the debugWords and debugValues of a PropertyBlock, or runs an
// action. The dump functions read two of those values back through the GenContext to choose how
// flag words are printed. The checks stop at the first mismatch through FsmLog_fatal, though
// CheckWireSequence can hand its message back in a buffer instead. The pointer text ring and the
// page number switch are static state shared by all callers.
struct BitFlag {
    const char* name;
    // Index into debugWords. The table uses groups 0 to 8, so debugWords needs at least nine
    // words.
    int group;
    // A mask, not a bit position: "-trjoin" ORs 0x8 into debugWords[1], and "-no-trjoin" clears
    // that same bit.
    uint32_t bit;
    const char* help;
};

// Row order is also the order of the help listing and of the suggestions for an unknown flag. A
// name must begin with "-", because the "-no-" form is looked up with its dash kept.
constexpr BitFlag bit_flags[] = {
    {"-drawbbox", 0, 0x1, "- Draw component bounding boxes"},
    {"-drawfeed", 0, 0x1000, "- Draw FeedThrough"},
    {"-atincrpos", 0, 0x800, "- Autotest increment position"},
    {"-printlongfm", 0, 0x200, "- Print all objects in long format"},
    {"-dumptclpage", 0, 0x400, "- Dump the page as tcl list after page split"},
    {"-nosplit", 0, 0x1000, "- Disable page splitting"},
    {"-validate", 1, 0x20, "- Add DB validation checkes, abort on error"},
    {"-trcompalloc", 1, 0x1, "- Trace CompAlloc"},
    {"-trcompupdate", 1, 0x2, "- Trace CompUpdate"},
    {"-trnetalloc", 1, 0x4, "- Trace NetAlloc"},
    {"-trjoin", 1, 0x8, "- Trace NetJoin"},
    {"-tranalyzepage", 1, 0x10, "- Analyze page netlist for errors"},
    {"-trverbose", 1, 0x200, "- Verbose logfile"},
    {"-dumppage", 1, 0x400, "- Dump Page after AnalyzePage"},
    {"-rmfeeds", 1, 0x1000, "- Remove some FeedThroughs to speedup large pages"},
    {"-trlevel", 2, 0x1, "- Trace level assignment"},
    {"-trlevelincr", 2, 0x2, "- Trace incremental level assignment"},
    {"-trlevelresult", 2, 0x8, "- Trace level assignment result"},
    {"-dumplevel", 2, 0x10, "- Dump components after level assignment"},
    {"-trishuge", 2, 0x20, "- Trace IsHuge function"},
    {"-trfitpage", 2, 0x40, "- Trace FitPage function - page width/height"},
    {"-atlevel", 2, 0x80, "- Autotest LevelAssign Result"},
    {"-pullin", 2, 0x100, "- Pull Input Connector into logic"},
    {"-compactmode", 2, 0x200, "- Use compact levelize mode"},
    {"-nocompactmode", 2, 0x400, "- Don't use compact levelize mode"},
    {"-trnest", 3, 0x1, "- Trace top/bottom pin nesting"},
    {"-trnet", 3, 0x2, "- Dump nets after net processing"},
    {"-trthread", 3, 0x4, "- Trace net thread placement"},
    {"-trpermute", 3, 0x8, "- Trace pin permutation"},
    {"-nopermute", 3, 0x200, "- Inhibit pin permutation"},
    {"-trpgnet", 3, 0x20, "- Trace power/ground net handling"},
    {"-nothread", 3, 0x10, "- Disable thread reordering"},
    {"-trcolumns", 3, 0x40, "- Trace resulting columns of PlaceNet()"},
    {"-trpermuteorder", 3, 0x80, "- Trace pin permutation order"},
    {"-trnetchannel", 3, 0x100, "- Trace net channel assignment"},
    {"-trleveltrans", 3, 0x400, "- Trace post-level transfer gate analysis"},
    {"-noleveltrans", 3, 0x800, "- Inhibit post-level transfer gate analysis"},
    {"-trfeedcreate", 3, 0x1000, "- Dump number of feeds in feedCreate"},
    {"-trmincut", 4, 0x1, "- Trace Min-Cut placement algorithm"},
    {"-trmovecomp", 4, 0x2, "- Trace Min-Cut component moves"},
    {"-trnetupdate", 4, 0x4, "- Trace Min-Cut net-crossing updates"},
    {"-trinsertgain", 4, 0x8, "- Trace component gain changes"},
    {"-trcutsizes", 4, 0x20, "- Trace sizes per level"},
    {"-trsplitsize", 4, 0x80, "- Trace sizes used in page splitting"},
    {"-trsplitonly", 4, 0x100, "- Trace only during page splitting"},
    {"-dumpplace", 4, 0x10, "- Dump results of the placement "},
    {"-dumpcut", 4, 0x40, "- Dump results of the placement after iterations"},
    {"-checkplace", 4, 0x200, "- Check placement results"},
    {"-noplacebig", 4, 0x400, "- Disable big comp placement handling"},
    {"-trbigcomp", 4, 0x800, "- Trace big comp calculations"},
    {"-trbestcomp", 4, 0x1000, "- Trace best comp"},
    {"-dumpspacey", 5, 0x40, "- Dump Nets and Comps after spacing in Y"},
    {"-dumppivot", 5, 0x20, "- Dump Nets and Components after pivoting"},
    {"-trspacey", 5, 0x1, "- Dump Nets and Components after spacing in Y"},
    {"-trspacex", 5, 0x8, "- Trace spacing in X"},
    {"-trpivot", 5, 0x2, "- Trace space Y pivoting changes"},
    {"-trbasis", 5, 0x4, "- Trace space Y basis changes"},
    {"-trpagesize", 5, 0x100, "- Trace resulting page sizes"},
    {"-skipspacey", 5, 0x10, "- Skip the jog minimization in y spacing"},
    {"-checkspacey", 5, 0x80, "- Check for negative slack value errors"},
    {"-nopermute2", 5, 0x200, "- Inhibit post space Y pin permutation"},
    {"-trsplit", 6, 0x1, "- Trace page splitting"},
    {"-trdivide", 6, 0x2, "- Trace page net splitting"},
    {"-dumpsplit2", 6, 0x4, "- Dump components with pageNumbers after comp split"},
    {"-dumpsplitcomps", 6, 0x8, "- Dump page components after page split"},
    {"-dumpsplit", 6, 0x10, "- Dump page netlists after page split"},
    {"-tranalyze", 6, 0x20, "- Analyze netlist for errors"},
    {"-trcutsize", 6, 0x40, "- Dump cut size after page splitting"},
    {"-usebisect", 6, 0x80, "- Use bisect instead of kway"},
    {"-trvconstr", 7, 0x1, "- Trace Vertical constraint graph in channels"},
    {"-trmerge", 7, 0x2, "- Trace net merging in channel routing"},
    {"-trtrack", 7, 0x4, "- Trace track assignment in channel routing"},
    {"-trchanpins", 7, 0x8, "- Trace channel pins in channel routing"},
    {"-trchannest", 7, 0x10, "- Trace node nesting order"},
    {"-trdogleg", 7, 0x20, "- Trace makeDogleg"},
    {"-trtestdescend", 7, 0x40, "- Trace testDescend"},
    {"-trsplines", 8, 0x1, "- Trace Spline heuristics"},
};

// A flag that takes the next word as its number. Unlike a bit flag it has no "-no-" form;
// DbgResetDefaults is what puts def back.
struct ValueFlag {
    const char* name;
    int index;  // into debugValues
    int32_t def;
    const char* help;
};

// A new row needs its own index inside debugValues and a def that value_ok would accept, since
// DbgResetDefaults stores def without checking it.
constexpr ValueFlag value_flags[] = {
    {"-levellimoff", dbgv_levellimoff, 3, "# : Minimum levels offset for LevelLimit"},
    {"-levellimwidth", dbgv_levellimwidth, 350, "d : Approx. Width of one level to compute LevelLimit"},
    {"-heightlimpct", dbgv_heightlimpct, 95, "% : Height limit of available"},
    {"-compcomp", dbgv_compcomp, 20, "d : Minimum Component-Component spacing"},
    {"-compnetX", dbgv_compnetX, 20, "d : Minimum Component-Net spacing in X direction"},
    {"-compnetY", dbgv_compnetY, 50, "d : Minimum Component-Net spacing in Y direction"},
    {"-netnet", dbgv_netnet, 30, "d : Minimum Net-Net spacing"},
    {"-pagestates", dbgv_pagestates, 60, "# : Most states on one page of a split machine"},
    {"-dump_compflags", dbgv_dump_compflags, 0, "x : Dump hex-defined CompFlags by name"},
    {"-dump_netflags", dbgv_dump_netflags, 0, "x : Dump hex-defined NetFlags by name"},
};

// A flag that runs something at once, at its place among the other words, so flags to its left are
// already in force and flags to its right are not.
struct Action {
    const char* name;
    // Codes 0 to 6 are passed unchanged to ModuleDebugStep, so both sides must agree on them.
    // ParseDbgFlags handles 7 and 8 itself, and these two work without a current module.
    int code;
    const char* help;
};

constexpr Action actions[] = {
    {"-do_prepare", 0, "- Call prepare() function"},
    {"-do_split", 1, "- Call split_pages() function"},
    {"-do_unsplit", 2, "- Call unsplit_pages() function"},
    {"-do_validate", 3, "- Validate the internals"},
    {"-do_generateall", 4, "- Generate all pages"},
    {"-do_dumppage", 5, "- Dump the current page"},
    {"-do_dumpall", 6, "- Dump all existing pages"},
    {"-do_closedump", 7, "- Close Dump File"},
    {"-do_reset", 8, "- Reset all debug flags to built-in defaults"},
};

// Whether name (without one leading "-") contains word (without one) or the reverse.
bool suggests(const char* name, const char* word)
{
    // Only one dash is dropped from either side. "-trnet" matches "-trnetalloc" because the name
    // contains it, and "-trpivotx" matches "-trpivot" the other way round. A lone "-" becomes an
    // empty string, which strstr finds in every name, so it matches the whole table.
    const char* n = name[0] == '-' ? name + 1 : name;
    const char* w = word[0] == '-' ? word + 1 : word;
    return std::strstr(n, w) != nullptr || std::strstr(w, n) != nullptr;
}

// Calls fn with name and help for every row of the three tables. The help listing and the
// suggestions both go through here, so a new table has to be added here to appear in either.
template <typename Fn>
void each_name(Fn fn)
{
    for (const auto& f : bit_flags)
        fn(f.name, f.help);
    for (const auto& f : value_flags)
        fn(f.name, f.help);
    for (const auto& f : actions)
        fn(f.name, f.help);
}

// Refuses values that would leave a divisor of zero in the level limit or the grid.
bool value_ok(const ValueFlag& f, uint32_t v)
{
    // The argument is unsigned, so a negative number typed by the user arrives as a large value.
    // The upper bound for -pagestates therefore also rejects negatives.
    if (f.index == dbgv_levellimwidth)
        return v != 0;
    if (f.index == dbgv_netnet)
        return v >= 2;
    if (f.index == dbgv_pagestates)
        return v >= 2 && v <= 32767;
    // The other value flags accept whatever was parsed, including 0.
    return true;
}

// Off until SetPageNumberCheck turns it on. CheckLists then also demands that a net and the comps
// it connects carry the same page number.
bool page_number_check = false;

// PointerText starts a new text only at offset 100 or below, so at least 50 bytes are left for it
// at the end of the array.
char ring[110 + 40];
int ring_pos = 0;

}  // namespace

// Clears all bit flags and gives every value flag its table default. debugValues entries that have
// no row in value_flags keep their contents.
void DbgResetDefaults(PropertyBlock* s)
{
    // The grey mode bit shares word 0 with the group 0 flags. It is saved before the loop and put
    // back afterwards, otherwise resetting the debug flags would also switch grey mode off.
    const uint32_t grey = s->debugWords[0] & fsm_greymode_bit;
    for (auto& w : s->debugWords)
        w = 0;
    s->debugWords[0] = grey;
    for (const auto& f : value_flags)
        s->debugValues[f.index] = f.def;
}

// Applies the words from left to right and returns 1 when all were accepted. It returns 0 at the
// first word that fails and does not undo earlier ones: "-trjoin -bogus" reports the unknown flag
// but leaves the join trace on. argv[0] is the command name and serves only as the prefix of
// messages.
int ParseDbgFlags(PropertyBlock* s, FsmTxtBuf* result, int argc, const char** argv, Module* module)
{
    FsmTxtBufReset(result);
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        const bool negated = std::strncmp(word, "-no-", 4) == 0;
        // Skipping three characters drops "-no" but keeps the second dash, so "-no-trnet" becomes
        // "-trnet" and can be compared with the table names. Names such as "-nosplit" lack the
        // second dash and are looked up whole.
        const char* name = negated ? word + 3 : word;
        bool done = false;
        for (const auto& f : bit_flags) {
            if (std::strcmp(f.name, name) != 0)
                continue;
            if (negated)
                s->debugWords[f.group] &= ~f.bit;
            else
                s->debugWords[f.group] |= f.bit;
            done = true;
            break;
        }
        if (done)
            continue;
        for (const auto& f : value_flags) {
            // Compares the original word, not the stripped name, so "-no-netnet" does not match
            // here. It ends as an unknown flag, with "-netnet" among the suggestions.
            if (std::strcmp(f.name, word) != 0)
                continue;
            // The next word is taken as the value whatever it looks like, even if it starts with
            // "-". Only the end of the words counts as a missing value.
            if (i + 1 >= argc) {
                FsmTxtBufPrintf(result, 200, "%.50s: flag %.50s needs value", argv[0], word);
                return 0;
            }
            // Base 0 lets the prefix choose the number system: "0x1f" is 31, "010" is 8 and "31"
            // is 31. Hexadecimal masks for the -dump_ flags therefore need their 0x. Text that
            // does not start with a number yields 0, which value_ok refuses for some flags.
            const auto v = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 0));
            if (!value_ok(f, v)) {
                FsmTxtBufPrintf(result, 200, "%.50s: bad value %.50s for %.50s", argv[0], argv[i + 1], word);
                return 0;
            }
            s->debugValues[f.index] = static_cast<int32_t>(v);
            // Steps over the value, so that the outer loop does not read it as a flag.
            ++i;
            done = true;
            break;
        }
        if (done)
            continue;
        for (const auto& a : actions) {
            if (std::strcmp(a.name, word) != 0)
                continue;
            bool ok = true;
            // Closing the trace and resetting the flags touch no module, so they are tested before
            // the check for a current module.
            if (a.code == 7) {
                FsmLog_trace_close();
            } else if (a.code == 8) {
                DbgResetDefaults(s);
            } else if (module == nullptr) {
                FsmTxtBufSet(result, "dbg : no current module");
                return 0;
            } else {
                ok = ModuleDebugStep(module, a.code);
            }
            // Flushed before ok is examined, so the trace of a failed step is written out as well.
            // No message is added here for such a failure.
            FsmLog_flush();
            if (!ok)
                return 0;
            done = true;
            break;
        }
        if (done)
            continue;
        // Help ends the parsing with 0 even though nothing went wrong, so the subcommand returns
        // false with the listing as its result. Words after the filter are ignored.
        if (std::strcmp(word, "-help") == 0) {
            const char* filter = i + 1 < argc ? argv[i + 1] : nullptr;
            FsmTxtBufReset(result);
            each_name([&](const char* n, const char* help) {
                // The filter uses the same two-way match as the suggestions: "-help pivot" lists
                // -dumppivot and -trpivot.
                if (filter != nullptr && !suggests(n, filter))
                    return;
                // The precisions limit a line to 50 characters of name and 200 of help, plus a
                // space and a newline, which fits in the 300 bytes.
                char line[300];
                std::snprintf(line, sizeof line, "%-17.50s %.200s\n", n, help);
                FsmTxtBufAppend(result, line, nullptr);
            });
            return 0;
        }
        FsmTxtBufPrintf(result, 200, "%.50s: unknown flag %.50s.", argv[0], word);
        bool first = true;
        each_name([&](const char* n, const char*) {
            if (!suggests(n, word))
                return;
            // "Try:" is written only when the first match turns up, so an error without similar
            // names ends after the "unknown flag" sentence.
            if (first)
                FsmTxtBufAppend(result, "  Try:", nullptr);
            first = false;
            FsmTxtBufAppend(result, " ", n, nullptr);
        });
        return 0;
    }
    return 1;
}

// The current module may be null. Plain flags still work then, and only the actions that need a
// module are refused.
bool FsmCmd_dbg(FsmCore* core, int argc, const char** argv)
{
    return ParseDbgFlags(&core->handle->props, &core->result, argc, argv, FsmCoreCurrent(core)) != 0;
}

// Writes flags as text into buffer, which must hold at least 256 bytes, and returns buffer. A zero
// mask gives the hex value followed by one letter per set bit; any other mask gives the names of
// the set bits it selects.
const char* CompFlagsText(uint32_t flags, uint32_t mask, char* buffer)
{
    static const char* const names[] = {"OutConn",   "InConn",   "LevelSet", "Visit", "Feed",
                                        "TopNet",    "BotNet",   "NegBasis", "RootL", "LevelBreak",
                                        "InCluster", "Latch",    "IOBuffer", "Power", "Ground",
                                        "IncrPre",   "Disabled", "Preplaced"};
    if (mask == 0) {
        int n = std::snprintf(buffer, 256, "%x", flags);
        if (flags != 0) {
            // One letter per bit, from bit 30 down to bit 0, so the string must keep its 31
            // characters. Flags 0x11 become "11:fo": bit 4 picks letters[26], bit 0 picks
            // letters[30]. Bit 31 has no letter and shows only in the hex part.
            static const char letters[] = "?NW?XPMGTRFLDyxegpulckrnbtfvsio";
            buffer[n++] = ':';
            for (int bit = 30; bit >= 0; --bit)
                if ((flags & (1u << bit)) != 0)
                    buffer[n++] = letters[30 - bit];
            buffer[n] = 0;
        }
        return buffer;
    }
    std::string out;
    // Covers the 18 bits that have names. Flags 0x13 with mask 0x3 give "OutConn|InConn"; bit 4 is
    // set but masked out. If nothing named remains, the text is empty.
    for (int bit = 0; bit < 18; ++bit)
        if ((flags & mask & (1u << bit)) != 0)
            out += std::string(names[bit]) + "|";
    // Every name was added with a "|" behind it, so the last one is cut off. The test is needed
    // because pop_back on an empty string is undefined.
    if (!out.empty())
        out.pop_back();
    std::snprintf(buffer, 256, "%s", out.c_str());
    return buffer;
}

// The counterpart of CompFlagsText for nets, with the same rules for buffer and mask but its own
// letters and names.
const char* NetFlagsText(uint32_t flags, uint32_t mask, char* buffer)
{
    if (mask == 0) {
        int n = std::snprintf(buffer, 256, "%x", flags);
        if (flags != 0) {
            // Sixteen letters for bits 15 down to 0: flags 0x81 become "81:lo". Higher bits appear
            // only in the hex part.
            static const char letters[] = "MtBugpLDlSckvsio";
            buffer[n++] = ':';
            for (int bit = 15; bit >= 0; --bit)
                if ((flags & (1u << bit)) != 0)
                    buffer[n++] = letters[15 - bit];
            buffer[n] = 0;
        }
        return buffer;
    }
    // The null entry keeps later names at their bit positions. Bit 6 has no name, and the loop
    // leaves it out even when the mask selects it.
    static const char* const names[] = {"Out",        "In",        "LevelSet", "Visit",
                                        "LevelBreak", "InCluster", nullptr,    "Latch"};
    std::string out;
    for (int bit = 0; bit < 8; ++bit)
        if (names[bit] != nullptr && (flags & mask & (1u << bit)) != 0)
            out += std::string(names[bit]) + "|";
    // net_Large is tested apart from the table, so its name comes last.
    if ((flags & mask & net_Large) != 0)
        out += "Large|";
    if (!out.empty())
        out.pop_back();
    std::snprintf(buffer, 256, "%s", out.c_str());
    return buffer;
}

// Returns text in a shared static ring, so several results can be used in one trace call without
// the caller supplying buffers. Later calls overwrite it, so it must not be stored. With texts of
// 16 characters the offsets run 0, 17, 34, 51, 68, 85; the next would be 102, so the seventh call
// starts again at 0 and replaces the first text.
const char* PointerText(const GenContext* /*ctx*/, const void* pointer)
{
    if (ring_pos > 100)
        ring_pos = 0;
    char* out = ring + ring_pos;
    const int n = std::snprintf(out, sizeof ring - ring_pos, "<%p>", pointer);
    // The extra 1 keeps the terminating zero, so the next text does not run into this one.
    ring_pos += n + 1;
    return out;
}

namespace {

// Without a context or settings the mask is 0, which makes CompFlagsText use its hex and letter
// form.
uint32_t comp_mask(const GenContext* ctx)
{
    return ctx != nullptr && ctx->settings != nullptr
               ? static_cast<uint32_t>(ctx->settings->debugValues[dbgv_dump_compflags])
               : 0;
}
uint32_t net_mask(const GenContext* ctx)
{
    return ctx != nullptr && ctx->settings != nullptr
               ? static_cast<uint32_t>(ctx->settings->debugValues[dbgv_dump_netflags])
               : 0;
}

}  // namespace

// Traces a list of strings between single quotes, with neighbours sharing a quote: a and b print
// as 'a'b'. A null list gives only the label and the pointer.
void DumpAttrTexts(const GenContext* ctx, List list, const char* label)
{
    if (list == nullptr) {
        FsmLog_trace("%s %s\n", label, PointerText(ctx, list));
        return;
    }
    std::string line;
    char head[128];
    std::snprintf(head, sizeof head, "%s %s[len=%d] '", label, PointerText(ctx, list), ListCount(list));
    line = head;
    // An estimate of the columns used by the head: 21 stands for everything after the label,
    // whatever the real length of the pointer and the count. The wrap at 80 columns is therefore
    // approximate.
    std::size_t width = std::strlen(label) + 21;
    for (int i = 0; i < ListCount(list); ++i) {
        const char* t = static_cast<const char*>(ListPtrs(list)[i]);
        const std::size_t len = std::strlen(t);
        // Breaks only between texts. The first always stays on the head line, and a text longer
        // than the line is not split.
        if (i > 0 && width + len + 1 > 80) {
            line += "\n        '";
            // Eight spaces, the opening quote and the closing quote come to ten characters,
            // counted here as nine plus the length, in keeping with the loose width.
            width = len + 9;
        } else {
            width += len + 1;
        }
        line += t;
        line += "'";
    }
    line += "\n";
    // Passed as an argument rather than as the format, because attribute texts may contain "%".
    FsmLog_trace("%s", line.c_str());
}

// The symbol may be null and then prints an empty name. fwdLink, backLink and root are shown only
// as addresses, to be matched with the address at the head of another comp's dump.
void DumpComp(const GenContext* ctx, const Comp* c, bool withAttrs, const char* label)
{
    char flags[256];
    FsmLog_trace("%s%s: Name=%s Sym=%s%s Root=%s\n", label, PointerText(ctx, c), c->name,
                 c->symbol != nullptr ? c->symbol->name : "", PointerText(ctx, c->symbol),
                 PointerText(ctx, c->root));
    FsmLog_trace("        (%ld,%ld) bbox(l=%ld t=%ld r=%ld b=%ld) flags=%s\n", static_cast<long>(c->x),
                 static_cast<long>(c->y), static_cast<long>(c->bbox.left), static_cast<long>(c->bbox.top),
                 static_cast<long>(c->bbox.right), static_cast<long>(c->bbox.bottom),
                 CompFlagsText(c->flags, comp_mask(ctx), flags));
    FsmLog_trace("        pins=%d attrs=%d level=%d gain=%d inCnt=%d inSet=%d\n", c->pinCount,
                 ListCount(c->attrs), c->level, c->gain, c->inCnt, c->inSet);
    FsmLog_trace("        fwdLink=%s backLink=%s root=%s \n", PointerText(ctx, c->fwdLink),
                 PointerText(ctx, c->backLink), PointerText(ctx, c->root));
    if (withAttrs)
        DumpAttrTexts(ctx, c->attrs, "    Attrs:");
}

void DumpNet(const GenContext* ctx, const Net* n, bool withPins, bool withAttrs, const char* label)
{
    char flags[256];
    FsmLog_trace("%s%s: Name=%s\n", label, PointerText(ctx, n), n->name);
    FsmLog_trace("        pins=%d attrs=%d flags=%s lev=%d outCnt=%d page=%d \n", ListCount(n->pinRefs),
                 ListCount(n->attrs), NetFlagsText(n->flags, net_mask(ctx), flags), n->level, n->channelCount,
                 n->pageNumber);
    if (withAttrs)
        DumpAttrTexts(ctx, n->attrs, "    Attrs:");
    if (withPins) {
        FsmLog_trace("    PinRefList %s[len=%d]:\n", PointerText(ctx, n->pinRefs), ListCount(n->pinRefs));
        for (int i = 0; i < ListCount(n->pinRefs); ++i) {
            const PinRef* r = PinRefAt(n->pinRefs, i);
            // A pin reference without a comp is printed and skipped, since the full line below
            // reads the comp's name and page number.
            if (r->comp == nullptr) {
                FsmLog_trace("        Pinref %d %s Comp=NULL Pin=%d\n", i, PointerText(ctx, r), r->pin);
                continue;
            }
            const CompPin* p = CompPinAt(r->comp, r->pin);
            // A pin index that finds no pin still gets its line, with flags 0, so a damaged
            // netlist can be dumped.
            FsmLog_trace("        Pinref %d %s Comp=%s%s#%d Pin=%d flags=%x\n", i, PointerText(ctx, r),
                         r->comp->name, PointerText(ctx, r->comp), r->comp->pageNumber, r->pin,
                         p != nullptr ? p->flags : 0);
        }
    }
}

void DumpCompList(const GenContext* ctx, List list, bool withAttrs)
{
    for (int i = 0; i < ListCount(list); ++i)
        DumpComp(ctx, ListComp(list, i), withAttrs, "Comp");
}

void DumpNetList(const GenContext* ctx, List list, bool withPins, bool withAttrs)
{
    for (int i = 0; i < ListCount(list); ++i)
        DumpNet(ctx, ListNet(list, i), withPins, withAttrs, "Net");
}

void DumpPage(const GenContext* ctx, const Page* page)
{
    FsmLog_trace("\n* DumpPage(%d) - dumping compList%s and netList%s\n\n", page->pageNumber,
                 PointerText(ctx, page->compList), PointerText(ctx, page->netList));
    DumpCompList(ctx, page->compList, true);
    DumpNetList(ctx, page->netList, true, true);
}

void DumpSymbols(const GenContext* ctx, List symbols)
{
    FsmLog_trace("\n* DumpSymbols() - dumping symbolsL%s\n\n", PointerText(ctx, symbols));
    for (int i = 0; i < ListCount(symbols); ++i) {
        const auto* s = static_cast<const Symbol*>(ListPtrs(symbols)[i]);
        FsmLog_trace("%s%s: Name=%s sflags=%x\n", "Symbol", PointerText(ctx, s), s->name, s->sflags);
        FsmLog_trace("        bbox(l=%ld t=%ld r=%ld b=%ld) flags=%x \n", static_cast<long>(s->bbox.left),
                     static_cast<long>(s->bbox.top), static_cast<long>(s->bbox.right),
                     static_cast<long>(s->bbox.bottom), s->flags);
        // Symbols without attribute slots get no table heading.
        if (ListCount(s->attrSlots) == 0)
            continue;
        FsmLog_trace("        Attr Name                    x    y  dir just flags size\n");
        for (int j = 0; j < ListCount(s->attrSlots); ++j) {
            const auto* a = static_cast<const AttrSlot*>(ListPtrs(s->attrSlots)[j]);
            // The flag word is split over two columns: the anchor bits under "just" and the
            // remaining bits under "flags".
            FsmLog_trace("    %6d  %-21s %4ld %4ld   %c %4x %5x %4d\n", j, a->name, static_cast<long>(a->x),
                         static_cast<long>(a->y), (a->flags & slot_Vertical) != 0 ? 'V' : 'H',
                         a->flags & slot_AnchorMask, a->flags & ~slot_AnchorMask, a->size);
        }
    }
}

// Lists every connection twice, first from the comps' pins and then from the nets' pin references.
// A link present in only one half shows that the two sides disagree.
void DumpConnectivity(const GenContext* ctx, List comps, List nets, const char* label)
{
    FsmLog_trace("DumpConnectivity: %s: %d comps %d nets\n", label, ListCount(comps), ListCount(nets));
    for (int i = 0; i < ListCount(comps); ++i) {
        const Comp* c = ListComp(comps, i);
        for (int j = 0; j < ListCount(c->pins); ++j) {
            const CompPin* p = CompPinAt(c, j);
            char prefix[128];
            // The name is padded to 7 characters and cut at 20, which keeps the lines aligned and
            // the prefix within its buffer. The constant masks here and below hide the other flag
            // bits, so these values can differ from those in DumpComp and DumpNet.
            std::snprintf(prefix, sizeof prefix, "CompPin%s %-7.20s f=%-2x", PointerText(ctx, c), c->name,
                          c->flags & 0x1d0e0810);
            FsmLog_trace("%s #%d  Net=%s%s f=%x\n", prefix, j, p->net != nullptr ? p->net->name : "",
                         PointerText(ctx, p->net), p->flags & 0x4400403f);
        }
    }
    for (int i = 0; i < ListCount(nets); ++i) {
        const Net* n = ListNet(nets, i);
        for (int j = 0; j < ListCount(n->pinRefs); ++j) {
            const PinRef* r = PinRefAt(n->pinRefs, j);
            char prefix[128];
            std::snprintf(prefix, sizeof prefix, "Net%s %-7.20s f=%x ", PointerText(ctx, n), n->name,
                          n->flags & 0xc0140c03);
            FsmLog_trace("%s PinRef(%s%s,%d%s) \n", prefix, PointerText(ctx, r->comp),
                         r->comp != nullptr ? r->comp->name : "", r->pin, "");
        }
    }
}

void SetPageNumberCheck(bool on) { page_number_check = on; }
bool PageNumberCheck() { return page_number_check; }

// Walks the points with one piece of state, the open segment. Null or empty wires pass. On a fault
// the message goes to out, cut to outSize, and the result is false; with a null out the fault is
// fatal. On success out is left untouched.
bool CheckWireSequence(const char* prefix, const WireArray* wires, char* out, int outSize)
{
    int open = 0;  // type of the open segment's first point; 0 none
    const int n = wires != nullptr ? wires->count : 0;
    // Names the open segment's first point and the offending point; either is blank when there is
    // none. A type of -1 means that the list ended too early.
    auto fault = [&](int index, int type) {
        char text[600];
        std::snprintf(text, sizeof text, "%s wires[%d] %s ... %s - out of sync", prefix, index,
                      open != 0 ? WirePointTypeName(open) : "", type >= 0 ? WirePointTypeName(type) : "");
        if (out == nullptr)
            FsmLog_fatal("%s", text);
        std::snprintf(out, static_cast<std::size_t>(outSize), "%s", text);
        return false;
    };
    for (int i = 0; i < n; ++i) {
        const int t = wires->points[i].type;
        switch (t) {
        case wp_BegPin:
        case wp_BegT:
        case wp_BegWire:
            // Segments cannot nest: BegWire, BegPin fails at index 1.
            if (open != 0)
                return fault(i, t);
            open = t;
            break;
        case wp_EndPin:
        case wp_EndT:
        case wp_EndWire:
            // Any end type closes any begin type, so BegPin followed by EndWire is accepted. Only
            // an end without an open segment is a fault.
            if (open == 0)
                return fault(i, t);
            open = 0;
            break;
        case wp_Corner:
        case wp_MidT:
        case wp_NoCorner:
        case wp_MidArc:
            // Corners, mid points and arcs are valid only between a begin and an end.
            if (open == 0)
                return fault(i, t);
            break;
        // Dots and rips stand alone, so they may appear inside or outside a segment and do not
        // change the state.
        case wp_Dot:
        case wp_RipL:
        case wp_RipR: break;
        default: {
            char text[600];
            std::snprintf(text, sizeof text, "%s wires[%d] unexpected PointType %d", prefix, i, t);
            if (out == nullptr)
                FsmLog_fatal("%s", text);
            std::snprintf(out, static_cast<std::size_t>(outSize), "%s", text);
            return false;
        }
        }
    }
    // The list ended inside a segment. The reported index is the point count, one past the last
    // point.
    if (open != 0)
        return fault(n, -1);
    return true;
}

// Symbol wires may carry only flags 0 or 0x40. The null buffer passed on at the end makes a
// sequence fault fatal too, so returning means that the wires passed.
void CheckSymbolWires(const char* label, const char* symbolName, const WireArray* wires)
{
    char prefix[256];
    std::snprintf(prefix, sizeof prefix, "%.100s: symbol %.100s ", label, symbolName);
    const int n = wires != nullptr ? wires->count : 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t f = wires->points[i].flags;
        if (f != 0 && f != 0x40)
            FsmLog_fatal("%s wires[%d] unexpected flags=0x%x", prefix, i, f);
    }
    CheckWireSequence(prefix, wires, nullptr, 0);
}

namespace {

// Verifies the net's side of each link: the referenced pin must exist and must point back to this
// same net. The first mismatch is fatal.
void check_pinrefs(const Net* n, const char* label)
{
    for (int i = 0; i < ListCount(n->pinRefs); ++i) {
        const PinRef* r = PinRefAt(n->pinRefs, i);
        const CompPin* p = CompPinAt(r->comp, r->pin);
        if (p == nullptr)
            FsmLog_fatal("%s: pinRef(%.50s,%d): pin index out of range", label,
                         r->comp != nullptr ? r->comp->name : "NULL", r->pin);
        if (p->net != n)
            FsmLog_fatal("%s: pinRef(%.50s,%d): does not connect to net %s", label, r->comp->name, r->pin,
                         n->name);
    }
}

}  // namespace

void CheckObject(const ID* id, const char* label)
{
    switch (id->type) {
    case id_Segm:
    case id_Segm1io:
    // There is no break here: the case relies on FsmLog_fatal not returning. If it did return,
    // control would fall into the next case and treat the object as a net.
    case id_Segm0io: FsmLog_fatal("%s: Segm %p %p", label, id->obj, id->obj2);
    case id_Connection: check_pinrefs(static_cast<const Net*>(id->obj), label); break;
    case id_Attr:
        // An attribute is checked only when it belongs to a connection; obj is then the net
        // itself.
        if (id->innerType == id_Connection)
            check_pinrefs(static_cast<const Net*>(id->obj), label);
        break;
    default: break;
    }
}

namespace {

// The comp and net sets of CheckLists, keyed by the record address as text; freed
// however the check ends (a failure leaves through the error trap).
struct CheckSets {
    StrHash comps{}, nets{};
    // Owns the key texts that CheckLists allocates for both sets.
    List keys = nullptr;
    CheckSets()
    {
        StrHashInit(&comps, 64);
        StrHashInit(&nets, 64);
    }
    // The sets are destroyed before the key texts, so neither set exists while its keys are being
    // freed.
    ~CheckSets()
    {
        StrHashDestroy(&comps);
        StrHashDestroy(&nets);
        for (int i = 0; i < ListCount(keys); ++i)
            FsmMemFree(ListPtrs(keys)[i]);
        ListFree(&keys);
    }
    // A copy would free the same sets and keys a second time.
    CheckSets(const CheckSets&) = delete;
    CheckSets& operator=(const CheckSets&) = delete;
};

}  // namespace

// Checks that the two lists are closed over each other: every comp reached from a net is in comps,
// and every net reached from a comp is in nets. The order of the passes matters, because each set
// must be complete before it is searched. All failures are fatal.
void CheckLists(GenContext* /*ctx*/, List comps, List nets, const char* label)
{
    CheckSets sets;
    StrHash& compSet = sets.comps;
    StrHash& netSet = sets.nets;
    // 24 bytes hold a 64-bit address written as 0x and 16 digits, with its terminating zero.
    // Insertions and lookups must share this format, or equal addresses would not match.
    auto key = [](const void* p, char* out) { std::snprintf(out, 24, "%p", p); };
    auto keep = [&](const void* p) {
        auto* k = static_cast<char*>(FsmMemAlloc(24));
        key(p, k);
        ListAppend(&sets.keys, k);
        return k;
    };
    for (int i = 0; i < ListCount(comps); ++i) {
        const Comp* c = ListComp(comps, i);
        StrHashInsert(&compSet, keep(c), const_cast<Comp*>(c));
        // Done once per comp, so a symbol used by several comps is checked again for each of them.
        if (c->symbol != nullptr && c->symbol->wires != nullptr && c->symbol->wires->count > 0)
            CheckSymbolWires(label, c->symbol->name, c->symbol->wires);
    }
    for (int i = 0; i < ListCount(nets); ++i) {
        const Net* n = ListNet(nets, i);
        // Runs before the comps are looked up, so the loop below deals with references whose pins
        // exist and point back to this net.
        check_pinrefs(n, label);
        StrHashInsert(&netSet, keep(n), const_cast<Net*>(n));
        for (int j = 0; j < ListCount(n->pinRefs); ++j) {
            const Comp* c = PinRefAt(n->pinRefs, j)->comp;
            char k[24];
            key(c, k);
            if (!StrHashLookup(&compSet, k, nullptr))
                FsmLog_fatal("%s: net %s connects unexpected comp %s", label, n->name, c->name);
            if (page_number_check && c->pageNumber != n->pageNumber)
                FsmLog_fatal("%s: net %s page# %d connects comp %s page# %d", label, n->name, n->pageNumber,
                             c->name, c->pageNumber);
        }
    }
    // The reverse direction, started only now that netSet holds all the nets. It finds pins that
    // point to a net outside the list, which the pass over the nets cannot see.
    for (int i = 0; i < ListCount(comps); ++i) {
        const Comp* c = ListComp(comps, i);
        for (int j = 0; j < ListCount(c->pins); ++j) {
            const Net* n = CompPinAt(c, j)->net;
            // An unconnected pin is allowed.
            if (n == nullptr)
                continue;
            if (page_number_check && n->pageNumber != c->pageNumber)
                FsmLog_fatal("%s: comp %s pin %d page# %d connects net %s page# %d", label, c->name, j,
                             c->pageNumber, n->name, n->pageNumber);
            char k[24];
            key(n, k);
            if (!StrHashLookup(&netSet, k, nullptr))
                FsmLog_fatal("%s: comp %s pin# %d connects unexpected net %s", label, c->name, j, n->name);
        }
    }
}

// Requires each comp and net on the page to carry the page's own number, regardless of the
// SetPageNumberCheck switch.
void CheckPage(const Page* page, const char* label)
{
    for (int i = 0; i < ListCount(page->compList); ++i) {
        const Comp* c = ListComp(page->compList, i);
        if (c->pageNumber != page->pageNumber)
            FsmLog_fatal("%s: comp %s unexpected pageNumber %d != %d", label, c->name, c->pageNumber,
                         page->pageNumber);
        // A levelCount of 0 turns the level test off. Otherwise both ends of the range are valid:
        // with levelCount 3, levels 0 to 3 pass, while -1 and 4 are fatal. Nets follow the same
        // rule below.
        if (page->levelCount != 0 && (c->level < 0 || c->level > page->levelCount))
            FsmLog_fatal("%s: comp %s unexpected level %d > %d", label, c->name, c->level, page->levelCount);
    }
    for (int i = 0; i < ListCount(page->netList); ++i) {
        const Net* n = ListNet(page->netList, i);
        if (n->pageNumber != page->pageNumber)
            FsmLog_fatal("%s: net %s unexpected pageNumber %d != %d", label, n->name, n->pageNumber,
                         page->pageNumber);
        if (page->levelCount != 0 && (n->level < 0 || n->level > page->levelCount))
            FsmLog_fatal("%s: net %s unexpected level %d > %d", label, n->name, n->level, page->levelCount);
    }
}

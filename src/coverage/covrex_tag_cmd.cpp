// The coverage tag command: options, checks, the request, the per-object callback, the
// output lines and the recording of tag commands in "TAGCMDS".
#include "coverage/covrex_tag_cmd.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/dstr.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_match.h"
#include "coverage/covrex_msg_capture.h"
#include "coverage/covrex_names.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_optparse.h"
#include "coverage/covrex_rollup.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_token_records.h"
#include "types/cmd_tokens.h"

namespace {

// Runs the coverage tag command, which adds tags to coverage objects, removes them or lists them.
// The parser hands options and loose words to callbacks that collect them in a per-run state;
// checks then refuse bad combinations and rewrite some paths, and a request with masks and
// patterns is built from that state. A walk over paths, design units, plan sections or test
// records passes the objects it meets to callback_coverage_tag, and those that get through the
// filters are tagged, untagged or handed to the output function. The request points into the
// state, so the state must outlive the walk.
constexpr const char* kUsage =
    "Usage:\n"
    "  To Create links (tags):\n"
    "    coverage tag -tagname < name > < portion_of_COVREX_being_acted_upon >\n"
    "  To Remove links:\n"
    "    coverage tag -delete -tagname < name > [-tagname < name >]+ < portion_of_COVREX_being_acted_upon >\n"
    "  To Display links:\n"
    "    coverage tag < portion_of_COVREX_being_acted_upon >\n"
    "  Where < portion_of_COVREX_being_acted_upon > is:\n"
    "    (-plansection < path > | -testrecord < test_name > | -path < path > [< path >...] | -duname < "
    "duname >)\n"
    "    [-recursive]\n"
    "    [ < filter > ]\n"
    "  Where < filter > can be:\n"
    "    Tag filters:\n"
    "      [-tagmatch < string >]+\n"
    "    Coverage type related filters:\n"
    "      [-assert] [-code {b | c | e | f | t}...] [-codeAll] [-cvg] [-directive]\n"
    "    Path filters:\n"
    "      ([-select instance] [< pattern_filters >]) | [< bin_filters >]\n"
    "    where < pattern_filters > are:\n"
    "      [-match < string >] | \n"
    "      [-cvgmatch < string >] [-cvginstmatch < string >] [-cvpmatch < string >] [-crossmatch < string "
    ">]\n"
    "    and < bin_filters > are:\n"
    "      -bins [-linerange [ln | ln-ln]...] [-item [bces] [< index > | < index >-< index >]...]\n";

// The values index both kOptions and TagCmdState::table, so a new option needs its enumerator and
// its row at the same position. The callbacks also switch on them as entry ids.
enum OptId {
    O_BINS,
    O_CROSSMATCH,
    O_CVGMATCH,
    O_CVGINSTMATCH,
    O_CVPMATCH,
    O_DEBUG,
    O_DELETE,
    O_DUNAME,
    O_ITEM,
    O_LINERANGE,
    O_MATCH,
    O_NOBINS,
    O_PATH,
    O_PLANSECTION,
    O_RECURSE,
    O_RECURSIVE,
    O_SELECT,
    O_TAGMATCH,
    O_TAGNAME,
    O_TESTRECORD,
    O_WEIGHT,
    O_COUNT
};

// One option's settings, handed on to covrexi_opt_entry_init. Five characters, dash included, is
// the shortest length at which -cvgmatch and -cvginstmatch differ; a new option that begins like
// an old one needs lengths that keep the two apart.
struct OptRow {
    const char* name;
    int minAbbrev;
    int once;
    int kind;
    const char* argDesc;
};

// In table order, indexed by OptId.
constexpr OptRow kOptions[O_COUNT] = {
    {"-bins", 2, 0, OPT_KIND_FLAG, nullptr},
    {"-crossmatch", 3, 1, OPT_KIND_TEXT, "cross match pattern"},
    {"-cvgmatch", 5, 1, OPT_KIND_TEXT, "covergroup match pattern"},
    {"-cvginstmatch", 5, 1, OPT_KIND_TEXT, "covergroup instance match pattern"},
    {"-cvpmatch", 4, 1, OPT_KIND_TEXT, "coverpoint match pattern"},
    {"-debug", 4, 1, OPT_KIND_FLAG, nullptr},
    {"-delete", 4, 0, OPT_KIND_FLAG, nullptr},
    {"-duname", 3, 1, OPT_KIND_TEXT, "a design unit name"},
    {"-item", 2, 1, OPT_KIND_TEXT, "an item number or item range"},
    {"-linerange", 2, 0, OPT_KIND_TEXT, "an line number or line range"},
    {"-match", 2, 1, OPT_KIND_TEXT, "match pattern"},
    {"-nobins", 2, 0, OPT_KIND_FLAG, nullptr},
    {"-path", 3, 0, OPT_KIND_TEXT, "a list of object paths"},
    {"-plansection", 3, 1, OPT_KIND_TEXT, "test plan section name"},
    {"-recurse", 2, 0, OPT_KIND_FLAG, nullptr},
    {"-recursive", 2, 0, OPT_KIND_FLAG, nullptr},
    {"-select", 2, 1, OPT_KIND_TEXT, "instance"},
    {"-tagmatch", 5, 0, OPT_KIND_TEXT, "a tag name"},
    {"-tagname", 5, 0, OPT_KIND_TEXT, "a tag name"},
    {"-testrecord", 3, 1, OPT_KIND_TEXT, "test data name"},
    {"-weight", 2, 0, OPT_KIND_TEXT, "tag weight"},
};

// Marks that no weight was given or that it could not be read; tagObject then leaves weights
// alone. It has to stay below 0 and differ from kRemoveWeight, since real weights start at 0.
constexpr int kNoWeight = -7777;
constexpr int kRemoveWeight = -1;
constexpr int64_t kRangeAll = 2147483647;

using Range = std::pair<int64_t, int64_t>;

}  // namespace

/// Everything one command run gathers beside the request.
struct TagCmdState {
    covrexT db = nullptr;
    covrexTagOutputFn output = nullptr;
    void* user = nullptr;
    OptEntry table[O_COUNT];
    bool usagePrinted = false;
    // Stays -1 until the first list option, and onWord refuses loose words until then. Other
    // options do not reset it, so in "-path a -recursive b" the word b is still a path.
    int list = -1;  ///< the list-taking option words continue
    std::vector<std::string> paths, tagPatterns, tagNames;
    std::vector<Range> lineRanges, itemRanges;
    uint64_t itemTypes = 0;  ///< "-item" letters (0: every type)
    int64_t coverSwitches = 0;
    // Kept beside the mask because the checks ask whether a switch was given at all, not which
    // bits it set.
    bool coverSwitchGiven = false;
    bool selectInstance = false;
    int weight = kNoWeight;
    dstr echo;        ///< the command text recorded in "TAGCMDS"
    // Counted before the filters, so it tells whether the walk met anything; TagRequest::hits
    // counts what passed them.
    int matched = 0;  ///< objects the walks handed to the callback
    /// Scopes whose subtrees the callback pruned (the path walks visit them anyway).
    std::unordered_set<const covrexScope*> pruned;

    TagCmdState()
    {
        dstrInit(&echo);
        for (int i = 0; i < O_COUNT; ++i)
            covrexi_opt_entry_init(&table[i], kOptions[i].name, i, kOptions[i].minAbbrev, kOptions[i].once,
                                   kOptions[i].kind, 0, 0, kOptions[i].argDesc);
    }
    ~TagCmdState()
    {
        covrexi_opt_table_free(table, O_COUNT);
        dstrFree(&echo);
    }
    // The destructor frees the table and the echo text, so a copy would free them twice.
    TagCmdState(const TagCmdState&) = delete;
    TagCmdState& operator=(const TagCmdState&) = delete;

    void print(const char* text) const
    {
        // The null data pointer tells the output function that this is plain text and not an
        // object; covrexi_tag_output depends on that.
        if (output && text && *text)
            output(nullptr, text, user);
    }
    void usage()
    {
        // More than one bad word can ask for the usage text in a run, but it goes out once.
        if (!usagePrinted)
            print(kUsage);
        usagePrinted = true;
    }
    bool given(int id) const { return covrexi_opt_given(&table[id]) != 0; }
    /// The text value of option id, or NULL.
    const char* text(int id) const { return covrexi_opt_text_value(table, O_COUNT, id); }
    // The two spellings are separate options with one meaning, so callers ask here instead of
    // testing either one.
    bool recursive() const { return given(O_RECURSE) || given(O_RECURSIVE); }
    bool patternMode() const
    {
        return given(O_CVGMATCH) || given(O_CVGINSTMATCH) || given(O_CVPMATCH) || given(O_CROSSMATCH);
    }
};

namespace {

void reportInvalid(const char* what) { msgReport4003(covrexi_origin(), 0, what, ""); }

/// A range argument: "all", "N-M" or "N" (decimal, unsigned); false when it is none.
bool parseRange(const char* text, Range* out)
{
    if (std::strcmp(text, "all") == 0) {
        *out = {0, kRangeAll};
        return true;
    }
    // Reads one number and moves p past it. The limit is tested at each digit, so n cannot
    // overflow 64 bits however many digits follow.
    auto number = [](const char*& p, int64_t* v) {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
        int64_t n = 0;
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
            n = n * 10 + (*p - '0');
            if (n > 4294967295LL)
                return false;
        }
        *v = n;
        return true;
    };
    const char* p = text;
    int64_t a = 0, b = 0;
    if (!number(p, &a))
        return false;
    if (*p == '\0') {
        *out = {a, a};
        return true;
    }
    // After the first number only a dash and a complete second number will do: "5-" and "5-8x" are
    // refused, and "7-3" is turned round to 3..7. *out is written on success only.
    if (*p++ != '-' || !number(p, &b) || *p != '\0')
        return false;
    *out = a <= b ? Range{a, b} : Range{b, a};
    return true;
}

/// The "-item" type letters (blanks ignored): false for any other letter.
bool parseItemLetters(const char* text, uint64_t* types)
{
    // Collected apart and merged at the end, so a word with a bad letter adds none of its types.
    // "be" adds branch and expression bins, and several words add up.
    uint64_t bits = 0;
    for (const char* p = text; *p; ++p) {
        switch (std::tolower(static_cast<unsigned char>(*p))) {
        case ' ': break;
        case 'b': bits |= COVREX_BRANCHBIN; break;
        case 'c': bits |= COVREX_CONDBIN; break;
        case 'e': bits |= COVREX_EXPRBIN; break;
        case 's': bits |= COVREX_STMTBIN; break;
        default: return false;
        }
    }
    *types |= bits;
    return true;
}

/// Adds a word to the list of option id: 0, or 3 after a message.
int addToList(TagCmdState* c, int id, const char* word)
{
    switch (id) {
    case O_PATH: c->paths.emplace_back(word); return 0;
    case O_TAGMATCH: c->tagPatterns.emplace_back(word); return 0;
    case O_TAGNAME: c->tagNames.emplace_back(word); return 0;
    case O_ITEM:
    case O_LINERANGE: {
        Range r;
        // A range is tried first and then, for "-item" only, type letters: "-item b 3-5" selects
        // branch bins and the range 3..5. A word that is neither ends the command with the usage
        // text.
        if (parseRange(word, &r)) {
            (id == O_ITEM ? c->itemRanges : c->lineRanges).push_back(r);
            return 0;
        }
        if (id == O_ITEM && !std::isdigit(static_cast<unsigned char>(word[0])) &&
            parseItemLetters(word, &c->itemTypes))
            return 0;
        dstr text;
        dstrInit(&text);
        dstrPrintf(&text, "Unexpected argument %s\n", word);
        c->print(dstrValue(&text));
        dstrFree(&text);
        c->usage();
        return 3;
    }
    default: return 0;
    }
}

// The parser calls this for the options in the table. Returning 3 reports an error, 0 goes on; an
// entry with a message below error level is printed and still processed.
int onOption(OptEntry* e, OptState* st)
{
    auto* c = static_cast<TagCmdState*>(st->user);
    const int level = covrexi_opt_level(e);
    if (level >= OPT_LEVEL_ERROR) {
        c->print(dstrValue(&e->errorText));
        c->usage();
        return 3;
    }
    if (level > 0)
        c->print(dstrValue(&e->errorText));
    switch (e->id) {
    case O_ITEM:
    case O_LINERANGE:
    case O_PATH:
    case O_TAGMATCH:
    // Remembers the option, so that loose words after its first value join the same list: "-path a
    // b c" gives three paths.
    case O_TAGNAME: c->list = e->id; return addToList(c, e->id, e->value.s);
    case O_SELECT: {
        const char* v = e->value.s;
        const size_t n = std::strlen(v);
        // Takes any non-empty beginning of "instance", such as "i" or "inst"; "instances" is
        // refused.
        if (n > 0 && std::strncmp("instance", v, n) == 0 && n <= 8) {
            c->selectInstance = true;
            return 0;
        }
        reportInvalid(v);
        c->print("Expecting 'instance'\n");
        c->usage();
        return 3;
    }
    case O_WEIGHT: {
        const char* v = e->value.s;
        int64_t w = 0;
        // Tested on its own because the number check below starts at 0. Text that is no number in
        // range counts as no weight given, and parsing goes on.
        if (std::strcmp(v, "-1") == 0)
            c->weight = kRemoveWeight;
        else if (covrexi_opt_int(v, &w, 0.0f, 2147483647.0f) == 0)
            c->weight = static_cast<int>(w);
        else
            c->weight = kNoWeight;
        return 0;
    }
    default: return 0;
    }
}

// Gets the words the option table does not know. One with a dash may be a coverage type switch,
// which adds to coverSwitches; one without continues the current list.
int onWord(const char* arg, OptState* st)
{
    auto* c = static_cast<TagCmdState*>(st->user);
    if (arg[0] == '-') {
        dstr messages;
        dstrInit(&messages);
        covrexi_capture_begin(&messages);
        // The switch's messages reach this capture, which keeps their level.
        int isSwitch = covrexi_opt_cover_switch(arg, st, &c->coverSwitches, nullptr);
        // Read while the capture is still active, since it decides below whether the messages end
        // the command: under level 3 they are printed and parsing goes on.
        int level = covrexi_capture_level();
        covrexi_capture_end();
        int result = 0;
        if (isSwitch) {
            c->coverSwitchGiven = true;
            if (dstrLength(&messages)) {
                c->print(dstrValue(&messages));
                c->usage();
                result = level >= 3 ? 3 : 0;
            }
        } else {
            reportInvalid(arg);
            c->usage();
            result = 3;
        }
        dstrFree(&messages);
        return result;
    }
    if (c->list < 0) {
        reportInvalid(arg);
        c->usage();
        return 3;
    }
    return addToList(c, c->list, arg);
}

void printSink(void* context, const char* text) { static_cast<TagCmdState*>(context)->print(text); }

// Messages captured from here on go to the command's own output through printSink, so they reach
// the caller the same way as its other text.
void beforeEach(OptState* st) { covrexi_capture_begin_sink(printSink, st->user); }

// A null pattern or text matches nothing. Where a missing pattern should let everything through,
// the caller tests for it first, as patternCheck does.
bool glob(const char* pattern, const char* text)
{
    return pattern && text && hdl_glob_match_internal(pattern, text, 1);
}

bool isTest(covrexObjT obj) { return covrexi_is_test_record(obj); }

// Stays 0 when the call does not fill it in. covrexi_tag_output shows status 4 as [testnotrun],
// and tagObject treats such tests specially.
int testStatus(covrexT db, covrexObjT test)
{
    int status = 0;
    covrex_GetTestData(db, test, nullptr, nullptr, &status, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr);
    return status;
}

// Does not return null, because trace puts the result into a %s conversion.
const char* objectName(const covrexCBDataT* d)
{
    if (!d->obj)
        return "";
    if (isTest(d->obj)) {
        const char* n = covrex_GetTestName(d->db, d->obj);
        return n ? n : "";
    }
    auto* s = static_cast<covrexScope*>(d->obj);
    if (d->reason == COVREX_REASON_CVBIN) {
        const char* n = covrexi_cover_item_name(d->db, s, d->coverindex);
        return n ? n : "<NULL>";
    }
    return s->name ? s->name : "";
}

/// The tags of an object (an item with a cover index) in list order.
std::vector<std::string> tagsOf(covrexT db, covrexObjT obj, int coverindex)
{
    // Holds copies of the tag text, so the list stays usable while tags are added to the object or
    // removed from it.
    std::vector<std::string> out;
    if (coverindex >= 0) {
        auto* s = static_cast<covrexScope*>(obj);
        int n = covrexi_get_cover_num_tags(db, s, coverindex);
        for (int i = 0; i < n; ++i) {
            const char* t = nullptr;
            if (covrexi_get_cover_ith_tag(db, s, coverindex, i, &t) == 0 && t)
                out.emplace_back(t);
        }
        return out;
    }
    int n = covrex_GetObjNumTags(db, obj);
    for (int i = 0; i < n; ++i) {
        const char* t = nullptr;
        if (covrex_GetObjIthTag(db, obj, i, &t) == 0 && t)
            out.emplace_back(t);
    }
    return out;
}

/// The full name of a scope: the design-unit name and the path below it, or the
/// separator and the path of an instance tree.
std::string fullName(covrexT db, covrexScope* s)
{
    // The topmost scope decides: with '/' as separator, top/u1 becomes /top/u1 unless the tree is
    // that of a design unit. runChecks takes the leading separator as the sign of an absolute
    // path.
    std::string path = covrexi_scope_path(db, s);
    const covrexScope* top = s;
    while (top->parent)
        top = top->parent;
    if (covrexi_is_du_type(top->type))
        return path;
    return std::string(1, db->separator) + path;
}

/// The nearest design unit at or above a scope, or NULL.
covrexScope* enclosingDu(covrexScope* s)
{
    for (; s; s = s->parent)
        if (covrexi_is_du_type(s->type))
            return s;
    return nullptr;
}

int64_t sourceLine(covrexT db, covrexScope* s, int coverindex)
{
    covrexSourceInfoT src{};
    if (coverindex >= 0) {
        if (covrex_GetCoverData(db, s, coverindex, nullptr, nullptr, &src) != 0)
            return -1;
        return src.line;
    }
    // A scope keeps a line above 0 even when the call reports failure; -1 comes back only when the
    // call fails and no such line was filled in.
    if (covrex_GetScopeSourceInfo(db, s, &src) != 0 && src.line <= 0)
        return -1;
    return src.line;
}

/// 1 when a scope of s's type is in a scope-type mask; the high-word bit 0x10000000 stands
/// for the code-coverage scopes that hold statement bins.
bool mayHold(uint64_t scopeMask, const covrexScope* s)
{
    if (scopeMask & s->type)
        return true;
    return ((scopeMask >> 32) & 0x10000000u) && covrexi_holds_code_coverage(s->type);
}

// Both ends belong to the range. An empty list matches nothing, so callers test for an empty list
// first to make it mean no filter.
bool inRanges(const std::vector<Range>& ranges, int64_t v)
{
    for (const Range& r : ranges)
        if (v >= r.first && v <= r.second)
            return true;
    return false;
}

/// The index an "-item" range tests: the statement index of statement and branch rows
/// when they carry one, else the cover index.
int64_t itemIndex(covrexT db, covrexScope* s, int coverindex)
{
    uint64_t type = covrex_GetCoverType(db, s, coverindex);
    if (type & (COVREX_STMTBIN | COVREX_BRANCHBIN)) {
        const covrexAttrValueT* v = covrex_AttrMatch(db, s, coverindex, "#SINDEX#");
        if (v) {
            // A negative number or an attribute of another type falls back to the cover index.
            int64_t n = v->type == COVREX_ATTR_INT64 ? v->u.i64value
                        : v->type == COVREX_ATTR_INT ? v->u.ivalue
                                                     : -1;
            if (n >= 0)
                return n;
        }
    }
    return coverindex;
}

/// The pattern checks of a scope in pattern mode: -1 take it, 0 go on without taking it,
/// -3 prune it. A coverpoint or cross is also held to the patterns of the covergroup and
/// cover instance it lies in.
int patternCheck(const TagRequest* r, covrexScope* s)
{
    // Take -cvgmatch cg* with -cvpmatch a*, which puts covergroup and coverpoint into scopeMask.
    // Group cg1 matches but only leads on (0), because something deeper is wanted; its direct
    // coverpoint addr fits both patterns and is taken (-1). A group xy is pruned at once.
    const uint64_t t = s->type;
    const char* name = s->name ? s->name : "";
    const covrexScope* parent = s->parent;
    const uint64_t parentType = parent ? parent->type : 0;
    auto named = [](const covrexScope* x) { return x && x->name ? x->name : ""; };
    if (t == COVREX_COVERGROUP) {
        if (r->cvgPattern && !glob(r->cvgPattern, name))
            return COVREX_SCAN_PRUNE;
        // A matching group is itself the target only when no pattern asks for something inside it.
        if (r->scopeMask & (COVREX_COVERINSTANCE | COVREX_COVERPOINT | COVREX_CROSS))
            return 0;
        return -1;
    }
    if (t == COVREX_COVERINSTANCE) {
        if (r->cvgInstPattern && !glob(r->cvgInstPattern, name))
            return COVREX_SCAN_PRUNE;
        if (r->cvgPattern && parentType == COVREX_COVERGROUP && !glob(r->cvgPattern, named(parent)))
            return COVREX_SCAN_PRUNE;
        if (r->scopeMask & (COVREX_COVERPOINT | COVREX_CROSS))
            return 0;
        return -1;
    }
    if (t == COVREX_COVERPOINT || t == COVREX_CROSS) {
        const char* p = t == COVREX_COVERPOINT ? r->cvpPattern : r->crossPattern;
        if (p && !glob(p, name))
            return COVREX_SCAN_PRUNE;
        // With an instance pattern only coverpoints and crosses inside a cover instance qualify;
        // without one, only those directly in the covergroup. Either way they are taken from one
        // of the two places, not from both.
        if (r->cvgInstPattern && parentType == COVREX_COVERGROUP)
            return COVREX_SCAN_PRUNE;
        if (!r->cvgInstPattern && parentType == COVREX_COVERINSTANCE)
            return COVREX_SCAN_PRUNE;
        const covrexScope* group = parent;
        if (parentType == COVREX_COVERINSTANCE) {
            if (r->cvgInstPattern && !glob(r->cvgInstPattern, named(parent)))
                return COVREX_SCAN_PRUNE;
            // Inside a cover instance the covergroup is one level further up.
            group = parent->parent;
        }
        if (r->cvgPattern && group && group->type == COVREX_COVERGROUP && !glob(r->cvgPattern, named(group)))
            return COVREX_SCAN_PRUNE;
        // With -cvpmatch alone a cross has no pattern of its own to fail; it is left out here
        // because its type is not in the mask.
        if ((r->scopeMask & (COVREX_COVERPOINT | COVREX_CROSS)) && !(r->scopeMask & t))
            return 0;
        return -1;
    }
    return -1;
}

// One tag that fits one pattern is enough; an object without tags never matches.
bool tagMatches(const TagRequest* r, covrexT db, covrexObjT obj, int coverindex)
{
    for (const std::string& tag : tagsOf(db, obj, coverindex))
        for (int i = 0; i < r->numTagPatterns; ++i)
            if (glob(r->tagPatterns[i], tag.c_str()))
                return true;
    return false;
}

// The arguments choose what fills the format's third conversion: text if given (%s), else extra if
// not negative (%d), else the object's first tag (%s). The format has to agree, or the
// printf-style call reads an argument of the wrong type.
void trace(const TagRequest* r, const char* format, const covrexCBDataT* d, int extra, const char* text)
{
    TagCmdState* c = r->cmd;
    std::vector<std::string> tags =
        tagsOf(d->db, d->obj, d->reason == COVREX_REASON_CVBIN ? d->coverindex : -1);
    dstr line;
    dstrInit(&line);
    if (text)
        dstrPrintf(&line, format, objectName(d), d->reason, text);
    else if (extra >= 0)
        dstrPrintf(&line, format, objectName(d), d->reason, extra);
    else
        dstrPrintf(&line, format, objectName(d), d->reason, tags.empty() ? "" : tags[0].c_str());
    c->print(dstrValue(&line));
    dstrFree(&line);
}

// Applies the whole list of tag names to one object. Adding answers PRUNE, so what lies below a
// tagged scope is not tagged as well; deleting answers CONTINUE, so tags deeper down are removed
// too.
int tagObject(TagRequest* r, covrexCBDataT* d)
{
    TagCmdState* c = r->cmd;
    covrexT db = d->db;
    const bool item = d->reason == COVREX_REASON_CVBIN;
    const int index = item ? d->coverindex : -1;
    const bool test = isTest(d->obj);
    // Cover items take tags only while the handle says bins are being tagged.
    const bool mayTag = (!item || db->coverItemTags) &&
                        !(test && r->testName &&
                          std::strcmp(covrex_GetTestName(db, d->obj) ? covrex_GetTestName(db, d->obj) : "",
                                      r->testName) != 0 &&
                          testStatus(db, d->obj) == 4);
    for (int i = 0; i < r->numTagNames; ++i) {
        const char* tag = r->tagNames[i];
        if (r->del) {
            // A negative answer means the tag has no weight. The weight is looked up by tag name
            // and goes before the tag itself.
            if (covrex_GetObjTagWeight(db, d->obj, index, tag) >= 0)
                covrex_RemoveObjTagWeight(db, d->obj, index, tag);
            if (item)
                covrexi_remove_cover_tag(db, static_cast<covrexScope*>(d->obj), index, tag);
            else
                covrex_RemoveObjTag(db, d->obj, tag);
            continue;
        }
        // Deleting was dealt with above and is not held to this. A test with status 4 is tagged
        // only when -testrecord names it exactly: "run*" matching a run1 that has not run leaves
        // run1 untagged.
        if (!mayTag)
            continue;
        if (r->trace)
            trace(r, "TRACE: tagging callback_coverage_tag -- object='%s', reason=%d, tagname=%s \n", d, -1,
                  tag);
        if (item)
            covrexi_add_cover_tag(db, static_cast<covrexScope*>(d->obj), index, tag);
        else
            covrex_AddObjTag(db, d->obj, tag);
        // Only scopes and cover items have the command recorded, under the tag's name; tests and
        // objects reported as design units do not.
        if (d->reason == COVREX_REASON_SCOPE || item)
            covrexi_tag_record_command(db, d->obj, tag, dstrValue(&c->echo));
        // kNoWeight meets neither branch, so an earlier weight stays as it is when -weight is not
        // given.
        if (c->weight >= 0) {
            covrex_SetObjTagWeight(db, d->obj, index, tag, c->weight);
        } else if (c->weight == kRemoveWeight) {
            if (covrex_GetObjTagWeight(db, d->obj, index, tag) >= 0)
                covrex_RemoveObjTagWeight(db, d->obj, index, tag);
            else
                c->print("No weight found to remove");
        }
    }
    return r->del ? COVREX_SCAN_CONTINUE : COVREX_SCAN_PRUNE;
}

int callbackBody(TagRequest* r, covrexCBDataT* d);

}  // namespace

// Called for the objects of a walk. callbackBody makes the decision; this wrapper remembers the
// scopes and design units it pruned and answers PRUNE for anything below them, before it is
// counted or tagged.
int callback_coverage_tag(TagRequest* r, covrexCBDataT* d)
{
    TagCmdState* c = r->cmd;
    if (d->obj && !isTest(d->obj) && d->reason >= COVREX_REASON_DU && d->reason <= COVREX_REASON_CVBIN &&
        !c->pruned.empty()) {
        // What lies below a pruned scope was not asked for.
        auto* s = static_cast<const covrexScope*>(d->obj);
        // A cover item starts the climb at its own scope, a scope at its parent. A scope met
        // again, say through a second path, is therefore not stopped by its own entry.
        for (const covrexScope* a = d->reason == COVREX_REASON_CVBIN ? s : s->parent; a; a = a->parent)
            if (c->pruned.count(a))
                return COVREX_SCAN_PRUNE;
    }
    int answer = callbackBody(r, d);
    // A PRUNE given for a cover item says nothing about its scope, so only scopes and design units
    // are entered.
    if (answer == COVREX_SCAN_PRUNE && d->obj && !isTest(d->obj) &&
        (d->reason == COVREX_REASON_DU || d->reason == COVREX_REASON_SCOPE))
        c->pruned.insert(static_cast<const covrexScope*>(d->obj));
    return answer;
}

namespace {

// Runs the filters in turn and acts on what is left. An early CONTINUE passes over this object
// alone, a PRUNE for a scope shuts out its subtree too, and neither adds to hits.
int callbackBody(TagRequest* r, covrexCBDataT* d)
{
    TagCmdState* c = r->cmd;
    covrexT db = d->db;
    if (d->reason >= COVREX_REASON_DU && d->reason <= COVREX_REASON_CVBIN && d->obj)
        ++c->matched;
    if (r->trace && d->obj)
        trace(r, "TRACE: enter callback_coverage_tag -- object='%s', reason=%d, first_tag='%s'\n", d, -1,
              nullptr);
    if (d->reason < COVREX_REASON_DU || d->reason > COVREX_REASON_CVBIN || !d->obj)
        return COVREX_SCAN_CONTINUE;
    const bool item = d->reason == COVREX_REASON_CVBIN;
    // CONTINUE and not PRUNE, because an object without a matching tag may still contain tagged
    // ones.
    if (r->numTagPatterns > 0 && !tagMatches(r, db, d->obj, item ? d->coverindex : -1))
        return COVREX_SCAN_CONTINUE;
    const bool bins = c->given(O_BINS);
    const char* match = c->text(O_MATCH);

    if (d->reason == COVREX_REASON_TEST) {
        // Test records count only for -testrecord and never together with -bins.
        if (bins || !r->testName)
            return COVREX_SCAN_CONTINUE;
    } else if (item) {
        auto* s = static_cast<covrexScope*>(d->obj);
        if (!bins)
            return COVREX_SCAN_PRUNE;
        if (r->patternMode && !covrexi_is_covergroup_family(s->type))
            return COVREX_SCAN_PRUNE;
        // Judges by the scope's type before the item's own type is looked at: a scope that cannot
        // hold the wanted kinds of bin needs no further tests.
        if (r->coverMask &&
            !mayHold(covrexi_cover_mask_to_scope_mask(static_cast<uint32_t>(r->coverMask)), s))
            return COVREX_SCAN_PRUNE;
        if (c->itemTypes && !(covrex_GetCoverType(db, s, d->coverindex) & c->itemTypes))
            return COVREX_SCAN_CONTINUE;
        // An item must lie in one of the line ranges and, if "-item" gave ranges, in one of those
        // as well: "-linerange 10-20 -item 3" takes item 3 only when its line is between 10 and
        // 20.
        if (!c->lineRanges.empty()) {
            if (!inRanges(c->lineRanges, sourceLine(db, s, d->coverindex)))
                return COVREX_SCAN_CONTINUE;
            if (!c->itemRanges.empty() && !inRanges(c->itemRanges, itemIndex(db, s, d->coverindex)))
                return COVREX_SCAN_CONTINUE;
        } else if (r->patternMode && patternCheck(r, s) != -1) {
            return COVREX_SCAN_CONTINUE;
        }
    } else {
        auto* s = static_cast<covrexScope*>(d->obj);
        if (r->patternMode) {
            int check = patternCheck(r, s);
            if (check != -1)
                return check == COVREX_SCAN_PRUNE ? COVREX_SCAN_PRUNE : COVREX_SCAN_CONTINUE;
        }
        // With -bins a scope is only passed through on the way to its items and is not a hit
        // itself.
        if (bins)
            return COVREX_SCAN_CONTINUE;
        if (!c->lineRanges.empty()) {
            int64_t line = sourceLine(db, s, -1);
            // A scope without a known line fails even for "all", whose range starts at 0.
            if (line <= 0 || !inRanges(c->lineRanges, line))
                return COVREX_SCAN_CONTINUE;
        }
        // "-match" names the objects below the walked paths.
        if (match && !glob(match, s->name))
            return COVREX_SCAN_CONTINUE;
    }

    ++r->hits;
    if (r->trace)
        trace(r, "TRACE: found callback_coverage_tag -- object='%s', reason=%d, hits=%d\n", d, r->hits,
              nullptr);
    // Without tag names the run is a listing. It answers CONTINUE, so objects below a listed one
    // are listed as well, unlike when tags are added.
    if (r->numTagNames == 0) {
        if (d->reason == COVREX_REASON_TEST && !r->testName)
            return COVREX_SCAN_PRUNE;
        if (item && !bins)
            return COVREX_SCAN_PRUNE;
        if (r->output)
            r->output(d, nullptr, r->outputData);
        return COVREX_SCAN_CONTINUE;
    }
    return tagObject(r, d);
}

}  // namespace

// With a null d this appends plain text, otherwise one line for the object. Tags a with weight 3
// and b without one give: name [type]: "a" Weight=3, "b" and then trailing blanks before the
// newline.
dstr* covrexi_tag_output(covrexCBDataT* d, const char* text, void* user)
{
    auto* out = static_cast<dstr*>(user);
    if (!out)
        return nullptr;
    if (!d) {
        if (text)
            dstrAppend(out, text);
        return out;
    }
    covrexT db = d->db;
    int index = -1;
    if (isTest(d->obj)) {
        const char* name = covrex_GetTestName(db, d->obj);
        dstrAppend(out, name ? name : "");
        dstrAppend(out, testStatus(db, d->obj) == 4 ? " [testnotrun]" : " [testrecord]");
    } else if (d->reason == COVREX_REASON_CVBIN) {
        auto* s = static_cast<covrexScope*>(d->obj);
        index = d->coverindex;
        const char* name = covrexi_cover_item_name(db, s, index);
        dstrAppendPrintf(out, "%s%c%s", fullName(db, s).c_str(), db->separator, name ? name : "<NULL>");
        dstrAppendPrintf(out, " [%s]", covrexi_cover_type_name(covrex_GetCoverType(db, s, index)));
    } else {
        auto* s = static_cast<covrexScope*>(d->obj);
        dstrAppend(out, fullName(db, s).c_str());
        dstrAppendPrintf(out, " [%s]", covrexi_scope_type_name(s->type));
    }
    std::vector<std::string> tags = tagsOf(db, d->obj, index);
    if (tags.empty()) {
        dstrAppend(out, " (no tags)\n");
        return out;
    }
    dstrAppend(out, ": ");
    for (size_t i = 0; i < tags.size(); ++i) {
        dstrAppendPrintf(out, "\"%s\" ", tags[i].c_str());
        int w = covrex_GetObjTagWeight(db, d->obj, index, tags[i].c_str());
        // A negative weight means that none is set, and nothing is printed for it.
        if (w >= 0)
            dstrAppendPrintf(out, "Weight=%d", w);
        dstrAppendPrintf(out, "%s ", i + 1 < tags.size() ? "," : "");
    }
    dstrAppend(out, "\n");
    return out;
}

// Stores the command text under the tag's name in a keyed list on the nearest design unit at or
// above obj. An empty key or text, a test record or a scope without such a unit gives 0 with
// nothing stored; -1 means the list or the entry could not be made.
int covrexi_tag_record_command(covrexT db, covrexObjT obj, const char* key, const char* text)
{
    if (!key || !*key || !text || !*text || !obj || isTest(obj))
        return 0;
    covrexScope* du = enclosingDu(static_cast<covrexScope*>(obj));
    if (!du)
        return 0;
    covrexAttrValueT* list = covrex_AttrMatch(db, du, -1, "TAGCMDS");
    if (!list || list->type != COVREX_ATTR_KEYED_LIST) {
        covrexAttrValueT empty{};
        empty.type = COVREX_ATTR_KEYED_LIST;
        if (covrex_AttrAdd(db, du, -1, "TAGCMDS", &empty) != 0)
            return -1;
        // Looked up again because the entry must go into the list the database holds, not into the
        // local empty value.
        list = covrex_AttrMatch(db, du, -1, "TAGCMDS");
        if (!list || list->type != COVREX_ATTR_KEYED_LIST)
            return -1;
    }
    covrexAttrValueT value{};
    value.type = COVREX_ATTR_STRING;
    value.u.svalue = text;
    return covrex_AttrAdd(db, list->u.list, -1, key, &value) == 0 ? 0 : -1;
}

const char* covrexi_tag_usage() { return kUsage; }

// The covergroup pattern wins over paths, and paths over a bare -match: "-cvgmatch cg -cvpmatch a"
// gives cg:a, and "-path /top -match u*" gives /top/u*. No word callback is passed, so "-path a b"
// yields a alone.
std::string covrexi_tag_link_description(int argc, char** argv)
{
    TagCmdState cmd;
    OptState state;
    state.user = &cmd;
    // The command's own table reads the options, abbreviations included; the values are
    // all this needs, so nothing is reported.
    covrexi_opt_parse(
        &state, argc, argv, nullptr, nullptr, cmd.table, O_COUNT,
        [](OptEntry* e, OptState* st) {
            auto* c = static_cast<TagCmdState*>(st->user);
            // The string is read only when the entry really holds text, because this callback lets
            // parsing go on after an option with an error.
            if (e->id == O_PATH && e->valueKind == OPT_KIND_TEXT)
                c->paths.emplace_back(e->value.s);
            return 0;
        },
        nullptr, nullptr);
    std::string out;
    if (const char* cvg = cmd.text(O_CVGMATCH)) {
        out = cvg;
        if (const char* inst = cmd.text(O_CVGINSTMATCH))
            out += std::string(":") + inst;
        if (const char* cvp = cmd.text(O_CVPMATCH))
            out += std::string(":") + cvp;
    } else if (!cmd.paths.empty()) {
        out = cmd.paths.front();
        if (const char* match = cmd.text(O_MATCH))
            out += std::string("/") + match;
    } else if (const char* match = cmd.text(O_MATCH)) {
        out = match;
    }
    return out;
}

namespace {

/// The checks between parsing and the walk: 3, or 1 after their messages.
int runChecks(TagCmdState* c, const char* contextPath)
{
    covrexT db = c->db;
    int result = COVREX_TAG_DONE;
    // Does not stop at the first failure, so one run prints the message of each broken rule. Apart
    // from checking, this function rewrites c->paths and may withdraw -duname; the walk has to be
    // set up from the state it leaves.
    auto fail = [&](const char* text) {
        c->print(text);
        result = COVREX_TAG_ERROR;
    };
    const bool pattern = c->patternMode();
    const bool bins = c->given(O_BINS);
    const bool match = c->given(O_MATCH);
    const char sep = db->separator;
    if (pattern) {
        if (match)
            fail("-match and -(cvg|cvginst|cvp)match may not be combined.\n");
        if (c->coverSwitchGiven)
            fail("Coverage type arguments and -(cvg|cvginst|cvp)match may not be combined.\n");
    }
    if (c->recursive() && c->given(O_TAGNAME) && !c->coverSwitchGiven && !bins && !c->selectInstance)
        fail("The -recursive option for writing tags may only be used with selected coverage types.\n");
    if (c->given(O_DELETE) && !c->given(O_TAGNAME))
        fail("The -delete option requires that tag name(s) be given with -tagname.\n");
    const char* duname = c->text(O_DUNAME);
    if (duname && *duname && c->paths.empty() && !match && !pattern && (c->coverSwitchGiven || bins)) {
        covrexScopeT du = covrex_MatchDU(db, duname);
        if (!du)
            du = covrex_MatchDU(db, covrexi_du_name_default_lib(duname));
        covrexScopeT first =
            du && (du->flags & COVREX_SCOPE_DU_ONE_INSTANCE) ? covrex_NextInstOfDU(db, nullptr, du) : nullptr;
        if (first) {
            c->paths.push_back(fullName(db, first) + sep + "*");
            // Marks the option as not given. covrexi_tag_command reads -duname from the table
            // again and would otherwise look for the absolute instance path under the design unit.
            c->table[O_DUNAME].status = 0;
            c->table[O_DUNAME].valueKind = -1;
            duname = nullptr;
        } else {
            c->paths.emplace_back("*");
        }
    }
    // Worked out after the step above, so the checks below see a -duname that was turned into a
    // path as a path.
    const bool haveDu = duname && *duname;
    if (c->given(O_PLANSECTION) && (!c->paths.empty() || haveDu))
        fail("Error: -plansection and -path|-duname may not be combined\n");
    if (haveDu && !c->paths.empty()) {
        bool allAbsolute = true;
        for (const std::string& p : c->paths)
            allAbsolute = allAbsolute && !p.empty() && p[0] == sep;
        if (allAbsolute)
            fail("Error: -path argument must be relative to -duname\n");
    }
    // Relative paths are placed below the context: context /top and path u1 give /top/u1. While a
    // design unit is still given, paths stay relative to it.
    if (!haveDu && contextPath && *contextPath)
        for (std::string& p : c->paths)
            if (p.empty() || p[0] != sep)
                p = std::string(contextPath) + sep + p;
    if (c->given(O_TESTRECORD)) {
        if (!c->paths.empty() || haveDu || c->given(O_PLANSECTION))
            fail("Error: -testrecord and -path|-duname|-plansection may not be combined\n");
        if (pattern || match || c->coverSwitchGiven || bins)
            fail(
                "-testrecord may not be combined with coverage type arguments, "
                "-(cvg|cvginst|cvp)match, -bins nor -match.\n");
    }
    // callbackBody looks at item ranges only inside its line-range test, so without -linerange
    // they would have no effect.
    if (c->given(O_ITEM) && (!c->given(O_LINERANGE) || !bins))
        fail("Error: -item requires that -linerange and -bins also be used\n");
    if (bins && c->given(O_NOBINS))
        fail("Error: -bins may not be combined with -nobins\n");
    if (bins && (c->given(O_TESTRECORD) || pattern || match || c->given(O_PLANSECTION) || c->selectInstance))
        fail(
            "-bins can only be combined with coverage type arguments, -tagmatch and/or -path "
            "filters. \n(i.e. -bins may not be combined with -(cvg|cvginst|cvp)match, -match, "
            "-testrecord, -plansection nor -select.)\n");
    return result;
}

int walkCallback(void* user, covrexCBDataT* data)
{
    return callback_coverage_tag(static_cast<TagRequest*>(user), data);
}

bool hasWildcard(const char* text) { return text && std::strpbrk(text, "*?") != nullptr; }

/// Rolls up before a design unit is tagged: every unit for a pattern, a unit without
/// child scopes alone; neither replays the recorded commands.
void rollUpFor(TagCmdState* c, const char* duname, int noForce)
{
    if (!duname || !*duname)
        return;
    // Matching many units rolls up all of them in one call, and noForce matters in this case only.
    if (hasWildcard(duname)) {
        covrexi_rollup_and_replay_tags(c->db, noForce ? 0 : 1, 0, 1, nullptr, 1);
        return;
    }
    covrexScopeT du = covrex_MatchDU(c->db, duname);
    if (!du)
        du = covrex_MatchDU(c->db, covrexi_du_name_default_lib(duname));
    // A unit that is not found, or that has child scopes, is left as it is.
    if (du && !covrex_NextSubScope(c->db, du, nullptr, ~0ull))
        covrexi_rollup_and_replay_tags(c->db, 0, 0, 1, du, 0);
}

}  // namespace

// Parses, checks, builds the request, rolls up and walks, in that order, since each step reads
// what the earlier ones left in cmd. Failures up to the checks return before anything is tagged.
extern "C" int covrexi_tag_command(covrexT db, covrexTagOutputFn output, void* user, int argc, char** argv,
                                   const char* contextPath, int noForce)
{
    if (argc <= 0 || !argv)
        return COVREX_TAG_NO_ARGS;
    if (!covrexi_check_db(db) || !covrexi_ensure_loaded(db))
        return COVREX_TAG_ERROR;
    TagCmdState cmd;
    cmd.db = db;
    cmd.output = output;
    cmd.user = user;
    OptState state;
    state.user = &cmd;
    // onOption and onWord fill cmd, while cmd.echo receives the command text that is later
    // recorded with the tags. Results below 3 let the run go on.
    int parsed = covrexi_opt_parse(&state, argc, argv, nullptr, &cmd.echo, cmd.table, O_COUNT, onOption,
                                   onWord, beforeEach);
    if (parsed >= 3)
        return COVREX_TAG_ERROR;
    int result = runChecks(&cmd, contextPath);
    if (result != COVREX_TAG_DONE)
        return result;

    // These arrays hold bare pointers into cmd's strings, and req points to the arrays. Neither
    // may change or go away before the last walk has ended.
    std::vector<const char*> tagNames, tagPatterns;
    for (const std::string& s : cmd.tagNames)
        tagNames.push_back(s.c_str());
    for (const std::string& s : cmd.tagPatterns)
        tagPatterns.push_back(s.c_str());
    TagRequest req{};
    req.trace = cmd.given(O_DEBUG);
    req.del = cmd.given(O_DELETE);
    req.tagPatterns = tagPatterns.data();
    req.numTagPatterns = static_cast<int>(tagPatterns.size());
    req.tagNames = tagNames.data();
    req.numTagNames = static_cast<int>(tagNames.size());
    // The request carries the output function only for a listing; tagging and deleting report
    // through cmd.print.
    if (tagNames.empty()) {
        req.output = output;
        req.outputData = user;
    }
    req.patternMode = cmd.patternMode();
    req.cvgPattern = cmd.text(O_CVGMATCH);
    req.cvgInstPattern = cmd.text(O_CVGINSTMATCH);
    req.cvpPattern = cmd.text(O_CVPMATCH);
    req.crossPattern = cmd.text(O_CROSSMATCH);
    req.testName = cmd.text(O_TESTRECORD);
    req.cmd = &cmd;
    const bool bins = cmd.given(O_BINS);
    // "-bins" lets the walk tag cover items for this command only.
    struct ItemTagging {
        covrexT db;
        uint8_t old;
        ~ItemTagging() { db->coverItemTags = old; }
    } itemTagging{db, db->coverItemTags};
    // itemTagging has saved the old value by now, and its destructor puts it back on every way out
    // of the function.
    if (bins)
        db->coverItemTags = 1;
    const char* plan = cmd.text(O_PLANSECTION);
    const char* duname = cmd.text(O_DUNAME);
    if (duname && !*duname)
        duname = nullptr;
    const char* match = cmd.text(O_MATCH);

    uint64_t coverMask = static_cast<uint64_t>(cmd.coverSwitches);
    // -bins without a type switch stands for all bin types, so the mask becomes all ones.
    if (bins && !cmd.coverSwitchGiven)
        coverMask = ~0ull;
    req.coverMask = bins ? coverMask : static_cast<uint64_t>(cmd.coverSwitches);
    // Chooses the scope types the walk is asked for: in pattern mode those that have a pattern, in
    // a narrowed run those implied by the coverage types, -select or the plan section, and
    // otherwise all. A plain listing with -recursive keeps them all.
    if (req.patternMode) {
        req.scopeMask = (req.cvgPattern ? COVREX_COVERGROUP : 0) |
                        (req.cvgInstPattern ? COVREX_COVERINSTANCE : 0) |
                        (req.cvpPattern ? COVREX_COVERPOINT : 0) | (req.crossPattern ? COVREX_CROSS : 0);
    } else if (((req.numTagNames > 0 || req.del) && cmd.recursive()) || cmd.coverSwitchGiven || plan ||
               cmd.selectInstance) {
        req.scopeMask = covrexi_cover_mask_to_scope_mask(static_cast<uint32_t>(coverMask)) |
                        (cmd.selectInstance ? COVREX_MASK_INSTANCE : 0) | (plan ? COVREX_TESTPLAN : 0);
    } else {
        req.scopeMask = ~0ull;
    }
    // With -plansection the walk descends through testplan scopes only; without it they are the
    // one kind left out.
    const uint64_t descend = plan ? COVREX_TESTPLAN : ~COVREX_TESTPLAN;
    const uint64_t itemMask = bins ? coverMask : 0;

    // Has to follow runChecks, which may have withdrawn the design unit, and come before the walk
    // that tags it.
    rollUpFor(&cmd, duname, noForce);

    // The first source given is used, in the order paths, patterns or -match, plan section, design
    // unit, test name. With none of them nothing is walked, and the run ends as having no match
    // unless it deletes. It is a lambda because a new test record calls for a second walk.
    auto walk = [&]() {
        const int recurse = cmd.recursive() ? 1 : 0;
        if (!cmd.paths.empty()) {
            for (const std::string& p : cmd.paths) {
                // Patterns and -match name objects below the path, so the walk recurses for them
                // whether or not -recursive was given.
                if (req.patternMode || match)
                    covrex_PathCallBack(db, 1, p.c_str(), duname, descend, req.scopeMask, itemMask,
                                        walkCallback, &req);
                else
                    covrex_PathCallBack(db, recurse, p.c_str(), duname, descend, req.scopeMask, itemMask,
                                        walkCallback, &req);
            }
        } else if (req.patternMode || match) {
            covrex_PathCallBack(db, 1, "*", duname, descend, req.scopeMask, itemMask, walkCallback, &req);
        } else if (plan) {
            covrex_PathCallBack(db, recurse, plan, nullptr, descend, req.scopeMask, itemMask, walkCallback,
                                &req);
        } else if (duname) {
            covrex_PathCallBack(db, recurse, nullptr, duname, descend, req.scopeMask, itemMask, walkCallback,
                                &req);
        } else if (req.testName) {
            covrex_SearchTests(db, req.testName, walkCallback, &req);
        }
    };
    walk();
    // A literal test name that met nothing gets a potential test record, and a second walk tags or
    // lists it. matched counts before the filters, so an existing test that merely fails -tagmatch
    // does not lead here.
    if (req.testName && cmd.paths.empty() && !plan && !duname && cmd.matched == 0 && !req.del &&
        !hasWildcard(req.testName) && covrex_AddPotentialTest(db, req.testName)) {
        dstr text;
        dstrInit(&text);
        dstrPrintf(&text, "Warning: Potential test record \"%s\" created!\n", req.testName);
        cmd.print(dstrValue(&text));
        dstrFree(&text);
        result = COVREX_TAG_DONE_TEST_CREATED;
        walk();
    }
    // Objects that were met but all filtered out count as no match too, and this replaces the
    // result of a newly created test record as well. A delete that found nothing is not reported.
    if (!((cmd.matched > 0 && req.hits > 0) || req.del)) {
        cmd.print("No matching paths\n");
        result = COVREX_TAG_NO_MATCH;
    }
    return result;
}

extern "C" int covrexi_tag_command_text(covrexT db, dstr* out, int argc, char** argv, const char* contextPath,
                                        int noForce)
{
    // out travels as the user pointer, so object lines and messages collect in it in the order
    // they arise; with a null out they are dropped.
    return covrexi_tag_command(
        db, [](covrexCBDataT* data, const char* text, void* user) { covrexi_tag_output(data, text, user); },
        out, argc, argv, contextPath, noForce);
}

int covrexi_tag_accept_any(covrexCBDataT*, void*) { return 1; }

// Gives the same answer for each object, so a walk that uses it is never pruned.
int covrexi_tag_walk_on(covrexCBDataT*, void*) { return COVREX_SCAN_CONTINUE; }

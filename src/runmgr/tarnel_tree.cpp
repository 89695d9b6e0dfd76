// The runnable instance tree: making instances from runnables (bases, parameters,
// overrides, iterations), lazy group expansion, include/exclude marks and the `tree`
// handle subcommand.
#include "runmgr/tarnel_tree.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "runmgr/tarnel_db.h"
#include "runmgr/tarnel_handle.h"
#include "runmgr/tarnel_score.h"
#include "runmgr/tarnel_xml.h"

namespace {

// Bases that nest deeper, or instance trees deeper, than this are taken for a loop.
constexpr int kMaxNesting = 100;

using Objv = Tcl_Obj* const*;
using InstPtr = std::unique_ptr<TarnelInstance>;

// One iteration value of a member and, if it came from a test list, the entry it was read from.
// makeMember turns the value into the part of the child's name after the tilde.
struct Iteration {
    std::string value;
    Tcl_Obj* testData = nullptr;  // the test-list entry (reference held), or none
};

// The iterations of one member: none for a single member.
struct Iterations {
    std::vector<Iteration> values;
    // Gives back the references memberIterations took on the test-list entries. There is no
    // matching increment on copy, so a copied Iterations would release the same entries twice;
    // pass it by reference or hold it through a pointer.
    ~Iterations()
    {
        for (Iteration& i : values)
            if (i.testData)
                Tcl_DecrRefCount(i.testData);
    }
};

// Splits at a comma followed by a space, so "a, b" gives "a" and "b" while "a,b" stays one item.
// Empty items are dropped and empty text gives an empty list.
std::vector<std::string> splitComma(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        size_t cut = text.find(", ", start);
        std::string one = text.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (!one.empty())
            out.push_back(one);
        if (cut == std::string::npos)
            break;
        // Skips both separator characters. For "a, b" the cut is at 1, so the next item starts at
        // 3.
        start = cut + 2;
    }
    return out;
}

// Builds the text that override patterns are matched against: names from the instance outwards,
// each followed by a slash, without the root. A task t in a top-level group g gives "t/g/", and
// the root itself gives an empty string.
std::string matchText(const TarnelInstance* inst)
{
    std::string text;
    for (; inst && inst->parent; inst = inst->parent)
        text += inst->name + "/";
    return text;
}

// An empty pattern matches everything. The match is an unanchored regular expression, and since
// Tcl_RegExpMatch returns -1 for a pattern that does not compile, such a pattern counts as no
// match.
bool patternMatches(Tcl_Interp* interp, const char* pattern, const std::string& text)
{
    return !*pattern || Tcl_RegExpMatch(interp, text.c_str(), pattern) == 1;
}

// Calls fn(pattern, name, value) for every well-formed entry of an override list.
template <typename Fn>
void forEachEntry(Tcl_Obj* list, Fn fn)
{
    // A list that was never set is null and simply yields no calls.
    if (!list)
        return;
    int n = 0;
    Tcl_Obj** entries = nullptr;
    if (Tcl_ListObjGetElements(nullptr, list, &n, &entries) != TCL_OK)
        return;
    for (int i = 0; i < n; ++i) {
        // An entry counts only if it parses as a list of exactly three items. The strings handed
        // to fn belong to the Tcl objects, so fn has to copy what it wants to keep.
        int k = 0;
        Tcl_Obj** e = nullptr;
        if (Tcl_ListObjGetElements(nullptr, entries[i], &k, &e) == TCL_OK && k == 3)
            fn(Tcl_GetString(e[0]), Tcl_GetString(e[1]), Tcl_GetString(e[2]));
    }
}

// Defines the parameters listed in a runnable's XML element on the instance, in document order.
// newInstance calls it after the bases have been applied, and applyBase calls it for each base.
void readParams(TarnelDb* db, TarnelInstance* inst, xmlNodePtr element)
{
    for (xmlNodePtr p : tarnel_xpath(element, "parameters/parameter").nodes) {
        // The ask and export bits are independent of each other and of the type, while the type
        // adds at most one bit. A parameter with ask="yes" and type="file" gets TP_ASK | TP_FILE.
        int flags = 0;
        if (tarnel_attr(p, "ask") == "yes")
            flags |= TP_ASK;
        if (tarnel_attr(p, "export") == "yes")
            flags |= TP_EXPORT;
        std::string type = tarnel_attr(p, "type");
        if (type == "file")
            flags |= TP_FILE;
        if (type == "tcl")
            flags |= TP_TCL;
        tarnel_param_define(db, inst, tarnel_attr(p, "name"), tarnel_text(p), flags);
    }
}

int applyBase(TarnelDb* db, TarnelInstance* inst, const std::string& base, int depth);

// Applies the bases of a `base` list, last to first, so that the first listed wins.
int applyBases(TarnelDb* db, TarnelInstance* inst, const std::string& list, int depth)
{
    // With the list "A, B", where A itself has base C, parameters are read in the order B, C, A.
    // Each base is put at the front of inst->bases, which ends as A, C, B: the closest first.
    std::vector<std::string> bases = splitComma(list);
    for (auto it = bases.rbegin(); it != bases.rend(); ++it)
        if (applyBase(db, inst, *it, depth) != TCL_OK)
            return TCL_ERROR;
    return TCL_OK;
}

// Applies one base to the instance: first the bases of that base, then its own parameters, so that
// definitions nearer to the instance are read later. An error may leave some bases already
// applied; newInstance then discards the whole instance.
int applyBase(TarnelDb* db, TarnelInstance* inst, const std::string& base, int depth)
{
    // Direct bases have depth 0, so a runnable that names itself as a base, directly or through
    // others, ends here with an error instead of recursing until the stack runs out.
    if (depth > kMaxNesting)
        return tarnel_error_format(db->interp, "Base runnables nest too deep at '%s'", base.c_str());
    xmlNodePtr r = tarnel_find_runnable(db, base.c_str());
    if (!r)
        return tarnel_not_found(db->interp, "Base runnable", base.c_str());
    if (applyBases(db, inst, tarnel_attr(r, "base"), depth + 1) != TCL_OK)
        return TCL_ERROR;
    // Must come after the recursion. Inserting at the front puts this base ahead of its own bases,
    // the order that memberNames relies on when it looks for the closest member list.
    inst->bases.insert(inst->bases.begin(), base);
    readParams(db, inst, r);
    return TCL_OK;
}

// Makes an instance of a runnable under parent (not yet one of its children).
InstPtr newInstance(TarnelDb* db, TarnelInstance* parent, const std::string& name,
                    const std::optional<std::string>& iteration)
{
    // The parent is set before anything else is read because matchText follows it further down,
    // even though the parent does not list this instance yet.
    auto inst = std::make_unique<TarnelInstance>();
    inst->parent = parent;
    // An explicit iteration is joined to the name with a tilde. Without one, the name is split at
    // its first tilde, so "t~3" means runnable t with iteration 3, and "t~a~b" means iteration
    // "a~b".
    if (iteration) {
        inst->runnable = name;
        inst->iteration = iteration;
        inst->name = name + "~" + *iteration;
    } else if (size_t tilde = name.find('~'); tilde != std::string::npos) {
        inst->runnable = name.substr(0, tilde);
        inst->iteration = name.substr(tilde + 1);
        inst->name = name;
    } else {
        inst->runnable = inst->name = name;
    }
    // An iteration value that starts with an asterisk marks the instance as dynamic. The empty
    // test comes first so that index 0 is a real character.
    if (inst->iteration && !inst->iteration->empty() && (*inst->iteration)[0] == '*')
        inst->flags |= TI_DYNAMIC;
    // The lookup uses the runnable name without the iteration part. If it fails, the error is left
    // in the interpreter and the caller gets null.
    xmlNodePtr r = tarnel_find_runnable(db, inst->runnable.c_str());
    if (!r) {
        tarnel_not_found(db->interp, "Runnable", inst->runnable.c_str());
        return nullptr;
    }
    std::string type = tarnel_attr(r, "type");
    if (type == "base")
        inst->flags |= TI_BASE;
    else if (type == "group")
        inst->flags |= TI_GROUP;
    else if (type == "task")
        inst->flags |= TI_TASK;
    if (tarnel_attr(r, "sequential") == "yes")
        inst->flags |= TI_SEQUENTIAL;
    if (!tarnel_attr(r, "if").empty() || !tarnel_attr(r, "unless").empty())
        inst->flags |= TI_CONDITIONAL;
    if (!tarnel_attr(r, "foreach").empty() || !tarnel_attr(r, "repeat").empty())
        inst->flags |= TI_REPEATING;
    // The index attribute names a parameter that receives the iteration value. It is set before
    // the overrides are applied, so an override for the same name replaces it.
    std::string index = tarnel_attr(r, "index");
    if (!index.empty() && inst->iteration)
        inst->params[index] = TarnelParam{0, *inst->iteration};
    if (applyBases(db, inst.get(), tarnel_attr(r, "base"), 0) != TCL_OK)
        return nullptr;
    readParams(db, inst.get(), r);
    std::string where = matchText(inst.get());
    // Overrides are assigned after the bases and the runnable's own parameters, and so replace
    // them. Entries are taken in list order: if two matching entries set the same name, the later
    // one stays.
    forEachEntry(tarnel_tree(db)->lists[TARNEL_OVR],
                 [&](const char* pattern, const char* pname, const char* value) {
                     if (patternMatches(db->interp, pattern, where))
                         inst->params[pname] = TarnelParam{0, value};
                 });
    // Set after the overrides, so an override entry cannot replace it here. For runnable t with
    // iteration 3 the parameter is "t.ITERATION" with value 3.
    if (inst->iteration)
        inst->params[inst->runnable + ".ITERATION"] = TarnelParam{0, *inst->iteration};
    return inst;
}

// Hands ownership of the child to the parent and returns a plain pointer to it. The pointer stays
// good when the children vector grows, because the vector moves only the owning pointers and not
// the instances.
TarnelInstance* adopt(TarnelInstance* parent, InstPtr child, bool ownBlock)
{
    // TI_ALLOCATED needs both conditions: a first child does not get it, even when the caller asks
    // for it.
    if (ownBlock && !parent->children.empty())
        child->flags |= TI_ALLOCATED;
    parent->children.push_back(std::move(child));
    return parent->children.back().get();
}

// Looks for a direct child by its full name, including any iteration part: "t" does not find
// "t~1". It neither expands the instance nor makes a child, and gives null if there is none.
TarnelInstance* findChild(TarnelInstance* inst, const std::string& name)
{
    // The mark set for more than ten children is shown by dump. The search below goes through the
    // children in order either way.
    if (inst->children.size() > 10)
        inst->indexed = true;
    for (auto& c : inst->children)
        if (c->name == name)
            return c.get();
    return nullptr;
}

// The iterations of member (a temporary instance under group); TCL_ERROR only for errors
// that stop the expansion.
int memberIterations(TarnelDb* db, TarnelInstance* group, TarnelInstance* tmp, Iterations& out)
{
    // The sources are tried in a fixed order: repeat-count override, test list, foreach, repeat.
    // The first that applies decides. Success with an empty result means one plain child without
    // an iteration, which makeMember creates.
    const std::string& member = tmp->runnable;
    xmlNodePtr r = tarnel_find_runnable(db, member.c_str());
    // (a) a repeat-count override
    bool fromRep = false;
    int repCount = 0;
    // Has the same inner-to-outer form as matchText, but starts with the runnable name. For member
    // t in group g it is "t/g/".
    std::string repWhere = member + "/" + matchText(group);
    forEachEntry(
        tarnel_tree(db)->lists[TARNEL_REP], [&](const char* pattern, const char* name, const char* value) {
            // The first entry that fits wins here, unlike parameter overrides, where the last one
            // does. An empty name stands for any member.
            if (fromRep || (*name && member != name) || !patternMatches(db->interp, pattern, repWhere))
                return;
            fromRep = true;
            // atoi gives 0 for text that is not a number, which the loop below treats like any
            // count under 2.
            repCount = std::atoi(value);
        });
    if (fromRep) {
        // A count of 3 gives "1", "2" and "3"; a count under 2 gives no values and so one plain
        // child. Either way the override is final: the runnable's own testlist, foreach and repeat
        // are not looked at.
        for (int i = 1; repCount >= 2 && i <= repCount; ++i)
            out.values.push_back({std::to_string(i)});
        return TCL_OK;
    }
    // (b) a test list, through the procedures the driving scripts supply; the file name is
    // passed as one word, never as script text.
    std::string testlist = tarnel_attr(r, "testlist");
    if (!testlist.empty()) {
        // Substitution uses the temporary instance, so the file name can refer to the member's own
        // parameters. If no text comes back, the attribute is used as written.
        std::string file = tarnel_substitute(db, tmp, testlist, nullptr).value_or(testlist);
        Tcl_Interp* sb = tarnel_sandbox(db);
        if (!sb)
            return TCL_ERROR;
        // The procedures run script code that could delete this interpreter. Tcl_Preserve keeps
        // its memory until the matching Tcl_Release, which both ways out of this block must reach.
        Tcl_Preserve(sb);
        Tcl_Obj* words[2] = {Tcl_NewStringObj("PathRelativeToTarnel", -1),
                             Tcl_NewStringObj(file.c_str(), -1)};
        // New Tcl objects start with no references, and Tcl_EvalObjv needs its words held by the
        // caller for the length of the call.
        Tcl_IncrRefCount(words[0]);
        Tcl_IncrRefCount(words[1]);
        int rc = Tcl_EvalObjv(sb, 2, words, TCL_EVAL_GLOBAL);
        Tcl_DecrRefCount(words[0]);
        Tcl_DecrRefCount(words[1]);
        if (rc == TCL_OK) {
            // The result of the first procedure is passed on as an argument of the second. It
            // needs its own reference, since the next evaluation replaces the interpreter's
            // result.
            Tcl_Obj* call[2] = {Tcl_NewStringObj("ExpandTestlist", -1), Tcl_GetObjResult(sb)};
            Tcl_IncrRefCount(call[0]);
            Tcl_IncrRefCount(call[1]);
            rc = Tcl_EvalObjv(sb, 2, call, TCL_EVAL_GLOBAL);
            Tcl_DecrRefCount(call[0]);
            Tcl_DecrRefCount(call[1]);
        }
        int n = 0;
        Tcl_Obj** entries = nullptr;
        Tcl_Obj* result = Tcl_GetObjResult(sb);
        // The entries array points into this list object, so the reference must last until the
        // loop is done. The failure path also needs it for the message text.
        Tcl_IncrRefCount(result);
        if (rc == TCL_OK && Tcl_ListObjGetElements(sb, result, &n, &entries) == TCL_OK) {
            for (int i = 0; i < n; ++i) {
                Tcl_Obj* first = nullptr;
                // An entry that is not a list, or is empty, is skipped without stopping the rest.
                if (Tcl_ListObjIndex(nullptr, entries[i], 0, &first) != TCL_OK || !first)
                    continue;
                // The whole entry is kept, since makeMember reads parameters from its second
                // element. This reference outlives the result list and is released by the
                // destructor of Iterations.
                Tcl_IncrRefCount(entries[i]);
                out.values.push_back({Tcl_GetString(first), entries[i]});
            }
            Tcl_DecrRefCount(result);
            Tcl_Release(sb);
            return TCL_OK;
        }
        // A test list that fails is reported but does not stop the expansion: control goes on to
        // foreach and repeat, as if the runnable had no test list.
        tarnel_error(db, "Cannot find/read testlist '%s': %s", file.c_str(), Tcl_GetString(result));
        Tcl_DecrRefCount(result);
        Tcl_Release(sb);
    }
    // (c) foreach
    std::string foreach = tarnel_attr(r, "foreach");
    if (!foreach.empty()) {
        std::string list = tarnel_substitute(db, tmp, foreach, nullptr).value_or(foreach);
        int n = 0;
        const char** items = nullptr;
        // Text that is not a proper Tcl list falls through to repeat. An empty list is accepted
        // and gives one plain child.
        if (Tcl_SplitList(nullptr, list.c_str(), &n, &items) == TCL_OK) {
            for (int i = 0; i < n; ++i)
                out.values.push_back({items[i]});
            // Tcl_SplitList returns the pointer array and the strings in one block, so one call
            // frees both. The values were copied into std::string before this.
            Tcl_Free(reinterpret_cast<char*>(items));
            return TCL_OK;
        }
    }
    // (d) repeat
    std::string repeat = tarnel_attr(r, "repeat");
    if (!repeat.empty()) {
        std::optional<std::string> text = tarnel_substitute(db, tmp, repeat, nullptr);
        int n = 0;
        // A count that cannot be substituted or read as an integer gives only a warning, and the
        // member then becomes one plain child.
        if (!text || Tcl_GetInt(db->interp, text->c_str(), &n) != TCL_OK) {
            std::string why = Tcl_GetStringResult(db->interp);
            tarnel_warning(db, "repeat count expansion failed for '%s/%s' (%s)",
                           tarnel_instance_path(group).c_str(), member.c_str(), why.c_str());
            // Clears the conversion message, so that it does not show up as the result of a
            // command that succeeds.
            Tcl_ResetResult(db->interp);
            return TCL_OK;
        }
        // As with the override, "4" gives the iterations 1 to 4, while 1, 0 or a negative count
        // gives none.
        for (int i = 1; n >= 2 && i <= n; ++i)
            out.values.push_back({std::to_string(i)});
    }
    return TCL_OK;
}

// Makes the children of one member under parent: one per iteration, or a single one.
int makeMember(TarnelDb* db, TarnelInstance* parent, const std::string& member, const Iterations& its,
               bool ownBlock, std::vector<TarnelInstance*>* made)
{
    // No iterations means one child named after the member alone. The made list is optional;
    // resolveMarks passes one to learn which instances were added.
    if (its.values.empty()) {
        InstPtr c = newInstance(db, parent, member, std::nullopt);
        if (!c)
            return TCL_ERROR;
        TarnelInstance* child = adopt(parent, std::move(c), ownBlock);
        if (made)
            made->push_back(child);
        return TCL_OK;
    }
    for (const Iteration& it : its.values) {
        InstPtr c = newInstance(db, parent, member, it.value);
        if (!c)
            return TCL_ERROR;
        Tcl_Obj* pairs = nullptr;
        // The second element of a test-list entry holds names and values in turn. The entry {t1 {a
        // 1 b 2}} gives iteration t1 with the parameters a = 1 and b = 2.
        if (it.testData && Tcl_ListObjIndex(nullptr, it.testData, 1, &pairs) == TCL_OK && pairs) {
            int n = 0;
            Tcl_Obj** items = nullptr;
            if (Tcl_ListObjGetElements(nullptr, pairs, &n, &items) == TCL_OK)
                for (int i = 0; i + 1 < n; i += 2)
                    c->params[Tcl_GetString(items[i])] = TarnelParam{0, Tcl_GetString(items[i + 1])};
        }
        TarnelInstance* child = adopt(parent, std::move(c), ownBlock);
        if (made)
            made->push_back(child);
    }
    return TCL_OK;
}

// Returns the members of the runnable itself or, if it has none, those of the closest base that
// has any. Lists from different levels are not merged.
std::vector<std::string> memberNames(TarnelDb* db, TarnelInstance* inst)
{
    auto members = [&](const std::string& runnable) {
        std::vector<std::string> names;
        if (xmlNodePtr r = tarnel_find_runnable(db, runnable.c_str()))
            for (xmlNodePtr m : tarnel_xpath(r, "members/member").nodes)
                names.push_back(tarnel_text(m));
        return names;
    };
    std::vector<std::string> names = members(inst->runnable);
    for (size_t i = 0; names.empty() && i < inst->bases.size(); ++i)
        names = members(inst->bases[i]);
    return names;
}

// Counts the steps up to the root, which has depth 0.
int depthOf(const TarnelInstance* inst)
{
    int d = 0;
    for (; inst->parent; inst = inst->parent)
        ++d;
    return d;
}

// Expands a group's members (once).
int expandMembers(TarnelDb* db, TarnelInstance* inst)
{
    // Anything but an unexpanded group is a successful no-op, so callers use this on every
    // instance they reach without testing its type first.
    if (!(inst->flags & TI_GROUP) || (inst->flags & TI_EXPANDED))
        return TCL_OK;
    // A group can name itself as a member, directly or through other groups. Each level is
    // expanded only when a walk reaches it, so the limit is tested here and not when instances are
    // made.
    if (depthOf(inst) > kMaxNesting)
        return tarnel_error_format(db->interp, "Instance tree deeper than %d levels at '%s'", kMaxNesting,
                                   tarnel_instance_path(inst).c_str());
    struct Kept {
        std::string name;
        // Held by pointer because Iterations releases Tcl references in its destructor and must
        // not be copied when the vector grows.
        std::unique_ptr<Iterations> its;
    };
    // Conditions and iterations of all members are worked out before the first child is made, so
    // an error in any of them leaves the group's children as they were.
    std::vector<Kept> kept;
    for (const std::string& member : memberNames(db, inst)) {
        // A trial instance with the group as its parent, so that conditions and iteration text see
        // the member's parameters and those inherited from above. It is never adopted and goes
        // away at the end of the pass.
        InstPtr tmp = newInstance(db, inst, member, std::nullopt);
        if (!tmp)
            return TCL_ERROR;
        bool keep = true;
        xmlNodePtr r = tarnel_find_runnable(db, member.c_str());
        if (tarnel_conditions(db, tmp.get(), r, &keep) != TCL_OK)
            return TCL_ERROR;
        if (!keep)
            continue;
        auto its = std::make_unique<Iterations>();
        if (memberIterations(db, inst, tmp.get(), *its) != TCL_OK)
            return TCL_ERROR;
        kept.push_back({member, std::move(its)});
    }
    // A group with nothing kept is not marked as expanded, so a later call evaluates the
    // conditions again.
    if (kept.empty())
        return TCL_OK;
    if (inst->children.empty()) {
        for (const Kept& k : kept)
            if (makeMember(db, inst, k.name, *k.its, false, nullptr) != TCL_OK)
                return TCL_ERROR;
    } else {
        // Children were added to the group before its expansion. A member that already has a child
        // of its name is passed over, so that child keeps its marks, parameters and actions.
        std::printf("WARNING: Expanding members of already-expanded instance (%s)\n",
                    tarnel_instance_path(inst).c_str());
        std::fflush(stdout);
        for (const Kept& k : kept) {
            if (findChild(inst, k.name))
                continue;
            InstPtr c = newInstance(db, inst, k.name, std::nullopt);
            if (!c)
                return TCL_ERROR;
            adopt(inst, std::move(c), true);
        }
    }
    // Set only once every child has been made; an error above returns before this.
    inst->flags |= TI_EXPANDED;
    return TCL_OK;
}

// Splits a path at slashes and drops empty parts, so "/g//t/" gives "g" and "t". An empty path
// gives no parts, which the callers take as the root.
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The test allows start to equal the size, which happens after a closing slash. substr accepts
    // that position and returns an empty part, which is dropped.
    while (start <= path.size()) {
        size_t cut = path.find('/', start);
        std::string one = path.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (!one.empty())
            out.push_back(one);
        if (cut == std::string::npos)
            break;
        start = cut + 1;
    }
    return out;
}

// The instance at a context path, made on the way where needed.
TarnelInstance* resolveContext(TarnelDb* db, const std::string& path)
{
    // Walks from the root, one path part at a time, so an empty path returns the root itself. On
    // failure it returns null with the error in the interpreter.
    TarnelInstance* cur = &tarnel_tree(db)->root;
    for (const std::string& comp : components(path)) {
        // A group is expanded before its children are searched, so that a regular member is found
        // and not added a second time as an ad hoc child.
        if ((cur->flags & TI_GROUP) && cur->children.empty() && expandMembers(db, cur) != TCL_OK)
            return nullptr;
        TarnelInstance* child = findChild(cur, comp);
        if (!child) {
            // No child has exactly this name, so one is made from the runnable, whether or not the
            // parent lists it as a member. A part such as "t~3" makes that one iteration.
            InstPtr c = newInstance(db, cur, comp, std::nullopt);
            if (!c) {
                tarnel_not_found(db->interp, "context", path.c_str());
                return nullptr;
            }
            child = adopt(cur, std::move(c), true);
        }
        cur = child;
    }
    return cur;
}

// The instances an include or exclude path names: iterations of a runnable count as one.
int resolveMarks(TarnelDb* db, const std::string& path, std::vector<TarnelInstance*>& out)
{
    // Holds every instance that the path read so far can mean. If t in group g has iterations 1
    // and 2, "g/t" goes from the root to g and then to both t~1 and t~2.
    std::vector<TarnelInstance*> cur{&tarnel_tree(db)->root};
    for (const std::string& comp : components(path)) {
        std::vector<TarnelInstance*> next;
        for (TarnelInstance* inst : cur) {
            if ((inst->flags & TI_GROUP) && inst->children.empty() && expandMembers(db, inst) != TCL_OK)
                return TCL_ERROR;
            // An exact name comes first, so "t~2" picks one iteration, and a plain child named t
            // hides iterations of the same runnable.
            if (TarnelInstance* child = findChild(inst, comp)) {
                next.push_back(child);
                continue;
            }
            size_t before = next.size();
            for (auto& c : inst->children)
                if (c->iteration && c->runnable == comp)
                    next.push_back(c.get());
            if (next.size() != before)
                continue;
            if (inst->flags & TI_EXPANDED) {
                std::printf("WARNING: Adding adhoc member '%s' to already-expanded instance (%s)\n",
                            comp.c_str(), tarnel_instance_path(inst).c_str());
                std::fflush(stdout);
            }
            // Nothing fits, so the part is added as an ad hoc member with all its iterations: a
            // runnable with repeat 3 adds three children, and all of them go into next.
            InstPtr tmp = newInstance(db, inst, comp, std::nullopt);
            Iterations its;
            if (!tmp || memberIterations(db, inst, tmp.get(), its) != TCL_OK ||
                makeMember(db, inst, comp, its, true, &next) != TCL_OK)
                return tarnel_not_found(db->interp, "context", path.c_str());
        }
        cur = std::move(next);
    }
    // The caller's list is filled only on success. An empty path yields the root, which mark
    // ignores.
    out = std::move(cur);
    return TCL_OK;
}

// Tells whether a direct child carries the mark itself or has it somewhere below. Deeper levels
// need no search, because the children's "has" bits already sum them up.
bool childHas(const TarnelInstance* inst, int mark, int has)
{
    for (auto& c : inst->children)
        if (c->flags & (mark | has))
            return true;
    return false;
}

// Includes or excludes one instance and updates the summary bits of all its ancestors. Marks set
// on descendants are left alone, so an excluded task stays excluded when its group is included.
void mark(TarnelInstance* inst, bool include)
{
    if (inst->parent == nullptr)
        return;
    int on = include ? TI_IS_INCLUDED : TI_IS_EXCLUDED;
    int off = include ? TI_IS_EXCLUDED : TI_IS_INCLUDED;
    int hasOn = include ? TI_HAS_INCLUDED : TI_HAS_EXCLUDED;
    int hasOff = include ? TI_HAS_EXCLUDED : TI_HAS_INCLUDED;
    inst->flags = (inst->flags | on) & ~off;
    // Every ancestor now has the new mark below it. The opposite bit is cleared for the moment and
    // worked out again in the next loop.
    for (TarnelInstance* a = inst->parent; a; a = a->parent)
        a->flags = (a->flags | hasOn) & ~hasOff;
    // Goes from the parent upwards because each answer uses the bits of the level below, which
    // must be final by then. If g has an excluded child a and b is now included, g ends with both
    // TI_HAS_INCLUDED and TI_HAS_EXCLUDED.
    for (TarnelInstance* a = inst->parent; a; a = a->parent) {
        if (childHas(a, off, hasOff))
            a->flags |= hasOff;
        else
            a->flags &= ~hasOff;
    }
}

// Walk state: whether the instance lies below an included ancestor (no exclusion between).
bool visible(TarnelDb* db, const TarnelInstance* inst, bool underIncluded)
{
    // Bit 1 is the "full" setting of the config subcommand and shows every instance, whatever its
    // marks.
    if (db->treeFlags & 1)
        return true;
    // Instances on the way to an included one are visible too, even when they are excluded
    // themselves; otherwise a walk could not reach it.
    if (inst->flags & (TI_IS_INCLUDED | TI_HAS_INCLUDED))
        return true;
    return underIncluded && !(inst->flags & TI_IS_EXCLUDED);
}

// Computes the underIncluded value for the children of inst. The nearest mark decides, and an
// unmarked instance passes on what it was given.
bool passDown(const TarnelInstance* inst, bool underIncluded)
{
    if (inst->flags & TI_IS_INCLUDED)
        return true;
    if (inst->flags & TI_IS_EXCLUDED)
        return false;
    return underIncluded;
}

// Expands this instance and then every visible descendant. Hidden branches are left unexpanded, so
// the marks limit how much of the tree gets built.
int explode(TarnelDb* db, TarnelInstance* inst, bool underIncluded)
{
    if (expandMembers(db, inst) != TCL_OK)
        return TCL_ERROR;
    bool down = passDown(inst, underIncluded);
    for (size_t i = 0; i < inst->children.size(); ++i) {
        TarnelInstance* c = inst->children[i].get();
        if (visible(db, c, down) && explode(db, c, down) != TCL_OK)
            return TCL_ERROR;
    }
    return TCL_OK;
}

// The instance's own mark is tested first, then included instances below it, and only then the
// ancestors.
const char* selectedWord(const TarnelInstance* inst)
{
    if (inst->flags & TI_IS_INCLUDED)
        return "yes";
    if (inst->flags & TI_IS_EXCLUDED)
        return "no";
    if (inst->flags & TI_HAS_INCLUDED)
        return "partial";
    // Without a mark of its own, the instance follows its nearest marked ancestor: "implied" below
    // an included one, "no" below an excluded one or when there is none.
    for (const TarnelInstance* a = inst->parent; a; a = a->parent) {
        if (a->flags & TI_IS_INCLUDED)
            return "implied";
        if (a->flags & TI_IS_EXCLUDED)
            return "no";
    }
    return "no";
}

void selectedWalk(TarnelInstance* inst, bool included, Tcl_Obj* list)
{
    for (auto& up : inst->children) {
        TarnelInstance* c = up.get();
        auto add = [&](const char* word) {
            Tcl_Obj* pair[2] = {Tcl_NewStringObj(word, -1),
                                Tcl_NewStringObj(tarnel_instance_path(c).c_str(), -1)};
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewListObj(2, pair));
        };
        if (included) {
            if (c->flags & TI_IS_INCLUDED) {
                add("I");
                // Below an included instance further inclusions change nothing, so only exclusions
                // are looked for from here on.
                selectedWalk(c, false, list);
            } else if (c->flags & TI_HAS_INCLUDED) {
                // Not a change itself, but one lies deeper, so the walk goes on in the same mode.
                // Branches without the bit are skipped.
                selectedWalk(c, true, list);
            }
        } else {
            if (c->flags & TI_IS_EXCLUDED) {
                add("E");
                selectedWalk(c, true, list);
            } else if (c->flags & TI_HAS_EXCLUDED) {
                selectedWalk(c, false, list);
            }
        }
    }
}

int query(TarnelDb* db, TarnelInstance* inst, int depth, Tcl_Obj* list)
{
    // Must come before the entry is built, since the entry reports the number of children.
    if (expandMembers(db, inst) != TCL_OK)
        return TCL_ERROR;
    static const struct {
        int flag;
        char letter;
    } kLetters[] = {{TI_BASE, 'B'},         {TI_GROUP, 'G'},       {TI_SEQUENTIAL, 'S'},
                    {TI_TASK, 'T'},         {TI_IS_EXCLUDED, 'E'}, {TI_IS_INCLUDED, 'I'},
                    {TI_HAS_EXCLUDED, 'e'}, {TI_HAS_INCLUDED, 'i'}};
    // The letters follow the order of the table: capitals for the type and the instance's own
    // marks, small letters for marks further down. An included sequential group gives "GSI".
    std::string word;
    for (auto& l : kLetters)
        if (inst->flags & l.flag)
            word += l.letter;
    Tcl_Obj* entry[4] = {Tcl_NewIntObj(depth), Tcl_NewStringObj(tarnel_instance_path(inst).c_str(), -1),
                         Tcl_NewStringObj(word.c_str(), -1),
                         Tcl_NewIntObj(static_cast<int>(inst->children.size()))};
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewListObj(4, entry));
    // Parents are listed before their children, and marks do not filter the list, so a query
    // expands the whole tree.
    for (size_t i = 0; i < inst->children.size(); ++i)
        if (query(db, inst->children[i].get(), depth + 1, list) != TCL_OK)
            return TCL_ERROR;
    return TCL_OK;
}

void dumpParams(FILE* f, int ind, const std::map<std::string, TarnelParam>& params)
{
    if (params.empty())
        return;
    // The %*s with an empty string prints ind spaces; the same trick indents all the dump output.
    std::fprintf(f, "%*sParameters:\n", ind, "");
    for (auto& [name, p] : params) {
        std::fprintf(f, "%*s  %s => '%s' (Flags:", ind, "", name.c_str(), p.value.c_str());
        if (p.flags & TP_ASK)
            std::fputs(" Ask", f);
        if (p.flags & TP_EXPORT)
            std::fputs(" Export", f);
        if (p.flags & TP_FILE)
            std::fputs(" File", f);
        if (p.flags & TP_TCL)
            std::fputs(" Tcl", f);
        std::fputs(")\n", f);
    }
}

void dump(TarnelDb* db, FILE* f, TarnelInstance* inst, int depth)
{
    int ind = 2 * depth;
    // An expansion that fails is noted in the output and the dump goes on with whatever children
    // there are. The DUMP case clears the error message at the end.
    if ((inst->flags & TI_GROUP) && !(inst->flags & TI_EXPANDED) && expandMembers(db, inst) != TCL_OK)
        std::fprintf(f, "%*s### Error trying to expand %s\n", ind, "", inst->name.c_str());
    std::fprintf(f, "%*s=== %s (%p) ===\n", ind, "", inst->name.c_str(), static_cast<void*>(inst));
    if (inst->iteration)
        std::fprintf(f, "%*sIterated (runnable %s, iteration %s)\n", ind, "", inst->runnable.c_str(),
                     inst->iteration->c_str());
    if (inst->indexed)
        std::fprintf(f, "%*sIndexed\n", ind, "");
    static const struct {
        int flag;
        const char* word;
    } kWords[] = {{TI_ALLOCATED, " Allocated"},
                  {TI_CONDITIONAL, " Conditional"},
                  {TI_DYNAMIC, " Dynamic"},
                  {TI_REPEATING, " Repeating"},
                  {TI_SEQUENTIAL, " Sequential"},
                  {TI_GROUP, " Group"},
                  {TI_TASK, " Task"},
                  {TI_BASE, " Base"},
                  {TI_IS_EXCLUDED, " IsExcluded"},
                  {TI_HAS_EXCLUDED, " HasExcluded"},
                  {TI_IS_INCLUDED, " IsIncluded"},
                  {TI_HAS_INCLUDED, " HasIncluded"}};
    std::fprintf(f, "%*sFlags:", ind, "");
    for (auto& w : kWords)
        if (inst->flags & w.flag)
            std::fputs(w.word, f);
    std::fputs("\n", f);
    if (!inst->bases.empty()) {
        std::fprintf(f, "%*sBase Runnables (closest first):\n", ind, "");
        for (const std::string& b : inst->bases)
            std::fprintf(f, "%*s  %s\n", ind, "", b.c_str());
    }
    dumpParams(f, ind, inst->params);
    if (!inst->actions.empty()) {
        std::fprintf(f, "%*sActions (%lld:%lld):\n", ind, "", static_cast<long long>(inst->firstId),
                     static_cast<long long>(inst->lastId));
        for (auto& [name, a] : inst->actions) {
            std::fprintf(f, "%*s  %s\n", ind, "", name.c_str());
            // Checks the link back to the owner, which parameter lookup follows upwards; the
            // children below get the same check.
            if (a->parent != inst)
                std::fprintf(f,
                             "%*sERROR: The preceding Action does not point to its parent "
                             "instance\n",
                             ind, "");
            dumpParams(f, ind + 2, a->params);
        }
    }
    if (!inst->children.empty()) {
        std::fprintf(f, "%*sChildren (%d):\n", ind, "", static_cast<int>(inst->children.size()));
        for (auto& c : inst->children) {
            if (c->parent != inst)
                std::fprintf(f, "%*sERROR: The following child does not point to its parent\n", ind, "");
            dump(db, f, c.get(), depth + 1);
        }
    }
}

// Shared by one whole traversal, so that the numbers given out are unique across the tree.
struct Traverse {
    TarnelDb* db;
    int64_t counter = 0;
};

// Numbers the visible instances and prints the dependencies between the numbers to stderr. A group
// gets a start and an end number, anything else one number for both. For a parallel group 1:2 with
// tasks 3 and 4, both tasks depend on 1, and 2 depends on both; if the group is sequential, 3
// depends on 1, 4 on 3, and 2 on 4.
void traverse(Traverse& t, TarnelInstance* inst, TarnelInstance* prev, bool isLast, bool underIncluded)
{
    TarnelInstance* parent = inst->parent;
    if (inst->flags & TI_GROUP) {
        inst->firstId = t.counter++;
        inst->lastId = t.counter++;
        std::fprintf(stderr, "  %lld depends on %lld\n", static_cast<long long>(inst->lastId),
                     static_cast<long long>(inst->firstId));
    } else {
        inst->firstId = inst->lastId = t.counter++;
    }
    auto line = [&](const char* what) {
        std::fprintf(stderr, "%s '%s' (%lld:%lld), parent is '%s', sibling is '%s'\n", what,
                     inst->name.c_str(), static_cast<long long>(inst->firstId),
                     static_cast<long long>(inst->lastId), parent ? parent->name.c_str() : "(n/a)",
                     prev ? prev->name.c_str() : "(n/a)");
    };
    line("descending to");
    bool parentGroup = parent && (parent->flags & TI_GROUP);
    bool seq = parent && (parent->flags & TI_SEQUENTIAL);
    // In a sequential group a member waits for the end of the one before it. The first member, and
    // every member of a parallel group, waits for the start of the group.
    if (parentGroup)
        std::fprintf(stderr, "  %lld depends on %lld\n", static_cast<long long>(inst->firstId),
                     static_cast<long long>(seq && prev ? prev->lastId : parent->firstId));
    // A failed expansion does not stop the traversal: the message is dropped and the children that
    // exist are visited.
    if (expandMembers(t.db, inst) != TCL_OK)
        Tcl_ResetResult(t.db->interp);
    bool down = passDown(inst, underIncluded);
    // The visible children are collected first so that prev and the last-member test refer only to
    // instances numbered in this walk. A hidden sibling would break the chain of a sequential
    // group.
    std::vector<TarnelInstance*> shown;
    for (auto& c : inst->children)
        if (visible(t.db, c.get(), down))
            shown.push_back(c.get());
    for (size_t i = 0; i < shown.size(); ++i)
        traverse(t, shown[i], i ? shown[i - 1] : nullptr, i + 1 == shown.size(), down);
    if (inst->flags & TI_GROUP)
        line("ascending from group");
    else if (inst->flags & TI_TASK)
        line("ascending from task");
    // A sequential group ends after its last member; a parallel one after every member.
    if (parentGroup && (!seq || isLast))
        std::fprintf(stderr, "  %lld depends on %lld\n", static_cast<long long>(parent->lastId),
                     static_cast<long long>(inst->lastId));
}

// --- the subcommands ---

int paramNames(TarnelInstance* inst, Tcl_Obj* list)
{
    // Collects the chain from the root down to the instance, so the outermost names come first. A
    // name defined on several levels is listed once for each of them.
    std::vector<TarnelInstance*> chain;
    for (TarnelInstance* i = inst; i; i = i->parent)
        chain.insert(chain.begin(), i);
    for (TarnelInstance* i : chain)
        for (auto& [name, p] : i->params)
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name.c_str(), -1));
    return TCL_OK;
}

// expand, param and params of an instance or action instance; objv[base] is the subcommand.
int instanceSub(TarnelDb* db, Tcl_Interp* interp, int objc, Objv objv, int base, TarnelInstance* inst,
                const std::string& ctx, bool isAction)
{
    static const char* const kCtxSubs[] = {"childcnt", "children", "expand", "param",
                                           "params",   "selected", nullptr};
    static const char* const kActSubs[] = {"expand", "param", "params", nullptr};
    int sub = 0;
    // Actions have no children and no selection state, so their table is shorter. The same word
    // has a different index in each table, which is why the code below compares names and not
    // numbers.
    const char* const* table = isAction ? kActSubs : kCtxSubs;
    if (Tcl_GetIndexFromObj(interp, objv[base], table, "subcommand", 0, &sub) != TCL_OK)
        return TCL_ERROR;
    std::string name = table[sub];
    if (name == "childcnt" || name == "children") {
        // Children are made only when needed, so the group has to be expanded before they can be
        // counted or listed.
        if (expandMembers(db, inst) != TCL_OK)
            return TCL_ERROR;
        if (name == "childcnt") {
            Tcl_SetObjResult(interp, Tcl_NewIntObj(static_cast<int>(inst->children.size())));
            return TCL_OK;
        }
        Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
        for (auto& c : inst->children)
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(c->name.c_str(), -1));
        Tcl_SetObjResult(interp, list);
        return TCL_OK;
    }
    if (name == "expand") {
        if (objc < base + 2) {
            Tcl_WrongNumArgs(interp, base + 1, objv, "inputString ?localParams?");
            return TCL_ERROR;
        }
        std::optional<std::string> text = tarnel_substitute(db, inst, Tcl_GetString(objv[base + 1]),
                                                            objc > base + 2 ? objv[base + 2] : nullptr);
        // If the substitution gives no text, the result is an empty string and the command still
        // succeeds.
        Tcl_SetObjResult(interp, Tcl_NewStringObj(text.value_or("").c_str(), -1));
        return TCL_OK;
    }
    if (name == "param") {
        if (objc < base + 2) {
            Tcl_WrongNumArgs(interp, base + 1, objv, "paramName ?paramDefn?");
            return TCL_ERROR;
        }
        std::string pname = Tcl_GetString(objv[base + 1]);
        if (objc > base + 2) {
            // The text is checked before the parameter is defined, so refused text changes
            // nothing. A definition made here belongs to this instance or action alone and not to
            // its ancestors.
            if (!tarnel_check_text(interp, Tcl_GetString(objv[base + 2])) ||
                tarnel_param_define(db, inst, pname, Tcl_GetString(objv[base + 2]), 0) != TCL_OK)
                return tarnel_error_format(interp, "Error adding parameter '%s' to %s", pname.c_str(),
                                           ctx.c_str());
            Tcl_ResetResult(interp);
            return TCL_OK;
        }
        // Searches from the instance outwards to the root, so the nearest definition hides those
        // further out. The parent of an action is its instance, so an action sees that instance's
        // parameters as well.
        for (TarnelInstance* i = inst; i; i = i->parent) {
            auto it = i->params.find(pname);
            if (it != i->params.end()) {
                Tcl_SetObjResult(interp, Tcl_NewStringObj(it->second.value.c_str(), -1));
                return TCL_OK;
            }
        }
        return tarnel_error_format(interp, "%s '%s' (%s) not found", "Parameter", pname.c_str(), ctx.c_str());
    }
    if (name == "params") {
        Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
        paramNames(inst, list);
        Tcl_SetObjResult(interp, list);
        return TCL_OK;
    }
    // Only "selected" is left at this point, and only the context table offers it.
    Tcl_SetObjResult(interp, Tcl_NewStringObj(selectedWord(inst), -1));
    return TCL_OK;
}

int overrideCmd(TarnelDb* db, Tcl_Interp* interp, int objc, Objv objv)
{
    // The position of a word is used directly as an index into tree->lists, so this order must
    // agree with constants such as TARNEL_OVR and TARNEL_REP.
    static const char* const kTypes[] = {"def", "ovr", "rep", nullptr};
    if (objc < 4) {
        Tcl_WrongNumArgs(interp, 3, objv, "type ?list?");
        return TCL_ERROR;
    }
    int type = 0;
    if (Tcl_GetIndexFromObj(interp, objv[3], kTypes, "type", 0, &type) != TCL_OK)
        return TCL_ERROR;
    TarnelTree* tree = tarnel_tree(db);
    if (objc == 4) {
        Tcl_SetObjResult(interp, tree->lists[type] ? tree->lists[type] : Tcl_NewListObj(0, nullptr));
        return TCL_OK;
    }
    int n = 0;
    Tcl_Obj** entries = nullptr;
    if (Tcl_ListObjGetElements(interp, objv[4], &n, &entries) != TCL_OK)
        return TCL_ERROR;
    // Every entry is checked before anything is stored, so one bad entry leaves the previous list
    // in force.
    for (int i = 0; i < n; ++i) {
        int k = 0;
        Tcl_Obj** e = nullptr;
        if (Tcl_ListObjGetElements(nullptr, entries[i], &k, &e) != TCL_OK || k != 3)
            return tarnel_error_text(interp, "Badly formed list (every entry must have 3 items)");
    }
    // The tree holds one reference to its copy, released when the list is replaced or in the
    // tree's destructor.
    Tcl_Obj* copy = Tcl_DuplicateObj(objv[4]);
    Tcl_IncrRefCount(copy);
    if (tree->lists[type])
        Tcl_DecrRefCount(tree->lists[type]);
    tree->lists[type] = copy;
    // The root does not go through newInstance, so its overrides are applied here, matched against
    // an empty text: an empty pattern or ".*" applies, "^g" does not. Instances that already exist
    // keep their parameters; the new list counts for those made later.
    if (type == TARNEL_OVR)
        forEachEntry(copy, [&](const char* pattern, const char* name, const char* value) {
            if (patternMatches(db->interp, pattern, ""))
                tree->root.params[name] = TarnelParam{0, value};
        });
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// Calls step with true before the children of an instance and with false after them. The first
// error ends the walk at once, without the closing calls for the instances still open.
int walk(TarnelDb* db, TarnelInstance* inst, bool under, bool all, const TarnelWalkStep& step)
{
    if (expandMembers(db, inst) != TCL_OK || step(inst, true) != TCL_OK)
        return TCL_ERROR;
    bool down = passDown(inst, under);
    // By index: a step may add ad hoc members (instances themselves never move).
    for (size_t i = 0; i < inst->children.size(); ++i) {
        TarnelInstance* c = inst->children[i].get();
        if ((all || visible(db, c, down)) && walk(db, c, down, all, step) != TCL_OK)
            return TCL_ERROR;
    }
    return step(inst, false);
}

void releaseTree(TarnelDb* db)
{
    // Takes the plain pointer back into an owner. The db field is cleared first, and the tree is
    // freed when the function ends. With no tree this does nothing.
    std::unique_ptr<TarnelTree> owned(db->tree);
    db->tree = nullptr;
}

// The scoreboard walks the tree, so it is released before the instances go away.
void releaseAll(TarnelDb* db)
{
    tarnel_score_release(db);
    releaseTree(db);
    tarnel_sandbox_release(db);
}

}  // namespace

// The root has no parent, which is how mark, depthOf and matchText recognise it.
TarnelTree::TarnelTree() { root.name = "<root>"; }

// Releases the override lists only; the instances are freed through the pointers their parents
// own.
TarnelTree::~TarnelTree()
{
    for (Tcl_Obj*& l : lists)
        if (l)
            Tcl_DecrRefCount(l);
}

// Makes the tree on first use. After a destroy, the next call therefore starts again with an empty
// root and without override lists.
TarnelTree* tarnel_tree(TarnelDb* db)
{
    if (!db->tree)
        db->tree = std::make_unique<TarnelTree>().release();
    return db->tree;
}

int tarnel_tree_cmd(TarnelDb* db, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    static const char* const kSubs[] = {"action",  "config",  "context",  "destroy",  "dump",
                                        "exclude", "explode", "include",  "override", "param",
                                        "params",  "query",   "selected", "traverse", nullptr};
    // The order must match kSubs, since the index found in that table is used directly in the
    // switch.
    enum {
        ACTION,
        CONFIG,
        CONTEXT,
        DESTROY,
        DUMP,
        EXCLUDE,
        EXPLODE,
        INCLUDE,
        OVERRIDE,
        PARAM,
        PARAMS,
        QUERY,
        SELECTED,
        TRAVERSE
    };
    if (objc < 3) {
        Tcl_WrongNumArgs(interp, 2, objv, "subcommand ...");
        return TCL_ERROR;
    }
    int sub = 0;
    if (Tcl_GetIndexFromObj(interp, objv[2], kSubs, "subcommand", 0, &sub) != TCL_OK)
        return TCL_ERROR;
    Tcl_ResetResult(interp);
    TarnelTree* tree = tarnel_tree(db);
    switch (sub) {
    case ACTION: {
        if (objc < 6) {
            Tcl_WrongNumArgs(interp, 3, objv, "context action subcommand");
            return TCL_ERROR;
        }
        std::string ctx = Tcl_GetString(objv[3]);
        std::string action = Tcl_GetString(objv[4]);
        TarnelInstance* inst = resolveContext(db, ctx);
        if (!inst)
            return TCL_ERROR;
        auto it = inst->actions.find(action);
        if (it == inst->actions.end()) {
            // A name that belongs to a child of the instance is refused as an action. Any other
            // name gets a new, empty action instance with this instance as its parent.
            if (findChild(inst, action))
                return tarnel_error_format(interp, "%s '%s' (%s) not found", "Action", action.c_str(),
                                           ctx.c_str());
            auto a = std::make_unique<TarnelInstance>();
            a->name = action;
            a->parent = inst;
            it = inst->actions.emplace(action, std::move(a)).first;
        }
        return instanceSub(db, interp, objc, objv, 5, it->second.get(), ctx, true);
    }
    case CONFIG: {
        // Without arguments the setting is printed as text, with a flag name its value is
        // returned, and with a value it is changed. Only bit 1 is touched, so other bits of
        // treeFlags survive.
        if (objc == 3) {
            Tcl_AppendResult(interp, "Tree is fully expanded : ", (db->treeFlags & 1) ? "1" : "0", "\n",
                             nullptr);
            return TCL_OK;
        }
        static const char* const kFlags[] = {"full", nullptr};
        int f = 0;
        if (Tcl_GetIndexFromObj(interp, objv[3], kFlags, "flagName", 0, &f) != TCL_OK)
            return TCL_ERROR;
        if (objc == 4) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj((db->treeFlags & 1) ? "1" : "0", -1));
            return TCL_OK;
        }
        int value = 0;
        if (Tcl_GetBooleanFromObj(interp, objv[4], &value) != TCL_OK)
            return TCL_ERROR;
        db->treeFlags = value ? (db->treeFlags | 1) : (db->treeFlags & ~1);
        return TCL_OK;
    }
    case CONTEXT: {
        if (objc < 5) {
            Tcl_WrongNumArgs(interp, 3, objv, "context subcommand");
            return TCL_ERROR;
        }
        std::string ctx = Tcl_GetString(objv[3]);
        TarnelInstance* inst = resolveContext(db, ctx);
        if (!inst)
            return TCL_ERROR;
        return instanceSub(db, interp, objc, objv, 4, inst, ctx, false);
    }
    case DESTROY:
        // The scoreboard walks the tree while its callbacks run user scripts.
        if (tarnel_score_busy(db))
            return tarnel_error_text(interp, "tree destroy: the scoreboard is using the tree");
        releaseTree(db);
        return TCL_OK;
    case DUMP: {
        FILE* f = stdout;
        if (objc > 3) {
            f = std::fopen(Tcl_GetString(objv[3]), "w");
            if (!f)
                return tarnel_error_format(interp, "Unable to open %s for writing", Tcl_GetString(objv[3]));
        }
        dump(db, f, &tree->root, 0);
        if (f != stdout)
            std::fclose(f);
        else
            std::fflush(stdout);
        // Drops messages left by groups that could not be expanded, since the dump has already
        // noted them in its output.
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    case EXCLUDE:
    case INCLUDE: {
        if (objc < 4) {
            Tcl_WrongNumArgs(interp, 3, objv, "context");
            return TCL_ERROR;
        }
        // The whole path is resolved before the first mark is set, so a path that fails marks
        // nothing.
        std::vector<TarnelInstance*> targets;
        if (resolveMarks(db, Tcl_GetString(objv[3]), targets) != TCL_OK)
            return TCL_ERROR;
        for (TarnelInstance* t : targets)
            mark(t, sub == INCLUDE);
        return TCL_OK;
    }
    // Starts outside any included ancestor. With no marks and "full" off, no child of the root is
    // visible, so nothing below the root is expanded.
    case EXPLODE: return explode(db, &tree->root, false);
    case OVERRIDE: return overrideCmd(db, interp, objc, objv);
    case PARAM: {
        if (objc < 4) {
            Tcl_WrongNumArgs(interp, 3, objv, "paramName ?paramDefn?");
            return TCL_ERROR;
        }
        // Global parameters are those of the root, where the lookup in instanceSub ends for every
        // context.
        std::string name = Tcl_GetString(objv[3]);
        if (objc > 4) {
            if (!tarnel_check_text(interp, Tcl_GetString(objv[4])) ||
                tarnel_param_define(db, &tree->root, name, Tcl_GetString(objv[4]), 0) != TCL_OK)
                return tarnel_error_format(interp, "Error adding parameter '%s'", name.c_str());
            Tcl_ResetResult(interp);
            return TCL_OK;
        }
        auto it = tree->root.params.find(name);
        if (it == tree->root.params.end())
            return tarnel_error_format(interp, "%s '%s' (%s) not found", "Parameter", name.c_str(), "global");
        Tcl_SetObjResult(interp, Tcl_NewStringObj(it->second.value.c_str(), -1));
        return TCL_OK;
    }
    case PARAMS: {
        Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
        for (auto& [name, p] : tree->root.params)
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name.c_str(), -1));
        Tcl_SetObjResult(interp, list);
        return TCL_OK;
    }
    case QUERY: {
        Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
        // The reference lets the same release serve both outcomes: on an error it frees the partly
        // filled list, on success the interpreter holds its own reference.
        Tcl_IncrRefCount(list);
        int rc = query(db, &tree->root, 0, list);
        if (rc == TCL_OK)
            Tcl_SetObjResult(interp, list);
        Tcl_DecrRefCount(list);
        return rc;
    }
    case SELECTED: {
        Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
        // Starts by looking for inclusions, since nothing counts as selected at the root.
        selectedWalk(&tree->root, true, list);
        Tcl_SetObjResult(interp, list);
        return TCL_OK;
    }
    case TRAVERSE: {
        Traverse t{db};
        traverse(t, &tree->root, nullptr, true, false);
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    }
    return TCL_OK;
}

// The start instance itself is always stepped, whatever its marks. Without all, it is treated as
// having no included ancestor, so only marks on it or below it make its children visible.
int tarnel_tree_walk(TarnelDb* db, TarnelInstance* start, bool all, const TarnelWalkStep& step)
{
    return walk(db, start, all, all, step);
}

// Missing path parts are made on the way, so asking for a context can add instances to the tree.
// Null means failure, with the message in the interpreter.
TarnelInstance* tarnel_tree_context(TarnelDb* db, const std::string& path)
{
    return resolveContext(db, path);
}

TarnelInstance* tarnel_tree_child(TarnelInstance* inst, const std::string& name)
{
    return findChild(inst, name);
}

// Returns the action of that name and makes an empty one if there is none yet, so it never gives
// null. The instance owns the action.
TarnelInstance* tarnel_tree_action(TarnelInstance* inst, const std::string& name)
{
    auto it = inst->actions.find(name);
    if (it == inst->actions.end()) {
        auto a = std::make_unique<TarnelInstance>();
        a->name = name;
        a->parent = inst;
        it = inst->actions.emplace(name, std::move(a)).first;
    }
    return it->second.get();
}

// Puts the description together from the flags: a conditional sequential group gives "Conditional
// Sequential Group Runnable". If no flag adds a word, the result is "Unknown".
std::string tarnel_instance_description(const TarnelInstance* inst)
{
    std::string out;
    if (inst->flags & TI_CONDITIONAL)
        out += "Conditional ";
    if (inst->flags & TI_REPEATING)
        out += "Repeating ";
    if (inst->flags & TI_TASK)
        out += "Task ";
    else if ((inst->flags & TI_GROUP) && (inst->flags & TI_SEQUENTIAL))
        out += "Sequential Group ";
    else if (inst->flags & TI_GROUP)
        out += "Non-sequential Group ";
    else if (inst->flags & TI_BASE)
        out += "Base ";
    return out.empty() ? "Unknown" : out + "Runnable";
}

// Registers the handlers for the sandbox, tree and score subcommands, and releaseAll as the
// cleanup for a database.
void tarnel_tree_install()
{
    TarnelExtension ext;
    ext.sandbox = tarnel_sandbox_cmd;
    ext.tree = tarnel_tree_cmd;
    ext.score = tarnel_score_cmd;
    tarnel_set_extension(ext);
    tarnel_set_db_release(releaseAll);
}

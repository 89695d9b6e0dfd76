// Parameter lookup and (%name%) substitution for instances of the runnable tree.
//
// The reference pattern runs on Tcl's own regular expression engine: its rules for mixing
// greedy and non-greedy quantifiers decide which reference is found first (the last one in
// the text) and what the name and default groups hold.
#include <cstring>
#include <string>

#include "runmgr/tarnel_db.h"
#include "runmgr/tarnel_tree.h"

namespace {

// Groups 1 to 4 are the text before the reference, the name, the optional default and the text
// after. "x(%a:1%)y" gives "x", "a", "1" and "y". Since the leading group is greedy, a reference
// nested in another's default is found before the outer one.
const char kReference[] = R"((.*)\(%\s*(.*?)(?:\s*[:]\s*(.*?)\s*)?\s*%\)(.*))";

// Bounds that turn a parameter cycle into an unresolved reference instead of a hang.
constexpr int kMaxRewrites = 1000;
// Counts nested resolve() and substitute() calls, while kMaxRewrites counts replacements within
// one text; a cycle can run through either.
constexpr int kMaxDepth = 100;

// def is unset when the reference has no ":" part, but an empty string for "(%a:%)". The first
// ends in a warning if nothing else supplies a value, the second quietly resolves to nothing.
struct Match {
    std::string before, name, after;
    std::optional<std::string> def;
};

// Matches pattern against text; false when it does not match (or cannot be compiled).
bool matchReference(Tcl_Interp* interp, const std::string& pattern, const std::string& text, Match& m)
{
    Tcl_Obj* textObj = Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size()));
    Tcl_IncrRefCount(textObj);
    Tcl_RegExp re = Tcl_RegExpCompile(interp, pattern.c_str());
    // Five ranges are requested: the whole match plus the four groups.
    bool found = re && Tcl_RegExpExecObj(interp, re, textObj, 0, 5, 0) == 1;
    if (found) {
        Tcl_RegExpInfo info;
        Tcl_RegExpGetInfo(re, &info);
        auto group = [&](int i) -> std::optional<std::string> {
            // A group that took no part in the match has start -1; this keeps a missing default
            // distinct from an empty one.
            if (i > info.nsubs || info.matches[i].start < 0)
                return std::nullopt;
            long s = info.matches[i].start, e = info.matches[i].end;
            if (e <= s)
                return std::string();
            // Match offsets count characters, not bytes, so the text is cut by Tcl rather than
            // with substr(). The end offset is exclusive but Tcl_GetRange wants the last index,
            // hence e - 1.
            Tcl_Obj* part = Tcl_GetRange(textObj, static_cast<int>(s), static_cast<int>(e - 1));
            Tcl_IncrRefCount(part);
            std::string out = Tcl_GetString(part);
            Tcl_DecrRefCount(part);
            return out;
        };
        m.before = group(1).value_or("");
        m.name = group(2).value_or("");
        m.def = group(3);
        m.after = group(4).value_or("");
    }
    Tcl_DecrRefCount(textObj);
    return found;
}

// Makes a parameter name literal inside a pattern: "a.b" becomes "a\.b" and no longer matches
// "axb".
std::string escapeAre(const std::string& name)
{
    std::string out;
    for (char c : name) {
        if (std::strchr("\\^$.|?*+()[]{}", c))
            out += '\\';
        out += c;
    }
    return out;
}

// The names of the instance and its ancestors below the root, upwards, each with "/".
std::string matchText(const TarnelInstance* inst)
{
    // For b below a below the root this yields "b/a/", the reverse order of
    // tarnel_instance_path(), which yields "a/b".
    std::string text;
    for (; inst && inst->parent; inst = inst->parent)
        text += inst->name + "/";
    return text;
}

// An empty pattern accepts every instance. The search is unanchored, and a pattern that does not
// compile returns -1 and so counts as no match.
bool patternMatches(Tcl_Interp* interp, const char* pattern, const std::string& text)
{
    if (!*pattern)
        return true;
    return Tcl_RegExpMatch(interp, text.c_str(), pattern) == 1;
}

// Follows Tcl's `file join`: "/d" and "x.log" give "/d/x.log", while an absolute second part
// replaces the directory.
std::string fileJoin(const std::string& dir, const std::string& value)
{
    Tcl_Obj* parts[2] = {Tcl_NewStringObj(dir.c_str(), -1), Tcl_NewStringObj(value.c_str(), -1)};
    Tcl_Obj* list = Tcl_NewListObj(2, parts);
    Tcl_IncrRefCount(list);
    Tcl_Obj* joined = Tcl_FSJoinPath(list, 2);
    Tcl_IncrRefCount(joined);
    std::string out = Tcl_GetString(joined);
    Tcl_DecrRefCount(joined);
    Tcl_DecrRefCount(list);
    return out;
}

std::optional<std::string> substitute(TarnelDb* db, TarnelInstance* inst, std::string text, Tcl_Obj* locals,
                                      int depth);

std::optional<std::string> resolve(TarnelDb* db, TarnelInstance* inst, const std::string& name,
                                   const std::optional<std::string>& def, Tcl_Obj* locals, int depth);

// Relative to a directory parameter: joined with its substituted value when that is set.
std::string relativeTo(TarnelDb* db, TarnelInstance* inst, const char* dirParam, const std::string& value,
                       int depth)
{
    // resolve() can return text that still holds references, so the directory is substituted
    // before joining. The empty default makes an unset directory leave value unchanged without a
    // warning.
    std::string dir = resolve(db, inst, dirParam, std::string(), nullptr, depth + 1).value_or("");
    dir = substitute(db, inst, dir, nullptr, depth + 1).value_or(dir);
    return dir.empty() ? value : fileJoin(dir, value);
}

// Turns a stored parameter into its effective value. inst is the instance the lookup started from,
// not the ancestor holding the parameter, so an inherited value is evaluated in the context of the
// one asking.
std::optional<std::string> valueOf(TarnelDb* db, TarnelInstance* inst, const std::string& name,
                                   const TarnelParam& p, int depth)
{
    std::string value = p.value;
    if (p.flags & TP_TCL) {
        // References are expanded first, so the sandbox sees plain text. Locals are not passed on,
        // so they are not visible here.
        value = substitute(db, inst, value, nullptr, depth + 1).value_or(value);
        for (char& c : value)
            if (c == '\n')
                c = ' ';
        Tcl_Interp* sb = tarnel_sandbox(db);
        if (!sb)
            return std::nullopt;
        // Keeps the interpreter's memory valid even if the evaluated text deletes it; the error
        // message is copied before the matching release for the same reason.
        Tcl_Preserve(sb);
        Tcl_Obj* in = Tcl_NewStringObj(value.c_str(), -1);
        Tcl_IncrRefCount(in);
        Tcl_Obj* out = Tcl_SubstObj(sb, in, TCL_SUBST_ALL);
        Tcl_DecrRefCount(in);
        if (!out) {
            std::string why = Tcl_GetStringResult(sb);
            Tcl_Release(sb);
            tarnel_error(db, "%s\n  while evaluating '%s'", why.c_str(), value.c_str());
            return std::nullopt;
        }
        Tcl_IncrRefCount(out);
        value = Tcl_GetString(out);
        Tcl_DecrRefCount(out);
        Tcl_Release(sb);
    }
    // Stops here so that an empty file parameter stays empty instead of turning into the bare
    // directory.
    if (value.empty())
        return value;
    if (p.flags & TP_FILE)
        return relativeTo(db, inst, "TARNELDIR", value, depth);
    if (name == "faillog" || name == "mergefile" || name == "mergelist" || name == "triagefile")
        return relativeTo(db, inst, "DATADIR", value, depth);
    if (name == "tplanfile")
        return relativeTo(db, inst, "TARNELDIR", value, depth);
    return value;
}

// The first source that knows the name decides. If evaluating that value fails, the result is
// unset and neither later sources nor def are tried. The returned text may still contain
// references, which substitute() expands on its next pass.
std::optional<std::string> resolve(TarnelDb* db, TarnelInstance* inst, const std::string& name,
                                   const std::optional<std::string>& def, Tcl_Obj* locals, int depth)
{
    if (depth > kMaxDepth)
        return std::nullopt;
    // 1. Local parameters, a later pair of a name winning.
    if (locals) {
        int n = 0;
        Tcl_Obj** items = nullptr;
        if (Tcl_ListObjGetElements(nullptr, locals, &n, &items) == TCL_OK) {
            // The pairs are defined on a temporary child of inst, so a local can refer to its own
            // earlier value or an inherited one without altering inst. The list {A 1 A (%A%)2}
            // gives A the value "12". An odd last word is ignored.
            TarnelInstance scratch;
            scratch.parent = inst;
            scratch.name = inst ? inst->name : "";
            for (int i = 0; i + 1 < n; i += 2)
                tarnel_param_define(db, &scratch, Tcl_GetString(items[i]), Tcl_GetString(items[i + 1]), 0);
            auto it = scratch.params.find(name);
            if (it != scratch.params.end())
                return valueOf(db, inst, name, it->second, depth);
        }
    }
    // 2. The instance, then its ancestors.
    for (TarnelInstance* i = inst; i; i = i->parent) {
        auto it = i->params.find(name);
        if (it != i->params.end())
            return valueOf(db, inst, name, it->second, depth);
    }
    // 3. The default override list.
    TarnelTree* tree = tarnel_tree(db);
    if (Tcl_Obj* list = tree->lists[TARNEL_DEF]) {
        int n = 0;
        Tcl_Obj** entries = nullptr;
        if (Tcl_ListObjGetElements(nullptr, list, &n, &entries) != TCL_OK) {
            tarnel_error(db, "problem looking up default override for '%s' in '%s'", name.c_str(),
                         tarnel_instance_path(inst).c_str());
        } else {
            std::string where = matchText(inst);
            for (int i = 0; i < n; ++i) {
                int k = 0;
                Tcl_Obj** e = nullptr;
                if (Tcl_ListObjGetElements(nullptr, entries[i], &k, &e) != TCL_OK || k != 3)
                    continue;
                if (name != Tcl_GetString(e[1]) || !patternMatches(db->interp, Tcl_GetString(e[0]), where))
                    continue;
                // The first matching entry is stored in the instance, so later lookups from it
                // find the value in step 2 and do not consult the list again.
                TarnelParam& p = inst->params[name];
                p = TarnelParam{0, Tcl_GetString(e[2])};
                return valueOf(db, inst, name, p, depth);
            }
        }
    }
    // 4. Built-in names.
    if (name == "CONTEXT")
        return tarnel_instance_path(inst);
    if (name == "INSTANCE")
        return inst ? inst->name : std::string();
    // Built-in names resolve even when empty, so "(%ITERATION:1%)" on an instance without an
    // iteration gives empty text, not "1".
    if (name == "ITERATION")
        return inst && inst->iteration ? *inst->iteration : std::string();
    if (name == "RUNNABLE")
        return inst ? inst->runnable : std::string();
    // With DATADIR "/d" and instance a/b this gives "/d/a/b".
    if (name == "TASKDIR") {
        std::string dir = resolve(db, inst, "DATADIR", std::string(), nullptr, depth + 1).value_or("");
        dir = substitute(db, inst, dir, nullptr, depth + 1).value_or(dir);
        return fileJoin(dir, tarnel_instance_path(inst));
    }
    // 5. The reference's own default.
    return def;
}

// Replaces one reference per pass and rescans the whole text, so references brought in by a value
// are expanded too. With b = 5 and a undefined, "(%a:(%b%)%)" becomes "(%a:5%)" and then "5".
std::optional<std::string> substitute(TarnelDb* db, TarnelInstance* inst, std::string text, Tcl_Obj* locals,
                                      int depth)
{
    Match m;
    for (int rewrites = 0; matchReference(db->interp, kReference, text, m); ++rewrites) {
        std::optional<std::string> value;
        // Past either bound the reference is replaced by empty text, so the text shrinks and the
        // loop ends. If a is "(%b%)" and b is "(%a%)", 1000 passes swap them and the next one
        // removes the reference with a warning.
        if (rewrites < kMaxRewrites && depth <= kMaxDepth)
            value = resolve(db, inst, m.name, m.def, locals, depth);
        if (!value)
            tarnel_warning(db, "unable to resolve parameter '%s' in '%s'", m.name.c_str(),
                           inst ? tarnel_instance_path(inst).c_str() : "<null>");
        text = m.before + value.value_or("") + m.after;
    }
    return text;
}

}  // namespace

// The root's name is left out, so the root itself and a null instance both give an empty path.
std::string tarnel_instance_path(const TarnelInstance* inst)
{
    std::string path;
    for (; inst && inst->parent; inst = inst->parent)
        path = path.empty() ? inst->name : inst->name + "/" + path;
    return path;
}

std::optional<std::string> tarnel_param_resolve(TarnelDb* db, TarnelInstance* inst, const std::string& name,
                                                const std::optional<std::string>& def, Tcl_Obj* locals)
{
    return resolve(db, inst, name, def, locals, 0);
}

std::optional<std::string> tarnel_substitute(TarnelDb* db, TarnelInstance* inst, const std::string& text,
                                             Tcl_Obj* locals)
{
    return substitute(db, inst, text, locals, 0);
}

// References to the parameter's own name are expanded now, because at lookup they would find the
// new value itself and cycle. With "-v" inherited, defining opts as "(%opts%) -x" stores "-v -x".
// Other references stay in the text until lookup.
int tarnel_param_define(TarnelDb* db, TarnelInstance* inst, const std::string& name, const std::string& value,
                        int flags)
{
    std::string v = value;
    // A cheap test that spares most plain values the regular expression; the pattern below decides
    // whether it really is a self-reference.
    if (v.find("(%") != std::string::npos && v.find(name) != std::string::npos) {
        // Same group layout as kReference with the name fixed, so matchReference() fills Match the
        // same way.
        std::string pattern = R"((.*)\(%\s*()" + escapeAre(name) + R"()(?:\s*[:]\s*(.*?)\s*)?\s*%\)(.*))";
        Match m;
        for (int rewrites = 0; rewrites < kMaxRewrites && matchReference(db->interp, pattern, v, m);
             ++rewrites) {
            // The new value is not stored yet, so this finds the instance's previous value, or
            // else an inherited one, before falling back to the reference's default.
            std::optional<std::string> r = resolve(db, inst, name, m.def, nullptr, 1);
            if (!r)
                tarnel_warning(db, "unable to resolve parameter '%s' in '%s'", name.c_str(),
                               tarnel_instance_path(inst).c_str());
            v = m.before + r.value_or("") + m.after;
        }
    }
    inst->params[name] = TarnelParam{flags, v};
    return TCL_OK;
}

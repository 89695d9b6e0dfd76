// The makefile writer: groups unit records into compile commands and writes variables,
// rules and recipes.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "base/locmap.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_query.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_units.h"
#include "quillet.h"
#include "utility/name_table.h"
#include "utility/optdesign.h"

// Turns the scanned unit records into makefile text held in the shared state's makefile string.
// quilletWriteMakefile drives it: library variables come first, then buildCommands groups the
// records into commands, then come the unit path variables, the tool variables and the rules. Make
// expands targets and prerequisites while it reads them, so each variable has to be written before
// the rule that uses it. Texts such as options and library names are interned, so equality is
// often a pointer comparison. Names are escaped by where they land: make rules for targets and
// prerequisites, shell rules for recipe lines.
const char* quilletSourceDirectory(LibUnit* unit);

namespace {

QuilletState& S() { return quilletState(); }

void out(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats twice: the first pass only measures, the second writes into the grown string. An
// argument must not point into the makefile text itself, because the resize may move it.
void out(const char* format, ...)
{
    std::string& text = S().makefile;
    va_list args;
    va_start(args, format);
    // The measuring call uses up its argument list, so it gets a copy and the original stays valid
    // for the second pass.
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (n > 0) {
        size_t at = text.size();
        // One extra byte makes room for the terminator that vsnprintf writes; the last resize cuts
        // it off again so that the next append follows directly.
        text.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data() + at, static_cast<size_t>(n) + 1, format, args);
        text.resize(at + static_cast<size_t>(n));
    }
    va_end(args);
}

const char* orEmpty(const char* text) { return text ? text : ""; }

// Finds the word anywhere in the text, not only as a whole argument. A null text contains nothing,
// which lets callers pass the options of a command that has none.
bool contains(const char* text, const char* what) { return text && std::strstr(text, what); }

bool isOptimized(const QuilletUnit* r) { return r->unit && libinfoUnitKind(r->unit) == 'T'; }

bool listHas(const std::deque<QuilletUnit*>& list, const QuilletUnit* r)
{
    for (const QuilletUnit* x : list)
        if (x == r)
            return true;
    return false;
}

// A deep copy: buildCommands later merges other units' files into the command's sets, and the unit
// record must keep its own unchanged.
std::unique_ptr<QuilletFileSet> copySet(const std::unique_ptr<QuilletFileSet>& set)
{
    return set ? std::make_unique<QuilletFileSet>(*set) : nullptr;
}

// Appends in the source's order and creates the target set on demand; a null source leaves the
// target as it was, even if that is null.
void mergeSet(std::unique_ptr<QuilletFileSet>& into, const std::unique_ptr<QuilletFileSet>& from)
{
    if (!from)
        return;
    if (!into)
        into = std::make_unique<QuilletFileSet>();
    for (const char* f : from->items)
        into->add(f);
}

// A null set equals nothing, not even another null set, so both sides must have the set for a
// match.
bool sameSet(const std::unique_ptr<QuilletFileSet>& a, const std::unique_ptr<QuilletFileSet>& b)
{
    return a && b && a->equals(b.get());
}

size_t setCount(const std::unique_ptr<QuilletFileSet>& s) { return s ? s->items.size() : 0; }

// Splits the saved compile options into arguments, each ended by '|'.
std::vector<std::string> splitArguments(const char* text)
{
    // Text after the last '|' is not returned: "a|b|c" gives "a" and "b". Two bars in a row give
    // an empty argument.
    std::vector<std::string> args;
    std::string cur;
    for (const char* p = text; *p; ++p) {
        if (*p == '|') {
            args.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    return args;
}

// The option text of a unit's command (interned) or null, and where it came from.
const char* compileOptions(QuilletUnit* r, int* source)
{
    const QuilletState& g = S();
    LibUnit* unit = r->unit;
    int kind = quilletToolKind(unit);
    bool vhdl = kind == 0;
    const char* directory = quilletSourceDirectory(unit);
    LibUnit* entry = r->quilletEntry;
    // Without an entry of its own, a unit that is not VHDL is asked for its saved options itself;
    // a VHDL unit goes straight to the fallback below.
    if (!entry && !(unit && libinfoIsVhdlUnit(unit)))
        entry = unit;
    const char* saved = entry ? libinfoUnitProperty(entry, LIB_QUILLET_OPTIONS) : nullptr;
    // Source 1 marks the fallback, where the options come from a plain unit property. Source 0
    // marks options rebuilt from the saved argument list. writePrerequisites and writeRecipe
    // choose their file lists by this value.
    if (!saved || !*saved) {
        *source = 1;
        const char* t = libinfoUnitProperty(unit, LIB_EXT_OPTIONS);
        if (!t || !*t)
            t = libinfoUnitProperty(unit, LIB_OPTIONS);
        return t && *t ? nameIntern(t)->text : nullptr;
    }
    *source = 0;
    std::string joined;
    bool first = true;
    for (const std::string& arg : splitArguments(saved)) {
        // Built like the file sets' names: blank-escaped directory, then the blank-escaped
        // argument.
        std::string file = quilletEscapeBlanks(arg.c_str());
        // Only a relative argument gets the source directory; one starting with '/' or '$' already
        // says where it is. Switches get the prefix too, but this text serves mainly to recognise
        // file names.
        if (directory && !arg.empty() && arg[0] != '/' && arg[0] != '$')
            file = quilletEscapeBlanks(directory) + "/" + file;
        std::string expanded = file;
        {
            dstr d;
            dstrInit(&d);
            dstrAppend(&d, file.c_str());
            locmap_expand_dstr(&d);
            const char* v = dstrValue(&d);
            expanded = v ? v : "";
            dstrFree(&d);
        }
        // The file sets compare pointers, so the text must first be turned into its interned
        // pointer; a text that was never interned cannot be in the set.
        const char* known = nameLookup(expanded.c_str());
        bool namesFile = known && r->all && r->all->contains(known);
        // In these modes writeRecipe adds the files from the command's sets, with "-pslfile"
        // before each PSL file. Keeping them here would put them on the command line twice.
        if ((vhdl || g.splitPembryRules) && (namesFile || arg == "-pslfile"))
            continue;
        std::string written;
        if (g.fullSourcePath && namesFile)
            written = quilletShellEscape(expanded.c_str());  // already blank-escaped, as in the file sets
        else if (arg.find(' ') != std::string::npos)
            written = "\"" + quilletShellEscape(arg.c_str(), true) + "\"";
        else
            written = quilletShellEscape(arg.c_str());
        if (arg == "-dunsel_unitsinfo")
            r->analog = true;
        if (!first)
            joined += ' ';
        joined += written;
        first = false;
    }
    // Interning gives equal option texts one pointer, which buildCommands relies on when it
    // compares options.
    return joined.empty() ? nullptr : nameIntern(joined.c_str())->text;
}

// Returns an index into the table of standards in writeRecipe, or -1 for no extra switch. Options
// that already name a standard win, so the recipe does not get a second one. Otherwise the first
// character of the unit's property decides: '2' gives 2, which becomes -2002.
int vhdlStandard(const char* options, const LibUnit* unit)
{
    if (contains(options, "-87") || contains(options, "-93") || contains(options, "-2002") ||
        contains(options, "-2008"))
        return -1;
    const char* lrm = libinfoUnitProperty(unit, LIB_LRM_1993);
    if (!lrm)
        return -1;
    switch (lrm[0]) {
    case '0': return 0;
    case '1': return 1;
    case '2': return 2;
    case '3': return 3;
    default: return -1;
    }
}

// Puts each record that has sources into the first command that fits, or into a new one. New
// commands go to the front of the list, so it ends up newest first. The command store owns them;
// the list and the unit deques hold plain pointers.
void buildCommands()
{
    QuilletState& g = S();
    for (QuilletUnit* r = g.unitList; r; r = r->next) {
        if (!r->sources || r->sources->items.empty() || quilletIsHiddenDunsel(r) ||
            quilletIsSkippedName(r->primary))
            continue;
        int source = 1;
        const char* options = compileOptions(r, &source);
        int kind = quilletToolKind(r->unit);
        bool verilog = kind == 1;
        QuilletCommand* match = nullptr;
        for (QuilletCommand* c = g.commands; c && !match; c = c->next) {
            // Outside split mode, Verilog units share a command when their options are the same
            // non-null text, whatever their files. The others, and Verilog in split mode, need
            // four equal file sets, and their options may differ only by one side having none.
            if (!verilog || g.splitPembryRules) {
                if (sameSet(c->sources, r->sources) && sameSet(c->hdl, r->hdl) && sameSet(c->psl, r->psl) &&
                    sameSet(c->systemc, r->systemc) && (!(c->options && options) || c->options == options))
                    match = c;
            } else if (c->options && options && c->options == options) {
                match = c;
            }
        }
        if (match) {
            // For Verilog commands joined by options alone this widens the file sets, so one
            // command ends up covering the sources of all its units.
            mergeSet(match->sources, r->sources);
            mergeSet(match->hdl, r->hdl);
            mergeSet(match->psl, r->psl);
            mergeSet(match->systemc, r->systemc);
            mergeSet(match->all, r->all);
        } else {
            g.commandStore.push_back(std::make_unique<QuilletCommand>());
            QuilletCommand* c = g.commandStore.back().get();
            c->optionSource = source;
            c->toolKind = kind;
            c->vhdlStandard = vhdlStandard(options, r->unit);
            c->options = options;
            c->sources = copySet(r->sources);
            c->hdl = copySet(r->hdl);
            c->psl = copySet(r->psl);
            c->systemc = copySet(r->systemc);
            if (verilog || !g.weakPembryDepends)
                c->all = copySet(r->all);
            c->next = g.commands;
            g.commands = c;
            match = c;
        }
        // Targets are pushed to the front, so the back stays the unit that created the command;
        // writeRecipe takes the library from there.
        if (!listHas(match->targets, r))
            match->targets.push_front(r);
        for (QuilletUnit* d : r->dependencies)
            if (!listHas(match->targets, d) && !listHas(match->dependencies, d))
                match->dependencies.push_front(d);
    }
}

// Defines the unit's variable as the file that stands for it on disk. The tests run from special
// to general: a unit of the flat library shares the library file, an optimized unit has _deps, a
// primary has _primary.dat in its directory, and a secondary is a .dat file named after it.
void writeUnitPath(const QuilletUnit* r)
{
    std::string p = quilletMakePath(r->makePath);
    const char* v = orEmpty(r->varName);
    if (quilletIsOwnFlatLibrary(r))
        out("%s = %s/%s\n", v, p.c_str(), "_lib.qdb");
    else if (isOptimized(r))
        out("%s = %s/_deps\n", v, p.c_str());
    else if (!r->secondary)
        out("%s = %s/_primary.dat\n", v, p.c_str());
    else
        out("%s = %s.dat\n", v, p.c_str());
}

// Works in two passes, so that the variables which mapped paths start with are defined before the
// LIB_ variables that refer to them. With path /proj/libs/work mapped to $ROOT/libs/work, the
// first pass writes ROOT = /proj and the second gives the library's variable $(ROOT)/libs/work.
void writeLibraryPaths()
{
    const QuilletState& g = S();
    for (const auto& lib : g.libraries) {
        std::string mapped = orEmpty(locmap_map_path_escaped(lib.path));
        if (mapped.empty() || mapped[0] != '$')
            continue;
        size_t slash = mapped.find('/');
        std::string name = mapped.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        std::string value = lib.path;
        if (slash != std::string::npos) {
            // The tail after the variable is common to both forms, so its length is cut from the
            // real path: "/libs/work" is 10 characters, and 15 - 10 leaves the 5 of "/proj". If
            // the tail is longer than the path, the whole path is kept.
            size_t cut = mapped.size() - slash;
            value = cut <= value.size() ? value.substr(0, value.size() - cut) : value;
        }
        out("%s = %s\n", name.c_str(), quilletMakePath(quilletEscapeBlanks(value.c_str()).c_str()).c_str());
    }
    // The paths end up in targets and prerequisites, where an unescaped blank would split
    // one name into two.
    for (const auto& lib : g.libraries) {
        std::string mapped = quilletEscapeBlanks(orEmpty(locmap_map_path_escaped(lib.path)));
        out("LIB_%s = ", quilletMakePath(quilletUpperName(lib.name).c_str()).c_str());
        // Make reads $ROOT as $(R) followed by "OOT", so the name up to the first '/' has to be
        // put in parentheses.
        if (!mapped.empty() && mapped[0] == '$') {
            out("$(");
            size_t i = 1;
            for (; i < mapped.size() && mapped[i] != '/'; ++i) {
                char c = mapped[i];
                if (c == '\\' && !(i + 1 < mapped.size() && mapped[i + 1] == ' '))
                    c = '/';
                out("%c", c);
            }
            if (i < mapped.size())
                out(")%s\n", mapped.c_str() + i);
            else
                out(")\n");
        } else {
            out("%s\n", quilletMakePath(mapped.c_str()).c_str());
        }
    }
}

// The first separator is a plain line break, so the rule starts on a fresh line; each later target
// follows a continuation.
void writeTargets(const QuilletCommand* c)
{
    const char* sep = "\n";
    for (auto it = c->targets.begin(); it != c->targets.end(); ++it) {
        out("%s$(%s)", sep, orEmpty((*it)->varName));
        sep = " \\\n";
    }
}

void lineBreak(int* column)
{
    out(" \\\n\t\t");
    *column = 0;
}

// Returns the column reached, because in flat mode the prerequisites of several commands run on in
// one list. The width of 40 is a soft limit: a break comes before the next name once the column
// has passed it.
int writePrerequisites(const QuilletCommand* c, int column)
{
    const QuilletState& g = S();
    // With saved Verilog or SystemC options the rule depends on the command's full file set,
    // unless the weak or split mode asks for the plain sources.
    bool plain = c->optionSource == 1 || c->toolKind == 0 || g.weakPembryDepends || g.splitPembryRules;
    const QuilletFileSet* files = plain ? c->sources.get() : c->all.get();
    if (files) {
        for (const char* f : files->items) {
            if (g.lineWrap && column > 40)
                lineBreak(&column);
            // Unescaped, a '#' would make the rest of the line, and the lines it
            // continues, a comment: prerequisites lost without a word.
            std::string name;
            // The '#' is escaped after quilletMakePath has run; done earlier, the added backslash
            // would be turned into a '/'.
            for (char ch : quilletMakePath(f)) {
                if (ch == '#')
                    name += '\\';
                name += ch;
            }
            out(" %s", name.c_str());
            if (g.lineWrap)
                column += static_cast<int>(std::strlen(f)) + 1;
        }
    }
    for (const QuilletUnit* d : c->dependencies) {
        // Needed when a unit joined after it was queued: if A depends on B and comes first, B is a
        // dependency until B's own turn makes it a target. Listing it would make the rule depend
        // on itself.
        if (listHas(c->targets, d))
            continue;
        out(" \\\n\t\t$(%s)", orEmpty(d->varName));
        if (g.lineWrap)
            column = static_cast<int>(std::strlen(orEmpty(d->varName))) + 3;
    }
    return column;
}

// The prefix is repeated before each file, as "-pslfile" requires. Names are escaped for the shell
// here, since they land in a recipe and not in a prerequisite list.
void writeFiles(const QuilletFileSet* set, const char* prefix, int* column)
{
    if (!set)
        return;
    for (const char* f : set->items) {
        if (S().lineWrap && *column > 40)
            lineBreak(column);
        std::string word = quilletShellEscape(f);
        out("%s%s", prefix, word.c_str());
        *column += static_cast<int>(word.size());
    }
}

void writeRecipe(const QuilletCommand* c)
{
    const QuilletState& g = S();
    const char* tool = nullptr;
    if (c->toolKind == 1) {
        // The tool texts carry no '$'; the format strings below add it, so that make sees
        // $(PEMBRY) and the tool can be replaced through its variable.
        tool = "(PEMBRY)";
    } else if (c->toolKind == 2) {
        tool = "(WICKAM)";
    } else if (c->toolKind == 0) {
        static const char* const kStd[] = {"(HARNIC) -87", "(HARNIC) -93", "(HARNIC) -2002",
                                           "(HARNIC) -2008"};
        tool = c->vhdlStandard >= 0 && c->vhdlStandard <= 3 ? kStd[c->vhdlStandard] : "(HARNIC)";
    }
    if (!tool)
        return;
    const QuilletUnit* oldest = c->targets.empty() ? nullptr : c->targets.back();
    int column;
    // Library names are compared as pointers here. The switch is added only for a unit outside the
    // work library, and not when the options already bring their own.
    if (oldest && oldest->library != g.work && !contains(c->options, "-work")) {
        out("\n\t$%s -work %s ", tool, oldest->library);
        column = static_cast<int>(std::strlen(tool) + std::strlen(oldest->library)) + 8;
    } else {
        out("\n\t$%s ", tool);
        column = static_cast<int>(std::strlen(tool)) + 8;
    }
    if (c->options) {
        if (!g.lineWrap) {
            out("%s", c->options);
        } else {
            bool quoted = false;
            for (const char* p = c->options; *p; ++p) {
                // An escaped blank is part of a file name, not a place to break, and an
                // escaped quote is part of an argument.
                bool escaped = p > c->options && p[-1] == '\\';
                if (*p == '"' && !escaped)
                    quoted = !quoted;
                // The break goes in front of the blank, which is still written after it, so the
                // two arguments stay apart. A blank inside quotes belongs to an argument and is no
                // place to break.
                if (*p == ' ' && !quoted && !escaped && column > 40)
                    lineBreak(&column);
                out("%c", *p);
                ++column;
            }
        }
    }
    // Saved Verilog and SystemC options still contain their file names outside split mode, so
    // adding the sets would compile each file twice.
    if ((c->toolKind == 1 || c->toolKind == 2) && c->optionSource == 0 && !g.splitPembryRules)
        return;
    // The sets sorted by kind are preferred because PSL files need their switch; the plain source
    // list serves when all three are empty or null.
    if (setCount(c->hdl) || setCount(c->psl) || setCount(c->systemc)) {
        writeFiles(c->psl.get(), " -pslfile ", &column);
        writeFiles(c->hdl.get(), " ", &column);
        writeFiles(c->systemc.get(), " ", &column);
    } else {
        writeFiles(c->sources.get(), " ", &column);
    }
}

// "L P S N" with three lengths before the texts; false when the value does not parse.
void writeOptRules()
{
    QuilletState& g = S();
    out("\n");
    for (QuilletUnit* r = g.unitList; r; r = r->next) {
        if (!r->unit) {
            quilletReportNotFound(r->libraryPath, r->primary, r->secondary);
            continue;
        }
        // Only optimized units get a rule here, built from their recorded top levels instead of
        // from source files.
        if (!isOptimized(r))
            continue;
        out("$(%s)%s", orEmpty(r->varName), " : ");
        for (const QuilletUnit* d : r->dependencies)
            out(" \\\n\t\t$(%s)", orEmpty(d->varName));
        const char* options = orEmpty(libinfoUnitProperty(r->unit, LIB_OPTIONS));
        std::string top;
        for (int i = 0;; ++i) {
            // The property can occur several times, so it is read by index until none is left; a
            // value that does not parse is skipped without ending the loop.
            const char* v = libinfoNthProperty(r->unit, LIB_OPT_TOP_LEVEL, i);
            if (!v)
                break;
            std::string lib, pri, sec;
            if (!optdesignParseTopLevel(v, &lib, &pri, &sec))
                continue;
            // Parentheses would start a subshell in the recipe, so they are written with a
            // backslash, here and around the secondary name below.
            std::string shown = lib == "<null>" ? "\\(null\\)" : lib;
            if (sec.empty()) {
                top += shown + "." + pri;
                continue;
            }
            // Whether the primary alone names a module or program that has a record.
            const char* lookupLib = lib == "work" ? r->library : lib.c_str();
            const char* ip = nameIntern(pri.c_str())->text;
            const char* is = nameIntern(sec.c_str())->text;
            const char* il = nameIntern(lookupLib)->text;
            bool withSecondary = false, primaryModule = false;
            for (const QuilletUnit* x = g.unitList; x; x = x->next) {
                if (x->library != il || x->primary != ip)
                    continue;
                if (x->secondary == is)
                    withSecondary = true;
                if (!x->secondary && x->unit &&
                    (libinfoUnitKind(x->unit) == 'v' || libinfoUnitKind(x->unit) == '4'))
                    primaryModule = true;
            }
            // The secondary is dropped only if it has no record while the primary has one as a
            // module or program. For lib.top(fast) that gives lib.top; otherwise the recipe gets
            // lib.top\(fast\).
            if (!withSecondary && primaryModule)
                top += shown + "." + pri;
            else
                top += shown + "." + pri + "\\(" + sec + "\\)";
        }
        out("\n\t$%s %s %s -o %s\n", "(SINTOW)", options, top.c_str(), r->primary);
    }
}

}  // namespace

// Null gives an empty text. With cygdrive set, a drive path is rewritten as well: C:\lib\work
// becomes C:/lib/work and then /cygdrive/c/lib/work. The backslashes must be replaced first,
// because the drive test expects a '/' after the colon.
std::string quilletMakePath(const char* path)
{
    std::string p = orEmpty(path);
    // A backslash before a blank is make's escape of that blank, not a separator.
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i] == '\\' && !(i + 1 < p.size() && p[i + 1] == ' '))
            p[i] = '/';
    if (S().cygdrive && p.size() > 2 && p[1] == ':' && p[2] == '/' &&
        ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
        char drive = static_cast<char>(p[0] >= 'A' && p[0] <= 'Z' ? p[0] - 'A' + 'a' : p[0]);
        p = std::string("/cygdrive/") + drive + p.substr(2);
    }
    return p;
}

void quilletWriteMakefile()
{
    QuilletState& g = S();
    out("# Generated by quillet version %s\n", "2020.1");
    out("\n# Define path to each library\n");
    writeLibraryPaths();
    out("\n");
    // Writes no text itself; it has to run before the rules below, which walk the command list.
    buildCommands();
    out("# Define path to each design unit\n");
    for (QuilletUnit* r = g.unitList; r; r = r->next) {
        if (quilletIsHiddenDunsel(r) || quilletIsSkippedName(r->primary))
            continue;
        // A record without a library unit is reported and gets no variable.
        if (!r->unit) {
            quilletReportNotFound(r->libraryPath, r->primary, r->secondary);
            continue;
        }
        writeUnitPath(r);
    }
    out("HARNIC = harnic\n");
    out("PEMBRY = pembry\n");
    out("SINTOW = sintow\n");
    out("WICKAM = wickam\n");
    // The first target in the makefile, since only assignments stand before it, and so what a
    // plain make builds.
    out("\nwhole_library : \\\n");
    if (!g.flat) {
        for (QuilletUnit* r = g.ownUnits; r; r = r->next) {
            if (quilletIsHiddenDunsel(r) || quilletIsSkippedName(r->primary))
                continue;
            out("\t$(%s)", orEmpty(r->varName));
            // The continuation mark depends only on another record following, even one that is
            // then skipped. The line break that opens the next rule ends the list in that case.
            if (r->next)
                out(" \\");
            out("\n");
        }
        for (QuilletCommand* c = g.commands; c; c = c->next) {
            // Such a command gets no rule, and in flat mode neither prerequisites nor a recipe;
            // its units keep their path variables.
            if (contains(c->options, "-nodebug"))
                continue;
            writeTargets(c);
            out(" :");
            writePrerequisites(c, 0);
            writeRecipe(c);
            out("\n");
        }
    } else {
        // A flat library is one file on disk, so it is the single target and the recipes of all
        // the commands written run under one rule.
        std::string upper = quilletUpperName(g.libraryName);
        out("$(LIB_%s)/%s", upper.c_str(), "_lib.qdb");
        for (QuilletUnit* r = g.ownUnits; r; r = r->next)
            if (isOptimized(r))
                out(" \\\n    $(%s)", orEmpty(r->varName));
        out("\n\n$(LIB_%s)/%s :", upper.c_str(), "_lib.qdb");
        int column = 0;
        // Two passes are needed: the prerequisites of every command must be on the rule's line
        // before the first recipe line begins.
        for (QuilletCommand* c = g.commands; c; c = c->next)
            if (!contains(c->options, "-nodebug"))
                column = writePrerequisites(c, column);
        for (QuilletCommand* c = g.commands; c; c = c->next)
            if (!contains(c->options, "-nodebug"))
                writeRecipe(c);
        out("\n");
    }
    writeOptRules();
}

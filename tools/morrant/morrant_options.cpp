// The option table of the widget.
#include "morrant_options.h"

#include <cstring>
#include <string>

namespace {

// Builds the widget's Tk configuration table on the first request, along with a parallel list of
// metadata, and answers lookups on that list. MorrantConfigSpecs fills both through build and must
// run before the lookups, which find nothing until then. The two lists share one index, so entry i
// of info describes entry i of specs; specs has one entry more, the end marker. Names that are not
// literals point into strings held here, and lookups return pointers into info, so neither may
// change once the table is built.
struct Tables {
    std::vector<std::string> names;  // storage of the family texts (never reallocated)
    std::vector<OptionInfo> info;
    std::vector<Tk_ConfigSpec> specs;
    std::vector<const char*> synonymTargets;  // per option: target name for synonyms
    // Negative until build has run, which is how MorrantConfigSpecs knows whether to build.
    int base = -1;
};

Tables& tables()
{
    static Tables t;
    return t;
}

// Stores a copy of the text and returns a pointer into that copy. Short strings usually live
// inside the std::string object itself, so the pointer holds only while names does not reallocate.
const char* keep(Tables& t, const std::string& s)
{
    t.names.push_back(s);
    return t.names.back().c_str();
}

void build(Tables& t, int base)
{
    // The numbered families keep 101 texts: two for each of 46 options, plus a class name for each
    // of the nine numbered fonts. Growing past the reserve would move the strings and leave
    // earlier names dangling, so raise it before adding more than it can hold.
    t.names.reserve(512);
    int slot = 0;
    auto add = [&](const char* name, const char* db, const char* cls, int type, const char* def, int flags,
                   OptionRole role) {
        Tk_ConfigSpec s{};
        s.type = type;
        s.argvName = name;
        s.dbName = db;
        s.dbClass = cls;
        s.defValue = def;
        s.specFlags = flags;
        // A synonym has no value of its own, so it takes no slot and does not advance the counter.
        // Its dbName must equal the dbName of the real option, since that is the only link between
        // the two.
        if (type == TK_CONFIG_SYNONYM) {
            s.offset = 0;
            t.info.push_back(OptionInfo{name, type, nullptr, role, -1});
        } else {
            // Slots are one union apart whatever the option's type. With an 8-byte union,
            // -rubberbandcolor gets slot 0 at base and -highlightbackground slot 1 at base + 8.
            // The six synonyms are skipped, so 105 entries use slots 0 to 98.
            s.offset = base + slot * static_cast<int>(sizeof(OptionValue));
            t.info.push_back(OptionInfo{name, type, def, role, slot});
            ++slot;
        }
        t.specs.push_back(s);
    };
    auto syn = [&](const char* name, const char* db) {
        add(name, db, nullptr, TK_CONFIG_SYNONYM, nullptr, 0, OptionRole::Plain);
    };
    auto plain = [&](const char* name, const char* db, const char* cls, int type, const char* def,
                     int flags = 0) { add(name, db, cls, type, def, flags, OptionRole::Plain); };
    auto prop = [&](const char* name, const char* db, const char* cls, int type, const char* def) {
        add(name, db, cls, type, def, 0, OptionRole::Property);
    };
    // Adds one option per number, both ends included. Stem boxcolor with 0 to 3 gives -boxcolor0
    // (database name boxColor0) up to -boxcolor3, all of class BoxColor; with classNumbered the
    // class gets the number too, as in Font1.
    auto family = [&](const char* stem, const char* dbStem, const char* cls, int type, const char* def,
                      int from, int to, OptionRole role, bool classNumbered = false, int flags = 0) {
        for (int i = from; i <= to; ++i) {
            const std::string n = std::to_string(i);
            const char* c = classNumbered ? keep(t, std::string(cls) + n) : cls;
            add(keep(t, std::string("-") + stem + n), keep(t, dbStem + n), c, type, def, flags, role);
        }
    };
    // Lets Tk accept an empty value and store it as null or None, so code reading the slots of
    // these options must expect that.
    const int nul = TK_CONFIG_NULL_OK;
    syn("-background", "backgroundColor");
    syn("-bd", "borderWidth");
    syn("-bg", "backgroundColor");
    plain("-rubberbandcolor", "rubberbandColor", "RubberbandColor", TK_CONFIG_COLOR, "red");
    plain("-highlightbackground", "highlightBackground", "HighlightBackground", TK_CONFIG_COLOR, "#d9d9d9");
    plain("-highlightcolor", "highlightColor", "HighlightColor", TK_CONFIG_COLOR, "black");
    plain("-cursor", "cursor", "Cursor", TK_CONFIG_ACTIVE_CURSOR, "", nul);
    plain("-busycursor", "busycursor", "BusyCursor", TK_CONFIG_CURSOR, "watch", nul);
    plain("-pancursor", "pancursor", "PanCursor", TK_CONFIG_CURSOR, "fleur", nul);
    plain("-borderwidth", "borderWidth", "BorderWidth", TK_CONFIG_PIXELS, "0");
    plain("-height", "height", "Height", TK_CONFIG_PIXELS, "200");
    plain("-width", "width", "Width", TK_CONFIG_PIXELS, "300");
    plain("-highlightthickness", "highlightThickness", "HighlightThickness", TK_CONFIG_PIXELS, "0");
    plain("-xscrollincrement", "xScrollIncrement", "ScrollIncrement", TK_CONFIG_PIXELS, "0");
    plain("-yscrollincrement", "yScrollIncrement", "ScrollIncrement", TK_CONFIG_PIXELS, "0");
    plain("-selectionname", "selectionName", "SelectionName", TK_CONFIG_STRING, "FSM");
    // Calls add directly because plain and prop fix the role, and this option needs its own.
    add("-logfile", "logfile", "Logfile", TK_CONFIG_STRING, nullptr, nul, OptionRole::Logfile);
    plain("-takefocus", "takeFocus", "TakeFocus", TK_CONFIG_STRING, nullptr, nul);
    plain("-bindcallback", "bindCallback", "BindCallback", TK_CONFIG_STRING, nullptr, nul);
    plain("-messageoutput", "messageOutput", "MessageOutput", TK_CONFIG_STRING, nullptr, nul);
    plain("-progressnotify", "progressNotify", "ProgressNotify", TK_CONFIG_STRING, nullptr, nul);
    plain("-commandnotify", "commandNotify", "CommandNotify", TK_CONFIG_STRING, nullptr, nul);
    plain("-selectionnotify", "selectionNotify", "SelectionNotify", TK_CONFIG_STRING, nullptr, nul);
    plain("-xscrollcommand", "xScrollCommand", "ScrollCommand", TK_CONFIG_STRING, nullptr, nul);
    plain("-yscrollcommand", "yScrollCommand", "ScrollCommand", TK_CONFIG_STRING, nullptr, nul);
    plain("-outboxnotify", "outboxNotify", "OutboxNotify", TK_CONFIG_STRING, nullptr, nul);
    // These three stand above their families so that an exact -boxcolor is met before -boxcolor0
    // to -boxcolor3, which it also prefixes.
    syn("-boxcolor", "boxColor0");
    syn("-outboxcolor", "outboxColor0");
    syn("-objecthighlight", "objectHighlight0");
    const int C = TK_CONFIG_COLOR, I = TK_CONFIG_INT, B = TK_CONFIG_BOOLEAN, D = TK_CONFIG_DOUBLE;
    const OptionRole P = OptionRole::Property;
    prop("-attrcolor", "attrColor", "AttrColor", C, "#000000");
    prop("-attrfontsize", "attrFontsize", "AttrFontsize", I, "10");
    prop("-backgroundcolor", "backgroundColor", "BackgroundColor", C, "#ffffff");
    prop("-bevelattr", "bevelAttr", "BevelAttr", B, "true");
    family("boxcolor", "boxColor", "BoxColor", C, "#000000", 0, 3, P);
    prop("-boxfontsize", "boxFontsize", "BoxFontsize", I, "12");
    prop("-connattrbgcolor", "connattrbgColor", "ConnAttrbgColor", C, "#cfffcf");
    prop("-enableduplicateconnection", "enableDuplicateconnection", "EnableDuplicateconnection", B, "false");
    prop("-showperipherycomponents", "showperipherycomponents", "Showperipherycomponents", B, "false");
    prop("-enablesort", "enablesort", "Enablesort", B, "true");
    prop("-statecolor", "stateColor", "StateColor", C, "#000000");
    prop("-statefontsize", "stateFontsize", "stateFontsize", I, "12");
    prop("-closeenough", "closeEnough", "CloseEnough", I, "4");
    prop("-directed", "directed", "Directed", B, "true");
    family("fillcolor", "fillColor", "FillColor", C, "#66ffff", 1, 1, P);
    family("fillcolor", "fillColor", "FillColor", C, "#441133", 2, 3, P);
    prop("-fitpage", "fitPage", "FitPage", B, "false");
    prop("-hiattrvalue", "hiAttrValue", "HiAttrValue", B, "true");
    prop("-lrview", "lrview", "LRView", I, "0");
    prop("-maxzoom", "maxZoom", "MaxZoom", D, "6.4");
    prop("-connattrmax", "connAttrMax", "ConnAttrMax", I, "100");
    prop("-conncolor", "connColor", "ConnColor", C, "#001d1d");
    prop("-connfontsize", "connFontsize", "ConnFontsize", I, "12");
    family("objecthighlight", "objectHighlight", "ObjectHighlight", C, "#ff0000", 0, 19, P);
    // One family in five calls because the default changes along it; the ranges must join without
    // gap or repeat to give 0 to 9.
    family("outboxcolor", "outboxColor", "OutBoxColor", C, "#8b4513", 0, 0, P);
    family("outboxcolor", "outboxColor", "OutBoxColor", C, "#ffffff", 1, 1, P);
    family("outboxcolor", "outboxColor", "OutBoxColor", C, "#00d1d1", 2, 3, P);
    family("outboxcolor", "outboxColor", "OutBoxColor", C, "#0000ff", 4, 4, P);
    family("outboxcolor", "outboxColor", "OutBoxColor", C, "#00d1d1", 5, 9, P);
    prop("-selectbycolor9", "selectByColor9", "SelectByColor9", B, "true");
    prop("-shapetype", "shapetype", "Shapetype", I, "1");
    prop("-showattribute", "showattribute", "ShowObjectName", B, "true");
    prop("-showconnattrbg", "showconnattrbg", "ShowConnAttrbg", B, "true");
    prop("-showfeedbackstub", "showfeedbackstub", "ShowFeedbackStub", I, "0");
    prop("-showstatename", "showstatename", "ShowObjectName", B, "true");
    prop("-showconnattr", "showConnattr", "ShowConnattr", I, "3");
    prop("-showconnname", "showconnname", "ShowObjectName", B, "true");
    prop("-timelimit", "timeLimit", "TimeLimit", I, "40");
    plain("-font", "font", "Font", TK_CONFIG_FONT, "Helvetica 11");
    family("font", "font", "Font", TK_CONFIG_FONT, "", 1, 9, OptionRole::Plain, true, nul);
    // Tk finds the end of the table by this entry. It goes into specs only, so loops over both
    // lists must stop at info.size().
    Tk_ConfigSpec end{};
    end.type = TK_CONFIG_END;
    t.specs.push_back(end);
    t.base = base;
}

}  // namespace

// The first call fixes the offsets; later calls return the same table whatever base they pass. The
// base must be 0 or more, because a negative one still reads as not built.
const Tk_ConfigSpec* MorrantConfigSpecs(int base)
{
    Tables& t = tables();
    if (t.base < 0)
        build(t, base);
    return t.specs.data();
}

const std::vector<OptionInfo>& MorrantOptions() { return tables().info; }

// Compares past the leading dash, so "maxzoom" finds -maxzoom. The match is exact and
// case-sensitive, and options with another role, such as -font, give null.
const OptionInfo* MorrantOptionForProperty(const char* property)
{
    for (const auto& o : tables().info)
        if (o.role == OptionRole::Property && std::strcmp(o.name + 1, property) == 0)
            return &o;
    return nullptr;
}

const OptionInfo* MorrantResolveOption(const char* arg)
{
    const auto& info = tables().info;
    const auto& specs = tables().specs;
    const std::size_t n = std::strlen(arg);
    int found = -1;
    for (std::size_t i = 0; i < info.size(); ++i) {
        if (std::strncmp(info[i].name, arg, n) != 0)
            continue;
        // The exact test comes before the ambiguity test so that a full name wins over a longer
        // one listed earlier: -showconnattr first meets -showconnattrbg as a prefix match, then
        // replaces it here. A name may have at most one such longer name above it.
        if (info[i].name[n] == '\0') {
            found = static_cast<int>(i);
            break;
        }
        // Matches are counted before synonyms are resolved, so -backg gives null although
        // -background and -backgroundcolor lead to the same option. An empty argument matches
        // everything and ends here too.
        if (found >= 0)
            return nullptr;  // ambiguous
        found = static_cast<int>(i);
    }
    if (found < 0)
        return nullptr;
    if (info[static_cast<std::size_t>(found)].type != TK_CONFIG_SYNONYM)
        return &info[static_cast<std::size_t>(found)];
    // Follows the synonym through its database name: -bd carries borderWidth, which leads to
    // -borderwidth. Callers therefore get an entry with a real slot, not -1.
    const char* db = specs[static_cast<std::size_t>(found)].dbName;
    for (std::size_t i = 0; i < info.size(); ++i)
        if (info[i].type != TK_CONFIG_SYNONYM && std::strcmp(specs[i].dbName, db) == 0)
            return &info[i];
    return nullptr;
}

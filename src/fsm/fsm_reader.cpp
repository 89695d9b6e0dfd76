// The state-machine description reader (readfile): a small graph language whose
// statements become load commands run through the command dispatcher.
//
// The scanner and parser state is process-wide (one reading at a time). The parser
// follows the recovery of the table-driven parser this language was first read with:
// a syntax error is reported, the partial statement is dropped, the rest of the line
// is skipped, and the token that caused the error is tried again as the start of the
// next statement; further errors stay silent until three tokens were accepted.
#include "fsm/fsm_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "fsm/fsm_core.h"
#include "fsm/fsm_id.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_tcllist.h"
#include "fsm/fsm_text.h"
#include "fsm/fsm_trap.h"

namespace {

enum Tok {
    t_End = 0,
    t_Graph,
    t_Digraph,
    t_Mark,
    t_Style,
    t_Label,
    t_Color,
    t_FillColor,
    t_Arrow,
    t_Dashes,
    t_Name,
    t_Comma = ',',
    t_Equal = '=',
    t_LBracket = '[',
    t_RBracket = ']',
    t_LBrace = '{',
    t_RBrace = '}',
};

struct Scanner {
    std::string input;
    std::size_t pos = 0;
    int line = 0;       // newlines consumed
    std::string text;   // text of the last token
    std::string value;  // value of a NAME token
};

Scanner S;
ReaderState* current = nullptr;

bool name_char(unsigned char c)
{
    return c == '!' || c == '#' || c == '$' || c == '%' || c == '&' || c == '*' || c == '+' || c == '@' ||
           c == '^' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int keyword(const std::string& w)
{
    static const struct {
        const char* text;
        int tok;
    } rows[] = {{"graph", t_Graph}, {"digraph", t_Digraph}, {"mark", t_Mark},          {"style", t_Style},
                {"label", t_Label}, {"color", t_Color},     {"fillcolor", t_FillColor}};
    for (const auto& r : rows)
        if (w == r.text)
            return r.tok;
    return t_Name;
}

void echo(int c) { std::fputc(c, stdout); }

int next_token()
{
    const std::string& in = S.input;
    while (S.pos < in.size()) {
        const auto c = static_cast<unsigned char>(in[S.pos]);
        if (c == ' ' || c == '\t' || c == ';') {
            ++S.pos;
            continue;
        }
        if (c == '\n') {
            ++S.pos;
            ++S.line;
            continue;
        }
        if (c == '/' && S.pos + 1 < in.size() && in[S.pos + 1] == '*') {
            S.pos += 2;
            while (S.pos < in.size() &&
                   !(in[S.pos] == '*' && S.pos + 1 < in.size() && in[S.pos + 1] == '/')) {
                if (in[S.pos] == '\n')
                    ++S.line;
                ++S.pos;
            }
            if (S.pos >= in.size())
                break;
            S.pos += 2;
            continue;
        }
        if (c == '-' && S.pos + 1 < in.size() && (in[S.pos + 1] == '>' || in[S.pos + 1] == '-')) {
            S.text = in.substr(S.pos, 2);
            S.pos += 2;
            return S.text[1] == '>' ? t_Arrow : t_Dashes;
        }
        if (name_char(c)) {
            const std::size_t start = S.pos;
            while (S.pos < in.size() && name_char(static_cast<unsigned char>(in[S.pos])))
                ++S.pos;
            S.text = in.substr(start, S.pos - start);
            S.value = S.text;
            return keyword(S.text);
        }
        if (c == '"') {
            ++S.pos;
            S.value.clear();
            while (S.pos < in.size()) {
                const char d = in[S.pos];
                if (d == '"')
                    break;
                if (d == '\\' && S.pos + 1 < in.size()) {
                    const char e = in[S.pos + 1];
                    if (e == '\\' || e == '"') {
                        S.value += e;
                        S.pos += 2;
                        continue;
                    }
                    if (e == 'n') {
                        S.value += '\n';
                        S.pos += 2;
                        continue;
                    }
                    S.value += '\\';
                    ++S.pos;
                    continue;
                }
                if (d == '\n') {
                    echo('\n');
                    ++S.pos;
                    continue;
                }
                S.value += d;
                ++S.pos;
            }
            if (S.pos >= in.size())
                break;  // end of input inside a string ends the tokens
            ++S.pos;
            S.text = "\"";
            return t_Name;
        }
        if (c == ',' || c == '=' || c == '[' || c == ']' || c == '{' || c == '}') {
            ++S.pos;
            S.text = std::string(1, static_cast<char>(c));
            return c;
        }
        echo(c);
        ++S.pos;
    }
    S.pos = in.size();
    S.text.clear();
    return t_End;
}

// Skips the rest of the current line with its newline; false at the end of input.
bool skip_line()
{
    while (S.pos < S.input.size()) {
        const char c = S.input[S.pos++];
        if (c == '\n') {
            ++S.line;
            return true;
        }
    }
    return false;
}

void add_error(const std::string& text)
{
    FsmTxtBufAppend(&current->errors, text.c_str(), nullptr);
    current->errorCount += 1;
}

void syntax_error()
{
    char line[64];
    std::snprintf(line, sizeof line, "%d", S.line + 1);
    add_error("\nSyntax error Near \"" + S.text + "\" at Line : " + line);
}

// One list element for a name: the braces form when it keeps the name intact.
std::string element(const std::string& name)
{
    if (name.find_first_of("{}\\") == std::string::npos)
        return "{" + name + "}";
    int flags = 0;
    std::string out(static_cast<std::size_t>(FsmListScan(name.c_str(), &flags)) + 1, '\0');
    const int n = FsmListConvert(name.c_str(), out.data(), flags | fsm_list_dont_use_braces);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

struct Attrs {
    std::string label, color, fillcolor, mark, style;
    bool hasLabel = false, hasColor = false, hasFill = false, hasMark = false, hasStyle = false;
};

Module* module() { return FsmCoreCurrent(current->core); }

// Runs a command; a failure is reported with the line and ends the reading.
bool run_load(const std::string& command)
{
    FsmCore* core = current->core;
    if (runText(core, command.c_str()))
        return true;
    char line[32];
    std::snprintf(line, sizeof line, "%d", S.line);
    add_error("\n" + std::string(FsmCoreResult(core)) + " at Line : " + line);
    return false;
}

bool node_action(const std::string& name, const Attrs& a)
{
    if (!run_load("load state " + element(name)))
        return false;
    Module* m = module();
    void* v = nullptr;
    if (m == nullptr || !StrHashLookup(&m->states, name.c_str(), &v))
        return true;
    auto* c = static_cast<Comp*>(v);
    if (a.hasLabel)
        ModuleSetAttr(m, 5, c, "@name", a.label.c_str());
    if (a.hasColor)
        ModuleSetAttr(m, 5, c, "@color", a.color.c_str());
    if (a.hasFill)
        ModuleSetAttr(m, 5, c, "@fillcolor", a.fillcolor.c_str());
    if (a.hasMark) {
        if (a.mark.find("center") != std::string::npos) {
            c->flags |= comp_Center;
            ModuleSettings(m)->layoutMode = 2;
        }
        if (a.mark.find("start") != std::string::npos)
            c->flags |= comp_Start;
    }
    if (a.hasStyle && a.style.find("dotted") != std::string::npos)
        ModuleSetAttr(m, 5, c, "@style", "dashed");
    return true;
}

bool edge_action(const std::string& from, const std::string& to, const Attrs& a)
{
    FsmCore* core = current->core;
    runText(core, ("load state " + element(from)).c_str());
    runText(core, ("load state " + element(to)).c_str());
    if (!run_load("load connection " + element(from) + "  " + element(to)))
        return false;
    Module* m = module();
    if (m == nullptr)
        return true;
    Net* n = ConnectionFind(m, from.c_str(), to.c_str(), nullptr);
    if (n == nullptr)
        return true;
    ModuleSetAttr(m, 6, n, "@name", a.hasLabel ? a.label.c_str() : "");
    if (a.hasColor)
        ModuleSetAttr(m, 6, n, "@color", a.color.c_str());
    if (a.hasStyle && a.style.find("dotted") != std::string::npos)
        ModuleSetAttr(m, 6, n, "@style", "dashed");
    return true;
}

// The parser.
struct Parser {
    int look = -1;      // lookahead token; -1 none
    int errStatus = 0;  // tokens still to accept before errors are reported again
    bool stop = false;

    int peek()
    {
        if (look < 0)
            look = next_token();
        return look;
    }
    void shift()
    {
        look = -1;
        if (errStatus > 0)
            --errStatus;
    }

    // An error where no statement may begin: report and stop.
    void fatal_error()
    {
        if (errStatus == 0)
            syntax_error();
        stop = true;
    }

    // An error inside the braces of a graph: report, skip the line; the lookahead is
    // tried again (or dropped when the error came during recovery).
    void statement_error()
    {
        if (errStatus == 0) {
            syntax_error();
        } else {
            if (peek() == t_End) {
                stop = true;
                return;
            }
            look = -1;
        }
        errStatus = 3;
        if (!skip_line())
            stop = true;
    }

    // attribute: KEYWORD '=' NAME. False on a syntax error.
    bool attribute(Attrs& a)
    {
        const int kw = peek();
        if (kw != t_Label && kw != t_Color && kw != t_FillColor && kw != t_Style && kw != t_Mark)
            return false;
        shift();
        if (peek() != t_Equal)
            return false;
        shift();
        if (peek() != t_Name)
            return false;
        const std::string v = S.value;
        shift();
        switch (kw) {
        case t_Label:
            a.label = v;
            a.hasLabel = true;
            break;
        case t_Color:
            a.color = v;
            a.hasColor = true;
            break;
        case t_FillColor:
            a.fillcolor = v;
            a.hasFill = true;
            break;
        case t_Style:
            a.style = v;
            a.hasStyle = true;
            break;
        default:
            a.mark = v;
            a.hasMark = true;
            break;
        }
        return true;
    }

    // '[' attributes ']' with '[' current. False on a syntax error.
    bool attr_list(Attrs& a)
    {
        shift();
        if (!attribute(a))
            return false;
        while (peek() == t_Comma) {
            shift();
            if (!attribute(a))
                return false;
        }
        if (peek() != t_RBracket)
            return false;
        shift();
        return true;
    }

    // One statement starting at a NAME lookahead. False on a syntax error.
    bool statement()
    {
        const std::string first = S.value;
        shift();
        const int t = peek();
        Attrs a;
        if (t == t_LBracket) {
            if (!attr_list(a))
                return false;
            if (!node_action(first, a))
                stop = true;
            return true;
        }
        if (t != t_Arrow && t != t_Dashes)
            return false;
        shift();
        if (peek() != t_Name)
            return false;
        const std::string second = S.value;
        shift();
        if (peek() == t_LBracket && !attr_list(a))
            return false;
        if (!edge_action(first, second, a))
            stop = true;
        return true;
    }

    // graph: graphtype name '{' statements '}'.
    void graph()
    {
        const int t = peek();
        if (t != t_Graph && t != t_Digraph) {
            fatal_error();
            return;
        }
        shift();
        runText(current->core, t == t_Graph ? "property directed false" : "property directed true");
        if (peek() != t_Name) {
            fatal_error();
            return;
        }
        shift();
        if (peek() != t_LBrace) {
            fatal_error();
            return;
        }
        shift();
        int statements = 0;
        while (!stop) {
            const int s = peek();
            if (s == t_RBrace && statements > 0) {
                shift();
                return;
            }
            if (s == t_Name) {
                if (!statement())
                    statement_error();
            } else {
                statement_error();
            }
            ++statements;
        }
    }

    void file()
    {
        graph();
        while (!stop && peek() != t_End)
            graph();
    }
};

}  // namespace

int readDescription(ReaderState* state, const char* fileName)
{
    current = state;
    std::FILE* f = std::fopen(fileName, "r");
    if (f == nullptr)
        return -1;
    S = Scanner{};
    char chunk[8192];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        S.input.append(chunk, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        S = Scanner{};
        FsmLog_fatal("read() in flex scanner failed");
    }
    Parser p;
    p.file();
    S = Scanner{};
    return state->errorCount > 0 ? 0 : 1;
}

bool FsmCmd_readfile(FsmCore* core, int argc, const char** argv)
{
    if (!checkArgCount(core, argc, argv, 1, -1, "filename"))
        return false;
    ReaderState state;
    state.core = core;
    int answer = 0;
    try {
        answer = readDescription(&state, argv[1]);
    } catch (const FsmTrapError&) {
        // A scanner failure ends this command, not the program: the partial database
        // is cleared like after any reading error.
        const std::string message = FsmLog_trap_message();
        runText(core, "clear");
        FsmTxtBufSet(&core->result, message.c_str());
        return false;
    }
    if (answer < 0) {
        FsmTxtBufSetElements(&core->result, "\nCannot find file \"", argv[1], "\"", nullptr);
        return false;
    }
    if (answer == 0) {
        runText(core, "clear");
        FsmTxtBufSet(&core->result, FsmTxtBufText(&state.errors));
        return false;
    }
    FsmTxtBufReset(&core->result);
    return true;
}

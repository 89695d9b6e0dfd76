// The typed option parser of the coverage commands and the coverage-type switches.
#include "coverage/covrex_optparse.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "coverage/covrex_error.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_msg_capture.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"

namespace {

// Null and empty text fail, and so does a sign, which is why covrexi_opt_int refuses both "-5" and
// "+5".
bool allDigits(const char* text)
{
    if (!text || !*text)
        return false;
    for (const char* p = text; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

/// Blanks, tabs, newlines and carriage returns split the words of an argument-file line.
std::vector<std::string> splitLine(const char* text)
{
    // Runs of separators give no empty words, and quotes have no special meaning: they stay part
    // of the word. The terminating zero takes the separator branch too, so the last word is stored
    // before the loop ends.
    std::vector<std::string> words;
    std::string word;
    for (const char* p = text;; ++p) {
        char c = *p;
        if (c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (c == '\0')
                break;
        } else {
            word += c;
        }
    }
    return words;
}

/// Appends " word" to the echo. The echo is read back by the tag-command replay, which
/// splits at blanks, tabs and semicolons: a word holding one of those (or a quote, a
/// backslash, or nothing) is written in double quotes with '"' and '\\' escaped, so that it
/// comes back as the same single word. Other words are written as they are.
void echoWord(dstr* echo, const char* arg)
{
    // The word a b"c is echoed as "a b\"c", and an empty word as a pair of quotes, so that it
    // still counts as one word.
    if (*arg && !std::strpbrk(arg, " \t;\"\\")) {
        dstrAppendPrintf(echo, " %s", arg);
        return;
    }
    dstrAppend(echo, " \"");
    for (const char* p = arg; *p; ++p) {
        if (*p == '"' || *p == '\\')
            dstrAppendChar(echo, '\\');
        dstrAppendChar(echo, *p);
    }
    dstrAppendChar(echo, '"');
}

// The whole value storage is zeroed, whichever member was last set, and a valueKind of -1 marks
// that no value is held.
void clearValue(OptEntry* e)
{
    std::memset(e->value.raw, 0, sizeof e->value.raw);
    e->valueKind = -1;
}

/// The value conversion of step 5 of a lookup: the level it leaves (0 accepted).
int convert(OptEntry* e, const char* arg, const char* value, dstr* messages)
{
    switch (e->kind) {
    case OPT_KIND_INT: {
        int64_t v = 0;
        // A refused number leaves the entry's value and valueKind as they were; only the message
        // and the returned level tell of it.
        if (covrexi_opt_int(value, &v, e->minimum, e->maximum) != 0) {
            dstrAppendPrintf(messages, "Expecting integer value from %d to %d for argument %s\n",
                             static_cast<int>(e->minimum), static_cast<int>(e->maximum), arg);
            return OPT_LEVEL_ERROR;
        }
        e->value.i = v;
        e->valueKind = OPT_KIND_INT;
        return 0;
    }
    case OPT_KIND_REAL: {
        double v = 0;
        if (covrexi_opt_real(value, &v, e->minimum, e->maximum) != 0) {
            dstrAppendPrintf(messages, "Expecting float value from %f to %f for argument %s\n",
                             static_cast<double>(e->minimum), static_cast<double>(e->maximum), arg);
            return OPT_LEVEL_ERROR;
        }
        e->value.r = v;
        e->valueKind = OPT_KIND_REAL;
        return 0;
    }
    case OPT_KIND_TEXT:
        // Only the pointer is kept. The word lives in argv or in the state's fileWords, so that
        // storage must outlast any use of this value.
        e->value.s = value;
        e->valueKind = OPT_KIND_TEXT;
        return 0;
    default:
        // Other kinds keep only the captured messages.
        return 0;
    }
}

// The sign of bits selects the case in covrexi_opt_cover_switch, so no mask in the table may use
// bit 63: it would turn negative and be handled as "-code".
struct Switch {
    const char* name;
    int64_t bits;  ///< -1: "-code" (its letters follow), 0: not a switch
};

// Tried in this order; "-c" alone cannot tell "-cvg" from "-code".
constexpr Switch kSwitches[] = {
    {"-c", 0},
    {"-cvg", static_cast<int64_t>(COVREX_CVGBIN)},
    {"-directive", static_cast<int64_t>(COVREX_COVERBIN)},
    {"-assert", static_cast<int64_t>(COVREX_ASSERTBIN)},
    {"-sc", static_cast<int64_t>(COVREX_SCBIN)},
    {"-user", static_cast<int64_t>(COVREX_USERBIN)},
    {"-kelt", static_cast<int64_t>(COVREX_ZINBIN)},
    {"-code", -1},
    {"-codeAll", static_cast<int64_t>(COVREX_STMTBIN | COVREX_BRANCHBIN | COVREX_EXPRBIN | COVREX_CONDBIN |
                                      COVREX_TOGGLEBIN | COVREX_FSMBIN)},
};

// Letters match in either case. A result of 0 means an unknown letter, which
// covrexi_opt_code_letters reports.
int64_t letterBits(char c)
{
    switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'a': return static_cast<int64_t>(COVREX_ASSERTBIN);
    case 'b': return static_cast<int64_t>(COVREX_BRANCHBIN);
    case 'c': return static_cast<int64_t>(COVREX_CONDBIN);
    case 'd': return static_cast<int64_t>(COVREX_COVERBIN);
    case 'e': return static_cast<int64_t>(COVREX_EXPRBIN);
    case 'f': return static_cast<int64_t>(COVREX_FSMBIN);
    case 'g': return static_cast<int64_t>(COVREX_CVGBIN);
    case 's': return static_cast<int64_t>(COVREX_STMTBIN);
    case 't': return static_cast<int64_t>(COVREX_TOGGLEBIN);
    default: return 0;
    }
}

}  // namespace

// The name and argDesc pointers are stored, not copied, so their text must outlive the table. An
// entry has to pass through here before covrexi_opt_parse, which clears errorText and so needs it
// initialised. A null argDesc becomes empty text because lookup hands it to a message.
void covrexi_opt_entry_init(OptEntry* e, const char* name, int id, int minAbbrev, int once, int kind,
                            float minimum, float maximum, const char* argDesc)
{
    e->name = name;
    e->id = id;
    e->minAbbrev = minAbbrev;
    e->once = once;
    e->status = 0;
    dstrInit(&e->errorText);
    e->kind = kind;
    e->minimum = minimum;
    e->maximum = maximum;
    e->argDesc = argDesc ? argDesc : "";
    clearValue(e);
}

// Only the error texts are released; the table itself stays with the caller.
void covrexi_opt_table_free(OptEntry* table, int count)
{
    for (int i = 0; i < count; ++i)
        dstrFree(&table[i].errorText);
}

OptState::OptState() { dstrInit(&line); }

// A finished parse leaves no open files, so this closes those that were pushed but not read to
// their end through covrexi_opt_next_arg.
OptState::~OptState()
{
    for (OpenFile& f : files)
        if (f.file)
            std::fclose(f.file);
    dstrFree(&line);
}

int covrexi_opt_raise_level(int* status, int level)
{
    // The level sits in the low four bits and can only rise; the bits above it are kept. Raising
    // 0x12 to level 3 gives 0x13 and returns 2, while raising it to level 1 changes nothing.
    int old = *status & 0xf;
    if (level > old)
        *status = (*status & ~0xf) | (level & 0xf);
    return old;
}

int covrexi_opt_int(const char* text, int64_t* value, float minimum, float maximum)
{
    if (!allDigits(text))
        return 1;
    // Digits only, so the number is not negative; long runs of digits are refused rather
    // than wrapped.
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // The test runs after each digit, so v is at most INT64_MAX / 10 when the next one is
        // added and the multiplication cannot wrap. It also caps the accepted numbers at that
        // value, whatever maximum allows.
        if (v > static_cast<uint64_t>(INT64_MAX / 10))
            return 1;
    }
    // The bounds are cut toward zero, so a minimum of 0.5 acts as 0. They must fit in int64_t, and
    // as floats they hold every whole number exactly only up to 16777216.
    const int64_t lo = static_cast<int64_t>(minimum);
    const int64_t hi = static_cast<int64_t>(maximum);
    const auto n = static_cast<int64_t>(v);
    if (n < lo || n > hi)
        return 1;
    *value = n;
    return 0;
}

int covrexi_opt_real(const char* text, double* value, float minimum, float maximum)
{
    if (!text || !*text)
        return 1;
    // This filter shuts out forms that strtod would take: signs, exponents, hexadecimal, "inf",
    // "nan" and leading blanks. So "1e3" and "-1" are refused.
    for (const char* p = text; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '.')
            return 1;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so a stale ERANGE would make a
    // good number fail the test below.
    errno = 0;
    double v = std::strtod(text, &end);
    // The filter still lets "." and "1.2.3" through. The first converts nothing, and the second
    // stops at its second point, so both are refused here.
    if (end == text || *end != '\0' || errno == ERANGE)
        return 1;
    if (v < static_cast<double>(minimum) || v > static_cast<double>(maximum))
        return 1;
    *value = v;
    return 0;
}

int covrexi_opt_push_file(OptState* state, const char* path)
{
    FILE* f = path ? std::fopen(path, "r") : nullptr;
    if (!f) {
        if (!msgIsInitialized())
            msgInitialize();
        msgReport19017(covrexi_origin(), 0, "command", path ? path : "");
        return -1;
    }
    // covrexi_opt_next_arg reads the last file first, so a file pushed while another is being read
    // is used up before the outer one goes on.
    state->files.push_back(OptState::OpenFile{f, path, {}, 0});
    return 0;
}

const char* covrexi_opt_next_arg(OptState* state)
{
    // Open files come before argv, and the topmost file before those below it. Each turn hands out
    // a pending word, reads one more line, or closes the finished file and drops to the next.
    while (!state->files.empty()) {
        OptState::OpenFile& top = state->files.back();
        if (top.taken < top.pending.size()) {
            // The word is copied into the state because pending is replaced when the next line is
            // read, while text options keep only a pointer to their value.
            state->fileWords.push_back(top.pending[top.taken++]);
            return state->fileWords.back().c_str();
        }
        dstrClear(&state->line);
        if (top.file && dstrReadLine(top.file, &state->line)) {
            top.pending = splitLine(dstrValue(&state->line));
            // A blank line yields no words; the loop then simply reads the following line.
            top.taken = 0;
            continue;
        }
        if (top.file)
            std::fclose(top.file);
        // The entry is removed together with its closed file, so neither the destructor nor the
        // end of the parse closes it a second time.
        state->files.pop_back();
    }
    if (!state->argv || state->next >= state->argc)
        return nullptr;
    const char* arg = state->argv[state->next++];
    if (!arg)
        return nullptr;
    // Only words from argv reach the echo; words from argument files have already returned above.
    if (state->echo)
        echoWord(state->echo, arg);
    return arg;
}

OptEntry* covrexi_opt_lookup(const char* arg, OptState* state, OptEntry* table, int count)
{
    if (!arg)
        return nullptr;
    const size_t length = std::strlen(arg);
    OptEntry* e = nullptr;
    for (int i = 0; i < count && !e; ++i) {
        // An argument matches as a prefix of the option name, with at least two characters or
        // minAbbrev if that is larger. With minAbbrev 4, "-out" finds "-output" but "-ou" does
        // not. The first matching entry wins, so table order settles ambiguous abbreviations.
        const size_t need = table[i].minAbbrev < 2 ? 2 : static_cast<size_t>(table[i].minAbbrev);
        if (length >= need && std::strncmp(table[i].name, arg, length) == 0 &&
            std::strlen(table[i].name) >= length)
            e = &table[i];
    }
    if (!e)
        return nullptr;
    dstrClear(&e->errorText);
    dstr scratch;
    dstrInit(&scratch);
    covrexi_capture_begin(&scratch);
    // This must be read before OPT_GIVEN is set below, or the first use of a once-only option
    // would already count as a repeat.
    const bool repeated = e->once && covrexi_opt_given(e);
    if (repeated) {
        covrexi_opt_raise_level(&e->status, OPT_LEVEL_ERROR);
        dstrAppendPrintf(&scratch, "Option \"%s\" may only be given once\n", arg);
    }
    e->status |= OPT_GIVEN;
    // A negative kind marks an option without a value, so no further word is taken.
    if (e->kind < 0) {
        if (!repeated)
            clearValue(e);
    } else {
        const char* value = covrexi_opt_next_arg(state);
        // An empty word is a valid value only for a text option. For other kinds it counts as
        // missing, though it has been consumed all the same.
        if (!value || (!*value && e->kind != OPT_KIND_TEXT)) {
            covrexi_opt_raise_level(&e->status, OPT_LEVEL_MISSING);
            msgReport4004(covrexi_origin(), 0, arg, e->argDesc, "");
        } else if (!repeated) {
            // A repeated once-only option keeps its first value; its own value is taken
            // so that it does not read as a word of its own.
            int level = convert(e, arg, value, &scratch);
            covrexi_opt_raise_level(&e->status, level);
        }
    }
    covrexi_capture_end();
    // Reported messages and the texts written by convert were gathered in the same scratch string,
    // so errorText keeps them in the order they arose.
    dstrAppend(&e->errorText, dstrValue(&scratch));
    dstrFree(&scratch);
    return e;
}

int covrexi_opt_parse(OptState* state, int argc, char** argv, const char* argfile, dstr* echo,
                      OptEntry* table, int count, OptOptionHandler onOption, OptWordHandler onWord,
                      OptBeforeHandler before)
{
    // Status, text and value of each entry are reset, so one table can serve several parses and
    // once-only options start afresh.
    for (int i = 0; i < count; ++i) {
        table[i].status = 0;
        dstrClear(&table[i].errorText);
        clearValue(&table[i]);
    }
    state->argc = argc;
    state->argv = argv;
    state->next = 0;
    state->echo = echo;
    // Words of the argument file are seen before those of argv. A file that cannot be opened is
    // reported by the push, and the parse goes on with argv alone.
    if (argfile)
        (void)covrexi_opt_push_file(state, argfile);
    int highest = 0;
    for (const char* arg = covrexi_opt_next_arg(state); arg; arg = covrexi_opt_next_arg(state)) {
        // The before handler must begin one message capture, because covrexi_capture_end is called
        // for it once the word has been handled.
        if (before)
            before(state);
        OptEntry* e = nullptr;
        // A word with a leading '-' or '+' that matches no entry is not an error here; it goes to
        // onWord like a plain word.
        if (arg[0] == '-' || arg[0] == '+')
            e = covrexi_opt_lookup(arg, state, table, count);
        int result = 0;
        if (e)
            result = onOption ? onOption(e, state) : 0;
        else if (highest <= 3)
            result = onWord ? onWord(arg, state) : 0;
        if (before)
            covrexi_capture_end();
        // Only handler results count. An error level that lookup left in an entry's status reaches
        // the caller only if onOption returns it.
        if (result > highest)
            highest = result;
    }
    for (OptState::OpenFile& f : state->files)
        if (f.file)
            std::fclose(f.file);
    state->files.clear();
    dstrClear(&state->line);
    return highest;
}

int64_t covrexi_opt_code_letters(dstr* messages, const char* letters)
{
    int64_t bits = 0;
    if (messages)
        covrexi_capture_begin(messages);
    for (const char* p = letters ? letters : ""; *p; ++p) {
        int64_t b = letterBits(*p);
        // An unknown letter is reported and skipped, and the others still count: "sxb" gives the
        // statement and branch bits.
        if (b == 0) {
            const char letter[2] = {*p, '\0'};
            msgReport4016(covrexi_origin(), 0, "-code", letter);
            continue;
        }
        bits |= b;
    }
    if (messages)
        covrexi_capture_end();
    return bits;
}

int covrexi_opt_cover_switch(const char* arg, OptState* state, int64_t* mask, dstr* messages)
{
    if (!arg || arg[0] != '-')
        return 0;
    const size_t length = std::strlen(arg);
    for (const Switch& s : kSwitches) {
        // The argument may be any prefix of a table name, and the first such entry decides. "-co"
        // and "-code" both reach "-code", "-codeA" reaches "-codeAll", and "-c" or a lone "-"
        // stops at the first entry and is no switch.
        if (std::strlen(s.name) < length || std::strncmp(s.name, arg, length) != 0)
            continue;
        if (s.bits == 0)
            return 0;
        if (s.bits > 0) {
            *mask |= s.bits;
            return 1;
        }
        // The letters come from the same source as other words, so they may stand in an argument
        // file, even on the next line.
        const char* letters = covrexi_opt_next_arg(state);
        if (!letters) {
            if (messages)
                covrexi_capture_begin(messages);
            msgReport4016(covrexi_origin(), MSG_F_WARNING, "-code", "<empty>");
            if (messages)
                covrexi_capture_end();
            // The switch was recognised even though its letters are missing, so the result is 1
            // and the mask stays unchanged.
            return 1;
        }
        *mask |= covrexi_opt_code_letters(messages, letters);
        return 1;
    }
    return 0;
}

std::vector<std::string> covrexi_opt_split_plus(const char* arg)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = arg ? arg : "";; ++p) {
        // The end of the text closes a part just as '+' does, and empty parts are dropped: "+a++b"
        // gives "a" and "b", and null gives an empty list.
        if (*p == '+' || *p == '\0') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
            if (!*p)
                break;
        } else {
            part += *p;
        }
    }
    return parts;
}

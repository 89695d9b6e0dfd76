// Argument files: reading their words and splicing them into an argument vector.
#include "base/argfile.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/chartab.h"
#include "base/dstr.h"
#include "base/ini_messages.h"
#include "base/locmap.h"
#include "base/msg_counters.h"
#include "base/nopool.h"
#include "base/optionset.h"
#include "base/path_text.h"
#include "base/transcript.h"
#include "platform/dir_walk.h"
#include "platform/file_ops.h"

namespace {

// Replaces -f, -file and -optionset on a command line by the words their files or sets hold.
// expand_file_switch does this over a stack of frames, so words from a file are examined like
// those typed and may name further files. It gets a file's words from read_file_words, which
// resolves the name, loads the text and runs a WordScanner over it twice. The helpers around it
// share g_arg: -F= words push and pop the directory that names are resolved against, the chain
// records included files for the loop report, and kept owns the memory behind the new argv.
constexpr size_t kMaxDirs = 512;
// Deeper nesting of argument files and option sets is a loop in all but name.
constexpr size_t kMaxNesting = 64;
// A reference whose value keeps a '$' is expanded again at most this often.
constexpr int kMaxReferencePasses = 16;
constexpr uint32_t kInternalError = 0x40000 | 0x2000000;

// One included file; kind is the letter printed after the dash in the report, F when the word also
// pushed a directory.
struct ChainRecord {
    std::string path;
    char kind;
};

// status is 0 outside an expansion and 1 during one; ARGFILE_REPEATED stays after a loop until the
// next expansion or a reset. argfile_dir_word keeps the chain up to date only while status is not
// 0.
struct ArgfileState {
    int status = 0;
    int quiet = 0;
    std::vector<std::string> dirs;
    std::vector<ChainRecord> chain;  // oldest first; the newest is back()
    std::string echo_file;
    bool has_echo_file = false;
    // Backs the pointers split_switch_value returns, together with split_rest, so its next call
    // can overwrite what an earlier one gave.
    std::string split_value;
    std::string split_rest;
    // Word blocks and arrays the expansion handed out: they live for the rest of the run
    // (the program's argv points into them) and go at a reset.
    std::vector<void*> kept;
};

ArgfileState g_arg;

bool white(unsigned char c) { return (char_class[c] & CC_WHITE) != 0; }
bool name_char(unsigned char c)
{
    return (char_class[c] & (CC_UPPER | CC_LOWER | CC_DIGIT)) != 0 || c == '_';
}

void report_internal()
{
    ini_report(191, kInternalError, "Orvane has encountered an unexpected internal error.\n");
}

// One pass over a file's text: the words, with the messages of that pass.
class WordScanner {
public:
    // Keeps a reference to text and the bare file pointer, so both must outlive the scanner.
    WordScanner(const std::string& text, const char* file, bool filling, int errors_before)
        : text_(text), file_(file), filling_(filling), errors_before_(errors_before)
    {
    }

    std::vector<std::string> run()
    {
        while (skip_space())
            scan_word();
        return std::move(words_);
    }

private:
    int peek(size_t ahead = 0) const
    {
        return pos_ + ahead < text_.size() ? static_cast<unsigned char>(text_[pos_ + ahead]) : -1;
    }

    // False at the end of the text (or of an unterminated comment).
    bool skip_space()
    {
        for (;;) {
            const int c = peek();
            if (c < 0)
                return false;
            if (white(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '#' || (c == '/' && peek(1) == '/')) {
                // Comments are looked for only between words, so a#b stays a single word. The
                // newline is left for the next round.
                while (peek() >= 0 && peek() != '\n')
                    ++pos_;
            } else if (c == '/' && peek(1) == '*') {
                // The search starts behind the opening mark, so its star cannot also serve as the
                // closing one. Comments do not nest; the first closing mark ends them.
                const size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string::npos) {
                    // An error counted since before the first pass silences this, so the second
                    // pass does not print the message again.
                    if (msgPlainErrorCount == errors_before_ && !g_arg.quiet)
                        ini_report(4019, 0, "End of file while scanning comment in -f file \"%s\".\n", file_);
                    msgCountError();
                    pos_ = text_.size();
                    return false;
                }
                pos_ = end + 2;
            } else if (c == '\\' && peek(1) == '\n') {
                pos_ += 2;
            } else {
                return true;
            }
        }
    }

    void end_word()
    {
        // An empty word is kept too, so "" in a file becomes an empty argument.
        words_.push_back(word_);
        word_.clear();
    }

    // Called with the $ already taken. Gathers the name with its brackets, if any, lets
    // locmap_expand_dstr replace it, and appends the result to the current word. A reference
    // without its closing bracket goes to the expansion as it stands.
    void reference()
    {
        std::string ref = "$";
        int close = 0;
        if (peek() == '{' || peek() == '(') {
            close = peek() == '{' ? '}' : ')';
            ref += static_cast<char>(peek());
            ++pos_;
        }
        while (peek() >= 0 && name_char(static_cast<unsigned char>(peek())))
            ref += text_[pos_++];
        if (close != 0 && peek() == close)
            ref += text_[pos_++];
        dstr value;
        dstrInit(&value);
        dstrAppend(&value, ref.c_str());
        locmap_expand_dstr(&value);
        // A value that keeps a '$' is expanded again, until it stops changing.
        for (int pass = 1; pass < kMaxReferencePasses; ++pass) {
            const std::string before(dstrValue(&value), dstrLength(&value));
            // A lone $ names nothing, so it gets no further pass. The expansion above was the
            // first of at most 16.
            if (before.size() <= 1 || before.find('$') == std::string::npos)
                break;
            locmap_expand_dstr(&value);
            if (before == dstrValue(&value))
                break;
        }
        // A space in the value ends a word, even inside double quotes: with V holding "a b",
        // -I${V}/c becomes -Ia and b/c. A tab does not split.
        for (const char* p = dstrValue(&value); *p != '\0'; ++p) {
            if (*p == ' ')
                end_word();
            else
                word_ += *p;
        }
        dstrFree(&value);
    }

    // Collects one word and drops its quotes, which may open in mid-word: a"b c"d gives ab cd.
    // Inside single quotes neither the backslash nor $ is special. The blank that ends the word is
    // left unread.
    void scan_word()
    {
        char quote = 0;
        bool embedded_newline = false;
        int previous = -1;
        for (;;) {
            const int c = peek();
            if (c < 0) {
                if (quote != 0 && filling_ && !g_arg.quiet)
                    ini_report(173, 0, "An unterminated string exists in the argument file ('%s'): '%s'\n",
                               file_, word_.c_str());
                break;
            }
            if (quote == 0 && white(static_cast<unsigned char>(c)))
                break;
            ++pos_;
            if (quote == 0 && (c == '"' || c == '\'')) {
                quote = static_cast<char>(c);
            } else if (quote != 0 && c == quote) {
                quote = 0;
            } else if (c == '\\' && quote != '\'') {
                if (peek() == '\r')
                    ++pos_;
                if (peek() == '\n')
                    ++pos_;
                if (peek() >= 0)
                    word_ += text_[pos_++];
            } else if (c == '$' && quote != '\'') {
                reference();
            } else {
                if (quote != 0 && c == '\n' && previous != '\\')
                    embedded_newline = true;
                word_ += static_cast<char>(c);
            }
            previous = c;
        }
        if (embedded_newline && filling_ && !g_arg.quiet)
            ini_report(174, 0,
                       "An embedded newline exists within a string in the argument file ('%s'): '%s'\n",
                       file_, word_.c_str());
        end_word();
    }

    const std::string& text_;
    const char* file_;
    bool filling_;
    int errors_before_;
    size_t pos_ = 0;
    std::string word_;
    std::vector<std::string> words_;
};

// Lays the words end to end, each with its null byte: ab and c take 5 bytes. Without words it
// still allocates 1 byte, so null means a failed allocation. The caller owns the block.
char* make_block(const std::vector<std::string>& words)
{
    size_t bytes = 0;
    for (const std::string& w : words)
        bytes += w.size() + 1;
    auto* block = static_cast<char*>(nopool_malloc(bytes > 0 ? bytes : 1));
    if (block == nullptr)
        return nullptr;
    char* at = block;
    for (const std::string& w : words) {
        std::memcpy(at, w.c_str(), w.size() + 1);
        at += w.size() + 1;
    }
    return block;
}

// Reads a file's words (two passes over one copy, so both see the same text).
std::vector<std::string> read_file_words(const char* name, bool* opened, std::string* resolved)
{
    *opened = false;
    const char* path = argfile_resolve_name(name);
    *resolved = path != nullptr ? path : "";
    FILE* in = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (in == nullptr) {
        if (!g_arg.quiet)
            ini_report(7, INI_SYSTEM_TEXT, "Failed to open %s file \"%s\" in %s mode.\n", "-f", path, "read");
        // argfile_resolve_name returns either name itself or an allocated copy; comparing the
        // pointers tells which, and just the copy is freed.
        if (path != name)
            nopool_free(const_cast<char*>(path));
        return {};
    }
    *opened = true;
    std::string text;
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        text.append(buffer, n);
    std::fclose(in);
    const int before = msgPlainErrorCount;
    // This pass counts errors and can report an open comment; its words are dropped. The next one
    // supplies the words and the messages on quotes.
    WordScanner(text, path, false, before).run();
    std::vector<std::string> words = WordScanner(text, path, true, before).run();
    if (path != name)
        nopool_free(const_cast<char*>(path));
    return words;
}

// Gives one spelling to a file reached by different paths, so the loop check can compare strings.
// A path that cannot be resolved is returned unchanged.
std::string canonical(const std::string& path)
{
    std::string real;
    if (plat_realpath(path.c_str(), &real))
        return real;
    return path;
}

std::vector<std::string> block_words(const char* block, int count)
{
    std::vector<std::string> words;
    for (int i = 0; i < count; ++i) {
        words.emplace_back(block);
        block += words.back().size() + 1;
    }
    return words;
}

// Copies the pointers, not the words, and adds the closing null that argv needs; the words must
// outlive the array.
char** new_array(const std::vector<char*>& words)
{
    auto** array = static_cast<char**>(nopool_malloc(sizeof(char*) * (words.size() + 1)));
    if (array == nullptr)
        return nullptr;
    for (size_t i = 0; i < words.size(); ++i)
        array[i] = words[i];
    array[words.size()] = nullptr;
    return array;
}

}  // namespace

int argfile_read_words(const char* name, char** block_out)
{
    *block_out = nullptr;
    bool opened = false;
    std::string resolved;
    const std::vector<std::string> words = read_file_words(name, &opened, &resolved);
    // Returns 0 with a null block when the file does not open; an empty file also gives 0, but its
    // block is the 1-byte one.
    if (!opened)
        return 0;
    *block_out = make_block(words);
    return static_cast<int>(words.size());
}

int argfile_append_file_words(int* argc, char*** argv, const char* name)
{
    const int before = msgPlainErrorCount;
    char* block = nullptr;
    const int count = argfile_read_words(name, &block);
    std::vector<char*> words(*argv, *argv + *argc);
    char* at = block;
    for (int i = 0; i < count; ++i) {
        // The new entries point into block, so it has to live as long as argv.
        words.push_back(at);
        at += std::strlen(at) + 1;
    }
    if (char** array = new_array(words)) {
        *argv = array;
        *argc = static_cast<int>(words.size());
    }
    // 2 tells that reading raised the error count; the words found are appended even then.
    return msgPlainErrorCount > before ? 2 : 0;
}

int argfile_append_arg(int* argc, char*** argv, const char* text)
{
    std::vector<char*> words(*argv, *argv + *argc);
    words.push_back(nopool_strdup(text));
    if (char** array = new_array(words)) {
        *argv = array;
        *argc = static_cast<int>(words.size());
    }
    return 0;
}

void argfile_set_quiet(int quiet) { g_arg.quiet = quiet; }

void argfile_usage_hint(const char* program)
{
    msgTranscriptPrintf("Use the -help option for complete %s usage.\n", program != nullptr ? program : "");
}

int argfile_has_help(int argc, char** argv)
{
    for (int i = 0; i < argc && argv[i] != nullptr; ++i)
        if (std::strcmp(argv[i], "-help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return 1;
    return 0;
}

// A backslash hides the character after it: for a\*b the answer is 0, for a\*b? it is 1.
int argfile_has_wildcard(const char* text)
{
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p == '\\') {
            if (p[1] == '\0')
                break;
            ++p;
        } else if (*p == '*' || *p == '?') {
            return 1;
        }
    }
    return 0;
}

// Splits -X=value+rest at the first plus. -F=top.f+sub gives top.f and sub; -F=+sub leaves value
// null; -F=+ leaves both null with plus set; -F= sets nothing but still returns 1. Returns 0 when
// the third character is not =.
int split_switch_value(const char* word, const char** value, const char** rest, int* plus)
{
    *value = nullptr;
    *rest = nullptr;
    *plus = 0;
    if (word == nullptr || std::strlen(word) < 3 || word[2] != '=')
        return 0;
    const char* after = word + 3;
    if (*after == '\0')
        return 1;
    const char* plus_at = std::strchr(after, '+');
    g_arg.split_value.assign(after,
                             plus_at != nullptr ? static_cast<size_t>(plus_at - after) : std::strlen(after));
    if (!g_arg.split_value.empty())
        *value = g_arg.split_value.c_str();
    if (plus_at != nullptr) {
        *plus = 1;
        if (plus_at[1] != '\0') {
            g_arg.split_rest = plus_at + 1;
            *rest = g_arg.split_rest.c_str();
        } else if (*value != nullptr) {
            report_internal();
        }
    }
    return 1;
}

// Carries out a -F= word. -F=top.f+sub makes sub the current directory and records top.f; -F=+
// goes back to the directory before and pops the chain; -F=top.f just records. Returns 0 when the
// recorded file is already in the chain.
int argfile_dir_word(const char* word)
{
    const char* value = nullptr;
    const char* rest = nullptr;
    int plus = 0;
    split_switch_value(word, &value, &rest, &plus);
    const std::string name = value != nullptr ? value : "";
    bool pushed = false;
    if (plus && rest != nullptr) {
        if (g_arg.dirs.size() >= kMaxDirs) {
            report_internal();
        } else {
            g_arg.dirs.emplace_back(rest);
            pushed = true;
        }
    } else if (plus) {
        if (g_arg.dirs.empty())
            report_internal();
        else
            g_arg.dirs.pop_back();
    }
    // The chain is touched only during an expansion. This comes after the directory change, so a
    // relative name is placed under the new directory.
    if (g_arg.status != 0) {
        if (value == nullptr) {
            argfile_chain_pop();
        } else if (argfile_chain_record(name.c_str(), pushed ? 'F' : 'f')) {
            g_arg.status = ARGFILE_REPEATED;
            return 0;
        }
    }
    return 1;
}

// Tries a relative name as it stands first, then under the newest directory. When neither opens,
// name comes back, so the caller's message shows what was written. Only the joined path is
// allocated, and the caller frees it.
const char* argfile_resolve_name(const char* name)
{
    if (name == nullptr)
        return nullptr;
    if (path_is_absolute(name) || g_arg.dirs.empty())
        return name;
    if (FILE* f = std::fopen(name, "rb")) {
        std::fclose(f);
        return name;
    }
    const std::string candidate = g_arg.dirs.back() + "/" + name;
    if (FILE* f = std::fopen(candidate.c_str(), "rb")) {
        std::fclose(f);
        return nopool_strdup(candidate.c_str());
    }
    return name;
}

void argfile_resolve_dstr(dstr* text)
{
    if (path_is_absolute(dstrValue(text)) || g_arg.dirs.empty())
        return;
    // Unlike argfile_resolve_name, this joins without looking whether the file exists. The text is
    // built before dstrClear, which would wipe the part still needed.
    const std::string joined = g_arg.dirs.back() + "/" + dstrValue(text);
    dstrClear(text);
    dstrAppend(text, joined.c_str());
}

char* argfile_current_dir(char* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return buffer;
    if (!g_arg.dirs.empty()) {
        std::snprintf(buffer, static_cast<size_t>(size), "%s", g_arg.dirs.back().c_str());
        return buffer;
    }
    if (getcwd_slashes(buffer, static_cast<size_t>(size)) == nullptr)
        buffer[0] = '\0';
    return buffer;
}

int argfile_chain_record(const char* name, char kind)
{
    if (name == nullptr) {
        argfile_chain_pop();
        return 0;
    }
    char base_buffer[PATH_MAX];
    std::string base = argfile_current_dir(base_buffer, sizeof base_buffer);
    if (const char* dir = path_dir(name); dir != nullptr) {
        char absolute[PATH_MAX];
        std::snprintf(absolute, sizeof absolute, "%s", base.c_str());
        const std::string dir_text = dir;
        if (path_make_absolute(dir_text.c_str(), absolute, sizeof absolute, 1) != nullptr)
            base = absolute;
    }
    // With the current directory /w, the name x.f is stored as /w/x.f. Paths are compared as text,
    // so links are not followed.
    const std::string full = base + "/" + path_tail(name);
    bool repeated = false;
    for (const ChainRecord& r : g_arg.chain)
        if (r.path == full)
            repeated = true;
    // Pushed even when repeated, so that argfile_chain_describe can show where the loop closes.
    g_arg.chain.push_back({full, kind});
    return repeated ? 1 : 0;
}

void argfile_chain_pop()
{
    if (!g_arg.chain.empty())
        g_arg.chain.pop_back();
}

void argfile_chain_describe(dstr* out)
{
    dstrClear(out);
    if (g_arg.chain.empty())
        return;
    const ChainRecord& newest = g_arg.chain.back();
    std::string text = "\n ==> -" + std::string(1, newest.kind) + " " + newest.path;
    // Walks from the second newest back to the oldest and puts each in front, so the text reads
    // oldest first. For a.f, b.f, a.f the arrow marks both a.f lines.
    for (size_t i = g_arg.chain.size() - 1; i-- > 0;) {
        const ChainRecord& r = g_arg.chain[i];
        text =
            (r.path == newest.path ? "\n ==> -" : "\n     -") + std::string(1, r.kind) + " " + r.path + text;
    }
    dstrAppend(out, text.c_str());
}

void argfile_chain_free() { g_arg.chain.clear(); }

void argfile_echo_escape(dstr* out, const char* text)
{
    dstrClear(out);
    char previous = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p == '\n' && previous != '\\')
            dstrAppendChar(out, '\\');
        dstrAppendChar(out, *p);
        previous = *p;
    }
}

// No program sets an echo stream, so there is nothing to echo to.
void argfile_echo_command_line(int, char**) {}
void argfile_echo_dir_word(const char*) {}

void argfile_expand_copy(dstr* dst, dstr* src)
{
    // The copy is taken before dst is freed, so dst and src may be the same string. dst must be
    // initialised on entry.
    const std::string copy(dstrValue(src), dstrLength(src));
    dstrFree(dst);
    dstrInit(dst);
    dstrAppendN(dst, copy.data(), copy.size());
    locmap_expand_dstr(dst);
}

const char* argfile_echo_file_name() { return g_arg.has_echo_file ? g_arg.echo_file.c_str() : nullptr; }

int argfile_status() { return g_arg.status; }

void argfile_reset_for_tests()
{
    // An argv from an earlier expansion points into these blocks and must not be used after this.
    for (void* block : g_arg.kept)
        nopool_free(block);
    g_arg = ArgfileState{};
}

// Examines argv from the second word on and gives back a new array if something was expanded;
// otherwise argc and argv stay untouched. On a failure or a loop the caller still gets the words
// as they stood at that point, with earlier options already expanded.
int expand_file_switch(int* argc, char*** argv)
{
    g_arg.status = 1;
    g_arg.dirs.clear();
    const char* program = *argc > 0 && (*argv)[0] != nullptr ? (*argv)[0] : "";

    // The words still to be examined are a stack of frames: the command line at the
    // bottom, above it each file (or set) being read, the innermost on top. A file's
    // words are examined in place of its -f and its name, and an included file stays
    // open while the files it includes are read, so a file met again inside its own words
    // is seen. Nothing is copied but the words passed on, so expansion stays linear in the
    // number of words however many files there are.
    struct Frame {
        std::vector<char*> words;
        size_t next = 0;
        std::string source;  // empty for the command line
    };
    std::vector<char*> out;  // examined words, in order
    std::vector<Frame> frames(1);
    if (*argc > 0)
        out.push_back((*argv)[0]);
    for (int i = 1; i < *argc && (*argv)[i] != nullptr; ++i)
        frames[0].words.push_back((*argv)[i]);
    bool expanded = false;

    // The next word after those taken, from whichever frame holds it; nullptr at the end.
    auto peek = [&]() -> char* {
        // An exhausted frame is passed over, so a file that ends in -f takes the name from the
        // words that follow it in the including file.
        for (size_t f = frames.size(); f-- > 0;)
            if (frames[f].next < frames[f].words.size())
                return frames[f].words[frames[f].next];
        return nullptr;
    };
    auto take = [&]() -> char* {
        for (size_t f = frames.size(); f-- > 0;)
            if (frames[f].next < frames[f].words.size())
                return frames[f].words[frames[f].next++];
        return nullptr;
    };
    // The words as they stand: those examined, then the rest, innermost frame first.
    auto flatten = [&]() {
        std::vector<char*> all = out;
        for (size_t f = frames.size(); f-- > 0;)
            all.insert(all.end(), frames[f].words.begin() + static_cast<std::ptrdiff_t>(frames[f].next),
                       frames[f].words.end());
        return all;
    };
    // Hands the words as they stand to the caller, once an expansion has changed them.
    auto publish = [&]() -> bool {
        if (!expanded)
            return true;
        const std::vector<char*> all = flatten();
        char** array = new_array(all);
        if (array == nullptr)
            return false;
        g_arg.kept.push_back(array);
        *argv = array;
        *argc = static_cast<int>(all.size());
        return true;
    };
    auto fail = [&](int result) {
        publish();
        if (g_arg.status != ARGFILE_REPEATED)
            g_arg.status = 0;
        return result;
    };
    auto missing_argument = [&](const char* option) {
        if (!g_arg.quiet)
            ini_report(4004, 0, "The %s option requires %s argument.\n%s\n", option, "an", "");
    };

    for (;;) {
        // A used-up file leaves the stack here, not when its last word is taken, so it still
        // counts as open while the files named by its last words are read above it.
        while (frames.size() > 1 && frames.back().next >= frames.back().words.size())
            frames.pop_back();
        char* word = take();
        if (word == nullptr)
            break;
        out.push_back(word);
        if (std::strcmp(word, "-~-") == 0)
            break;
        if (std::strcmp(word, "-sc_arg") == 0) {
            if (char* skipped = take())
                out.push_back(skipped);
            continue;
        }
        if (std::strcmp(word, "-outf") == 0) {
            const char* next = peek();
            if (next == nullptr || *next == '\0' || *next == '-') {
                std::vector<char*> all = flatten();
                all.push_back(nullptr);
                // A short command line that asks for help, such as prog -outf -help, ends without
                // the message; the null added for argv is not counted.
                if (argfile_has_help(static_cast<int>(all.size() - 1), all.data()) && all.size() - 1 <= 3)
                    return fail(0);
                missing_argument(word);
                return fail(ARGFILE_FAILED);
            }
            g_arg.echo_file = next;
            g_arg.has_echo_file = true;
            out.push_back(take());
            continue;
        }
        if (std::strncmp(word, "-F=", 3) == 0) {
            if (!argfile_dir_word(word)) {
                publish();
                return ARGFILE_REPEATED;
            }
            continue;
        }
        const bool is_file = std::strcmp(word, "-f") == 0 || std::strcmp(word, "-file") == 0;
        const bool is_set = std::strcmp(word, "-optionset") == 0;
        if (!is_file && !is_set)
            continue;

        const char* next = peek();
        if (next == nullptr || *next == '\0') {
            missing_argument(word);
            argfile_usage_hint(program);
            return fail(ARGFILE_FAILED);
        }
        // Errors counted before this option are kept, and added back afterwards.
        const int earlier_errors = msgPlainErrorCount;
        msgPlainErrorCount = 0;

        struct Piece {
            std::string source;
            std::vector<std::string> words;
        };
        std::vector<Piece> pieces;
        if (is_set) {
            char* block = nullptr;
            const int count = optionset_expand(next, &block);
            pieces.push_back({std::string("-optionset ") + next,
                              count > 0 ? block_words(block, count) : std::vector<std::string>{}});
            nopool_free(block);
        } else {
            std::vector<std::string> matches;
            if (argfile_has_wildcard(next)) {
                plat_glob(next, &matches);
            }
            // Without a match the pattern itself is tried as a file name, so the message about
            // opening shows it.
            if (matches.empty())
                matches.emplace_back(next);
            for (const std::string& m : matches) {
                bool opened = false;
                std::string resolved;
                std::vector<std::string> words = read_file_words(m.c_str(), &opened, &resolved);
                pieces.push_back({opened ? canonical(resolved) : m, std::move(words)});
            }
        }
        const bool had_errors = msgPlainErrorCount != 0;
        msgPlainErrorCount += earlier_errors;
        if (had_errors) {
            argfile_usage_hint(program);
            return fail(ARGFILE_FAILED);
        }
        // A file met again inside its own words would be inserted without end.
        const size_t open_files = frames.size() - 1;
        for (const Piece& piece : pieces) {
            // Starts at 1 because frame 0 is the command line. Only files still open are compared;
            // the same file named twice in a row is read twice.
            for (size_t f = 1; f < frames.size(); ++f) {
                if (frames[f].source != piece.source)
                    continue;
                argfile_chain_free();
                // The chain is rebuilt from the open frames just for this message, which drops
                // what -F= words had recorded.
                for (size_t o = 1; o < frames.size(); ++o)
                    argfile_chain_record(frames[o].source.c_str(), 'f');
                argfile_chain_record(piece.source.c_str(), 'f');
                dstr chain;
                dstrInit(&chain);
                argfile_chain_describe(&chain);
                ini_printf(INI_ERROR, "Argument file includes itself:%s\n", dstrValue(&chain));
                dstrFree(&chain);
                argfile_chain_free();
                g_arg.status = ARGFILE_REPEATED;
                publish();
                return ARGFILE_REPEATED;
            }
        }
        // A wildcard adds one frame per match, and these count too: with 2 files open, 62 matches
        // pass and 63 fail.
        if (open_files + pieces.size() > kMaxNesting) {
            ini_printf(INI_ERROR, "Argument files nest deeper than %d levels at \"%s\".\n",
                       static_cast<int>(kMaxNesting), next);
            return fail(ARGFILE_FAILED);
        }

        // The new frames are completed before out and frames change, so a failure here hands back
        // the words with the option and its name still in place.
        std::vector<Frame> added(pieces.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            const Piece& piece = pieces[i];
            added[i].source = piece.source;
            if (piece.words.empty())
                continue;
            char* block = make_block(piece.words);
            if (block == nullptr)
                return fail(ARGFILE_FAILED);
            g_arg.kept.push_back(block);
            char* at = block;
            for (const std::string& w : piece.words) {
                if (w == "-tessarinini") {
                    ini_report(155, 0,
                               "The -tessarinini option is not allowed in files specified with -f <file>.\n");
                    return fail(ARGFILE_FAILED);
                }
                added[i].words.push_back(at);
                at += w.size() + 1;
            }
        }
        // The option and its name give way to the files' words: the first file on top.
        out.pop_back();
        take();
        // Pushed last to first, so that for a.f and b.f the words of a.f come up first.
        for (size_t i = added.size(); i-- > 0;)
            frames.push_back(std::move(added[i]));
        expanded = true;
    }
    // Words after the end marker are passed on unexamined.
    for (size_t f = frames.size(); f-- > 0;)
        out.insert(out.end(), frames[f].words.begin() + static_cast<std::ptrdiff_t>(frames[f].next),
                   frames[f].words.end());
    // The rest is in out now; marking it as taken keeps flatten in publish from adding it again.
    for (Frame& f : frames)
        f.next = f.words.size();
    if (!publish())
        return fail(ARGFILE_FAILED);
    if (g_arg.status == ARGFILE_REPEATED)
        return ARGFILE_REPEATED;
    g_arg.status = 0;
    return ARGFILE_OK;
}

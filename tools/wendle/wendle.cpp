// The test-vector conversion program: the definition reader, the position table, the
// vector reader and the command writer.
#include "wendle.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/help_words.h"
#include "base/scope_guard.h"
#include "base/strformat.h"
#include "base/tcl_startup.h"
#include "base/transcript.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"

namespace {

// One signal bit of a position.
struct Slot {
    bool used = false;
    std::string name;
    std::string word;  // the name as one word of the command script
    char dir = 0;      // 'I', 'O', 'B', 'U' (unrecognised) or 0 (no direction given)
    char last = 0;     // last value forced, 0 before the first
};

// A used position: one slot, or four for a position split into bits .0 to .3.
struct Record {
    // Fixed at 1 or 4 by the first definition of the position. It also selects how the column
    // character is read: as a plain value, or as a hex digit spread over four bits.
    int count = 1;
    Slot slots[4];
};

// Shared by the definition reader and the converter: the first fills the table, the second walks
// it and tracks the last forced values.
struct State {
    // Indexed directly by position, so the extra entry makes the highest position a valid index
    // and entry 0 stays empty. A null entry means that no signal sits there.
    std::vector<std::unique_ptr<Record>> table =
        std::vector<std::unique_ptr<Record>>(WENDLE_MAX_POSITION + 1);
    // Highest used position. During conversion it is the number of columns that a vector line has
    // to supply.
    int highest = 0;
    // Line number used in the messages. Both readers restart it at 1 for their own file.
    int line = 1;
    // Force lines written since the last run line, not a total.
    int forces = 0;
    // Time text of the last run line. It starts as "0", so vectors that end at time 0 with no
    // earlier run get no closing run line.
    std::string lastRun = "0";
};

State g;

// Buffered reading with a short look-ahead: a backslash continues a line only when a
// newline (or a carriage return and a newline) follows it.
class Input {
public:
    explicit Input(FILE* f) : f_(f) {}

    int peek(size_t ahead = 0)
    {
        fill(ahead + 1);
        // The cast keeps a 0xFF byte at 255; as a plain signed char it would be -1 and look like
        // EOF.
        return pos_ + ahead < buf_.size() ? static_cast<unsigned char>(buf_[pos_ + ahead]) : EOF;
    }

    int get()
    {
        int c = peek();
        // At the end pos_ stays put, so repeated calls keep returning EOF.
        if (c != EOF)
            ++pos_;
        return c;
    }

    // Consumes the rest of the line and its newline.
    void skipLine()
    {
        for (int c = get(); c != EOF && c != '\n'; c = get()) {}
    }

    // The end of the file and a read error both look like EOF to get() and peek(), so callers have
    // to ask here once reading has stopped.
    bool failed() const { return std::ferror(f_) != 0; }

private:
    void fill(size_t need)
    {
        // The subtraction cannot wrap, because pos_ advances only past a character that peek()
        // found.
        if (buf_.size() - pos_ >= need || eof_)
            return;
        // Consumed bytes are dropped only when more are needed; unread look-ahead bytes move to
        // the front and stay available to peek().
        buf_.erase(0, pos_);
        pos_ = 0;
        char block[65536];
        while (buf_.size() < need && !eof_) {
            size_t n = std::fread(block, 1, sizeof block, f_);
            if (n == 0)
                eof_ = true;
            else
                buf_.append(block, n);
        }
    }

    FILE* f_;
    std::string buf_;
    size_t pos_ = 0;
    bool eof_ = false;
};

// The time messages carry their own "Error:" word: error level without the header.
constexpr uint32_t kTimeError = MSG_F_ERROR | MSG_F_NO_HEADER;

bool isBlank(int c) { return c == ' ' || c == '\t'; }

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Takes the line number from g.line, so the reader must keep that current while it parses.
void definitionError(const std::string& text, const std::string& name)
{
    msg_fprintf(MSG_F_ERROR, stderr, "%s - signal \"%s\", line %d\n", text.c_str(), name.c_str(), g.line);
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    // Longer text is cut at 1199 characters. Definition lines hold at most 1023, so the fixed
    // wording still fits around the longest name.
    char text[1200];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// 'I' or 'O' for a one-character direction field, else 0.
char directionOf(const std::string& field)
{
    if (field.size() != 1)
        return 0;
    switch (field[0]) {
    case 'I':
    case 'i': return 'I';
    case 'O':
    case 'o': return 'O';
    default: return 0;
    }
}

// The script is read by a Tcl interpreter: a name such as bus[3] must stay that name, not
// become a command substitution, so each character Tcl would act on gets a backslash.
std::string scriptWord(const std::string& name)
{
    std::string word;
    for (char c : name) {
        // strchr also finds the terminating NUL of its list, so without the first test a NUL byte
        // would be escaped too.
        if (c != '\0' && std::strchr("[]$\\;\"{}", c))
            word += '\\';
        word += c;
    }
    return word;
}

// Gives the slot its signal and direction; true when the signal is an input.
bool wendleSetDirections(Slot& slot, int position, const std::string& name, const std::string* dir1,
                         const std::string* dir2)
{
    slot.used = true;
    slot.name = name;
    slot.word = scriptWord(name);
    slot.dir = 0;
    slot.last = 0;
    if (position > g.highest)
        g.highest = position;
    if (dir1) {
        // 'U' stands until a valid letter replaces it, so the checks below can tell an
        // unrecognised first direction from a good one.
        slot.dir = 'U';
        if (dir1->size() == 1) {
            if (char d = directionOf(*dir1))
                slot.dir = d;
            else
                definitionError(format("Pin direction '%c' not recognized", (*dir1)[0]), name);
        }
        if (slot.dir == 'U')
            definitionError("Pin direction specification must be 'I' or 'O'", name);
    }
    if (dir2) {
        char d = directionOf(*dir2);
        if (!d)
            definitionError(
                format("Second pin direction '%c' not recognized", dir2->empty() ? ' ' : (*dir2)[0]), name);
        // With an unrecognised first direction the second cannot rescue the signal: the slot stays
        // 'U' and does not count as an input.
        if (slot.dir == 'U')
            definitionError("Pin direction specification must be 'I' or 'O'", name);
        else if (d) {
            if (d == slot.dir)
                definitionError("Pin direction specified twice", name);
            else
                slot.dir = 'B';
        }
    }
    return slot.dir == 'I' || slot.dir == 'B';
}

// Records one signal; true when it counts as an input.
bool wendleDefineSignal(const std::string& name, const std::string& positionText, const std::string* dir1,
                        const std::string* dir2)
{
    const std::string pinError =
        format("Pin position must be an integer between 1 and %d", WENDLE_MAX_POSITION);
    size_t i = 0;
    long position = 0;
    // Digits are still consumed after the value passes the maximum, so i ends at the first
    // non-digit. The value can reach at most 16384 * 10 + 9 = 163849, which the range check below
    // rejects.
    for (; i < positionText.size() && isDigit(positionText[i]); ++i)
        if (position <= WENDLE_MAX_POSITION)  // stays out of range without overflowing
            position = position * 10 + (positionText[i] - '0');
    int bit = -1;
    if (i < positionText.size()) {
        if (positionText[i] != '.') {
            definitionError(pinError, name);
            return false;
        }
        // Exactly one digit must follow the dot: "12.2" stops with i at 2 and size 4, giving
        // position 12, bit 2, while "12.", "12.4" and "12.10" are refused.
        if (positionText.size() != i + 2 || positionText[i + 1] < '0' || positionText[i + 1] > '3') {
            definitionError("Bit position must be a digit between 0 and 3", name);
            return false;
        }
        bit = positionText[i + 1] - '0';
    }
    // i == 0 catches a field with no leading digit, such as an empty one.
    if (i == 0 || position < 1 || position > WENDLE_MAX_POSITION) {
        definitionError(pinError, name);
        return false;
    }
    const int pos = static_cast<int>(position);
    auto& record = g.table[pos];
    int slot = 0;
    if (!record) {
        record = std::make_unique<Record>();
        // The first signal decides whether the position is split. Later ones can join only a split
        // position, and only on a free bit; a plain position after a split one, or a bit after a
        // plain one, is a conflict.
        record->count = bit >= 0 ? 4 : 1;
        slot = bit >= 0 ? bit : 0;
    } else if (record->count == 4 && bit >= 0 && !record->slots[bit].used) {
        slot = bit;
    } else if (record->count == 4 && bit >= 0) {
        definitionError(
            format("Signal %s already defined at position %d.%d", record->slots[bit].name.c_str(), pos, bit),
            name);
        return false;
    } else {
        // Names the first occupant in the message. A record is created only when a signal is
        // stored in it, so a used slot is found while definitions are being read.
        const Slot* there = &record->slots[0];
        for (int k = 0; k < record->count; ++k)
            if (record->slots[k].used) {
                there = &record->slots[k];
                break;
            }
        definitionError(format("Signal %s already defined at position %d", there->name.c_str(), pos), name);
        return false;
    }
    return wendleSetDirections(record->slots[slot], pos, name, dir1, dir2);
}

// Reads one line of at most `limit` characters (without its newline or a final carriage
// return); false at the end of the file. A longer line is consumed and flagged.
bool readBoundedLine(Input& in, std::string& line, bool& tooLong, size_t limit)
{
    line.clear();
    tooLong = false;
    int c = in.get();
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = in.get()) {
        // Keeps one character beyond the limit. With a limit of 1023, 1023 characters plus a
        // carriage return store 1024 and shrink back to an accepted 1023, while 1024 ordinary
        // characters stay over the limit and are flagged.
        if (line.size() < limit + 1)
            line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > limit)
        tooLong = true;
    return true;
}

// The value a column character gives to slot `k` of a record; 0 when it is invalid.
char columnValue(const Record& record, int k, char dir, int c)
{
    // Slot k takes bit k of the hex digit, with .0 the lowest: 'A' is 1010, so slots 1 and 3 get
    // '1' and slots 0 and 2 get '0'. 'D' and 'F' are therefore digits here, but '0' and 'Z' on a
    // plain position.
    if (record.count == 4) {
        int hex = -1;
        if (c >= '0' && c <= '9')
            hex = c - '0';
        else if (c >= 'A' && c <= 'F')
            hex = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            hex = c - 'a' + 10;
        if (hex >= 0)
            return ((hex >> k) & 1) ? '1' : '0';
    } else {
        switch (c) {
        case '0':
        case 'D':
        case 'd': return '0';
        case '1': return '1';
        case 'F':
        case 'f': return 'Z';
        default: break;
        }
    }
    // These letters lie outside the hex digits, so they mean the same for plain and split
    // positions; on a split one every used slot gets the same value.
    switch (c) {
    case 'U':
    case 'u': return '1';
    case 'N':
    case 'n': return 'X';
    case 'Z':
    case 'z': return 'Z';
    case '?':
    case 'H':
    case 'L':
    case 'T':
    case 'X':
    case 'h':
    case 'l':
    case 't':
    // Accepted only for a bidirectional signal, where the input is released to 'Z'. For a pure
    // input the 0 makes the caller report an invalid value.
    case 'x': return dir == 'B' ? 'Z' : 0;
    default: return 0;
    }
}

// Forces the inputs of a position; whether columns after it are still expected.
bool wendleApplyColumn(int position, int c, const std::string& time, FILE* out)
{
    // A column without a record is still counted by the caller but otherwise ignored, whatever
    // character it holds.
    if (position <= g.highest && g.table[position]) {
        Record& record = *g.table[position];
        for (int k = 0; k < record.count; ++k) {
            Slot& slot = record.slots[k];
            if (!slot.used)
                continue;
            char value = columnValue(record, k, slot.dir, c);
            if (!value) {
                std::string column =
                    record.count == 4 ? format("%d.%d", position, k) : format("%d", position);
                msg_fprintf(MSG_F_ERROR, stderr, "Invalid input value '%c' on signal %s ",
                            static_cast<char>(c), slot.name.c_str());
                std::fprintf(stderr, "(column %s), time %s, line %d\n", column.c_str(), time.c_str(), g.line);
                // last stays unchanged, so the next valid value is compared with the one really
                // forced before. The remaining slots are still processed.
                continue;
            }
            // Only changes are written. last starts at 0, which no valid value equals, so the
            // first valid value is always forced.
            if (value != slot.last) {
                std::fprintf(out, "force %s %c @%s\n", slot.word.c_str(), value, time.c_str());
                ++g.forces;
                slot.last = value;
            }
        }
    }
    return position < g.highest;
}

// 1 with a time, -1 at the end of the file with no digit pending, 0 after an error.
int wendleReadTime(Input& in, std::string& time)
{
    time.clear();
    for (;;) {
        int c = in.get();
        if (c == EOF) {
            if (time.empty())
                return -1;
            msg_fprintf(kTimeError, stderr, "Error: End of file reading time, line %d\n", g.line);
            return 0;
        }
        if (isBlank(c)) {
            if (time.empty())
                continue;
            // The blank that ends the time is consumed, so the caller starts at the column data.
            return 1;
        }
        if (c == '\n' || c == '\r') {
            if (!time.empty()) {
                msg_fprintf(kTimeError, stderr, "Error: No data at time %s, line %d\n", time.c_str(), g.line);
                return 0;
            }
            // A carriage return with its newline counts as one line; a lone carriage return counts
            // as a line as well.
            if (c == '\r' && in.peek() == '\n')
                in.get();
            ++g.line;
            continue;
        }
        if (c == '#') {
            if (!time.empty()) {
                msg_fprintf(kTimeError, stderr, "Error: Comment character ends time, line %d\n", g.line);
                return 0;
            }
            in.skipLine();
            ++g.line;
            continue;
        }
        if (isDigit(c)) {
            // Checked before appending: 19 digits pass and the twentieth is an error. The time
            // stays text throughout, so no integer range applies to it.
            if (static_cast<int>(time.size()) == WENDLE_MAX_TIME_DIGITS) {
                msg_fprintf(kTimeError, stderr, "Error: Too many digits in time, line %d\n", g.line);
                return 0;
            }
            time.push_back(static_cast<char>(c));
            continue;
        }
        msg_fprintf(kTimeError, stderr, "Error: Invalid character '%c' (0x%X) in time, line %d\n",
                    static_cast<char>(c), static_cast<unsigned>(c), g.line);
        return 0;
    }
}

}  // namespace

// Assigning a fresh State also releases the records of the old table.
void wendleReset() { g = State{}; }

int wendleReadDefinitions(FILE* defs)
{
    Input in(defs);
    std::string text;
    bool tooLong = false;
    int inputs = 0;
    for (g.line = 1; readBoundedLine(in, text, tooLong, WENDLE_MAX_DEF_LINE); ++g.line) {
        if (tooLong) {
            msg_fprintf(MSG_F_ERROR, stderr, "Definition line longer than %d characters skipped, line %d\n",
                        WENDLE_MAX_DEF_LINE, g.line);
            continue;
        }
        // Removed before splitting, so a '#' ends the line even in the middle of a field.
        if (size_t hash = text.find('#'); hash != std::string::npos)
            text.erase(hash);
        std::vector<std::string> fields;
        for (size_t i = 0; i < text.size();) {
            while (i < text.size() && isBlank(text[i]))
                ++i;
            size_t start = i;
            while (i < text.size() && !isBlank(text[i]))
                ++i;
            if (i > start)
                fields.emplace_back(text, start, i - start);
        }
        // Blank and comment-only lines end up here, and so does a line with a single field; none
        // of them is reported.
        if (fields.size() < 2)
            continue;
        std::string d1, d2;
        const std::string* dir1 = nullptr;
        const std::string* dir2 = nullptr;
        // A two-character third field carries both directions: "IO" becomes "I" and "O". Any
        // fourth field is then ignored.
        if (fields.size() >= 3 && fields[2].size() == 2) {
            d1 = fields[2].substr(0, 1);
            d2 = fields[2].substr(1, 1);
            dir1 = &d1;
            dir2 = &d2;
        } else {
            if (fields.size() >= 3)
                dir1 = &fields[2];
            if (fields.size() >= 4)
                dir2 = &fields[3];
        }
        if (wendleDefineSignal(fields[0], fields[1], dir1, dir2))
            ++inputs;
    }
    if (in.failed())
        msg_fprintf(MSG_F_ERROR, stderr, "Error reading signal definitions: %s\n", std::strerror(errno));

    // Only inputs take part in the conversion.
    g.highest = 0;
    // Rebuilds g.highest from the inputs alone: with an input at 3 and an output at 7 it becomes
    // 3, and vector lines need only three columns.
    for (int pos = 1; pos <= WENDLE_MAX_POSITION; ++pos) {
        auto& record = g.table[pos];
        if (!record)
            continue;
        bool any = false;
        for (int k = 0; k < record->count; ++k) {
            Slot& slot = record->slots[k];
            if (slot.used && slot.dir != 'I' && slot.dir != 'B')
                slot = Slot{};
            any = any || slot.used;
        }
        if (any)
            g.highest = pos;
        else
            record.reset();
    }
    return inputs;
}

int wendleConvert(FILE* vectors, FILE* out)
{
    Input in(vectors);
    // Only the line and force counters restart here; the last forced values and the last run time
    // persist until wendleReset().
    g.line = 1;
    g.forces = 0;
    std::string time, previous;
    bool any = false;
    int status;
    while ((status = wendleReadTime(in, time)) == 1) {
        previous = time;
        any = true;
        int columns = 0;
        bool expecting = g.highest > 0;
        while (expecting) {
            int c = in.peek();
            // The line end is only peeked at. skipLine() below consumes it; taking it here would
            // make skipLine() swallow the following vector line.
            if (c == EOF || c == '\n' || c == '\r')
                break;
            in.get();
            if (isBlank(c))
                continue;
            // A backslash before a line end joins the next line to this vector, with the column
            // count carrying on. Any other backslash falls through and counts as a column
            // character.
            if (c == '\\') {
                int next = in.peek();
                if (next == '\n' || (next == '\r' && in.peek(1) == '\n')) {
                    if (next == '\r')
                        in.get();
                    in.get();
                    ++g.line;
                    continue;
                }
            }
            ++columns;
            expecting = wendleApplyColumn(columns, c, time, out);
        }
        // A short line is only reported: the columns it did have are already forced and conversion
        // goes on.
        if (columns < g.highest)
            msg_fprintf(MSG_F_ERROR, stderr, "too few columns of signal data, line %d\n", g.line);
        // Also discards whatever follows the last expected column.
        in.skipLine();
        // Tested after a whole vector, so a run line never separates forces of the same time. With
        // 101 pending forces nothing is written; with 102 the run follows.
        if (g.forces > 101) {
            std::fprintf(out, "run @%s\n", time.c_str());
            g.lastRun = time;
            g.forces = 0;
        }
        ++g.line;
    }
    // Tested before status, since a read error also ends wendleReadTime() as an end of file.
    if (in.failed()) {
        msg_fprintf(MSG_F_ERROR, stderr, "Error reading test vectors: %s\n", std::strerror(errno));
        return 8;
    }
    if (status == 0)
        return 8;
    // Advances to the last vector's time unless a run line has just done so. The times are
    // compared as text. After a time error the function has already returned, so no closing run is
    // written.
    if (any && previous != g.lastRun) {
        std::fprintf(out, "run @%s\n", previous.c_str());
        g.lastRun = previous;
    }
    return 0;
}

int wendleMain(int argc, char** argv)
{
    wendleReset();
    // Standard output carries only the command script.
    msgSetTranscriptStream(stderr);
    tcl_startup_init(argc > 0 ? argv[0] : "wendle");
    msgInitialize();
    auto usage = [](FILE* to = stderr) {
        std::fprintf(to, "Usage: %s signal_def_file [vector_file]\n", "wendle");
    };
    // Scanned before the argument count is checked, so a help request works with any number of
    // arguments and exits with 0.
    for (int i = 1; i < argc; ++i)
        if (arg_asks_for_help(argv[i])) {
            usage(stdout);
            return 0;
        }
    if (argc < 2 || argc > 3) {
        usage();
        return 4;
    }
    auto open = [&](const char* path) -> FILE* {
        FILE* f = std::fopen(path, "r");
        if (!f) {
            std::fprintf(stderr, "%s: %s\n", path, std::strerror(errno));
            usage();
        }
        return f;
    };
    UniqueFile defs(open(argv[1]));
    if (!defs)
        return 4;
    UniqueFile vectorFile;
    // Opened before the definitions are read, so a bad vector path ends the program before any
    // definition messages appear.
    if (argc == 3) {
        vectorFile.reset(open(argv[2]));
        if (!vectorFile)
            return 4;
    }
    int inputs = wendleReadDefinitions(defs.get());
    defs.reset();
    if (inputs == 0) {
        msg_fprintf(MSG_F_WARNING, stderr,
                    "No inputs specified in signal definitions, no force vectors generated.\n");
        return 4;
    }
    int result = wendleConvert(vectorFile ? vectorFile.get() : stdin, stdout);
    vectorFile.reset();
    // A command script cut short by a full disk must not look complete.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        msg_fprintf(MSG_F_ERROR, stderr, "Error writing the commands: %s\n", std::strerror(errno));
        std::clearerr(stdout);  // reported
        // An earlier conversion error keeps its code 8; 4 is used only when the conversion itself
        // succeeded.
        return result ? result : 4;
    }
    return result;
}

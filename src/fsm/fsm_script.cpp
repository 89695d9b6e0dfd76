// `source` / `restore`: run a file or a text of widget commands line by line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/scope_guard.h"

#include "fsm/fsm_core.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_text.h"

namespace {

// Lines may grow this far; one more doubling past it is refused. Compared in size_t so
// that the bound itself never wraps.
constexpr std::size_t line_limit = 1410065408;

// Physical lines of a file or a text, each with its newline when it has one.
class LineSource {
public:
    explicit LineSource(std::FILE* file) : file_(file) {}
    explicit LineSource(const char* text) : text_(text) {}

    // Gives the next line in `line` and returns false only at the end of the input. A last line
    // without a newline still counts as a line, so a script need not end with one.
    bool next(std::string& line)
    {
        line.clear();
        if (file_ != nullptr) {
            int c;
            // The byte is held in an int, since a char could not tell a 0xFF byte in the file from
            // EOF.
            while ((c = std::fgetc(file_)) != EOF) {
                line.push_back(static_cast<char>(c));
                if (c == '\n')
                    break;
            }
            return !line.empty();
        }
        if (*text_ == '\0')
            return false;
        const char* nl = std::strchr(text_, '\n');
        // The + 1 takes the newline into the line, which ends_continued relies on; without a
        // newline the rest of the text is the line.
        const std::size_t n = nl != nullptr ? static_cast<std::size_t>(nl - text_) + 1 : std::strlen(text_);
        line.assign(text_, n);
        text_ += n;
        return true;
    }

private:
    std::FILE* file_ = nullptr;
    const char* text_ = nullptr;
};

// Cuts the backslash and line end off a continued line, in both the LF and the CR LF form. A
// backslash at the very end of the input, with no newline after it, is left in place and does not
// continue anything.
bool ends_continued(std::string& line)
{
    const std::size_t n = line.size();
    if (n >= 2 && line[n - 1] == '\n' && line[n - 2] == '\\') {
        line.resize(n - 2);
        return true;
    }
    if (n >= 3 && line[n - 1] == '\n' && line[n - 2] == '\r' && line[n - 3] == '\\') {
        line.resize(n - 3);
        return true;
    }
    return false;
}

}  // namespace

bool FsmCmd_source(FsmCore* core, int argc, const char** argv)
{
    const bool ignore = takeFlag("-i", &argc, argv, 1);
    const bool isString = takeFlag("-string", &argc, argv, 1);
    if (argc != 2) {
        FsmTxtBufSetElements(&core->result, "wrong # args: must be \"", argv[0],
                             " ?-i? ?-string var|filename?\".", nullptr);
        return false;
    }
    const char* what = argv[1];
    UniqueFile file;
    if (!isString) {
        // errno is cleared first, so that the message cannot pick up the error of an earlier call.
        errno = 0;
        file.reset(std::fopen(what, "rb"));
        if (!file) {
            FsmTxtBufSetElements(&core->result, argv[0], " ", what, ": ", FsmTxtError(), nullptr);
            return false;
        }
    }
    const HostCallbacks& host = *core->handle->host;
    if (host.busyCursor != nullptr)
        host.busyCursor(core->handle->widget);
    LineSource source = isString ? LineSource(what) : LineSource(file.get());
    bool ok = true;
    int lineNo = 0;
    std::string logical;
    std::string physical;
    // Nothing is allocated by this count; it only measures the doublings a line would need. It
    // runs 256, 512 and so on to 2147483648, where the next doubling is refused. A line of 300
    // characters moves it to 512, and it keeps that value for later lines.
    std::size_t buffer = 256;
    // The script text is kept: commands run from it may overwrite what argv points to.
    const std::string name = what;
    while (ok) {
        logical.clear();
        // Tells the end of the script from an empty line, which still arrives as a lone newline.
        bool any = false;
        bool tooLong = false;
        while (source.next(physical)) {
            any = true;
            ++lineNo;
            logical += physical;
            while (logical.size() + 1 > buffer) {
                if (buffer > line_limit) {
                    tooLong = true;
                    break;
                }
                buffer *= 2;
            }
            // The joined text is tested, not the physical line, because the test also strips the
            // backslash from it: "set a \" followed by "b" becomes "set a b".
            if (tooLong || !ends_continued(logical))
                break;
        }
        if (tooLong) {
            char tail[64];
            std::snprintf(tail, sizeof tail, " line %d exceeds %llu chars", lineNo,
                          static_cast<unsigned long long>(line_limit));
            FsmTxtBufSetElements(&core->result, name.c_str(), tail, nullptr);
            ok = false;
            break;
        }
        if (!any)
            break;
        // Skips empty lines and comments. Only a # in the first column counts, and as the lines
        // are joined before this test, a comment ending in a backslash takes the next line with
        // it.
        if (logical.size() < 2 || logical[0] == '#')
            continue;
        if (runText(core, logical.c_str()) || ignore)
            continue;
        char head[300];
        if (isString)
            std::snprintf(head, sizeof head, "restore string line %d: ", lineNo);
        else
            std::snprintf(head, sizeof head, "\"%.200s\" line %d: ", name.c_str(), lineNo);
        // The message quotes the text in core->result, so it is built in a buffer of its own and
        // moved over afterwards.
        FsmTxtBuf message;
        FsmTxtBufSetElements(&message, head, FsmTxtBufText(&core->result), nullptr);
        FsmTxtBufMove(&core->result, &message);
        ok = false;
    }
    if (ok)
        FsmTxtBufReset(&core->result);
    // The loop is left by break or by ok, never by return, so the cursor is put back after a
    // failed script too.
    if (host.normalCursor != nullptr)
        host.normalCursor(core->handle->widget);
    return ok;
}

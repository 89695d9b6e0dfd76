// wexpr FILE [FILE2]: opens FILE as dataset "ds1" (FILE2 as "ds2"), makes ds1 active with
// its root as the current context, then runs the commands read from standard input, one a
// line, and exits 0 at the end of the input. Blank lines and lines starting with '#' are
// skipped; an unknown command prints "unknown command NAME". A file that cannot be opened
// prints "error CODE TEXT" and exits 1. Messages of the libraries print as the message
// system prints them, each ending its line.
#include "wexpr.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "base/dstr.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"

#include "types/tool_utils.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_path.h"

namespace {

// Every command table; each ends with an entry whose name is NULL.
const WexprCommand* const kTables[] = {
    kWexprPathCommands,
    kWexprExprCommands,
    kWexprEvalCommands,
    kWexprPeCommands,
};

const WexprCommand* findCommand(const std::string& name)
{
    for (const WexprCommand* table : kTables)
        for (const WexprCommand* c = table; c->name; ++c)
            if (name == c->name)
                return c;
    return nullptr;
}

// Reports print as the message system prints them, but some arrive without their line
// end (the numeric-standard warnings trim theirs): the line is ended here, so that the
// value printed next stands on a line of its own.
int endReportLine(MsgRecord* record)
{
    const int answer = msgCallNextHandler(record);
    if ((record->flags & MSG_F_SILENT) || msgRecordIsSilent(record))
        return answer;
    const char* text = dstrValue(&record->text);
    const size_t length = text ? std::strlen(text) : 0;
    if (length && text[length - 1] != '\n') {
        FILE* stream = record->origin ? msgOriginStream(record->origin) : nullptr;
        std::fputc('\n', stream ? stream : stdout);
    }
    return answer;
}

ZvxFile* openDataset(const char* path, const char* name)
{
    ZvxFile* f = zvxFileOpen(path, name);
    if (!f)
        std::printf("error %d %s\n", zvxErrorNumber(), zvxErrorMessage());
    return f;
}

}  // namespace

std::vector<std::string> wexprWords(const std::string& text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t')
            ++j;
        if (j > i)
            words.emplace_back(text, i, j - i);
        i = j;
    }
    return words;
}

std::string wexprAfterWords(const std::string& text, size_t n)
{
    size_t i = 0;
    for (size_t w = 0; w <= n; ++w) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (w == n)
            break;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t')
            ++i;
    }
    return text.substr(i);
}

std::string wexprPath(ZvxObj* sym)
{
    if (!sym)
        return "NULL";
    const char* p = ObjGetPath(sym, 0);
    return p ? p : "NULL";
}

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: wexpr FILE [FILE2] < COMMANDS\n");
        return 2;
    }
    zvxInit();
    wexprExprInstall();
    msgInitialize();
    msgPushHandler(endReportLine, nullptr, nullptr);
    WexprSession session;
    session.ds1 = openDataset(argv[1], "ds1");
    if (!session.ds1)
        return 1;
    if (argc == 3) {
        session.ds2 = openDataset(argv[2], "ds2");
        if (!session.ds2)
            return 1;
    }
    zvxSetActiveDataset(session.ds1);
    session.context = static_cast<ZvxObj*>(session.ds1->topRegion);
    session.ds1->currentContext = session.context;

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> words = wexprWords(line);
        if (words.empty() || words[0][0] == '#')
            continue;
        zvxClearError();
        if (const WexprCommand* c = findCommand(words[0]))
            c->run(session, wexprAfterWords(line, 1));
        else
            std::printf("unknown command %s\n", words[0].c_str());
        std::fflush(stdout);
    }
    if (session.ds2)
        zvxFileClose(session.ds2);
    zvxFileClose(session.ds1);
    return 0;
}

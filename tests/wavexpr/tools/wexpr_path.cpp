// wexpr's path-side commands:
//   cd PATH            the context becomes the symbol PATH names (dataset prefix allowed);
//                      prints NULL and keeps the context when there is none
//   find [-d DEPTH] [-up] [-p PORTMASK] [-k LOW HIGH] PATTERN
//                      the object search (pattern search on; defaults depth 0, port mask
//                      15, kind words 0xFFFFFFFF): one path per symbol, then "count N";
//                      with no match "count 0", after "error CODE TEXT" when an error was
//                      recorded
//   lookup PATH        "lookup PATH -> RESULT" through zvxLookupPath (RESULT: path or NULL)
//   tok [-vhdl] TEXT   every path token to the end of TEXT as "[TOKEN]", blank-separated
//   btok [-vhdl] TEXT  one bracket token, then path tokens, the same way
//   iter PATTERN       the pattern iterator from the context: the paths, then "count N"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "wavexpr/pathexpr_search.h"
#include "wavexpr/pathexpr_tokens.h"
#include "wexpr.h"
#include "zvx/format/zvx_list.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"

namespace {

void cd(WexprSession& s, const std::string& args)
{
    const char* cursor = args.c_str();
    ZvxObj* found = zvxLookupDatasetPath(s.context, &cursor, nullptr);
    if (!found) {
        std::printf("NULL\n");
        return;
    }
    s.context = found;
}

void find(WexprSession& s, const std::string& args)
{
    const std::vector<std::string> w = wexprWords(args);
    int depth = 0;
    int flags = ZVX_SEARCH_PATTERN;
    uint32_t portMask = 15;
    uint32_t low = 0xFFFFFFFFu;
    uint32_t high = 0xFFFFFFFFu;
    size_t i = 0;
    for (; i < w.size(); ++i) {
        if (w[i] == "-d" && i + 1 < w.size()) {
            depth = static_cast<int>(std::strtol(w[++i].c_str(), nullptr, 0));
        } else if (w[i] == "-up") {
            flags |= ZVX_SEARCH_UPWARD;
        } else if (w[i] == "-p" && i + 1 < w.size()) {
            portMask = static_cast<uint32_t>(std::strtoul(w[++i].c_str(), nullptr, 0));
        } else if (w[i] == "-k" && i + 2 < w.size()) {
            low = static_cast<uint32_t>(std::strtoul(w[++i].c_str(), nullptr, 0));
            high = static_cast<uint32_t>(std::strtoul(w[++i].c_str(), nullptr, 0));
        } else {
            break;
        }
    }
    const std::string pattern = wexprAfterWords(args, i);
    ZvxSearchList list{};
    const char* cursor = pattern.c_str();
    pathexpr_find_objects(&list, s.context, &cursor, nullptr, depth, flags, portMask, low, high, 0);
    for (ZvxListCell* c = list.first; c; c = c->next)
        std::printf("%s\n", wexprPath(static_cast<ZvxObj*>(c->data)).c_str());
    if (list.count == 0 && zvxErrorNumber() != 0)
        std::printf("error %d %s\n", zvxErrorNumber(), zvxErrorMessage());
    std::printf("count %d\n", list.count);
    pathexpr_search_list_clear(&list);
}

void lookup(WexprSession& s, const std::string& args)
{
    ZvxObj* found = zvxLookupPath(nullptr, s.context, args.c_str(), nullptr);
    std::printf("lookup %s -> %s\n", args.c_str(), wexprPath(found).c_str());
}

void printTokens(const std::string& args, bool bracketFirst)
{
    std::string text = args;
    int vhdl = 0;
    const std::vector<std::string> w = wexprWords(args);
    if (!w.empty() && w[0] == "-vhdl") {
        vhdl = 1;
        text = wexprAfterWords(args, 1);
    }
    const char* cursor = text.c_str();
    std::string out;
    for (bool first = true;; first = false) {
        char* tok = first && bracketFirst ? pathexpr_bracket_token(&cursor, vhdl)
                                          : pathexpr_scan_token(&cursor, vhdl);
        if (!tok)
            break;
        if (!out.empty())
            out += ' ';
        out += '[';
        out += tok;
        out += ']';
        std::free(tok);
    }
    std::printf("%s\n", out.c_str());
}

void tok(WexprSession&, const std::string& args) { printTokens(args, false); }
void btok(WexprSession&, const std::string& args) { printTokens(args, true); }

void iter(WexprSession& s, const std::string& args)
{
    ZvxIterator* it = zvxIteratorCreateByPattern(args.c_str(), s.context, 0xFFFFFFFFu, 0xFFFFFFFFu, 15, 0);
    int n = 0;
    for (ZvxObj* sym = it ? zvxIterate(it) : nullptr; sym; sym = zvxIterate(it)) {
        std::printf("%s\n", wexprPath(sym).c_str());
        ++n;
    }
    zvxIteratorDestroy(it);
    std::printf("count %d\n", n);
}

}  // namespace

const WexprCommand kWexprPathCommands[] = {
    {"cd", cd},     {"find", find}, {"lookup", lookup}, {"tok", tok},
    {"btok", btok}, {"iter", iter}, {nullptr, nullptr},
};

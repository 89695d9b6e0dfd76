// Parsing the shared message options and message ids.
#include "msg/msg_options.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/nopool.h"
#include "base/rbtree.h"
#include "msg/msg_catalog.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_report_entries.h"
#include "msg/msg_severity.h"
#include "msg/msg_tools.h"

namespace {

// Longest prefix kept from a message id; every known prefix is far shorter.
constexpr int kPrefixSize = 64;
// Tested before each item, and an item adds at most one error, so the count returned never exceeds
// 10.
constexpr int kMaxErrors = 10;

// The in... flags mark a report that is running now, keyed by message number, so that guarded can
// stop it from starting itself again. gave185 is different: it stays set until msgOptionsReset,
// which limits message 185 to one attempt.
struct OptionState {
    bool gave185 = false;
    bool in150 = false;
    bool in172 = false;
    bool in180 = false;
    bool in181 = false;
    bool in185 = false;
    bool in52 = false;
};

OptionState g;

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

// Runs one report unless the same report is already in progress.
template <typename Fn>
void guarded(bool& flag, Fn report)
{
    if (flag)
        return;
    flag = true;
    report();
    flag = false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The cast matters: passing a negative char to isalpha is undefined.
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Stops at the first character that is not a digit and gives 0 when there is none. Capping after
// each digit keeps the next multiplication well inside long long, so "99999999999" yields
// 2147483647.
int parseDigits(const char* p)
{
    // Saturates instead of overflowing; such a number has no entry anyway.
    long long value = 0;
    while (isDigit(*p)) {
        value = value * 10 + (*p++ - '0');
        if (value > 0x7fffffff)
            value = 0x7fffffff;
    }
    return static_cast<int>(value);
}

LimitRecord* newLimitRecord(int number, int count, int limit)
{
    auto* record = static_cast<LimitRecord*>(nopool_malloc(sizeof(LimitRecord)));
    record->number = number;
    record->count = count;
    record->limit = limit;
    return record;
}

// Inserts a record unless its number has one; a record not added is released.
void insertOrRelease(RBtree* tree, LimitRecord* record)
{
    // The key points into the record itself, so the record must stay allocated as long as the tree
    // holds it. A repeated number keeps its first record.
    if (RBfind(tree, &record->number))
        nopool_free(record);
    else
        RBinsert(tree, &record->number, record);
}

// In MSG_LIMIT_ALL mode the listed numbers are exceptions and go into the exclusion tree; in the
// other modes they go into the limit tree with the current limit count.
void applyLimitItem(int number)
{
    msgSeverityCreateTrees();
    RBtree* limits = msgLimitTree();
    RBtree* exclusions = msgExclusionTree();
    // Message 178 (the stack-usage warning) is limited to one report once limits are on.
    insertOrRelease(limits, newLimitRecord(178, 0, 1));
    LimitRecord* record = newLimitRecord(number, 0, msgGetLimitCount());
    if (msgGetLimitMode() == MSG_LIMIT_ALL) {
        // The limit tree already holds the record for 178, so more than one record means that
        // individual limits were given earlier.
        if (RBcount(limits) > 1)
            guarded(g.in180, [] { msgReport180(noOrigin(), 0); });
        insertOrRelease(exclusions, record);
    } else {
        if (RBcount(exclusions) > 1)
            guarded(g.in180, [] { msgReport180(noOrigin(), 0); });
        insertOrRelease(limits, record);
    }
}

// Code 0 has no case of its own and takes the default, level 4, as does any code not listed. Only
// the level and suppression calls return an error count; the rest add 0.
int applyNumber(int code, int number, int how)
{
    switch (code) {
    case MSG_OPT_ERROR:
    case MSG_OPT_WARNING:
    case MSG_OPT_NOTE: return msgSetLevel(msgOptionLevel(code), number, how);
    case MSG_OPT_SUPPRESS: return msgSuppress(number, how);
    case MSG_OPT_UNSUPPRESS: return msgUnsuppress(number);
    case MSG_OPT_LIMIT: applyLimitItem(number); return 0;
    case MSG_OPT_MAKE_SUPPRESSIBLE:
        if (!g.gave185) {
            // Set before reporting, so an option applied while the report runs does not give it
            // again.
            g.gave185 = true;
            guarded(g.in185, [] { msgReport185(noOrigin(), 0); });
        }
        msgMakeSuppressible(number);
        return 0;
    default: return msgSetLevel(4, number, how);
    }
}

// One item of the option's word; returns the errors it adds.
int applyItem(int code, const std::string& item, int how)
{
    // Reading item[0] relies on msgApplyOption skipping empty pieces. The error is counted even
    // when guarded holds the report back.
    if (item[0] == '-') {
        guarded(g.in181, [&] { msgReport181(noOrigin(), 0, item.c_str()); });
        return 1;
    }
    if (msgLooksLikeId(item.c_str())) {
        int number = 0;
        char prefix[kPrefixSize] = "";
        int kind = msgParseId(item.c_str(), &number, prefix, kPrefixSize);
        // An unreadable id such as "abc-" has already been reported by msgParseId and adds nothing
        // to the count.
        if (kind == 0)
            return 0;
        // Ids of unknown tools are ignored without an error. The length is tested first because a
        // prefix of 64 or more characters was cut short and cannot be compared reliably.
        if (kind == 2 && (msgIdPrefixLength(item.c_str()) >= kPrefixSize || msgIsUnknownToolPrefix(prefix)))
            return 0;
        // Numbers from 50000 upward are accepted without a catalog entry. A missing lower number
        // is reported on the first option pass and skipped quietly on later ones.
        if (number < 50000 && !msgCatalogGet(number)) {
            if (msgGetFirstOptionPassDone())
                return 0;
            guarded(g.in52, [&] { msgReport52(noOrigin(), 0, number); });
            return 1;
        }
        return applyNumber(code, number, how);
    }
    // Under the warning option the word "error", in any letter case, is no message id but sets the
    // severity floor to 3.
    if (code == MSG_OPT_WARNING && equalsIgnoringCase(item, "error")) {
        msgSetSeverityFloor(3);
        return 0;
    }
    unsigned bits = 0;
    if (msgParseGroupName(code, item.c_str(), &bits)) {
        msgSetGroupMask(bits, code == MSG_OPT_UNSUPPRESS ? 1 : 0);
        return 0;
    }
    // Anything that is neither id, keyword nor group name counts as an error without a report from
    // here.
    return 1;
}

}  // namespace

const char* msgOptionName(int code)
{
    static constexpr const char* kNames[] = {"-fatal",    "-error", "-warning", "-note",
                                             "-suppress", "",       "-limit"};
    if (code < 0 || code > 6)
        return nullptr;
    return kNames[code];
}

int msgOptionLevel(int code)
{
    switch (code) {
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    default: return 4;
    }
}

// Accepts "123", "abc-123" and also "abc-", since the digits may be missing; "abc" and "a-b-1"
// fail. Passing this test therefore does not guarantee that msgParseId can read the id.
int msgLooksLikeId(const char* text)
{
    const char* p = text;
    const char* q = p;
    while (isLetter(*q))
        ++q;
    if (q > p && *q == '-')
        p = q + 1;
    while (isDigit(*p))
        ++p;
    return *p == '\0' ? 1 : 0;
}

// A leading dash and no dash at all both give 0, so the result cannot tell them apart.
int msgIdPrefixLength(const char* text)
{
    const char* dash = std::strchr(text, '-');
    if (!dash || dash == text)
        return 0;
    return static_cast<int>(dash - text);
}

// In "abc-XY-305" the prefix ends at the first dash and the number follows the first dash that has
// a digit after it, giving "abc" and 305. `prefix` is written only for result 2, so callers should
// initialise it; `number` is left alone on result 0.
int msgParseId(const char* text, int* number, char* prefix, int size)
{
    if (!text || !*text)
        return 0;
    const char* p = text;
    while (isDigit(*p))
        ++p;
    if (*p == '\0') {
        *number = parseDigits(text);
        return 1;
    }
    // Searching from the second character keeps the prefix at least one character long.
    const char* dash = std::strchr(text + 1, '-');
    const char* numberDash = dash;
    while (numberDash && !isDigit(numberDash[1]))
        numberDash = std::strchr(numberDash + 1, '-');
    if (!numberDash) {
        guarded(g.in150, [&] { msgReport150(noOrigin(), 0, text); });
        return 0;
    }
    *number = parseDigits(numberDash + 1);
    size_t length = static_cast<size_t>(dash - text);
    if (length > 0 && prefix && size > 0) {
        // Bounded by the caller's buffer: a prefix from the command line may be any length.
        size_t copy = length < static_cast<size_t>(size) ? length : static_cast<size_t>(size) - 1;
        std::memcpy(prefix, text, copy);
        prefix[copy] = '\0';
    }
    return 2;
}

// "all" matches in any letter case, while group names are case-sensitive. Most names match by
// their beginning, so "GroupSDFx" gives 0x8, but "GroupPA" must match exactly. `bits` may be null
// when only the yes or no matters.
int msgParseGroupName(int code, const char* text, unsigned* bits)
{
    if (code < 4 || code > 6 || !text)
        return 0;
    std::string_view item(text);
    auto found = [&](unsigned value) {
        if (bits)
            *bits = value;
        return 1;
    };
    if (equalsIgnoringCase(item, "all"))
        return found(0x1);
    struct Name {
        const char* name;
        unsigned bits;
        bool whole;
    };
    static constexpr Name kNames[] = {
        {"GroupFLI", 0x2, false},    {"GroupPLI", 0x4, false},     {"GroupSDF", 0x8, false},
        {"GroupVCD", 0x10, false},   {"GroupVital", 0x20, false},  {"GroupZVX", 0x40, false},
        {"GroupTCHK", 0x80, false},  {"GroupPA", 0x100, true},     {"GroupDisplay", 0x200, false},
        {"GroupLRM", 0x2000, false}, {"GroupNote", 0x1000, false}, {"GroupWarning", 0x800, false}};
    for (const Name& name : kNames) {
        if (name.whole ? item == name.name : item.starts_with(name.name))
            return found(name.bits);
    }
    return 0;
}

// Cuts out the first word, ended by a space, tab or semicolon, strips a limit mode from its front,
// then hands the pieces to applyItem one by one. Before initialisation it does nothing and returns
// 0. A null text is an error only when `how` is 0.
int msgApplyOption(int code, const char* text, int how)
{
    if (!msgIsInitialized())
        return 0;
    if (!text) {
        if (how != 0)
            return 0;
        const char* name = msgOptionName(code);
        guarded(g.in172, [&] { msgReport172(noOrigin(), 0, name ? name : ""); });
        return 1;
    }
    std::string_view all(text);
    auto isBreak = [](char c) { return c == ' ' || c == '\t' || c == ';'; };
    size_t start = 0;
    while (start < all.size() && isBreak(all[start]))
        ++start;
    size_t end = start;
    while (end < all.size() && !isBreak(all[end]))
        ++end;
    std::string word(all.substr(start, end - start));
    if (word.empty()) {
        // A blank word still completes the first option pass, which silences later complaints
        // about unknown numbers.
        msgSetFirstOptionPassDone(1);
        return 0;
    }

    std::string separators = ",+";
    if (code == MSG_OPT_LIMIT) {
        auto take = [&](const char* prefix, int mode) {
            if (!word.starts_with(prefix))
                return false;
            word.erase(0, std::strlen(prefix));
            msgSetLimitMode(mode);
            return true;
        };
        // "all," is tried before "all" because it also starts with "all", and it alone changes the
        // separators: "all,5-6" means items 5 and 6. A word matching none of the prefixes leaves
        // the limit mode as it was.
        if (take("all,", MSG_LIMIT_ALL))
            separators = ",-";
        else if (take("all", MSG_LIMIT_ALL) || take("none,", MSG_LIMIT_NONE) ||
                 take("error", MSG_LIMIT_ERRORS) || take("warning", MSG_LIMIT_WARNINGS)) {
        }
    }

    int errors = 0;
    size_t pos = 0;
    while (pos < word.size() && errors < kMaxErrors) {
        size_t next = word.find_first_of(separators, pos);
        if (next == std::string::npos)
            next = word.size();
        // Skips empty pieces, so "3,,7+9" gives the items 3, 7 and 9.
        if (next > pos)
            errors += applyItem(code, word.substr(pos, next - pos), how);
        pos = next + 1;
    }
    // Set after the loop, so that every item of this word is judged under the same pass.
    msgSetFirstOptionPassDone(1);
    return errors;
}

void msgOptionsReset() { g = OptionState{}; }

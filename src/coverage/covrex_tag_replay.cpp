// Replay of recorded tag commands, the missing-links list and the generic coverage links.
#include "coverage/covrex_tag_replay.h"

#include <cctype>
#include <cstring>
#include <map>
#include <utility>

#include "base/dstr.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_rollup.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_tag_cmd.h"
#include "coverage/covrex_tags.h"
#include "coverage/covrex_trend.h"

namespace {

// Holds newline-separated descriptions of the commands that matched nothing. Each replay with an
// object removes the old value first, so the attribute describes the latest replay alone.
constexpr const char* kMissingKey = "#TP_MISSING_COVLINKS#";
// Names both the design unit and its package instance. Later calls find the same two scopes by
// this name, so placeholder bins of different plan items gather under one coverpoint.
constexpr const char* kGenericName = "#TestplanGenericCoverage#";
constexpr const char* kGenericGroup = "GenericCvg";
constexpr const char* kGenericPoint = "GenericCvp";
constexpr int kGenericLanguage = 10;

/// Reads a decimal number ending at a colon: false for anything else (no sign, no blank,
/// at most nine digits).
bool readField(const char*& p, const char* end, int* value)
{
    // Leading zeros count as digits too. Stopping at nine keeps v at 999999999 or below, so the
    // multiplication by ten cannot overflow an int.
    int digits = 0;
    int v = 0;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
        if (++digits > 9)
            return false;
        v = v * 10 + (*p++ - '0');
    }
    // "12:" yields 12 and leaves p behind the colon; ":" and a "12" that ends the list both fail.
    // A failure leaves value unwritten but may have moved p, so the caller has to stop reading.
    if (digits == 0 || p >= end || *p != ':')
        return false;
    ++p;
    *value = v;
    return true;
}

int setText(covrexT db, covrexObjT obj, const char* key, const char* text)
{
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_STRING;
    v.u.svalue = text;
    return covrex_AttrAdd(db, obj, -1, key, &v);
}

int setInt(covrexT db, covrexObjT obj, const char* key, int value)
{
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_INT;
    v.u.ivalue = value;
    return covrex_AttrAdd(db, obj, -1, key, &v);
}

/// The scope of name and type below parent, made by make when missing.
template <typename Make>
covrexScopeT findOrMake(covrexT db, covrexScopeT parent, const char* name, uint64_t type, Make make)
{
    // make runs after a failed lookup, so attributes set inside it are written at creation and a
    // scope that already exists keeps its own. The result is null when make fails.
    covrexScopeT s = covrex_MatchScopeByNameAndType(db, parent, name, type);
    return s ? s : make();
}

// covrexi_tag_output returns the buffer while covrexTagOutputFn returns nothing, so this wrapper
// supplies the matching signature.
void appendOutput(covrexCBDataT* data, const char* text, void* user) { covrexi_tag_output(data, text, user); }

}  // namespace

void TagArgv::push(const std::string& word)
{
    // Growing the vector can move the strings, and short strings carry their characters with them.
    // Pointers taken into words are therefore stale after a push, which is why argv is filled
    // after the last word. The 129th word raises the capacity from 128 to 256.
    if (capacity == 0) {
        capacity = 128;
        words.reserve(static_cast<size_t>(capacity));
    } else if (count == capacity) {
        capacity *= 2;
        words.reserve(static_cast<size_t>(capacity));
    }
    words.push_back(word);
    ++count;
}

void TagArgv::clear()
{
    // The capacity stays, so the next command reuses the storage already reserved.
    words.clear();
    argv.clear();
    count = 0;
}

std::vector<GenericLink> covrexi_parse_generic_links(const char* list)
{
    std::vector<GenericLink> links;
    if (!list)
        return links;
    const char* p = list;
    const char* end = list + std::strlen(list);
    while (p < end) {
        // "0:2:3:abc;" gives index 0, count 2 and name "abc". The name is taken by its length and
        // not by searching for the semicolon, so "0:2:3:a;b;" gives the name "a;b".
        GenericLink link{};
        int length = 0;
        if (!readField(p, end, &link.index) || !readField(p, end, &link.count) || !readField(p, end, &length))
            break;
        // readField accepts no sign, so the upper bound is the one limit left to test. A count of
        // 0 is accepted here, but the replay then treats the command as having no link.
        if (link.count > COVREX_GENERIC_MAX_ITEMS)
            break;
        // The text and its semicolon must lie within the list.
        if (static_cast<size_t>(length) >= static_cast<size_t>(end - p) || p[length] != ';')
            break;
        link.name.assign(p, static_cast<size_t>(length));
        p += length + 1;
        links.push_back(std::move(link));
    }
    return links;
}

int covrexi_tag_generic_items(covrexT db, covrexObjT plan, const char* name, int count)
{
    // Nothing to make counts as success, so a null name or a count of 0 returns 0 without creating
    // the generic scopes.
    if (!name || count <= 0)
        return 0;
    if (count > COVREX_GENERIC_MAX_ITEMS)
        count = COVREX_GENERIC_MAX_ITEMS;
    // The levels are built from the top down because each creation needs the one above: design
    // unit, instance, covergroup, coverpoint, bins. Every level is looked up first, so a repeated
    // call adds just what is missing. A failure leaves the levels made so far in place.
    covrexScopeT du = covrexi_lookup_du(db, kGenericName);
    if (!du) {
        du = covrex_CreateScope(db, nullptr, kGenericName, nullptr, 1, kGenericLanguage, COVREX_DU_PACKAGE,
                                COVREX_SCOPE_DU_ONE_INSTANCE);
        if (!du)
            return -1;
    }
    covrexScopeT inst = findOrMake(db, nullptr, kGenericName, COVREX_PACKAGE, [&] {
        return covrex_CreateInstance(db, nullptr, kGenericName, nullptr, 1, kGenericLanguage, COVREX_PACKAGE,
                                     du, 0);
    });
    if (!inst)
        return -1;
    covrexScopeT group = findOrMake(db, inst, kGenericGroup, COVREX_COVERGROUP, [&] {
        covrexScopeT g =
            covrex_CreateScope(db, inst, kGenericGroup, nullptr, 1, kGenericLanguage, COVREX_COVERGROUP, 0);
        if (g) {
            setInt(db, g, "MERGEINSTANCES", 1);
            setText(db, g, "COMMENT", "");
            setInt(db, g, "#GOAL#", 100);
        }
        return g;
    });
    if (!group)
        return -1;
    covrexScopeT point = findOrMake(db, group, kGenericPoint, COVREX_COVERPOINT, [&] {
        covrexScopeT c =
            covrex_CreateScope(db, group, kGenericPoint, nullptr, 1, kGenericLanguage, COVREX_COVERPOINT, 0);
        if (c) {
            setText(db, c, "COMMENT", "");
            setInt(db, c, "#GOAL#", 100);
        }
        return c;
    });
    if (!point)
        return -1;
    // Index 0 of a node list is its head, where addTag puts the newest tag. A plan without tags
    // leaves the text empty; the bins are then made but not tagged.
    const char* tag = nullptr;
    if (plan && covrex_GetObjNumTags(db, plan) > 0)
        covrex_GetObjIthTag(db, plan, 0, &tag);
    std::string planTag = tag ? tag : "";
    for (int i = 0; i < count; ++i) {
        // A count of 1 uses the plain name, while a count of 3 makes name[0], name[1] and name[2].
        std::string item = count >= 2 ? std::string(name) + "[" + std::to_string(i) + "]" : name;
        int index = covrex_MatchCoverInScope(db, point, item.c_str());
        // A bin that is already there keeps its data and just receives the plan's tag.
        if (index < 0) {
            covrexCoverDataT data{};
            data.type = COVREX_CVGBIN;
            data.flags = 10;
            data.data.int64 = 0;
            data.goal = 1;
            data.weight = 1;
            index = covrex_CreateNextCover(db, point, item.c_str(), &data, nullptr);
            if (index < 0)
                return -1;
        }
        if (!planTag.empty())
            covrexi_add_cover_tag(db, point, index, planTag.c_str());
    }
    return 0;
}

void covrexi_replay_tag_commands(covrexT db, covrexObjT obj, const char* text, TagArgv* argv, dstr* out,
                                 int* commands, int* missing, const char* generic, int del, int noForce)
{
    // emplace keeps the first record of an index, so later records for the same command number are
    // ignored.
    std::map<int, GenericLink> links;
    for (GenericLink& g : covrexi_parse_generic_links(generic))
        links.emplace(g.index, std::move(g));
    TagArgv local;
    TagArgv& args = argv ? *argv : local;
    args.clear();
    const char* objName = nullptr;
    if (obj && covrex_ObjKind(db, obj) == 2)
        objName = covrex_GetScopeName(db, static_cast<covrexScopeT>(obj));
    // number is the position that generic-link records refer to. It counts commands that ran, so
    // in "a;;b" the empty command is skipped and b is number 1.
    int commandCount = 0, missingCount = 0, number = 0;
    std::string missingText;
    dstr scratch;
    dstrInit(&scratch);

    std::string token;
    bool quoted = false;  // the token had a quoted part (it counts even when empty)
    auto endToken = [&]() {
        if (token.empty() && !quoted)
            return;
        // Inserting "-delete" ahead of the first real word leaves an empty command empty, so
        // endCommand still skips it.
        if (del && args.count == 0)
            args.push("-delete");
        args.push(token);
        token.clear();
        quoted = false;
    };
    auto endCommand = [&]() {
        if (args.count == 0)
            return;
        // The pointers are taken after the last push and stay valid until args is cleared below.
        // The closing null is not part of count.
        args.argv.clear();
        for (std::string& w : args.words)
            args.argv.push_back(w.data());
        args.argv.push_back(nullptr);
        dstrClear(&scratch);
        int result =
            covrexi_tag_command(db, appendOutput, &scratch, args.count, args.argv.data(), nullptr, noForce);
        ++commandCount;
        bool missed = false;
        if (result == COVREX_TAG_NO_MATCH) {
            // An unmatched command is excused if its number has a link with a positive count and
            // the placeholder bins could be made. Otherwise it is missing.
            auto link = links.find(number);
            if (link != links.end() && link->second.count > 0 &&
                covrexi_tag_generic_items(db, obj, link->second.name.c_str(), link->second.count) == 0) {
                // Placeholder bins stand for what the command names.
            } else {
                missed = true;
                ++missingCount;
                // The description can be empty. Such a command still counts as missing but adds no
                // line to the text, so the count may exceed the number of lines.
                std::string description = covrexi_tag_link_description(args.count, args.argv.data());
                if (!description.empty())
                    missingText += (missingText.empty() ? "" : "\n") + description;
            }
        }
        // A command that succeeds without printing anything leaves no echo. Clearing scratch
        // before each run makes this length test concern the current command alone.
        if (out && (result == COVREX_TAG_ERROR || missed || dstrLength(&scratch) > 0)) {
            if (objName)
                dstrAppendPrintf(out, "===== Testplan item: %s\n", objName);
            dstrAppend(out, "(Tag command: ");
            for (const std::string& w : args.words)
                dstrAppendPrintf(out, "%s ", w.c_str());
            dstrAppend(out, ")\n");
            dstrAppend(out, dstrValue(&scratch));
        }
        ++number;
        args.clear();
    };

    bool inQuote = false;
    // Commands run while the scan is still under way, so the scan reads its own copy and does not
    // depend on the caller's text staying unchanged.
    const std::string copy = text ? text : "";
    for (size_t i = 0; i < copy.size(); ++i) {
        const char c = copy[i];
        if (inQuote) {
            // Quoted semicolons and blanks are ordinary characters. A backslash that is the very
            // last character has nothing to escape and is kept.
            if (c == '\\' && i + 1 < copy.size())
                token += copy[++i];
            else if (c == '"')
                inQuote = false;
            else
                token += c;
            continue;
        }
        if (c == ' ' || c == '\t') {
            endToken();
        } else if (c == ';') {
            endToken();
            endCommand();
        } else if (c == '"') {
            // A quote may open inside a word: ab"c d"e becomes the single word abc de. The quoted
            // flag lets "" through as an empty word.
            inQuote = true;
            quoted = true;
        } else {
            token += c;
        }
    }
    // The last command needs no semicolon, and an unclosed quote ends with the text.
    endToken();
    endCommand();
    dstrFree(&scratch);

    if (obj) {
        // Removing the old list even when nothing is missing clears the result of an earlier
        // replay.
        covrex_AttrRemove(db, obj, -1, kMissingKey);
        if (!missingText.empty())
            setText(db, obj, kMissingKey, missingText.c_str());
    }
    if (commands)
        *commands = commandCount;
    if (missing)
        *missing = missingCount;
}

void covrexi_replay_all_tag_commands(covrexT db)
{
    if (!covrexi_handle_ok(db) || db->mode != COVREX_MODE_IN_MEMORY)
        return;
    // A version of 0 passes this test; versions from 1 up to the replay version are turned away.
    if ((db->dbVersion > 0 && db->dbVersion <= COVREX_DB_VERSION_TAG_REPLAY) || covrexi_is_trend_db(db))
        return;
    // The texts are copied first: replaying records the commands again.
    std::vector<std::pair<covrexScopeT, std::string>> work;
    for (covrexScope* du = db->firstDu; du; du = du->next) {
        if (!covrexi_is_du_type(du->type))
            continue;
        covrexAttrValueT* list = covrex_AttrMatch(db, du, -1, "TAGCMDS");
        if (!list || list->type != COVREX_ATTR_KEYED_LIST || !list->u.list)
            continue;
        covrexAttrValueT* value = nullptr;
        for (const char* key = covrex_AttrNext(db, list->u.list, -1, nullptr, &value); key;
             key = covrex_AttrNext(db, list->u.list, -1, key, &value))
            if (value && value->type == COVREX_ATTR_STRING && value->u.svalue)
                work.emplace_back(du, value->u.svalue);
    }
    if (work.empty())
        return;
    // These three settings are changed for the replay and put back after the loop, so any exit
    // added in between must restore them too.
    const int32_t client = db->clientApiVersion;
    const uint8_t keep = db->keepCanonNames;
    const uint8_t suppress = db->suppressModified;
    db->clientApiVersion = COVREX_API_VERSION;
    db->keepCanonNames = 1;
    db->suppressModified = 1;
    TagArgv argv;
    for (auto& [du, text] : work) {
        dstr out;
        dstrInit(&out);
        // With an empty generic list no placeholder bins are made, so unmatched commands land in
        // the design unit's missing list. The collected output is dropped.
        covrexi_replay_tag_commands(db, du, text.c_str(), &argv, &out, nullptr, nullptr, "", 0, 0);
        dstrFree(&out);
    }
    db->clientApiVersion = client;
    db->keepCanonNames = keep;
    db->suppressModified = suppress;
}

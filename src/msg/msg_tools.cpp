// Tool table, known prefixes, group names and outside number blocks.
#include "msg/msg_tools.h"

#include <cstring>
#include <iterator>

#include "msg/msg_catalog.h"
#include "msg/msg_dispatch.h"

namespace {

// Keeps the code of the running program and answers lookups from fixed tables: program names,
// accepted prefixes, group names and number blocks. The name tables are indexed directly by code
// or group, so their order matters, and lookups outside them give a placeholder text. Only
// msgGetGroup needs the catalog.
int g_toolCode = 0;

constexpr const char* kToolNames[] = {
    "",           "grist",   "pommel",  "ferrow",   "harnic",  "drossel", "marlet",     "brackle", "fernick",
    "tarrow",     "kelbin",  "pembry",  "maddock",  "quillet", "pellow",  "sintow",     "ostrel",  "zvx2log",
    "zvxrecover", "zvxman",  "wickam",  "lapworth", "cobbin",  "sedley",  "xml2covrex", "dunmore", "hollin",
    "abbet",      "tolland", "rampion", "purslow",  "sennet",  "brindle"};
// Ties the table to codes 0 to 32; a dropped or doubled name would shift every name after it.
static_assert(std::size(kToolNames) == 33);

// The prefixes a user may put before a message number; not the same list as the tool
// table (it has "zvx" and "PLI" and lacks two programs).
constexpr const char* kKnownPrefixes[] = {
    "harnic",  "drossel", "marlet",  "sintow",   "brackle", "zvx",        "tarrow",  "kelbin",
    "pembry",  "maddock", "brindle", "quillet",  "pellow",  "ostrel",     "zvx2log", "zvxrecover",
    "fernick", "zvxman",  "wickam",  "lapworth", "cobbin",  "xml2covrex", "dunmore", "hollin",
    "abbet",   "tolland", "grist",   "pommel",   "ferrow",  "rampion",    "purslow", "PLI"};

// Indexed by group number; 8 and 9 intentionally read the same, matching their shared bit in the
// group mask.
constexpr const char* kGroupNames[] = {"",     "FLI", "PLI", "SDF",     "VCD", "VITAL", "ZVX",
                                       "TCHK", "PA",  "PA",  "DISPLAY", "RNM", "MISC"};

}  // namespace

void msgSetToolType(int code)
{
    g_toolCode = code;
    msgInstallSeams();
}

void msgSetToolTypeOnly(int code) { g_toolCode = code; }

int msgGetToolType() { return g_toolCode; }

const char* msgToolName()
{
    if (g_toolCode < 0 || g_toolCode >= static_cast<int>(std::size(kToolNames)))
        return "<UNKNOWN tool>";
    return kToolNames[g_toolCode];
}

const char* msgGroupName(int group)
{
    if (group < 0 || group >= static_cast<int>(std::size(kGroupNames)))
        return "<UNKNOWN group>";
    return kGroupNames[group];
}

int msgGetGroup(int number)
{
    if (!msgIsInitialized())
        return 0;
    MsgCatalogEntry* entry = msgCatalogGet(number);
    return entry ? entry->group : 0;
}

// Case counts: "pli" is unknown although "PLI" is listed.
int msgIsUnknownToolPrefix(const char* prefix)
{
    if (!prefix || !*prefix)
        return 0;
    for (const char* known : kKnownPrefixes)
        if (std::strcmp(prefix, known) == 0)
            return 0;
    return 1;
}

int msgToolNumberRange(int code, int* first, int* last)
{
    int low = 40000;
    // Each code owns 10000 numbers: 5002 gives 50000 + 1 * 10000, so 60000 to 69999. Any other
    // code falls back to 40000 to 49999.
    if (code >= 5001 && code <= 5004)
        low = 50000 + (code - 5001) * 10000;
    int high = low + 9999;
    if (first)
        *first = low;
    if (last)
        *last = high;
    return last ? high : low;
}

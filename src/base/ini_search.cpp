// The ini file search: the places tried after the name as given.
#include "base/ini_search.h"

#include <cstring>
#include <string>

#include "base/dstr.h"
#include "base/env_access.h"
#include "base/ini_file.h"
#include "base/transcript.h"
#include "platform/file_ops.h"

namespace {

// Set once the note has been printed, so repeated searches don't repeat it.
bool g_obsolete_noted = false;

bool readable(const std::string& path) { return plat_access(path.c_str(), 4) == 0; }

// The variable's value; with trim, trailing '/' and '\' removed. Empty when unset.
std::string env_text(const char* variable, bool trim)
{
    const char* value = env_get(variable);
    std::string text = value != nullptr ? value : "";
    // "/work//" becomes "/work", while "/" alone becomes empty and so counts as unset for the
    // callers.
    while (trim && !text.empty() && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return text;
}

void note_obsolete_ini(const char* name)
{
    // Only the default name qualifies, and only when it can't be read as given, relative to the
    // working directory.
    if (g_obsolete_noted || std::strcmp(name, DefaultIniFileName()) != 0 || readable(name))
        return;
    // The first readable name ends the loop, so at most one obsolete file is reported.
    for (const char* obsolete : {"trelmont.ini", "rapthel.ini"}) {
        if (!readable(obsolete))
            continue;
        msgTranscriptPrintf("Note: Did not find '%s'; found (but did not read) '%s'.\n", name, obsolete);
        msgTranscriptPrintf("This file is obsolete and should be renamed 'tessarin.ini'.\n");
        msgTranscriptPrintf("See the release notes for details.\n");
        g_obsolete_noted = true;
        return;
    }
}

}  // namespace

// Returns 1 with the first readable candidate in found and its code in place. The order of the
// tests is the precedence, and it differs from the order of the codes: 1, 2, 4, 5, 3, 6.
int libdirFindIniFile(const char* name, dstr* found, const char* subdir, int* place)
{
    *place = 0;
    // Copied before found is cleared, so name may point into the text of found.
    const std::string file = name != nullptr ? name : "";
    auto take = [&](const std::string& candidate, int code) {
        if (!readable(candidate))
            return false;
        // Reached only for a readable candidate; a miss leaves found and place untouched for the
        // next try.
        dstrClear(found);
        dstrAppend(found, candidate.c_str());
        *place = code;
        return true;
    };
    const std::string wd = env_text("ZNV_WD", true);
    if (!wd.empty() && take(wd + "/" + file, 1))
        return 1;
    // Runs before the later places are tried, so the note can appear even if the search then
    // succeeds under KESTROW or ZNV_HOME.
    note_obsolete_ini(file.c_str());
    if (take(file, 2))
        return 1;
    const std::string root = env_text("KESTROW", false);
    // The || stops at the first hit, so the parent directory is tried only after KESTROW itself
    // fails.
    if (!root.empty() && (take(root + "/" + file, 4) || take(root + "/../" + file, 5)))
        return 1;
    const std::string home = env_text("ZNV_HOME", true);
    if (!home.empty() && take(home + "/lib/" + file, 3))
        return 1;
    if (subdir != nullptr && !root.empty() && take(root + "/" + subdir + "/" + file, 6))
        return 1;
    // On failure found holds the plain name and place stays 0, so the return value is what tells a
    // miss.
    dstrClear(found);
    dstrAppend(found, file.c_str());
    return 0;
}

void ini_search_reset_for_tests() { g_obsolete_noted = false; }

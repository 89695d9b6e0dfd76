// The tag-command verbs of the covtool test driver: a tag command run on a database file
// read whole, and the replay of a command text against the first design unit. Both print
// what the command's output function received, then their counts.
#include "covtool_tag.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_rollup.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_tag_cmd.h"
#include "coverage/covrex_tag_replay.h"
#include "coverage/covrex_token_io.h"

namespace {

// Returns 2 so that a verb can return the call itself as its exit status.
int usage()
{
    std::fputs(
        "usage: covtool tag DB [--save OUT] [--context PATH] -- ARGS... |\n"
        "       covtool replay DB TEXT [--generic LIST] [--save OUT]\n",
        stderr);
    return 2;
}

covrexT openWhole(const char* path)
{
    // As the library does: a whole read rolls up and replays the recorded commands.
    covrexT db = covrex_OpenV(path, COVREX_API_VERSION);
    // A handle that opens but fails to load is closed here and set to null, so both failures share
    // one message and the caller has nothing to release.
    if (db && !covrexi_ensure_loaded(db)) {
        covrex_Close(db);
        db = nullptr;
    }
    if (!db)
        std::fprintf(stderr, "covtool: cannot read %s\n", path);
    return db;
}

// Takes over db and closes it even when the save fails, so callers must not use it afterwards. A
// null out skips the save; the result is the verb's exit status, 0 or 1.
int saveAndClose(covrexT db, const char* out)
{
    int rc = 0;
    if (out && covrexi_token_save(db, out) != 0) {
        std::fprintf(stderr, "covtool: cannot save %s\n", out);
        rc = 1;
    }
    covrex_Close(db);
    return rc;
}

}  // namespace

int covtoolTag(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const char* path = argv[2];
    const char* save = nullptr;
    const char* context = nullptr;
    int i = 3;
    // Options end at the first "--". One given as the last word, without its value, falls through
    // to the usage error.
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc)
            save = argv[++i];
        else if (std::strcmp(argv[i], "--context") == 0 && i + 1 < argc)
            context = argv[++i];
        else
            return usage();
    }
    // The loop ran out of words, so the required "--" is absent.
    if (i >= argc)
        return usage();
    covrexT db = openWhole(path);
    if (!db)
        return 1;
    dstr out;
    dstrInit(&out);
    // For "covtool tag DB --save OUT -- a b", argc is 8 and i stops at 5, so 2 arguments are
    // passed, starting at argv[6].
    int result = covrexi_tag_command_text(db, &out, argc - i - 1, argv + i + 1, context, 0);
    std::fputs(dstrValue(&out), stdout);
    // The command's result is only printed; the exit status depends on opening and saving alone.
    std::printf("result %d\n", result);
    dstrFree(&out);
    return saveAndClose(db, save);
}

int covtoolReplay(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const char* generic = nullptr;
    const char* save = nullptr;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--generic") == 0 && i + 1 < argc)
            generic = argv[++i];
        else if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc)
            save = argv[++i];
        else
            return usage();
    }
    covrexT db = openWhole(argv[2]);
    if (!db)
        return 1;
    // du ends up null when no scope in the list is of a design unit type, hence the check before
    // the attribute lookup below.
    covrexScopeT du = db->firstDu;
    while (du && !covrexi_is_du_type(du->type))
        du = du->next;
    dstr out;
    dstrInit(&out);
    int commands = 0, missing = 0;
    TagArgv args;
    covrexi_replay_tag_commands(db, du, argv[3], &args, &out, &commands, &missing, generic, 0, 0);
    std::fputs(dstrValue(&out), stdout);
    std::printf("commands %d missing %d\n", commands, missing);
    covrexAttrValueT* links = du ? covrex_AttrMatch(db, du, -1, "#TP_MISSING_COVLINKS#") : nullptr;
    // Must run before saveAndClose, while db is still open. A missing attribute, one of another
    // type or a null string prints "none".
    std::printf("%s\n",
                links && links->type == COVREX_ATTR_STRING && links->u.svalue ? links->u.svalue : "none");
    dstrFree(&out);
    return saveAndClose(db, save);
}

// Fuzz target of the token-form reader loop: the input is the bytes of segment 2 of an
// otherwise well-formed database file (a fixed string table, a valid segment 3); the file
// is opened whole, so every record reader and the tree builder see the bytes. Each input
// is read as a single database file and as a coverstore data file (whose readers follow
// the covergroups to name cross bins by combination number).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "../../support/fuzz_files.h"
#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_token_records.h"

namespace {

/// Strings the records of the seeds refer to (and a few more).
const char* const kStrings[] = {"",    "top", "work.top", "a", "0", "1",    "cp",  "cg", "cr",  "-",
                                "FEC", "UDP", "src",      "x", "#", "NOTE", "low", "hi", "vec", "s"};

std::string gPath;

bool writeFile(const uint8_t* data, size_t size, int form)
{
    covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_FILE_VERSION, form);
    bool ok = covrexi_open_db_file(db, gPath.c_str(), 1) == 0 && covrexi_write_header(db) == 0;
    if (ok) {
        covrexi_file_write(data, 1, size, covrexi_db_stream(db));
        for (const char* s : kStrings)
            (void)covrexi_string_index(db, s);
        ok = covrexi_write_section(db) == 0 && covrexi_write_value_matrix(db) == 0 &&
             covrexi_write_tests(db) == 0 && covrexi_write_name_list(db) == 0 &&
             covrexi_write_comment_table(db) == 0 && covrexi_write_string_table(db) == 0;
    }
    if (covrexi_close_db_file(db) != 0)
        ok = false;
    covrexi_free_handle(db);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        // In a folder of the process's own, removed at exit.
        gPath = fuzz_scratch_dir() + "/tree.cdb";
        ready = true;
    }
    for (int form : {0, 2}) {
        if (!writeFile(data, size, form))
            continue;
        covrexT db = covrex_OpenV(gPath.c_str(), COVREX_FILE_VERSION);
        if (db) {
            (void)covrexi_ensure_loaded(db);
            covrexi_free_handle(db);
        }
        covrexi_reset_handle_state();
    }
    return 0;
}

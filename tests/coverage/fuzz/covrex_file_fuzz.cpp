// Fuzz target of the database file readers: the input is a whole file, of the text or the
// token form (the form byte decides), read through the load path (header, string table,
// segment 3, then the tree on first need) and through the streaming read that hands each
// record to a callback. Either may refuse the file; neither may crash, hang or leak.
#include <cstddef>
#include <cstdint>

#include "../../support/fuzz_files.h"
#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_token_io.h"

namespace {

int keepReading(void*, covrexCBDataT*) { return COVREX_SCAN_CONTINUE; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto paths = fuzz_write_files(data, size, {"input.cdb"});
    const char* path = paths[0].c_str();
    if (covrexT db = covrex_OpenV(path, COVREX_FILE_VERSION)) {
        (void)covrexi_ensure_loaded(db);
        covrexi_free_handle(db);
    }
    covrexi_reset_handle_state();
    (void)covrex_OpenReadStream(path, keepReading, nullptr);
    covrexi_reset_handle_state();
    return 0;
}

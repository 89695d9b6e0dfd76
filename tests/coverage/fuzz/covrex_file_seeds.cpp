// Seeds of the file reader fuzz target: "covrex_file_seeds --seeds DIR" saves the sample
// database in the token form and in the text form, as a single file and as a coverstore
// data file.
#include <cstdio>
#include <cstring>
#include <string>

#include "covrex_dump_support.h"
#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_file_header.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_token_io.h"

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--seeds") != 0) {
        std::fprintf(stderr, "usage: covrex_file_seeds --seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[2];
    int failed = 0;
    for (int form : {0, 2}) {
        covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, COVREX_FILE_VERSION, form);
        std::string why;
        if (covrexBuildSample(db, &why) != 0) {
            std::fprintf(stderr, "covrex_file_seeds: no sample: %s\n", why.c_str());
            return 1;
        }
        const std::string stem = dir + "/sample_form" + std::to_string(form);
        failed |= covrexi_token_save(db, (stem + "_token.cdb").c_str()) != 0;
        failed |= covrexi_text_save(db, (stem + "_text.cdb").c_str()) != 0;
        covrexi_free_handle(db);
        covrexi_reset_handle_state();
    }
    if (failed)
        std::fprintf(stderr, "covrex_file_seeds: a seed could not be written in %s\n", dir.c_str());
    return failed;
}

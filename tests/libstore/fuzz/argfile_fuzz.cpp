// Fuzz target of argument-file expansion ("-f FILE" on a command line): the input is the
// file and, after NUL bytes, two more files (a.f, b.f) that it may name, so nesting,
// "-F=" directory contexts, repeated files, quotes, escapes and comments are all reached.
// Expansion must end with a result code and a NULL-terminated vector, never a crash, a
// hang or a leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../../support/fuzz_files.h"
#include "base/argfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto paths = fuzz_write_files(data, size, {"main.f", "a.f", "b.f"});
    argfile_reset_for_tests();
    argfile_set_quiet(1);
    char program[] = "prog";
    char option[] = "-f";
    std::string name = paths[0];
    char* words[] = {program, option, name.data(), nullptr};
    int argc = 3;
    char** argv = words;
    const int rc = expand_file_switch(&argc, &argv);
    if (rc != ARGFILE_OK && rc != ARGFILE_FAILED && rc != ARGFILE_REPEATED)
        std::abort();
    if (argc < 0 || argv[argc] != nullptr)
        std::abort();
    argfile_reset_for_tests();
    return 0;
}

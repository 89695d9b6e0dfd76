// Test driver of the unit file names, the literal classifier and the dynamic loader.
//
//   libunit short M NAME...      one line "R TEXT" per name
//   libunit classify TEXT...     one line per text
//   libunit dl LIBRARY SYMBOL    "found", or the loader's message and exit 1
//
// Exit 0, 1 when a lookup fails, 2 for bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/pool.h"
#include "libstore/dyn_library.h"
#include "libstore/libinfo.h"
#include "libstore/literal_class.h"
#include "libstore/libinfo_shortname.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_tools.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: libunit short M NAME...\n"
                 "       libunit classify TEXT...\n"
                 "       libunit dl LIBRARY SYMBOL\n");
    return 2;
}

int shortNames(int count, char** args)
{
    char* end = nullptr;
    long max = std::strtol(args[0], &end, 10);
    if (!*args[0] || *end || max < 0 || max > 100000)
        return usage();
    // A record of its own, never read from or written to a file, interning nothing.
    LibInfo* lib = libinfoNewLibrary("/nonexistent/libunit-scratch", 0);
    lib->maxNameLength = static_cast<int32_t>(max);
    for (int i = 1; i < count; ++i) {
        char out[LIBINFO_SHORT_NAME_SIZE];
        int result = libinfoShortName(lib, args[i], out);
        std::printf("%d %s\n", result, result == LIBINFO_SHORT_AS_IS ? args[i] : out);
    }
    libinfoDestroyLibrary(lib);
    libinfoShutdown();
    return 0;
}

int classify(int count, char** args)
{
    for (int i = 0; i < count; ++i) {
        unsigned base = 0;
        int size = 0;
        int kind = 0;
        const char* digits = nullptr;
        char* copy = nullptr;
        if (classifyBasedLiteral(args[i], &base, &size, &kind, &digits, &copy)) {
            if (kind == LIT_PLAIN)
                std::printf("1 0\n");
            else
                std::printf("1 %d %u %d %s\n", kind, base, size, digits ? digits : "-");
        } else {
            std::printf("0 %s\n", digits ? digits : "-");
        }
        common_free(copy);
    }
    return 0;
}

int load(const char* library, const char* symbol)
{
    void* handle = dynLoadLibrary(library);
    if (!handle)
        return 1;
    void* address = dynFindSymbol(handle, library, symbol);
    dynFreeLibrary(handle);
    if (!address)
        return 1;
    std::printf("found\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    msgSetToolType(14);
    msgInitialize();
    const char* command = argv[1];
    if (std::strcmp(command, "short") == 0 && argc >= 3)
        return shortNames(argc - 2, argv + 2);
    if (std::strcmp(command, "classify") == 0)
        return classify(argc - 2, argv + 2);
    if (std::strcmp(command, "dl") == 0 && argc == 4)
        return load(argv[2], argv[3]);
    return usage();
}

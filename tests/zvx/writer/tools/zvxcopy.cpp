// zvxcopy: the test program of the whole-file operations of the writer (not installed).
//
//   zvxcopy optimize IN OUT FLAGS   opens IN and runs the optimize copy into OUT with FLAGS
//                                   (decimal or 0x hex)
//   zvxcopy cmdline OUT ARG...      makes a writer file (resolution 9, flags 1), writes the
//                                   command-line property of the arguments and closes it
//   zvxcopy props FILE              the file's property list, one entry a line: "KIND [TEXT]"
//                                   for kinds 0, 2, 7, "KIND N" for 1, 4, 5, "KIND" otherwise
//
// Exit 0 on success; otherwise the error text on standard output and exit 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "types/tool_utils.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_meta_links.h"
#include "zvx/writer/zvx_optimize.h"
#include "zvx/writer/zvx_wprops.h"
#include "zvx/writer/zvx_write.h"

namespace {

int failWith(const char* what)
{
    const char* text = zvxLastErrorText();
    std::printf("%s: %s\n", what, text && *text ? text : "failed");
    return 1;
}

int optimize(const char* in, const char* out, const char* flagText)
{
    char* end = nullptr;
    const unsigned long flags = std::strtoul(flagText, &end, 0);
    if (!end || *end) {
        std::printf("optimize: bad flags %s\n", flagText);
        return 1;
    }
    ZvxFile* f = zvxFileOpen(in, "in");
    if (!f)
        return failWith("open");
    const int r = zvxWrtOptimizeCopy(f, out, static_cast<uint32_t>(flags));
    const int code = r != 0 ? failWith("optimize") : 0;
    zvxFileClose(f);
    return code;
}

int cmdline(const char* out, int argc, char** argv)
{
    ZvxWrtFile* f = zvxWrtFileCreate(out, 9, 1);
    if (!f)
        return failWith("create");
    std::vector<const char*> args(argv, argv + argc);
    zvxiPutCommandLine(f, argc, args.data());
    if (zvxWrtFileClose(f, 0) != 0)
        return failWith("close");
    return 0;
}

int props(const char* path)
{
    ZvxFile* f = zvxFileOpen(path, "props");
    if (!f)
        return failWith("open");
    for (int32_t i = 0; i < zvxFileEntryCount(f); ++i) {
        const int32_t kind = zvxFileEntryKind(f, i);
        switch (kind) {
        case 0:
        case 2:
        case 7: {
            const char* text = reinterpret_cast<const char*>(zvxFileEntryValue(f, i));
            std::printf("%d [%s]\n", kind, text ? text : "");
            break;
        }
        case 1:
        case 4:
        case 5: std::printf("%d %ld\n", kind, static_cast<long>(zvxiFilePropertyInt(f, i))); break;
        default: std::printf("%d\n", kind); break;
        }
    }
    zvxFileClose(f);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: zvxcopy optimize IN OUT FLAGS | cmdline OUT ARG... | props FILE\n");
        return 2;
    }
    zvxInit();
    const std::string cmd = argv[1];
    if (cmd == "optimize" && argc == 5)
        return optimize(argv[2], argv[3], argv[4]);
    if (cmd == "cmdline")
        return cmdline(argv[2], argc - 3, argv + 3);
    if (cmd == "props" && argc == 3)
        return props(argv[2]);
    std::fprintf(stderr, "usage: zvxcopy optimize IN OUT FLAGS | cmdline OUT ARG... | props FILE\n");
    return 2;
}

// libmaint: a test driver over the library utilities (not installed).
//
//   libmaint type LIB                         the library's type and flat settings
//   libmaint list PATTERN                     files with size, time and path
//   libmaint compact LIB                      compact a flat library
//   libmaint copylib SRC DST [-flat [VERSION] | -dir]
//   libmaint cp SRC DST                       copy one file ("-": standard input/output)
//   libmaint rm PATH                          delete one file
//
// Exit 0, 1 for a usage error (text on standard error), 2 when the operation fails.
// Report texts go to standard output, or to standard error when standard output
// carries a copied file's data.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/nopool.h"
#include "libstore/lib_access.h"
#include "libstore/lib_ops.h"
#include "libstore/lib_utils.h"
#include "libstore/libinfo.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_tools.h"

namespace {

int usage()
{
    std::fputs(
        "usage: libmaint type LIB | list PATTERN | compact LIB | copylib SRC DST [-flat [VERSION] | -dir]"
        " | cp SRC DST | rm PATH\n",
        stderr);
    return 1;
}

int run(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string cmd = argv[1];
    LibFileHandle* out = qztlibStdStream(stdout);
    if (cmd == "type" && argc == 3) {
        return libraryReportType(argv[2], out) < 0 ? 2 : 0;
    }
    if (cmd == "list" && argc == 3) {
        qztlibListFiles(argv[2], out);
        return 0;
    }
    if (cmd == "compact" && argc == 3) {
        int r = libraryCompact(argv[2]);
        if (r != 0) {
            std::fprintf(stderr, "libmaint: cannot compact %s\n", argv[2]);
            return 2;
        }
        return 0;
    }
    if (cmd == "copylib" && (argc >= 4 && argc <= 6)) {
        int type = -1;
        const char* version = nullptr;
        if (argc >= 5) {
            if (std::strcmp(argv[4], "-flat") == 0) {
                type = QZTLIB_TYPE_FLAT;
                if (argc == 6)
                    version = argv[5];
            } else if (std::strcmp(argv[4], "-dir") == 0 && argc == 5) {
                type = QZTLIB_TYPE_DIRECTORY;
            } else {
                return usage();
            }
        }
        if (libraryCreateCopy(argv[2], argv[3], type, version) != 0) {
            std::fprintf(stderr, "libmaint: cannot copy library %s to %s\n", argv[2], argv[3]);
            return 2;
        }
        return 0;
    }
    if (cmd == "cp" && argc == 4) {
        const char* src = argv[2];
        const char* dst = argv[3];
        int dstType = std::strcmp(dst, "-") == 0 ? 0 : qztlibLibTypeOfPath(dst);
        // A flat destination library is opened writable before anything reads it.
        if (dstType == QZTLIB_TYPE_FLAT)
            qztlibOpen(dst, QZTLIB_WRITE);
        char* message = nullptr;
        int r = qztlibCopyFilePath2(dst, dstType, 0, src,
                                    std::strcmp(src, "-") == 0 ? 0 : qztlibLibTypeOfPath(src), &message, "");
        std::fflush(stdout);
        if (r != 0) {
            std::fprintf(stderr, "%s\n", message ? message : "libmaint: copy failed");
            nopool_free(message);
            return 2;
        }
        nopool_free(message);
        return 0;
    }
    if (cmd == "rm" && argc == 3) {
        return qztlibDeletePath(argv[2], 0) == 0 ? 0 : 2;
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv)
{
    msgSetToolType(14);
    msgInitialize();
    int rc = run(argc, argv);
    qztlibShutdown();
    libinfoShutdown();
    std::fflush(stdout);
    return rc;
}

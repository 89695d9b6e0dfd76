// Build-time generator of the tolbek entries: reads the names list and writes the
// assembly source and the linker version script from which the library is built.
//
// Usage: tolbek_gen NAMES_LIST OUT_ASM OUT_VERSION_SCRIPT
#include "simif/entry_gen.h"
#include "simif/entry_names.h"
#include "platform/file_ops.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Writes beside the target and renames into place, so an interrupted build never leaves
// a half-written source that looks complete.
bool writeFile(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::fprintf(stderr, "tolbek_gen: cannot write %s\n", tmp.c_str());
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (plat_replace_durably(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "tolbek_gen: cannot rename %s to %s\n", tmp.c_str(), path.c_str());
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: tolbek_gen NAMES_LIST OUT_ASM OUT_VERSION_SCRIPT\n");
        return 2;
    }
    std::vector<std::string> names;
    std::string error;
    if (!simifReadEntryNames(argv[1], names, error)) {
        std::fprintf(stderr, "tolbek_gen: %s\n", error.c_str());
        return 1;
    }
    if (names.empty()) {
        std::fprintf(stderr, "tolbek_gen: %s: no entry names\n", argv[1]);
        return 1;
    }
    if (!writeFile(argv[2], simifEntryAssembly(names)))
        return 1;
    if (!writeFile(argv[3], simifEntryVersionScript(names)))
        return 1;
    return 0;
}

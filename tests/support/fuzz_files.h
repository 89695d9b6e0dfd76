// Fuzz targets of file readers: the input becomes one or more files in a folder of the
// process's own (made on first use under TMPDIR, which is also the working folder, and
// removed at exit). A NUL byte ends one file and starts the next, so that readers that
// follow names to further files (includes, chained files) see several of them.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz_files_detail {
inline std::string& scratch()
{
    static std::string dir;
    return dir;
}
inline void removeScratch()
{
    const std::string cmd = "rm -rf '" + scratch() + "'";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "fuzz: could not remove %s\n", scratch().c_str());
}
}  // namespace fuzz_files_detail

/// The folder (absolute, no trailing '/'); the process works in it.
inline const std::string& fuzz_scratch_dir()
{
    std::string& dir = fuzz_files_detail::scratch();
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_files.XXXXXX";
        if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0)
            std::abort();
        dir = tmpl;
        std::atexit(fuzz_files_detail::removeScratch);
    }
    return dir;
}

/// Writes the input's NUL-separated parts to the given names in the folder (parts beyond
/// the names go into the last file; names beyond the parts become empty files) and
/// returns their absolute paths.
inline std::vector<std::string> fuzz_write_files(const uint8_t* data, size_t size,
                                                 const std::vector<std::string>& names)
{
    const std::string& dir = fuzz_scratch_dir();
    std::vector<std::string> paths;
    size_t at = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        size_t end = at;
        if (i + 1 < names.size())
            while (end < size && data[end] != 0)
                ++end;
        else
            end = size;
        paths.push_back(dir + "/" + names[i]);
        FILE* f = std::fopen(paths.back().c_str(), "wb");
        if (!f)
            std::abort();
        if (end > at)
            std::fwrite(data + at, 1, end - at, f);
        std::fclose(f);
        at = end < size ? end + 1 : size;
    }
    return paths;
}

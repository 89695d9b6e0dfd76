// Files inside a design library from an end-to-end test, plain or flat: a plain library's
// files are ordinary files, a flat library's live in its database and are written and read
// through the library store by the libmaint test driver (its path given by the caller).
// Header-only, beside program_run.h.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "program_run.h"

namespace testsupport {

// Writes `text` as the library file `path` (absolute); `scratch` is a directory for the
// driver's staging file and output. True when the file was written (for a flat library:
// into its database).
inline bool putLibraryFile(bool flat, const std::string& libmaint, const std::string& path,
                           const std::string& text, const std::filesystem::path& scratch)
{
    std::filesystem::path target = flat ? scratch / "library_put.tmp" : std::filesystem::path(path);
    std::filesystem::create_directories(target.parent_path());
    {
        std::ofstream f(target, std::ios::binary);
        f << text;
        if (!f.flush())
            return false;
    }
    if (!flat)
        return true;
    // A flat library keeps no ordinary file for it: one on disk means the store took the
    // library for a plain one.
    return runShell(quote(libmaint) + " cp " + quote(target.string()) + " " + quote(path),
                    scratch / "library_put.out", scratch / "library_put.err")
                   .rc == 0 &&
           !std::filesystem::exists(path);
}

// Reads the library file `path` into `text`; false when the store has no such file.
inline bool readLibraryFile(bool flat, const std::string& libmaint, const std::string& path,
                            std::string* text, const std::filesystem::path& scratch)
{
    if (!flat) {
        if (!std::filesystem::is_regular_file(path))
            return false;
        *text = slurp(path);
        return true;
    }
    RunResult r = runShell(quote(libmaint) + " cp " + quote(path) + " -", scratch / "library_get.out",
                           scratch / "library_get.err");
    *text = r.out;
    return r.rc == 0;
}

}  // namespace testsupport

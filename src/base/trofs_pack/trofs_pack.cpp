// Build step: packs a directory tree into a trofs script archive.
//
//   trofs_pack <tree> <archive>
//
// The archive is written beside its final name and renamed into place.
#include "base/trofs_archive.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: trofs_pack <tree> <archive>\n");
        return 2;
    }
    std::string error;
    if (!trofs_archive_write(argv[1], argv[2], &error)) {
        fprintf(stderr, "trofs_pack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// Copying files and streams.
#include "base/file_copy.h"

#include "base/scope_guard.h"

int file_copy_stream(FILE* dst, const char* /*dst_name*/, FILE* src, const char* /*src_name*/)
{
    if (!dst || !src)
        return 7;
    char chunk[8192];
    for (;;) {
        size_t got = fread(chunk, 1, sizeof chunk, src);
        if (got == 0)
            return ferror(src) ? 8 : 0;
        size_t done = 0;
        while (done < got) {
            size_t put = fwrite(chunk + done, 1, got - done, dst);
            if (put == 0)
                return 9;  // nothing written: an error, or no progress to wait for
            done += put;
        }
    }
}

int file_copy(const char* dst_path, const char* src_path, int /*flags*/)
{
    UniqueFile src;
    if (src_path) {
        src.reset(fopen(src_path, "rb"));
        if (!src)
            return 7;
    }
    UniqueFile dst(fopen(dst_path, "wb"));
    if (!dst)
        return 7;
    if (!src)
        return 7;  // the specified result for no source: an empty destination
    int rc = file_copy_stream(dst.get(), dst_path, src.get(), src_path);
    // Buffered bytes reach the disk only at the close; a failure there is a failed copy.
    if (fclose(dst.release()) != 0 && rc == 0)
        rc = 9;
    return rc;
}

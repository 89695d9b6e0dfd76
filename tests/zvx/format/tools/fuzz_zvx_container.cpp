// Fuzz target over opening a ZVX file and reading every channel back. The input is the
// whole file; it is handed to the reader through an in-memory file. The header's signal
// count may ask for any table size the declarations can fill, so the loader's memory
// ceiling is lowered to 32 MiB, below the run's allocation cap of 64 MiB: any allocation
// that a count from the file sizes without that check, or without bounding it by the
// file, fails the run. The symbol loader builds the tree and the meta channel is read.
#include "types/time_text.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_parcel.h"
#include "zvx/reader/zvx_load.h"
#include "zvx/reader/zvx_meta.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        zvxiSetMemoryCeiling(32u << 20);
        zvxSymbolLoaderRegister();
        ready = true;
    }
    const int fd = memfd_create("zvxfuzz", 0);
    if (fd < 0)
        return 0;
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    ZvxFile* file = nullptr;
    if (zvxiFileOpen(path.c_str(), "fuzz", &file, 2, 0, nullptr) == 0 && file) {
        zvxFileGetMetaData(file);
        for (int i = 0; file->channels && i <= file->channelCount; ++i) {
            ZvxChannel* ch = file->channels[i];
            if (!ch)
                continue;
            ZvxParcelCursor* c = zvxiCursorCreate(ch);
            if (!c)
                continue;
            unsigned char* b = ch->oldest ? zvxiCursorSetCheckpoint(c, ch->oldest)
                                          : (zvxiCursorSetPosition(c, ch->startPos), zvxiNextBlock(c));
            for (int blocks = 0; b && blocks < 10000; ++blocks) {
                char* text = zvxiReadBlockText(c, zvxAlloc);
                zvxFree(text);
                b = zvxiNextBlock(c);
            }
            zvxiCursorDestroy(c);
        }
    }
    zvxiFileReset();
    zvxClearError();
    time_text_reset();
    close(fd);
    return 0;
}

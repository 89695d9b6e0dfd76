// Fuzz target over the reading engine: the input is a data block and a checkpoint block
// (a 2-byte length, the data block, the rest the checkpoint block), put into a file of one
// data channel with every archive number watched, then read over ranges and at instants.
// Nothing a block holds may read outside it, crash or hang.
#include "zvx_scan_fixture.h"

#include "types/time_text.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_scan.h"
#include "zvx/reader/zvx_trigger.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kWatched = 40;

int answer(void* client, int reason)
{
    // Some triggers stop or abort on events, so the resumption paths run too.
    const auto n = reinterpret_cast<intptr_t>(client);
    if (reason == 3 && n % 13 == 0)
        return 1;
    if (reason == 3 && n % 17 == 0)
        return 2;
    return 0;
}

int onTime(void*, uint32_t, uint32_t, int32_t) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t dataLen = std::min<size_t>((size_t{data[0]} << 8) | data[1], size - 2);
    scanfix::ScanFile f;
    f.header.numSigs = kWatched;
    f.data.emplace_back(data + 2, data + 2 + dataLen);
    f.data.emplace_back(scanfix::Rec().time(5000).dataEnd().b);
    const uint8_t* cp = data + 2 + dataLen;
    f.checkpoints.push_back(scanfix::Checkpoint{30, 0, scanfix::Bytes(cp, data + size), 1});
    scanfix::Bytes file;
    for (const auto& p : f.build().parcels)
        file.insert(file.end(), p.begin(), p.end());

    const int fd = memfd_create("zvxscanfuzz", 0);
    if (fd < 0)
        return 0;
    for (size_t done = 0; done < file.size();) {
        const ssize_t n = write(fd, file.data() + done, file.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    ZvxFile* zf = nullptr;
    if (zvxiFileOpen(path.c_str(), "fuzz", &zf, 2, 0, nullptr) == 0 && zf) {
        ZvxIPack* pack = zvxiPackCreate(nullptr);
        static unsigned char values[kWatched + 1][8];
        static int32_t counters[kWatched + 1];
        static int64_t times[kWatched + 1];
        ZvxChannel* ch = zvxiFileChannel(zf, 1);
        for (int an = 1; ch && an <= kWatched; ++an)
            zvxiAddSignalEventCallback(pack, ch, an, answer, reinterpret_cast<void*>(intptr_t{an}),
                                       values[an], &counters[an], 0, &times[an], nullptr, an % 3 == 0,
                                       an % 5 == 0 ? 1 : 8);
        zvxiPackReadRange(pack, 0, 0, 100000, 0, onTime, onTime, nullptr, 0);
        zvxiPackReadAtInstant(pack, 35, 0, nullptr, nullptr);
        zvxiPackReadRange(pack, 20, 3, 60, 0, onTime, onTime, nullptr, 1);
        zvxiPackReadAtInstant(pack, 100000, 0, nullptr, nullptr);
        zvxiPackReadAtInstant(pack, 10, 1, nullptr, nullptr);
        zvxiPackDestroy(pack);
    }
    zvxiFileReset();
    zvxiReadEngineReset();
    zvxClearError();
    time_text_reset();
    close(fd);
    return 0;
}

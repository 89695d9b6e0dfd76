// Fuzz target over the VCD reader with the converter behind it: whatever the reader
// accepts is converted into a temporary ZVX file without a crash, a hang or an overrun.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vcd/vcd_conv.h"
#include "vcd/vcdr.h"
#include "zvx/writer/zvx_logger.h"

namespace {

std::string scratch(const char* suffix)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vcdconv_fuzz_" + std::to_string(getpid()) + suffix;
}

void startOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    zvxLoggerInstall();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    startOnce();
    static const std::string in = scratch(".vcd");
    static const std::string out = scratch(".zvx");
    FILE* f = std::fopen(in.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    vcdrResetState();
    vcdConvReset();
    VcdConvSettings& s = vcdConvSettings();
    s.input = in;
    s.output = out;
    s.splitPorts = (size & 2) != 0;
    s.keepRepeats = (size & 4) != 0;
    vcdrRegisterCB(vcdConvCallback, nullptr);
    const int r = vcdrFileRead(in.c_str(), 0, 1);
    if (r < 0 || r > 22)
        std::abort();
    if (vcdConvExitCode() >= 0)
        vcdConvDiscard();
    else
        vcdConvClose();
    vcdConvReset();
    std::remove(out.c_str());
    std::remove(in.c_str());
    return 0;
}

// Fuzz target of the state-machine description file: the input is the file that the
// widget's "readfile" command reads into a new machine (graphs, statements, attribute
// lists, comments), in increment mode and, for odd-length inputs, not. The command may
// refuse the file with a message; it may not crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../../support/fuzz_files.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_write_files(data, size, {"machine.fsm"});
    HostCallbacks host{};
    host.messageOutput = [](void*, const char*, const char*) {};
    FsmLog_reset();
    FsmHandle* h = FsmHandleNew(nullptr, &host, nullptr);
    FsmHandleRunText(h, "fsm new m");
    if (size % 2 == 0)
        FsmHandleRunText(h, "increment");
    FsmHandleRunText(h, "readfile machine.fsm");  // the working folder holds it
    FsmHandleFree(h);
    FsmLog_reset();
    return 0;
}

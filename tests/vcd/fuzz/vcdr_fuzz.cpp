// Fuzz target over vcdrFileRead: any bytes must give callbacks and an error code, never
// a crash, a hang or a read past a buffer.
#include "vcd/vcdr.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Writes each input to a scratch file and has the reader go through it four times. The first two
// passes, one per case mode, use a callback that walks the texts of the payloads it knows, so a
// bad pointer or missing terminator is actually read. The last two record what the callbacks
// received, once without and once with the reader thread, and the transcripts and result codes
// must agree; a mismatch aborts, which the fuzzer reports.
int touchPayload(int kind, VcdrCbData* d, void* client)
{
    auto* sum = static_cast<size_t*>(client);
    auto len = [](const char* s) {
        size_t n = 0;
        // A null text counts as length 0, so absent names and values are accepted.
        while (s && s[n])
            ++n;
        return n;
    };
    switch (kind) {
    case VCDR_CB_VAR: *sum += len(d->var.code) + len(d->var.name); break;
    case VCDR_CB_SCOPE: *sum += len(d->scope.name); break;
    case VCDR_CB_SCALAR: *sum += len(d->scalar.code); break;
    case VCDR_CB_VECTOR: *sum += len(d->vector.code) + len(d->vector.value); break;
    case VCDR_CB_PORT:
        *sum += len(d->port.code) + len(d->port.value) + len(d->port.strength0) + len(d->port.strength1);
        break;
    case VCDR_CB_COMMENT:
    case VCDR_CB_DATE:
    case VCDR_CB_VERSION:
        for (intptr_t i = 0; i < d->text.count; ++i)
            *sum += len(d->text.words[i]);
        break;
    default: break;
    }
    return 0;
}

// What a reading hands on, as text: every callback with its line, error code and texts.
int transcribe(int kind, VcdrCbData* d, void* client)
{
    auto& t = *static_cast<std::string*>(client);
    t +=
        std::to_string(kind) + ' ' + std::to_string(vcdrGetLine()) + ' ' + std::to_string(vcdrGetErrorCode());
    auto add = [&t](const char* s) {
        t += ' ';
        // Null is spelled out so that a null text and an empty one give different transcripts.
        t += s ? s : "(null)";
    };
    switch (kind) {
    case VCDR_CB_TIME: t += ' ' + std::to_string(d->time.high) + ':' + std::to_string(d->time.low); break;
    case VCDR_CB_SCALAR:
        add(d->scalar.code);
        t += static_cast<char>(d->scalar.value);
        break;
    case VCDR_CB_VECTOR:
        add(d->vector.code);
        add(d->vector.value);
        break;
    case VCDR_CB_END_COMMAND: t += ' ' + std::to_string(d->endCommand.kind); break;
    default: break;
    }
    t += '\n';
    return 0;
}

std::string readThrough(const std::string& path, int threadMode, int lenient, int* code)
{
    // Starts from reset state, so the second reading of a pair can't differ just because of what
    // the first left behind.
    vcdrResetState();
    vcdrSetReadThread(threadMode);
    std::string t;
    vcdrRegisterCB(transcribe, &t);
    *code = vcdrFileRead(path.c_str(), 0, lenient);
    // Added after the read, so the final line position is compared even if no callback came near
    // the end.
    t += "line " + std::to_string(vcdrGetLine()) + '\n';
    return t;
}

const std::string& scratchPath()
{
    // Built once per process; the process id keeps parallel fuzzing jobs from overwriting each
    // other's input.
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/vcdr_fuzz_" + std::to_string(getpid()) + ".vcd";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = scratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (int noCase = 0; noCase < 2; ++noCase) {
        vcdrResetState();
        size_t sum = 0;
        vcdrRegisterCB(touchPayload, &sum);
        // The input's length picks the mode: 7 bytes read leniently, 8 strictly.
        int r = vcdrFileRead(path.c_str(), noCase, size & 1);
        if (r < 0 || r > 21)
            std::abort();
    }
    // The value section read on the reader thread hands on exactly what the sequential
    // grammar does.
    int seqCode = 0, thrCode = 0;
    const std::string seq = readThrough(path, 0, size & 1, &seqCode);
    const std::string thr = readThrough(path, 2, size & 1, &thrCode);
    if (seq != thr || seqCode != thrCode)
        std::abort();
    vcdrResetState();
    std::remove(path.c_str());
    return 0;
}

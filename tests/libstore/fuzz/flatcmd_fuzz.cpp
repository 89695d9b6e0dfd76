// Fuzz target of the deferred command line parser: whatever the bytes, the parser stays
// inside the line, and what it accepts names a known statement with texts inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libstore/flat_command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The executor sees one line without its newline, NUL-terminated.
    std::string line(reinterpret_cast<const char*>(data), size);
    size_t nl = line.find_first_of(std::string("\n\0", 2));
    if (nl != std::string::npos)
        line.resize(nl);
    FlatCommand cmd{};
    size_t errorAt = 0;
    long long badType = 0;
    int rc = flat_parse_command(line.c_str(), line.size(), &cmd, &errorAt, &badType);
    if (rc == FLATCMD_PARAM_FORMAT || rc == FLATCMD_EXTRA) {
        if (errorAt > line.size())
            std::abort();
    }
    if (rc != FLATCMD_OK)
        return 0;
    if (!dbinfo_slot_sql(cmd.slot) || cmd.count < 0 || cmd.count > 8)
        std::abort();
    const char* begin = line.c_str();
    const char* end = begin + line.size();
    for (int i = 0; i < cmd.count; ++i) {
        if (cmd.types[i] < 0 || cmd.types[i] > 2)
            std::abort();
        if (cmd.types[i] == 2 &&
            (cmd.lengths[i] < 0 || cmd.texts[i] < begin || cmd.texts[i] + cmd.lengths[i] > end))
            std::abort();
        if (cmd.types[i] == 0 && (cmd.ints[i] < INT32_MIN || cmd.ints[i] > INT32_MAX))
            std::abort();
    }
    return 0;
}

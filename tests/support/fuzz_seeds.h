// The seed writer of the fuzz drivers: "DRIVER --seeds DIR" writes each of the driver's
// own inputs into DIR as seed0, seed1, ..., the corpus the fuzz build starts from.
#pragma once

#include <cstdio>
#include <string>

/// Writes every element (a byte container) of inputs into dir; false when a file cannot
/// be written (named on standard error).
template <typename Inputs>
bool fuzz_write_seeds(const char* dir, const Inputs& inputs)
{
    size_t i = 0;
    for (const auto& input : inputs) {
        const std::string name = std::string(dir) + "/seed" + std::to_string(i++);
        FILE* f = std::fopen(name.c_str(), "wb");
        bool ok = f && std::fwrite(input.data(), 1, input.size(), f) == input.size();
        if (f && std::fclose(f) != 0)
            ok = false;
        if (!ok) {
            std::perror(name.c_str());
            return false;
        }
    }
    return true;
}

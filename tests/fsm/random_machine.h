// A random state machine as load commands, shared by the layout and split tests.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A random machine of n states, about 1.5 connections per state, a tenth of them
// backward; a fixed seed gives the same machine everywhere.
inline std::vector<std::string> random_machine(int n, uint32_t seed)
{
    std::vector<std::string> out;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffffff;
    };
    for (int i = 0; i < n; ++i)
        out.push_back("load state S" + std::to_string(i) + (i == 0 ? " -start" : ""));
    std::set<std::pair<int, int>> seen;
    for (int i = 1; i < n; ++i) {
        const int from = static_cast<int>(next() % static_cast<uint32_t>(i));
        if (seen.insert({from, i}).second)
            out.push_back("load connection S" + std::to_string(from) + " S" + std::to_string(i));
    }
    for (int k = 0; k < n / 2; ++k) {
        int a = static_cast<int>(next() % static_cast<uint32_t>(n)),
            b = static_cast<int>(next() % static_cast<uint32_t>(n));
        if (a == b)
            continue;
        if (a > b)
            std::swap(a, b);
        if (next() % 10 < 2)
            std::swap(a, b);  // backward
        if (seen.insert({a, b}).second)
            out.push_back("load connection S" + std::to_string(a) + " S" + std::to_string(b));
    }
    return out;
}

// Helpers of the numeric-standard tests: element vectors from digit texts, results back
// to texts, owned results, and a fixture that resets the library and records reports.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hdlvalue/numstd/numstd.h"
#include "msg/msg_dispatch.h"
#include "hv_test_support.h"
#include "types/type_desc.h"

namespace nstest {

inline const char* kDigits = "UX01ZWLH-";

inline uint8_t code(char c)
{
    const char* p = std::strchr(kDigits, c);
    return p && c ? static_cast<uint8_t>(p - kDigits) : 0xFF;
}

// An element vector n-1 downto 0 from digits (codes), or bit values 0/1 when bit is set.
struct Vec {
    type_desc td{};
    std::vector<uint8_t> bytes;
    Vec() = default;
    explicit Vec(const std::string& digits, bool bit = false)
    {
        for (char c : digits)
            bytes.push_back(bit ? static_cast<uint8_t>(c - '0') : code(c));
        auto n = static_cast<int32_t>(bytes.size());
        td_init_array(&td, 0, n ? n - 1 : 0, n ? 0 : 1, -1, bit ? td_builtin_bit() : td_builtin_std_ulogic());
        if (bytes.empty())
            bytes.push_back(0xEE);  // never read: length 0
    }
    numstd_vec v() { return {&td, bytes.data()}; }
};

inline std::string text(numstd_vec v, bool bit = false)
{
    if (!v.buf)
        return "null";
    std::string s;
    for (int32_t i = 0; i < numstd_length(v); ++i)
        s += bit ? static_cast<char>('0' + v.buf[i]) : (v.buf[i] < 9 ? kDigits[v.buf[i]] : '?');
    return s;
}

// Frees a result unless it is one of the operands handed back.
struct Owned {
    numstd_vec v;
    explicit Owned(numstd_vec r) : v(r) {}
    ~Owned() { numstd_free_result(v); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

inline std::string take(numstd_vec r, bool bit = false)
{
    Owned o(r);
    return text(r, bit);
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override { numstd_reset(); }
    void TearDown() override { numstd_reset(); }
    int count(int number) const
    {
        int n = 0;
        for (int x : rec.numbers)
            n += x == number;
        return n;
    }
    struct MessagesUp {
        MessagesUp() { msgInitialize(); }
    } messages_up_;  // before the recorder: the formatted reports need the catalog
    hvtest::Recorder rec;
};

}  // namespace nstest

// Shared helpers of the vector tests: values from binary digit texts and back, vector
// descriptors, and a recorder for vector messages and internal errors.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "hdlvalue/vbit.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_temp.h"
#include "msg/msg_report.h"
#include "types/type_desc.h"
#include "types/vec_report.h"

namespace hvtest {

// A four-state value from digits 0 1 x z, left digit most significant (width = digits).
inline std::vector<uint32_t> four(const std::string& digits)
{
    // Underscores only group digits and do not count towards the width, so "1_0x" makes a value 3
    // bits wide.
    std::string d;
    for (char c : digits)
        if (c != '_')
            d += c;
    uint32_t n = static_cast<uint32_t>(d.size());
    // The spare pair beyond the words for n bits keeps data() pointing at real storage even for an
    // empty digit text.
    std::vector<uint32_t> v(2 * vl_words(n) + 2, 0);
    for (uint32_t k = 0; k < n; ++k) {
        char c = d[n - 1 - k];
        // Each digit becomes one bit in an a word and one in the b word after it: 1 sets a, z sets
        // b, x sets both, and other characters read as 0. "1x0z" gives a = 1100 and b = 0101.
        uint32_t a = (c == '1' || c == 'x') ? 1 : 0, b = (c == 'x' || c == 'z') ? 1 : 0;
        v[2 * (k / 32)] |= a << (k % 32);
        v[2 * (k / 32) + 1] |= b << (k % 32);
    }
    return v;
}

// A two-state value from digits 0 1.
inline std::vector<uint32_t> two(const std::string& digits)
{
    std::string d;
    for (char c : digits)
        if (c != '_')
            d += c;
    uint32_t n = static_cast<uint32_t>(d.size());
    std::vector<uint32_t> v(vl_words(n) + 1, 0);
    for (uint32_t k = 0; k < n; ++k)
        if (d[n - 1 - k] == '1')
            v[k / 32] |= uint32_t{1} << (k % 32);
    return v;
}

inline std::string text4(const uint32_t* v, uint32_t n)
{
    std::string s;
    // The test comes before the decrement, so the unsigned k runs from n - 1 down to 0 and a width
    // of 0 yields an empty text.
    for (uint32_t k = n; k-- > 0;) {
        uint32_t a = (v[2 * (k / 32)] >> (k % 32)) & 1, b = (v[2 * (k / 32) + 1] >> (k % 32)) & 1;
        // The index a + 2 * b undoes the encoding of four(): a alone is 1, b alone is 2 and gives
        // z, both give 3 and x.
        s += "01zx"[a + 2 * b];
    }
    return s;
}

inline std::string text2(const uint32_t* v, uint32_t n)
{
    std::string s;
    for (uint32_t k = n; k-- > 0;)
        s += ((v[k / 32] >> (k % 32)) & 1) ? '1' : '0';
    return s;
}

inline type_desc vec(int kind, bool sgn, int32_t left, int32_t right)
{
    type_desc td{};
    td_init_vector(&td, kind, sgn ? 1 : 0, left, right);
    return td;
}
inline type_desc reg(uint32_t n, bool sgn = false) { return vec(TD_REG, sgn, int32_t(n) - 1, 0); }
inline type_desc bit(uint32_t n, bool sgn = false) { return vec(TD_BIT, sgn, int32_t(n) - 1, 0); }
// Compact TD_REG / TD_BIT of the default sizes for their widths.
inline type_desc compact(int kind, uint32_t n, bool sgn = false)
{
    type_desc td{};
    td_init_verilog_vector(&td, kind, sgn ? 1 : 0, int32_t(n) - 1, 0);
    return td;
}
inline type_desc real()
{
    type_desc td{};
    td_init_vector(&td, TD_REAL, 0, 0, 0);
    td.kind = TD_REAL;
    return td;
}

// Records vector messages and catalog reports while alive; resets the vector state.
class Recorder {
public:
    Recorder()
    {
        // The static handlers reach the recorder through self(), so it is set before they are
        // installed. There is one such pointer, so only one Recorder may be alive at a time.
        self() = this;
        vec_report_reset();
        vec_set_handler(0, &onVec);
        previous_ = msgGetDispatcher();
        msgSetDispatcher(&onMsg);
    }
    ~Recorder()
    {
        // The handler goes back before self() is cleared, since onMsg dereferences that pointer.
        msgSetDispatcher(previous_ == &msgFallbackDispatch ? nullptr : previous_);
        vec_report_reset();
        vl_release_scratch();
        vbit_release_scratch();
        self() = nullptr;
    }
    std::vector<std::string> vec_texts;
    std::vector<int> vec_severities;
    std::vector<int> numbers;

private:
    static Recorder*& self()
    {
        static Recorder* r = nullptr;
        return r;
    }
    static void onVec(int severity, const char*, const char* text)
    {
        self()->vec_texts.push_back(text);
        self()->vec_severities.push_back(severity);
    }
    static int onMsg(const MsgOrigin*, int number, uint32_t, va_list)
    {
        // Only the number is kept; the arguments stay unread.
        self()->numbers.push_back(number);
        return 2;
    }
    msg_dispatch_fn previous_;
};

}  // namespace hvtest

// Texts written straight from value bytes (net strengths and digits, vector digits,
// reals) against the formatter's texts of the same values: random values of many widths
// and kinds, every public radix, option bits, the text limit and list-form types.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <tcl.h>

#include "hdlvalue/hdlvalue_ops.h"
#include "types/hdl_value_ops.h"
#include "types/type_desc.h"
#include "types/valtostr.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_value_text.h"

namespace {

// zvxValueToString's radix numbers and the formatter's codes they stand for.
struct Radix {
    int number;
    uint32_t code;
};
constexpr Radix kRadixes[] = {{0, RADIX_NATURAL}, {1, RADIX_DEFAULT}, {2, RADIX_BINARY}, {3, RADIX_OCTAL},
                              {4, RADIX_DECIMAL}, {5, RADIX_HEX},     {6, RADIX_ASCII},  {7, RADIX_UNSIGNED}};

class DirectText : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tcl_FindExecutable(nullptr);
        hdlvalue_register_ops();
        valtostr_reset_state();
        zvxValueTextStateReset();
    }
    void TearDown() override
    {
        valtostr_reset_state();
        zvxValueTextStateReset();
    }

    // One handle over a type and a buffer of the given bytes.
    struct Handle {
        ZvxValueDesc vd{};
        ZvxValueId vid{};
        std::vector<unsigned char> buffer;
        Handle(const type_desc* td, size_t bytes) : buffer(bytes + 16)
        {
            vd.td = const_cast<type_desc*>(td);
            vid.valueDesc = &vd;
            vid.buffer = buffer.data();
        }
    };

    // The formatter's text of the handle's value, the way zvxValueToString takes it.
    static std::string general(Handle& h, uint32_t code, uint32_t flags)
    {
        const type_desc* td = h.vd.td;
        const char* text = td_flag(td, TDF_SCALARED) ? zvxValueListText(&h.vid, h.buffer.data(), td, 0, code,
                                                                        flags, nullptr, nullptr)
                                                     : zvxValueTextOfType(td, h.buffer.data(), code, flags);
        return text ? text : "<null>";
    }

    // Every radix and two flag words: the public text and the direct form's text (where
    // there is one) equal the formatter's. Counts the direct forms met.
    static void compareAll(Handle& h, const std::string& what, int* directSeen)
    {
        for (const Radix& r : kRadixes) {
            for (uint32_t flags : {0u, VT_SIZED_PREFIX}) {
                const std::string want = general(h, r.code, flags);
                const char* got = zvxValueToString(&h.vid, r.number, static_cast<int>(flags));
                ASSERT_NE(got, nullptr) << what;
                ASSERT_EQ(std::string(got), want) << what << " radix " << r.number << " flags " << flags;
                const ZvxDirectText d = zvxDirectTextOf(&h.vid, r.number, static_cast<int>(flags));
                if (d.kind == ZVX_DIRECT_NONE)
                    continue;
                ++*directSeen;
                std::string out(zvxDirectTextRoom(d) + 8, '#');
                out.resize(zvxDirectTextWrite(d, out.data()));
                ASSERT_EQ(out, want) << what << " direct, radix " << r.number;
            }
        }
    }
};

// Four-state planes with a chosen share of unknown bits, so that both whole known words
// and mixed words come up.
void fillPairs(std::mt19937_64& rng, unsigned char* out, uint32_t width, int unknownShare)
{
    const uint32_t words = (width + 31) / 32;
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t a = static_cast<uint32_t>(rng());
        uint32_t b = 0;
        const int pick = static_cast<int>(rng() % 4);
        if (unknownShare && pick == 0)
            b = static_cast<uint32_t>(rng());
        else if (unknownShare && pick == 1)
            b = 1u << (rng() % 32);
        else if (pick == 2)
            a = rng() % 2 ? 0xFFFFFFFFu : 0;
        std::memcpy(out + 8 * w, &a, 4);
        std::memcpy(out + 8 * w + 4, &b, 4);
    }
}

TEST_F(DirectText, NetsEveryByteEveryWidth)
{
    std::mt19937_64 rng(7);
    int direct = 0;
    std::vector<uint32_t> widths;
    for (uint32_t w = 1; w <= 70; ++w)
        widths.push_back(w);
    for (uint32_t w : {100u, 255u, 256u, 513u})
        widths.push_back(w);
    for (uint32_t width : widths) {
        for (int sign = 0; sign < 2; ++sign) {
            // As the net constructor makes it (a scalared, list-form type) and as a plain net.
            type_desc listed{};
            td_init_vector(&listed, TD_NET, sign, static_cast<int32_t>(width) - 1, 0);
            listed.size = static_cast<int32_t>(width);
            type_desc plain = listed;
            plain.flags &= ~TDF_SCALARED;
            type_desc cell = plain;
            cell.kind = TD_CELL_NET;
            for (const type_desc* td : {&listed, &plain, &cell}) {
                Handle h(td, width);
                const int rounds = width == 1 ? 256 : 6;
                for (int round = 0; round < rounds; ++round) {
                    for (uint32_t i = 0; i < width; ++i) {
                        // Strength bytes of every kind; mostly strong 0 and 1 as simulators write.
                        const uint64_t x = rng();
                        h.buffer[i] = width == 1 ? static_cast<unsigned char>(round)
                                      : x % 3    ? static_cast<unsigned char>(0xd8 | (x >> 8) % 4)
                                                 : static_cast<unsigned char>(x >> 16);
                    }
                    compareAll(h,
                               "net width " + std::to_string(width) + " sign " + std::to_string(sign) +
                                   " kind " + std::to_string(td->kind),
                               &direct);
                }
            }
        }
    }
    EXPECT_GT(direct, 1000);
}

TEST_F(DirectText, VectorsTwoAndFourState)
{
    std::mt19937_64 rng(11);
    int direct = 0;
    for (uint32_t width = 1; width <= 200; width += width < 70 ? 1 : 13) {
        for (int sign = 0; sign < 2; ++sign) {
            type_desc reg{};  // full four-state layout
            td_init_vector(&reg, TD_REG, sign, static_cast<int32_t>(width) - 1, 0);
            type_desc small{};  // compact layouts of narrow vectors
            td_init_verilog_vector(&small, TD_REG, sign, static_cast<int32_t>(width) - 1, 0);
            type_desc bit{};
            td_init_vector(&bit, TD_BIT, sign, static_cast<int32_t>(width) - 1, 0);
            type_desc smallBit{};
            td_init_verilog_vector(&smallBit, TD_BIT, sign, static_cast<int32_t>(width) - 1, 0);
            type_desc ascending{};
            td_init_vector(&ascending, TD_REG, sign, 0, static_cast<int32_t>(width) - 1);
            for (const type_desc* td : {&reg, &small, &bit, &smallBit, &ascending}) {
                const uint32_t words = (width + 31) / 32;
                Handle h(td, std::max<size_t>(static_cast<size_t>(td->size), 8 * words));
                for (int round = 0; round < 8; ++round) {
                    if (td_is_two_state(td)) {
                        for (size_t i = 0; i < 4 * size_t{words}; ++i)
                            h.buffer[i] =
                                static_cast<unsigned char>(round < 2 ? -round : static_cast<int>(rng()));
                    } else if (td->size >= 8) {
                        fillPairs(rng, h.buffer.data(), width, round % 2);
                    } else {
                        for (int i = 0; i < td->size; ++i)
                            h.buffer[i] = static_cast<unsigned char>(rng());
                    }
                    compareAll(h,
                               "vector width " + std::to_string(width) + " size " + std::to_string(td->size) +
                                   " kind " + std::to_string(td->kind) + " sign " + std::to_string(sign),
                               &direct);
                }
            }
        }
    }
    EXPECT_GT(direct, 1000);
}

TEST_F(DirectText, RealsFloatsAndSpecialPatterns)
{
    std::mt19937_64 rng(13);
    int direct = 0;
    type_desc real{};
    td_init_vector(&real, TD_REAL, 0, 0, 0);
    type_desc wreal = real;
    wreal.flags = TDF_VALID | TDF_WREAL;
    type_desc dbl{};
    td_init_float(&dbl, 0, 8, -1e308, 1e308, 1);
    type_desc flt{};
    td_init_float(&flt, 0, 4, -1e38, 1e38, 1);
    const double specials[] = {0.0,
                               -0.0,
                               1.0,
                               -2.5,
                               0.1,
                               1e-5,
                               1e-4,
                               123456.5,
                               1234565.0,
                               999999.5,
                               1e21,
                               5e-324,
                               1.7976931348623157e308,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::quiet_NaN()};
    const uint64_t patterns[] = {~uint64_t{0}, 0xFFFFFFFF00000000ull};  // X and Z of a wreal
    for (const type_desc* td : {&real, &wreal, &dbl, &flt}) {
        Handle h(td, 8);
        auto check = [&](uint64_t bits) {
            if (td->size == 4) {
                const float f = static_cast<float>(std::bit_cast<double>(bits));
                std::memcpy(h.buffer.data(), &f, 4);
            } else {
                std::memcpy(h.buffer.data(), &bits, 8);
            }
            compareAll(h, "real kind " + std::to_string(td->kind) + " size " + std::to_string(td->size),
                       &direct);
        };
        for (double x : specials)
            check(std::bit_cast<uint64_t>(x));
        for (uint64_t p : patterns)
            check(p);
        for (int i = 0; i < 300; ++i)
            check(i % 2 ? rng()
                        : std::bit_cast<uint64_t>(
                              static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) /
                              std::pow(10.0, static_cast<double>(rng() % 9))));
    }
    EXPECT_GT(direct, 1000);
}

TEST_F(DirectText, OtherKindsAndSettingsKeepTheFormatter)
{
    int direct = 0;
    // Enumerations, integers, a time variable, a net declared as a register, a wide net
    // under a small text limit: all texts equal, none written directly.
    static const char* literals[] = {"IDLE", "RUN", "'x'", "DONE"};
    type_desc en{};
    td_init_enum(&en, 0, 1, 0, 3, 1, literals);
    type_desc timeVar{};
    td_init_vector(&timeVar, TD_REG, 0, 63, 0);
    timeVar.flags |= TDF_INT_LIKE;
    type_desc declared{};
    td_init_vector(&declared, TD_NET, 0, 15, 0);
    declared.size = 16;
    declared.flags |= TDF_NET_DECLARED;
    type_desc signedNet{};
    td_init_vector(&signedNet, TD_NET, 1, 11, 0);
    signedNet.size = 12;
    for (const type_desc* td : {&en, td_builtin_integer(), &timeVar, &declared}) {
        Handle h(td, 32);
        for (int v = 0; v < 4; ++v) {
            std::memset(h.buffer.data(), 0, h.buffer.size());
            h.buffer[0] = static_cast<unsigned char>(v == 3 ? 0xd9 : v);
            const int before = direct;
            compareAll(h, "kind " + std::to_string(td->kind), &direct);
            // A time variable's binary digits are plain digits; its natural text is a time.
            EXPECT_EQ(direct, before + (td == &timeVar ? 1 : 0)) << "kind " << td->kind;
            EXPECT_EQ(zvxDirectTextOf(&h.vid, 0, 0).kind, ZVX_DIRECT_NONE);
        }
    }
    {
        // A signed net: digits in binary, a signed decimal in the natural radix (a letter
        // when bits are unknown), down to the most negative value.
        Handle h(&signedNet, 12);
        const std::vector<std::pair<std::string, std::string>> cases = {
            {"011011011011", "1755"}, {"100000000000", "-2048"}, {"111111111111", "-1"},
            {"000000000000", "0"},    {"0000x0000000", "X"},     {"xxxxxxxxxxxx", "x"},
            {"zzzzzzzzzzzz", "z"},    {"1z0000000000", "Z"}};
        for (const auto& [bits, text] : cases) {
            for (int i = 0; i < 12; ++i)
                h.buffer[i] =
                    static_cast<unsigned char>(0xd8 | std::string("01zx").find(bits[static_cast<size_t>(i)]));
            compareAll(h, "signed net " + bits, &direct);
            EXPECT_STREQ(zvxValueToString(&h.vid, 0, 0), text.c_str()) << bits;
        }
        EXPECT_EQ(zvxDirectTextOf(&h.vid, 0, 0).kind, ZVX_DIRECT_SIGNED_NET);
        EXPECT_EQ(zvxDirectTextOf(&h.vid, 2, 0).kind, ZVX_DIRECT_NET_DIGITS);
        // Past 64 bits the formatter's long division.
        type_desc wide{};
        td_init_vector(&wide, TD_NET, 1, 64, 0);
        wide.size = 65;
        Handle w(&wide, 65);
        EXPECT_EQ(zvxDirectTextOf(&w.vid, 0, 0).kind, ZVX_DIRECT_NONE);
    }
    {
        // At the text limit the formatter cuts the digits with its marker.
        type_desc net{};
        td_init_vector(&net, TD_NET, 0, 39, 0);
        net.size = 40;
        Handle h(&net, 40);
        std::memset(h.buffer.data(), 0xd9, 40);
        EXPECT_EQ(zvxDirectTextOf(&h.vid, 0, 0).kind, ZVX_DIRECT_NET_DIGITS);
        valtostr_set_text_limit(20);
        EXPECT_EQ(zvxDirectTextOf(&h.vid, 0, 0).kind, ZVX_DIRECT_NONE);
        compareAll(h, "net at the limit", &direct);
        EXPECT_NE(std::string(zvxValueToString(&h.vid, 0, 0)).find("..."), std::string::npos);
        valtostr_set_text_limit(40);
        EXPECT_EQ(zvxDirectTextOf(&h.vid, 0, 0).kind, ZVX_DIRECT_NONE);
        valtostr_set_text_limit(41);
        EXPECT_EQ(zvxDirectTextOf(&h.vid, 0, 0).kind, ZVX_DIRECT_NET_DIGITS);
        compareAll(h, "net under the limit", &direct);
    }
    {
        // Without the arithmetic's strength routine a net bit keeps the formatter (which
        // reports the missing service); with it again, every byte's name is right.
        type_desc bit{};
        td_init_vector(&bit, TD_NET, 0, 0, 0);
        bit.size = 1;
        Handle h(&bit, 1);
        hdl_value_ops_install(nullptr);
        EXPECT_EQ(zvxDirectTextOf(&h.vid, 0, 0).kind, ZVX_DIRECT_NONE);
        hdlvalue_register_ops();
        EXPECT_EQ(zvxDirectTextOf(&h.vid, 0, 0).kind, ZVX_DIRECT_STRENGTH);
        for (int b = 0; b < 256; ++b) {
            h.buffer[0] = static_cast<unsigned char>(b);
            compareAll(h, "net bit after the table came back", &direct);
        }
    }
    // The special texts stay.
    ZvxValueDesc vd{};
    ZvxValueId vid{};
    EXPECT_EQ(zvxDirectTextOf(nullptr, 0, 0).kind, ZVX_DIRECT_NONE);
    vid.valueDesc = &vd;
    EXPECT_STREQ(zvxValueToString(&vid, 0, 0), "<null-value>");
    EXPECT_EQ(zvxDirectTextOf(&vid, 0, 0).kind, ZVX_DIRECT_NONE);
}

}  // namespace

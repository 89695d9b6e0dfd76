// List texts of values (interconnect arrays, scalared nets): whatever the element texts
// hold, the text is the Tcl list form of them, the plain ones joined by single spaces and
// the others quoted as the list form does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tcl.h>

#include "hdlvalue/hdlvalue_ops.h"
#include "types/type_desc.h"
#include "zvx/reader/zvx_value_text.h"

namespace {

// The list form Tcl gives the element texts.
std::string tclList(const std::vector<std::string>& elements)
{
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    for (const std::string& e : elements)
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(e.c_str(), -1));
    std::string out = Tcl_GetString(list);
    Tcl_DecrRefCount(list);
    return out;
}

TEST(ZvxValueList, TextIsTheListFormOfTheElementTexts)
{
    Tcl_FindExecutable(nullptr);
    hdlvalue_register_ops();
    type_desc net{};
    net.kind = TD_NET;
    net.width = 1;
    net.size = 1;
    const uint8_t bits[4] = {0xd9, 0xd8, 0x02, 0xdb};
    // A single net bit: the element text itself.
    size_t used = 0;
    const char* one = zvxValueListText(nullptr, bits, &net, 0, 0, 0, &used, nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(std::string(one), zvxValueTextOfType(&net, bits, 0, 0));
    EXPECT_EQ(used, 1u);

    type_desc nets{};
    td_init_array(&nets, 0, 0, 3, 1, &net);
    std::vector<std::string> want;
    for (const uint8_t& b : bits)
        want.emplace_back(zvxValueTextOfType(&net, &b, 0, 0));
    const char* four = zvxValueListText(nullptr, bits, &nets, 0, 0, 0, &used, nullptr);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(std::string(four), tclList(want));
    EXPECT_EQ(used, 4u);

    // Element texts the list form must quote: spaces, braces, a leading '#', an empty one.
    const char* literals[5] = {"a b", "{x", "#c", "", "plain"};
    type_desc en{};
    td_init_enum(&en, 0, 1, 0, 4, 1, literals);
    type_desc ens{};
    td_init_array(&ens, 0, 0, 4, 1, &en);
    const uint8_t picks[][5] = {
        {4, 4, 4, 4, 4}, {4, 0, 4, 4, 4}, {1, 4, 4, 4, 4}, {2, 4, 4, 4, 4}, {4, 4, 4, 4, 3}};
    for (const auto& p : picks) {
        std::vector<std::string> w;
        for (uint8_t i : p)
            w.emplace_back(zvxValueTextOfType(&en, &i, 0, 0));
        const char* got = zvxValueListText(nullptr, p, &ens, 0, 0, 0, &used, nullptr);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), tclList(w)) << int(p[0]) << int(p[1]) << int(p[4]);
        EXPECT_EQ(used, 5u);
    }
    // One quoted element on its own.
    const uint8_t space = 0;
    EXPECT_EQ(std::string(zvxValueListText(nullptr, &space, &en, 0, 0, 0, nullptr, nullptr)), "{a b}");
    const uint8_t empty = 3;
    EXPECT_EQ(std::string(zvxValueListText(nullptr, &empty, &en, 0, 0, 0, nullptr, nullptr)), "{}");

    // Nested arrays keep their inner lists braced.
    type_desc rows{};
    td_init_array(&rows, 0, 0, 1, 1, &nets);
    const uint8_t grid[8] = {0xd9, 0xd8, 0xd9, 0xd8, 0x02, 0x02, 0xdb, 0xd9};
    const std::string inner1 = tclList({want[0], want[1], want[0], want[1]});
    std::vector<std::string> second;
    for (int i = 4; i < 8; ++i)
        second.emplace_back(zvxValueTextOfType(&net, &grid[i], 0, 0));
    EXPECT_EQ(std::string(zvxValueListText(nullptr, grid, &rows, 0, 0, 0, &used, nullptr)),
              tclList({inner1, tclList(second)}));
    EXPECT_EQ(used, 8u);
}

}  // namespace

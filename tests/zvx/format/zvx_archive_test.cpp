// Net strength classes: the classes summaries and checkpoints keep, and the byte each
// class is written back as.
#include <gtest/gtest.h>

#include "zvx/format/zvx_archive.h"

namespace {

TEST(ZvxArchiveClasses, StrengthBytesFallInTheirClass)
{
    struct Case {
        uint8_t byte;
        int cls;
    };
    const Case cases[] = {
        {0xd8, 2}, {0xfc, 2},  // strong 0, supply 0
        {0xd9, 3}, {0xfd, 3},  // strong 1, supply 1
        {0x02, 4}, {0xfe, 4},  // any byte with value Z
        {0x00, 6}, {0xb4, 6},  // weak equal strengths, value 0
        {0x01, 7}, {0xb5, 7},  // weak equal strengths, value 1
        {0xdb, 1}, {0xdf, 1},  // X with a strong strength
        {0xb7, 5}, {0x03, 5},  // X with weak strengths
        {0xd0, 1},             // value 0 of unequal strengths, strong 0 side
        {0xb0, 5},             // pull 0, highz-ish 1: unequal weak strengths
    };
    for (const Case& c : cases)
        EXPECT_EQ(zvxNetStrengthClass(c.byte), c.cls) << std::hex << int(c.byte);
}

TEST(ZvxArchiveClasses, ClassesTurnBackIntoRepresentativeBytes)
{
    const uint8_t bytes[] = {0xdb, 0xdb, 0xd8, 0xd9, 0x02, 0xb7, 0xb4, 0xb5};
    for (int cls = 0; cls <= 7; ++cls)
        EXPECT_EQ(zvxNetClassByte(cls), bytes[cls]) << cls;
    // Every representative byte falls back into its own class.
    for (int cls = 1; cls <= 7; ++cls)
        EXPECT_EQ(zvxNetStrengthClass(zvxNetClassByte(cls)), cls);
}

}  // namespace

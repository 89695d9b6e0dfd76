// String lists.
#include "base/strlist.h"

#include <gtest/gtest.h>

// Builds a list by appending to its last node, checks the links and that texts are copied, then
// releases everything through one call on the head.
TEST(StrList, AppendChainsCopiesAndFreeReleasesAll)
{
    char word[] = "first";
    strlist* head = strlist_append(nullptr, word);
    ASSERT_NE(head, nullptr);
    word[0] = 'X';
    EXPECT_STREQ(head->text, "first") << "the node keeps its own copy";
    EXPECT_EQ(head->next, nullptr);
    strlist* second = strlist_append(head, "second");
    strlist* third = strlist_append(second, "");
    EXPECT_EQ(head->next, second);
    EXPECT_EQ(second->next, third);
    EXPECT_STREQ(third->text, "");
    // A null text is stored as null, unlike the empty string before it.
    strlist* null_text = strlist_append(third, nullptr);
    EXPECT_EQ(null_text->text, nullptr);
    strlist_free(head);  // the sanitizer build proves every node and text is released once
    strlist_free(nullptr);
}

// Kind, relation and colour tables of transaction recording.
#include "txn/tr_kinds.h"

#include <cstring>
#include <string>

namespace {

// One row of the kind table. The row's index is its kind minus 1800, so trKindRow and rowOf reach
// it without a search; kind is read only by trKindOfName, which goes from name to number.
struct KindRow {
    int32_t kind;
    const char* name;
    int32_t mark;
    const char* colour;
    int32_t group;
};

// Rows stand in kind order without gaps: 1810 - 1800 is 10, and row 10 is accCyWire. A row left
// out or put in the middle would shift the mark, colour, group and name of the kinds after it.
const KindRow kKinds[] = {
    {1800, "accCyUnknown", 0, "#666666", 0},
    {1801, "accCyDesign", 0, "#DDDDDD", 4},
    {1802, "accCyModel", 0, "#666666", 4},
    {1803, "accCyUnit", 0, "#E3F94F", 2},
    {1804, "accCyTest", 0, "#BBF94F", 2},
    {1805, "accCyImplementation", 0, "#F9EF4F", 2},
    {1806, "accCyStructure", 0, "#CCCCCC", 4},
    {1807, "accCyTransaction", 1, "#666666", 1},
    {1808, "accCyMessage", 1, "#666666", 1},
    {1809, "accCyStripe", 1, "#666666", 1},
    {1810, "accCyWire", 0, "#800000", 1},
    {1811, "accCyActivity", 0, "#AB73FF", 2},
    {1812, "accCyTimelessActivity", 0, "#AB73FF", 2},
    {1813, "accCyVariable", 0, "#008000", 3},
    {1814, "accCyLocalVariable", 0, "#008000", 3},
    {1815, "accCyAttribute", 0, "#008000", 3},
    {1816, "accCySemaphore", 0, "#FEFF85", 2},
    {1817, "accCyFunction", 0, "#AB73FF", 2},
    {1818, "accCyMapFunction", 0, "#AB73FF", 2},
    {1819, "accCyParameter", 0, "#666666", 3},
    {1820, "accCyLabel", 2, "#666666", 2},
    {1821, "accCyClock", 0, "#000080", 1},
    {1822, "accCyConstant", 0, "#666666", 3},
    {1823, "accCyLocalConstant", 0, "#666666", 3},
    {1824, "accCyRule", 0, "#AB73FF", 2},
    {1825, "accCyExternalSimulator", 0, "#666666", 4},
    {1826, "accCyExternalMethod", 0, "#AB73FF", 2},
    {1827, "accCyInterface", 0, "#609900", 1},
    {1828, "accCySequence", 1, "#666666", 1},
};
// Checks the count only, not the order. The highest index is 1828 - 1800 = 28, hence 29 rows; a
// new kind needs TR_KIND_LAST raised as well.
static_assert(sizeof kKinds / sizeof kKinds[0] == 29);

struct RelationRow {
    int32_t id;
    const char* name;
    int32_t category;
};

// Indexed directly by id, so row n must hold id n; row 0 only fills the place of the invalid id.
const RelationRow kRelations[] = {
    {0, "<Invalid>", 0},
    {1, "requested_by", 1},
    {2, "creator", 5},
    {3, "enabling_parent", 2},
    {4, "stmt_enabled_child", 1},
    {5, "enabled_child", 3},
    {6, "generated_child", 1},
    {7, "recognised_child", 1},
    {8, "clone_original", 1},
    {9, "clone_of_me", 1},
    {10, "acter_copy", 1},
    {11, "stmt_copy", 1},
    {12, "used_in_strobe", 2},
    {13, "strobed_by", 3},
    {14, "generated_wire", 3},
    {15, "recognised_wire", 3},
    {16, "user", 1},
    {17, "sent", 3},
    {18, "received", 3},
    {19, "consumer", 2},
    {20, "called", 4},
};
static_assert(sizeof kRelations / sizeof kRelations[0] == TR_RELATION_COUNT + 1);

const char* const kStateColours[6] = {"#FEFF85", "#FFADAD", "#87FF87", "#63DF63", "#FFEF65", "#666666"};

#define G "#666666"
// Indexed as [row][column]. ROW38 fills rows 3 to 8, which are alike, and TWELVE fills columns 0
// to 11 of rows 11 to 13; column 12 is G in every row.
const char* const kPalette[15][13] = {
    {G, G, G, G, G, G, G, G, G, G, G, G, G},
    {G, "#efd0df", "#99dbff", "#acecac", "#ecf0b3", "#99dbff", "#d0d4f8", "#d0d4f8", "#d0d4f8", "#e0e0e0",
     "#d9f0b3", "#efd0df", G},
    {G, "#efd0df", "#99dbff", "#acecac", "#ecf0b3", "#99dbff", "#d0d4f8", "#d0d4f8", "#d0d4f8", "#e0e0e0",
     "#d9f0b3", "#efd0df", G},
#define ROW38                                                                                      \
    {                                                                                              \
        G, "#e7b7ce", "#99dbff", "#acecac", "#ecf0b3", "#99dbff", "#b7bef4", "#b7bef4", "#b7bef4", \
            "#cfcfcf", "#d9f0b3", "#e7b7ce", G                                                     \
    }
    ROW38,
    ROW38,
    ROW38,
    ROW38,
    ROW38,
    ROW38,
#undef ROW38
    {G, "#db93b6", "#84dcf4", "#82e282", "#eae98d", "#84dcf4", "#949def", "#949def", "#949def", "#b7b7b7",
     "#fff966", "#db93b6", G},
    {G, "#C34B86", "#33C5EE", "#30D030", "#DDDB42", "#33C5EE", "#4D5DE5", "#4D5DE5", "#4D5DE5", "#888888",
     "#FFF601", "#C34B86", G},
#define TWELVE(c) c, c, c, c, c, c, c, c, c, c, c, c
    {TWELVE("#bce7ff"), G},
    {TWELVE("#FF0000"), G},
    {TWELVE("#FFB34A"), G},
#undef TWELVE
    {G, G, G, G, G, G, G, G, G, G, G, G, G},
};
#undef G

const KindRow& rowOf(int32_t kind) { return kKinds[trKindRow(kind)]; }

}  // namespace

extern "C" {

int32_t trKindOfName(const char* text)
{
    int32_t found = TR_KIND_FIRST;
    if (!text)
        return found;
    for (const KindRow& r : kKinds)
        if (std::strcmp(r.name, text) == 0)
            found = r.kind;
    return found;
}

int32_t trKindRow(int32_t kind)
{
    // 1800 lands on row 0 either way, so the lower bound can be strict: 1828 gives 28, while 1829,
    // 5 and negative numbers give 0. The result is a valid index into kKinds for every input.
    return kind > TR_KIND_FIRST && kind <= TR_KIND_LAST ? kind - TR_KIND_FIRST : 0;
}

int32_t trKindMark(int32_t kind) { return rowOf(kind).mark; }
const char* trKindColour(int32_t kind) { return rowOf(kind).colour; }
int32_t trKindGroup(int32_t kind) { return rowOf(kind).group; }
const char* trKindName(int32_t kind) { return rowOf(kind).name; }

const char* trKindCindleName(int32_t kind)
{
    static std::string text;
    text = "CINDLE_";
    // Skips the accCy prefix that every name in the table has: 1807 gives CINDLE_Transaction, and
    // a number outside the table gives CINDLE_Unknown. A new name needs at least these five
    // characters.
    text += rowOf(kind).name + 5;
    return text.c_str();
}

// Tests the number itself, not its row, so a number outside the table is not plain although the
// other lookups treat it as 1800.
int trKindIsPlain(int32_t kind) { return kind >= TR_KIND_FIRST && kind <= TR_KIND_PLAIN_LAST; }

int trRelationIsValid(int32_t id) { return id >= 1 && id <= TR_RELATION_COUNT; }

// No built-in relation has category 0, so 0 here means an invalid id, negative ids included.
int32_t trRelationCategory(int32_t id) { return trRelationIsValid(id) ? kRelations[id].category : 0; }

const char* trRelationName(int32_t id) { return trRelationIsValid(id) ? kRelations[id].name : nullptr; }

int32_t trRelationOfName(const char* name)
{
    int32_t id = 0;
    if (!name)
        return 0;
    for (const RelationRow& r : kRelations)
        if (std::strcmp(r.name, name) == 0)
            id = r.id;
    return id;
}

const char* trStateColour(void*, int index) { return kStateColours[index]; }

// The column comes first in the arguments but second in the table: column 1, row 9 reads
// kPalette[9][1], which is #db93b6.
const char* trPaletteColour(void*, int column, int row) { return kPalette[row][column]; }

}  // extern "C"

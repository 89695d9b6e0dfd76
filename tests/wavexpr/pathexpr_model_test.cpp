// Path-expression elements and child sets over hand-built class and access types.
#include <string>
#include <vector>

#include "pathexpr_fixture.h"

namespace {

// Derived (type id 7) extends Base (type id 5), and h is a handle under top whose type is Derived.
// That one handle lets the tests reach inherited, static, hidden, vector and array members.
class PathexprModel : public PathexprTree {
protected:
    type_desc* baseRec = nullptr;
    type_desc* derivedRec = nullptr;
    type_desc* net4 = nullptr;
    type_desc* arr4 = nullptr;
    type_desc* queue = nullptr;
    ZvxObj* h = nullptr;

    void SetUp() override
    {
        PathexprTree::SetUp();
        type_desc& n = newType();
        n.kind = TD_NET;
        n.flags = TDF_VALID;
        n.width = 4;
        n.size = 4;
        // Direction -1 with left 3 and right 0 is a descending range, so the bits of member n are
        // listed from [3] down to [0].
        n.dir = -1;
        n.left.i = 3;
        n.right.i = 0;
        net4 = &n;
        type_desc& a = newType();
        // The range runs from 0 up to 3 with direction 1, so the elements of arr are listed in
        // ascending order, the reverse of the net above.
        td_init_array(&a, 0, 0, 3, 1, td_builtin_reg_scalar());
        arr4 = &a;
        type_desc& q = newType();
        type_desc& qrec = newType();
        qrec.kind = TD_RECORD;
        qrec.flags = TDF_VALID;
        // A queue is a member type the child set builder does not support. It stays out of the
        // Derived record, because its error text would show up in the tests that compare stderr.
        td_init_queue(&q, &qrec, 0);
        queue = &q;
        baseRec = classRecord(5, {{"a", 0, td_builtin_real(), 0, 0}}, nullptr);
        // Each member stands for one case: b is a plain value, #hidden has a name that iteration
        // leaves out, n splits into bits, arr into elements, and s is static. The base record must
        // already exist, as it is passed in last.
        derivedRec = classRecord(7,
                                 {{"b", 0, td_builtin_real(), 0, 0},
                                  {"#hidden", 0, td_builtin_real(), 0, 0},
                                  {"n", 0, net4, 0, 0},
                                  {"arr", 0, arr4, 0, 0},
                                  {"s", 0, td_builtin_real(), TD_MEMBER_STATIC, 0}},
                                 baseRec);
        // A class item ties a type id to its record. Child sets are found through these items, so
        // a record without one gives a head with no children.
        classItem(5, baseRec, "Base");
        classItem(7, derivedRec, "Derived");
        h = value(top, "h", handleType(derivedRec), 62);
    }
};

// Both the object's kind and its type have to fit: a class handle needs kind 62 and an access type
// kind 1110. The right type under the wrong kind gives 0, as the handle with kind 30 shows.
TEST_F(PathexprModel, ReferenceTests)
{
    type_desc* rec = derivedRec;
    type_desc* cStruct = &newType();
    cStruct->kind = TD_RECORD;
    struct Case {
        type_desc* type;
        int kind;
        int expect;
    } cases[] = {
        {handleType(rec), 62, 1},
        {handleType(rec, 0x1), 62, 0},  // covergroup
        {handleType(rec, 0x4), 62, 0},  // covergroup item
        {handleType(rec), 30, 0},
        {accessType(cStruct), 1110, 1},
        {accessType(cStruct, 0x101), 1110, 0},        // C-type pointer
        {accessType(cStruct, 0x101 | 0x2), 1110, 1},  // not a C type after all
        {accessType(cStruct), 62, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        ZvxObj* s = value(top, ("r" + std::to_string(i++)).c_str(), c.type, c.kind);
        ASSERT_NE(s, nullptr);
        // The counter has already moved on when this runs, so a failure on the first case prints 1
        // although its object is named r0.
        EXPECT_EQ(pathexpr_is_reference(s), c.expect) << i;
    }
    EXPECT_EQ(pathexpr_is_reference(nullptr), 0);
}

// The id is 17 bits wide: the low 16 bits of the low word, with the top bit of the high word
// placed above them as bit 16. So 0x12345 gives 0x2345, and low 0x1 with high 0x80000000 gives
// 0x10001. The other high bits do not count, as 0x7FFFFFFF adds nothing to 0xFFFF.
TEST_F(PathexprModel, TypeIdOfObjectId)
{
    struct Case {
        uint32_t low, high;
        int32_t id;
    } cases[] = {{0x12345, 0, 0x2345},
                 {0x1, 0x80000000u, 0x10001},
                 {0xFFFF, 0x7FFFFFFF, 0xFFFF},
                 {0xFFFFFFFFu, 0xFFFFFFFFu, 0x1FFFF},
                 {0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(pathexpr_type_id_of(c.low, c.high), c.id);
}

// A packed record behaves like a vector, so its effective kind is that of the vector holding it.
// The flags choose between a four-state register, a two-state bit and the record itself.
TEST_F(PathexprModel, EffectiveKinds)
{
    type_desc packed{};
    packed.kind = TD_RECORD;
    packed.flags = TDF_VALID | TDF_PACKED;
    EXPECT_EQ(pathexpr_effective_kind(&packed), TD_REG);
    packed.flags |= TDF_TWO_STATE;
    EXPECT_EQ(pathexpr_effective_kind(&packed), TD_BIT);
    // With the scalared flag beside the packed one, the type keeps its record kind and is not
    // treated as a vector.
    packed.flags = TDF_VALID | TDF_SV_PACKED | TDF_SCALARED;
    EXPECT_EQ(pathexpr_effective_kind(&packed), TD_RECORD);
    packed.flags = TDF_PACKED;  // without the valid bit the flags mean nothing
    EXPECT_EQ(pathexpr_effective_kind(&packed), TD_RECORD);
    // An indirect reference has no effective kind, and the answer is the same -1 that a null type
    // gets.
    packed.kind = TD_IREF;
    packed.flags = 0;
    EXPECT_EQ(pathexpr_effective_kind(&packed), -1);
    EXPECT_EQ(pathexpr_effective_kind(nullptr), -1);
}

TEST_F(PathexprModel, HeadAndClassChildSet)
{
    // An empty expression names the handle itself, so the call returns the head element, which
    // copies the name, kind and parent of h but is an object of its own.
    ZvxObj* head = pathexpr_create(h, "");
    ASSERT_NE(head, nullptr);
    EXPECT_TRUE(ObjIsPathExpr(head));
    EXPECT_TRUE(ObjIsPathExprHead(head));
    EXPECT_EQ(head->kind, 62);
    EXPECT_EQ(head->parent, top);
    EXPECT_STREQ(head->name, "h");
    EXPECT_EQ(path(head), "/top/h");
    // Not linked into the parent; the same head comes back.
    for (ZvxObj* c = ObjFirstChildRaw(top); c; c = c->next)
        EXPECT_NE(c, head);
    EXPECT_EQ(pathexpr_create(h, ""), head);
    ASSERT_NE(pathexpr_stream_of(head), nullptr);
    EXPECT_NE(pathexpr_wave(head), nullptr);

    // Iteration shows the declared class's set: "super" first, hidden and unloggable
    // members left out; the base's set exists beside it.
    ZvxObj* children = ObjFirstChild(head);
    // After super the members keep the order of the record. Only #hidden is dropped, and a does
    // not appear here because it belongs to the base's set.
    EXPECT_EQ(names(children), (std::vector<std::string>{"super", "b", "n", "arr", "s"}));
    PathexprData* d = pathexpr_data(head);
    ASSERT_NE(d, nullptr);
    // The type id list holds just the declared class, even though a second child set for Base
    // hangs on the same head.
    EXPECT_EQ(d->typeIds, (std::vector<int32_t>{7}));
    ASSERT_NE(pathexpr_find_childset(head, 7), nullptr);
    ASSERT_NE(pathexpr_find_childset(head, 5), nullptr);
    EXPECT_EQ(d->childSets->typeId, 5);  // newest first
    ZvxObj* super = children;
    EXPECT_EQ(super->kind, 83);
    EXPECT_EQ(names(ObjFirstChild(super)), (std::vector<std::string>{"a"}));
    // Inherited members are found through "super".
    ZvxObj* a = pathexpr_find_child(children, "a");
    ASSERT_NE(a, nullptr);
    // The lookup returns the very object stored in the base's set, not a copy, so an inherited
    // member has one element however it is reached.
    EXPECT_EQ(a, pathexpr_find_childset(head, 5)->children);
    EXPECT_EQ(pathexpr_find_child(children, "zz"), nullptr);
    // The static member is flagged; value members have waves in the head's stream.
    ZvxObj* s = pathexpr_find_child(children, "s");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(pathexpr_data(s)->isStatic);
    EXPECT_FALSE(pathexpr_data(pathexpr_find_child(children, "b"))->isStatic);
    ASSERT_NE(pathexpr_wave(s), nullptr);
    // Members share the stream of their head. Code that releases or replaces that stream affects
    // the waves of the whole element tree.
    EXPECT_EQ(pathexpr_wave(s)->stream, pathexpr_stream_of(head));
    EXPECT_EQ(pathexpr_head_of(s), head);
    EXPECT_EQ(path(s), "/top/h.s");
}

TEST_F(PathexprModel, VectorNetAndArrayMembers)
{
    ZvxObj* head = pathexpr_create(h, "");
    ASSERT_NE(head, nullptr);
    ZvxObj* n = pathexpr_find_child(ObjFirstChild(head), "n");
    ASSERT_NE(n, nullptr);
    // A net vector is split into one child per bit, which makes it a compound without a wave of
    // its own. Code that reads values must go down to the bits.
    EXPECT_EQ(n->cls, ZVX_CLASS_COMPOUND_SIGNAL);
    EXPECT_EQ(pathexpr_wave(n), nullptr);  // the bits carry the values
    EXPECT_EQ(names(ObjFirstChild(n)), (std::vector<std::string>{"[3]", "[2]", "[1]", "[0]"}));
    for (ZvxObj* bit = ObjFirstChild(n); bit; bit = bit->next) {
        EXPECT_NE(pathexpr_wave(bit), nullptr);
        EXPECT_EQ(bit->parent, n);
    }
    ZvxObj* arr = pathexpr_find_child(ObjFirstChild(head), "arr");
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(names(ObjFirstChild(arr)), (std::vector<std::string>{"[0]", "[1]", "[2]", "[3]"}));
}

TEST_F(PathexprModel, ClassExpressions)
{
    // The leading dot is optional, and (1) selects the same element as [1]. An index cut off at
    // the end of the text, as in .arr[2, yields the array without a message, while [2.x is
    // malformed and reported. Text after a plain value, as in .b.c, is dropped silently. Inherited
    // a prints as /top/h.a, with no super in the path.
    struct Case {
        const char* text;
        const char* path;   // NULL: no element
        const char* error;  // the reported text, or ""
    } cases[] = {
        {".b", "/top/h.b", ""},
        {"b", "/top/h.b", ""},
        {".a", "/top/h.a", ""},
        {".arr[2]", "/top/h.arr[2]", ""},
        {".arr(1)", "/top/h.arr[1]", ""},
        {".arr", "/top/h.arr", ""},
        {".arr[2", "/top/h.arr", ""},
        {".arr[2.x", nullptr, "Invalid index expression: [2.x\n"},
        {".arr+1", nullptr, "Invalid index expression: +1\n"},
        {".arr[9]", nullptr, "Child not found while constructing path expression: [9]\n"},
        {".nosuch", nullptr, "Child not found while constructing path expression: nosuch\n"},
        {".b.c", "/top/h.b", ""},
        {".n[2]", "/top/h.n", ""},  // nothing follows a net member,
    };
    for (const Case& c : cases) {
        // Capturing anew for each case ties a message to the expression that caused it and also
        // proves that the accepted ones print nothing.
        testing::internal::CaptureStderr();
        ZvxObj* e = pathexpr_create(h, c.text);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.path ? std::string(c.path) : "NULL", path(e)) << c.text;
        EXPECT_EQ(err, c.error) << c.text;
    }
}

TEST_F(PathexprModel, UnsupportedMemberIsReportedAndSkipped)
{
    // The unsupported member comes first, so finding z proves that the builder goes on after the
    // message instead of giving up on the class.
    type_desc* rec = classRecord(11, {{"q", 0, queue, 0, 0}, {"z", 0, td_builtin_real(), 0, 0}}, nullptr);
    classItem(11, rec, "WithQueue");
    ZvxObj* r = value(top, "wq", handleType(rec), 62);
    ZvxObj* head = pathexpr_create(r, "");
    // The capture starts after the head exists because the child set is built on the first request
    // for children, and that is when the message appears.
    testing::internal::CaptureStderr();
    EXPECT_EQ(names(ObjFirstChild(head)), std::vector<std::string>{"z"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unsupported child kind: obj=/top/wq child=q kind=28\n");
}

TEST_F(PathexprModel, LookupOnlyBuildsNothing)
{
    dstr dump;
    dstrInit(&dump);
    EXPECT_EQ(pathexpr_find_expression(h, ".b", &dump), nullptr);  // no head yet
    ASSERT_NE(pathexpr_create(h, ""), nullptr);
    // Having the head is not enough: lookup does not build the child set either, so .b stays
    // unknown until the create call below.
    EXPECT_EQ(pathexpr_find_expression(h, ".b", nullptr), nullptr);  // no child set yet
    ZvxObj* built = pathexpr_create(h, ".b");
    ZvxObj* b = pathexpr_find_expression(h, ".b", &dump);
    EXPECT_EQ(b, built);
    // The dump gets one line for each element passed on the way, starting with the head.
    EXPECT_STREQ(dstrValue(&dump), "OBJ: /top/h\nOBJ: /top/h.b\n");
    testing::internal::CaptureStderr();
    // The same kind of miss makes pathexpr_create print "Child not found", but a pure lookup
    // reports nothing and just returns null.
    EXPECT_EQ(pathexpr_find_expression(h, ".zz", nullptr), nullptr);
    EXPECT_EQ(pathexpr_find_expression(h, ".arr[7]", nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    dstrFree(&dump);
}

TEST_F(PathexprModel, CovergroupHandleAndMissingRegistry)
{
    ZvxObj* cg = value(top, "cg", handleType(derivedRec, 0x1), 62);
    // A covergroup handle has kind 62 but is not a reference, so no head is made and the
    // expression is never resolved.
    EXPECT_EQ(pathexpr_create(cg, ".b"), nullptr);
    EXPECT_EQ(pathexpr_create(nullptr, ".b"), nullptr);
    // Without a class item for the type there is no child set and nothing to find.
    registry.classItems.clear();
    // Creating the head does not depend on the registry, so it succeeds here. What fails is the
    // next step, finding the members of type 7.
    ZvxObj* head = pathexpr_create(h, "");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(ObjFirstChild(head), nullptr);
    EXPECT_EQ(pathexpr_create(h, ".b"), nullptr);
    EXPECT_EQ(pathexpr_find_childset(head, 7), nullptr);
}

TEST_F(PathexprModel, BaseChainLoopEnds)
{
    // A damaged registry whose class is its own base builds one set and stops.
    type_desc* self = classRecord(9, {{"m", 0, td_builtin_real(), 0, 0}}, nullptr);
    // The low bound's pointer holds the base class of a record, so this assignment makes the walk
    // up the bases return to its start. Without a stop for ids already seen it would not end.
    self->low.p = self;
    self->left.w[0] = 2;  // the repeated member counts as inherited
    memberTables.back().insert(memberTables.back().begin(), td_member{"m0", 0, td_builtin_real(), 0, 0});
    // Inserting m0 can move the vector's storage, so the record's member pointer has to be taken
    // again. The old one could point to freed memory.
    self->u.members = memberTables.back().data();
    classItem(9, self, "Self");
    ZvxObj* r = value(top, "r", handleType(self), 62);
    ZvxObj* head = pathexpr_create(r, "");
    ASSERT_NE(head, nullptr);
    // As its own base, the class hands down both of its 2 members. None is left to show as its
    // own, and there is no super entry either.
    EXPECT_EQ(names(ObjFirstChild(head)), std::vector<std::string>{});
}

class PathexprAccess : public PathexprTree {
protected:
    type_desc* rec = nullptr;
    // The record type points straight into this vector, so it must live as long as the type and
    // must not grow after SetUp.
    std::vector<td_member> fields;
    ZvxObj* ptr = nullptr;

    void SetUp() override
    {
        PathexprTree::SetUp();
        fields = {{"x", 0, td_builtin_real(), 0, 0}, {"y", 8, td_builtin_std_ulogic(), 0, 0}};
        type_desc& r = newType();
        r.kind = TD_RECORD;
        r.flags = TDF_VALID;
        // This is the member count and has to match the size of fields, since the record carries
        // only a bare pointer to them.
        r.left.w[0] = 2;
        r.u.members = fields.data();
        rec = &r;
        ptr = value(top, "ptr", accessType(rec), 1110);
    }
};

TEST_F(PathexprAccess, DereferenceMayBeLeftOut)
{
    // Looking for x on the access value finds nothing directly, so the missing all step is put in.
    // Both spellings then lead to one element object.
    ZvxObj* x = pathexpr_create(ptr, ".x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(path(x), "/top/ptr.all.x");
    EXPECT_EQ(pathexpr_create(ptr, ".all.x"), x);
    ZvxObj* head = pathexpr_head_of(x);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->kind, 1110);
    ZvxObj* all = x->parent;
    EXPECT_STREQ(all->name, "all");
    // The two flags narrow the question: the first asks for a record behind the access, the second
    // for an unconstrained array. With both at 0 any all element will do.
    EXPECT_EQ(pathexpr_is_access_all(all, 0, 0), 1);
    EXPECT_EQ(pathexpr_is_access_all(all, 1, 0), 1);  // a record
    EXPECT_EQ(pathexpr_is_access_all(all, 0, 1), 0);  // not an unconstrained array
    EXPECT_EQ(pathexpr_is_access_all(x, 0, 0), 0);
    EXPECT_EQ(names(ObjFirstChild(all)), (std::vector<std::string>{"x", "y"}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(pathexpr_create(ptr, ".zz"), nullptr);
    EXPECT_EQ(pathexpr_create(ptr, "(1"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Child not found while constructing path expression: zz\n"
              "Invalid index expression: (1\n");
}

TEST_F(PathexprAccess, ArraysBehindAccessValues)
{
    type_desc& constrained = newType();
    td_init_array(&constrained, 0, 1, 3, 1, td_builtin_real());
    ZvxObj* p1 = value(top, "p1", accessType(&constrained), 1110);
    ZvxObj* e = pathexpr_create(p1, "(2)");
    ASSERT_NE(e, nullptr);
    // Elements behind an access value are named with parentheses, where array members of a class
    // use brackets.
    EXPECT_STREQ(e->name, "(2)");
    // The elements of a designated array read as the access's own.
    EXPECT_EQ(path(e), "/top/p1(2)");
    type_desc& open = newType();
    td_init_array(&open, 0, 0, 0, 0, td_builtin_real());
    // Direction 0 marks the array as having no range yet, so there are no elements to create at
    // this point.
    open.dir = 0;
    ZvxObj* p2 = value(top, "p2", accessType(&open), 1110);
    ZvxObj* all = pathexpr_create(p2, ".all");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->kind, 1110);
    EXPECT_EQ(ObjFirstChild(all), nullptr);  // filled from the values later
    EXPECT_EQ(pathexpr_is_access_all(all, 0, 1), 1);
    ASSERT_NE(pathexpr_data(all)->privateType, nullptr);
    // The element gets a type of its own because its range is filled in later. Writing that range
    // into the shared type would change the other users of it.
    EXPECT_NE(pathexpr_data(all)->privateType, &open);
}

TEST_F(PathexprAccess, ScanForReference)
{
    // This value is no reference, so scanning /top/plain must answer null even though the object
    // exists.
    ZvxObj* h = value(top, "plain", td_builtin_real(), 1100);
    ASSERT_NE(h, nullptr);
    struct Case {
        const char* text;
        const char* ref;
        const char* rest;
    } cases[] = {
        {"/top/ptr.x", "/top/ptr", "x"},
        {"/top/ptr", "/top/ptr", ""},
        {"{/top/ptr.all.y}", "/top/ptr", "all.y"},
        {"\"/top/ptr(3)\"", "/top/ptr", "(3)"},
        {"/top/plain", nullptr, nullptr},
        {"/top/none.x", nullptr, nullptr},
        {"top/ptr.x", "/top/ptr", "x"},
    };
    for (const Case& c : cases) {
        // Starting from null shows that a failed scan leaves no rest behind.
        const char* rest = nullptr;
        ZvxObj* r = scan_for_ref(root, c.text, &rest);
        EXPECT_EQ(c.ref ? std::string(c.ref) : "NULL", path(r)) << c.text;
        if (c.rest) {
            ASSERT_NE(rest, nullptr) << c.text;
            std::string got = rest;
            // The rest may still begin with the separating dot, so the comparison accepts it with
            // or without one.
            if (!got.empty() && got[0] == '.')
                got.erase(0, 1);
            EXPECT_EQ(got, c.rest) << c.text;
        } else {
            EXPECT_EQ(rest, nullptr) << c.text;
        }
    }
    // An error left by an earlier scan could hide a missing one here, so the state is cleared
    // before the unknown dataset is tried.
    zvxClearError();
    EXPECT_EQ(scan_for_ref(root, "nosuch:/top/ptr", nullptr), nullptr);
    EXPECT_EQ(zvxErrorNumber(), 19);
}

}  // namespace

namespace {

// The elements of an unconstrained array behind an access value come from the objects it
// designates: an object's index range adds the missing "(i)" in order; a range larger
// than the object's value is refused (a damaged or hostile log).
TEST_F(PathexprAccess, UnconstrainedArrayChildrenFromTheObjects)
{
    type_desc& open = newType();
    td_init_array(&open, 0, 0, 0, 0, td_builtin_real());
    open.dir = 0;
    type_desc* access = accessType(&open);
    ZvxObj* p2 = value(top, "p2", access, 1110);
    ZvxObj* all = pathexpr_create(p2, ".all");
    ASSERT_NE(all, nullptr);
    ZvxObj* head = pathexpr_head_of(all);
    // A class set is filed under its type id, but the set behind an access value uses id 0.
    PathexprChildSet* set = pathexpr_find_childset(head, 0);
    ASSERT_NE(set, nullptr);
    auto object = [&](const char* name, int32_t low, int32_t high, int32_t size) {
        type_desc& t = newType();
        // The array is set up with a small range and then overwritten by hand, so that bounds and
        // size can contradict each other for the second object.
        td_init_array(&t, 0, low, low + 1, 1, td_builtin_real());
        t.left.i = t.low.i = low;
        t.right.i = t.high.i = high;
        t.size = size;
        ZvxObj* o = ObjCreateSignal(file, 0, name, 0, nullptr, nullptr, &t, nullptr, 0, 0);
        ObjAppendChild(classes, o);
        return o;
    };
    registry.records[5] = access;
    registry.records[6] = access;
    // Object 5 is consistent: indices 2 to 4 are three reals of 8 bytes, 24 in all. Object 6
    // claims over a billion elements in 16 bytes, and creating children for it would exhaust
    // memory.
    registry.accessObjects[5] = object("o5", 2, 4, 24);
    registry.accessObjects[6] = object("o6", 0, 1000000000, 16);
    ZvxWave* wave = pathexpr_wave(head);
    ASSERT_NE(wave, nullptr);
    // The access value designates object 5 from time 0, object 6 from 10 and nothing from 20,
    // where id 0 stands for null.
    ASSERT_EQ(zvxiWaveAppendIntPair(wave, 0, 0, 5, 0, 0, nullptr), 0);
    ASSERT_EQ(zvxiWaveAppendIntPair(wave, 10, 0, 6, 0, 0, nullptr), 0);
    ASSERT_EQ(zvxiWaveAppendIntPair(wave, 20, 0, 0, 0, 0, nullptr), 0);
    testing::internal::CaptureStderr();
    pathexpr_update_childset(set, 30, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid index range for /top/p2.all\n");
    // Just the three indices of object 5 became children. The refused range of object 6 added none
    // and did not stop the update.
    EXPECT_EQ(names(ObjFirstChildRaw(all)), (std::vector<std::string>{"(2)", "(3)", "(4)"}));
    const type_desc* own = pathexpr_data(all)->privateType;
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->left.i, 2);
    EXPECT_EQ(own->right.i, 4);
    EXPECT_EQ(own->dir, 1);
    EXPECT_EQ(own->size, 24);
    EXPECT_EQ(open.dir, 0);  // the shared type is left alone
    // The set records how far it has been filled, and the repeated call with the same end below
    // adds no second copy of the elements.
    EXPECT_EQ(set->updatedTime, 30);
    // The null interval marks every element "does not exist" from 20.
    for (ZvxObj* c = ObjFirstChildRaw(all); c; c = c->next) {
        ZvxWave* w = pathexpr_wave(c);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->last, nullptr);
        // The last event lies at the end of the update, 30, and not at 20 where the null begins.
        // It carries the hold flag.
        EXPECT_EQ(w->last->time, 30);
        EXPECT_TRUE(w->last->flags & ZVX_EV_HOLD);
    }
    // Updating again up to the same point does nothing.
    pathexpr_update_childset(set, 30, 0);
    EXPECT_EQ(names(ObjFirstChildRaw(all)).size(), 3u);
}

}  // namespace

// The logger: the exact TOC bytes of small designs (regions, source files, type records,
// object records), re-writing after a flush, serial numbers, type ids across files, and
// the registration refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/format/zvx_serial.h"
#include "zvx/reader/zvx_load.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_logger.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_write.h"

namespace {

// Expected TOC bytes, built field by field in the reader's encoding.
struct B {
    // Each method appends to this string and returns the builder, so a record reads as one chain
    // in field order.
    std::string s;
    B& u8(int v)
    {
        s.push_back(static_cast<char>(v & 0xff));
        return *this;
    }
    // Most significant byte first. Negative numbers are passed as their unsigned pattern, so
    // 0xFFFFFFFE stands for -2.
    B& u32(uint32_t v)
    {
        for (int k = 24; k >= 0; k -= 8)
            s.push_back(static_cast<char>((v >> k) & 0xff));
        return *this;
    }
    // The high half goes first, which keeps the byte order of u32 across all eight bytes.
    B& u64(uint64_t v) { return u32(static_cast<uint32_t>(v >> 32)).u32(static_cast<uint32_t>(v)); }
    // The length is one byte without a terminator, so this helper suits only short strings.
    B& text(const std::string& t)
    {
        u8(static_cast<int>(t.size()));
        s += t;
        return *this;
    }
    // Builds the part that region records have in common; callers append what a given type adds,
    // such as the library and unit names of a module.
    B& region(const std::string& name, uint32_t serial, int flags, int type)
    {
        return u8(8).text(name).u32(serial).u8(flags).u8(type);
    }
};

// Turns raw bytes into spaced hex, so that a failed comparison prints something readable instead
// of control characters.
std::string hex(const std::string& s)
{
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
        out.push_back(' ');
    }
    return out;
}

// Nine literals in the order of std_ulogic; their positions 0 to 8 are the bounds that
// logicTypes() expects in the enum record.
const char* kLogic[] = {"U", "X", "0", "1", "Z", "W", "L", "H", "-"};

// Each test gets a temporary directory, an open file with a root and a module "top", and a logger
// whose type map, ids and source file table start empty. Expected ids such as 1 and 2 rely on that
// reset. A test that closes the file itself must set f to null or give it a new file, because
// TearDown closes whatever f still holds.
struct Logger : testing::Test {
    std::string dir;
    ZvxWrtFile* f = nullptr;
    ZvxObj* root = nullptr;
    ZvxObj* top = nullptr;

    void SetUp() override
    {
        unsetenv("ZVX_SN_LOOKUP");
        zvxLoggerStateReset();
        // The logger is installed before the file is created, so that objects created from here on
        // are registered with it.
        zvxLoggerInstall();
        char tmpl[] = "/tmp/zvxlogger.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        f = open("a.zvx");
        ASSERT_NE(f, nullptr);
        root = zvxWrtGetRoot(f);
        top = zvxWrtCreateRegion(root, 20, "top", "work", "top", nullptr);
        ASSERT_NE(top, nullptr);
    }
    void TearDown() override
    {
        if (f) {
            EXPECT_EQ(zvxWrtFileClose(f, 0), 0);
        }
        // The logger stays installed until the file is closed, since closing also writes records
        // that are still waiting.
        zvxLoggerUninstall();
        zvxLoggerStateReset();
        unsetenv("ZVX_SN_LOOKUP");
        EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
    }
    ZvxWrtFile* open(const char* name) { return zvxWrtFileCreate((dir + "/" + name).c_str(), 6, 0); }
    // Runs the logger's flush and answers the bytes it put into the TOC buffer.
    std::string flush(ZvxWrtFile* file = nullptr)
    {
        ZvxWrtFile* fp = file ? file : f;
        ZvxWrtChannel* toc = fp->toc;
        // The cursor is remembered and the bytes between the two positions are the result. This
        // works only while the TOC buffer is not emptied in between, which holds for the small
        // designs used here.
        const unsigned char* before = toc->cursor;
        zvxLoggerFlush(toc);
        return std::string(reinterpret_cast<const char*>(before), static_cast<size_t>(toc->cursor - before));
    }
    // Bytes that zvxiLogType writes for one type (the current channel set to the data).
    std::string typeBytes(const type_desc* td, int32_t* id = nullptr)
    {
        // zvxiLogType() takes only the type, so the channel it works for has to be set beforehand.
        zvxLoggerSetCurrentChannel(f->data);
        ZvxWrtChannel* toc = f->toc;
        const unsigned char* before = toc->cursor;
        // The id is returned even when no bytes are written, which lets callers tell a known type
        // from a new one.
        const int32_t got = zvxiLogType(td);
        if (id)
            *id = got;
        return std::string(reinterpret_cast<const char*>(before), static_cast<size_t>(toc->cursor - before));
    }
    uint32_t data() const { return f->data->number; }
    type_desc* logicVector(int32_t left, int32_t right)
    {
        type_desc* e = zvxWrtTypeEnum(f, 9, kLogic);
        // The width is the distance between the bounds plus one: logicVector(3, 0) has four
        // elements and takes four archive numbers.
        return zvxWrtTypeArray(f, left, right, e);
    }
    // An array gets its id before its element type does, yet the element's record is written
    // first. With fresh ids the array is 1 and the enum 2, and the enum record leads.
    B logicTypes(uint32_t enumId, uint32_t arrayId, int32_t left, int32_t right, const type_desc* array)
    {
        B b;
        // The enum record has no literal count; the bounds 0 and 8 imply the nine texts that
        // follow.
        b.u8(5).u32(enumId).u32(0).u32(8).u8(1).u32(array->u.elem->flags);
        for (const char* l : kLogic)
            b.text(l);
        b.u8(6).u32(arrayId).u32(static_cast<uint32_t>(left)).u32(static_cast<uint32_t>(right));
        b.u8(array->dir).u32(enumId).u32(0xFFFFFFFFu).u8(array->sub_flags).u32(array->flags);
        return b;
    }
};

// Covers a whole flush in order: root, source file, module, types, signals, and one end byte for
// each open region.
TEST_F(Logger, SmallDesignInOrder)
{
    // The module names one source file: it is written (once) before the module's record.
    ZvxRegionInfo* info = ObjGetRegionInfo(top);
    ASSERT_NE(info, nullptr);
    info->files = static_cast<char**>(zvxAlloc(sizeof(char*)));
    static char path[] = "src/top.vhd";
    info->files[0] = path;
    info->fileCount = 1;
    info->duValue1 = 11;
    info->duValue2 = 22;
    info->duValue3 = 33;
    info->duValue4 = 44;
    // The module record expected below still ends in two zero words, although index and line are
    // set here.
    top->fileIndex = 3;
    top->line = 7;

    type_desc* vec = logicVector(3, 0);
    ZvxObj* a = zvxWrtCreateSignal(top, "a", vec, 1, nullptr);
    ZvxObj* b = zvxWrtCreateSignal(top, "b", vec, 0, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_NE(f->toc->flags & ZVXC_DIRTY, 0u) << "registration marks the TOC";
    // Both signals are four elements wide and numbered one after the other, so b starts at an + 4.
    const uint32_t an = zvxWrtGetArchiveNumber(a, 0);
    B want;
    want.region("/", 0, 0, 11);
    want.u8(35).u32(1).text("src/top.vhd").u32(0);
    want.region("top", 0, 0, 6).text("work").text("top").u32(1).u32(1);
    want.u32(11).u32(22).u32(33).u32(44).u32(0).u32(0);
    // The types come out once, just before a, the first signal that uses them; b refers to the
    // vector by id 1 alone.
    want.s += logicTypes(2, 1, 3, 0, vec).s;
    // The last three words are the archive number list: a count of 4, the first number, and a
    // closing 0. The count form suffices because the numbers are consecutive.
    want.u8(10).text("a").u32(0).u32(data()).u32(1).u8(1).u8(0).u32(0).u32(0).u32(4).u32(an).u32(0);
    want.u8(10).text("b").u32(0).u32(data()).u32(1).u8(0).u8(0).u32(0).u32(0).u32(4).u32(an + 4).u32(0);
    // One end byte closes the module and the other closes the root.
    want.u8(9).u8(9);
    EXPECT_EQ(hex(flush()), hex(want.s));
    EXPECT_EQ(zvxLoggerTypeCount(), 2);
    EXPECT_EQ(zvxLoggerSourceFileCount(), 1);
    // The lookup answers the id used in the file record; an unknown path gives 0, so 0 can never
    // be a real id.
    EXPECT_EQ(zvxiSourceFileIdLookup("src/top.vhd"), 1);
    EXPECT_EQ(zvxiSourceFileIdLookup("nowhere.vhd"), 0);
    EXPECT_EQ(flush(), "") << "the tree is dropped after writing";
}

// The first flush empties the list of registered objects. A later object brings back the regions
// on its path, so that a reader can place it, but neither its older siblings nor the types already
// written.
TEST_F(Logger, RegionWrittenAgainWithOnlyNewObjects)
{
    type_desc* vec = logicVector(1, 0);
    ZvxObj* a = zvxWrtCreateSignal(top, "a", vec, 0, nullptr);
    ASSERT_NE(a, nullptr);
    flush();
    ZvxObj* c = zvxWrtCreateSignal(top, "c", vec, 0, nullptr);
    ASSERT_NE(c, nullptr);
    B want;
    want.region("/", 0, 0, 11);
    // With no source files the record stops after the zero count; the four unit values appear only
    // when files are listed.
    want.region("top", 0, 0, 6).text("work").text("top").u32(0);
    want.u8(10).text("c").u32(0).u32(data()).u32(1).u8(0).u8(0).u32(0).u32(0);
    want.u32(2).u32(zvxWrtGetArchiveNumber(c, 0)).u32(0);
    want.u8(9).u8(9);
    EXPECT_EQ(hex(flush()), hex(want.s)) << "second use of a type carries only its id";
}

TEST_F(Logger, ArchiveNumberLists)
{
    type_desc* e = zvxWrtTypeEnum(f, 9, kLogic);
    struct Row {
        std::vector<uint32_t> ans;
        // Numbers that rise by one are stored as count and first number: 5, 6, 7 becomes 3, 5. Any
        // other sequence is stored as the negated count and every number: 5, 9 becomes -2, 5, 9. A
        // falling run such as 7, 6 counts as irregular too.
        std::vector<uint32_t> list;
    } rows[] = {
        {{5, 6, 7}, {3, 5}},
        {{5, 9}, {0xFFFFFFFEu, 5, 9}},
        {{7, 6}, {0xFFFFFFFEu, 7, 6}},
        {{4}, {1, 4}},
    };
    int k = 0;
    for (const Row& r : rows) {
        // The vector is made exactly as wide as the list, for example bounds 2 down to 0 for three
        // numbers.
        type_desc* vec = zvxWrtTypeArray(f, static_cast<int32_t>(r.ans.size()) - 1, 0, e);
        const std::string name = "s" + std::to_string(k++);
        ZvxObj* s = zvxWrtCreateSignalWithArchiveNumbers(top, name.c_str(), vec, 0, nullptr,
                                                         static_cast<int>(r.ans.size()), r.ans.data(), 0);
        ASSERT_NE(s, nullptr);
        const std::string bytes = flush();
        B want;
        want.u8(10).text(name).u32(0).u32(data());
        // The search covers only the fields up to the channel, because the type id that follows
        // differs from row to row.
        const size_t at = bytes.find(want.s);
        ASSERT_NE(at, std::string::npos) << hex(bytes);
        B list;
        for (uint32_t w : r.list)
            list.u32(w);
        list.u32(0).u8(9).u8(9);
        // After the type id, direction, flags and file information (4 + 1 + 1 + 8 bytes).
        EXPECT_EQ(hex(bytes.substr(at + want.s.size() + 14)), hex(list.s)) << name;
    }
}

// The channel in an object record is the one given at registration, not one tied to the signal, so
// the same signal can later be logged through another data channel.
TEST_F(Logger, ObjectsCarryTheirRegistrationChannel)
{
    ZvxWrtChannel* second = zvxiCreateDataChannel(f, ZVXC_NOT_PRIMARY);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->number, f->data->number);
    type_desc* vec = logicVector(0, 0);
    ZvxObj* a = zvxWrtCreateSignal(top, "a", vec, 0, nullptr);
    ZvxObj* b = zvxWrtCreateSignal(top, "b", vec, 0, nullptr);
    ASSERT_TRUE(a && b);
    // Creating the signals has already registered them with the primary channel; this flush clears
    // those entries, so that only the explicit calls below count.
    flush();
    // b again, registered through the second channel.
    zvxLoggerAddObject(second, b);
    // b was added before a, the reverse of their creation order, which lets the last check tell
    // the two orders apart.
    zvxLoggerAddObject(f->data, a);
    const std::string bytes = flush();
    EXPECT_NE(bytes.find(B().u8(10).text("b").u32(0).u32(second->number).s), std::string::npos) << hex(bytes);
    EXPECT_NE(bytes.find(B().u8(10).text("a").u32(0).u32(f->data->number).s), std::string::npos)
        << hex(bytes);
    EXPECT_LT(bytes.find(B().u8(10).text("b").s), bytes.find(B().u8(10).text("a").s)) << "registration order";
}

// Creation registers a signal by itself, so the call to the once form finds an entry already
// waiting. The three calls after it are refused without an error or a record.
TEST_F(Logger, OnceAndRefusals)
{
    type_desc* vec = logicVector(0, 0);
    ZvxObj* a = zvxWrtCreateSignal(top, "a", vec, 0, nullptr);
    ASSERT_NE(a, nullptr);
    zvxLoggerAddObjectOnce(f->data, a);
    zvxLoggerAddObject(f->toc, a);      // not a data channel
    zvxLoggerAddObject(f->data, root);  // no parent
    zvxLoggerAddObject(nullptr, a);
    const std::string bytes = flush();
    const std::string rec = B().u8(10).text("a").s;
    // Finding the record once and then searching from the next byte shows whether there is a
    // second copy.
    const size_t first = bytes.find(rec);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(bytes.find(rec, first + 1), std::string::npos) << "the once form adds nothing twice";
    zvxLoggerAddObject(f->data, a);
    zvxLoggerAddObject(f->data, a);
    const std::string twice = flush();
    EXPECT_NE(twice.find(rec, twice.find(rec) + 1), std::string::npos) << "the plain form adds every time";
}

// A region kind that has no record cannot be entered by a reader, so everything beneath it is left
// out as well, even a block that could be written elsewhere.
TEST_F(Logger, RegionsWithoutRecordDropEverythingBelow)
{
    char shadow[] = "shadow";
    ZvxObj* odd = ObjCreate(top, shadow, 1091, 0, ZVX_CLASS_CONTEXT);
    ASSERT_NE(odd, nullptr);
    ObjAppendChild(top, odd);
    // Creating objects below such a region still succeeds; they are only dropped when the flush
    // writes the tree.
    ZvxObj* inner = zvxWrtCreateRegion(odd, 1020, "blk", nullptr, nullptr, nullptr);
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(zvxWrtCreateSignal(inner, "x", logicVector(0, 0), 0, nullptr), nullptr);
    ASSERT_NE(zvxWrtCreateSignal(top, "y", logicVector(0, 0), 0, nullptr), nullptr);
    const std::string bytes = flush();
    EXPECT_EQ(bytes.find("shadow"), std::string::npos);
    EXPECT_EQ(bytes.find("blk"), std::string::npos);
    EXPECT_EQ(bytes.find(B().u8(10).text("x").s), std::string::npos);
    EXPECT_NE(bytes.find(B().u8(10).text("y").s), std::string::npos);
    // root, top: two region records and two ends.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string("\x09\x09", 2));
}

// Both regions hold nothing but a child of a kind without a record. The class record appears all
// the same, followed at once by its end byte, while a module with nothing writable below it is
// skipped.
TEST_F(Logger, ClassRegionWithoutObjectsAndEmptyModule)
{
    char clsName[] = "cls", hid1[] = "h1", modName[] = "m", hid2[] = "h2", o1[] = "o1", o2[] = "o2";
    ZvxObj* cls = ObjCreate(top, clsName, 66, 0, ZVX_CLASS_CONTEXT);
    ObjAppendChild(top, cls);
    ZvxObj* h1 = ObjCreate(cls, hid1, 72, 0, ZVX_CLASS_CONTEXT);
    ObjAppendChild(cls, h1);
    ZvxObj* m = ObjCreate(top, modName, 20, 0, ZVX_CLASS_CONTEXT);
    ObjAppendChild(top, m);
    ZvxObj* h2 = ObjCreate(m, hid2, 72, 0, ZVX_CLASS_CONTEXT);
    ObjAppendChild(m, h2);
    ZvxObj* x1 = ObjCreate(h1, o1, 1100, 0, ZVX_CLASS_SCALAR_SIGNAL);
    ObjAppendChild(h1, x1);
    ZvxObj* x2 = ObjCreate(h2, o2, 1100, 0, ZVX_CLASS_SCALAR_SIGNAL);
    ObjAppendChild(h2, x2);
    // The objects are built by hand with ObjCreate(), so they have to be registered explicitly for
    // their parents to enter the tree.
    zvxLoggerAddObject(f->data, x1);
    zvxLoggerAddObject(f->data, x2);
    B want;
    want.region("/", 0, 0, 11);
    want.region("top", 0, 0, 6).text("work").text("top").u32(0);
    want.region("cls", 0, 0, 28).u32(0).u32(0).text("").u32(0).u32(0).u8(9);
    want.u8(9).u8(9);
    EXPECT_EQ(hex(flush()), hex(want.s)) << "the class is written empty, the module is not";
}

TEST_F(Logger, SerialNumbersWhenAskedFor)
{
    ASSERT_NE(zvxWrtFileClose(f, 0), 1);
    // The variable is set before the new file is created, and that file's root already carries
    // serial 1. The file from SetUp is closed first, and f then takes the new one, which TearDown
    // closes.
    setenv("ZVX_SN_LOOKUP", "1", 1);
    f = open("sn.zvx");
    ASSERT_NE(f, nullptr);
    root = zvxWrtGetRoot(f);
    top = zvxWrtCreateRegion(root, 20, "top", "work", "top", nullptr);
    type_desc* vec = logicVector(0, 0);
    ZvxObj* a = zvxWrtCreateSignal(top, "a", vec, 0, nullptr);
    ZvxObj* b = zvxWrtCreateSignal(top, "b", vec, 0, nullptr);
    ASSERT_TRUE(a && b);
    // Serials follow creation order, starting with the root. Without the variable the same record
    // fields hold 0, as the other tests expect.
    EXPECT_EQ(zvxSerialOf(f, root), 1);
    EXPECT_EQ(zvxSerialOf(f, top), 2);
    EXPECT_EQ(zvxSerialOf(f, a), 3);
    EXPECT_EQ(zvxSerialOf(f, b), 4);
    const std::string bytes = flush();
    // Position 0 shows that the root record comes first, with nothing ahead of it.
    EXPECT_EQ(bytes.find(B().region("/", 1, 0, 11).s), 0u) << hex(bytes);
    EXPECT_NE(bytes.find(B().region("top", 2, 0, 6).s), std::string::npos);
    EXPECT_NE(bytes.find(B().u8(10).text("a").u32(3).s), std::string::npos);
    EXPECT_NE(bytes.find(B().u8(10).text("b").u32(4).s), std::string::npos);
}

// A process is written as a region of its own. Its variable record leads with channel and archive
// number, unlike signal records, which start with the name.
TEST_F(Logger, ProcessEntryAndVariableRecord)
{
    ZvxObj* p = zvxWrtCreateProcess(top, 1070, "p");
    ASSERT_NE(p, nullptr);
    type_desc* vec = logicVector(1, 0);
    ZvxObj* v = zvxWrtCreateVariable(p, "v", vec, 0, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(ObjAsProcess(p)->firstChild, v);  // a vector variable is a child of its task
    const std::string bytes = flush();
    B want;
    want.region("p", 0, 0, 12);
    want.s += logicTypes(2, 1, 1, 0, vec).s;
    // After the name come the serial, the leaf count of 2 for bounds 1 to 0, and type id 1.
    want.u8(26).u32(data()).u32(zvxWrtGetArchiveNumber(v, 0)).text("v").u32(0).u32(2).u32(1);
    want.u32(static_cast<uint32_t>(v->kind)).u8(0).u32(0).u32(0).u8(9);
    EXPECT_NE(bytes.find(want.s), std::string::npos) << hex(bytes) << "\n" << hex(want.s);
}

// The three forms differ in how they give numbers: a net lists the number of each bit, while a
// register and an event give only their first number. The event has no type at all.
TEST_F(Logger, VerilogNetsRegistersAndEvents)
{
    ZvxObj* n = zvxWrtCreateVerilogSignal(top, "n", zvxWrtTypeNet(f, 2, 0, 0), nullptr);
    ZvxObj* r = zvxWrtCreateVerilogSignal(top, "r", zvxWrtTypeReg(f, 3, 0), nullptr);
    ZvxObj* ev = zvxWrtCreateVerilogSignal(top, "ev", nullptr, nullptr);
    ASSERT_TRUE(n && r && ev);
    const std::string bytes = flush();
    // The net lists its bit numbers last first.
    B net;
    net.u8(23).text("n").u32(0);
    const size_t at = bytes.find(net.s);
    ASSERT_NE(at, std::string::npos) << hex(bytes);
    const uint32_t n0 = zvxWrtGetArchiveNumber(n, 0);
    // Skipping the four bytes of the type id leads to this tail: direction, flags, file
    // information, the count 3, the channel, then the bits from n0 + 2 down to n0 and a closing 0.
    B tail;
    tail.u8(0).u8(0).u32(0).u32(0).u32(3).u32(data()).u32(n0 + 2).u32(n0 + 1).u32(n0).u32(0);
    EXPECT_EQ(hex(bytes.substr(at + net.s.size() + 4, tail.s.size())), hex(tail.s));
    // A register net is token 24: channel and first number lead.
    EXPECT_NE(bytes.find(B().u8(24).u32(data()).u32(zvxWrtGetArchiveNumber(r, 0)).text("r").s),
              std::string::npos);
    EXPECT_NE(bytes.find(B().u8(25).u32(data()).u32(zvxWrtGetArchiveNumber(ev, 0)).text("ev").u32(0).u8(0).s),
              std::string::npos);
}

// An alias has no archive numbers of its own; its record points at the first number of the signal
// it stands for.
TEST_F(Logger, AssertionRecordAndAlias)
{
    ZvxObj* as = zvxWrtCreateAssertion(top, "chk", "a_text");
    ASSERT_NE(as, nullptr);
    type_desc* vec = logicVector(1, 0);
    ZvxObj* s = zvxWrtCreateSignal(top, "s", vec, 0, nullptr);
    ZvxObj* al = zvxWrtCreateSignalAlias(top, s, "al", vec);
    ASSERT_TRUE(s && al);
    const std::string bytes = flush();
    B head;
    head.u8(62).u32(data()).u32(zvxWrtGetArchiveNumber(as, 0)).text("chk").u32(0);
    const size_t at = bytes.find(head.s);
    ASSERT_NE(at, std::string::npos) << hex(bytes);
    // leaf count, type id, file information, flags, text: no object kind in between.
    B tail;
    tail.u32(1);
    const std::string after = bytes.substr(at + head.s.size());
    EXPECT_EQ(after.substr(0, 4), tail.s);
    // Sixteen bytes in, past the leaf count, type id and file information, come one flags byte,
    // one length byte and the six letters of a_text: eight bytes.
    EXPECT_EQ(after.substr(16, 8), B().u8(0).text("a_text").s);
    B alias;
    alias.u8(16).text("al").u32(0).u32(data());
    const size_t ap = bytes.find(alias.s);
    ASSERT_NE(ap, std::string::npos);
    // The skipped bytes are the type id, then direction and flags, then file information. The
    // signal's number follows without a count in front of it.
    EXPECT_EQ(bytes.substr(ap + alias.s.size() + 4 + 2 + 8, 8),
              B().u32(zvxWrtGetArchiveNumber(s, 0)).u32(0).s);
}

// The form of a vector record depends on its storage size as well as its kind: the compact
// register uses code 32, while the one set up by td_init_vector() uses code 18.
TEST_F(Logger, TypeRecordsByKind)
{
    type_desc reg{}, bit{}, wide{}, net{}, real{}, en{};
    // The compact and the plain initializer give the same kind different sizes, and the two
    // assertions below make sure the short form really applies.
    td_init_verilog_vector(&reg, TD_REG, 0, 3, 0);
    td_init_verilog_vector(&bit, TD_BIT, 0, 3, 0);
    ASSERT_LT(reg.size, 8) << "a compact register takes the short form";
    ASSERT_LT(bit.size, 4);
    td_init_vector(&wide, TD_REG, 0, 40, 0);
    td_init_vector(&net, TD_NET, 0, 5, 0);
    td_init_float(&real, 1, 8, -1.5, 2.5, 1);
    // The initializer's kind is replaced so that the real branch is taken; the bounds are then
    // written as their 64-bit patterns.
    real.kind = TD_REAL;
    static const char* lits[] = {"A", "B", "C"};
    // Bounds 2 down to 0 with direction -1, which becomes the byte 0xff. The literals keep their
    // table order and are not reversed.
    td_init_enum(&en, 1, 1, 2, 0, -1, lits);
    struct Row {
        const type_desc* td;
        std::string bytes;
    } rows[] = {
        {&reg, B().u8(32).u32(1).u32(3).u32(0).u32(reg.flags).s},
        {&bit, B().u8(32).u32(2).u32(3).u32(0).u32(bit.flags).s},
        {&wide, B().u8(18).u32(3).u32(40).u32(0).u32(wide.flags).s},
        {&net, B().u8(20).u32(4).u32(5).u32(0).u32(net.flags).s},
        {&real, B().u8(4)
                    .u32(5)
                    .u64(static_cast<uint64_t>(real.left.i64))
                    .u64(static_cast<uint64_t>(real.right.i64))
                    .u32(1)
                    .u32(8)
                    .s},
        {&en, B().u8(5).u32(6).u32(2).u32(0).u8(0xff).u32(1).text("A").text("B").text("C").s},
    };
    // The expected ids 1 to 6 depend on the order of the rows, because each new type takes the
    // next one.
    for (const Row& r : rows)
        EXPECT_EQ(hex(typeBytes(r.td)), hex(r.bytes)) << r.td->kind;
    int32_t id = 0;
    EXPECT_EQ(typeBytes(&reg, &id), "");
    EXPECT_EQ(id, 1);
    // The map compares contents and not addresses, so a copy finds the id of the original and
    // writes nothing. A null type answers 0.
    type_desc copy = reg;
    EXPECT_EQ(typeBytes(&copy, &id), "") << "structurally the same type";
    EXPECT_EQ(id, 1);
    EXPECT_EQ(zvxiLogType(nullptr), 0);
}

// The recursion ends because the access type has its id before the record is visited; when the
// member leads back to it, that id is used instead of descending again.
TEST_F(Logger, SelfReferencingAccessTypeEnds)
{
    // A record whose member is an access to the record itself.
    type_desc acc{}, rec{};
    // Only the address of rec is needed here, so it may be linked before it is filled in.
    td_init_access(&acc, &rec);
    td_member m[1] = {};
    m[0].name = "next";
    m[0].type = &acc;
    td_init_vhdl_record(&rec, 1, 1, m);
    int32_t id = 0;
    const std::string bytes = typeBytes(&acc, &id);
    EXPECT_EQ(id, 1);
    B want;
    // The record holds values of the access type, so the access id is announced first.
    want.u8(78).u32(1);
    want.u8(7).u32(2).u8(rec.sub_flags).u32(rec.flags).u32(1).text("next").u32(1);
    want.u8(30).u32(1).u32(acc.flags).u32(2).u32(0).text("").text("").u32(0).text("");
    EXPECT_EQ(hex(bytes), hex(want.s));
}

TEST_F(Logger, AccessTypeRecords)
{
    // "self" designates itself and carries its registration; "other" carries one too but
    // designates a plain scalar, so only its names are written and no forward record.
    type_desc scalar{}, self{}, other{};
    td_init_scalar(&scalar, 1, 4, 0, 9, 1);
    // One registration is shared by both access types, which shows that only the self-designating
    // one writes it: the other ends with 0 and an empty text.
    ZvxAccessTypeRecord reg{7, "node_t"};
    td_init_access(&self, nullptr);
    // Pointing left at the descriptor itself is what marks the type as designating itself. Its
    // record then has 0 for the designated type id and 1 in the next field.
    self.left.p = &self;
    self.right.p = const_cast<char*>("node");
    self.low.p = top;
    self.high.p = &reg;
    td_init_access(&other, &scalar);
    other.right.p = const_cast<char*>("int_ptr");
    other.high.p = &reg;
    int32_t id = 0;
    B want;
    want.u8(30).u32(1).u32(self.flags).u32(0).u32(1).text("node").text("top").u32(7).text("node_t");
    EXPECT_EQ(hex(typeBytes(&self, &id)), hex(want.s));
    EXPECT_EQ(id, 1);
    B want2;
    // self has id 1 and other takes 2 before its target is visited, so the scalar gets 3, yet its
    // record comes first.
    want2.u8(3).u32(3).u32(0).u32(9).u32(scalar.flags).u32(4);
    want2.u8(30).u32(2).u32(other.flags).u32(3).u32(0).text("int_ptr").text("").u32(0).text("");
    EXPECT_EQ(hex(typeBytes(&other, &id)), hex(want2.s));
    EXPECT_EQ(id, 2);
}

// The two descriptors differ only in the name, which is enough to give them separate ids. A null
// name is written as an empty text.
TEST_F(Logger, VirtualInterfaceRecordsCarryTheName)
{
    type_desc named{}, unnamed{};
    for (type_desc* t : {&named, &unnamed}) {
        t->kind = TD_VINTERFACE;
        t->flags = 0x4005;
        t->size = 4;
        t->dir = 1;
    }
    named.u.p = const_cast<char*>("bus_if");
    B want;
    want.u8(73).u32(1).text("bus_if").u32(0x4005);
    want.u8(73).u32(2).text("").u32(0x4005);
    std::string bytes = typeBytes(&named);
    bytes += typeBytes(&unnamed);
    EXPECT_EQ(hex(bytes), hex(want.s));
}

// Takes the self-designating type through a full cycle: written by closing the file, then rebuilt
// by the reader, with the registration handed over through the hook.
TEST_F(Logger, SelfDesignatingAccessTypeLoadsBack)
{
    type_desc self{};
    ZvxAccessTypeRecord reg{7, "node_t"};
    td_init_access(&self, nullptr);
    self.left.p = &self;
    self.right.p = const_cast<char*>("node");
    self.high.p = &reg;
    ASSERT_NE(zvxWrtCreateVariable(top, "p", &self, 0, nullptr), nullptr);
    ASSERT_EQ(zvxWrtFileClose(f, 0), 0);
    // The file is already closed, and a null f keeps TearDown from closing it a second time.
    f = nullptr;

    // The hook is a plain function pointer, so its lambda cannot capture anything; static storage
    // lets it reach the vector. Clearing it keeps entries of an earlier run in the same process
    // out of the comparison.
    static std::vector<std::pair<int32_t, std::string>> registered;
    registered.clear();
    zvxSymbolLoaderRegister();
    zvxiReaderHooks()->registerResolvedType = [](ZvxFile*, type_desc*, int32_t typeId, const char* name) {
        registered.emplace_back(typeId, name ? name : "");
    };
    ZvxFile* file = nullptr;
    const int r = zvxiFileOpen((dir + "/a.zvx").c_str(), "back", &file, 2, 0, nullptr);
    EXPECT_EQ(r, 0) << zvxLastErrorText();
    if (r == 0 && file) {
        const type_desc* acc = nullptr;
        for (int32_t i = 0; i < file->typeArraySize; ++i)
            if (file->types[i].kind == TD_ACCESS)
                acc = &file->types[i];
        ASSERT_NE(acc, nullptr);
        // The pointer must lead to the reader's own descriptor, so the comparison is with acc and
        // not with the writer's self.
        EXPECT_EQ(acc->left.p, acc) << "designates itself";
        EXPECT_STREQ(static_cast<const char*>(acc->right.p), "node");
    }
    EXPECT_EQ(registered, (std::vector<std::pair<int32_t, std::string>>{{7, "node_t"}}));
    if (file)
        zvxiFileDestroy(file);
    // The reader's hooks are shared by the process, so they are put back before other tests open
    // files.
    zvxiReaderHooksReset();
    zvxSymbolLoaderReset();
}

TEST_F(Logger, RecordOfMoreThanAHundredMembers)
{
    std::vector<std::string> names;
    std::vector<const char*> np;
    std::vector<type_desc*> types;
    type_desc* e = zvxWrtTypeEnum(f, 9, kLogic);
    for (int i = 0; i < 101; ++i)
        names.push_back("m" + std::to_string(i));
    // The pointers are taken only after names is complete. Growing that vector moves its strings,
    // and pointers to short ones would no longer be valid.
    for (auto& n : names) {
        np.push_back(n.c_str());
        types.push_back(e);
    }
    type_desc* rec = zvxWrtTypeRecord(f, 101, np.data(), types.data());
    ASSERT_NE(rec, nullptr);
    int32_t id = 0;
    const std::string bytes = typeBytes(rec, &id);
    EXPECT_EQ(id, 1);
    B want;
    // All 101 members share one enum, so its record appears once with id 2, ahead of the record
    // type, which already holds id 1.
    want.u8(5).u32(2).u32(0).u32(8).u8(1).u32(e->flags);
    for (const char* l : kLogic)
        want.text(l);
    want.u8(7).u32(1).u8(rec->sub_flags).u32(rec->flags).u32(101);
    for (auto& n : names)
        want.text(n).u32(2);
    EXPECT_EQ(hex(bytes), hex(want.s));
}

// Closing a file discards the map from types to ids but not the counter. The equal vector and enum
// in the second file are therefore written again, as 3 and 4.
TEST_F(Logger, TypeIdsGoOnAcrossFiles)
{
    ASSERT_NE(zvxWrtCreateSignal(top, "a", logicVector(1, 0), 0, nullptr), nullptr);
    ASSERT_EQ(zvxWrtFileClose(f, 0), 0);
    f = nullptr;
    EXPECT_EQ(zvxLoggerTypeCount(), 2);
    ZvxWrtFile* g = open("b.zvx");
    ASSERT_NE(g, nullptr);
    ZvxObj* t2 = zvxWrtCreateRegion(zvxWrtGetRoot(g), 20, "top", "work", "top", nullptr);
    type_desc* e = zvxWrtTypeEnum(g, 9, kLogic);
    ZvxObj* s = zvxWrtCreateSignal(t2, "s", zvxWrtTypeArray(g, 1, 0, e), 0, nullptr);
    ASSERT_NE(s, nullptr);
    // The helper looks at f by default, which is null at this point, so the second file has to be
    // passed.
    const std::string bytes = flush(g);
    EXPECT_NE(bytes.find(B().u8(6).u32(3).s), std::string::npos) << "the map is new, the ids go on";
    EXPECT_NE(bytes.find(B().u8(5).u32(4).s), std::string::npos);
    ASSERT_EQ(zvxWrtFileClose(g, 0), 0);
    // The second file's header counts the first file's types too.
    const int fd = ::open((dir + "/b.zvx").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    unsigned char h[46];
    ASSERT_EQ(pread(fd, h, sizeof h, 0), 46);
    ::close(fd);
    // The count lies in bytes 22 to 25, most significant first: two types from each file make 4.
    EXPECT_EQ((h[22] << 24) | (h[23] << 16) | (h[24] << 8) | h[25], 4);
}

TEST_F(Logger, VerilogEnumLiteralWords)
{
    // Four-state: W pairs per literal; two-state: W words; W from the bound span.
    type_desc base{};
    td_init_vector(&base, TD_REG, 0, 3, 0);
    // Each row is the pair of words of one four-state literal. The bounds 3 to 0 span 4 bits, so
    // one word per half is enough: A gives 1 and 0, B gives 2 and 1.
    uint32_t vals[2][2] = {{1, 0}, {2, 1}};
    // The list ends with a null entry that is not part of the count of 2.
    td_vl_literal lits[3] = {{"A", vals[0]}, {"B", vals[1]}, {nullptr, nullptr}};
    td_vl_enum_info info{lits, &base, nullptr, 2};
    type_desc en{};
    en.kind = TD_VL_ENUM;
    en.left.i = en.high.i = 3;
    en.right.i = en.low.i = 0;
    en.size = 8;
    en.dir = -1;
    en.flags = 0x40009;
    en.u.p = &info;
    type_desc two = en;
    // The flags differ from the first type only in bit 0x20, and with it set a literal writes just
    // its first word: 1 for A, 2 for B.
    two.flags = 0x40029;
    int32_t id = 0;
    const std::string four = typeBytes(&en, &id);
    B want;
    want.u8(18).u32(2).u32(3).u32(0).u32(base.flags);
    want.u8(31).u32(1).u32(3).u32(0).u32(0x40009).u32(2).u32(2);
    want.text("A").u32(1).u32(0).text("B").u32(2).u32(1);
    EXPECT_EQ(hex(four), hex(want.s));
    // The base vector is known by now, so this type refers to it as id 2, and its own id is 3.
    B want2;
    want2.u8(31).u32(3).u32(3).u32(0).u32(0x40029).u32(2).u32(2).text("A").u32(1).text("B").u32(2);
    EXPECT_EQ(hex(typeBytes(&two)), hex(want2.s));
}

TEST_F(Logger, StreamRecordsThroughTheTransactionGetters)
{
    // The getters below are function pointers whose lambdas cannot capture, so what they return
    // has to live in static storage.
    static type_desc* streamType = nullptr;
    static const uint32_t streamAns[3] = {40, 41, 45};
    streamType = logicVector(0, 0);
    char name[] = "str";
    ZvxObj* s = ObjCreate(top, name, 1605, 0, ZVX_CLASS_COMPOUND_SIGNAL);
    ASSERT_NE(s, nullptr);
    ObjAppendChild(top, s);
    zvxLoggerAddObject(f->data, s);
    // The flush drops the registration even though nothing was written, which is why the stream is
    // added again once the getters are set.
    EXPECT_EQ(flush().find("str"), std::string::npos) << "no getters: no stream record";
    ZvxLoggerStreamHooks* h = zvxLoggerStreamHooks();
    h->interest = [](ZvxObj*) { return int32_t{3}; };
    h->kindText = [](ZvxObj*) { return "Stream"; };
    h->type = [](ZvxObj*) { return static_cast<const type_desc*>(streamType); };
    h->numANs = [](ZvxObj*) { return int32_t{3}; };
    h->ans = [](ZvxObj*) { return streamAns; };
    zvxLoggerAddObject(f->data, s);
    const std::string bytes = flush();
    *h = ZvxLoggerStreamHooks{};
    B want;
    want.u8(46).u8(0).text("str").u32(0).u32(0).u32(0).u32(3).u32(1605).text("Stream").u32(1).u32(data());
    // The three numbers are listed one by one behind a positive count although 45 breaks the run;
    // the negated count of signal lists is not used here.
    want.u32(3).u32(40).u32(41).u32(45).u8(9);
    EXPECT_NE(bytes.find(want.s), std::string::npos) << hex(bytes);
}

TEST_F(Logger, NamesFlagsAndSourceFileValues)
{
    // Flags byte: 0x40 -> bit 0 always, 0x20000 -> bit 1 for tasks and functions only.
    ZvxObj* task = zvxWrtCreateRegion(top, 504, "t", nullptr, nullptr, nullptr);
    ZvxObj* blk = zvxWrtCreateRegion(top, 1020, "b", nullptr, nullptr, nullptr);
    ASSERT_TRUE(task && blk);
    // The task has both bits and yields the flags byte 1 + 2 = 3. The block has only 0x20000,
    // which does not count for its kind, and yields 0.
    task->flags |= 0x40 | 0x20000;
    blk->flags |= 0x20000;
    type_desc* vec = logicVector(0, 0);
    ZvxObj* a = zvxWrtCreateSignal(task, "a", vec, 0, nullptr);
    ZvxObj* e = zvxWrtCreateSignal(blk, "e", vec, 0, nullptr);
    ASSERT_TRUE(a && e);
    // An escaped name is written plain; a NULL name as "<NULL>".
    zvxFree(e->name);
    e->name = zvxStrdup("\\e+1\\");
    a->flags |= 0x40;
    ZvxObj* p = zvxWrtCreateProcess(top, 1070, "p");
    ZvxObj* v = zvxWrtCreateVariable(p, "v", vec, 0, nullptr);
    ASSERT_TRUE(p && v);
    zvxFree(v->name);
    v->name = zvxStrdup("\\v\\");
    ZvxObj* n = zvxWrtCreateSignal(top, "n", vec, 0, nullptr);
    ASSERT_NE(n, nullptr);
    zvxFree(n->name);
    n->name = nullptr;
    // A source file entered with a value keeps it in its record.
    EXPECT_EQ(zvxiSourceFileId(f, "lib.v", 77), 1);
    // The path is already known, so its id comes back and the value 5 is ignored; the record below
    // still carries 77.
    EXPECT_EQ(zvxiSourceFileId(f, "lib.v", 5), 1);
    ZvxRegionInfo* info = ObjGetRegionInfo(top);
    info->files = static_cast<char**>(zvxAlloc(sizeof(char*)));
    static char lib[] = "lib.v";
    info->files[0] = lib;
    info->fileCount = 1;
    const std::string bytes = flush();
    EXPECT_NE(bytes.find(B().u8(35).u32(1).text("lib.v").u32(77).s), std::string::npos) << hex(bytes);
    EXPECT_NE(bytes.find(B().region("t", 0, 3, 7).s), std::string::npos) << hex(bytes);
    EXPECT_NE(bytes.find(B().region("b", 0, 0, 4).s), std::string::npos);
    EXPECT_NE(bytes.find(B().u8(10).text("e+1").s), std::string::npos) << "escaped name written plain";
    EXPECT_NE(bytes.find(B().u8(10).text("<NULL>").s), std::string::npos);
    // Token 26 takes the raw name.
    EXPECT_NE(bytes.find(B().text("\\v\\").u32(0).u32(1).s), std::string::npos) << hex(bytes);
    const size_t at = bytes.find(B().u8(10).text("a").s);
    ASSERT_NE(at, std::string::npos);
    // The offset skips token, length and letter (3), serial (4), channel (4), type id (4) and
    // direction (1).
    EXPECT_EQ(static_cast<unsigned char>(bytes[at + 3 + 4 + 4 + 4 + 1]), 1u) << "flags byte of a";
}

// Type identity of the type map: the fields in their order; record types are one type only
// when they share their member table; a non-C access type is itself alone.
TEST(ZvxTypeIdentity, CompareOrder)
{
    type_desc i8{}, i8b{}, i16{}, down{};
    td_init_scalar(&i8, 0, 1, 0, 255, 1);
    td_init_scalar(&i8b, 0, 1, 0, 255, 1);
    td_init_scalar(&i16, 0, 2, 0, 255, 1);
    td_init_scalar(&down, 0, 1, 255, 0, -1);
    // Separate tables with equal texts show that literals are compared by content and not by
    // address.
    const char* litsA[3] = {"a", "b", "c"};
    const char* litsB[3] = {"a", "b", "c"};
    const char* litsC[3] = {"a", "b", "d"};
    type_desc ea{}, eb{}, ec{};
    td_init_enum(&ea, 0, 1, 0, 2, 1, litsA);
    td_init_enum(&eb, 0, 1, 0, 2, 1, litsB);
    td_init_enum(&ec, 0, 1, 0, 2, 1, litsC);
    td_member shared[1] = {{"m", 0, &i8, 0, 0}};
    // Equal in content to the table above but at another address, which is enough to make the
    // record types differ.
    td_member copy[1] = {{"m", 0, &i8, 0, 0}};
    type_desc ra{}, rb{}, rc{};
    td_init_vhdl_record(&ra, 0, 1, shared);
    td_init_vhdl_record(&rb, 0, 1, shared);
    td_init_vhdl_record(&rc, 0, 1, copy);
    type_desc aa{}, ab{};
    td_init_access(&aa, &i8);
    td_init_access(&ab, &i8);
    struct Row {
        const char* what;
        const type_desc* a;
        const type_desc* b;
        bool equal;
    };
    const Row rows[] = {
        {"same address", &i8, &i8, true},
        {"equal scalars", &i8, &i8b, true},
        {"value size differs", &i8, &i16, false},
        {"direction differs", &i8, &down, false},
        {"equal literal texts in two tables", &ea, &eb, true},
        {"a literal differs", &ea, &ec, false},
        {"records sharing a member table", &ra, &rb, true},
        {"records with equal members apart", &ra, &rc, false},
        {"two equal access types", &aa, &ab, false},
        {"kind differs", &i8, &ea, false},
        {"null against a type", nullptr, &i8, false},
    };
    for (const Row& r : rows) {
        // Each pair is compared both ways round, including the one with a null, so every row also
        // tests the order.
        const int ab1 = zvxTypeCompare(r.a, r.b);
        const int ba = zvxTypeCompare(r.b, r.a);
        EXPECT_EQ(ab1 == 0, r.equal) << r.what;
        EXPECT_EQ(ab1<0, ba> 0) << r.what << ": the order must be antisymmetric";
    }
}

}  // namespace

TEST_F(Logger, AllocationsAreTracedWhenAsked)
{
    char name[] = "/tmp/zvxlogtrace.XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    FILE* trace = fdopen(fd, "w+");
    ASSERT_NE(trace, nullptr);
    zvxiSetTrace(1, trace);
    // The result is kept in a variable, not asserted at once, so that a failure cannot leave the
    // trace switched on and pointing at this stream.
    const bool made = zvxWrtCreateSignal(top, "a", logicVector(1, 0), 0, nullptr) != nullptr;
    zvxiSetTrace(0, nullptr);
    // The same stream is used for writing and then reading, and C requires a flush or a reposition
    // between the two.
    std::fflush(trace);
    std::rewind(trace);
    std::vector<std::string> lines;
    char buf[256];
    // The trace may hold other kinds of output, so only entries with the nine-character logalloc
    // tag are collected.
    while (std::fgets(buf, sizeof buf, trace))
        if (std::strncmp(buf, "logalloc ", 9) == 0)
            lines.emplace_back(buf);
    std::fclose(trace);
    std::remove(name);
    ASSERT_TRUE(made);
    ASSERT_FALSE(lines.empty());
    for (const std::string& l : lines) {
        long size = 0;
        char src[64] = {};
        int line = 0;
        // The limit of 63 characters leaves room for the terminator in src. Reading the source as
        // one word also skips the padding in front of it.
        ASSERT_EQ(std::sscanf(l.c_str(), "logalloc %ld %63s %d", &size, src, &line), 3) << l;
        EXPECT_GT(size, 0) << l;
        EXPECT_STREQ(src, "src/zvx/writer/zvx_logger") << l;
        EXPECT_GT(line, 0) << l;
        // size field 8 wide, source 35 wide right-aligned, line 6 wide
        EXPECT_EQ(l.size(), std::string("logalloc ").size() + 8 + 1 + 35 + 1 + 6 + 1) << l;
    }
    // Without the trace nothing is printed (the stream is gone; a write would crash).
    ASSERT_NE(zvxWrtCreateSignal(top, "b", logicVector(1, 0), 0, nullptr), nullptr);
}

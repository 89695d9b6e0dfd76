// The meta channel: element bytes through a buffer, the database's write (names, then
// records and links, then the end byte; nothing twice), and a writer file whose meta
// channel is read back into a database with the same serial numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_serial.h"
#include "zvx/format/zvx_toc.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_meta.h"
#include "zvx/reader/zvx_meta_internal.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_logger.h"
#include "zvx/writer/zvx_meta_write.h"
#include "zvx/writer/zvx_write.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds the dump that expected byte strings are compared with: two lowercase digits per byte,
// high half first, so 0x3c gives "3c". The elements are unsigned, so c >> 4 stays within 0 to 15
// and is a valid index into digits.
std::string hex(const Bytes& b)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Gives the text part of an expected element, with no length and no terminator: "ab" becomes
// "6162".
std::string hexText(const std::string& s) { return hex(Bytes(s.begin(), s.end())); }

// Serial numbers the tests hand out for symbols.
std::map<const ZvxObj*, int32_t>& serialTable()
{
    // One table shared by testSerialOf and the tests. The keys are symbol addresses, so both
    // fixtures clear it around each test; a leftover entry could otherwise match a new symbol
    // allocated at the same address.
    static std::map<const ZvxObj*, int32_t> t;
    return t;
}

// Stands in for the file's serial table through the serialOf seam. A symbol that is not listed
// gets 0, the value the writer puts out for an unknown symbol; find is used so that asking does
// not add an entry.
int32_t testSerialOf(void*, ZvxObj* sym)
{
    auto it = serialTable().find(sym);
    return it == serialTable().end() ? 0 : it->second;
}

/// A database over a reader file record, with loose symbols registered to it.
struct ZvxMetaBytes : testing::Test {
    ZvxFile* file = nullptr;
    // Also reachable through file->metaData, which is what TearDown uses to destroy it.
    ZvxMetaData* db = nullptr;
    // Owned by the fixture: these symbols have no parent region, so no tree releases them.
    std::vector<ZvxObj*> syms;

    void SetUp() override
    {
        zvxMetaStateReset();
        serialTable().clear();
        zvxMetaSeams()->serialOf = testSerialOf;
        file = zvxiFileCreate("meta", 2);
        ASSERT_NE(file, nullptr);
        db = zvxMetaDataGet(file);
        ASSERT_NE(db, nullptr);
    }
    void TearDown() override
    {
        // The database hangs on the file record, so it has to go while that record still exists.
        // The symbols follow last, because references in the database point at them.
        if (file->metaData)
            zvxMetaDataDestroy(static_cast<ZvxMetaData*>(file->metaData));
        zvxiFileDestroy(file);
        for (ZvxObj* s : syms)
            ObjRelease(s);
        serialTable().clear();
        zvxMetaStateReset();
    }
    // Makes a loose symbol tied to the fixture's file by registration, which matters because
    // zvxMetaSymbolRef is given a symbol but no database. Serial 0 leaves the symbol out of the
    // table, so it is written as unknown.
    ZvxObj* symbol(const char* name, int32_t serial)
    {
        ZvxObj* s = ObjCreate(nullptr, const_cast<char*>(name), 0, 0, ZVX_CLASS_SCALAR_SIGNAL);
        syms.push_back(s);
        zvxMetaRegisterWriterSymbol(file, s);
        if (serial)
            serialTable()[s] = serial;
        return s;
    }
    // Each call starts with an empty buffer, so a second call shows just what the first one had
    // not yet written. It also expects the write to succeed; a test of a failing write has to call
    // zvxMetaDataWriteTo itself.
    std::string written()
    {
        Bytes out;
        ZvxMetaSink sink = zvxMetaBufferSink(&out);
        EXPECT_EQ(zvxMetaDataWriteTo(db, &sink), 0);
        return hex(out);
    }
};

TEST_F(ZvxMetaBytes, NameElementsAndTextLengths)
{
    struct Case {
        std::string text;
        // Passes nullptr in place of text, to show that null and empty text give the same bytes.
        bool null;
        int32_t id;
        std::string bytes;
    };
    // These lengths sit on both sides of the limit of the one-byte length. 254 still fits as fe,
    // while 255 is taken by the marker ff, which is followed by a four-byte length: 255 becomes
    // ff000000ff and 300 becomes ff0000012c.
    const std::string t254(254, 'x'), t255(255, 'y'), t300(300, 'z');
    // A name element is the token 3c, the text length, the text and a four-byte id, high byte
    // first. The id 0x01020304 makes the byte order visible.
    const Case cases[] = {
        {"ab", false, 3, "3c02" + hexText("ab") + "00000003"},
        {"", true, 1,
         "3c00"
         "00000001"},
        {"", false, 0x01020304,
         "3c00"
         "01020304"},
        {t254, false, 2, "3cfe" + hexText(t254) + "00000002"},
        {t255, false, 2, "3cff000000ff" + hexText(t255) + "00000002"},
        {t300, false, 2, "3cff0000012c" + hexText(t300) + "00000002"},
    };
    for (const Case& c : cases) {
        Bytes out;
        ZvxMetaSink sink = zvxMetaBufferSink(&out);
        EXPECT_EQ(zvxMetaWriteName(&sink, c.null ? nullptr : c.text.c_str(), c.id), 0);
        EXPECT_EQ(hex(out), c.bytes) << c.text.size();
    }
    Bytes out;
    ZvxMetaSink sink = zvxMetaBufferSink(&out);
    EXPECT_EQ(zvxMetaWriteEnd(&sink), 0);
    EXPECT_EQ(hex(out), "1c");
    EXPECT_EQ(zvxMetaWriteEnd(nullptr), ZVX_META_NULL_HANDLE);
    EXPECT_STREQ(zvxMetaErrorFile(), "../../src/ostrel/zvxMetaWrite");
}

TEST_F(ZvxMetaBytes, RecordWithEveryValueKind)
{
    ZvxObj* a = symbol("a", 7);
    // Without a serial number, this symbol has to come out as a zero word and still count as a
    // value of its field.
    ZvxObj* unknown = symbol("u", 0);
    ZvxMetaRecord* r = zvxMetaRecordCreate(db, "r");
    int32_t ints[] = {-2, 7};
    double reals[] = {1.5};
    int64_t times[] = {5};
    // The null entry is written as a text of length 0, the single byte 00, so the value count
    // stays 2.
    const char* texts[] = {"hi", nullptr};
    ZvxObj* objs[] = {a, unknown};
    ASSERT_NE(zvxMetaFieldCreate(r, "i", ZVX_META_VALUE_KIND_INTEGER, 2, ints), nullptr);
    ASSERT_NE(zvxMetaFieldCreate(r, "d", ZVX_META_VALUE_KIND_REAL, 1, reals), nullptr);
    ASSERT_NE(zvxMetaFieldCreate(r, "t", ZVX_META_VALUE_KIND_TIME, 1, times), nullptr);
    ASSERT_NE(zvxMetaFieldCreate(r, "s", ZVX_META_VALUE_KIND_STRING, 2, texts), nullptr);
    ASSERT_NE(zvxMetaFieldCreate(r, "y", ZVX_META_VALUE_KIND_SYMBOL, 2, objs), nullptr);
    // Names get ids in order of first use, starting with the record's own: r is 1, then i, d, t, s
    // and y are 2 to 6. They all precede the record because the record refers to them by id alone.
    const std::string names =
        "3c0172"
        "00000001"
        "3c0169"
        "00000002"
        "3c0164"
        "00000003"
        "3c0174"
        "00000004"
        "3c0173"
        "00000005"
        "3c0179"
        "00000006";
    // Token 44, name id, serial and field count come first. A field is then its kind byte, name
    // id, value count and values: -2 is fffffffe, the real 1.5 is its eight-byte IEEE pattern
    // 3ff8000000000000, and the time 5 also takes eight bytes. Texts carry their own length
    // (026869 is "hi"), and symbols are written as serial numbers.
    const std::string record =
        "44"
        "00000001"
        "00000001"
        "00000005"
        "01"
        "00000002"
        "00000002"
        "fffffffe"
        "00000007"
        "02"
        "00000003"
        "00000001"
        "3ff8000000000000"
        "06"
        "00000004"
        "00000001"
        "0000000000000005"
        "04"
        "00000005"
        "00000002"
        "026869"
        "00"
        "05"
        "00000006"
        "00000002"
        "00000007"
        "00000000";
    EXPECT_EQ(written(), names + record + "1c");
    // Written names and objects are not written again; new ones are.
    EXPECT_EQ(written(), "1c");
    // The name "r" already has id 1 and has been written, so no name element appears this time.
    // The serial still advances, giving a second record with the same name and no fields.
    ZvxMetaRecord* r2 = zvxMetaRecordCreate(db, "r");
    EXPECT_EQ(zvxMetaRecordId(r2), 2);
    EXPECT_EQ(written(),
              "44"
              "00000001"
              "00000002"
              "00000000"
              "1c");
}

TEST_F(ZvxMetaBytes, LinksAndReferences)
{
    ZvxObj* a = symbol("a", 1);
    // A serial with a nonzero high byte shows that all four bytes are written, and in which order.
    ZvxObj* b = symbol("b", 0x01000002);
    ZvxObj* lost = symbol("lost", 0);
    ZvxMetaRecord* r = zvxMetaRecordCreate(db, "r");      // name 1, serial 1
    ZvxMetaSymbolRef* ra = zvxMetaSymbolRef(a, "[ 3 ]");  // name 2
    ZvxMetaSymbolRef* rb = zvxMetaSymbolRef(b, nullptr);
    ZvxMetaSymbolRef* rl = zvxMetaSymbolRef(lost, ".f");  // name 3
    ZvxMetaSymbolRef* targets[] = {ra, rl, rb};
    // Sub-paths are numbered as names too, so "l" gets id 4 after "r", "[ 3 ]" and ".f". Records
    // and links draw serials from one sequence, which is why this first link has serial 2.
    ASSERT_NE(zvxMetaLinkCreateFromRecord(db, "l", 0, r, 3, targets), nullptr);   // name 4, serial 2
    ASSERT_NE(zvxMetaLinkCreateFromSymbol(db, "l", 0, rb, 1, targets), nullptr);  // serial 3
    const std::string names =
        "3c0172"
        "00000001"
        "3c055b2033205d"
        "00000002"
        "3c022e66"
        "00000003"
        "3c016c"
        "00000004";
    const std::string rec =
        "44"
        "00000001"
        "00000001"
        "00000000";
    // Kind 01 is a link from a record: name 4, serial 2, record serial 1, a zero source reference,
    // then three targets in the order given. A reference is a symbol serial followed by a sub-path
    // name id. The target for "lost" becomes a zero pair, sub-path included, although the name
    // ".f" was written; it keeps its place so that the count of 3 holds.
    const std::string link1 =
        "45"
        "01"
        "00000004"
        "00000002"
        "00000001"
        "0000000000000000"
        "00000003"
        "00000001"
        "00000002"
        "0000000000000000"
        "01000002"
        "00000000";
    // Kind 02 is a link from a symbol, so the record serial is 0 and the source pair is filled
    // with b's serial and no sub-path. The count passed was 1, so just the first entry of targets
    // is used.
    const std::string link2 =
        "45"
        "02"
        "00000004"
        "00000003"
        "00000000"
        "01000002"
        "00000000"
        "00000001"
        "00000001"
        "00000002";
    EXPECT_EQ(written(), names + rec + link1 + link2 + "1c");

    Bytes out;
    ZvxMetaSink sink = zvxMetaBufferSink(&out);
    EXPECT_EQ(zvxMetaWriteSymbolRef(&sink, ra), 0);
    EXPECT_EQ(zvxMetaWriteSymbolRef(&sink, nullptr), 0);
    // A symbol passed where a reference is expected is written as a zero pair and is not an error,
    // the same result as for null.
    EXPECT_EQ(zvxMetaWriteSymbolRef(&sink, reinterpret_cast<ZvxMetaSymbolRef*>(a)), 0);
    EXPECT_EQ(hex(out),
              "00000001"
              "00000002"
              "0000000000000000"
              "0000000000000000");
}

TEST_F(ZvxMetaBytes, BadElementsAreSkippedAndReported)
{
    ZvxMetaRecord* good = zvxMetaRecordCreate(db, "good");  // name 1
    int32_t v = 3;
    ZvxMetaField* f1 = zvxMetaFieldCreate(good, "f", 1, 1, &v);  // name 2
    ZvxMetaField* f2 = zvxMetaFieldCreate(good, "g", 1, 1, &v);  // name 3
    ZvxMetaRecord* nameless = zvxMetaRecordCreate(db, "gone");   // name 4
    ASSERT_TRUE(good && f1 && f2 && nameless);
    // Kind 9 has no encoding, so this field has to be left out while its neighbour g is still
    // written.
    f1->valueKind = 9;  // as if the block had been overwritten
    nameless->nameId = 0;
    Bytes out;
    ZvxMetaSink sink = zvxMetaBufferSink(&out);
    zvxMetaErrorReset();
    // The write goes on after an error and returns the first one, from field f, while
    // zvxMetaErrorCode holds the last one, from the nameless record.
    EXPECT_EQ(zvxMetaDataWriteTo(db, &sink), ZVX_META_UNKNOWN_VALUE_KIND);
    EXPECT_EQ(zvxMetaErrorCode(), ZVX_META_INTERNAL_ERROR);  // the nameless record came last
    EXPECT_STREQ(zvxMetaErrorFile(), "../../src/ostrel/zvxMetaWrite");
    // The name "gone" is still written, because names go out in their own pass before the records
    // that use them.
    const std::string names = "3c04" + hexText("good") +
                              "00000001"
                              "3c0166"
                              "00000002"
                              "3c0167"
                              "00000003"
                              "3c04" +
                              hexText("gone") + "00000004";
    // The field count is 1 although the record holds two fields: it has to match the fields that
    // follow, or a reader would take the end byte for the start of another field. The nameless
    // record leaves no bytes at all.
    EXPECT_EQ(hex(out), names +
                            "44"
                            "00000001"
                            "00000001"
                            "00000001"
                            "01"
                            "00000003"
                            "00000001"
                            "00000003"
                            "1c");
    EXPECT_EQ(nameless->filePending, 1);  // still waiting
    f1->valueKind = 1;                    // restored for the release

    // Only a file being written has a meta channel.
    EXPECT_EQ(zvxMetaDataWrite(db), ZVX_META_NO_LOG_FILE);
    EXPECT_EQ(zvxMetaDataWrite(nullptr), ZVX_META_NULL_HANDLE);
    EXPECT_EQ(zvxMetaDataWriteTo(db, nullptr), ZVX_META_NULL_HANDLE);
}

// ---- A writer file and its read-back ---------------------------------------------------------

// The read-back side: rebuilds the database from the meta channel with the database's
// own operations, as the symbol loader does, resolving serial numbers through a table.
std::map<int32_t, ZvxObj*>& readerSymbols()
{
    // Maps a serial number to the reader's symbol. It is shared because the rebuild hook receives
    // nothing but the file, and it has to be filled before the meta channel is read.
    static std::map<int32_t, ZvxObj*> t;
    return t;
}

// Reverses the writer's text form: a length byte up to 254 stands for itself, and 255 announces a
// 32-bit length. The bytes ff0000012c therefore lead to 300 bytes of text. Returns false when the
// channel ends early or the long length is negative.
bool readText(ZvxFile* f, std::string* out)
{
    uint8_t n8 = 0;
    if (!zvxiTocByte(f, &n8))
        return false;
    int64_t n = n8;
    if (n8 == 255) {
        int32_t n32 = 0;
        if (!zvxiTocI32(f, &n32) || n32 < 0)
            return false;
        n = n32;
    }
    out->clear();
    for (int64_t i = 0; i < n; ++i) {
        uint8_t c = 0;
        if (!zvxiTocByte(f, &c))
            return false;
        out->push_back(static_cast<char>(c));
    }
    return true;
}

// Reads both words before looking at the serial, so a zero pair still consumes its eight bytes and
// the next element starts in the right place. A result of nullptr means either a zero reference or
// a failed read.
ZvxMetaSymbolRef* readRef(ZvxFile* f, ZvxMetaData* db)
{
    int32_t serial = 0, sub = 0;
    if (!zvxiTocI32(f, &serial) || !zvxiTocI32(f, &sub) || !serial)
        return nullptr;
    return zvxMetaSymbolRef(readerSymbols()[serial], sub ? zvxMetaNameOfId(db, sub) : nullptr);
}

// Replays the channel element by element until the end byte 28 (0x1c) and returns 0 there. The
// other results tell where it stopped: 1 for a short read, 2 for a name, 3 for a record, 4 for a
// field, 5 for a link and 6 for an unknown token.
int rebuild(ZvxFile* f)
{
    // The database has to be attached to the file before this hook runs; it is filled here, not
    // created.
    auto* db = static_cast<ZvxMetaData*>(f->metaData);
    for (;;) {
        uint8_t token = 0;
        if (!zvxiTocByte(f, &token))
            return 1;
        if (token == 28)
            return 0;
        int32_t id = 0, serial = 0, count = 0;
        // Decimal 60, 68 and 69 are the tokens 3c, 44 and 45 of the byte tests above.
        if (token == 60) {
            std::string text;
            if (!readText(f, &text) || !zvxiTocI32(f, &id))
                return 1;
            // Takes the id from the channel instead of letting the database number the name,
            // because the records and links that follow refer to names by that id.
            if (zvxMetaDefineName(db, text.c_str(), id) != 0)
                return 2;
        } else if (token == 68) {
            if (!zvxiTocI32(f, &id) || !zvxiTocI32(f, &serial) || !zvxiTocI32(f, &count))
                return 1;
            // The database hands out its own serial, which is then compared with the one in the
            // file. They agree only if records and links are created in the order in which they
            // were written.
            ZvxMetaRecord* r = zvxMetaRecordCreate(db, zvxMetaNameOfId(db, id));
            if (!r || zvxMetaRecordId(r) != serial)
                return 3;
            for (int32_t i = 0; i < count; ++i) {
                uint8_t kind = 0;
                int32_t name = 0, n = 0;
                if (!zvxiTocByte(f, &kind) || !zvxiTocI32(f, &name) || !zvxiTocI32(f, &n))
                    return 1;
                // One array per value form, all n long, of which the kind selects one below. texts
                // gets its full size at once: ptrs keeps pointers into its strings, and a later
                // growth could move them.
                std::vector<int64_t> words(static_cast<size_t>(n));
                std::vector<std::string> texts(static_cast<size_t>(n));
                std::vector<const char*> ptrs(static_cast<size_t>(n));
                std::vector<int32_t> ints(static_cast<size_t>(n));
                std::vector<ZvxObj*> objs(static_cast<size_t>(n));
                for (int32_t k = 0; k < n; ++k) {
                    bool ok = true;
                    // The width depends on the kind: integers and symbol serials take four bytes,
                    // reals and times eight, and the two text kinds carry their own length. A
                    // wrong width would shift everything read afterwards.
                    if (kind == 1 || kind == 5)
                        ok = zvxiTocI32(f, &ints[k]);
                    // A real is read as a plain 64-bit pattern. The words array is later passed as
                    // untyped memory, so 0x3ff8000000000000 is seen as 1.5 without a conversion.
                    if (kind == 2 || kind == 6)
                        ok = zvxiTocI64(f, &words[k]);
                    if (kind == 3 || kind == 4)
                        ok = readText(f, &texts[k]);
                    if (!ok)
                        return 1;
                    ptrs[k] = texts[k].c_str();
                    // A serial that has no entry gives a null symbol.
                    if (kind == 5)
                        objs[k] = readerSymbols()[ints[k]];
                }
                // Kinds 2 and 6 fall through to words, since both hold eight-byte values.
                const void* values = kind == 1                  ? static_cast<const void*>(ints.data())
                                     : kind == 5                ? static_cast<const void*>(objs.data())
                                     : (kind == 3 || kind == 4) ? static_cast<const void*>(ptrs.data())
                                                                : static_cast<const void*>(words.data());
                if (!zvxMetaFieldCreate(r, zvxMetaNameOfId(db, name), kind, n, values))
                    return 4;
            }
        } else if (token == 69) {
            uint8_t kind = 0;
            int32_t recordSerial = 0;
            if (!zvxiTocByte(f, &kind) || !zvxiTocI32(f, &id) || !zvxiTocI32(f, &serial) ||
                !zvxiTocI32(f, &recordSerial))
                return 1;
            // The source pair is present even in a link from a record, where it is zero; it has to
            // be consumed before the count can be read.
            ZvxMetaSymbolRef* source = readRef(f, db);
            if (!zvxiTocI32(f, &count))
                return 1;
            std::vector<ZvxMetaSymbolRef*> targets;
            for (int32_t i = 0; i < count; ++i)
                targets.push_back(readRef(f, db));
            const char* name = zvxMetaNameOfId(db, id);
            // Kind 1 finds its record by serial, so that record must already have been rebuilt.
            // Otherwise the source reference is used and the record serial is ignored.
            ZvxMetaLink* l =
                kind == 1 ? zvxMetaLinkCreateFromRecord(db, name, 0, zvxMetaRecordById(db, recordSerial),
                                                        count, targets.data())
                          : zvxMetaLinkCreateFromSymbol(db, name, 0, source, count, targets.data());
            if (!l || zvxMetaLinkId(l) != serial)
                return 5;
        } else {
            return 6;
        }
    }
}

struct ZvxMetaFile : testing::Test {
    std::string dir;

    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the name has to be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/zvxmeta.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        zvxMetaStateReset();
        serialTable().clear();
        readerSymbols().clear();
        zvxMetaSeams()->serialOf = testSerialOf;
        // The reader calls this hook to process the meta channel's elements, which is how rebuild
        // takes part in zvxFileGetMetaData.
        zvxiLoaderHooks()->metaTokens = rebuild;
        zvxMetaRegisterServices();
    }
    void TearDown() override
    {
        // The hooks are global and outlive the fixture, so they are cleared to keep later tests
        // from running into them.
        zvxiLoaderHooks()->metaTokens = nullptr;
        zvxiReaderHooks()->metaDataDestroy = nullptr;
        serialTable().clear();
        readerSymbols().clear();
        zvxMetaStateReset();
        std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
};

TEST_F(ZvxMetaFile, WrittenAtCloseAndReadBackWithTheSameSerials)
{
    const std::string path = dir + "/m.zvx";
    ZvxWrtFile* w = zvxWrtFileCreate(path.c_str(), 6, 1);
    ASSERT_NE(w, nullptr);
    // Read back below through a tree built by hand (serials from the test's table), so
    // this file is written without its table of contents.
    zvxLoggerUninstall();
    ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(w), 20, "top", "work", "top", "rtl");
    type_desc* bit = zvxWrtTypeReg(w, 0, 0);
    ZvxObj* a = zvxWrtCreateVerilogSignal(top, "a", bit, nullptr);
    ZvxObj* b = zvxWrtCreateVerilogSignal(top, "b", bit, nullptr);
    ZvxObj* c = zvxWrtCreateVerilogSignal(top, "c", bit, nullptr);
    ASSERT_TRUE(a && b && c);
    // These numbers have to agree with the i + 1 used when readerSymbols is filled below; they are
    // the sole connection between the written symbols and the rebuilt ones.
    serialTable()[a] = 1;
    serialTable()[b] = 2;
    serialTable()[c] = 3;
    EXPECT_STREQ(zvxMetaSymbolText(w, b), "top/b");
    EXPECT_EQ(zvxMetaFileOfSymbol(b), w);

    // The database appears with the first reference to a writer symbol.
    ZvxMetaSymbolRef* ra = zvxMetaSymbolRef(a, "[ 3 ]");
    ASSERT_NE(ra, nullptr);
    // A writer file keeps its database in metaDb, a reader file in metaData.
    auto* db = static_cast<ZvxMetaData*>(w->metaDb);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(zvxMetaDataFile(db), w);
    // Creation order fixes the serials looked up after reading back: timing is 1, big is 2, the
    // link "drives" is 3 and "feeds" is 4.
    ZvxMetaRecord* timing = zvxMetaRecordCreate(db, "timing");
    double period[] = {1.5};
    int64_t at[] = {5, -7};
    ZvxObj* who[] = {a, c};
    // Also far beyond 254 bytes, so it takes the long length form, ff000927c0.
    const std::string blob(600000, 'q');  // longer than a channel buffer
    const char* texts[] = {blob.c_str(), "short"};
    zvxMetaFieldCreate(timing, "period", ZVX_META_VALUE_KIND_REAL, 1, period);
    zvxMetaFieldCreate(timing, "at", ZVX_META_VALUE_KIND_TIME, 2, at);
    zvxMetaFieldCreate(timing, "who", ZVX_META_VALUE_KIND_SYMBOL, 2, who);
    ZvxMetaRecord* big = zvxMetaRecordCreate(db, "big");
    zvxMetaFieldCreate(big, "blob", ZVX_META_VALUE_KIND_PATH, 2, texts);
    ZvxMetaSymbolRef* rb = zvxMetaSymbolRef(b, nullptr);
    ZvxMetaSymbolRef* rc = zvxMetaSymbolRef(c, nullptr);
    // b comes before a, so the checks below can tell whether target order survives.
    ZvxMetaSymbolRef* targets[] = {rb, ra};
    ASSERT_NE(zvxMetaLinkCreateFromRecord(db, "drives", 0, big, 2, targets), nullptr);
    // targets + 1 with a count of 1 picks ra, so "feeds" leads from c to a with the sub-path "[ 3
    // ]".
    ASSERT_NE(zvxMetaLinkCreateFromSymbol(db, "feeds", 0, rc, 1, targets + 1), nullptr);
    EXPECT_EQ(zvxWrtFileClose(w, 10), 0);
    EXPECT_EQ(zvxMetaWriterSymbolFile(b), nullptr);  // forgotten with its file (b is freed)

    ZvxFile* rf = nullptr;
    ASSERT_EQ(zvxiFileOpen(path.c_str(), "m", &rf, 2, 0, nullptr), 0);
    ASSERT_NE(rf, nullptr);
    rf->items = static_cast<void**>(zvxAlloc(sizeof(void*) * 16));
    rf->itemArraySize = 16;
    ZvxObj* root = ObjNewRootRegion(rf, "");
    ZvxObj* rtop = ObjNewRegionForKind(rf, "top", 1010, nullptr);
    ObjAppendChild(root, rtop);
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        ZvxObj* s =
            ObjCreateSignal(rf, 0, names[i], 0, nullptr, nullptr, td_builtin_std_logic(), nullptr, 0, 1);
        ObjAppendChild(rtop, s);
        // Has to happen before zvxFileGetMetaData, because rebuild resolves the serials while that
        // call runs.
        readerSymbols()[i + 1] = s;
    }
    ZvxMetaData* back = zvxFileGetMetaData(rf);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(zvxMetaDataHasObjects(back), 1);
    ZvxMetaRecord* big2 = zvxMetaRecordById(back, 2);
    ASSERT_NE(big2, nullptr);
    EXPECT_STREQ(zvxMetaRecordName(big2), "big");
    ZvxMetaList* blobs = zvxMetaRecordFieldsByName(big2, "blob");
    auto* field = static_cast<ZvxMetaField*>(zvxMetaListFirst(blobs));
    // Frees the list alone; the field belongs to its record and is still used below.
    zvxMetaListDestroy(blobs);
    ASSERT_NE(field, nullptr);
    // The right-hand side is a std::string, so this compares the whole text and not two pointers.
    EXPECT_EQ(static_cast<char* const*>(zvxMetaFieldValues(field))[0], blob);
    EXPECT_STREQ(static_cast<char* const*>(zvxMetaFieldValues(field))[1], "short");
    // "who" holds a and c, so a search for serial 3 has to look past the first value to find the
    // record.
    ZvxMetaList* whoList = zvxMetaRecordsBySymbolValue(back, "timing", readerSymbols()[3]);
    EXPECT_EQ(zvxMetaListCount(whoList), 1);
    zvxMetaListDestroy(whoList);

    ZvxMetaLink* drives = zvxMetaLinkById(back, 3);
    ASSERT_NE(drives, nullptr);
    EXPECT_EQ(zvxMetaLinkRecord(drives), big2);
    EXPECT_EQ(zvxMetaSymbolRefObject(zvxMetaLinkTargets(drives)[0]), readerSymbols()[2]);
    EXPECT_STREQ(zvxMetaSymbolRefSubPath(zvxMetaLinkTargets(drives)[1]), "[ 3 ]");
    ZvxMetaLink* feeds = zvxMetaLinkById(back, 4);
    ASSERT_NE(feeds, nullptr);
    EXPECT_EQ(zvxMetaSymbolRefObject(zvxMetaLinkSource(feeds)), readerSymbols()[3]);
    // The read-back side's query by symbol with a narrower sub-path.
    ZvxMetaList* bit3 = zvxMetaLinksBySymbol("feeds", zvxMetaSymbolRef(readerSymbols()[1], "[3]"));
    EXPECT_EQ(zvxMetaListCount(bit3), 1);
    zvxMetaListDestroy(bit3);

    ObjDestroyTree(root);
    zvxFree(rf->items);
    // Cleared so that zvxiFileDestroy does not see the freed array.
    rf->items = nullptr;
    zvxiFileUnregister(rf);
    zvxiFileDestroy(rf);  // releases the database through the reader hook
}

TEST_F(ZvxMetaFile, AFileWithoutMetaDataGivesAnEmptyDatabase)
{
    const std::string path = dir + "/e.zvx";
    ZvxWrtFile* w = zvxWrtFileCreate(path.c_str(), 6, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(zvxWrtFileClose(w, 0), 0);
    ZvxFile* rf = nullptr;
    ASSERT_EQ(zvxiFileOpen(path.c_str(), "e", &rf, 2, 0, nullptr), 0);
    // Without meta data the writer leaves out the channel altogether, yet the reader still gets a
    // database, so callers need no special case for such files.
    EXPECT_EQ(zvxiFileKind9Channel(rf), nullptr);
    ZvxMetaData* db = zvxFileGetMetaData(rf);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(zvxMetaDataHasObjects(db), 0);
    zvxiFileUnregister(rf);
    zvxiFileDestroy(rf);
}

TEST_F(ZvxMetaFile, WriterSerialNumbersComeFromTheFilesTable)
{
    // SetUp installed the test's table; with the seam empty the writer asks the file's own serial
    // numbers.
    zvxMetaSeams()->serialOf = nullptr;
    zvxLoggerInstall();
    ZvxWrtFile* w = zvxWrtFileCreate((dir + "/s.zvx").c_str(), 6, 0);
    ASSERT_NE(w, nullptr);
    zvxSerialEnable(w);
    ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(w), 20, "top", "work", "top", "rtl");
    type_desc* bit = zvxWrtTypeReg(w, 0, 0);
    ZvxObj* a = zvxWrtCreateVerilogSignal(top, "a", bit, nullptr);
    ZvxObj* b = zvxWrtCreateVerilogSignal(top, "b", bit, nullptr);
    const int32_t sa = zvxSerialOf(w, a), sb = zvxSerialOf(w, b);
    ASSERT_GT(sa, 0);
    ASSERT_GT(sb, 0);
    // With equal serials, a swap of source and target would go unnoticed.
    ASSERT_NE(sa, sb);
    ZvxMetaSymbolRef* ra = zvxMetaSymbolRef(a, nullptr);
    ZvxMetaSymbolRef* rb = zvxMetaSymbolRef(b, ".f");
    auto* db = static_cast<ZvxMetaData*>(w->metaDb);
    ASSERT_NE(zvxMetaLinkCreateFromSymbol(db, "l", 0, ra, 1, &rb), nullptr);
    Bytes out;
    ZvxMetaSink sink = zvxMetaBufferSink(&out);
    EXPECT_EQ(zvxMetaDataWriteTo(db, &sink), 0);
    char want[80];
    // Each serial is a literal 0 followed by seven hex digits, eight digits together. Split up,
    // this reads 45, 02, name 2, serial 1, record 0, source sa with no sub-path, count 1, target
    // sb with sub-path name 1. That is 68 characters, which leaves room in want for the
    // terminator.
    std::snprintf(want, sizeof want, "45020000000200000001000000000%07x00000000000000010%07x00000001",
                  static_cast<unsigned>(sa), static_cast<unsigned>(sb));
    // ".f" was first used by the reference and has id 1; the link's name "l" came after it and has
    // id 2.
    EXPECT_EQ(hex(out), "3c022e66000000013c016c00000002" + std::string(want) + "1c");
    EXPECT_EQ(zvxWrtFileClose(w, 0), 0);
    zvxLoggerUninstall();
    zvxLoggerStateReset();
}

}  // namespace

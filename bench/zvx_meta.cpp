// The meta-data database at scale: 100,000 records of four fields (integer, real, text,
// time) and 10,000 symbol-to-symbols links, made and then written as meta-channel bytes
// into a buffer, or made and exported as Tcl text, each against a baseline that keeps
// the same values in plain vectors and serialises them to the same bytes or text.
#include "bench_ratio.h"

#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "types/type_desc.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_meta.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_meta_write.h"

namespace {

// Each timed iteration builds its data from scratch and then turns it into output, so construction
// counts as much as writing. makeDatabase goes through the meta-data calls, while makePlain fills
// vectors that serialise and exportPlain walk with hand-coded tags and name numbers. Both roads
// draw symbols and note texts from one shared Signals object and derive symbol serial numbers by
// the same address arithmetic. A change to the fields, names or links on one side has to be made
// on the other too, or the ratios compare different work.
constexpr int kRecords = 100000;
constexpr int kLinks = 10000;
constexpr int kSignals = 1000;

// Input shared by both roads. The object lives until the process ends, so pointers into texts and
// syms stay usable throughout the benchmarks.
struct Signals {
    ZvxFile* file = nullptr;
    std::vector<ZvxObj*> syms;
    std::vector<std::string> texts;  // the text field of each record

    Signals()
    {
        file = zvxiFileCreate("bench", 2);
        char name[32];
        for (int i = 0; i < kSignals; ++i) {
            std::snprintf(name, sizeof name, "s%d", i);
            syms.push_back(
                ObjCreateSignal(file, 0, name, 0, nullptr, nullptr, td_builtin_std_logic(), nullptr, 0, 1));
        }
        for (int i = 0; i < kRecords; ++i)
            texts.push_back("note number " + std::to_string(i));
        // The hook takes a symbol's address without its low four bits as the serial number, so
        // 0x5010 gives 0x501. makePlain repeats this arithmetic for its links; changing one alone
        // would give the two sides different numbers.
        zvxMetaSeams()->serialOf = [](void*, ZvxObj* sym) -> int32_t {
            return static_cast<int32_t>(reinterpret_cast<uintptr_t>(sym) >> 4);
        };
    }
};

// The function-local static is built once, on the first call, so databases and baselines see the
// same symbol addresses in every iteration.
Signals& signals()
{
    static Signals s;
    return s;
}

// Fills the database of the shared file. Each call asks for the database of that same file, so the
// caller destroys it before calling again, as both benchmarks do at the end of an iteration.
ZvxMetaData* makeDatabase()
{
    Signals& s = signals();
    ZvxMetaData* db = zvxMetaDataGet(s.file);
    for (int i = 0; i < kRecords; ++i) {
        ZvxMetaRecord* r = zvxMetaRecordCreate(db, "timing");
        int32_t n = i;
        double d = i * 0.5;
        // The field call takes the address of the values, so a text needs a pointer variable of
        // its own. The characters stay in the shared texts.
        const char* t = s.texts[static_cast<size_t>(i)].c_str();
        int64_t at = int64_t{i} * 1000;
        zvxMetaFieldCreate(r, "count", ZVX_META_VALUE_KIND_INTEGER, 1, &n);
        zvxMetaFieldCreate(r, "scale", ZVX_META_VALUE_KIND_REAL, 1, &d);
        zvxMetaFieldCreate(r, "note", ZVX_META_VALUE_KIND_STRING, 1, &t);
        zvxMetaFieldCreate(r, "at", ZVX_META_VALUE_KIND_TIME, 1, &at);
    }
    for (int i = 0; i < kLinks; ++i) {
        // The modulo wraps the links round the 1,000 symbols: link 999 runs from s999 to s0 and
        // s1, and link 1000 starts again at s0.
        ZvxMetaSymbolRef* src = zvxMetaSymbolRef(s.syms[static_cast<size_t>(i % kSignals)], nullptr);
        ZvxMetaSymbolRef* targets[] = {
            zvxMetaSymbolRef(s.syms[static_cast<size_t>((i + 1) % kSignals)], nullptr),
            zvxMetaSymbolRef(s.syms[static_cast<size_t>((i + 2) % kSignals)], "[ 3 ]"),
        };
        zvxMetaLinkCreateFromSymbol(db, "drives", 0, src, 2, targets);
    }
    return db;
}

// ---- The baseline: the same values in plain vectors ------------------------------------------
struct PlainRecord {
    int32_t serial;
    int32_t count;
    double scale;
    std::string note;
    int64_t at;
};
struct PlainLink {
    int32_t serial;
    int32_t source, target1, target2;  // symbol serial numbers
};
struct Plain {
    std::vector<std::string> names;
    std::vector<PlainRecord> records;
    std::vector<PlainLink> links;
};

Plain makePlain()
{
    Signals& s = signals();
    auto serial = [&](int i) {
        return static_cast<int32_t>(reinterpret_cast<uintptr_t>(s.syms[static_cast<size_t>(i % kSignals)]) >>
                                    4);
    };
    Plain p;
    // A name's number is its position plus one: "timing" is 1, "count" 2 and "[ 3 ]" 7. serialise
    // and exportPlain have these numbers written into them, so reordering this list breaks both.
    p.names = {"timing", "count", "scale", "note", "at", "drives", "[ 3 ]"};
    p.records.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i)
        p.records.push_back({i + 1, i, i * 0.5, s.texts[static_cast<size_t>(i)], int64_t{i} * 1000});
    // Links continue the serial numbers after the records: records take 1 to 100,000 and links
    // 100,001 to 110,000.
    p.links.reserve(kLinks);
    for (int i = 0; i < kLinks; ++i)
        p.links.push_back({kRecords + i + 1, serial(i), serial(i + 1), serial(i + 2)});
    return p;
}

// Writes the high byte first whatever the host's byte order, so 258 becomes 0, 0, 1, 2.
void put32(std::vector<unsigned char>& out, uint32_t v)
{
    unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    out.insert(out.end(), b, b + 4);
}

void put64(std::vector<unsigned char>& out, uint64_t v)
{
    put32(out, static_cast<uint32_t>(v >> 32));
    put32(out, static_cast<uint32_t>(v));
}

// The length goes into a single byte, so a text may have at most 255 characters. The longest note,
// "note number 99999", has 17.
void putText(std::vector<unsigned char>& out, const std::string& t)
{
    out.push_back(static_cast<unsigned char>(t.size()));
    out.insert(out.end(), t.begin(), t.end());
}

// Appends to out without clearing it. Names come first, then records, then links. A record takes
// 70 bytes plus its note, so the first one, with the 13 characters of "note number 0", takes 83; a
// link takes 42.
void serialise(const Plain& p, std::vector<unsigned char>& out)
{
    for (size_t i = 0; i < p.names.size(); ++i) {
        out.push_back(60);
        putText(out, p.names[i]);
        put32(out, static_cast<uint32_t>(i + 1));
    }
    for (const PlainRecord& r : p.records) {
        out.push_back(68);
        put32(out, 1);
        put32(out, static_cast<uint32_t>(r.serial));
        put32(out, 4);
        // Each field is laid out as a kind byte, a name number, a value count of 1 and the value.
        // Here that is kind 1 and name 2, "count".
        out.push_back(1);
        put32(out, 2);
        put32(out, 1);
        put32(out, static_cast<uint32_t>(r.count));
        out.push_back(2);
        put32(out, 3);
        put32(out, 1);
        uint64_t bits;
        // Copying the bits into an integer lets put64 emit the real high byte first, like the
        // other numbers.
        std::memcpy(&bits, &r.scale, sizeof bits);
        put64(out, bits);
        out.push_back(4);
        put32(out, 4);
        put32(out, 1);
        putText(out, r.note);
        out.push_back(6);
        put32(out, 5);
        put32(out, 1);
        put64(out, static_cast<uint64_t>(r.at));
    }
    for (const PlainLink& l : p.links) {
        out.push_back(69);
        out.push_back(2);
        put32(out, 6);
        put32(out, static_cast<uint32_t>(l.serial));
        put32(out, 0);
        put32(out, static_cast<uint32_t>(l.source));
        put32(out, 0);
        // The number of targets, each of which follows as a symbol serial number and a name
        // number. The first has 0 for no name, the second 7 for "[ 3 ]".
        put32(out, 2);
        put32(out, static_cast<uint32_t>(l.target1));
        put32(out, 0);
        put32(out, static_cast<uint32_t>(l.target2));
        put32(out, 7);
    }
    out.push_back(28);
}

void appendInt(Tcl_DString* ds, long long v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", v);
    Tcl_DStringAppendElement(ds, buf);
}

// Appends a two-element sublist whose second element is a name number, or 0 where the reference
// has none. Symbol serial numbers are not part of the exported text, unlike in serialise.
void appendRef(Tcl_DString* ds, int sub)
{
    Tcl_DStringStartSublist(ds);
    Tcl_DStringAppendElement(ds, "");
    appendInt(ds, sub);
    Tcl_DStringEndSublist(ds);
}

void exportPlain(const Plain& p, Tcl_DString* ds)
{
    // The text begins with the flag that BM_MetaMakeAndExport tests in its own output: anything
    // but 1 means that no further piece follows. The baseline exports everything in one piece.
    Tcl_DStringAppend(ds, "0 ", 2);
    for (size_t i = 0; i < p.names.size(); ++i) {
        Tcl_DStringStartSublist(ds);
        Tcl_DStringAppendElement(ds, "7");
        appendInt(ds, static_cast<long long>(i + 1));
        Tcl_DStringAppendElement(ds, p.names[i].c_str());
        Tcl_DStringEndSublist(ds);
    }
    // Appended raw because Tcl_DStringAppendElement would write a plain 1 without the braces.
    Tcl_DStringAppend(ds, " {1}", 4);
    char buf[64];
    for (const PlainRecord& r : p.records) {
        // The three numbers are added as one element; since it contains spaces, Tcl puts braces
        // round it, giving {2 1 5} for record 5.
        std::snprintf(buf, sizeof buf, "2 1 %d", r.serial);
        Tcl_DStringAppendElement(ds, buf);
        // Writes one field as a sublist, calling values while the inner list is open. For record
        // 5, whose count is 4, the first call gives {3 5 2 1 1 {4}}.
        auto field = [&](int name, int kind, auto&& values) {
            Tcl_DStringStartSublist(ds);
            Tcl_DStringAppendElement(ds, "3");
            appendInt(ds, r.serial);
            appendInt(ds, name);
            appendInt(ds, kind);
            appendInt(ds, 1);
            Tcl_DStringStartSublist(ds);
            values();
            Tcl_DStringEndSublist(ds);
            Tcl_DStringEndSublist(ds);
        };
        field(2, 1, [&] { appendInt(ds, r.count); });
        field(3, 2, [&] {
            // %g keeps six significant digits, enough for these values exactly, as the largest is
            // 49999.5. Reusing buf is fine because Tcl has already copied the record's text.
            std::snprintf(buf, sizeof buf, "%g", r.scale);
            Tcl_DStringAppendElement(ds, buf);
        });
        field(4, 4, [&] { Tcl_DStringAppendElement(ds, r.note.c_str()); });
        field(5, 6, [&] {
            Tcl_DStringStartSublist(ds);
            // A time is split into a high and a low half. The largest here is 99,999,000, so the
            // high half is 0 and record 5 gives {0 4000}. The unsigned cast below keeps the low
            // half from turning negative.
            appendInt(ds, static_cast<int32_t>(static_cast<uint64_t>(r.at) >> 32));
            appendInt(ds, static_cast<uint32_t>(r.at));
            Tcl_DStringEndSublist(ds);
        });
    }
    for (const PlainLink& l : p.links) {
        Tcl_DStringStartSublist(ds);
        Tcl_DStringAppendElement(ds, "5");
        appendInt(ds, 6);
        appendInt(ds, l.serial);
        appendInt(ds, 2);
        appendRef(ds, 0);
        appendInt(ds, 2);
        appendRef(ds, 0);
        appendRef(ds, 7);
        Tcl_DStringEndSublist(ds);
    }
}

// ---- Benchmarks ---------------------------------------------------------------------------------

void BM_MetaMakeAndWrite(benchmark::State& state)
{
    std::vector<unsigned char> out;
    for (auto _ : state) {
        // Clearing keeps the vector's capacity, so once the buffer has grown, later iterations
        // write without allocating it again. The baseline reuses its buffer in the same way.
        out.clear();
        ZvxMetaData* db = makeDatabase();
        ZvxMetaSink sink = zvxMetaBufferSink(&out);
        zvxMetaDataWriteTo(db, &sink);
        benchmark::DoNotOptimize(out.data());
        zvxMetaDataDestroy(db);
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_PlainMakeAndWrite(benchmark::State& state)
{
    std::vector<unsigned char> out;
    for (auto _ : state) {
        out.clear();
        Plain p = makePlain();
        serialise(p, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_MetaMakeAndExport(benchmark::State& state)
{
    size_t total = 0;
    for (auto _ : state) {
        ZvxMetaData* db = makeDatabase();
        total = 0;
        // The export comes in pieces, so it is repeated until the leading flag is no longer 1,
        // adding up the lengths. The flag has to be read before the string is freed.
        for (;;) {
            Tcl_DString ds;
            Tcl_DStringInit(&ds);
            zvxMetaDataExport(db, &ds);
            total += static_cast<size_t>(Tcl_DStringLength(&ds));
            const bool more = Tcl_DStringValue(&ds)[0] == '1';
            Tcl_DStringFree(&ds);
            if (!more)
                break;
        }
        zvxMetaDataDestroy(db);
    }
    state.counters["chars"] = static_cast<double>(total);
}

void BM_PlainMakeAndExport(benchmark::State& state)
{
    size_t total = 0;
    for (auto _ : state) {
        Plain p = makePlain();
        Tcl_DString ds;
        Tcl_DStringInit(&ds);
        exportPlain(p, &ds);
        total = static_cast<size_t>(Tcl_DStringLength(&ds));
        Tcl_DStringFree(&ds);
    }
    state.counters["chars"] = static_cast<double>(total);
}

BENCHMARK(BM_MetaMakeAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMakeAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetaMakeAndExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMakeAndExport)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The names in the pairs must match the registered functions, with the database first and its
    // baseline second.
    return RunWithRatios(
        argc, argv, "Meta-data database: 100,000 records of 4 fields, 10,000 links",
        {{"make + write / plain vectors", "BM_MetaMakeAndWrite", "BM_PlainMakeAndWrite"},
         {"make + export / plain vectors", "BM_MetaMakeAndExport", "BM_PlainMakeAndExport"}});
}

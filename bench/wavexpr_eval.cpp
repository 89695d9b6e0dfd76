// Evaluating compiled waveform expressions per event, as the log reader does at each scan
// position: "a + b", "a == b && en" and "(v sll 2) xor w" on 8-, 64- and 200-element
// std_logic vectors, one input changing per event, against the same operations written
// directly on the numeric-standard calls into buffers kept between events. The counter
// "allocs" is the expression allocator's blocks per evaluation once warm.
#include "bench_ratio.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hdlvalue/numstd/numstd.h"
#include "hdlvalue/numstd/numstd_arith.h"
#include "hdlvalue/numstd/numstd_compare.h"
#include "hdlvalue/numstd/numstd_shift.h"
#include "types/td_intern.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "wavexpr/expr_eval.h"
#include "wavexpr/expr_parse.h"
#include "wavexpr/expr_tree.h"
#include "zvx/reader/zvxreader_install.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

size_t g_allocs = 0;
// Returns zeroed memory, and null for a size of 0; a zero-size request still raises the count.
void* countingAlloc(size_t n)
{
    ++g_allocs;
    return n ? std::calloc(1, n) : nullptr;
}
char* countingStrdup(const char* t)
{
    ++g_allocs;
    return t ? strdup(t) : nullptr;
}

struct Design {
    ZvxFile* file = nullptr;
    ZvxObj* root = nullptr;
    std::vector<type_desc*> types;

    Design()
    {
        // The hooks go in before anything is built, so that blocks are released by the std::free
        // that matches calloc and strdup.
        zvxSetAllocHooks(countingAlloc, countingStrdup, std::free);
        zvxreaderInstall();  // as opening a file does
        file = zvxiFileCreate("bench", 2);
        zvxiFileRegister(file);
        // Room for 64 entries; the loop and the line after it create 3 * 4 + 1 = 13 signals.
        file->items = static_cast<void**>(zvxAlloc(sizeof(void*) * 64));
        file->itemArraySize = 64;
        file->numSigs = 63;
        root = ObjNewRootRegion(file, "");
        file->topRegion = root;
        file->currentContext = root;
        zvxSetActiveDataset(file);
        numstd_arith_nowarn = 1;
        // The same three sizes appear in sizes() and in main. A size added there needs its signals
        // here, since textOf builds names such as a64 and b64 from it.
        for (int n : {8, 64, 200}) {
            type_desc* t = td_intern(td_new_array_of(td_builtin_std_ulogic(), n - 1, 0));
            types.push_back(t);
            for (const char* base : {"a", "b", "v", "w"}) {
                const std::string name = base + std::to_string(n);
                ZvxObj* s = ObjCreateSignal(file, 0, name.c_str(), 0, nullptr, nullptr, t, nullptr, 0, 1);
                ObjAppendChild(root, s);
            }
        }
        ZvxObj* en =
            ObjCreateSignal(file, 0, "en", 0, nullptr, nullptr, td_builtin_std_ulogic(), nullptr, 0, 1);
        ObjAppendChild(root, en);
    }
};

// Built on the first call and shared by all benchmarks, because the active dataset and the
// allocation hooks are set process-wide.
Design& design()
{
    static Design d;
    return d;
}

// One compiled expression with a handle per input, filled with a pattern.
struct Compiled {
    ZvxExpr* expr = nullptr;
    ZvxValueId* result = nullptr;
    std::vector<ZvxValueId*> handles;

    // On a compile failure this returns with expr null and no handles, so callers must test expr
    // before touching handles or result.
    explicit Compiled(const std::string& text)
    {
        Design& d = design();
        expr = zvxCreateExpr(d.root, text.c_str());
        if (!expr)
            return;
        result = zvxValueTypedCreate(expr->resultType);
        int k = 0;
        // k numbers the inputs in list order and shifts the pattern, so neighbouring inputs
        // differ. For k = 0 the elements run 2, 3, 3, 2, 3, 3; codes 2 and 3 are '0' and '1' in
        // the std_ulogic enumeration, so no unknowns enter the operations.
        for (ExprInput* in = expr->inputs; in; in = in->next, ++k) {
            ExprSignalRef* ref = in->node->left.ref;
            ZvxValueId* h = zvxValueCreate(in->symbol);
            auto* buf = static_cast<uint8_t*>(zvxValueGetBuffer(h));
            const type_desc* t = ObjGetTypeDesc(in->symbol);
            for (int32_t i = 0; i < t->size; ++i)
                buf[i] = ((i * 7 + k) % 3) ? 3 : 2;
            h->pendingSlots = 0;
            ref->valueHandle = h;
            // The handle stays owned by this struct, whose destructor destroys it through handles;
            // the flag marks that on the reference.
            ref->flags |= ESR_F_HANDLE_BORROWED;
            handles.push_back(h);
        }
    }
    ~Compiled()
    {
        // The input list belongs to the expression, so the symbols are released while it still
        // exists, then the expression goes, and the handles it referred to go last. A null expr
        // makes the list empty.
        for (ExprInput* in = expr ? expr->inputs : nullptr; in; in = in->next)
            ObjReleaseCheck(in->symbol);
        zvxDestroyExpr(&expr, 1);
        for (ZvxValueId* h : handles)
            zvxValueDestroy(h);
        zvxValueDestroy(result);
    }
    // A copy would hold the same pointers and destroy them a second time.
    Compiled(const Compiled&) = delete;
    Compiled& operator=(const Compiled&) = delete;
};

// Each form needs exactly two %d, as textOf passes n twice: form 1 at 64 gives "a64 == b64 && en".
// The order must match the switch in BM_Direct.
const char* const kForms[] = {"a%d + b%d", "a%d == b%d && en", "(v%d sll 2) xor w%d"};

std::string textOf(int form, int n)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, kForms[form], n, n);
    return buf;
}

void BM_Expr(benchmark::State& state)
{
    const int form = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    Compiled c(textOf(form, n));
    if (!c.expr) {
        state.SkipWithError("compile failed");
        return;
    }
    auto* first = static_cast<uint8_t*>(zvxValueGetBuffer(c.handles[0]));
    uint64_t t = 0;
    // One evaluation before the count is read, so blocks made on first use stay out of the
    // per-evaluation figure.
    zvxEvalExpr(c.expr, 0, 0, 0, c.result);  // warm
    const size_t before = g_allocs;
    for (auto _ : state) {
        // Flipping the low bit swaps codes 2 and 3, so the element stays '0' or '1'. The position
        // walks through the vector and wraps at n.
        first[t % static_cast<uint64_t>(n)] ^= 1;  // an event on the first input
        ++t;
        benchmark::DoNotOptimize(zvxEvalExpr(c.expr, static_cast<uint32_t>(t), 0, 0, c.result));
    }
    state.counters["allocs"] =
        static_cast<double>(g_allocs - before) / static_cast<double>(state.iterations());
}

void BM_Direct(benchmark::State& state)
{
    const int form = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    type_desc* t = td_intern(td_new_array_of(td_builtin_std_ulogic(), n - 1, 0));
    std::vector<uint8_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n)), r(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The same patterns as in Compiled for k = 0 and k = 1. In form 2, a and b stand in for v
        // and w.
        a[static_cast<size_t>(i)] = ((i * 7) % 3) ? 3 : 2;
        b[static_cast<size_t>(i)] = ((i * 7 + 1) % 3) ? 3 : 2;
    }
    const numstd_vec va{t, a.data()}, vb{t, b.data()}, vr{t, r.data()};
    uint8_t en = 3;
    // Indexed by the shifted element first, then by the element of b.
    static const uint8_t kXor[9][9] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 1, 1, 2, 3, 1},
        {0, 1, 3, 2, 1, 1, 3, 2, 1}, {0, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1, 1},
        {0, 1, 2, 3, 1, 1, 2, 3, 1}, {0, 1, 3, 2, 1, 1, 3, 2, 1}, {0, 1, 1, 1, 1, 1, 1, 1, 1}};
    uint64_t k = 0;
    for (auto _ : state) {
        a[k % static_cast<uint64_t>(n)] ^= 1;
        ++k;
        switch (form) {
        case 0: benchmark::DoNotOptimize(numstd_add_uuA(va, vb, vr)); break;
        case 1: benchmark::DoNotOptimize(numstd_equal_uu(va, vb) && en == 3); break;
        default:
            // The shift writes to r and leaves a as it is for the next event; the xor then works
            // in place on r.
            numstd_shift_left_copy(r.data(), a.data(), static_cast<uint32_t>(n), 2, 2);
            for (int i = 0; i < n; ++i)
                r[static_cast<size_t>(i)] = kXor[r[static_cast<size_t>(i)]][b[static_cast<size_t>(i)]];
            benchmark::DoNotOptimize(r.data());
            break;
        }
    }
}

// Registers nine runs, three forms by three sizes. Both benchmarks use this list, so every BM_Expr
// run has its BM_Direct partner.
void sizes(benchmark::internal::Benchmark* b)
{
    for (int form = 0; form < 3; ++form)
        for (int n : {8, 64, 200})
            b->Args({form, n});
}

BENCHMARK(BM_Expr)->Apply(sizes);
BENCHMARK(BM_Direct)->Apply(sizes);

}  // namespace

int main(int argc, char** argv)
{
    // Called before any benchmark runs, so the hooks are in place even when a filter selects
    // BM_Direct alone, which interns types too.
    design();
    std::vector<RatioPair> pairs;
    for (int form = 0; form < 3; ++form)
        for (int n : {8, 64, 200}) {
            // Must follow the library's naming for two arguments: form 1 at size 64 is
            // BM_Expr/1/64.
            const std::string args = "/" + std::to_string(form) + "/" + std::to_string(n);
            pairs.push_back({textOf(form, n), "BM_Expr" + args, "BM_Direct" + args});
        }
    return RunWithRatios(argc, argv, "Compiled expressions per event against direct numeric-standard calls",
                         pairs);
}

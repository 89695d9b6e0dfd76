// Virtual objects when the files they read go away: before a logged file's symbols are
// freed, every virtual that lives in its tree or reads one of its symbols (through a
// link, an expression input, the signal it delays or its children, directly or through
// other virtuals) is destroyed, so that nothing is left pointing into freed symbols. Also
// what a virtual gives back when its symbol is cleared with a tree.
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_virtual.h"
#include "zvx/reader/zvx_virtual_internal.h"

namespace {

bool virtualKind(const ZvxObj* s) { return s->kind == 2001 || s->kind == 2002 || s->kind == 2004; }

// Children already made (never expands anything).
ZvxObj* madeChildren(ZvxObj* s)
{
    ZvxObj* c = ObjFirstChildRaw(s);
    return c == ZVX_UNEXPANDED ? nullptr : c;
}

// The symbols a virtual refers to itself: its link target, the signal it delays, its
// expression's inputs.
void directReferences(ZvxObj* v, std::vector<ZvxObj*>& out)
{
    if (auto* l = ObjAsLink(v)) {
        if (l->target)
            out.push_back(l->target);
        return;
    }
    if (ZvxVirtInfo* info = zvxVirtInfoFind(v)) {
        if (info->original)
            out.push_back(info->original);
        if (info->sliceOf)
            out.push_back(info->sliceOf);
    }
    if (void* expr = v->cls == ZVX_CLASS_VIRTUAL_EXPR ? static_cast<ZvxVExprObj*>(v)->expr : nullptr) {
        ZvxExprInputView in{};
        for (int i = 0; zvxVirtExprInput(expr, i, &in); ++i)
            if (in.symbol)
                out.push_back(in.symbol);
    }
}

// Everything a virtual refers to, its made children's references included.
void references(ZvxObj* v, std::vector<ZvxObj*>& out, int depth = 0)
{
    if (!v || depth > 64)
        return;
    directReferences(v, out);
    if (v->cls == ZVX_CLASS_LINK)
        return;
    for (ZvxObj* c = madeChildren(v); c; c = c->next)
        references(c, out, depth + 1);
}

bool isWithin(ZvxObj* s, ZvxObj* ancestor)
{
    for (int depth = 0; s && depth < 4096; s = s->parent, ++depth)
        if (s == ancestor)
            return true;
    return false;
}

class Closing {
public:
    Closing(ZvxFile* file, ZvxObj* root) : file_(file), root_(root) {}

    // Whether a virtual reads the closing file, directly or through other virtuals.
    bool reads(ZvxObj* v)
    {
        if (auto it = answer_.find(v); it != answer_.end())
            return it->second;
        answer_[v] = false;  // a cycle reads nothing new
        std::vector<ZvxObj*> refs;
        references(v, refs);
        bool result = false;
        for (ZvxObj* r : refs) {
            if (ObjReaderFile(r) == file_ || r->file == file_ || (root_ && isWithin(r, root_))) {
                result = true;
                break;
            }
            if (ObjIsVirtual(r) && reads(r)) {
                result = true;
                break;
            }
        }
        answer_[v] = result;
        return result;
    }

    // Installed virtuals below a region of a tree (virtuals are not walked into; the
    // explicit links go with the virtuals they stand for).
    void collect(ZvxObj* node, bool inClosingTree, int depth = 0)
    {
        if (depth > 4096)
            return;
        for (ZvxObj* c = madeChildren(node); c; c = c->next) {
            if (c == zvxVirtualExplicitsRegionIfMade())
                continue;
            if (virtualKind(c)) {
                if (inClosingTree || reads(c))
                    doomed_.push_back(c);
                continue;
            }
            if (c->cls & ZVX_CLASSES_REGION)
                collect(c, inClosingTree, depth + 1);
        }
    }

    // Destroys the doomed virtuals, each after every doomed one that refers to it.
    void destroyAll()
    {
        for (ZvxObj* v : doomed_)
            destroy(v);
    }

private:
    void destroy(ZvxObj* v)
    {
        if (!done_.insert(v).second)
            return;
        for (ZvxObj* u : doomed_) {
            if (u == v || done_.count(u))
                continue;
            std::vector<ZvxObj*> refs;
            references(u, refs);
            for (ZvxObj* r : refs) {
                if (isWithin(r, v)) {
                    destroy(u);
                    break;
                }
            }
        }
        zvxDestroyVirtualSignal(v);
    }

    ZvxFile* file_;
    ZvxObj* root_;
    std::unordered_map<ZvxObj*, bool> answer_;
    std::vector<ZvxObj*> doomed_;
    std::unordered_set<ZvxObj*> done_;
};

void virtualsReleaseEntry(ZvxFile* file)
{
    if (!file || file->mode == 3)
        return;
    ZvxFile* vds = zvxVirtualDatasetIfMade();
    // Without the virtual dataset no virtual was ever made; the dataset's own tree gives
    // everything back as it goes.
    if (!vds || file == vds)
        return;
    auto* root = static_cast<ZvxObj*>(file->symbolTable);
    Closing closing(file, root);
    if (root)
        closing.collect(root, true);
    // Virtuals are installed in the virtual dataset or in the regions of any dataset.
    for (ZvxFile* f = zvxiOpenFiles(); f; f = f->next)
        if (f != file && f->mode != 3 && f->symbolTable)
            closing.collect(static_cast<ZvxObj*>(f->symbolTable), false);
    closing.destroyAll();
}

void virtualReleaseEntry(ZvxObj* sym)
{
    if (sym->cls == ZVX_CLASS_VIRTUAL_EXPR) {
        auto* e = static_cast<ZvxVExprObj*>(sym);
        zvxVirtExprDrop(e->expr);
        e->expr = nullptr;
    }
    if (ZvxVirtInfo* info = zvxVirtInfoFind(sym)) {
        if (info->original)
            ObjReleaseCheck(info->original);
        if (info->sliceOf)
            ObjReleaseCheck(info->sliceOf);
        info->original = info->sliceOf = nullptr;
        zvxVirtInfoErase(sym);
    }
}

}  // namespace

void zvxVirtualCloseRegister()
{
    zvxiReaderHooks()->virtualsRelease = virtualsReleaseEntry;
    zvxSymbolSeams()->virtualRelease = virtualReleaseEntry;
}

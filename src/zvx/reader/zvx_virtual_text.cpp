// Texts of virtual objects: the Tcl command that re-creates one (the save text, also used
// to compare definitions), the human description, and saving the explicit virtuals. Also
// the expression seams through which this module reads compiled expressions.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "types/td_text.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_virtual.h"
#include "zvx/reader/zvx_virtual_internal.h"

// ---- Expression seams --------------------------------------------------------------------------

ZvxVirtualExprSeams* zvxVirtualExprSeams()
{
    // One table for the whole process. Its entries start out null, which is why each caller tests
    // an entry before calling through it.
    static ZvxVirtualExprSeams seams{};
    return &seams;
}

void* zvxVirtExpr(ZvxObj* sym)
{
    // A link answers with its target's expression. The class check below must precede the cast,
    // since only that class has an expr field.
    sym = ObjResolveLink(sym);
    if (!sym || sym->cls != ZVX_CLASS_VIRTUAL_EXPR)
        return nullptr;
    return static_cast<ZvxVExprObj*>(sym)->expr;
}

bool zvxVirtExprView(void* expr, ZvxExprView* out)
{
    ZvxVirtualExprSeams* s = zvxVirtualExprSeams();
    // This failure leaves out untouched; past this point it is cleared first, so a callback that
    // fills in only some fields leaves no old values behind.
    if (!expr || !s->view)
        return false;
    *out = ZvxExprView{};
    return s->view(expr, out) != 0;
}

bool zvxVirtExprInput(void* expr, int index, ZvxExprInputView* out)
{
    ZvxVirtualExprSeams* s = zvxVirtualExprSeams();
    if (!expr || !s->input)
        return false;
    *out = ZvxExprInputView{};
    return s->input(expr, index, out) != 0;
}

void zvxVirtExprDrop(void* expr)
{
    if (!expr)
        return;
    ZvxVirtualExprSeams* s = zvxVirtualExprSeams();
    // The inputs hold references on their symbols; the handles made here are ours.
    ZvxExprInputView in{};
    // The inputs must be released before destroyExpr runs, because they are read out of the
    // expression. The loop needs no count: it ends at the first index the input callback refuses,
    // and at once when there is no such callback.
    for (int i = 0; zvxVirtExprInput(expr, i, &in); ++i)
        ObjReleaseCheck(in.symbol);
    if (s->destroyExpr)
        s->destroyExpr(expr);
}

// ---- Save text ------------------------------------------------------------------------------------

namespace {

// The region a virtual is installed in. An element function sits below its parent function, so the
// region is one level further up: for an element of f in region R the answer is R, not f. The
// recorded elementParent wins over the symbol's own parent.
ZvxObj* regionOfVirtual(ZvxObj* sym)
{
    if (sym->flags & ZVX_VIRT_ELEMENT) {
        ZvxVirtInfo* i = zvxVirtInfoFind(sym);
        ZvxObj* parent = i && i->elementParent ? i->elementParent : sym->parent;
        return parent ? parent->parent : nullptr;
    }
    return sym->parent;
}

void appendSep(dstr* out)
{
    // The length test guards the index n - 1 on an empty buffer. A trailing blank or newline
    // already separates, so no second one is added.
    const unsigned n = dstrLength(out);
    if (n && dstrValue(out)[n - 1] != ' ' && dstrValue(out)[n - 1] != '\n')
        dstrAppendChar(out, ' ');
}

// The expression text without a leading dataset prefix (unless several datasets are open).
std::string exprText(ZvxObj* sym)
{
    ZvxExprView v{};
    if (!zvxVirtExprView(zvxVirtExpr(sym), &v) || !v.text)
        return "";
    std::string text = v.text;
    if (!zvxMultipleDatasetsOpen()) {
        int missing = 0;
        // The result points into text when a prefix was skipped, and getting the same pointer back
        // means there was none to strip.
        const char* rest = zvxStripDatasetPrefix(text.c_str(), &missing);
        if (rest != text.c_str())
            text = rest;
    }
    return text;
}

}  // namespace

// Appends to out rather than replacing it. The nameless form leaves out the command words,
// -install, -env, -implicit and the name, so that two virtuals with the same definition give the
// same text whatever they are called.
void zvxVirtualSaveText(ZvxObj* sym, dstr* out, int nameless, int withDataset)
{
    if (!sym || !out)
        return;
    // Lets a caller gather several commands in one buffer, one per line, as zvxSaveVirtuals does
    // in mode 8.
    if (dstrLength(out) && !nameless)
        dstrAppendChar(out, '\n');
    const int kind = sym->kind;
    if (kind == 2003) {
        if (!nameless)
            dstrAppend(out, "virtual region ");
        // A region without a parent still gets an empty element, so the name stays the second
        // argument.
        zvxAppendElement(out, sym->parent ? ObjGetPath(sym->parent, withDataset) : "");
        dstrAppendChar(out, ' ');
        zvxAppendElement(out, sym->name ? sym->name : "<unnamed>");
        return;
    }
    if (kind != 2001 && kind != 2002 && kind != 2004)
        return;
    if (!nameless) {
        dstrAppend(out, kind == 2001 ? "virtual signal " : "virtual function ");
        ZvxObj* r = regionOfVirtual(sym);
        ZvxFile* vds = zvxVirtualDatasetIfMade();
        // Regions of the virtual dataset need no -install; a virtual placed in another file's
        // region must name it to be re-created there.
        if (r && r->file != vds) {
            dstrAppend(out, "-install ");
            zvxAppendElement(out, ObjGetPath(r, withDataset));
            dstrAppendChar(out, ' ');
        }
        ZvxVirtInfo* info = zvxVirtInfoFind(sym);
        if (info && info->env) {
            dstrAppend(out, "-env ");
            zvxAppendElement(out, ObjGetPath(info->env, withDataset));
            dstrAppendChar(out, ' ');
        }
        if (sym->flags & ZVX_VIRT_IMPLICIT)
            dstrAppend(out, "-implicit ");
    }
    // The delay is part of the definition: the name-less form used to find equal
    // definitions keeps it too, so signals delayed differently never merge.
    if (ZvxVirtInfo* info = zvxVirtInfoFind(sym); info && info->original) {
        // The 64-bit delay is written as its high and low 32-bit halves: 5000000000 becomes {1
        // 705032704}, as 5000000000 - 4294967296 = 705032704. The unsigned cast keeps the bit
        // pattern of a negative delay, so -1 gives 4294967295 twice.
        const auto d = static_cast<uint64_t>(info->delay);
        dstrAppendPrintf(out, "-delay {%u %u} ", static_cast<unsigned>(d >> 32),
                         static_cast<unsigned>(d & 0xffffffffu));
    }
    if (kind == 2002 || kind == 2004) {
        if (!zvxVirtExpr(sym)) {
            dstrAppend(out, "<badData>");
        } else {
            zvxAppendElement(out, exprText(sym).c_str());
        }
    } else if (sym->cls == ZVX_CLASS_LINK) {
        // The order of these cases matters: an alias is written as its target's path, a delayed
        // signal as its original's, and only what remains is treated as a concatenation.
        zvxAppendElement(out, ObjGetPath(ObjResolveLink(sym), withDataset));
    } else if (ZvxVirtInfo* info = zvxVirtInfoFind(sym); info && info->original) {
        zvxAppendElement(out, ObjGetPath(info->original, withDataset));
    } else {
        zvxConcatText(sym, out, withDataset);
    }
    if (!nameless) {
        // The definition text may or may not end in a blank, depending on the branch taken above,
        // so the separator is added only where missing.
        appendSep(out);
        zvxAppendElement(out, sym->name && *sym->name ? sym->name : "<unnamed>");
    }
}

// ---- Descriptions ------------------------------------------------------------------------------------

void zvxVirtualDescribe(ZvxObj* sym, dstr* out, int shortForm, int withDataset)
{
    if (!sym || !out)
        return;
    if (!shortForm) {
        dstrAppend(out, ObjGetPath(sym, withDataset));
        dstrAppendChar(out, ' ');
    }
    const bool implicit = (sym->flags & ZVX_VIRT_IMPLICIT) != 0;
    // Ends the type text with a newline whether or not td_describe wrote one, so the next phrase
    // starts on its own line.
    auto typeText = [&](type_desc* td, const char* unknown) {
        if (td)
            td_describe(td, out);
        else
            dstrAppend(out, unknown);
        const unsigned n = dstrLength(out);
        if (!n || dstrValue(out)[n - 1] != '\n')
            dstrAppendChar(out, '\n');
    };
    switch (sym->kind) {
    case 2001:
        dstrAppend(out,
                   implicit ? "is an Implicit Virtual Signal of type:\n" : "is a Virtual Signal of type:\n");
        // Resolving the link first makes an alias show the type of the signal it stands for.
        typeText(ObjGetTypeDesc(ObjResolveLink(sym)), "    <unknown type>");
        if (sym->cls == ZVX_CLASS_LINK) {
            dstrAppend(out, "which is an alias of signal: \n");
            dstrAppend(out, ObjGetPath(ObjResolveLink(sym), withDataset));
        } else {
            dstrAppend(out, "composed of a concatenation of signals: \n");
            zvxConcatText(sym, out, withDataset);
        }
        break;
    case 2002: {
        dstrAppend(out, implicit ? "is an Implicit Virtual Function of result type:\n"
                                 : "is a Virtual Function of result type:\n");
        ZvxExprView v{};
        // Without a readable expression the type is null, and the unknown text is printed instead.
        typeText(zvxVirtExprView(zvxVirtExpr(sym), &v) ? v.resultType : nullptr, "    <unknown result type>");
        dstrAppend(out, "derived from evaluating the following expression:\n");
        dstrAppend(out, exprText(sym).c_str());
        break;
    }
    case 2004:
        dstrAppend(out, "is a Virtual Event\nderived from evaluating the following expression:\n");
        dstrAppend(out, exprText(sym).c_str());
        break;
    case 2003: dstrAppend(out, "is a Virtual Region"); break;
    default:
        if (ObjIsValueSymbol(sym)) {
            dstrAppend(out, "is a Signal of type:\n");
            typeText(ObjGetTypeDesc(sym), "    <unknown type>");
        } else {
            dstrAppend(out, "Object is not a virtual signal, function or region.");
        }
        break;
    }
    // Every description ends in a newline; the check avoids a blank line when the last text
    // already brought one.
    const unsigned n = dstrLength(out);
    if (!n || dstrValue(out)[n - 1] != '\n')
        dstrAppendChar(out, '\n');
}

// ---- Saving ------------------------------------------------------------------------------------------

int zvxSaveVirtuals(ZvxObj* region, int mode, dstr* out, int* count, void* file)
{
    // A null region means Explicits, and this accessor creates the virtual dataset if there is
    // none yet.
    if (!region)
        region = zvxVirtualExplicitsRegion();
    // Falls back on 14 when no error was recorded, so that the failure is never returned as 0.
    if (!region)
        return zvxLastErrorCode() ? zvxLastErrorCode() : 14;
    if (mode == 8 && !out)
        return zvxReportError(3, "zvxSaveVirtuals: NULL argument: Tcl_DString buffer");
    // Marking virtuals saved without a file to write them to would report a save that
    // never happened.
    if (mode == 6 && !file)
        return zvxReportError(3, "zvxSaveVirtuals: NULL argument: file");
    int n = 0;
    // With several datasets open the paths carry their dataset, so that the saved commands
    // re-create each virtual in the dataset it was made in.
    const int withDataset = zvxMultipleDatasetsOpen();
    for (ZvxObj* c = ObjFirstChild(region); c; c = c->next) {
        ZvxObj* v = c;
        // Work on the virtual itself: a plain link is followed to its target, while an alias is
        // saved as the link it is. A link without a target is skipped and not counted.
        if (c->cls == ZVX_CLASS_LINK && !(c->flags & ZVX_VIRT_ALIAS))
            v = static_cast<ZvxLinkObj*>(c)->target;
        if (!v)
            continue;
        switch (mode) {
        case 6: {
            dstr line;
            dstrInit(&line);
            zvxVirtualSaveText(v, &line, 0, withDataset);
            // The result is held in a variable so that the line buffer can be freed before the
            // failure path returns.
            const bool written = std::fprintf(static_cast<FILE*>(file), "%s\n", dstrValue(&line)) >= 0;
            dstrFree(&line);
            // Only what reached the file counts as saved.
            if (!written) {
                // On failure count holds the virtuals written before this one. Those keep their
                // saved flag, so the cached unsaved answer must be refreshed here as well.
                if (count)
                    *count = n;
                zvxMarkVirtualsStale();
                return zvxReportError(4, "zvxSaveVirtuals: could not write the virtuals file");
            }
            v->flags |= ZVX_VIRT_SAVED;
            ++n;
            break;
        }
        case 8:
            // Text handed to the caller's buffer does not set the saved flag, as nothing was
            // written to a file.
            zvxVirtualSaveText(v, out, 0, withDataset);
            ++n;
            break;
        // Mode 9 writes nothing and counts the virtuals not yet saved; modes without a case of
        // their own count them all.
        case 9:
            if (!(v->flags & ZVX_VIRT_SAVED))
                ++n;
            break;
        default: ++n; break;
        }
    }
    if (count)
        *count = n;
    // Saving changed the flags from which zvxUnsavedVirtuals works out its answer; without this it
    // would keep returning the cached one.
    if (mode == 6)
        zvxMarkVirtualsStale();
    return 0;
}

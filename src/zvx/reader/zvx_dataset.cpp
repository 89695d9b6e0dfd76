// The active dataset, current contexts, the dataset separator and file lookups by name.
#include "zvx/reader/zvx_dataset.h"

#include <cstring>

#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_list.h"
#include "zvx/reader/zvx_obj.h"

namespace {
// Holds one process-wide active dataset and a one-character separator, and answers lookups by
// walking the list of open files. Context queries without a file go through zvxGetActiveDataset,
// which drops a pointer no longer in that list before its context is read.
ZvxFile* g_active = nullptr;
char g_separator[2] = {':', '\0'};

// Compares addresses only and does not read through the argument, so it can be asked about a file
// that is already gone.
bool isOpen(const ZvxFile* file)
{
    for (ZvxFile* f = zvxiOpenFiles(); f; f = f->next)
        if (f == file)
            return true;
    return false;
}
}  // namespace

ZvxFile* zvxGetActiveDataset()
{
    // A dataset that was closed meanwhile is no longer active.
    if (g_active && !isOpen(g_active))
        g_active = nullptr;
    return g_active;
}

ZvxFile* zvxSetActiveDataset(ZvxFile* file)
{
    // The open list is not consulted here; the next zvxGetActiveDataset does that.
    if (!file || file->mode == 4)
        return nullptr;
    g_active = file;
    return file;
}

ZvxObj* zvxGetCurrentContext(ZvxFile* file)
{
    if (!file)
        file = zvxGetActiveDataset();
    return file ? static_cast<ZvxObj*>(file->currentContext) : nullptr;
}

ZvxObj* zvxCurrentContextOfActive() { return zvxGetCurrentContext(nullptr); }

int zvxContextIsClassItem()
{
    ZvxObj* ctx = zvxGetCurrentContext(nullptr);
    return ctx && (ctx->kind == 83 || ctx->subKind == 83);
}

ZvxFile* zvxFileFindByName(const char* name)
{
    if (!name) {
        zvxReportError(3, "zvxFileHeader: NULL argument: logical_name");
        return nullptr;
    }
    // Name and aliases of one file are tested before the next file, so an alias of an earlier file
    // wins over a logical name further on.
    for (ZvxFile* f = zvxiOpenFiles(); f; f = f->next) {
        if (f->logicalName && std::strcmp(f->logicalName, name) == 0)
            return f;
        for (ZvxListCell* c = f->aliases; c; c = c->next)
            if (c->data && std::strcmp(static_cast<const char*>(c->data), name) == 0)
                return f;
    }
    return nullptr;
}

ZvxFile* zvxSymGetFile(ZvxObj* sym)
{
    if (!sym) {
        zvxReportError(3, "zvxSymGetFile: NULL argument: symId");
        return nullptr;
    }
    // A symbol without a file also ends in code 21.
    if (sym->file && isOpen(sym->file))
        return sym->file;
    zvxReportError(21, "zvxSymGetFile: Symbol not contained in any open file.\n");
    return nullptr;
}

// Callers get the shared buffer itself, so a later store changes the text they hold.
const char* zvxDatasetSeparator() { return g_separator; }
void zvxiDatasetSeparatorStore(char c) { g_separator[0] = c; }

void zvxDatasetStateReset()
{
    g_active = nullptr;
    g_separator[0] = ':';
}

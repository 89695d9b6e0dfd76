// The reader's own datasets: the simulation dataset a host registers, the in-memory
// virtual dataset with its five regions, compare datasets, the active dataset by name,
// dataset prefixes of paths and the unsaved-virtuals answer.
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_virtual.h"
#include "zvx/reader/zvx_virtual_internal.h"

namespace {

// Keeps the reader's dataset settings in one process-wide record and answers questions about the
// open files. The virtual dataset is made on first demand: region accessors go through
// zvxVirtualDataset, which builds the file and its five regions, while the IfMade variants only
// look. Remembered file pointers are checked against the open-file list before use, since a file
// can be closed without this record being told. The unsaved answer is cached too:
// zvxMarkVirtualsStale invalidates it, and zvxUnsavedVirtuals recomputes it on the next question.
struct DatasetState {
    ZvxFile* sim = nullptr;
    std::string simName = "sim";
    std::string virtualName = "virtuals";
    std::string compareName = "compare";
    std::string saveFile = "virtuals.do";
    std::string activeKept;
    ZvxFile* virt = nullptr;
    ZvxObj* regions[5] = {};  // Implicits, Explicits, Signals, Functions, Design
    int unsaved = 0;
    bool stale = false;
};

DatasetState& st()
{
    static DatasetState s;
    return s;
}

constexpr const char* kRegionNames[5] = {"Implicits", "Explicits", "Signals", "Functions", "Design"};

bool isOpen(const ZvxFile* file)
{
    // Compares addresses only and never reads through file, so a pointer to an already destroyed
    // file can be tested here.
    for (ZvxFile* f = zvxiOpenFiles(); f; f = f->next)
        if (f == file)
            return true;
    return false;
}

// Modes 4 and 5, which this code gives to the virtual and compare datasets, are not viewable.
bool viewableMode(int mode) { return mode == 1 || mode == 2 || mode == 6 || mode == 8; }

// A file without path under the name, registered so that name lookups find it.
ZvxFile* openInMemory(const char* name, int mode)
{
    ZvxFile* f = zvxiFileCreate(name, mode);
    if (!f)
        return nullptr;
    zvxiFileRegister(f);
    ZvxObj* root = ObjNewRootRegion(f, "/");
    if (!root) {
        zvxiFileDestroy(f);
        return nullptr;
    }
    // One root object serves as symbol table, top region and first context; zvxVirtualRoot later
    // casts symbolTable back to ZvxObj.
    root->file = f;
    f->symbolTable = root;
    f->topRegion = root;
    f->currentContext = root;
    return f;
}

}  // namespace

// ---- Simulation dataset ----------------------------------------------------------------------

ZvxFile* zvxSimDataset()
{
    DatasetState& s = st();
    // A closed dataset is forgotten here, so callers get null instead of a dangling pointer.
    if (s.sim && !isOpen(s.sim))
        s.sim = nullptr;
    return s.sim;
}

void zvxSetSimDataset(ZvxFile* file) { st().sim = file; }

const char* zvxSimDatasetName() { return st().simName.c_str(); }

void zvxSetSimDatasetName(const char* name)
{
    // Null becomes an empty name because std::string cannot be assigned a null pointer. The name
    // is kept even while no simulation dataset is open; an open one is renamed at once.
    st().simName = name ? name : "";
    if (ZvxFile* f = zvxSimDataset())
        zvxFileSetLogicalName(f, st().simName.c_str());
}

// ---- Virtual dataset -------------------------------------------------------------------------

ZvxFile* zvxVirtualDataset()
{
    DatasetState& s = st();
    if (s.virt && isOpen(s.virt))
        return s.virt;
    // The old file is gone and its regions with it, so the kept region pointers are cleared before
    // anything new is made.
    s.virt = nullptr;
    for (ZvxObj*& r : s.regions)
        r = nullptr;
    ZvxFile* f = openInMemory(s.virtualName.c_str(), 4);
    if (!f)
        return nullptr;
    ZvxObj* root = static_cast<ZvxObj*>(f->symbolTable);
    // The regions are collected locally and published only once all five exist, so a failure
    // halfway leaves the shared record empty.
    ZvxObj* made[5] = {};
    for (int i = 0; i < 5; ++i) {
        // Position in kRegionNames is the index that region() and the unsaved check use: 1 is
        // Explicits, 2 is Signals. Reordering the names would silently redirect the accessors.
        made[i] = ObjNewKindRegion(f, kRegionNames[i], 2003, nullptr, nullptr);
        if (!made[i]) {
            // Nothing half-made stays behind: the next request starts again.
            zvxiFileDestroy(f);
            return nullptr;
        }
        ObjAppendChild(root, made[i]);
    }
    for (int i = 0; i < 5; ++i)
        s.regions[i] = made[i];
    f->currentContext = made[2];
    s.virt = f;
    return f;
}

int zvxVirtualDatasetExists()
{
    DatasetState& s = st();
    return s.virt && isOpen(s.virt) ? 1 : 0;
}

namespace {
// The dataset call must come first: it may rebuild the regions, and only afterwards is the array
// current.
ZvxObj* region(int i) { return zvxVirtualDataset() ? st().regions[i] : nullptr; }
}  // namespace

ZvxObj* zvxVirtualRoot()
{
    ZvxFile* f = zvxVirtualDataset();
    return f ? static_cast<ZvxObj*>(f->symbolTable) : nullptr;
}
ZvxObj* zvxVirtualImplicitsRegion() { return region(0); }
ZvxObj* zvxVirtualExplicitsRegion() { return region(1); }
ZvxObj* zvxVirtualSignalsRegion() { return region(2); }
ZvxObj* zvxVirtualFunctionsRegion() { return region(3); }
ZvxObj* zvxVirtualDesignRegion() { return region(4); }

ZvxFile* zvxVirtualDatasetIfMade()
{
    DatasetState& s = st();
    return s.virt && isOpen(s.virt) ? s.virt : nullptr;
}

ZvxObj* zvxVirtualExplicitsRegionIfMade() { return zvxVirtualDatasetIfMade() ? st().regions[1] : nullptr; }

const char* zvxVirtualDatasetName() { return st().virtualName.c_str(); }
// Read only when the virtual dataset is created; one that is already open keeps its old name.
void zvxSetVirtualDatasetName(const char* name) { st().virtualName = name ? name : ""; }
const char* zvxCompareDatasetName() { return st().compareName.c_str(); }
void zvxSetCompareDatasetName(const char* name) { st().compareName = name ? name : ""; }

// ---- Compare datasets ---------------------------------------------------------------------------

ZvxFile* createCompareNamespace(const char* name)
{
    if (!name || !*name) {
        zvxReportError(19, "INTERNAL ERROR: bad value passed to createCompareNamespace()");
        return nullptr;
    }
    // The existing dataset is returned along with the error, so a non-null result does not prove
    // that a new one was made.
    if (ZvxFile* f = zvxFindDataset(name)) {
        zvxReportError(19, "Compare dataset %s already exists.", name);
        return f;
    }
    ZvxFile* f = openInMemory(name, 5);
    if (!f) {
        zvxReportError(19, "Failed to create dataset: %s", name);
        return nullptr;
    }
    return f;
}

// ---- Active dataset and contexts ------------------------------------------------------------------

ZvxFile* zvxFindDataset(const char* name) { return name ? zvxFileFindByName(name) : nullptr; }

// Null means the name is unknown. An empty name, "NONE" or a dataset in mode 4 changes nothing and
// returns the dataset already active, so callers must compare the result to learn whether the
// switch happened.
ZvxFile* zvxSetActiveDatasetByName(const char* name)
{
    if (!name || !*name || std::strcmp(name, "NONE") == 0)
        return zvxGetActiveDataset();
    ZvxFile* f = zvxFindDataset(name);
    if (!f) {
        zvxReportError(19, "Dataset not found: %s", name);
        return nullptr;
    }
    if (f->mode == 4) {
        zvxReportError(19, "Cannot set dataset to virtual or compare dataset: %s", name);
        return zvxGetActiveDataset();
    }
    zvxSetActiveDataset(f);
    // A copy of the name is kept so that zvxActiveDatasetName still has an answer when no dataset
    // is active.
    if (f->logicalName)
        st().activeKept = f->logicalName;
    return f;
}

ZvxObj* zvxSetCurrentContext(ZvxObj* symbol)
{
    // The context belongs to the symbol's own file, which need not be the active dataset.
    ZvxFile* f = symbol ? ObjReaderFile(symbol) : nullptr;
    if (!f)
        return nullptr;
    f->currentContext = symbol;
    return symbol;
}

const char* zvxActiveDatasetName()
{
    ZvxFile* f = zvxGetActiveDataset();
    if (f && f->logicalName)
        return f->logicalName;
    return st().activeKept.c_str();
}

const char* zvxDatasetName(ZvxFile* file) { return file && file->logicalName ? file->logicalName : ""; }

int zvxIsViewableDataset(ZvxFile* file) { return file && viewableMode(file->mode) ? 1 : 0; }

ZvxFile* zvxActiveViewableDataset()
{
    ZvxFile* f = zvxGetActiveDataset();
    return zvxIsViewableDataset(f) ? f : nullptr;
}

int zvxMultipleDatasetsOpen()
{
    int n = 0;
    // The virtual dataset's mode does not count by itself, so creating it does not turn on dataset
    // prefixes in paths.
    for (ZvxFile* f = zvxiOpenFiles(); f; f = f->next)
        if (viewableMode(f->mode) || (f->flags & (ZVX_FILE_EDIT | ZVX_FILE_NEWSIG)))
            ++n;
    return n > 1 ? 1 : 0;
}

int zvxAnyFileInMode6()
{
    for (ZvxFile* f = zvxiOpenFiles(); f; f = f->next)
        if (f->mode == 6)
            return 1;
    return 0;
}

int zvxAnyMode6FileWithData()
{
    // The loader keeps its per-file record only while it has something for the file.
    for (ZvxFile* f = zvxiOpenFiles(); f; f = f->next)
        if (f->mode == 6 && f->loaderData)
            return 1;
    return 0;
}

const char* zvxDatasetPrefixText(dstr* out, const char* path)
{
    if (!out)
        return path;
    dstrClear(out);
    if (!path)
        return path;
    ZvxFile* file = nullptr;
    int missing = 0;
    char name[256];
    if (zvxSplitDatasetPrefix(path, &file, &missing, name)) {
        // A prefix naming no open dataset leaves out empty and returns the whole path, which lets
        // the caller tell this case from success.
        if (missing || !file)
            return path;
        dstrAppend(out, name);
        // Skips the name and the separator: with a one-character separator, "sim" takes 3 + 1 = 4
        // characters off the front.
        return path + std::strlen(name) + std::strlen(zvxDatasetSeparator());
    }
    const char* active = zvxActiveDatasetName();
    // The active name is never null but can be empty, for example before any dataset was
    // activated; the literal "sim" then stands in.
    dstrAppend(out, *active ? active : "sim");
    return path;
}

// ---- Save file and the unsaved answer -------------------------------------------------------------

const char* zvxVirtualsFileName() { return st().saveFile.c_str(); }

int zvxSetVirtualsFileName(const char* name)
{
    if (!name || !*name)
        return zvxReportError(3, "zvxSetVirtualsFileName: NULL argument: name");
    st().saveFile = name;
    return 0;
}

void zvxMarkVirtualsStale() { st().stale = true; }

int zvxUnsavedVirtuals()
{
    DatasetState& s = st();
    if (!s.stale)
        return s.unsaved;
    s.stale = false;
    s.unsaved = 0;
    // Asks without creating: if no virtual dataset was made, nothing can be unsaved.
    ZvxObj* explicits = zvxVirtualDatasetIfMade() ? s.regions[1] : nullptr;
    for (ZvxObj* c = explicits ? ObjFirstChildRaw(explicits) : nullptr; c; c = c->next) {
        ZvxObj* v = c;
        // A plain link stands for its target, so the saved flag is read there; an alias is a
        // virtual itself and carries its own flag. zvxSaveVirtuals picks the object to mark by the
        // same rule, and the two must stay in step.
        if (c->cls == ZVX_CLASS_LINK && !(c->flags & ZVX_VIRT_ALIAS))
            v = static_cast<ZvxLinkObj*>(c)->target;
        if (v && !(v->flags & ZVX_VIRT_SAVED)) {
            s.unsaved = 1;
            break;
        }
    }
    return s.unsaved;
}

void zvxVirtualStateReset()
{
    DatasetState& s = st();
    // Only the record is replaced; no file is closed here. The next region request therefore
    // builds a new virtual dataset.
    s = DatasetState{};
    zvxVirtualValueStateReset();
    zvxVirtInfoReset();
}

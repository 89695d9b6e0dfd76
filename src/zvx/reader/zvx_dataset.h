// Datasets as the symbol tree sees them: the active dataset, current contexts, the
// dataset separator, finding an open file by its logical name or alias, and the file of a
// symbol. Open files are the format layer's open-file list (zvx/format/zvx_file.h).
#pragma once

struct ZvxFile;
struct ZvxObj;

/// The active dataset (NULL when none).
ZvxFile* zvxGetActiveDataset();
/// Makes file the active dataset; a NULL file or one of mode 4 is refused (NULL returned,
/// the active dataset unchanged). Returns the file.
ZvxFile* zvxSetActiveDataset(ZvxFile* file);
/// The current context of the file, or of the active dataset when file is NULL.
ZvxObj* zvxGetCurrentContext(ZvxFile* file);
/// The active dataset's current context.
ZvxObj* zvxCurrentContextOfActive();
/// 1 when the current context has kind or subKind 83.
int zvxContextIsClassItem();

/// The first open file, newest first, whose logical name or one of whose aliases equals
/// the name exactly; NULL when none. NULL name: code 3 "zvxFileHeader: NULL argument:
/// logical_name".
ZvxFile* zvxFileFindByName(const char* name);
/// The symbol's file when it is open; else NULL with code 3 (NULL symbol) or 21.
ZvxFile* zvxSymGetFile(ZvxObj* sym);

/// The dataset separator text (one character, ":" at start).
const char* zvxDatasetSeparator();
/// Stores the separator character (the public setter checks its argument first).
void zvxiDatasetSeparatorStore(char c);

/// Forgets the active dataset and restores the separator (tests).
void zvxDatasetStateReset();

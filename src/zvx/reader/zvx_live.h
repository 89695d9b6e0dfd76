// Live update of a log file that its writer is still adding to.
//
// A file opened in monitor mode (8) is refreshed before every checkpoint search while the
// process-wide live-update switch is 1: the header is read again, and when its write
// sequence moved the file's tables grow to the new counts and the table-of-contents
// streams are read on from where the last read stopped. With QZT_ZVX_UPDATE_TEST set, a
// file opened normally keeps a twin record in monitor mode that is refreshed the same way.
#pragma once

#include "zvx/format/zvx_file.h"

extern "C" {

/// Sets the live-update switch (1: monitored files are refreshed); the previous value.
int zvxiSetLiveUpdate(int value);

}  // extern "C"

/// Refreshes a monitored file; 0, or the header reader's or loader's error code.
int zvxiFileUpdate(ZvxFile* file);
/// The update-test twin of a loaded file (mode 8, sharing its path, name and descriptor,
/// which it never closes); NULL when memory runs out.
ZvxFile* zvxiFileTwinCreate(ZvxFile* file);
/// Reads every channel pointer of the file once; changes nothing; 1.
int zvxiFileTouchChannels(ZvxFile* file, ZvxFile* twin);
/// Destroys a twin record: its own channels and tables, not the shared descriptor or pool.
void zvxiFileTwinDestroy(ZvxFile* twin);
/// Fills the format layer's live-update entries (idempotent); the open calls run it.
void zvxiLiveUpdateRegister();

// Start-up of the waveform expressions: fills the reader's tables with this library's
// calls (object search, path tokens, per-file data release). The library hands it to the
// reader as the process starts (zvxreaderAddUpperInstall), and the reader runs it before
// it reads a file, so no program calls it; every program linking the library gets it
// (the library's link options keep this unit in).
#pragma once

/// Fills every entry that the waveform expressions serve in the reader's tables: the
/// object search behind the pattern iterators and zvxLookupPath, the path tokens,
/// generate elements and dotted top-level names of zvxResolvePath, and the release of a
/// file's expression data. Idempotent.
void wavexprRegister();

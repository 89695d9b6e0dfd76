// Start-up of the waveform expressions: fills the reader's tables with this library's
// calls (object search, path tokens, per-file data release).
#pragma once

/// Fills every entry that the waveform expressions serve in the reader's tables: the
/// object search behind the pattern iterators and zvxLookupPath, the path tokens,
/// generate elements and dotted top-level names of zvxResolvePath, and the release of a
/// file's expression data. Programs call it once after zvxInit; calling it again is
/// harmless (tests call it after resetting the tables).
void wavexprRegister();

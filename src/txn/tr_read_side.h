// Start-up of the transaction read side: fills the reader's hooks with the registry, the
// location and property databases and the stream predicates of this library. The library
// hands it to the reader as the process starts (zvxreaderAddUpperInstall), and the
// reader runs it before it reads a file, so no program calls it; every program linking
// the library gets it (the library's link options keep this unit in).
#pragma once

extern "C" {

/// Fills the reader's hooks that this library answers. Idempotent.
void trReadSideRegister();

}  // extern "C"

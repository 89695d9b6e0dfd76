// Start-up of the transaction read side for programs that open log files: fills the
// reader's hooks with the registry, the location and property databases and the stream
// predicates of this library.
#pragma once

extern "C" {

/// Call once before opening files (after zvxInit).
void trReadSideRegister();

}  // extern "C"

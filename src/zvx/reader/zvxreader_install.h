// The one start of the ZVX reader: fills the tables through which the layers below call
// up into it (the format layer's reader and loader hooks, the token handlers, the type
// layer's log services) and its own cross-library tables.
#pragma once

/// Fills every slot the reader itself answers: the symbol loader's token handlers and
/// loader hooks, the symbol and metadata services, the link records, values at an
/// instant, the message table and decoder, live update and the update-test twin, the
/// public pack's notifications and dynamic-value operations, and the pack resolution
/// (only when nothing else answers it), then, the first time after a start or a reset of
/// the reader's state, the install calls of the libraries above (below). Idempotent;
/// zvxFileOpen and zvxFileInfoByPath call it, so every file the reader opens finds the
/// slots filled, and a stand-in a test puts in a slot of a library above after the first
/// call stays.
void zvxreaderInstall();

/// Adds the install call of a library above the reader whose slots serve the files the
/// reader opens; zvxreaderInstall runs each one after its own fills, in the order added.
/// A library adds its own as the process starts, so that every program linking it has
/// them (the resets of tests empty the slots, never this list):
///   txn      trReadSideRegister (tr_read_side.cpp)
///   wavexpr  wavexprRegister (wavexpr_register.cpp)
/// Adding a call twice adds it once.
void zvxreaderAddUpperInstall(void (*install)());
/// Makes the next zvxreaderInstall run the install calls of the libraries above again
/// (the reset of the reader's state calls it).
void zvxreaderInstallReset();

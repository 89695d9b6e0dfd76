// The one start of the ZVX reader: fills the tables through which the layers below call
// up into it (the format layer's reader and loader hooks, the token handlers, the type
// layer's log services) and its own cross-library tables.
#pragma once

/// Fills every slot the reader itself answers: the symbol loader's token handlers and
/// loader hooks, the symbol and metadata services, the link records, values at an
/// instant, the message table and decoder, live update and the update-test twin, the
/// public pack's notifications and dynamic-value operations, and the pack resolution
/// (only when nothing else answers it). Idempotent; zvxFileOpen and zvxFileInfoByPath
/// call it, so every file the reader opens finds the slots filled. The slots only the
/// waveform expressions answer stay theirs (wavexprRegister).
void zvxreaderInstall();

// Two output handlers for the message system's handler stack: one collects the text of
// UI messages with call flag 0x2000 into a caller's growable string, the other writes UI
// messages with call flag 0x800 to standard error as they are. Remove either with
// msgPopHandler; every other message goes on to the handler below.
#pragma once

struct dstr;
struct MsgRecord;

/// Pushes the capture handler and makes target (owned by the caller, alive until the pop)
/// the one capture target of the process.
void msgPushCaptureHandler(dstr* target);
/// Appends a flagged record's text to the target; others go to the handler below.
int msgCaptureHandler(MsgRecord* record);
/// Clears the capture target (run by msgPopHandler).
void msgCaptureOnPop();
/// Pushes the standard-error handler.
void msgPushStderrHandler();
/// Writes a flagged record's text to standard error unchanged; others go below.
int msgStderrHandler(MsgRecord* record);

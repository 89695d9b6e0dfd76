// Where a conversion writes its ZVX file: a temporary beside the target that takes the
// target's place once the file is closed, so that a run that fails or is stopped leaves
// the file that was there whole (or none where there was none).
//
// One target at a time, process-wide. Between begin and commit or abandon, SIGINT,
// SIGTERM and SIGHUP remove the temporary and then end the process as they would have.
#pragma once

#include <string>

/// Gets the target ready. Refuses, with the reason in *reason: a folder, a file the user
/// may not write, and the file being converted (inputPath, or standard input when NULL;
/// the same file by device and inode, whatever the spelling or link). Then creates the
/// temporary in the target's folder (the folder of the file a link names) and arms the
/// signals. A target that exists and is no plain file (a device such as /dev/null) is
/// written in place. 0, or -1 with *reason filled (nothing created).
int vcdOutputBegin(const std::string& target, const char* inputPath, std::string* reason);

/// The path the writer opens: the temporary, or the target when written in place.
const char* vcdOutputWritePath();

/// Puts the closed temporary in place of the target (its data flushed, renamed, the
/// folder flushed) and disarms the signals. 0, or -1 with the reason in *reason and the
/// temporary removed. Nothing to do (0) for a target written in place or without begin.
int vcdOutputCommit(std::string* reason);

/// Removes the temporary and disarms the signals; nothing when there is none.
void vcdOutputAbandon();

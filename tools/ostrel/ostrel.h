// The launcher: chooses between the GUI shell and the batch kernel, starts the one
// chosen from its own directory with every argument, and returns the child's exit code.
#pragma once

#include <cstdint>

/// The child's exit code; the program's exit status. Zero at start.
extern uint32_t launcherExitCode;

/// The program: help goes to the kernel as "-help", everything else to ostrelLaunch.
/// Returns launcherExitCode.
int ostrelMain(int argc, char** argv, char** envp);

/// Decides, starts the child, waits for it and stores its exit code in
/// launcherExitCode (128 + signal for a child ended by a signal). Ends the process
/// itself when its own file name is wrong (status 1) or the child cannot be started
/// (status errno).
void ostrelLaunch(int argc, char** argv);

/// 1 when some argument (element 0 included) is "-h", "-help" or "--help".
int ostrelHelpRequested(int argc, char** argv);

/// The help path: the launcher's usage on standard output, then the kernel from the
/// install directory with "-help" and the arguments other than the help words;
/// launcherExitCode is the kernel's exit code with its two highest bits cleared, 3 when
/// it cannot be started, 1 when the wait fails.
void ostrelHelp(int argc, char** argv);

// While the child runs, SIGTERM and SIGHUP sent to the launcher are passed on to it (one
// the launcher was started with ignored stays ignored); the launcher still waits for the
// child and returns its exit code.

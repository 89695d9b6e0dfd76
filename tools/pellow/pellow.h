// The library mapping program: shows, adds and deletes the logical library mappings of the
// ini file's [library] section, and makes a local copy of the default ini file that
// refers back to it.
#pragma once

/// Runs the program on its argument vector; the exit code (0, 1 usage, 5 a mapping or
/// directory is missing or a chain is recursive, 7 a file cannot be read or written).
int pellowMain(int argc, char** argv);

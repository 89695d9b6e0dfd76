// The hardware-modeler entity generator: asks the modeler's library for a device's name
// and pins and prints the VHDL entity, the foreign architecture that hands the device to
// the simulator, and optionally a component declaration.
#pragma once

/// 1 when the text is one of the VHDL-93 reserved words, whatever its case.
int gristIsReserved(const char* text);

/// 1 when the text is a basic VHDL identifier: a letter, then letters, digits and single
/// underscores, no underscore at the end, and not a reserved word.
int gristIsIdentifier(const char* text);

/// Runs the program on its argument vector; the exit code (0, 1 usage, 2 the ini file,
/// the modeler library or the modeler failed).
int gristMain(int argc, char** argv);

// The waveform expressions as the virtual objects of the log reader see them: compiled
// expressions through the reader's expression seams, and the slice, element and
// concatenation builders the expressions ask the reader for.
#pragma once

/// Fills both tables (wavexprRegister calls it).
void wavexprVirtualRegister();

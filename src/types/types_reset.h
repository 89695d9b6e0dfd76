// The one reset of the process-wide state of the type library.
#pragma once

/// Puts every process-wide setting, cache, registration and table of the library back as
/// a fresh process has them (what is still open is closed first): for tests, which run
/// one after another in one process, and for hosts that start the library more than once.
void types_reset_state();

// The tag-command verbs of the covtool test driver.
#pragma once

/// covtool tag DB [--save OUT] [--context PATH] -- ARGS...
int covtoolTag(int argc, char** argv);
/// covtool replay DB TEXT [--generic LIST] [--save OUT]
int covtoolReplay(int argc, char** argv);

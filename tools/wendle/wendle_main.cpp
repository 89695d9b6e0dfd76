// Entry of the test-vector conversion program.
#include "utility/stdout_end.h"
#include "wendle.h"

// The help text too must not be lost without a word.
int main(int argc, char** argv) { return utilEndStandardOutput(wendleMain(argc, argv), 4); }

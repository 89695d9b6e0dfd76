// Entry of the component declaration generator.
#include "brackle.h"
#include "utility/stdout_end.h"

// The help text too must not be lost without a word.
int main(int argc, char** argv) { return utilEndStandardOutput(brackleMain(argc, argv), 1); }

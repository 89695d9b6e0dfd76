// Entry of the library mapping program.
#include "pellow.h"
#include "utility/stdout_end.h"

int main(int argc, char** argv) { return utilEndStandardOutput(pellowMain(argc, argv), 7); }

// Entry of the test-vector conversion program.
#include "wendle.h"

int main(int argc, char** argv) { return wendleMain(argc, argv); }

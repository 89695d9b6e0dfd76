// Entry of the design packaging program.
#include "tolland.h"

int main(int argc, char** argv) { return tollandMain(argc, argv); }

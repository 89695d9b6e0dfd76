// Entry of the library mapping program.
#include "pellow.h"

int main(int argc, char** argv) { return pellowMain(argc, argv); }

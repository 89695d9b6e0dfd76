// Entry of the component declaration generator.
#include "brackle.h"

int main(int argc, char** argv) { return brackleMain(argc, argv); }

// Entry of the hardware-modeler entity generator.
#include "grist.h"

int main(int argc, char** argv) { return gristMain(argc, argv); }

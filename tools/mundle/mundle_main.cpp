// Entry of the message explanation program.
#include "mundle.h"

int main(int argc, char** argv) { return mundleMain(argc, argv); }

// Entry point of the launcher program.
#include "ostrel.h"

int main(int argc, char** argv, char** envp) { return ostrelMain(argc, argv, envp); }

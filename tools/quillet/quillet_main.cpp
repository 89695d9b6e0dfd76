// Entry of the makefile generator.
#include "launch/mixed_signal.h"
#include "quillet.h"

int main(int argc, char** argv)
{
    // The library store reaches the optional mixed-signal library through this glue;
    // nothing is loaded until a makefile step asks for it.
    mixedSignalRegister();
    return quilletMain(argc, argv);
}

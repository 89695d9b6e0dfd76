// Entry of the makefile generator.
#include "quillet.h"

int main(int argc, char** argv)
{
    return quilletMain(argc, argv);
}

// Test driver of dynamic values: one command a line on standard input, one output line
// each.
//   buf N                  a fresh buffer of length N           -> len L cap C
//   resize N               resizes that buffer, keeping          -> len L cap C
//   flat TYPE VALUE        the written flat bytes in hex         -> HEX size N
//   read TYPE HEX          the value read back                   -> VALUE | error corrupt
//   apply TYPE VALUE HEX   one operation record replayed         -> VALUE | error corrupt
//   strlog TEXT...         a string log symbol enabled with the first text and logged
//                          with the others: the bytes each call added, in hex
// TYPE is q32 (queue of int), str (string) or aa32 (associative array of int by int);
// VALUE is comma-separated decimals, K=V pairs, or the text; "-" is the empty value.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "dyn_tool_support.h"

int main()
{
    zvxdyn::Session session;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::cout << session.run(line) << '\n';
        std::cout.flush();
    }
    return 0;
}

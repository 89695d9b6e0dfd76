// zvx_records FILE: prints the records of a data-channel byte stream (as zvx_probe cat
// writes it), one line each, with the test decoder.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "../zvx_records_decode.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zvx_records FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zvx_records: cannot open %s\n", argv[1]);
        return 2;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& line : zvxdec::decodeAll(bytes.data(), bytes.size()))
        std::printf("%s\n", line.c_str());
    return 0;
}

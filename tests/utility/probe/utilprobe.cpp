// Test driver of the makefile generator's hashes and tables: CRC-32C on either path at
// a chosen alignment, MD5 with its text form, and the growth of the name table and of
// the numbered-entry table, so that shell tests can compare them with peer tools.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utility/hash/crc32c.h"
#include "utility/hash/md5.h"
#include "utility/name_table.h"
#include "utility/num_table.h"

namespace {

// Turns the first argument into one probe, runs it and prints a single result line on stdout.
// Argument errors end in usage() with status 2, and a forced hardware path on a processor without
// SSE4.2 gives status 3. The CRC probes share crc(), which takes its bytes from the command line
// or stdin and copies them to a chosen alignment before hashing. The table probes fill a table
// with n generated entries, then print its entry and bucket counts.
int usage()
{
    std::fputs(
        "Usage: utilprobe crc32c [--soft|--hard] [--offset K]\n"
        "       utilprobe crc32c-string [--soft|--hard] [--offset K] TEXT\n"
        "       utilprobe md5\n"
        "       utilprobe names N\n"
        "       utilprobe numtab W N\n",
        stderr);
    return 2;
}

std::string readStdin()
{
    std::string data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0)
        data.append(buf, n);
    return data;
}

// A number argument in 0..limit; false for anything else.
bool number(const char* text, unsigned long limit, unsigned long* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 10);
    // strtoul accepts a minus sign and wraps the value, so a leading one is refused here. The end
    // pointer rejects trailing text such as "12x", and errno catches values too large for unsigned
    // long.
    if (*end != '\0' || errno != 0 || v > limit || text[0] == '-')
        return false;
    *out = v;
    return true;
}

uint32_t identity(uint32_t key) { return key; }

int crc(int argc, char** argv, bool stringForm)
{
    int path = 0;  // 0 chosen, 1 soft, 2 hard
    unsigned long offset = 0;
    const char* text = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--soft") == 0)
            path = 1;
        else if (std::strcmp(argv[i], "--hard") == 0)
            path = 2;
        else if (std::strcmp(argv[i], "--offset") == 0) {
            // The option's value is the next argument, so i moves on first and is checked against
            // argc before argv is read.
            if (++i >= argc || !number(argv[i], 4096, &offset))
                return usage();
        } else if (stringForm && !text)
            text = argv[i];
        else
            return usage();
    }
    if (stringForm && !text)
        return usage();
    // Tested before any input is read, so the refusal does not wait on stdin.
    if (path == 2 && !cpuHasSse42()) {
        std::fputs("utilprobe: this processor has no SSE4.2\n", stderr);
        return 3;
    }
    const std::string data = stringForm ? std::string(text) : readStdin();
    // 16-byte aligned storage, the bytes placed offset bytes past the boundary.
    std::vector<unsigned char> store(data.size() + offset + 32);
    // Rounds up to the next multiple of 16: an address ending in 0x8 becomes 0x17 after the
    // addition and 0x10 after the mask. That costs at most 15 bytes and the terminator one more,
    // which the 32 spare bytes cover.
    auto base = (reinterpret_cast<uintptr_t>(store.data()) + 15) & ~uintptr_t{15};
    auto* at = reinterpret_cast<char*>(base + offset);
    std::memcpy(at, data.data(), data.size());
    // The string functions get no length, so they need this terminator to find the end.
    at[data.size()] = '\0';
    // The soft functions are called directly, so their tables are filled first.
    if (path == 1)
        crc32cInitTables();
    if (stringForm) {
        size_t length = 0;
        uint32_t h = path == 1   ? crc32cStringSoft(at, &length)
                     : path == 2 ? crc32cStringHard(at, &length)
                                 : crc32cString(at, &length);
        std::printf("%08x %zu\n", h, length);
    } else {
        uint32_t h = path == 1   ? crc32cBufferSoft(at, data.size(), 0)
                     : path == 2 ? crc32cBufferHard(at, data.size(), 0)
                                 : crc32cBuffer(at, data.size(), 0);
        std::printf("%08x\n", h);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string what = argv[1];
    if (what == "crc32c")
        return crc(argc, argv, false);
    if (what == "crc32c-string")
        return crc(argc, argv, true);
    if (what == "md5") {
        if (argc != 2)
            return usage();
        const std::string data = readStdin();
        Md5Context context;
        md5Init(&context);
        md5Update(&context, data.data(), data.size());
        uint8_t digest[16];
        md5Final(&context, digest);
        // Room for 22 characters and the terminator.
        char text[23];
        md5DigestText(digest, text);
        for (uint8_t b : digest)
            std::printf("%02x", b);
        std::printf(" %s\n", text);
        return 0;
    }
    if (what == "names") {
        unsigned long n = 0;
        if (argc != 3 || !number(argv[2], 50000000, &n))
            return usage();
        // The second round interns the same names again, so with n = 3 the count must still be 3,
        // not 6.
        for (int round = 0; round < 2; ++round)
            for (unsigned long i = 0; i < n; ++i)
                nameIntern(("n" + std::to_string(i)).c_str());
        std::printf("%llu %llu\n", static_cast<unsigned long long>(nameCount()),
                    static_cast<unsigned long long>(nameBucketCount()));
        return 0;
    }
    if (what == "numtab") {
        unsigned long wanted = 0, n = 0;
        if (argc != 4 || !number(argv[2], 0xFFFFFFFFul, &wanted) || !number(argv[3], 100000000, &n))
            return usage();
        NumTable* t = numtabCreate(identity, nullptr, nullptr, nullptr, static_cast<uint32_t>(wanted));
        // Only the counts are printed, so all keys can share the address of one dummy value.
        static int value;
        for (unsigned long k = 0; k < n; ++k)
            numtabInsert(t, static_cast<uint32_t>(k), &value);
        std::printf("%d %u\n", numtabCount(t), numtabBucketCount(t));
        numtabDestroy(t);
        return 0;
    }
    return usage();
}

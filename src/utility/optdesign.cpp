// Optimized-design dependency file reader.
#include "utility/optdesign.h"
#include "utility/optdesign_handle.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "base/install_root.h"
#include "libstore/lib_access.h"
#include "libstore/lib_file.h"
#include "libstore/lib_lock.h"
#include "libstore/lib_map.h"
#include "libstore/libinfo_query.h"
#include "libstore/libinfo_units.h"
#include "libstore/libdir_units.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_registry.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "utility/hash/md5.h"
#include "utility/num_table.h"

namespace {

// Opens the dependency file of an optimized design, descrambles and checks its records, and keeps
// the result in a handle that the query functions read. optdesignOpen finds the directory and
// file, lets a DepsReader pull records in a fixed section order, compares a digest with the unit's
// version property, and then loads the proxy map or looks up the unit's own proxies in the current
// design. The override and simulator directories, hooks, fallback switch and current design are
// process-wide, and an open uses the values in force when it runs. Pointers returned by the
// queries belong to the handle and end when it is closed, reopened or freed. Lock handling,
// version checks and argument building stand beside this and need no open handle, apart from the
// dependency version check.
constexpr long kMagic = 2141964;
constexpr long kFormatVersion = 24;

// --- the codec ------------------------------------------------------------------------------
//
// Prefix: 8 bytes. The two low bits of byte 1 are the format (0: an old format that is not
// read). Bytes 4..7 are a little-endian word W; the key area that follows the prefix is
// 9 + (W % 23) bytes long, and its first four bytes hold the 32-bit starting state (little
// endian). Every later byte b (as stored) is descrambled to b ^ (state & 0xff), after which
// the state becomes (rotl(state, 8) ^ b) * 0x100000001b3 (64 bits). Reader and writer use
// exactly these constants; files of an optimiser that chose others do not read.
constexpr uint64_t kMix = 0x100000001b3ULL;

// The state moves on with the stored byte, not the plain one, so both directions follow the same
// sequence. From state 5, plain 0x48 is stored as 0x4d, and the next state is (0x500 ^ 0x4d) *
// kMix in either direction.
uint64_t stepState(uint64_t state, unsigned char stored)
{
    return (((state << 8) | (state >> 56)) ^ stored) * kMix;
}

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

// When not empty, this directory replaces the unit's own in optdesignOpen and switches off the
// version checks there.
std::string g_override;
// Filled once by optdesignMapInstallPath and kept for the life of the process; optdesignResetModes
// does not clear it.
std::string g_installDir;
bool g_installAsked = false;
std::string g_simulatorDir;  // simulator mode when not empty
bool g_fallback = false;
OptGroupHook g_groupHook = nullptr;
OptReleaseHook g_releaseHook = nullptr;
OptDesign* g_current = nullptr;

}  // namespace

void optdesignDescramble(OptCodecState* codec, unsigned char* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        // The stored byte is saved before it is overwritten because the state has to advance with
        // it. Codec state carries over between calls, so bytes must be passed in file order,
        // though the split into calls does not matter.
        unsigned char stored = bytes[i];
        bytes[i] = static_cast<unsigned char>(stored ^ (codec->state & 0xff));
        codec->state = stepState(codec->state, stored);
    }
}

void optdesignScramble(OptCodecState* codec, unsigned char* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<unsigned char>(bytes[i] ^ (codec->state & 0xff));
        // bytes[i] already holds the scrambled value here, which is what optdesignDescramble will
        // feed to the state.
        codec->state = stepState(codec->state, bytes[i]);
    }
}

size_t optdesignKeyAreaLength(const unsigned char prefix[8])
{
    uint32_t w = static_cast<uint32_t>(prefix[4]) | static_cast<uint32_t>(prefix[5]) << 8 |
                 static_cast<uint32_t>(prefix[6]) << 16 | static_cast<uint32_t>(prefix[7]) << 24;
    // The length runs from 9 to 31, so the four seed bytes always fit. Seed 1 in
    // optdesignEncodeDepsFile gives W = 0x5a000007, whose remainder by 23 is 22, hence 31 bytes.
    return 9 + w % 23;
}

// Builds a whole dependency file in memory: plain prefix, plain key area, then for each record a
// scrambled four-byte little-endian length and the scrambled text. One codec state runs through
// all of them, so a record cannot be changed, added or dropped without scrambling again everything
// after it. The prefix must keep its low format bits in byte 1 non-zero, or DepsReader reports an
// out-of-date version.
std::string optdesignEncodeDepsFile(const std::vector<std::string>& records, uint32_t seed)
{
    unsigned char prefix[8] = {'Q',
                               0x01,
                               0,
                               0,
                               static_cast<unsigned char>(seed * 7),
                               static_cast<unsigned char>(seed >> 3),
                               static_cast<unsigned char>(seed >> 11),
                               0x5a};
    std::string out(reinterpret_cast<char*>(prefix), 8);
    std::string key(optdesignKeyAreaLength(prefix), '\0');
    for (int i = 0; i < 4; ++i)
        key[i] = static_cast<char>(seed >> (8 * i));
    // The bytes after the seed are filler that DepsReader reads and ignores.
    for (size_t i = 4; i < key.size(); ++i)
        key[i] = static_cast<char>(0x30 + i);
    out += key;
    OptCodecState codec{seed};
    for (const std::string& r : records) {
        unsigned char len[4];
        uint32_t n = static_cast<uint32_t>(r.size());
        for (int i = 0; i < 4; ++i)
            len[i] = static_cast<unsigned char>(n >> (8 * i));
        optdesignScramble(&codec, len, 4);
        out.append(reinterpret_cast<char*>(len), 4);
        std::string text = r;
        optdesignScramble(&codec, reinterpret_cast<unsigned char*>(text.data()), text.size());
        out += text;
    }
    return out;
}

// Gives the digest that DepsReader::plainDigest computes for the same records: it covers the
// unscrambled texts joined in order, without the lengths. The records "ab", "c" and "a", "bc"
// therefore give the same digest.
std::string optdesignRecordsDigest(const std::vector<std::string>& records)
{
    Md5Context md5;
    md5Init(&md5);
    for (const std::string& r : records)
        md5Update(&md5, r.data(), r.size());
    char text[23];
    md5FinalText(&md5, text);
    return text;
}

// --- the handle -----------------------------------------------------------------------------

namespace {

// One read of a dependency file.
class DepsReader {
public:
    DepsReader(OptDesign* d, LibFileHandle* f, int64_t size, bool partial)
        : d_(d), f_(f), left_(size), partial_(partial)
    {
        // Two digests run side by side: plain_ takes all records as they are, normal_ takes a
        // reduced form for partial designs. optdesignOpen accepts either one for a partial design
        // and plain_ alone otherwise.
        md5Init(&plain_);
        md5Init(&normal_);
    }
    Md5Context& normal() { return normal_; }
    // Set by the first failure and kept, so a general message from an outer check cannot hide a
    // more exact one given earlier.
    const char* reason = nullptr;

    // Must run before the first record, since it sets the codec state from the key area. The
    // prefix and key area are stored plain and enter neither digest.
    bool prefix()
    {
        unsigned char p[8];
        if (!readRaw(p, 8))
            return fail("file is corrupted");
        if ((p[1] & 3) == 0)
            return fail("file version is out of date");
        size_t keyLength = optdesignKeyAreaLength(p);
        std::vector<unsigned char> key(keyLength);
        if (!readRaw(key.data(), keyLength))
            return fail("file is corrupted");
        codec_.state = static_cast<uint64_t>(key[0]) | static_cast<uint64_t>(key[1]) << 8 |
                       static_cast<uint64_t>(key[2]) << 16 | static_cast<uint64_t>(key[3]) << 24;
        return true;
    }

    // The next record into text_; false at a short or oversized record.
    bool record()
    {
        unsigned char len[4];
        if (!readRaw(len, 4))
            return fail("file is corrupted");
        optdesignDescramble(&codec_, len, 4);
        uint32_t n = static_cast<uint32_t>(len[0]) | static_cast<uint32_t>(len[1]) << 8 |
                     static_cast<uint32_t>(len[2]) << 16 | static_cast<uint32_t>(len[3]) << 24;
        // The length is outside input: never grow the buffer past what the file still holds.
        if (n > left_)
            return fail("file is corrupted");
        // One extra byte is kept for the NUL that lets strtol and its relatives stop at the end of
        // the record. The buffer starts at 80 bytes or more and at least doubles when it has to
        // grow.
        if (buffer_.size() < static_cast<size_t>(n) + 1)
            buffer_.resize(std::max<size_t>({80, buffer_.size() * 2, static_cast<size_t>(n) + 1}));
        if (n && !readRaw(buffer_.data(), n))
            return fail("file is corrupted");
        optdesignDescramble(&codec_, buffer_.data(), n);
        buffer_[n] = 0;
        length_ = n;
        // Position 0 holds the record letter, so fields start at 1. An empty record has length 0
        // and position 1; callers reject it by its letter before reading fields.
        pos_ = 1;
        md5Update(&plain_, buffer_.data(), n);
        // H, X and 2 records are left out of the normalized digest here, because readSections
        // feeds a shortened form of them through feedNormal. Other records of a partial design
        // enter both digests unchanged.
        if (partial_ &&
            !(n >= 2 && (buffer_[0] == 'H' || buffer_[0] == 'X' || buffer_[0] == '2') && buffer_[1] == ' '))
            md5Update(&normal_, buffer_.data(), n);
        return true;
    }

    // Reads the next record and requires its letter, which keeps the reader in step with the
    // section counts of the header. Field readers then consume the record from left to right, and
    // end() confirms that nothing but blanks is left.
    bool expect(char letter)
    {
        if (!record())
            return false;
        if (length_ == 0 || buffer_[0] != letter)
            return fail("file is corrupted");
        return true;
    }
    char letter() const { return length_ ? static_cast<char>(buffer_[0]) : 0; }
    /// Characters of the record not read yet.
    size_t left() const { return length_ - pos_; }

    bool number(long* out)
    {
        skipBlanks();
        const char* s = text() + pos_;
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(s, &end, 10);
        // The number must end at a blank or at the end of the record: "12 7" yields 12, while
        // "12x", an empty field or a value out of range fails. The position stops at the blank,
        // not after it.
        if (end == s || errno || !(*end == 0 || *end == ' '))
            return fail("file is corrupted");
        pos_ += static_cast<size_t>(end - s);
        *out = v;
        return true;
    }
    bool unsignedNumber(unsigned long* out)
    {
        long long v;
        // Going through wide() means that values above the range of long long are refused, as are
        // negative ones.
        if (!wide(&v) || v < 0)
            return fail("file is corrupted");
        *out = static_cast<unsigned long>(v);
        return true;
    }
    bool wide(long long* out)
    {
        skipBlanks();
        const char* s = text() + pos_;
        char* end = nullptr;
        errno = 0;
        long long v = std::strtoll(s, &end, 10);
        if (end == s || errno || !(*end == 0 || *end == ' '))
            return fail("file is corrupted");
        pos_ += static_cast<size_t>(end - s);
        *out = v;
        return true;
    }
    bool real(double* out)
    {
        skipBlanks();
        const char* s = text() + pos_;
        char* end = nullptr;
        double v = std::strtod(s, &end);
        if (end == s || !(*end == 0 || *end == ' '))
            return fail("file is corrupted");
        pos_ += static_cast<size_t>(end - s);
        *out = v;
        return true;
    }
    // A decimal length, one blank and that many characters.
    bool counted(std::string* out, bool* present = nullptr)
    {
        long n;
        if (!number(&n) || n < 0)
            return fail("file is corrupted");
        // Tells a missing text from a given one. The D records use this to decide whether a
        // library, primary or secondary name was written at all.
        if (present)
            *present = n > 0;
        // A zero length stands alone: no blank and no text belong to it, and the next field begins
        // after the digit.
        if (n == 0) {
            out->clear();
            return true;
        }
        // The text may itself contain blanks, so its length is what delimits it. For "4 work 3
        // top" the reader takes 4, steps over one blank, copies "work" and stops at the blank
        // before 3; the subtraction leaves room for that separating blank.
        if (pos_ >= length_ || buffer_[pos_] != ' ' || static_cast<size_t>(n) > length_ - pos_ - 1)
            return fail("file is corrupted");
        out->assign(text() + pos_ + 1, static_cast<size_t>(n));
        pos_ += 1 + static_cast<size_t>(n);
        return true;
    }
    bool end()
    {
        skipBlanks();
        return pos_ == length_ || fail("file is corrupted");
    }
    bool fail(const char* why)
    {
        if (!reason)
            reason = why;
        return false;
    }
    std::string plainDigest()
    {
        char t[23];
        md5FinalText(&plain_, t);
        return t;
    }
    std::string normalDigest()
    {
        char t[23];
        md5FinalText(&normal_, t);
        return t;
    }

private:
    const char* text() const { return reinterpret_cast<const char*>(buffer_.data()); }
    void skipBlanks()
    {
        while (pos_ < length_ && buffer_[pos_] == ' ')
            ++pos_;
    }
    bool readRaw(unsigned char* into, size_t n)
    {
        // left_ starts at the file size and falls with each successful read, which is what lets
        // record() judge a length before it allocates for it.
        if (n > left_)
            return false;
        if (qztlibRead(f_, into, 1, n) != static_cast<int64_t>(n))
            return false;
        left_ -= n;
        return true;
    }

    OptDesign* d_;
    LibFileHandle* f_;
    uint64_t left_;
    bool partial_;
    OptCodecState codec_{0};
    std::vector<unsigned char> buffer_;
    size_t length_ = 0, pos_ = 0;
    Md5Context plain_, normal_;
};

// Adds formatted text to the normalized digest. The formats used by readSections are part of what
// the version property was computed from, so changing a blank or a field in them makes partial
// designs fail that comparison.
void feedNormal(DepsReader& r, const char* format, ...) __attribute__((format(printf, 2, 3)));
void feedNormal(DepsReader& r, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* text = nullptr;
    int n = vasprintf(&text, format, args);
    va_end(args);
    if (n > 0)
        md5Update(&r.normal(), text, static_cast<size_t>(n));
    std::free(text);
}

// Reads all sections into the handle and returns false at the first damaged record, leaving
// partial contents that optdesignOpen discards by closing. The section order is H, O (for some
// names), L, X, S, A, C, D, 2, G, d, P and Y, which differs from the order of the counts in the
// header. Later sections rely on earlier ones: S paths are resolved through the X objects, and A
// and 2 records are checked against counts from the header.
bool readSections(OptDesign* d, DepsReader& r, bool check, bool partial, const std::string& name)
{
    if (!r.prefix() || !r.expect('H'))
        return false;
    long* h = d->header;
    for (int i = 0; i < 16; ++i)
        if (!r.number(&h[i]))
            return false;
    if (!r.unsignedNumber(&d->headerUnsigned[0]) || !r.unsignedNumber(&d->headerUnsigned[1]) || !r.end())
        return false;
    // The two unsigned header values are left out, so they may change without altering the
    // normalized digest.
    if (partial)
        feedNormal(r, "H %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld ", h[0], h[1], h[2],
                   h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10], h[11], h[12], h[13], h[14], h[15]);
    if (h[0] != kMagic)
        return r.fail("file is corrupted");
    // The magic number is tested in all cases, but the format version may differ when the caller
    // opened without checks or an override directory is set.
    if (check && h[1] != kFormatVersion)
        return r.fail("file version is out of date");
    const long nL = h[2], nX = h[3], nD = h[4], n2 = h[5], nS = h[6], nA = h[7], nC = h[9], nG = h[10],
               nd = h[11], nY = h[12], nP = h[14];
    // At least one L and one X record is required; the other sections may be empty. The count
    // behind nY is used as a flag, so it is not tested for its sign.
    if (nL <= 0 || nX <= 0 || nD < 0 || n2 < 0 || nS < 0 || nA < 0 || nC < 0 || nG < 0 || nd < 0 || nP < 0)
        return r.fail("file is corrupted");
    // Units whose name starts with "_opt" carry one more record with their directory. It must
    // equal the directory worked out by optdesignOpen, so the file is refused when it is read
    // under another path.
    if (name.compare(0, 4, "_opt") == 0) {
        std::string text;
        if (!r.expect('O') || !r.counted(&text) || !r.end())
            return false;
        if (text != d->fullDirectory)
            return r.fail("file is corrupted");
    }
    for (long i = 0; i < nL; ++i) {
        OptDesign::Mapping m;
        if (!r.expect('L') || !r.counted(&m.name) || !r.counted(&m.path) || !r.end())
            return false;
        m.path = optdesignMapInstallPath(m.path.c_str());
        d->mappings.push_back(std::move(m));
    }
    for (long i = 0; i < nX; ++i) {
        OptDesign::Object o;
        std::string dropped;
        if (!r.expect('X') || !r.counted(&o.path) || !r.counted(&dropped) || !r.counted(&o.text) ||
            !r.unsignedNumber(&o.number) || !r.end())
            return false;
        // The digest takes the path as recorded, before the install directory is put in, so it is
        // the same for all install locations. The second text, the third text and the number are
        // left out of it.
        if (partial)
            feedNormal(r, "X %zu %s ", o.path.size(), o.path.c_str());
        o.path = optdesignMapInstallPath(o.path.c_str());
        // Numbers wider than the table's keys cannot be told apart there: not registered.
        if (!d->simulatorMode && o.number <= UINT32_MAX) {
            // The table is made when the first number is registered, so a design without any keeps
            // a NULL table.
            if (!d->objectNumbers)
                d->objectNumbers = optdesignNewNumTable();
            // The value is the object's index plus one, as an object is appended just afterwards:
            // the first gets 1, the second 2. Index 0 would be a NULL value, which numtabFind also
            // returns for a missing key. If a number occurs twice, the first object keeps it.
            numtabInsert(d->objectNumbers, static_cast<uint32_t>(o.number),
                         reinterpret_cast<void*>(static_cast<uintptr_t>(d->objects.size() + 1)));
        }
        d->objects.push_back(std::move(o));
    }
    for (long i = 0; i < nS; ++i) {
        OptDesign::Signature s;
        if (!r.expect('S') || !r.counted(&s.path) || !r.number(&s.selector) || !r.wide(&s.size) ||
            !r.wide(&s.mtime) || !r.end())
            return false;
        d->signatures.push_back(std::move(s));
    }
    for (long i = 0; i < nA; ++i) {
        OptDesign::Attribute a;
        if (!r.expect('A') || !r.counted(&a.text) || !r.real(&a.value) || !r.number(&a.index) || !r.end())
            return false;
        // An attribute points at a signature by zero-based index; all signatures have been read by
        // now, so the index can be used directly.
        if (a.index < 0 || a.index >= nS)
            return r.fail("file is corrupted");
        d->attributes.push_back(std::move(a));
    }
    static const char* const kSel[] = {"min", "typ", "max"};
    for (auto& s : d->signatures) {
        // A selector outside 0 to 2 is not an error; the signature just keeps no object path, and
        // optdesignSignatureObjectPath answers NULL for it.
        if (s.selector < 0 || s.selector > 2)
            continue;
        // Objects are looked up by path and selector together: path "lib/cell" with selector 1
        // becomes "lib/cell(typ)". This has to wait until the X section is loaded.
        std::string key = s.path + "(" + kSel[s.selector] + ")";
        s.objectPath = optdesignObjectFilePath(d, key.c_str());
    }
    for (long i = 0; i < nC; ++i) {
        OptDesign::CEntry c;
        if (!r.expect('C') || !r.counted(&c.a) || !r.counted(&c.b) || !r.number(&c.n) || !r.end())
            return false;
        d->cTable.push_back(std::move(c));
    }
    // D records name their own slot, so they may come in any order. If two name the same slot the
    // later one wins and another slot stays unfilled, which is why readers of this vector test
    // present.
    d->dependencies.assign(static_cast<size_t>(nD), OptDependency{});
    for (long i = 0; i < nD; ++i) {
        OptDependency dep;
        bool hasLib = false, hasPrimary = false;
        long index, number, current;
        if (!r.expect('D') || !r.counted(&dep.library, &hasLib) || !r.counted(&dep.primary, &hasPrimary) ||
            !r.counted(&dep.secondary, &dep.hasSecondary) || !r.counted(&dep.version) ||
            !r.counted(&dep.further) || !r.number(&index) || !r.number(&number) || !r.number(&current) ||
            !r.end())
            return false;
        if (index < 0 || index >= nD || !hasLib || !hasPrimary)
            return r.fail("file is corrupted");
        dep.number = number;
        dep.current = current;
        dep.present = true;
        // Gives "work.top(rtl)" with a secondary name and "work.top" without one.
        dep.display = dep.hasSecondary ? dep.library + "." + dep.primary + "(" + dep.secondary + ")"
                                       : dep.library + "." + dep.primary;
        d->dependencies[static_cast<size_t>(index)] = std::move(dep);
    }
    for (long i = 0; i < n2; ++i) {
        OptDesign::UnitEntry u;
        if (!r.expect('2') || !r.counted(&u.a) || !r.counted(&u.b))
            return false;
        for (long& n : u.numbers)
            if (!r.number(&n))
                return false;
        if (!r.unsignedNumber(&u.last) || !r.end())
            return false;
        // The upper bounds are inclusive, so a value may equal the count; whoever uses these
        // numbers as zero-based positions has to allow for that.
        if (u.numbers[1] < 0 || u.numbers[1] > n2 || u.numbers[2] < 0 || u.numbers[2] > nD)
            return r.fail("file is corrupted");
        // The last number is left out of the normalized digest, as the object numbers are for the
        // X records.
        if (partial)
            feedNormal(r, "2 %zu %s %zu %s %ld %ld %ld %ld %ld %ld ", u.a.size(), u.a.c_str(), u.b.size(),
                       u.b.c_str(), u.numbers[0], u.numbers[1], u.numbers[2], u.numbers[3], u.numbers[4],
                       u.numbers[5]);
        // Zero means that the unit has no number to register. Otherwise the index plus one is
        // stored, for the same reason as with the objects.
        if (u.last != 0 && u.last <= UINT32_MAX) {
            if (!d->unitNumbers)
                d->unitNumbers = optdesignNewNumTable();
            numtabInsert(d->unitNumbers, static_cast<uint32_t>(u.last),
                         reinterpret_cast<void*>(static_cast<uintptr_t>(d->units.size() + 1)));
        }
        d->units.push_back(std::move(u));
    }
    for (long i = 0; i < nG; ++i) {
        if (!r.record())
            return false;
        if (r.letter() != 'G' && r.letter() != 'g')
            return r.fail("file is corrupted");
        const bool upper = r.letter() == 'G';
        long first, n;
        // Every counted text takes at least one character: a count the record cannot hold
        // is damage, not an allocation size.
        if (!r.number(&first) || !r.number(&n) || n < 0 || static_cast<size_t>(n) > r.left())
            return r.fail("file is corrupted");
        std::vector<std::string> texts(static_cast<size_t>(n) + 1);
        std::string final;
        // The first n texts are stored in reverse, followed by the one for position n and then the
        // final text. With n = 2 the record holds texts[1], texts[0], texts[2], final, and the
        // hook gets them as texts[0], texts[1], texts[2].
        for (long k = n - 1; k >= 0; --k)
            if (!r.counted(&texts[static_cast<size_t>(k)]))
                return false;
        if (!r.counted(&texts[static_cast<size_t>(n)]) || !r.counted(&final) || !r.end())
            return false;
        if (g_groupHook) {
            std::vector<const char*> pointers;
            for (const std::string& t : texts)
                pointers.push_back(t.c_str());
            // The hook runs while the file is still being read, so it may have been called for
            // groups of a design whose open then fails. The pointers it gets are valid during the
            // call alone.
            g_groupHook(final.c_str(), pointers.data(), static_cast<int>(n + 1), upper ? 1 : 0,
                        first == 8192 ? 1 : 0, first);
        }
    }
    for (long i = 0; i < nd; ++i) {
        std::string t;
        // The text is dropped, but the record has to be read to keep the codec state and both
        // digests in step.
        if (!r.expect('d') || !r.counted(&t) || !r.end())
            return false;
    }
    for (long i = 0; i < nP; ++i) {
        OptDesign::PEntry p;
        if (!r.expect('P') || !r.counted(&p.unit) || !r.counted(&p.library) || !r.counted(&p.version) ||
            !r.end())
            return false;
        d->pEntries.push_back(std::move(p));
    }
    if (nY != 0) {
        if (!r.expect('Y') || !r.counted(&d->platform) || !r.counted(&d->systemcDigest) || !r.end())
            return false;
    }
    return true;
}

void resetHandle(OptDesign* d)
{
    // The handle holds the two tables as plain pointers, so they are destroyed before the
    // assignment below overwrites them.
    if (d->objectNumbers)
        numtabDestroy(d->objectNumbers);
    if (d->unitNumbers)
        numtabDestroy(d->unitNumbers);
    *d = OptDesign{};
}

// Closing proper: the release hook gets the saved values, the current design is forgotten.
void closeHandle(OptDesign* d)
{
    // The hook has to run before resetHandle, which wipes the saved values. It also runs when
    // optdesignOpen gives up after trying to open the file.
    if (g_releaseHook)
        g_releaseHook(d->saved[0], d->saved[1]);
    if (g_current == d)
        g_current = nullptr;
    resetHandle(d);
}

// "_deps" below the library of the same last path component in the working directory.
LibFileHandle* fallbackOpen(const std::string& libraryPath, const std::string& directoryName, int type,
                            std::string* path)
{
    // Takes the last component of the library path: "/libs/work/" becomes "work", looked up in the
    // working directory. A path made of slashes alone leaves nothing and gives up.
    std::string base = libraryPath;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    size_t slash = base.rfind('/');
    if (slash != std::string::npos)
        base = base.substr(slash + 1);
    if (base.empty())
        return nullptr;
    std::error_code ec;
    std::string full = std::filesystem::absolute(base, ec).string();
    if (ec)
        return nullptr;
    *path = full + "/" + directoryName + "/_deps";
    return qztlibFOpenFilePath2(path->c_str(), 0x101, type);
}

}  // namespace

// The caller owns the handle and gives it back through optdesignFreeHandle. It may be opened and
// closed many times in between.
OptDesign* optdesignNewHandle() { return std::make_unique<OptDesign>().release(); }

void optdesignFreeHandle(OptDesign* handle)
{
    if (!handle)
        return;
    // A handle freed while open still gives back its tables and is no longer current.
    if (g_current == handle)
        g_current = nullptr;
    // This does not call the release hook; a caller that needs the hook to see the saved values
    // closes the handle first.
    resetHandle(handle);
    std::unique_ptr<OptDesign> owned(handle);
}

// NULL or an empty text returns to the unit's own directory. Later opens use the setting; handles
// that are already open keep their directories.
void optdesignSetOverrideDirectory(const char* directory) { g_override = directory ? directory : ""; }

bool optdesignHasPartialOption(const LibUnit* unit)
{
    const char* options = unit ? libinfoUnitProperty(unit, LIB_OPTIONS) : nullptr;
    if (!options)
        return false;
    std::string text = options;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        // Whole words are compared, so "-pdu" matches but "-pdux" does not. With trailing blanks i
        // equals the text size here, which yields an empty word and ends the loop.
        size_t j = text.find(' ', i);
        std::string word = text.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (word == "-pdu" || word == "-bbox")
            return true;
        if (j == std::string::npos)
            break;
        i = j;
    }
    return false;
}

// Replaces a leading "__kestrow/" with the install directory, which is asked for once and then
// remembered. Other paths are returned unchanged. When the prefix is present and no install
// directory is known, the process ends with status 99 instead of returning.
std::string optdesignMapInstallPath(const char* path)
{
    if (std::strncmp(path, "__kestrow/", 10) != 0)
        return path;
    if (!g_installAsked) {
        g_installAsked = true;
        const char* dir = install_dir();
        if (!dir || !*dir) {
            msgReport90(noOrigin(), 0);
            std::exit(99);
        }
        g_installDir = dir;
    }
    // Skipping 9 of the 10 prefix characters keeps the slash: "__kestrow/lib/x" with install
    // directory "/opt/k" gives "/opt/k/lib/x".
    return g_installDir + (path + 9);
}

// Fills the handle from the unit's dependency file and returns 1, or returns 0 with the handle
// empty of any design. The steps depend on each other: directory and mode are settled before the
// path is built, all records are read before the digest is compared, and proxies come last because
// they need the directory and the library path. A non-zero check asks for the format version and
// digest tests.
int optdesignOpen(OptDesign* d, LibUnit* unit, int check)
{
    if (!d || !unit)
        return 0;
    // Closing an open handle passes its saved values to the release hook and wipes them. Values
    // that were placed in a closed handle are the ones carried over the reset below.
    if (d->state)
        closeHandle(d);
    void* saved[2] = {d->saved[0], d->saved[1]};
    resetHandle(d);
    d->saved[0] = saved[0];
    d->saved[1] = saved[1];
    LibInfo* lib = libinfoUnitLibrary(unit);
    d->libraryPath = lib && libinfoLibraryPath(lib) ? libinfoLibraryPath(lib) : "";
    std::string name = libinfoUnitName(unit);
    std::string dir;
    if (!g_override.empty()) {
        // An override directory turns off both the format version test and the digest comparison,
        // whatever the caller asked for.
        check = 0;
        dir = g_override;
        d->directoryName = g_override;
    } else {
        dstr text;
        dstrInit(&text);
        if (!libdirUnitDir(unit, &text) || !dstrValue(&text)) {
            dstrFree(&text);
            // This exit reports no message and does not call the release hook, unlike the failures
            // further down.
            return 0;
        }
        dir = dstrValue(&text);
        dstrFree(&text);
        size_t slash = dir.rfind('/');
        d->directoryName = slash == std::string::npos ? dir : dir.substr(slash + 1);
    }
    d->fullDirectory = dir;
    d->simulatorMode = !g_simulatorDir.empty();
    // In simulator mode the dependency file and the objects come from the simulator directory,
    // while fullDirectory stays that of the unit and still serves the O record and the proxy map.
    d->objectDirectory = d->simulatorMode ? g_simulatorDir : dir;
    bool partial = optdesignHasPartialOption(unit);
    int type = lib ? qztlibLibInfoType(lib) : 0;
    d->libraryType = type;
    std::string path = d->simulatorMode ? g_simulatorDir + "/_ostreldeps" : dir + "/_deps";
    LibFileHandle* f = qztlibFOpenFilePath2(path.c_str(), 0x101, type);
    if (!f && !d->simulatorMode && g_fallback) {
        std::string second;
        // The path is replaced only when the second file opened, so a failure is reported with the
        // path that was tried first.
        if ((f = fallbackOpen(d->libraryPath, d->directoryName, type, &second)))
            path = second;
    }
    if (!f) {
        msgReport56(noOrigin(), 0, path.c_str(), "file open failed");
        closeHandle(d);
        return 0;
    }
    int64_t size = qztlibGetFileSize2(path.c_str(), type);
    if (size < 0) {
        qztlibFClose(f);
        msgReport3(noOrigin(), 0, "QZT_STAT()", "");
        closeHandle(d);
        return 0;
    }
    DepsReader reader(d, f, static_cast<uint64_t>(size), partial);
    // The normalized digest starts with the unit name, so this has to come before any record is
    // read.
    if (partial)
        md5Update(&reader.normal(), name.data(), name.size());
    bool ok = readSections(d, reader, check != 0, partial, name);
    qztlibFClose(f);
    if (ok && check) {
        const char* version = libinfoUnitProperty(unit, LIB_VERSION);
        std::string want = version ? version : "";
        // A partial design may match by its normalized digest, in which volatile fields such as
        // object numbers are missing, or by the plain one. Other designs have to match the plain
        // digest.
        bool match = partial && reader.normalDigest() == want;
        if (!match && reader.plainDigest() != want) {
            reader.fail("file is inconsistent with version property");
            ok = false;
        }
    }
    if (!ok) {
        // The reader's own reason is used when it gave one; the handle is closed so that nothing
        // read before the failure stays visible.
        msgReport56(noOrigin(), 0, path.c_str(), reader.reason ? reader.reason : "file is corrupted");
        closeHandle(d);
        return 0;
    }
    const char* o;
    d->defaults = (o = libinfoUnitProperty(unit, LIB_DEFAULTS)) ? o : "";
    d->options = (o = libinfoUnitProperty(unit, LIB_OPTIONS)) ? o : "";
    d->covOptions = (o = libinfoUnitProperty(unit, LIB_COV_OPTIONS)) ? o : "";
    const char* compressed = lib ? libinfoLibraryProperty(lib, LIB_ASM_FILES_COMPRESSED) : nullptr;
    std::string c = compressed ? compressed : "0";
    if (c == "1") {
        d->compressed = true;
    } else if (c != "0") {
        // An unknown value is reported, but the open goes on as if the files were not compressed.
        std::string text =
            "global library property LIB_ASM_FILES_COMPRESSED has an unrecognized value - \"" + c + "\".";
        msgReport184(noOrigin(), 0, text.c_str());
    }
    if (!g_override.empty())
        d->compressed = true;
    d->state = 1;
    // A full design loads its own proxy map. A partial one has none loaded here; it takes its
    // proxies from the map of the current design, so that design must be open and made current
    // before the partial one is opened.
    if (!partial) {
        // A damaged proxy-unit map fails the open like a damaged dependency file.
        if (!optdesignLoadProxyMap(d)) {
            closeHandle(d);
            return 0;
        }
    } else if (g_current && g_current != d) {
        optdesignFindOwnProxies(d, g_current, name.c_str());
    }
    return 1;
}

int optdesignOpenChecked(OptDesign* handle, LibUnit* unit) { return optdesignOpen(handle, unit, 1); }

void optdesignClose(OptDesign* handle)
{
    if (handle)
        closeHandle(handle);
}

void optdesignSetSimulatorMode(const char* directory) { g_simulatorDir = directory ? directory : ""; }

void optdesignSetFallbackOpen(int on) { g_fallback = on != 0; }

void optdesignSetGroupHook(OptGroupHook hook) { g_groupHook = hook; }

int optdesignOpenWithGroupHook(OptDesign* handle, LibUnit* unit, OptGroupHook hook)
{
    OptGroupHook before = g_groupHook;
    // The hook is in place for this one open, and the previous one returns whether the open
    // succeeds or fails.
    g_groupHook = hook;
    int result = optdesignOpenChecked(handle, unit);
    g_groupHook = before;
    return result;
}

void optdesignSetReleaseHook(OptReleaseHook hook) { g_releaseHook = hook; }

namespace {

// While the library store reads library records, no design is current.
void* enterRecordRead()
{
    // The saved design travels through the library store as an opaque pointer and comes back to
    // leaveRecordRead. Nested reads therefore restore the right value at each level.
    OptDesign* saved = g_current;
    g_current = nullptr;
    return saved;
}

void leaveRecordRead(void* saved) { g_current = static_cast<OptDesign*>(saved); }

}  // namespace

void optdesignSetCurrent(OptDesign* handle)
{
    // The hooks are installed again with each non-NULL handle and stay in place when the current
    // design is cleared, where they save and restore NULL.
    if (handle)
        libinfoSetRecordReadHooks(enterRecordRead, leaveRecordRead);
    g_current = handle;
}

OptDesign* optdesignCurrent() { return g_current; }

// Returns the modes to their defaults without closing any handle. The install directory and the
// remembered lock path are not touched.
void optdesignResetModes()
{
    g_override.clear();
    g_simulatorDir.clear();
    g_fallback = false;
    g_groupHook = nullptr;
    g_releaseHook = nullptr;
    g_current = nullptr;
}

int optdesignIsOpen(const OptDesign* handle) { return handle && handle->state == 1; }

// Counts slots, including those that no D record filled; optdesignDependency leaves all outputs
// NULL for such a slot.
int optdesignDependencyCount(const OptDesign* handle)
{
    return handle ? static_cast<int>(handle->dependencies.size()) : 0;
}

void optdesignDependency(const OptDesign* handle, int i, const char** display, const char** library,
                         const char** primary, const char** secondary)
{
    *display = *library = *primary = *secondary = nullptr;
    if (!handle || i < 0 || i >= optdesignDependencyCount(handle))
        return;
    const OptDependency& d = handle->dependencies[static_cast<size_t>(i)];
    if (!d.present)
        return;
    *display = d.display.c_str();
    *library = d.library.c_str();
    *primary = d.primary.c_str();
    *secondary = d.hasSecondary ? d.secondary.c_str() : nullptr;
}

int optdesignVersion(const OptDesign* handle) { return handle ? static_cast<int>(handle->header[1]) : 0; }

int optdesignMappingCount(const OptDesign* handle)
{
    return handle ? static_cast<int>(handle->mappings.size()) : 0;
}

const char* optdesignMappingPath(const OptDesign* handle, const char* logical)
{
    if (!handle || !logical)
        return nullptr;
    // The first mapping in file order wins when a logical name occurs more than once.
    for (const auto& m : handle->mappings)
        if (m.name == logical)
            return m.path.c_str();
    return nullptr;
}

int optdesignObjectCount(const OptDesign* handle)
{
    return handle ? static_cast<int>(handle->objects.size()) : 0;
}

int optdesignSignatureCount(const OptDesign* handle)
{
    return handle ? static_cast<int>(handle->signatures.size()) : 0;
}

const char* optdesignSignatureObjectPath(const OptDesign* handle, int i)
{
    // A NULL handle has a signature count of 0, so this range test turns it away as well.
    if (i < 0 || i >= optdesignSignatureCount(handle))
        return nullptr;
    const std::string& path = handle->signatures[static_cast<size_t>(i)].objectPath;
    return path.empty() ? nullptr : path.c_str();
}

// --- queries --------------------------------------------------------------------------------

int optdesignCheckVersion(const LibUnit* unit, std::string* reason, std::string* extra)
{
    reason->clear();
    extra->clear();
    int count = unit ? libinfoUnitCountProperty(unit, LIB_OBJECT_VERSION) : 0;
    // One or two entries are expected, marked E or L. An E entry is required for success; an L
    // entry alone gives the 64-bit reason together with its text.
    if (count == 0) {
        *reason = "the design version information is missing";
        return 0;
    }
    if (count > 2) {
        *reason = "the design version information is corrupted";
        return 0;
    }
    bool haveE = false;
    std::string lText;
    for (int i = 0; i < count; ++i) {
        const char* v = libinfoNthProperty(unit, LIB_OBJECT_VERSION, i);
        // "c;c;text;number"
        const char* semi = v ? std::strchr(v + (v[0] ? 1 : 0), ';') : nullptr;
        // The tests run from left to right and stop at the first NUL, so a short value is never
        // read beyond its end. "E;1;abc;42" passes here, giving the text "abc" and the number 42
        // below.
        bool ok = v && (v[0] == 'E' || v[0] == 'L') && v[1] == ';' && v[2] && v[3] == ';';
        std::string text;
        long number = 0;
        if (ok) {
            const char* t = v + 4;
            semi = std::strchr(t, ';');
            // The text must have between 1 and 1023 characters and be closed by a semicolon.
            ok = semi && semi > t && static_cast<size_t>(semi - t) <= 1023;
            if (ok) {
                text.assign(t, static_cast<size_t>(semi - t));
                char* end = nullptr;
                errno = 0;
                number = std::strtol(semi + 1, &end, 10);
                ok = end != semi + 1 && errno == 0;
            }
        }
        if (!ok) {
            *reason = "the design version information is corrupted";
            return 0;
        }
        if (number != OPTDESIGN_OBJECT_RELEASE) {
            *reason = "it was compiled for an incompatible release of ostrel";
            return 0;
        }
        if (v[0] == 'E')
            haveE = true;
        else
            lText = text;
    }
    if (!haveE) {
        *reason = "it was only compiled for a 64-bit version of ostrel";
        *extra = lText;
        return 0;
    }
    return 1;
}

std::string optdesignObjectFileName(const char* tool, uint32_t number)
{
    static const char kAlphabet[] = "0123456789abcdefghijkmnqrstvwxyz";
    std::string name = tool;
    // Writes six base-32 digits, lowest first, from an alphabet without l, o, p and u. For tool
    // "sintow" and number 33 the digits are 1, 1 and four zeros, giving "sintow110000". Six digits
    // cover 30 bits, so the two highest bits of the number do not show in the name.
    for (int i = 0; i < 6; ++i) {
        name += kAlphabet[number & 31];
        number >>= 5;
    }
    return name;
}

// Compares with the paths after install mapping, so recordedPath must be in that form too. The
// first match gives a name under the object directory, and identity receives the library type; no
// check is made that the file exists.
std::string optdesignObjectFilePath(const OptDesign* handle, const char* recordedPath, int* identity)
{
    if (identity)
        *identity = 0;
    if (handle && recordedPath)
        for (const auto& o : handle->objects)
            if (o.path == recordedPath) {
                if (identity)
                    *identity = handle->libraryType;
                return handle->objectDirectory + "/" +
                       optdesignObjectFileName(handle->simulatorMode ? "ostrel" : "sintow",
                                               static_cast<uint32_t>(o.number));
            }
    // Sets errno as a failed file access would, for callers that report the empty result through
    // it.
    errno = ENOENT;
    return "";
}

namespace {
std::string g_lockPath;
}

int optdesignCreateLock(const char* directory, const char* owner)
{
    if (!directory)
        return 2;
    // The suffix is added without a slash, so the lock lies beside the directory: "work/top" gives
    // "work/top__lock". One path is remembered for optdesignRemoveLock, so a second call replaces
    // the first.
    g_lockPath = std::string(directory) + "__lock";
    return libdirCreateLock(g_lockPath.c_str(), owner ? owner : directory, 0, 1, 1);
}

void optdesignRemoveLock()
{
    if (!g_lockPath.empty())
        libdirRemoveLock(g_lockPath.c_str());
    g_lockPath.clear();
}

int optdesignCheckAccessLock(const LibUnit* unit)
{
    LibInfo* lib = unit ? libinfoUnitLibrary(unit) : nullptr;
    // Builds the same kind of name as optdesignCreateLock does for the unit's directory inside its
    // library.
    std::string path = std::string(lib ? libinfoLibraryPath(lib) : "") + "/" +
                       (unit ? libinfoUnitName(unit) : "") + "__lock";
    if (qztlibAccessFilePath2(path.c_str(), 2, lib ? qztlibLibInfoType(lib) : 0) == 0)
        return 1;
    msgReport20(noOrigin(), 0, "access lock", path.c_str());
    msgReport1964(noOrigin(), 0, "sintow", "ostrel");
    return 0;
}

void optdesignAddPowerAwareArgs(std::vector<std::string>* args, const char* library, int kind,
                                const char* name)
{
    args->push_back("-pa_gls=opt");
    args->push_back("-L");
    args->push_back("qztUPF");
    args->push_back(std::string("+floatparameters+") + "pa_time0param" + "+" + "pa_checkparam");
    // Kind 2 adds the partial design option and a name prefix, kind 1 adds a top unit, and other
    // values add nothing. With kind 2, name "top" and no library, the list ends in -pdu,
    // +floatparameters+pa_prefix_top, -pa_optdesignname, top.
    if (kind == 2) {
        args->push_back("-pdu");
        args->push_back("+floatparameters+pa_prefix_" + std::string(name ? name : "q_pa"));
    } else if (kind == 1) {
        args->push_back("zor_top");
    }
    args->push_back("-pa_optdesignname");
    args->push_back(name ? name : "q_pa");
    if (library) {
        args->push_back("-pa_lib");
        args->push_back(library);
    }
}

// Compares the versions recorded in the D records with those now in the libraries and returns 1
// when all agree. It stops at the first difference, so at most one is reported per call, and a
// library that cannot be found gives 0 without a message from here. A NULL handle gives 0.
int optdesignCheckDependencyVersions(const OptDesign* handle, int report)
{
    if (!handle)
        return 0;
    for (const auto& d : handle->dependencies) {
        if (!d.present)
            continue;
        const char* path = libdirFindLibrary(d.library.c_str(), 1);
        if (!path)
            return 0;
        LibInfo* lib = libinfoGetLibrary(path);
        LibUnit* u =
            lib ? libinfoLookupUnit(lib, d.primary.c_str(), d.hasSecondary ? d.secondary.c_str() : nullptr)
                : nullptr;
        if (!u) {
            if (report)
                msgReport11(noOrigin(), MSG_F_WARNING, path, d.primary.c_str(), d.hasSecondary ? "(" : "",
                            d.hasSecondary ? d.secondary.c_str() : "", d.hasSecondary ? ")" : "");
            return 0;
        }
        // Verilog units keep the version under a property of their own, so the unit kind selects
        // which one is compared.
        const char* version = libinfoUnitProperty(u, libinfoIsVerilogUnit(u) ? LIB_VERILOG_VER : LIB_VERSION);
        if (!version) {
            if (report)
                msgReport58(noOrigin(), 0, d.display.c_str());
            return 0;
        }
        if (d.version != version) {
            if (report)
                msgReport59(noOrigin(), 0, d.display.c_str());
            return 0;
        }
        // An architecture also depends on its entity's version and on still being the
        // architecture the entity binds by default.
        LibUnit* entity = d.hasSecondary ? libinfoUnitPrimary(u) : nullptr;
        if (entity && libinfoIsEntity(entity)) {
            const char* entityVersion = libinfoUnitProperty(entity, LIB_VERSION);
            if (!entityVersion) {
                if (report)
                    msgReport58(noOrigin(), 0, d.display.c_str());
                return 0;
            }
            bool isCurrent = libinfoUnitFirstSecondary(entity) == u;
            // Being the default is compared in both directions: an architecture that was the
            // default and no longer is fails, and so does one that has become the default since.
            if (d.further != entityVersion || isCurrent != (d.current != 0)) {
                if (report)
                    msgReport59(noOrigin(), 0, d.display.c_str());
                return 0;
            }
        }
    }
    return 1;
}

bool optdesignGiaEnabled()
{
    // The environment is read at the first call and the answer is kept, so later changes have no
    // effect. The variable need only exist; its value is not looked at.
    static const bool on = std::getenv("QZT_GIA_ENABLE") != nullptr;
    return on;
}

bool optdesignGiaDebug()
{
    static const bool on = std::getenv("QZT_GIA_DEBUG") != nullptr;
    return on;
}

// --- proxy-unit map ---------------------------------------------------------------------------

namespace {

// Splits a line into blank-separated words.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r')
            ++j;
        if (j > i)
            out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

bool wholeNumber(const std::string& text, long* out)
{
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // The whole text has to be a number within the range of long: "12" passes, "12a" and an empty
    // text do not. The output is left unchanged on failure.
    if (text.empty() || *end || errno)
        return false;
    *out = v;
    return true;
}

}  // namespace

// Loads "_proxy_du_map" from the design directory, replacing any groups already held. A file that
// cannot be opened counts as having no map and returns 1; a damaged one is reported, empties the
// list and returns 0. The layout is a 44-byte header with a little-endian group count at offset
// 16, one line that is skipped, then for each group a line of four words followed by its proxy
// lines of five words.
int optdesignLoadProxyMap(OptDesign* d)
{
    if (!d)
        return 0;
    d->proxyGroups.clear();
    std::string path = d->fullDirectory + "/_proxy_du_map";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 1;  // no map: nothing to load
    std::string bytes;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    std::fclose(f);
    auto damaged = [&]() {
        msgReport8(noOrigin(), 0, "proxy du map", path.c_str());
        d->proxyGroups.clear();
        return 0;
    };
    if (bytes.size() < 44)
        return damaged();
    const unsigned char* h = reinterpret_cast<const unsigned char*>(bytes.data()) + 16;
    uint32_t groups = static_cast<uint32_t>(h[0]) | static_cast<uint32_t>(h[1]) << 8 |
                      static_cast<uint32_t>(h[2]) << 16 | static_cast<uint32_t>(h[3]) << 24;
    size_t pos = 44;
    auto nextLine = [&](std::string* line) {
        if (pos >= bytes.size())
            return false;
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            end = bytes.size();
        line->assign(bytes, pos, end - pos);
        // The last line may lack its newline, in which case pos ends one past the size. This is
        // why the remaining length below is computed with std::min.
        pos = end + 1;
        return true;
    };
    std::string line;
    if (!nextLine(&line))
        return groups == 0 ? 1 : damaged();
    // Every group and every proxy takes at least one line of several bytes: counts that the
    // rest of the file cannot hold are damage, not a reason to reserve memory.
    if (groups > (bytes.size() - std::min(pos, bytes.size())) / 2)
        return damaged();
    for (uint32_t g = 0; g < groups; ++g) {
        long k = 0;
        if (!nextLine(&line))
            return damaged();
        std::vector<std::string> w = words(line);
        // The fourth word is the number of proxy lines that follow: "/libs/work top rtl 2"
        // announces two. It is held against the bytes left in the file at two per line.
        if (w.size() != 4 || !wholeNumber(w[3], &k) || k < 0 ||
            static_cast<size_t>(k) > (bytes.size() - std::min(pos, bytes.size())) / 2)
            return damaged();
        OptDesign::ProxyGroup group{w[0], w[1], w[2], {}};
        for (long i = 0; i < k; ++i) {
            if (!nextLine(&line))
                return damaged();
            std::vector<std::string> pw = words(line);
            OptProxy p;
            if (pw.size() != 5 || !wholeNumber(pw[4], &p.number))
                return damaged();
            for (int j = 0; j < 4; ++j)
                p.words[j] = pw[static_cast<size_t>(j)];
            group.proxies.push_back(std::move(p));
        }
        d->proxyGroups.push_back(std::move(group));
    }
    return 1;
}

// Looks in all groups for the library path and unit name, so a matching group without the wanted
// proxy does not end the search. The returned pointer goes into the handle's groups and is lost
// when the map is loaded again or the design is closed.
const OptProxy* optdesignProxyMapFind(const OptDesign* d, const char* libraryPath, const char* unitName,
                                      const char* library, const char* unit)
{
    if (!d || !libraryPath || !unitName || !library || !unit)
        return nullptr;
    for (const auto& g : d->proxyGroups) {
        if (g.libraryPath != libraryPath || g.unitName != unitName)
            continue;
        for (const auto& p : g.proxies)
            if (p.words[0] == library && p.words[1] == unit) {
                if (optdesignGiaDebug())
                    std::printf("INCRPDU DBG: loading proxy du: du=\"%s.%s(%s)\" inst_name=\"%s\"\n",
                                p.words[0].c_str(), p.words[1].c_str(), p.words[2].c_str(),
                                p.words[3].c_str());
                return &p;
            }
    }
    return nullptr;
}

void optdesignBeginProxyLoad(OptDesign* pdu, OptDesign* top)
{
    if (optdesignGiaDebug() && pdu && top)
        std::printf(
            "INCRPDU DBG: switching from PDU to top optdesign for proxy du load:\n"
            "  PDU opt_dsgn_dir=\"%s\"\n  top opt_dsgn_dir=\"%s\"\n",
            pdu->fullDirectory.c_str(), top->fullDirectory.c_str());
    // Sets the current design directly, without installing the record read hooks as
    // optdesignSetCurrent does. The caller has to follow with optdesignEndProxyLoad, which takes
    // the two designs in the opposite order.
    g_current = top;
}

void optdesignEndProxyLoad(OptDesign* top, OptDesign* pdu)
{
    if (optdesignGiaDebug() && pdu && top)
        std::printf(
            "INCRPDU DBG: restoring PDU optdesign after proxy du load:\n"
            "  top opt_dsgn_dir=\"%s\"\n  PDU opt_dsgn_dir=\"%s\"\n",
            top->fullDirectory.c_str(), pdu->fullDirectory.c_str());
    g_current = pdu;
}

void optdesignFindOwnProxies(OptDesign* d, const OptDesign* current, const char* unitName)
{
    d->ownProxiesFound = false;
    d->ownProxies.clear();
    // Stops at the first group for this library path and unit, even if its proxy list is empty;
    // ownProxiesFound keeps that case apart from having no group. The list is copied, so it does
    // not depend on the current design staying open.
    for (const auto& g : current->proxyGroups)
        if (g.libraryPath == d->libraryPath && g.unitName == unitName) {
            d->ownProxiesFound = true;
            d->ownProxies = g.proxies;
            return;
        }
}

int optdesignOwnProxiesFound(const OptDesign* d) { return d && d->ownProxiesFound ? 1 : 0; }

const OptProxy* optdesignOwnProxy(const OptDesign* d, const char* library, const char* unit)
{
    if (!d || !library || !unit)
        return nullptr;
    // Searches the copied list, so it gives NULL for a full design, whose proxies are reached
    // through optdesignProxyMapFind.
    for (const auto& p : d->ownProxies)
        if (p.words[0] == library && p.words[1] == unit)
            return &p;
    return nullptr;
}

int optdesignProxyGroupCount(const OptDesign* d) { return d ? static_cast<int>(d->proxyGroups.size()) : 0; }

// Which Linux distribution the program runs on, from its release files.
#include "base/linux_release.h"

#include <memory>
#include <string>

#include "base/scope_guard.h"

namespace {

// Identifies the distribution by running fscanf patterns over release files. Each pattern comes
// with a shape string that names its conversions in order; match() rewinds the file before every
// attempt, so the patterns in a list are independent and the first full match wins. The entry
// points first store "unknown" and zero numbers, and later steps overwrite only what they found.
// linux_release_detect_in lets the first file that opens settle the answer, even when no pattern
// fits it, while linux_release_detect_file judges a single given file by its text alone.
enum Code {
    kRedHat = 0,
    kRedHatEnterprise = 1,
    kMandrake = 2,
    kMandriva = 3,
    kSuse = 4,
    kCentos = 5,
    kUbuntu = 6,
    kUnknown = 7
};

// The values a pattern may convert; kept apart until the whole pattern matched, so a
// partial match leaves nothing behind. Names are read with a width: a release file is
// outside input and must not overrun the buffer.
struct Scan {
    char name[256] = {};
    int version = 0;
    int patch = 0;
};

// The conversions of a pattern, in order: n name, v version, p patch level.
int scan_at_current(FILE* f, const char* format, const char* shape, Scan* s)
{
    const std::string sh = shape;
    if (sh == "n")
        return fscanf(f, format, s->name);
    if (sh == "nv")
        return fscanf(f, format, s->name, &s->version);
    if (sh == "nvp")
        return fscanf(f, format, s->name, &s->version, &s->patch);
    if (sh == "v")
        return fscanf(f, format, &s->version);
    if (sh == "vp")
        return fscanf(f, format, &s->version, &s->patch);
    if (sh == "p")
        return fscanf(f, format, &s->patch);
    // An unlisted shape makes no conversion, so match() sees a count that differs from the shape's
    // length and fails.
    return 0;
}

// Rewinds and tries one pattern; true when every conversion of it was made.
bool match(FILE* f, const char* format, const char* shape, Scan* s)
{
    // Earlier attempts leave the stream somewhere in the middle or at its end; each pattern has to
    // start from the first byte.
    if (fseek(f, 0, SEEK_SET) != 0)
        return false;
    Scan tmp;
    // One letter stands for one stored value, so "nvp" wants 3. Skipped fields such as %*[^\n] are
    // not counted by fscanf, so text after the last conversion cannot make a match fail.
    const int want = static_cast<int>(std::char_traits<char>::length(shape));
    if (scan_at_current(f, format, shape, &tmp) != want)
        return false;
    *s = tmp;
    return true;
}

// The SuSE banner, then VERSION and PATCHLEVEL lines wherever they are.
bool read_suse(FILE* f, int* version, int* patch)
{
    Scan s;
    if (!match(f, "\nSUSE %255[^0-9] %*[^\n]\n", "n", &s) &&
        !match(f, "\nSuSE %255[^0-9] %*[^\n]\n", "n", &s))
        return false;
    // match() starts at the top of the file, where the banner was just found, so a VERSION line
    // further down is left to the line-by-line scan. When that finds nothing either, the caller's
    // 0 stays.
    if (match(f, "\nVERSION = %d\n", "v", &s))
        *version = s.version;
    else
        file_scan_line_for(f, "VERSION = %d\n", version);
    if (match(f, "\nPATCHLEVEL = %d\n", "p", &s))
        *patch = s.patch;
    else
        file_scan_line_for(f, "PATCHLEVEL = %d\n", patch);
    // The banner alone decides; missing numbers do not turn the result into a failure.
    return true;
}

// The shape must agree with the format, because it selects the pointers handed to fscanf; a
// mismatch would store a number through a text pointer or the reverse.
struct Rule {
    const char* format;
    const char* shape;
    int code;
};

UniqueFile open_file(const std::string& path) { return UniqueFile(fopen(path.c_str(), "r")); }

// The first rule that matches sets code, version and patch level; false when none does.
bool apply_rules(FILE* f, std::initializer_list<Rule> rules, int* version, int* patch, int* code)
{
    for (const Rule& r : rules) {
        Scan s;
        if (!match(f, r.format, r.shape, &s))
            continue;
        *code = r.code;
        // Only numbers the shape names are copied, so a rule without 'p' leaves the caller's patch
        // level alone.
        const std::string sh = r.shape;
        if (sh.find('v') != std::string::npos)
            *version = s.version;
        if (sh.find('p') != std::string::npos)
            *patch = s.patch;
        return true;
    }
    return false;
}

}  // namespace

int file_scan_line_for(FILE* stream, const char* format, int* out)
{
    if (!stream || fseek(stream, 0, SEEK_SET) != 0)
        return 1;
    // Room for 255 characters, the newline and the terminator. A longer line arrives in pieces,
    // and each piece is tried as a line of its own.
    char line[257];
    while (fgets(line, sizeof line, stream)) {
        int value = 0;
        if (sscanf(line, format, &value) == 1) {
            *out = value;
            return 0;
        }
    }
    return 1;
}

void linux_release_detect(int* version_out, int* patch_out, int* code_out)
{
    linux_release_detect_in("", version_out, patch_out, code_out);
}

void linux_release_detect_in(const char* root, int* version_out, int* patch_out, int* code_out)
{
    *version_out = 0;
    *patch_out = 0;
    *code_out = kUnknown;
    const std::string r = root ? root : "";

    // Opening this file is enough for the SuSE code; its text only supplies the numbers.
    if (UniqueFile f = open_file(r + "/etc/SuSE-release")) {
        *code_out = kSuse;
        read_suse(f.get(), version_out, patch_out);
        return;
    }
    if (UniqueFile f = open_file(r + "/etc/redhat-release")) {
        // Enterprise has to come before plain Red Hat, whose name field would also accept the word
        // "Enterprise". If no rule fits, the code falls back to Red Hat.
        if (!apply_rules(f.get(),
                         {{"\nRed Hat Enterprise %255[^0-9] %d\n", "nv", kRedHatEnterprise},
                          {"\nRed Hat %255[^0-9] %d\n", "nv", kRedHat},
                          {"\nCentOS Linux release %d", "v", kCentos},
                          {"\nCentOS release %d", "v", kCentos},
                          {"\nMandrake Linux release %d", "v", kMandrake},
                          {"\nMandriva Linux release %d", "v", kMandriva}},
                         version_out, patch_out, code_out))
            *code_out = kRedHat;
        // The minor number follows the major one where the match stopped.
        int patch = 0;
        // For "Red Hat Enterprise Linux Server release 6.5 (Santiago)" the rule stops after the 6,
        // and this reads ".5" as patch level 5.
        if (fscanf(f.get(), ".%d %*[^\n]\n", &patch) >= 1)
            *patch_out = patch;
        return;
    }
    if (UniqueFile f = open_file(r + "/etc/mandrake-release")) {
        *code_out = kMandrake;
        apply_rules(f.get(), {{"\nMandriva Linux release %d", "v", kMandriva}}, version_out, patch_out,
                    code_out);
        return;
    }
    if (UniqueFile f = open_file(r + "/etc/issue")) {
        // Longer forms come first: "CentOS release 5 (Final)" yields one of the two numbers wanted
        // by "%d.%d", fails there and is taken by the next rule. With no match the code stays
        // unknown.
        apply_rules(f.get(),
                    {{"\nWelcome to SUSE %255[^0-9] %d SP%d %*[^\n]\n", "nvp", kSuse},
                     {"\nRed Hat %255[^0-9] %d.%d %*[^\n]\n", "nvp", kRedHat},
                     {"\nRed Hat %255[^0-9] %d %*[^\n]\n", "nv", kRedHat},
                     {"\nCentOS release %d.%d %*[^\n]\n", "vp", kCentos},
                     {"\nCentOS release %d %*[^\n]\n", "v", kCentos},
                     {"\nUbuntu %d %*[^\n]\n", "v", kUbuntu}},
                    version_out, patch_out, code_out);
    }
}

void linux_release_detect_file(const char* path, int* version_out, int* patch_out, int* code_out)
{
    *version_out = 0;
    *patch_out = 0;
    *code_out = kUnknown;
    UniqueFile f = open_file(path ? path : "");
    if (!f)
        return;
    // No file name hints at the distribution here, so SuSE needs its banner.
    if (read_suse(f.get(), version_out, patch_out)) {
        *code_out = kSuse;
        return;
    }
    apply_rules(f.get(),
                {{"\nRed Hat Enterprise %255[^0-9] %d.%d\n", "nvp", kRedHatEnterprise},
                 {"\nRed Hat Enterprise %255[^0-9] %d\n", "nv", kRedHatEnterprise},
                 {"\nRed Hat %255[^0-9] %d.%d %*[^\n]\n", "nvp", kRedHat},
                 {"\nRed Hat %255[^0-9] %d %*[^\n]\n", "nv", kRedHat},
                 {"\nCentOS release %d.%d %*[^\n]\n", "vp", kCentos},
                 {"\nCentOS release %d %*[^\n]\n", "v", kCentos},
                 {"\nCentOS Linux release %d.%d", "vp", kCentos},
                 {"\nCentOS Linux release %d", "v", kCentos},
                 {"\nMandrake Linux release %d.%d", "vp", kMandrake},
                 {"\nMandrake Linux release %d", "v", kMandrake},
                 {"\nMandriva Linux release %d.%d", "vp", kMandriva},
                 {"\nMandriva Linux release %d", "v", kMandriva},
                 {"\nUbuntu %d %*[^\n]\n", "v", kUbuntu}},
                version_out, patch_out, code_out);
}

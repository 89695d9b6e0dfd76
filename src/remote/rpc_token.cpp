// The token file: a random secret in a folder and a file only the user can reach.
//
// Whatever a peer sends is evaluated with the server's rights, so the secret is what
// stands between another user of the machine and those rights. The folder and the file
// are checked on every read (owner, no access for group or others, no symbolic link), and
// a new secret is put in place without replacing one another server made meanwhile.
#include "remote/rpc_token.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fd_io.h"
#include "platform/file_ops.h"
#include "platform/identity.h"
#include "platform/sys_info.h"

namespace {

constexpr char kTokenName[] = "token";
// 256 bits, written as 64 hex digits; files with less than 128 bits are not taken.
constexpr size_t kSecretBytes = 32;
constexpr size_t kMinHexDigits = 32;

std::string errnoText(int err) { return std::strerror(err); }

// A folder (or a plain file) of this user that nobody else can reach.
bool privateOf(const PlatFileInfo& sb, bool folder)
{
    return (folder ? sb.is_dir : sb.is_regular) && sb.uid == plat_euid() && (sb.mode & 077) == 0;
}

// A folder of our own, made when missing: false with why when it is not private.
bool privateFolder(const std::string& dir, std::string* why)
{
    if (plat_mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot make the token folder " + dir + ": " + errnoText(errno);
        return false;
    }
    PlatFileInfo sb;
    if (plat_lstat(dir.c_str(), &sb) != 0) {
        *why = "cannot read the token folder " + dir + ": " + errnoText(errno);
        return false;
    }
    if (!privateOf(sb, true)) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%03o", sb.mode & 0777);
        *why = "the token folder " + dir + " is not a private folder of this user (mode " + mode +
               "); remove it or set QZT_RPCToken";
        return false;
    }
    return true;
}

enum class ReadResult { Ok, Missing, Bad };

ReadResult readSecret(const std::string& path, std::string* secret, std::string* why)
{
    int fd = plat_open(path.c_str(), PLAT_OPEN_READ | PLAT_OPEN_NOFOLLOW | PLAT_OPEN_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadResult::Missing;
        *why = "cannot open the token file " + path + ": " + errnoText(errno);
        return ReadResult::Bad;
    }
    PlatFileInfo sb;
    if (plat_fstat(fd, &sb) != 0 || !privateOf(sb, false)) {
        plat_close(fd);
        *why =
            "the token file " + path + " is not a private file of this user; remove it or set QZT_RPCToken";
        return ReadResult::Bad;
    }
    char buf[256];
    int64_t n = plat_read_some(fd, buf, sizeof buf);
    int err = errno;
    plat_close(fd);
    if (n < 0) {
        *why = "cannot read the token file " + path + ": " + errnoText(err);
        return ReadResult::Bad;
    }
    std::string text(buf, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    bool hex = text.size() >= kMinHexDigits && text.size() < sizeof buf;
    for (char c : text)
        hex = hex && std::strchr("0123456789abcdef", c) != nullptr && c != '\0';
    if (!hex) {
        *why = "the token file " + path + " does not hold a secret of at least 128 bits; remove it";
        return ReadResult::Bad;
    }
    *secret = std::move(text);
    return ReadResult::Ok;
}

bool randomHex(std::string* out, std::string* why)
{
    unsigned char bytes[kSecretBytes];
    size_t got = 0;
    while (got < sizeof bytes) {
        int64_t n = plat_random_bytes(bytes + got, sizeof bytes - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *why = "cannot draw a random token: " + errnoText(errno);
            return false;
        }
        got += static_cast<size_t>(n);
    }
    static const char kDigits[] = "0123456789abcdef";
    out->clear();
    for (unsigned char b : bytes) {
        out->push_back(kDigits[b >> 4]);
        out->push_back(kDigits[b & 15]);
    }
    return true;
}

// Writes a new secret beside the file and links it in unless another server was first;
// either way *secret ends up as the file's content.
bool makeSecret(const std::string& path, std::string* secret, std::string* why)
{
    std::string fresh;
    if (!randomHex(&fresh, why))
        return false;
    const std::string tmp = path + ".new." + std::to_string(plat_pid());
    plat_unlink(tmp.c_str());
    int fd = plat_create_exclusive(tmp.c_str(), 0600);
    if (fd < 0) {
        *why = "cannot make the token file " + tmp + ": " + errnoText(errno);
        return false;
    }
    const std::string line = fresh + "\n";
    bool ok = plat_write_all(fd, line.data(), line.size()) == 0;
    int err = errno;
    bool placed = ok && plat_place_new_durably(tmp.c_str(), path.c_str(), fd) == 0;
    if (ok && !placed)
        err = errno;
    plat_close(fd);
    if (!placed) {
        plat_unlink(tmp.c_str());
        if (ok && err == EEXIST)  // another server was first: its secret stands
            return readSecret(path, secret, why) == ReadResult::Ok;
        *why = "cannot write the token file " + path + ": " + errnoText(err);
        return false;
    }
    *secret = std::move(fresh);
    return true;
}

}  // namespace

std::string tclrpc_token_folder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    PlatFileInfo sb;
    if (runtime && runtime[0] == '/' && plat_stat(runtime, &sb) == 0 && sb.is_dir)
        return std::string(runtime) + "/rookery";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.rookery";
    return "";
}

bool tclrpc_server_token(RpcThreadState& st, std::string* why)
{
    if (st.tokenFromEnv || !st.token.empty())
        return true;
    const std::string dir = tclrpc_token_folder();
    if (dir.empty()) {
        *why = "no folder for the token file: neither XDG_RUNTIME_DIR nor HOME is set; set QZT_RPCToken";
        return false;
    }
    if (!privateFolder(dir, why))
        return false;
    const std::string path = dir + "/" + kTokenName;
    std::string secret;
    ReadResult r = readSecret(path, &secret, why);
    if (r == ReadResult::Bad)
        return false;
    if (r == ReadResult::Missing && !makeSecret(path, &secret, why))
        return false;
    st.token = std::move(secret);
    return true;
}

std::string tclrpc_client_token(const RpcThreadState& st)
{
    if (st.tokenFromEnv || !st.token.empty())
        return st.token;
    // Read at every connection: the first server of the user may have made it just now.
    const std::string dir = tclrpc_token_folder();
    if (dir.empty())
        return "";
    PlatFileInfo sb;
    if (plat_lstat(dir.c_str(), &sb) != 0)
        return "";  // no server of this user made one
    if (!privateOf(sb, true)) {
        std::fprintf(stderr,
                     "RPC(%s): the token folder %s is not a private folder of this user; not using it\n",
                     st.processName.c_str(), dir.c_str());
        return "";
    }
    std::string secret, why;
    if (readSecret(dir + "/" + kTokenName, &secret, &why) == ReadResult::Bad)
        std::fprintf(stderr, "RPC(%s): %s\n", st.processName.c_str(), why.c_str());
    return secret;
}

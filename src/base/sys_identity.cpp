// Who and where the program runs: host, user, own path, file-system kind, the time.
#include "base/sys_identity.h"

#include "base/dstr.h"
#include "base/path_text.h"
#include "base/report.h"
#include "platform/clock.h"
#include "platform/fs_type.h"
#include "platform/identity.h"

#include <cstring>
#include <string>

namespace {

// Names are cut to the 63 characters that the classic fixed buffers held.
constexpr size_t kNameMax = 63;

std::string g_host;
std::string g_user;
std::string g_exe;
std::string g_fs_type;

}  // namespace

const char* host_name()
{
    // The cached text counts just when the query succeeds and gives a non-empty name, so a name
    // left from an earlier call is not returned after a failure.
    if (!plat_host_name(&g_host) || g_host.empty())
        return "<somewhere>";
    // The cut changes g_host itself: a 70-byte name loses its last 7 bytes.
    if (g_host.size() > kNameMax)
        g_host.resize(kNameMax);
    return g_host.c_str();
}

int host_name_to_dstr(dstr* out)
{
    if (!out)
        return 0;
    dstrClear(out);
    dstrAppend(out, host_name());
    return 1;
}

const char* user_name()
{
    if (!plat_user_name(&g_user) || g_user.empty())
        return "<someone>";
    if (g_user.size() > kNameMax)
        g_user.resize(kNameMax);
    return g_user.c_str();
}

const char* module_file_name()
{
    if (!plat_exe_path(&g_exe)) {
        report_failure(3, 2, -1, "System call '%s%s' failed.\n", "GetModuleFileName", "");
        return nullptr;
    }
    return g_exe.c_str();
}

const char* path_fs_type(const char* path, int quiet)
{
    if (!plat_fs_type(path, &g_fs_type)) {
        // A NULL path is reported as empty text, because %s must not be given NULL.
        if (!quiet)
            report_failure(3, 0x20002, -1, "System call '%s%s' failed.\n", "GetVolumePathName ",
                           path ? path : "");
        return nullptr;
    }
    // Lower-casing in place lets path_is_on_nfs compare with "nfs" alone, whatever case the
    // platform reports.
    str_tolower(g_fs_type.data());
    return g_fs_type.c_str();
}

int path_is_on_nfs(const char* path)
{
    // This overwrites the text that an earlier path_fs_type call returned. A failed lookup
    // compares as "" and answers 0.
    const char* t = path_fs_type(path, 1);
    return strcmp(t ? t : "", "nfs") == 0 ? 1 : 0;
}

void time_now_ms(uint32_t* seconds_out, int* millis_out)
{
    int64_t s = 0;
    int ms = 0;
    plat_time_now(&s, &ms);
    // Keeps the low 32 bits: 4294967301 seconds become 5.
    if (seconds_out)
        *seconds_out = static_cast<uint32_t>(static_cast<uint64_t>(s));
    if (millis_out)
        *millis_out = ms;
}

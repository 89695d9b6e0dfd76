// Where the program was started from: its own path, the install directory and the
// install root exported as KESTROW.
#include "base/install_root.h"

#include "base/env_access.h"
#include "base/file_status.h"
#include "base/nopool.h"
#include "base/path_text.h"
#include "base/report.h"
#include "platform/cwd.h"
#include "platform/identity.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

namespace {

std::optional<std::string> g_exe;  // read once
char* g_program = nullptr;         // nopool heap text
char* g_install = nullptr;         // nopool heap text
char* g_export = nullptr;          // "KESTROW=<root>", kept while the environment uses it

library_path_message_fn g_message = nullptr;  // NULL: the report rule
library_path_copy_fn g_copy = nullptr;        // NULL: nopool_strdup

// One library-path message, through the message seam or the report rule.
__attribute__((format(printf, 2, 3))) void library_message(int number, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (g_message)
        g_message(number, 2, format, args);
    else
        report_failure_v(number, 2, -1, format, args);
    va_end(args);
}

constexpr const char* kRootMarker = "/Glimmora/bin";
constexpr const char* kNoChdir = "Unable to change to directory path \"%s\".\n";

void replace(char*& slot, const char* text)
{
    char* copy = nopool_strdup(text);
    nopool_free(slot);
    slot = copy;
}

// The directory that holds program along $PATH, recorded with the program path.
void search_path(const char* program)
{
    const char* path = env_get("PATH");
    if (!path)
        return;
    std::string list = path;  // env_get's buffer is shared: copy before other calls
    const std::string tail = path_tail(program);
    size_t from = 0;
    for (;;) {
        const size_t to = list.find(':', from);
        std::string element = list.substr(from, to == std::string::npos ? std::string::npos : to - from);
        if (element.empty())
            element = ".";  // an empty element is the current directory
        std::string candidate = element + "/" + tail;
        if (file_access(candidate.c_str(), 4) == 0 && !dir_exists(candidate.c_str())) {
            set_program_path(candidate.c_str());
            if (char* dir = path_strip_last(candidate.data()))
                set_install_dir(dir);
            return;
        }
        if (to == std::string::npos)
            return;
        from = to + 1;
    }
}

}  // namespace

const char* exe_module_path()
{
    if (!g_exe) {
        std::string p;
        g_exe = plat_exe_path(&p) ? p : std::string();
    }
    return g_exe->empty() ? nullptr : g_exe->c_str();
}

const char* program_path() { return g_program; }

void set_program_path(const char* path)
{
    if (!path || path == g_program)
        return;
    replace(g_program, path);
}

const char* install_dir() { return g_install; }

void set_install_dir(const char* directory)
{
    if (!directory || directory == g_install)
        return;
    std::string result = directory;
    std::string saved;
    if (plat_getcwd(&saved) && plat_chdir(directory) == 0) {
        std::string absolute;
        if (plat_getcwd(&absolute))
            result = absolute;
        if (plat_chdir(saved.c_str()) != 0)
            report_failure(23, 2, -1, kNoChdir, saved.c_str());
    }
    replace(g_install, result.c_str());
}

void install_dir_init(const char* program)
{
    if (g_install)
        return;
    std::string work;
    if (program) {
        work = program;
    } else if (const char* exe = exe_module_path()) {
        work = exe;
    }
    exe_module_path();
    // Programs have no executable suffix here, so a bare name is looked up as it is.

    path_forward_slashes(work.data());
    const size_t cut = work.find_last_of('/');
    if (cut != std::string::npos && cut >= 1)
        set_install_dir(work.substr(0, cut).c_str());

    if (program && (!g_program || strcmp(program, g_program) != 0))
        set_program_path(program);

    if (!g_install) {
        set_install_dir(".");
        if (const char* p = g_program ? g_program : program)
            search_path(p);
    }

    if (const char* over = env_get("KESTROW_OVERRIDE")) {
        std::string copy = over;
        path_forward_slashes(copy.data());
        set_install_dir(copy.c_str());
    }

    std::string root = g_install ? g_install : "";
    const size_t marker = root.find(kRootMarker);
    if (marker != std::string::npos)
        root.resize(marker);
    char* text = nopool_strdup(("KESTROW=" + root).c_str());
    if (!text)
        return;
    env_put(text);  // the environment now refers to text: it is never freed
    char* old = g_export;
    g_export = text;
    nopool_free(old);  // released only once the environment no longer refers to it
}

char* path_strip_last(char* path)
{
    char* slash = path ? strrchr(path, '/') : nullptr;
    if (!slash || slash == path)
        return nullptr;
    *slash = '\0';
    return path;
}

char* path_list_next(char* list)
{
    char* semi = strchr(list, ';');
    if (!semi)
        return list + strlen(list);
    *semi = '\0';
    return semi + 1;
}

char* slashes_forward(char* text) { return text ? path_forward_slashes(text) : nullptr; }

char* library_full_path_fn(const char* directory, int flags, library_path_copy_fn copy)
{
    const bool quiet = flags & kLibPathQuiet;
    std::string saved;
    if (!plat_getcwd(&saved)) {
        if (!quiet)
            library_message(22, "Unable to get current directory path. (Max path length = %d)\n", PATH_MAX);
        return nullptr;
    }
    if (plat_chdir(directory) != 0) {
        if (!quiet)
            library_message(23, kNoChdir, directory);
        return nullptr;
    }
    char* result = nullptr;
    std::string absolute;
    if (!plat_getcwd(&absolute)) {
        if (!quiet)
            library_message(24, "Unable to get full path of library \"%s\". (Max path length = %d)\n",
                            directory, PATH_MAX);
    } else if (!(flags & kLibPathNoInfo) && file_access("_info", 0) != 0) {
        if (!quiet)
            library_message(25, "Invalid Tessarin library \"%s\". No _info file found.\n", directory);
    } else {
        result = copy(absolute.c_str());
    }
    if (plat_chdir(saved.c_str()) != 0 && !quiet)
        library_message(23, kNoChdir, saved.c_str());
    return result;
}

char* library_full_path(const char* directory, int flags)
{
    return library_full_path_fn(directory, flags, g_copy ? g_copy : nopool_strdup);
}

void set_library_path_message_fn(library_path_message_fn fn) { g_message = fn; }

void set_library_path_copy(library_path_copy_fn copy) { g_copy = copy; }

void install_root_reset_for_tests()
{
    g_message = nullptr;
    g_copy = nullptr;
    g_exe.reset();
    nopool_free(g_program);
    g_program = nullptr;
    nopool_free(g_install);
    g_install = nullptr;
    // g_export stays: the environment may still refer to it.
}

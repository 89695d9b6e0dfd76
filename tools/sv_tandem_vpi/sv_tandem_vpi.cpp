// The DPI glue generator plug-in: registered through vlog_startup_routines, it walks the
// DPI imports and exports of the design's packages at the end of compilation, checks that
// they map onto plain C types and writes the thin C layer "sv_tandem.c"; on request it
// compiles and links that file.
#include "svtd.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Hosts that predate vpi_release_handle (vvp 11) lack it: resolve it weakly and fall back
// to vpi_free_object, or loading the plug-in there fails with a symbol lookup error.
extern "C" PLI_INT32 vpi_release_handle(vpiHandle object) __attribute__((weak));

// POSIX leaves this declaration to the program; runCommand hands it to posix_spawnp so that the
// child process gets the simulator's own environment.
extern char** environ;

namespace svtd {

namespace {

// The order is a contract: the positions must match the CType values in svtd.h and the bare
// numbers used by integralType, check_ret_type and check_tfargs. For example kInt is 5 and selects
// "int", 9 selects "svBit", and kUnsupported is 14 and must stay last because ctypeText uses it as
// the upper bound.
const char* const kCtypes[] = {
    "void",
    "char",
    "unsigned char",
    "short",
    "unsigned short",
    "int",
    "unsigned int",
    "long long",
    "unsigned long long",
    "svBit",
    "svBitVecVal *",
    "void *",
    "svOpenArrayHandle",
    "const char *",
    "Unsupported type",
};

// VPI string calls may return null, which neither std::string nor %s accepts, so null becomes an
// empty text here.
const char* text(const char* s) { return s ? s : ""; }

// Null is accepted, so register_cbs can pass on the result of a failed registration without a test
// of its own.
void releaseHandle(vpiHandle h)
{
    if (h == nullptr)
        return;
    // An unresolved weak function has a null address, so this test has to come before the call.
    if (vpi_release_handle != nullptr)
        vpi_release_handle(h);
    else
        vpi_free_object(h);
}

// The type index of a signed/unsigned integral VPI type, or -1 when `vpiType` is not one.
int integralType(PLI_INT32 type, bool isSigned)
{
    // Signed types sit at odd indexes with their unsigned partner one above: a signed vpiIntVar
    // gives 5, an unsigned one 6.
    switch (type) {
    case vpiLongIntVar: return isSigned ? 7 : 8;
    case vpiShortIntVar: return isSigned ? 3 : 4;
    case vpiIntVar: return isSigned ? 5 : 6;
    case vpiByteVar: return isSigned ? 1 : 2;
    // The miss value is negative because 0 is a real index (void); callers test for >= 0.
    default: return -1;
    }
}

// Runs argv[0] found on PATH with `argv` as its words, in the current directory; returns
// its exit status, or -1 when it could not be started or did not exit normally.
int runCommand(const std::vector<std::string>& words)
{
    // The pointers refer to the strings inside `words`, which therefore has to outlive the spawn.
    // The cast only satisfies the parameter type of posix_spawnp, which does not write to the
    // words.
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    // The argument vector must end in a null pointer, or the call would read past its end.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself instead of setting errno, hence strerror(rc)
    // below.
    const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        vpi_printf("SV-Tandem cannot run %s: %s\n", argv[0], std::strerror(rc));
        return -1;
    }
    int status = 0;
    // A signal that arrives during the wait makes waitpid fail with EINTR; the wait is then
    // repeated so that the child is still reaped and its status is not lost.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal has no exit status and yields -1, so callers that compare with 0
    // count it as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The result is for the log only. No quoting is added, since runCommand takes the vector itself
// and does not parse this text.
std::string joinWords(const std::vector<std::string>& words)
{
    std::string s;
    for (const std::string& w : words) {
        if (!s.empty())
            s += ' ';
        s += w;
    }
    return s;
}

}  // namespace

// Indexes outside the table, such as -1 or 15, give the "Unsupported type" text instead of reading
// past the array.
const char* ctypeText(int index)
{
    return (index >= 0 && index <= kUnsupported) ? kCtypes[index] : kCtypes[kUnsupported];
}

// The function-local static is built on first use, so it does not depend on the order in which
// static objects of different files are set up. The reference lets process_plusargs replace the
// whole value.
Settings& settings()
{
    static Settings s;
    return s;
}

// EndOfComp_CB stores the descriptor before the traversal and puts back 0 after the close; the
// svtdfile_* calls take no descriptor argument.
PLI_UINT32& outputFile()
{
    static PLI_UINT32 fd = 0;
    return fd;
}

// vpi_chk_error reports on the most recent VPI call, so this has to be called straight after the
// call it is meant to judge. It returns the severity level, 0 for no error.
PLI_INT32 check_vpi_errors()
{
    s_vpi_error_info info{};
    const PLI_INT32 level = vpi_chk_error(&info);
    if (level != 0 && info.message != nullptr)
        vpi_printf("  %s\n", info.message);
    return level;
}

void process_plusargs()
{
    // The settings come from this run's command line alone.
    settings() = Settings{};
    s_vpi_vlog_info info{};
    // On failure the structure is cleared again, so that argc is 0, the loop below does not run
    // and the banner prints empty texts.
    if (vpi_get_vlog_info(&info) == 0)
        info = s_vpi_vlog_info{};
    vpi_printf("Simulator: %s   Version %s\n", text(info.product), text(info.version));
    // This is an array and not a pointer so that sizeof gives its length: 13 characters plus the
    // terminator. The word "+svtd_prefix+abc" therefore sets the prefix to "abc", and a bare
    // "+svtd_prefix+" sets an empty one, which matches every name in traverse_tfs.
    static const char kPrefixWord[] = "+svtd_prefix+";
    for (PLI_INT32 i = 0; i < info.argc && info.argv != nullptr; ++i) {
        const char* w = info.argv[i];
        if (w == nullptr)
            continue;
        Settings& s = settings();
        if (std::strcmp(w, "+svtd_compile") == 0) {
            s.compile = true;
            vpi_printf("    Command line option:  Compile C layer.\n");
        } else if (std::strcmp(w, "+svtd_make_so") == 0) {
            s.makeSharedObject = true;
            // Linking needs the object file, and compile_c_layer returns at once unless `compile`
            // is set.
            s.compile = true;
            vpi_printf("    Command line option:  Make shared object.\n");
        } else if (std::strcmp(w, "+svtd_verbose") == 0) {
            s.verbose = true;
            vpi_printf("    Command line option:  Verbose stdout output.\n");
        } else if (std::strncmp(w, kPrefixWord, sizeof kPrefixWord - 1) == 0) {
            s.prefix = w + sizeof kPrefixWord - 1;
            vpi_printf("    Command line option:  Use %s as alternative SV-Tandem prefix.\n",
                       s.prefix.c_str());
        } else if (std::strcmp(w, "+svtd_omit_weak_binding") == 0) {
            s.omitWeakBinding = true;
            vpi_printf("    Command line option:  Omit weak binding stubs.\n");
        } else if (std::strcmp(w, "+svtd_svdpi_funcs") == 0) {
            s.svdpiFuncs = true;
            vpi_printf("    Command line option:  Add svdpi.h functions to thin C layer.\n");
        } else if (std::strcmp(w, "+svtd_no_back_compat") == 0) {
            s.noBackCompat = true;
            vpi_printf("    Command line option:  Set no_backwards_compatibilty.\n");
        }
    }
}

void traverse_design()
{
    vpiHandle it = vpi_iterate(vpiInstance, nullptr);
    // This return comes before the first lines are written, so the output file stays empty;
    // EndOfComp_CB still closes it.
    if (check_vpi_errors() != 0 || it == nullptr) {
        vpi_printf("SV-Tandem VPI Callback failed to begin design traversal.\n");
        return;
    }
    svtdfile_add_first_lines();
    // vpi_scan frees the iterator when it returns null, so a loop that runs to its end must not
    // release it as well.
    while (vpiHandle inst = vpi_scan(it)) {
        if (vpi_get(vpiType, inst) == vpiPackage)
            traverse_package(inst);
    }
    svtdfile_add_last_lines();
}

void traverse_package(vpiHandle package)
{
    // Copied at once, because the text returned by vpi_get_str may be overwritten by the next call
    // to it.
    const std::string name = text(vpi_get_str(vpiName, package));
    if (name == "svdpi") {
        vpi_printf("\n svdpi utility package '%s' found. No need to parse it. \n", name.c_str());
        return;
    }
    vpi_printf("\n Traversing package '%s' ...\n", name.c_str());
    traverse_tfs(package, name);
    vpi_printf("\n Traversing package '%s' DONE.\n", name.c_str());
}

void traverse_tfs(vpiHandle package, const std::string& packageName)
{
    vpiHandle it = vpi_iterate(vpiTaskFunc, package);
    if (check_vpi_errors() != 0) {
        vpi_printf("traverse_tfs() failed.\n");
        return;
    }
    // A null iterator without an error means that the package has no tasks or functions.
    if (it == nullptr)
        return;
    // The header is written just before the first accepted task or function, so a package in which
    // each one is skipped leaves no trace in the C file.
    bool headerWritten = false;
    const std::string& prefix = settings().prefix;
    while (vpiHandle tf = vpi_scan(it)) {
        tf_data data;
        const PLI_INT32 type = vpi_get(vpiType, tf);
        if (type == vpiFunction) {
            data.is_task = 0;
        } else if (type == vpiTask) {
            data.is_task = 1;
            // In C an exported DPI task is a function returning int, so tasks get this type here
            // and bypass check_ret_type.
            data.rettype = kInt;
        } else {
            continue;
        }
        data.tf_name = text(vpi_get_str(vpiName, tf));
        const char* name = data.tf_name.c_str();
        // With the default prefix "svtd", the name "svtd_send" compares equal over its first four
        // characters and goes on; "send" or a name shorter than the prefix does not.
        if (data.tf_name.compare(0, prefix.size(), prefix) != 0) {
            vpi_printf("\n   %s :  No SV_Tandem prefix on this task/function\n", name);
            continue;
        }
        if (data.tf_name.find("qzt_copy_opt") != std::string::npos) {
            vpi_printf("\n   %s :  qzt_copy_opt in name: ignoring Orvane compilation artifact\n", name);
            continue;
        }
        data.atype = vpi_get(vpiAccessType, tf);
        if (data.atype != vpiDPIExportAcc && data.atype != vpiDPIImportAcc) {
            vpi_printf("\n   %s :  Not a DPI import/export task/function\n", name);
            continue;
        }
        const bool isImport = data.atype == vpiDPIImportAcc;
        if (isImport && data.is_task) {
            vpi_printf("\n   %s :  DPI imported tasks called from HVL not supported\n", name);
            continue;
        }
        vpi_printf("\n   %s :  DPI %s %s\n", name, isImport ? "import" : "export",
                   data.is_task ? "task" : "function");
        if (!data.is_task) {
            vpiHandle ret = vpi_handle(vpiReturn, tf);
            if (check_vpi_errors() != 0) {
                vpi_printf("     Return type check failed\n");
                continue;
            }
            data.rettype = check_ret_type(ret);
            vpi_printf("     Equivalent C return type : '%s'\n", ctypeText(data.rettype));
            if (data.rettype == kUnsupported) {
                vpi_printf("     Cannot process as an SV-Tandem task/function\n");
                continue;
            }
        }
        // check_tfargs returns the argument count, and 0 can stand for failure because the
        // mandatory leading chandle makes a valid count at least 1.
        if (check_tfargs(tf, data) == 0) {
            vpi_printf("     Invalid or Unsupported function args found within %s\n", name);
            vpi_printf("     Cannot process as an SV-Tandem task/function\n");
            continue;
        }
        if (!headerWritten) {
            svtdfile_add_package_header(packageName);
            headerWritten = true;
        }
        if (isImport)
            svtdfile_add_inbound_tfunc(data);
        else
            svtdfile_add_outbound_tfunc(data, packageName);
        vpi_printf("     C layer edits for %s finished\n", name);
    }
}

int check_ret_type(vpiHandle ret)
{
    // A void function has no return object. traverse_tfs has already ruled out a VPI error, so
    // null can be read as void here.
    if (ret == nullptr)
        return kVoid;
    const PLI_INT32 type = vpi_get(vpiType, ret);
    const int integral = integralType(type, vpi_get(vpiSigned, ret) != 0);
    if (integral >= 0)
        return integral;
    if (type == vpiBitVar)
        return 9;
    return kUnsupported;
}

int check_tfargs(vpiHandle tf, tf_data& data)
{
    // A null iterator means no arguments, which is a rejection too, since the first one must be an
    // input chandle.
    vpiHandle it = vpi_iterate(vpiIODecl, tf);
    if (check_vpi_errors() != 0 || it == nullptr)
        return 0;
    const bool isExport = data.atype == vpiDPIExportAcc;
    int count = 0;
    // Every early return leaves the iterator unfinished, so it is released there.
    while (vpiHandle decl = vpi_scan(it)) {
        if (check_vpi_errors() != 0) {
            releaseHandle(it);
            return 0;
        }
        const PLI_INT32 direction = vpi_get(vpiDirection, decl);
        vpiHandle expr = vpi_handle(vpiExpr, decl);
        // Without an expression the type is 0, which matches none of the branches below, so the
        // argument ends up as unsupported.
        const PLI_INT32 type = expr ? vpi_get(vpiType, expr) : 0;
        vpi_printf("     Arg name is %s", text(vpi_get_str(vpiName, decl)));
        vpi_printf("     Type name is %s\n", text(expr ? vpi_get_str(vpiType, expr) : nullptr));
        if (count == 0 && !(direction == vpiInput && type == vpiChandleVar)) {
            vpi_printf("     First SV-Tandem task/function arg must be 'input chandle'\n");
            releaseHandle(it);
            return 0;
        }
        arg_data arg;
        const bool output = direction == vpiOutput;
        const int integral = integralType(type, expr && vpi_get(vpiSigned, expr) != 0);
        if (integral >= 0) {
            arg.type = integral;
            // An output scalar has to reach C as a pointer for its value to be written back. The
            // bit vector type needs no such mark, its C text being a pointer already.
            arg.outptr = output;
        } else if (type == vpiBitVar) {
            if (vpi_get(vpiVector, expr) != 0) {
                arg.type = kBitVec;
            } else {
                arg.type = 9;
                arg.outptr = output;
            }
        } else if (type == vpiChandleVar) {
            arg.type = kChandle;
        } else if (type == vpiStringVar) {
            if (isExport) {
                arg.type = kString;
            } else {
                arg.type = kUnsupported;
                vpi_printf("     String arguments allowed only in outbound direction\n");
            }
        } else if (type == vpiRegArray) {
            if (vpi_get(vpiArrayType, expr) == vpiDynamicArray) {
                arg.type = kOpenArray;
            } else {
                arg.type = kUnsupported;
                vpi_printf("     Only dynamic arrays are supported'\n");
            }
        } else {
            arg.type = kUnsupported;
            vpi_printf("     Not a supported argument type\n");
        }
        if (arg.type == kUnsupported) {
            releaseHandle(it);
            return 0;
        }
        // Arguments are kept in declaration order, so args[0] is the leading chandle. After a
        // rejection the list may be partly filled; the caller drops the record then.
        data.args.push_back(arg);
        ++count;
    }
    return count;
}

void compile_c_layer()
{
    const Settings& s = settings();
    if (!s.compile)
        return;
    const char* home = std::getenv("QZT_HOME");
    if (home == nullptr || *home == '\0') {
        vpi_printf("SV-Tandem: QZT_HOME is not set; the C layer is not compiled.\n");
        return;
    }
    // Run as argument vectors, never through a shell: QZT_HOME is only ever a path.
    const std::vector<std::string> compile = {
        "g++", "-O3",           "-Wall", "-fPIC",        std::string("-I") + home + "/include",
        "-c",  "./sv_tandem.c", "-o",    "./sv_tandem.o"};
    vpi_printf("Executing %s\n", joinWords(compile).c_str());
    // Any result but 0 stops here, including the -1 of a compiler that could not be started, so
    // that linking does not pick up an object file from an earlier run.
    if (runCommand(compile) != 0) {
        if (s.makeSharedObject)
            vpi_printf("SV-Tandem: compiling the C layer failed; the shared object is not linked.\n");
        return;
    }
    if (!s.makeSharedObject)
        return;
    const std::vector<std::string> link = {"g++", "-shared", "-o", "./sv_tandem.so", "sv_tandem.o"};
    vpi_printf("Executing %s\n", joinWords(link).c_str());
    runCommand(link);
}

}  // namespace svtd

namespace {

// The order matters: the plusargs supply the prefix used during the traversal, the descriptor must
// be open before anything is written, and the file must be closed before the compiler reads it.
PLI_INT32 EndOfComp_CB(p_cb_data)
{
    using namespace svtd;
    vpi_printf("Executing SV-Tandem VPI callback...\n");
    vpi_printf("%s\n", kVersion);
    process_plusargs();
    outputFile() = vpi_mcd_open(kOutputFile);
    // vpi_mcd_open returns 0 when it fails; nothing is traversed or compiled then.
    if (outputFile() == 0) {
        vpi_printf("SV-Tandem VPI Callback cannot open %s\n", kOutputFile);
        return 0;
    }
    traverse_design();
    vpi_mcd_close(outputFile());
    outputFile() = 0;
    compile_c_layer();
    return 0;
}

void register_cbs()
{
    // Clearing the structure leaves the object, time and value pointers that this callback reason
    // does not use at null.
    s_cb_data cb{};
    cb.reason = cbEndOfCompile;
    cb.cb_rtn = EndOfComp_CB;
    cb.user_data = nullptr;
    vpiHandle h = vpi_register_cb(&cb);
    // Tested before the handle is released, because another VPI call would replace the error
    // state.
    if (svtd::check_vpi_errors() != 0)
        vpi_printf("SV-Tandem VPI Callback vpi_register_cb FAILED.\n");
    else
        vpi_printf("SV-Tandem VPI Callback registered at EndOfCompile...\n");
    // Releasing the handle does not remove the callback; that would take vpi_remove_cb.
    svtd::releaseHandle(h);
}

}  // namespace

extern "C" {
// The simulator finds this array by its name and calls the entries until the null one, so the
// name, the default visibility and the terminator have to stay.
__attribute__((visibility("default"))) void (*vlog_startup_routines[])() = {register_cbs, nullptr};
}

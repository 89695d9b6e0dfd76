// Internal declarations of the DPI glue generator plug-in: its settings, the records of the
// tasks and functions it examines, and the steps of its end-of-compilation run.
#pragma once

#include "simif/vpi_api.h"

#include <string>
#include <vector>

namespace svtd {

inline constexpr const char* kVersion = "SV-Tandem Version V10 May, 2015";
inline constexpr const char* kOutputFile = "sv_tandem.c";

// Indexes into ctypes().
enum CType {
    kVoid = 0,
    kInt = 5,
    kBitVec = 10,
    kChandle = 11,
    kOpenArray = 12,
    kString = 13,
    kUnsupported = 14,
};

// The C type texts by index.
const char* ctypeText(int index);

// Settings, set only by plusargs; process-wide for the one run at end of compilation.
struct Settings {
    bool compile = false;
    bool makeSharedObject = false;
    bool verbose = false;
    std::string prefix = "svtd";
    bool omitWeakBinding = false;
    bool svdpiFuncs = false;
    bool noBackCompat = false;
};
Settings& settings();

struct arg_data {
    int type = 0;         // index into the C type texts
    bool outptr = false;  // passed as a pointer: output arguments of scalar types
};

struct tf_data {
    int is_task = 0;
    std::string tf_name;  // full name, prefix included
    int atype = 0;        // 3 DPI export, 4 DPI import
    int rettype = 0;
    std::vector<arg_data> args;
};

// The descriptor of the open "sv_tandem.c", 0 when closed.
PLI_UINT32& outputFile();

PLI_INT32 check_vpi_errors();
void process_plusargs();
void traverse_design();
void traverse_package(vpiHandle package);
void traverse_tfs(vpiHandle package, const std::string& packageName);
int check_tfargs(vpiHandle tf, tf_data& data);
int check_ret_type(vpiHandle ret);
// Runs the compile and link steps after the file is written, as the settings ask.
void compile_c_layer();

void svtdfile_add_first_lines();
void svtdfile_add_package_header(const std::string& packageName);
void svtdfile_add_last_lines();
void svtdfile_add_inbound_tfunc(const tf_data& tf);
void svtdfile_add_outbound_tfunc(const tf_data& tf, const std::string& packageName);
void svtdfile_add_args(const tf_data& tf, std::size_t first);
void svtdfile_add_argvars(const tf_data& tf, int firstNumber);

}  // namespace svtd

// A stand-in VPI host for tests: answers the VPI calls the plug-in makes over an in-memory
// design tree, captures what is printed, writes the files opened by vpi_mcd_open, and can
// be told to report errors at chosen calls. The test program exports these calls so that
// the plug-in, loaded with dlopen, binds to them.
#pragma once

#include "simif/vpi_api.h"

#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

struct StandinObj {
    PLI_INT32 type = 0;
    std::string name;
    std::map<PLI_INT32, PLI_INT32> props;                 // vpi_get
    std::map<PLI_INT32, StandinObj*> relations;           // vpi_handle
    std::map<PLI_INT32, std::vector<StandinObj*>> lists;  // vpi_iterate
    std::set<PLI_INT32> failIterate;                      // vpi_iterate reports an error
    std::set<PLI_INT32> failHandle;                       // vpi_handle reports an error
    bool failWhenScanned = false;                         // vpi_scan reports an error
    // Iterators only.
    std::vector<StandinObj*> items;
    std::size_t next = 0;
};

class VpiStandin {
public:
    static VpiStandin& get();
    // Back to an empty design and default answers.
    void reset();

    StandinObj* make(PLI_INT32 type, const std::string& name);

    // Runs the registered end-of-compile callbacks.
    void fireEndOfCompile();

    std::vector<StandinObj*> top;  // what vpi_iterate(vpiInstance, NULL) walks
    bool noTopIterator = false;
    bool failTopIterate = false;
    bool failRegister = false;
    bool failOpen = false;
    std::vector<std::string> argv{"standin"};
    std::string printed;
    std::vector<s_cb_data> callbacks;
    int released = 0;
    std::string errorMessage = "injected error";

    // Internals used by the VPI calls.
    std::deque<StandinObj> objects;
    PLI_INT32 errorLevel = 0;
    std::vector<char*> argvStore;
    std::map<PLI_UINT32, std::FILE*> files;
};

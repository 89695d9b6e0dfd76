// The Tcl library, bound on ferrow's first call into it instead of at every start.
//
// Only a run that prints a message (the catalog lives in a Tcl interpreter) or that is
// asked for the Tcl start-up report calls into Tcl; binding the library's thousand symbols
// at start-up took a third of the instructions of converting an empty dump. Each Tcl call
// the program makes is defined here as a jump through a slot of its own; the first call
// into any of them loads the library and fills every slot. A call missing from the list
// below links the library at start-up again (the linker only keeps what is needed), which
// Ferrow.TclLibraryLoadsWithTheFirstCallIntoIt catches.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/dyn_load.h"
#include "vcd/vcd_conv_output.h"

#define FERROW_TCL_CALLS(X)     \
    X(TclFreeObj)               \
    X(TclSetLibraryPath)        \
    X(TclSetPreInitScript)      \
    X(Tcl_ConvertElement)       \
    X(Tcl_CreateChannel)        \
    X(Tcl_CreateInterp)         \
    X(Tcl_CreateObjCommand)     \
    X(Tcl_DStringAppend)        \
    X(Tcl_DStringAppendElement) \
    X(Tcl_DStringEndSublist)    \
    X(Tcl_DStringFree)          \
    X(Tcl_DStringInit)          \
    X(Tcl_DStringSetLength)     \
    X(Tcl_DStringStartSublist)  \
    X(Tcl_DeleteInterp)         \
    X(Tcl_DiscardInterpState)   \
    X(Tcl_DuplicateObj)         \
    X(Tcl_Eval)                 \
    X(Tcl_EvalEx)               \
    X(Tcl_FSAccess)             \
    X(Tcl_FSGetNormalizedPath)  \
    X(Tcl_FSJoinToPath)         \
    X(Tcl_FSMountsChanged)      \
    X(Tcl_FSRegister)           \
    X(Tcl_FindExecutable)       \
    X(Tcl_Free)                 \
    X(Tcl_GetByteArrayFromObj)  \
    X(Tcl_GetIntFromObj)        \
    X(Tcl_GetNameOfExecutable)  \
    X(Tcl_GetObjResult)         \
    X(Tcl_GetString)            \
    X(Tcl_GetStringResult)      \
    X(Tcl_GetWideIntFromObj)    \
    X(Tcl_Init)                 \
    X(Tcl_ListObjAppendElement) \
    X(Tcl_ListObjGetElements)   \
    X(Tcl_NewListObj)           \
    X(Tcl_NewStringObj)         \
    X(Tcl_ObjPrintf)            \
    X(Tcl_PkgProvideEx)         \
    X(Tcl_PkgRequireEx)         \
    X(Tcl_PosixError)           \
    X(Tcl_Preserve)             \
    X(Tcl_PutEnv)               \
    X(Tcl_Release)              \
    X(Tcl_ResetResult)          \
    X(Tcl_RestoreInterpState)   \
    X(Tcl_SaveInterpState)      \
    X(Tcl_ScanElement)          \
    X(Tcl_SetErrno)             \
    X(Tcl_SetObjResult)         \
    X(Tcl_SetResult)            \
    X(Tcl_SetVar2)              \
    X(Tcl_SplitList)            \
    X(Tcl_StringMatch)          \
    X(Tcl_WrongNumArgs)

// The jump of each call: through its slot once filled, else to the binding first. The
// slot's address goes along in r11, which no call passes arguments in.
#define FERROW_TCL_JUMP(name)                                                                               \
    asm(".text\n.p2align 4\n.globl " #name "\n.hidden " #name "\n.type " #name ", @function\n" #name        \
        ":\n\tmovq ferrowTclSlot_" #name                                                                    \
        "(%rip), %r11\n\ttestq %r11, %r11\n\tjz 1f\n\tjmp *%r11\n1:\n"                                      \
        "\tleaq ferrowTclSlot_" #name "(%rip), %r11\n\tjmp ferrowTclBindAndCall\n.size " #name ", .-" #name \
        "\n.bss\n.p2align 3\n.globl ferrowTclSlot_" #name "\n.hidden ferrowTclSlot_" #name                  \
        "\nferrowTclSlot_" #name ":\n\t.zero 8\n.text\n");
FERROW_TCL_CALLS(FERROW_TCL_JUMP)

// Keeps every argument register (and al, the vector count of a variadic call) across
// the binding, then makes the call the caller asked for.
asm(R"(
.text
.p2align 4
.hidden ferrowTclBindAndCall
ferrowTclBindAndCall:
    pushq %r11
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    subq $136, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    call ferrowTclBind
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $136, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    popq %r11
    jmp *(%r11)
)");

#define FERROW_TCL_SLOT(name) extern "C" void* ferrowTclSlot_##name;
FERROW_TCL_CALLS(FERROW_TCL_SLOT)

namespace {

struct Call {
    const char* name;
    void** slot;
};

#define FERROW_TCL_ENTRY(name) {#name, &ferrowTclSlot_##name},
const Call kCalls[] = {FERROW_TCL_CALLS(FERROW_TCL_ENTRY)};

// Before the library there is no message catalog: the loader's own form of report, with
// its exit code. The log's temporary goes first, as on every other way out.
[[noreturn]] void cannotBind(const std::string& why)
{
    vcdOutputAbandon();
    std::fprintf(stderr, "ferrow: error while loading shared libraries: %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(127);
}

}  // namespace

extern "C" __attribute__((visibility("hidden"), used)) void ferrowTclBind()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::string error;
        void* lib = plat_dyn_open(FERROW_TCL_LIBRARY, &error);
        if (!lib)
            cannotBind(error);
        for (const Call& c : kCalls) {
            void* f = plat_dyn_symbol(lib, c.name, &error);
            if (!f)
                cannotBind(error);
            __atomic_store_n(c.slot, f, __ATOMIC_RELEASE);
        }
    });
}

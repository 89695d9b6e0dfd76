// The coverage interface as libtarnel exports it to C programs and Tcl extensions.
//
// The calls live in the static coverage library; naming them here pulls their objects
// into the shared library, and the version script makes the covrex_/ucis_ names global.
// A C program that links libtarnel for these calls has no Tcl `load` to run the package
// entry, so the install tree (message catalog) is also found when the library is loaded.
#include <dlfcn.h>

#include "base/env_access.h"
#include "base/install_root.h"
#include "coverage/covrex.h"
#include "coverage/covrex_file.h"

namespace {

// Ties the coverage calls into the shared library and prepares that library at the moment it is
// loaded. The table only takes the addresses of the calls: each one is a reference that the linker
// must resolve, which makes it fetch the object holding that call from the static library. The
// accessor at the end returns the table, so that the table itself counts as used. Apart from that,
// two constructor functions run at load time without being called by anyone: one derives the
// install tree from the library's own file name, the other registers the database file stream.
[[maybe_unused]] void* const kCoverageExports[] = {
    reinterpret_cast<void*>(&covrex_RegisterErrorHandler),
    reinterpret_cast<void*>(&ucis_RegisterErrorHandler),
    reinterpret_cast<void*>(&covrex_GetErrorHandler),
    reinterpret_cast<void*>(&ucis_ReadXmlInterchange),
    reinterpret_cast<void*>(&ucis_WriteXmlInterchange),
    reinterpret_cast<void*>(&covrex_OpenV),
    reinterpret_cast<void*>(&covrex_Open),
    reinterpret_cast<void*>(&covrex_OpenReadStreamV),
    reinterpret_cast<void*>(&covrex_OpenReadStream),
    reinterpret_cast<void*>(&covrex_OpenWriteStreamV),
    reinterpret_cast<void*>(&covrex_OpenWriteStream),
    reinterpret_cast<void*>(&covrex_Write),
    reinterpret_cast<void*>(&ucis_Write),
    reinterpret_cast<void*>(&covrex_Close),
    reinterpret_cast<void*>(&ucis_Close),
    reinterpret_cast<void*>(&covrex_DBVersion),
    reinterpret_cast<void*>(&covrex_Filename),
    reinterpret_cast<void*>(&covrex_IsModified),
    reinterpret_cast<void*>(&covrex_ModifiedSinceSim),
    reinterpret_cast<void*>(&covrex_SetPathSeparator),
    reinterpret_cast<void*>(&covrex_GetPathSeparator),
    reinterpret_cast<void*>(&covrex_SetCompressionLevel),
    reinterpret_cast<void*>(&covrex_CreateScope),
    reinterpret_cast<void*>(&ucis_CreateScope),
    reinterpret_cast<void*>(&covrex_CreateInstance),
    reinterpret_cast<void*>(&ucis_CreateInstance),
    reinterpret_cast<void*>(&covrex_CreateInstanceByName),
    reinterpret_cast<void*>(&ucis_CreateInstanceByName),
    reinterpret_cast<void*>(&covrex_CreateCross),
    reinterpret_cast<void*>(&ucis_CreateCross),
    reinterpret_cast<void*>(&covrex_CreateCrossByName),
    reinterpret_cast<void*>(&ucis_CreateCrossByName),
    reinterpret_cast<void*>(&covrex_CreateToggle),
    reinterpret_cast<void*>(&ucis_CreateToggle),
    reinterpret_cast<void*>(&ucis_CreateNextCover),
    reinterpret_cast<void*>(&covrex_CreateNextCover),
    reinterpret_cast<void*>(&ucis_GetCoverData),
    reinterpret_cast<void*>(&covrex_GetCoverData),
    reinterpret_cast<void*>(&covrex_GetCoverType),
    reinterpret_cast<void*>(&ucis_GetCoverFlags),
    reinterpret_cast<void*>(&covrex_GetCoverFlags),
    reinterpret_cast<void*>(&ucis_GetCoverFlag),
    reinterpret_cast<void*>(&covrex_GetCoverFlag),
    reinterpret_cast<void*>(&covrex_SetCoverFlag),
    reinterpret_cast<void*>(&ucis_IncrementCover),
    reinterpret_cast<void*>(&covrex_IncrementCover),
    reinterpret_cast<void*>(&ucis_SetCoverData),
    reinterpret_cast<void*>(&covrex_SetCoverData),
    reinterpret_cast<void*>(&covrex_SetCoverCount),
    reinterpret_cast<void*>(&covrex_SetCoverGoal),
    reinterpret_cast<void*>(&covrex_SetCoverLimit),
    reinterpret_cast<void*>(&covrex_SetCoverWeight),
    reinterpret_cast<void*>(&covrex_RemoveCover),
    reinterpret_cast<void*>(&covrex_GetScopeNumCovers),
    reinterpret_cast<void*>(&covrex_GetToggleInfo),
    reinterpret_cast<void*>(&covrex_GetToggleCovered),
    reinterpret_cast<void*>(&covrex_GetBCoverInfo),
    reinterpret_cast<void*>(&covrex_RemoveScope),
    reinterpret_cast<void*>(&ucis_RemoveScope),
    reinterpret_cast<void*>(&covrex_InstanceSetDU),
    reinterpret_cast<void*>(&covrex_GetInstanceDU),
    reinterpret_cast<void*>(&covrex_GetInstanceDUName),
    reinterpret_cast<void*>(&covrex_MatchDU),
    reinterpret_cast<void*>(&covrex_ScopeParent),
    reinterpret_cast<void*>(&covrex_ScopeGetTop),
    reinterpret_cast<void*>(&covrex_GetScopeName),
    reinterpret_cast<void*>(&covrex_SetScopeName),
    reinterpret_cast<void*>(&covrex_GetScopeType),
    reinterpret_cast<void*>(&covrex_GetScopeFlags),
    reinterpret_cast<void*>(&covrex_SetScopeFlags),
    reinterpret_cast<void*>(&covrex_GetScopeFlag),
    reinterpret_cast<void*>(&covrex_SetScopeFlag),
    reinterpret_cast<void*>(&covrex_GetScopeWeight),
    reinterpret_cast<void*>(&covrex_SetScopeWeight),
    reinterpret_cast<void*>(&covrex_SetScopeGoal),
    reinterpret_cast<void*>(&covrex_GetScopeSourceType),
    reinterpret_cast<void*>(&covrex_GetScopeSourceInfo),
    reinterpret_cast<void*>(&ucis_GetScopeSourceInfo),
    reinterpret_cast<void*>(&covrex_SetScopeSourceInfo),
    reinterpret_cast<void*>(&ucis_SetScopeSourceInfo),
    reinterpret_cast<void*>(&covrex_SetScopeFileHandle),
    reinterpret_cast<void*>(&covrex_CloneScope),
    reinterpret_cast<void*>(&covrex_GetNumCrossedCvps),
    reinterpret_cast<void*>(&covrex_GetIthCrossedCvp),
    reinterpret_cast<void*>(&covrex_ComposeDUName),
    reinterpret_cast<void*>(&covrex_ParseDUName),
    reinterpret_cast<void*>(&covrex_CreateGroupScope),
    reinterpret_cast<void*>(&covrex_GetGroupInfo),
    reinterpret_cast<void*>(&covrex_ExpandOrderedGroupRangeList),
    reinterpret_cast<void*>(&covrex_AddToOrderedGroupRangeList),
    reinterpret_cast<void*>(&covrex_GetOrderedGroupElementByIndex),
    reinterpret_cast<void*>(&covrex_CloneCover),
    reinterpret_cast<void*>(&covrex_CreateTransition),
    reinterpret_cast<void*>(&covrex_CreateTransitionByName),
    reinterpret_cast<void*>(&covrex_GetECCoverNumHeaders),
    reinterpret_cast<void*>(&covrex_GetECCoverHeader),
    reinterpret_cast<void*>(&covrex_GetToggleKind),
    reinterpret_cast<void*>(&covrex_ObjKind),
    reinterpret_cast<void*>(&covrex_NextSubScope),
    reinterpret_cast<void*>(&covrex_NextScopeInDB),
    reinterpret_cast<void*>(&covrex_NextPackage),
    reinterpret_cast<void*>(&covrex_NextDU),
    reinterpret_cast<void*>(&covrex_NextInstOfDU),
    reinterpret_cast<void*>(&covrex_NextCoverInScope),
    reinterpret_cast<void*>(&covrex_NextCoverInDB),
    reinterpret_cast<void*>(&covrex_NextTest),
    reinterpret_cast<void*>(&covrex_NumTests),
    reinterpret_cast<void*>(&covrex_SearchTests),
    reinterpret_cast<void*>(&covrex_GetObjType),
    reinterpret_cast<void*>(&covrex_ScopeIsUnderDU),
    reinterpret_cast<void*>(&covrex_ScopeIsUnderCoverInstance),
    reinterpret_cast<void*>(&covrex_GetIthCrossedCvpName),
    reinterpret_cast<void*>(&ucis_GetIthCrossedCvp),
    reinterpret_cast<void*>(&covrex_GetTransitionItemName),
    reinterpret_cast<void*>(&covrex_GetTransitionItem),
    reinterpret_cast<void*>(&covrex_MatchScopeByName),
    reinterpret_cast<void*>(&covrex_MatchScopeByNameAndType),
    reinterpret_cast<void*>(&covrex_MatchScopeByNameTypeAndAttr),
    reinterpret_cast<void*>(&covrex_MatchScopeBySrcInfo),
    reinterpret_cast<void*>(&covrex_MatchCoverInScope),
    reinterpret_cast<void*>(&covrex_MatchCoverBySrcInfo),
    reinterpret_cast<void*>(&covrex_MatchCoverByHandle),
    reinterpret_cast<void*>(&covrex_MatchScopeByPath),
    reinterpret_cast<void*>(&covrex_MatchCoverByPath),
    reinterpret_cast<void*>(&ucis_MatchScopeByUniqueID),
    reinterpret_cast<void*>(&ucis_CaseAwareMatchScopeByUniqueID),
    reinterpret_cast<void*>(&ucis_MatchCoverByUniqueID),
    reinterpret_cast<void*>(&ucis_CaseAwareMatchCoverByUniqueID),
    reinterpret_cast<void*>(&covrex_PathCallBack),
    reinterpret_cast<void*>(&covrex_MatchCallBack),
    reinterpret_cast<void*>(&ucis_ScopeIterate),
    reinterpret_cast<void*>(&ucis_ScopeScan),
    reinterpret_cast<void*>(&ucis_CoverIterate),
    reinterpret_cast<void*>(&ucis_CoverScan),
    reinterpret_cast<void*>(&ucis_TaggedObjIterate),
    reinterpret_cast<void*>(&ucis_TaggedObjScan),
    reinterpret_cast<void*>(&ucis_ObjectTagsIterate),
    reinterpret_cast<void*>(&ucis_ObjectTagsScan),
    reinterpret_cast<void*>(&ucis_FreeIterator),
    reinterpret_cast<void*>(&ucis_GetHandleProperty),
    reinterpret_cast<void*>(&ucis_SetHandleProperty),
    reinterpret_cast<void*>(&ucis_CreateFileHandle),
    reinterpret_cast<void*>(&covrex_SuppressModified),
    reinterpret_cast<void*>(&covrex_SetIterateAllCrossAutoBins),
    reinterpret_cast<void*>(&covrex_GetIterateAllCrossAutoBins),
    reinterpret_cast<void*>(&covrex_AttrAdd),
    reinterpret_cast<void*>(&covrex_AttrMatch),
    reinterpret_cast<void*>(&covrex_AttrGet),
    reinterpret_cast<void*>(&covrex_AttrNext),
    reinterpret_cast<void*>(&covrex_AttrGetNext),
    reinterpret_cast<void*>(&covrex_AttrRemove),
    reinterpret_cast<void*>(&covrex_AttrArraySize),
    reinterpret_cast<void*>(&covrex_GetLastPredefAttrKey),
    reinterpret_cast<void*>(&covrex_NextAttrName),
    reinterpret_cast<void*>(&covrex_CreateNullFileHandle),
    reinterpret_cast<void*>(&covrex_IsValidFileHandle),
    reinterpret_cast<void*>(&covrex_GetFileNum),
    reinterpret_cast<void*>(&covrex_GetFileTableScope),
    reinterpret_cast<void*>(&covrex_FileTableSize),
    reinterpret_cast<void*>(&covrex_FileTableName),
    reinterpret_cast<void*>(&covrex_GetFileName),
    reinterpret_cast<void*>(&covrex_FileInfoToString),
    reinterpret_cast<void*>(&covrex_FileTableUpdateName),
    reinterpret_cast<void*>(&covrex_FileTableRemove),
};

// The constructor attribute makes the dynamic loader run this function: before main in a program
// linked with the library, or inside dlopen when the library is loaded later. The program has had
// no chance to set anything up through this library in the first case, so the code can rely only
// on the process environment and on what the loader knows. It has no way to return an error, and a
// failure to find the path simply leaves the install tree as it was.
__attribute__((constructor)) void findInstallTreeOnLoad()
{
    // A choice made earlier wins over the guess from the file name. If an install tree is already
    // known, or KESTROW is present in the environment, nothing is changed here. The environment is
    // consulted only when install_dir() gives nothing, because the second test is skipped once the
    // first holds.
    if (install_dir() || env_get("KESTROW"))
        return;
    // Left uninitialised on purpose of the call below: dladdr fills it only when it succeeds, so
    // no field may be read before its result has been tested.
    Dl_info info;
    // dladdr tells which loaded object contains an address. Passing this function's own address
    // therefore yields the file of the shared library, not that of the program using it; the
    // function has internal linkage, so no definition of the same name elsewhere can take its
    // place. The order of the tests matters: dladdr returns 0 on failure, and only after a
    // non-zero answer is dli_fname looked at. What is passed on is the path of the library file
    // itself, for example /opt/tool/lib/libtarnel.so, not a directory. The string belongs to the
    // loader and must not be freed.
    if (dladdr(reinterpret_cast<void*>(&findInstallTreeOnLoad), &info) && info.dli_fname)
        install_dir_init(info.dli_fname);
}

/// The database file stream fills its slots of the core as soon as the library is loaded.
__attribute__((constructor)) void registerFileStreamOnLoad()
{
    // Runs at load time like the function above, so a program that only links the library has the
    // registration done before its main starts and needs no setup call for it. Naming the function
    // here is also a link-time reference, in the same way as the table entries, so its object is
    // brought into the library. Nothing is returned or checked at this point.
    covrexi_file_stream_register();
}

} // namespace

/// Keeps the table (and so the calls) in the library.
extern "C" __attribute__((visibility("hidden"))) void* const* tarnel_coverage_exports()
{
    // Without this use the compiler could drop the table, which has internal linkage and no other
    // reader, and the references to the coverage calls would go with it. Hidden visibility lets
    // code inside the shared library call this function but keeps its name out of the exported
    // symbols. The table has static storage, so the caller frees nothing. It has no null entry at
    // its end and its length is not returned, so it cannot be walked from the pointer alone. A
    // further coverage call to be exported needs its own entry; the covrex_ and ucis_ forms of a
    // call are separate symbols.
    return kCoverageExports;
}

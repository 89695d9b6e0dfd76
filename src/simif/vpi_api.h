/* The part of the IEEE 1364/1800 VPI that our plug-ins and their test hosts use: the
 * types, the constants and the calls, declared here from the standard's names and values
 * so that nothing depends on a simulator's own header. Layouts follow the standard. */
#ifndef SIMIF_VPI_API_H
#define SIMIF_VPI_API_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t PLI_INT32;
typedef uint32_t PLI_UINT32;
typedef char PLI_BYTE8;

typedef PLI_UINT32* vpiHandle;

/* Object types. */
#define vpiFunction 20
#define vpiIODecl 28
#define vpiTask 59
#define vpiRegArray 116
#define vpiTaskFunc 127
#define vpiPackage 600
#define vpiLongIntVar 610
#define vpiShortIntVar 611
#define vpiIntVar 612
#define vpiByteVar 614
#define vpiStringVar 616
#define vpiBitVar 620
#define vpiChandleVar 622
#define vpiInstance 745

/* Relations. */
#define vpiExpr 102
#define vpiReturn 666

/* Properties. */
#define vpiType 1
#define vpiName 2
#define vpiFullName 3
#define vpiVector 18
#define vpiDirection 20
#define vpiSigned 65
#define vpiAccessType 604
#define vpiArrayType 606

/* Property values. */
#define vpiInput 1
#define vpiOutput 2
#define vpiDPIExportAcc 3
#define vpiDPIImportAcc 4
#define vpiDynamicArray 2

/* Callback reasons. */
#define cbEndOfCompile 10

/* Error levels. */
#define vpiNotice 1
#define vpiWarning 2
#define vpiError 3
#define vpiSystem 4
#define vpiInternal 5

typedef struct t_vpi_time* p_vpi_time;
typedef struct t_vpi_value* p_vpi_value;

typedef struct t_cb_data {
    PLI_INT32 reason;
    PLI_INT32 (*cb_rtn)(struct t_cb_data*);
    vpiHandle obj;
    p_vpi_time time;
    p_vpi_value value;
    PLI_INT32 index;
    PLI_BYTE8* user_data;
} s_cb_data, *p_cb_data;

typedef struct t_vpi_vlog_info {
    PLI_INT32 argc;
    PLI_BYTE8** argv;
    PLI_BYTE8* product;
    PLI_BYTE8* version;
} s_vpi_vlog_info, *p_vpi_vlog_info;

typedef struct t_vpi_error_info {
    PLI_INT32 state;
    PLI_INT32 level;
    PLI_BYTE8* message;
    PLI_BYTE8* product;
    PLI_BYTE8* code;
    PLI_BYTE8* file;
    PLI_INT32 line;
} s_vpi_error_info, *p_vpi_error_info;

vpiHandle vpi_register_cb(p_cb_data cb_data_p);
vpiHandle vpi_iterate(PLI_INT32 type, vpiHandle refHandle);
vpiHandle vpi_scan(vpiHandle iterator);
vpiHandle vpi_handle(PLI_INT32 type, vpiHandle refHandle);
PLI_INT32 vpi_get(PLI_INT32 property, vpiHandle object);
PLI_BYTE8* vpi_get_str(PLI_INT32 property, vpiHandle object);
PLI_INT32 vpi_free_object(vpiHandle object);
PLI_INT32 vpi_release_handle(vpiHandle object);
PLI_INT32 vpi_chk_error(p_vpi_error_info error_info_p);
PLI_INT32 vpi_get_vlog_info(p_vpi_vlog_info vlog_info_p);
PLI_INT32 vpi_printf(const PLI_BYTE8* format, ...);
PLI_UINT32 vpi_mcd_open(const PLI_BYTE8* fileName);
PLI_UINT32 vpi_mcd_close(PLI_UINT32 mcd);
PLI_INT32 vpi_mcd_printf(PLI_UINT32 mcd, const PLI_BYTE8* format, ...);

#ifdef __cplusplus
}
#endif

#endif

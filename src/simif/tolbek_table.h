/* The tables that the tolbek library hands to the kernel, and the accessor that hands
 * them out. Shared by the library (C) and by kernel-side code (C++).
 *
 * The kernel calls qztcif_get_ostrelfunc_tbls once after loading the library, then writes
 * into slot n the address of its own function named by row n, before user code calls an
 * entry. Until then each slot holds a trap stub that stops the process naming the entry. */
#ifndef SIMIF_TOLBEK_TABLE_H
#define SIMIF_TOLBEK_TABLE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Number of entries the names list holds. */
#define TOLBEK_ENTRY_COUNT 2285

/* One row of the name table: two words, the entry's NUL-terminated name then 0. */
typedef struct qztFuncNameRow {
    const char* name;
    const void* reserved;
} qztFuncNameRow;

/* The triple the accessor hands out. */
typedef struct qztFuncTables {
    const qztFuncNameRow* names; /* name table, row n names slot n */
    void** slots;                /* slot table, written by the kernel */
    int count;                   /* number of rows and slots */
} qztFuncTables;

/* Writes the name table, the slot table and the entry count and returns 0. Returns 1 and
 * writes nothing when the count the library was generated with differs from the number of
 * table rows, or when an output pointer is null. */
int qztcif_get_ostrelfunc_tbls(const qztFuncNameRow** names, void*** slots, int* count);

/* The accessor's type, for kernels that find it with dlsym. */
typedef int (*qztcifGetTablesFn)(const qztFuncNameRow**, void***, int*);

#ifdef __cplusplus
}
#endif

#endif

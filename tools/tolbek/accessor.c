/* The two pieces of tolbek written in C: the accessor that hands the kernel its tables and
 * the handler that the trap stubs of unfilled slots jump to. Everything else in the
 * library is generated assembly.
 *
 * This file must not call any function whose name is also an entry (getenv, strchr, abs,
 * time, ...): such a call could bind to the library's own entry. It uses write and abort
 * only. */
#include "simif/tolbek_table.h"

#include <stdlib.h>
#include <unistd.h>

#define TOLBEK_HIDDEN __attribute__((visibility("hidden")))

extern const qztFuncNameRow tolbek_names[] TOLBEK_HIDDEN;
extern const char tolbek_names_end[] TOLBEK_HIDDEN;
extern void* tolbek_slots[] TOLBEK_HIDDEN;
extern const int tolbek_entry_count TOLBEK_HIDDEN;

__attribute__((visibility("default"))) int qztcif_get_ostrelfunc_tbls(const qztFuncNameRow** names,
                                                                      void*** slots, int* count)
{
    const unsigned long rows =
        (unsigned long)(tolbek_names_end - (const char*)tolbek_names) / sizeof(qztFuncNameRow);
    if (tolbek_entry_count < 0 || rows != (unsigned long)tolbek_entry_count)
        return 1;
    if (names == 0 || slots == 0 || count == 0)
        return 1;
    *names = tolbek_names;
    *slots = tolbek_slots;
    *count = tolbek_entry_count;
    return 0;
}

static void writeAll(const char* text, unsigned long len)
{
    while (len > 0) {
        const ssize_t n = write(2, text, len);
        if (n <= 0)
            return;
        text += n;
        len -= (unsigned long)n;
    }
}

static unsigned long textLength(const char* s)
{
    unsigned long n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

/* Entered from a trap stub with the entry's name; never returns. */
TOLBEK_HIDDEN __attribute__((noreturn)) void tolbek_unbound(const char* name)
{
    static const char head[] = "** Fatal: tolbek: entry '";
    static const char tail[] = "' was called before the kernel filled its slot\n";
    writeAll(head, sizeof head - 1);
    writeAll(name, textLength(name));
    writeAll(tail, sizeof tail - 1);
    abort();
}

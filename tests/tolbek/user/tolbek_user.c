/* User code as a customer would write it: linked against tolbek and calling kernel
 * interface functions by their names, with the prototypes the stand-in kernel gives them. */
#include <stdarg.h>

typedef struct UserBig {
    long words[4];
} UserBig;

/* Prototypes as the stand-in kernel implements these names. */
double qzt_CreateProcessWithPriority(int a, double b, long c, const char* d, double e, long f, int g,
                                     double h, long i, long j, double k, long l);
UserBig qzt_GetRegionKind(long seed, double scale);
int vpi_printf(const char* fmt, ...);
int tf_error(const char* fmt, ...);
int vpi_mcd_vprintf(unsigned mcd, const char* fmt, va_list ap);
const char* Tcl_GetString(void* obj);

double user_call12(void)
{
    return qzt_CreateProcessWithPriority(1, 2.5, -3L, "four", 5.25, 6L, 7, 8.125, 9L, 0x7fffffffffffL, 11.5,
                                         -12L);
}

UserBig user_struct_return(long seed) { return qzt_GetRegionKind(seed, 0.5); }

int user_vpi_printf(void) { return vpi_printf("%d|%s|%.3f|%ld|%c", -7, "str", 2.5, 1L << 40, 'q'); }

int user_tf_error(void)
{
    return tf_error("%f %f %f %f %f %f %f %f %f %d", 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10);
}

static int forwardList(unsigned mcd, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = vpi_mcd_vprintf(mcd, fmt, ap);
    va_end(ap);
    return n;
}

int user_vpi_mcd_vprintf(void) { return forwardList(3u, "%s=%d", "x", 42); }

const char* user_tcl_get_string(void* obj) { return Tcl_GetString(obj); }

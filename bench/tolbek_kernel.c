/* The kernel function that the tolbek forwarding benchmark binds, in a shared library of
 * its own so that the direct peer is a PLT call just like the forwarded one. */
long tolbek_bench_delta(long x) { return x + 1; }

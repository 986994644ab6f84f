/*
 * A second blob plug-in for the table tests: the same values for every code,
 * all of them different from the built-in function's and from trel30's, so a
 * lookup shows which function's tables it read. Built without its export it
 * stands for a library that is no blob plug-in.
 */
#include "zkBlobPlugin.h"

#define FLAT_EXPORT __attribute__((visibility("default")))

#ifdef FLAT_WITHOUT_BLOB
FLAT_EXPORT int not_a_blob_function(void) { return 0; }
#else
double* blob(double out[3], int top, int a, int b, int bottom) {
    (void)top;
    (void)a;
    (void)b;
    (void)bottom;
    out[0] = -0.5;
    out[1] = 2.0;
    out[2] = 0.25;
    return out;
}
#endif

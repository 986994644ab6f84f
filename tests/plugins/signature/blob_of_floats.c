/* A plug-in whose blob takes other parameters than the library passes: the
 * contract header must make it fail to compile. */
#include "zkBlobPlugin.h"

double* blob(double out[3], float top, float a, float b, float bottom) {
    (void)top;
    (void)a;
    (void)b;
    (void)bottom;
    return out;
}

// The control for the two refused plug-ins: a C++ plug-in with the
// contract's signature compiles against the same header and flags.
#include "zkBlobPlugin.h"

extern "C" double* blob(double out[3], int top, int a, int b, int bottom) {
    out[0] = top + a + b + bottom;
    return out;
}

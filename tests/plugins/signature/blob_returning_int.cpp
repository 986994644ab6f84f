// A plug-in written in C++ whose blob returns another type: the contract
// header must make it fail to compile.
#include "zkBlobPlugin.h"

extern "C" int blob(double out[3], int top, int a, int b, int bottom) {
    out[0] = top + a + b + bottom;
    return 0;
}

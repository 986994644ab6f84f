/*
 * Blob-position plug-in: turns the two middle amplitudes of a blob code
 * into a sub-pixel position offset and a mean amplitude. The library
 * tabulates it once over all blob codes; it is never called per event.
 */
#include "zkBlobPlugin.h"

/* out[0]: relative position (a - b) / 2 / (a + b), from -0.5 to 0.5;
 * out[1]: mean amplitude (a + b) / 2; out[2]: always 0.5. With a and b both
 * 0 the blob has no weight to place it by: {0, 1, 0.5}. top and bottom are
 * not used. Returns out (null for a null out). */
double* blob(double out[3], int top, int a, int b, int bottom) {
    (void)top;
    (void)bottom;
    if (!out) return out;
    out[0] = 0.0;
    out[1] = 1.0;
    out[2] = 0.5;
    if (a != 0 || b != 0) {
        const double sum = (double)a + (double)b;
        /* Opposite amplitudes that cancel leave no position to compute. */
        if (sum != 0.0) out[0] = ((double)a - (double)b) * 0.5 / sum;
        out[1] = sum * 0.5;
    }
    return out;
}

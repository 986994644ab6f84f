/*
 * The contract of a blob-position plug-in: a shared library that
 * zk_tdc_set_blob (or the device's start-up) loads by name and that exports
 * one C function, "blob". The library tabulates the function once over all
 * 2^24 blob codes; it is never called per event.
 *
 * A plug-in includes this header and defines blob; the declaration below
 * makes the compiler refuse a definition of another signature, and gives it
 * default visibility in a plug-in built with hidden symbols.
 */
#ifndef ZK_BLOB_PLUGIN_H
#define ZK_BLOB_PLUGIN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Fills out[0] (relative position, -0.5 to 0.5), out[1] (amplitude) and
 * out[2] (a third value) for the four 6-bit amplitudes of a blob code,
 * highest field first, and returns out. */
typedef double* zk_blob_function(double out[3], int top, int a, int b, int bottom);

/* The name the library looks the function up by. */
#define ZK_BLOB_FUNCTION_NAME "blob"

#if defined(__GNUC__)
__attribute__((visibility("default")))
#endif
zk_blob_function blob;

#ifdef __cplusplus
}
#endif

#endif /* ZK_BLOB_PLUGIN_H */

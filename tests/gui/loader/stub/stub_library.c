/* Stand-in of the acquisition library for the loader tests: its one export
 * writes a marker that tells which file was loaded; built without it when the
 * marker is 0. */
#if STUB_MARKER != 0
int zk_tdc_cam_get_properties(int handle, int type, void* out) {
    int* values = (int*)out;
    (void)handle;
    values[0] = STUB_MARKER;
    values[1] = type;
    values[2] = 0;
    return 0;
}
#else
int zk_stub_without_export(void) { return 0; }
#endif

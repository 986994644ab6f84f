/* A library named zkTDC beside the fake zkTDC1: its export answers with
 * camera flags of its own, so a controller that took the export from any
 * file but the library it links would show them. */
int zk_tdc_cam_get_properties(int handle, int type, void* out) {
    int* flags = (int*)out;
    (void)handle;
    (void)type;
    flags[0] = 1;
    flags[1] = 0;
    flags[2] = 1;
    return 0;
}

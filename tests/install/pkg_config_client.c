/*
 * Built against the installed library with nothing but
 * "pkg-config --cflags --libs zkTDC1": prints the library's version, opens
 * the device of the ini file given (one on the USB 3 transport module, whose
 * module the library loads from beside itself) and closes it.
 */
#include <stdio.h>

#include "zkTDC1.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: pkg_config_client <ini file>\n");
        return 2;
    }
    int version[3];
    zk_tdc_config_get_library_version(version);
    printf("zkTDC1 library %d.%d.%d\n", version[0], version[1], version[2]);
    const int handle = zk_tdc_init_inifile(argv[1]);
    if (handle < 0) {
        char text[64];
        zk_get_err_msg(handle, text);
        printf("could not open the device: %d (%s)\n", handle, text);
        return 1;
    }
    printf("device opened\n");
    const int rc = zk_tdc_deinit2(handle);
    printf("device closed: %d\n", rc);
    return rc == 0 ? 0 : 1;
}

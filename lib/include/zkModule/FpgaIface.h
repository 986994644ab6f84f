#ifndef ZK_MODULE_FPGA_IFACE_H
#define ZK_MODULE_FPGA_IFACE_H

/*
 * Boundary between the acquisition library and a device-class transport
 * module: the module's exports and its three tables of plain functions.
 * Both sides include this header; it stays plain C so that either side may
 * be written in C or C++.
 *
 * The entry order of every table is fixed: the library reaches entries by
 * position, so entries are only ever appended.
 *
 * Return codes: 0 (or a positive count) on success, a negative module code
 * (-1 to -20) on failure.
 *
 * Only types live here; a module written in C++ declares its exports
 * extern "C" so that the library finds them by their plain names.
 */

/* Event callback installed by the library: (context, event). Events are
 * 3 (acquisition state) and 4 (new data); modules call it from inside their
 * read_data entry. */
typedef void (*FpgaCbf)(void* context, int event);

/* Handle form: the device is named by an int handle 0..15. */
typedef struct FpgaIface {
    int (*create)(const char* init);                               /* 0: handle, or negative */
    int (*destroy)(int handle);                                    /* 1 */
    int (*fpga_init)(int handle, const char* text);                /* 2 */
    int (*fpga_reset)(int handle);                                 /* 3 */
    int (*reg_set)(int handle, unsigned address, unsigned value);  /* 4 */
    int (*reg_get)(int handle, unsigned address, unsigned* value); /* 5 */
    int (*buffer_size)(int handle);                                /* 6: block size in bytes */
    int (*read_data)(int handle, void* buffer, unsigned size);     /* 7: bytes read, or negative */
    int (*module_version)(int version[3]);                         /* 8: major, minor, patch */
} FpgaIface;

/* Object form: the device is named by the pointer that create returned. */
typedef struct FpgaIface1 {
    int (*create)(const char* init, void** device);                                /* 0: 0, or negative */
    int (*destroy)(void* device);                                                  /* 1 */
    int (*fpga_init)(void* device, const char* text);                              /* 2 */
    int (*fpga_reset)(void* device);                                               /* 3 */
    int (*reg_set)(void* device, unsigned address, unsigned value);                /* 4 */
    int (*reg_get)(void* device, unsigned address, unsigned* value);               /* 5 */
    int (*buffer_size)(void* device);                                              /* 6 */
    int (*read_data)(void* device, void* buffer, unsigned size);                   /* 7 */
    int (*module_version)(int version[3]);                                         /* 8 */
    int (*set_callback)(void* device, void* context, FpgaCbf callback, int flags); /* 9: may be null */
} FpgaIface1;

/* Object form with status information. */
typedef struct FpgaIface2 {
    int (*create)(const char* init, void** device);                                /* 0 */
    int (*destroy)(void* device);                                                  /* 1 */
    int (*fpga_init)(void* device, const char* text);                              /* 2 */
    int (*fpga_reset)(void* device);                                               /* 3 */
    int (*reg_set)(void* device, unsigned address, unsigned value);                /* 4 */
    int (*reg_get)(void* device, unsigned address, unsigned* value);               /* 5 */
    int (*buffer_size)(void* device);                                              /* 6 */
    int (*read_data)(void* device, void* buffer, unsigned size);                   /* 7 */
    int (*module_version)(int version[3]);                                         /* 8 */
    int (*set_callback)(void* device, void* context, FpgaCbf callback, int flags); /* 9: may be null */
    int (*status_info)(void* device, int which, int* out);                         /* 10: may be null */
} FpgaIface2;

/* Types of the module exports, as the library looks them up by name:
 * "module_version", "module_entry", "module_entry1", "module_entry2".
 * The tables live as long as the module stays loaded. */
typedef int (*ModuleVersionFunction)(int version[3]);
typedef const FpgaIface* (*ModuleEntryFunction)(void);
typedef const FpgaIface1* (*ModuleEntry1Function)(void);
typedef const FpgaIface2* (*ModuleEntry2Function)(void);

#endif /* ZK_MODULE_FPGA_IFACE_H */

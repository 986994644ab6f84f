/*
 * A transport module for tests. One source, built several times: compile
 * definitions choose the reported version and the exports; each build is
 * named like a real module (libzkDeviceClass<N>0.so).
 *
 *   FAKE_MAJOR, FAKE_MINOR, FAKE_PATCH  version reported by module_version
 *   FAKE_NO_VERSION                     no module_version export
 *   FAKE_ENTRY, FAKE_ENTRY1, FAKE_ENTRY2 which table exports exist
 *   FAKE_NULL_OPTIONAL                  set_callback and status_info entries are null
 *
 * Per device, the init text passed to create chooses failures (tokens
 * separated by ":", anything else is ignored):
 *   create=<code>  create fails with <code>
 *   init=<code>    fpga_init fails with <code>
 *   reg=<code>     reg_set and reg_get fail with <code>
 *   read=<code>    read_data fails with <code> ...
 *   readok=<n>     ... after <n> successful reads (default 0)
 *   readwait=<ms>  every read_data takes this long, as a read that waits
 *                  for an empty FIFO
 *   gpx            answers GPX window reads (register 21 = 2) like chips that
 *                  left reset with a locked PLL: GPX register 0 reads 0x80,
 *                  every other register 0
 *
 * Registers are a small map (unknown addresses read 0). read_data looks at
 * register 12 like a real module: event 3 when its top byte is 0x70 or
 * above, event 4 when bits 16-19 are clear and the low 16 bits changed since
 * the last event 4; it then records register 13 as the FIFO fill count for
 * status_info and delivers up to 16 bytes of a counting pattern.
 *
 * Deliberately without a device lock: overlapping register or data calls on
 * one device are counted, so tests see whether the caller serialises them.
 */
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zkModule/FpgaIface.h"

#ifndef FAKE_MAJOR
#define FAKE_MAJOR 0
#endif
#ifndef FAKE_MINOR
#define FAKE_MINOR 0
#endif
#ifndef FAKE_PATCH
#define FAKE_PATCH 0
#endif

#define FAKE_EXPORT __attribute__((visibility("default")))
#define FAKE_MAYBE_UNUSED __attribute__((unused))

enum { kEventAcqState = 3, kEventNewData = 4, kSlots = 16, kRegisters = 64, kTextSize = 256 };

typedef struct Device {
    int init_code;
    int reg_code;
    int read_code;
    int reads_before_failure;
    int read_wait_ms;
    unsigned addresses[kRegisters];
    unsigned values[kRegisters];
    int registers_used;
    FpgaCbf callback;
    void* context;
    unsigned last_new_data;
    int fifo_count;
    int reads;
    atomic_int busy;
    int gpx;
} Device;

static atomic_int creates, destroys, live, overlaps;
static char last_module_init[kTextSize];
static char last_fpga_init[kTextSize];
static Device* slots[kSlots];

static void copy_text(char* target, const char* text) { snprintf(target, kTextSize, "%s", text ? text : "(null)"); }

/* 0 or the create failure; fills the device's failure settings. */
static int parse_init(const char* init, Device* device) {
    char text[kTextSize];
    char* rest = NULL;
    int create_code = 0;
    copy_text(last_module_init, init);
    snprintf(text, sizeof text, "%s", init ? init : "");
    for (char* token = strtok_r(text, ":", &rest); token; token = strtok_r(NULL, ":", &rest)) {
        if (strncmp(token, "create=", 7) == 0)
            create_code = atoi(token + 7);
        else if (strncmp(token, "init=", 5) == 0)
            device->init_code = atoi(token + 5);
        else if (strncmp(token, "reg=", 4) == 0)
            device->reg_code = atoi(token + 4);
        else if (strncmp(token, "read=", 5) == 0)
            device->read_code = atoi(token + 5);
        else if (strncmp(token, "readok=", 7) == 0)
            device->reads_before_failure = atoi(token + 7);
        else if (strncmp(token, "readwait=", 9) == 0)
            device->read_wait_ms = atoi(token + 9);
        else if (strcmp(token, "gpx") == 0)
            device->gpx = 1;
    }
    return create_code;
}

/* A new device, or NULL with *code set to the failure. */
static Device* open_device(const char* init, int* code) {
    Device* device = calloc(1, sizeof *device);
    if (!device) {
        *code = -1;
        return NULL;
    }
    *code = parse_init(init, device);
    if (*code < 0) {
        free(device);
        return NULL;
    }
    atomic_fetch_add(&creates, 1);
    atomic_fetch_add(&live, 1);
    return device;
}

static void close_device(Device* device) {
    atomic_fetch_add(&destroys, 1);
    if (!device) return;
    atomic_fetch_sub(&live, 1);
    free(device);
}

static void enter(Device* device) {
    if (atomic_fetch_add(&device->busy, 1) != 0) atomic_fetch_add(&overlaps, 1);
    /* Widen the window in which an unserialised caller would overlap. */
    for (int i = 0; i < 3; ++i) sched_yield();
}

static void leave(Device* device) { atomic_fetch_sub(&device->busy, 1); }

static unsigned register_value(const Device* device, unsigned address) {
    for (int i = 0; i < device->registers_used; ++i)
        if (device->addresses[i] == address) return device->values[i];
    return 0;
}

static void store_register(Device* device, unsigned address, unsigned value) {
    for (int i = 0; i < device->registers_used; ++i)
        if (device->addresses[i] == address) {
            device->values[i] = value;
            return;
        }
    if (device->registers_used == kRegisters) return;
    device->addresses[device->registers_used] = address;
    device->values[device->registers_used] = value;
    ++device->registers_used;
}

static int version_of(int version[3]) {
    version[0] = FAKE_MAJOR;
    version[1] = FAKE_MINOR;
    version[2] = FAKE_PATCH;
    return 0;
}

/* ---- object form ---- */

static FAKE_MAYBE_UNUSED int obj_create(const char* init, void** device) {
    int code = 0;
    Device* opened = open_device(init, &code);
    if (!opened) return code;
    *device = opened;
    return 0;
}

static FAKE_MAYBE_UNUSED int obj_destroy(void* device) {
    close_device(device);
    return 0;
}

static FAKE_MAYBE_UNUSED int obj_fpga_init(void* device, const char* text) {
    copy_text(last_fpga_init, text);
    return ((Device*)device)->init_code;
}

static FAKE_MAYBE_UNUSED int obj_fpga_reset(void* device) {
    store_register(device, 1, 0);
    return 0;
}

static FAKE_MAYBE_UNUSED int obj_reg_set(void* handle, unsigned address, unsigned value) {
    Device* device = handle;
    enter(device);
    const int result = device->reg_code;
    if (result == 0) store_register(device, address, value);
    if (result == 0 && device->gpx && address == 21 && value == 2) {
        const unsigned gpx_reg = register_value(device, 20) & 0xFu;
        const unsigned answer = gpx_reg == 0 ? 0x80u : 0u;
        store_register(device, 16, answer & 0xFFFFu);
        store_register(device, 17, answer >> 16);
    }
    leave(device);
    return result;
}

static FAKE_MAYBE_UNUSED int obj_reg_get(void* handle, unsigned address, unsigned* value) {
    Device* device = handle;
    enter(device);
    const int result = device->reg_code;
    if (result == 0) *value = register_value(device, address);
    leave(device);
    return result;
}

static FAKE_MAYBE_UNUSED int obj_buffer_size(void* device) {
    (void)device;
    return 0x100000;
}

static void deliver_events(Device* device) {
    const unsigned status = register_value(device, 12);
    if ((status >> 24) >= 0x70 && device->callback) device->callback(device->context, kEventAcqState);
    if ((status & 0xF0000u) == 0 && (status & 0xFFFFu) != device->last_new_data) {
        device->last_new_data = status & 0xFFFFu;
        if (device->callback) device->callback(device->context, kEventNewData);
    }
}

static FAKE_MAYBE_UNUSED int obj_read_data(void* handle, void* buffer, unsigned size) {
    Device* device = handle;
    int result;
    enter(device);
    if (device->read_wait_ms > 0) {
        const struct timespec wait = {device->read_wait_ms / 1000, (long)(device->read_wait_ms % 1000) * 1000000L};
        nanosleep(&wait, NULL);
    }
    if (device->read_code < 0 && device->reads >= device->reads_before_failure) {
        result = device->read_code;
    } else {
        deliver_events(device);
        device->fifo_count = (int)register_value(device, 13);
        const unsigned count = size < 16 ? size : 16;
        for (unsigned i = 0; i < count; ++i) ((unsigned char*)buffer)[i] = (unsigned char)(device->reads * 16 + i);
        ++device->reads;
        result = (int)count;
    }
    leave(device);
    return result;
}

static FAKE_MAYBE_UNUSED int obj_set_callback(void* handle, void* context, FpgaCbf callback, int flags) {
    Device* device = handle;
    if (flags != 0) return -1;
    device->callback = callback;
    device->context = context;
    return 0;
}

static FAKE_MAYBE_UNUSED int obj_status_info(void* handle, int which, int* out) {
    if (which != 0) return -15;
    *out = ((Device*)handle)->fifo_count;
    return 0;
}

/* ---- handle form ---- */

static Device* slot(int handle) { return handle >= 0 && handle < kSlots ? slots[handle] : NULL; }

static FAKE_MAYBE_UNUSED int h_create(const char* init) {
    int free_slot = -1;
    for (int i = kSlots - 1; i >= 0; --i)
        if (!slots[i]) free_slot = i;
    if (free_slot < 0) {
        copy_text(last_module_init, init);
        return -11;
    }
    int code = 0;
    Device* opened = open_device(init, &code);
    if (!opened) return code;
    slots[free_slot] = opened;
    return free_slot;
}

static FAKE_MAYBE_UNUSED int h_destroy(int handle) {
    Device* device = slot(handle);
    if (!device) return -2;
    slots[handle] = NULL;
    close_device(device);
    return 0;
}

#define FAKE_BY_HANDLE(call)       \
    Device* device = slot(handle); \
    if (!device) return -2;        \
    return call

static FAKE_MAYBE_UNUSED int h_fpga_init(int handle, const char* text) {
    FAKE_BY_HANDLE(obj_fpga_init(device, text));
}
static FAKE_MAYBE_UNUSED int h_fpga_reset(int handle) { FAKE_BY_HANDLE(obj_fpga_reset(device)); }
static FAKE_MAYBE_UNUSED int h_reg_set(int handle, unsigned address, unsigned value) {
    FAKE_BY_HANDLE(obj_reg_set(device, address, value));
}
static FAKE_MAYBE_UNUSED int h_reg_get(int handle, unsigned address, unsigned* value) {
    FAKE_BY_HANDLE(obj_reg_get(device, address, value));
}
static FAKE_MAYBE_UNUSED int h_buffer_size(int handle) { FAKE_BY_HANDLE(obj_buffer_size(device)); }
static FAKE_MAYBE_UNUSED int h_read_data(int handle, void* buffer, unsigned size) {
    FAKE_BY_HANDLE(obj_read_data(device, buffer, size));
}

/* ---- exports ---- */

#ifdef FAKE_NULL_OPTIONAL
#define FAKE_SET_CALLBACK NULL
#define FAKE_STATUS_INFO NULL
#else
#define FAKE_SET_CALLBACK obj_set_callback
#define FAKE_STATUS_INFO obj_status_info
#endif

#ifndef FAKE_NO_VERSION
FAKE_EXPORT int module_version(int version[3]) { return version_of(version); }
#endif

#ifdef FAKE_ENTRY
static const FpgaIface handle_table = {h_create,  h_destroy,     h_fpga_init, h_fpga_reset, h_reg_set,
                                       h_reg_get, h_buffer_size, h_read_data, version_of};
FAKE_EXPORT const FpgaIface* module_entry(void) { return &handle_table; }
#endif

#ifdef FAKE_ENTRY1
static const FpgaIface1 object_table1 = {obj_create,  obj_destroy,      obj_fpga_init,   obj_fpga_reset,
                                         obj_reg_set, obj_reg_get,      obj_buffer_size, obj_read_data,
                                         version_of,  FAKE_SET_CALLBACK};
FAKE_EXPORT const FpgaIface1* module_entry1(void) { return &object_table1; }
#endif

#ifdef FAKE_ENTRY2
static const FpgaIface2 object_table2 = {obj_create,  obj_destroy,       obj_fpga_init,   obj_fpga_reset,
                                         obj_reg_set, obj_reg_get,       obj_buffer_size, obj_read_data,
                                         version_of,  FAKE_SET_CALLBACK, FAKE_STATUS_INFO};
FAKE_EXPORT const FpgaIface2* module_entry2(void) { return &object_table2; }
#endif

/* ---- inspection by the tests ---- */

/* Successful creates, destroy calls, open devices, overlapping calls. */
FAKE_EXPORT void fake_counters(int out[4]) {
    out[0] = atomic_load(&creates);
    out[1] = atomic_load(&destroys);
    out[2] = atomic_load(&live);
    out[3] = atomic_load(&overlaps);
}

/* The init texts of the last create and the last fpga_init. */
FAKE_EXPORT const char* fake_last_init_text(int which) { return which == 0 ? last_module_init : last_fpga_init; }

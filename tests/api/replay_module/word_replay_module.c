/*
 * A transport module for end-to-end tests of a device that is not the
 * simulated one: it replays a word file, the same line format the simulated
 * device reads (one word of 8 or 16 hex digits per line), every time the
 * library starts a measurement. Built into the test tree only.
 *
 * The device's init text (its serial, device:sn) names the word file:
 * "words=<path>". Registers are a small map; like chips that left reset with
 * a locked PLL, a GPX read (command 2 on register 21) answers 0x80 for GPX
 * register 0 and 0 for every other. Command 4 on register 21 (start reading)
 * queues the file's words, command 128 (interrupt) drops what is left and
 * queues one end-of-measure sign. read_data hands out what is queued.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zkModule/FpgaIface.h"

#define REPLAY_EXPORT __attribute__((visibility("default")))

enum { kRegisters = 64, kPathSize = 512, kCommandRegister = 21 };
enum { kCommandGpxRead = 2, kCommandStartReading = 4, kCommandInterrupt = 128 };

typedef struct Device {
    char path[kPathSize];
    unsigned addresses[kRegisters];
    unsigned values[kRegisters];
    int registers_used;
    pthread_mutex_t lock;
    unsigned char* queued;
    size_t queued_size;
    size_t queued_start;
} Device;

static unsigned register_value(const Device* d, unsigned address) {
    for (int i = 0; i < d->registers_used; ++i)
        if (d->addresses[i] == address) return d->values[i];
    return 0;
}

static void store_register(Device* d, unsigned address, unsigned value) {
    for (int i = 0; i < d->registers_used; ++i)
        if (d->addresses[i] == address) {
            d->values[i] = value;
            return;
        }
    if (d->registers_used == kRegisters) return;
    d->addresses[d->registers_used] = address;
    d->values[d->registers_used] = value;
    ++d->registers_used;
}

static void queue_bytes(Device* d, const void* bytes, size_t size) {
    unsigned char* grown = realloc(d->queued, d->queued_size + size);
    if (!grown) return;
    d->queued = grown;
    memcpy(d->queued + d->queued_size, bytes, size);
    d->queued_size += size;
}

static void drop_queue(Device* d) {
    free(d->queued);
    d->queued = NULL;
    d->queued_size = 0;
    d->queued_start = 0;
}

/* Every line of the file as one word of its own width, little-endian. */
static void queue_file(Device* d) {
    FILE* file = fopen(d->path, "r");
    if (!file) return;
    char line[64];
    while (fgets(line, sizeof line, file)) {
        const size_t digits = strspn(line, "0123456789abcdefABCDEF");
        if (digits == 16) {
            const unsigned long long word = strtoull(line, NULL, 16);
            queue_bytes(d, &word, sizeof word);
        } else if (digits == 8) {
            const unsigned word = (unsigned)strtoul(line, NULL, 16);
            queue_bytes(d, &word, sizeof word);
        }
    }
    fclose(file);
}

static int replay_create(const char* init, void** device) {
    Device* d = calloc(1, sizeof *d);
    if (!d) return -1;
    const char* words = init ? strstr(init, "words=") : NULL;
    if (words) snprintf(d->path, sizeof d->path, "%s", words + 6);
    pthread_mutex_init(&d->lock, NULL);
    *device = d;
    return 0;
}

static int replay_destroy(void* device) {
    Device* d = device;
    if (!d) return 0;
    drop_queue(d);
    pthread_mutex_destroy(&d->lock);
    free(d);
    return 0;
}

static int replay_fpga_init(void* device, const char* text) {
    (void)device;
    (void)text;
    return 0;
}

static int replay_fpga_reset(void* device) {
    (void)device;
    return 0;
}

static int replay_reg_set(void* device, unsigned address, unsigned value) {
    Device* d = device;
    pthread_mutex_lock(&d->lock);
    store_register(d, address, value);
    if (address == kCommandRegister && value == kCommandGpxRead) {
        const unsigned answer = (register_value(d, 20) & 0xFu) == 0 ? 0x80u : 0u;
        store_register(d, 16, answer & 0xFFFFu);
        store_register(d, 17, answer >> 16);
    } else if (address == kCommandRegister && value == kCommandStartReading) {
        queue_file(d);
    } else if (address == kCommandRegister && value == kCommandInterrupt) {
        drop_queue(d);
        const unsigned end_sign = 0xFFFFFFF0u;
        queue_bytes(d, &end_sign, sizeof end_sign);
    }
    pthread_mutex_unlock(&d->lock);
    return 0;
}

static int replay_reg_get(void* device, unsigned address, unsigned* value) {
    Device* d = device;
    pthread_mutex_lock(&d->lock);
    *value = register_value(d, address);
    pthread_mutex_unlock(&d->lock);
    return 0;
}

static int replay_buffer_size(void* device) {
    (void)device;
    return 0x10000;
}

static int replay_read_data(void* device, void* buffer, unsigned size) {
    Device* d = device;
    pthread_mutex_lock(&d->lock);
    size_t count = d->queued_size - d->queued_start;
    if (count > size) count = size;
    if (count == 0) {
        pthread_mutex_unlock(&d->lock);
        return 0;
    }
    memcpy(buffer, d->queued + d->queued_start, count);
    d->queued_start += count;
    if (d->queued_start == d->queued_size) drop_queue(d);
    pthread_mutex_unlock(&d->lock);
    return (int)count;
}

static int replay_set_callback(void* device, void* context, FpgaCbf callback, int flags) {
    (void)device;
    (void)context;
    (void)callback;
    return flags == 0 ? 0 : -1;
}

static int replay_status_info(void* device, int which, int* out) {
    (void)device;
    if (which != 0) return -15;
    *out = 0;
    return 0;
}

static int replay_version(int version[3]) {
    version[0] = 0;
    version[1] = 4;
    version[2] = 0;
    return 0;
}

REPLAY_EXPORT int module_version(int version[3]) { return replay_version(version); }

static const FpgaIface2 table = {replay_create,  replay_destroy,      replay_fpga_init,   replay_fpga_reset,
                                 replay_reg_set, replay_reg_get,      replay_buffer_size, replay_read_data,
                                 replay_version, replay_set_callback, replay_status_info};
REPLAY_EXPORT const FpgaIface2* module_entry2(void) { return &table; }

/*
 * A 2D delay-line measurement into an x-y image: opens the simulated
 * detector of delay_line_image_client.ini, runs one measurement into an x-y
 * image pipe and prints the cells the events landed in.
 *
 *   delay_line_image_client [ini file] [measurement time in ms]
 *
 * The detector sends words that carry each event's position already worked
 * out (det_type=2DDLD with its default DLD:SD_Format=1; data processing zero
 * decodes them). The position fields are 10 bits wide and centred, and the
 * library moves them by the window's pre-offset (minus DLD:TimeDif1Min and
 * minus DLD:TimeDif2Min, 4096 each by default): a field f becomes the
 * position f - 512 + 4096 = f + 3584. So the image region starts at 3584 on
 * both axes and spans the 1024 positions a field can hold; a region starting
 * at 0 would stay empty. Relative file names of the configuration are
 * resolved against the current folder, so the client first changes into the
 * folder of its ini file.
 */
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "zkTDC1.h"

/* Field centre 512 and pre-offset 4096: field 0 is position 3584. */
enum { kFirstPosition = 4096 - 512, kSide = 1024 };

struct completion {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int done;
    int reason;
};

/* Runs on a library thread. */
static void on_complete(void* priv, int reason) {
    struct completion* c = priv;
    pthread_mutex_lock(&c->mutex);
    c->done = 1;
    c->reason = reason;
    pthread_cond_signal(&c->cond);
    pthread_mutex_unlock(&c->mutex);
}

static int fail(const char* what, int code) {
    char text[64];
    zk_get_err_msg(code, text);
    fprintf(stderr, "%s failed: %d (%s)\n", what, code, text);
    return 1;
}

/* Changes into the folder of "dir/name.ini" and returns the file name. */
static const char* enter_folder_of(const char* path) {
    const char* slash = strrchr(path, '/');
    if (!slash) return path;
    char folder[PATH_MAX];
    const size_t length = slash == path ? 1 : (size_t)(slash - path);
    if (length >= sizeof folder) return path;
    memcpy(folder, path, length);
    folder[length] = '\0';
    if (chdir(folder) != 0) {
        perror(folder);
        return path;
    }
    return slash + 1;
}

static int open_image(int handle) {
    zk_pipe_dld_image_xy_params_t params;
    memset(&params, 0, sizeof params);
    params.depth = ZK_DEPTH_U32;
    params.channel = -1; /* events of every channel */
    params.binning.x = 1;
    params.binning.y = 1;
    params.binning.t = 1;
    params.roi_offset.x = kFirstPosition;
    params.roi_offset.y = kFirstPosition;
    params.roi_offset.t = 0;
    params.roi_size.x = kSide;
    params.roi_size.y = kSide;
    params.roi_size.t = UINT64_MAX; /* every time counts */
    return zk_pipe_open2(handle, ZK_PIPE_DLD_IMAGE_XY, &params);
}

/* Cell (column, row) holds the events at x = kFirstPosition + column and
 * y = kFirstPosition + row. */
static void print_image(int handle, int pipe) {
    void* buffer = NULL;
    const int rc = zk_pipe_read2(handle, pipe, &buffer, 1000);
    if (rc < 0 || !buffer) {
        printf("image: none (%d)\n", rc);
        return;
    }
    const uint32_t* cells = buffer;
    uint64_t events = 0;
    int filled = 0;
    for (int i = 0; i < kSide * kSide; ++i)
        if (cells[i]) {
            events += cells[i];
            ++filled;
        }
    printf("image from x %d, y %d, %d x %d cells: %llu events in %d cells\n", kFirstPosition, kFirstPosition, kSide,
           kSide, (unsigned long long)events, filled);
    for (int row = 0; row < kSide; ++row)
        for (int column = 0; column < kSide; ++column) {
            const uint32_t n = cells[row * kSide + column];
            if (n)
                printf("  column %4d, row %4d (x %d, y %d): %u\n", column, row, kFirstPosition + column,
                       kFirstPosition + row, n);
        }
}

static int measure(int handle, unsigned ms) {
    struct completion c = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0};
    int rc = zk_tdc_set_complete_callback2(handle, &c, on_complete);
    if (rc < 0) {
        fail("zk_tdc_set_complete_callback2", rc);
        return -1;
    }
    rc = zk_tdc_start_measure2(handle, ms);
    if (rc < 0) {
        fail("zk_tdc_start_measure2", rc);
        return -1;
    }
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 10 + ms / 1000;
    pthread_mutex_lock(&c.mutex);
    while (!c.done && pthread_cond_timedwait(&c.cond, &c.mutex, &deadline) == 0) {
    }
    const int done = c.done;
    pthread_mutex_unlock(&c.mutex);
    if (!done) {
        fprintf(stderr, "no completion within the time limit, interrupting\n");
        zk_tdc_interrupt2(handle);
        return -1;
    }
    char text[64];
    zk_get_err_msg(c.reason, text);
    printf("measurement ended: reason %d (%s)\n", c.reason, text);
    return c.reason;
}

int main(int argc, char** argv) {
    const char* ini = argc > 1 ? argv[1] : "delay_line_image_client.ini";
    const unsigned ms = argc > 2 ? (unsigned)strtoul(argv[2], NULL, 10) : 100;
    setvbuf(stdout, NULL, _IOLBF, 0);

    const int handle = zk_tdc_init_inifile(enter_folder_of(ini));
    if (handle < 0) {
        fprintf(stderr, "could not open the device of %s\n", ini);
        return fail("zk_tdc_init_inifile", handle);
    }
    zk_tdc_format format;
    int rc = zk_tdc_get_format2(handle, &format);
    if (rc < 0) return fail("zk_tdc_get_format2", rc);
    printf("event word: x field bits %d..%d, y field bits %d..%d, time bits %d..%d\n", format.dif1_offset,
           format.dif1_offset + format.dif1_length - 1, format.dif2_offset,
           format.dif2_offset + format.dif2_length - 1, format.sum_offset, format.sum_offset + format.sum_length - 1);

    const int image = open_image(handle);
    if (image < 0) return fail("zk_pipe_open2", image);

    const int reason = measure(handle, ms);
    if (reason >= 0) print_image(handle, image);

    rc = zk_tdc_deinit2(handle);
    if (rc < 0) return fail("zk_tdc_deinit2", rc);
    printf("device closed\n");
    return reason == 1 ? 0 : 2;
}

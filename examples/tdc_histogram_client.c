/*
 * A TDC measurement into histograms: opens the simulated TDC of
 * tdc_histogram_client.ini, runs one measurement into two TDC histogram
 * pipes, one of all channels and one of channel 1 alone, and prints the
 * filled cells of each, with the times they hold in hex as the word file
 * writes them (tdc_histogram_client.ini explains the words).
 *
 *   tdc_histogram_client [ini file] [measurement time in ms]
 *
 * Both histograms have 256 cells of 16 time bins: cell c counts the hits
 * whose time lies in 16 * c .. 16 * c + 15; later hits are not counted.
 * Relative file names of the configuration are resolved against the current
 * folder, so the client first changes into the folder of its ini file.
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

enum { kCells = 256, kBinsPerCell = 16 };

struct histogram {
    const char* name;
    int channel; /* -1: every channel */
    int pipe;
};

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

static int open_histogram(int handle, int channel) {
    zk_pipe_tdc_histo_params_t params;
    memset(&params, 0, sizeof params);
    params.depth = ZK_DEPTH_U32;
    params.channel = channel;
    params.binning = kBinsPerCell; /* a power of two */
    params.offset = 0;             /* cell 0 starts at time 0 */
    params.size = kCells;
    return zk_pipe_open2(handle, ZK_PIPE_TDC_HISTO, &params);
}

static void print_histogram(int handle, const struct histogram* h) {
    void* buffer = NULL;
    const int rc = zk_pipe_read2(handle, h->pipe, &buffer, 1000);
    if (rc < 0 || !buffer) {
        printf("%s: no histogram (%d)\n", h->name, rc);
        return;
    }
    const uint32_t* cells = buffer;
    uint64_t hits = 0;
    for (int i = 0; i < kCells; ++i) hits += cells[i];
    printf("%s: %llu hits\n", h->name, (unsigned long long)hits);
    for (int i = 0; i < kCells; ++i)
        if (cells[i])
            printf("  cell %3d (times 0x%03X..0x%03X): %u\n", i, i * kBinsPerCell, (i + 1) * kBinsPerCell - 1,
                   cells[i]);
}

/* Starts a measurement and waits for its end; interrupts it when the device
 * takes far longer than asked. Returns the completion reason, or -1. */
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
    const char* ini = argc > 1 ? argv[1] : "tdc_histogram_client.ini";
    const unsigned ms = argc > 2 ? (unsigned)strtoul(argv[2], NULL, 10) : 100;
    setvbuf(stdout, NULL, _IOLBF, 0);

    const int handle = zk_tdc_init_inifile(enter_folder_of(ini));
    if (handle < 0) {
        fprintf(stderr, "could not open the device of %s\n", ini);
        return fail("zk_tdc_init_inifile", handle);
    }
    double binsize = 0;
    if (zk_tdc_get_binsize2(handle, &binsize) == 0) printf("time bin: %g ns\n", binsize);

    struct histogram histograms[] = {{"all channels", -1, -1}, {"channel 1", 1, -1}};
    const int count = (int)(sizeof histograms / sizeof histograms[0]);
    for (int i = 0; i < count; ++i) {
        histograms[i].pipe = open_histogram(handle, histograms[i].channel);
        if (histograms[i].pipe < 0) return fail("zk_pipe_open2", histograms[i].pipe);
    }

    const int reason = measure(handle, ms);
    if (reason >= 0)
        for (int i = 0; i < count; ++i) print_histogram(handle, &histograms[i]);

    const int rc = zk_tdc_deinit2(handle);
    if (rc < 0) return fail("zk_tdc_deinit2", rc);
    printf("device closed\n");
    return reason == 1 ? 0 : 2;
}

/*
 * Smallest useful client of the acquisition library: opens the device named
 * by an ini file (the simulated device in the sample), prints its event word
 * format and bin size, runs one measurement into a TDC histogram, prints why
 * it ended and where its events fell, and closes the device.
 *
 *   simple_client [ini file] [measurement time in ms]
 *
 * The library resolves relative file names of the configuration (the word
 * file of the simulated device, for one) against the current folder, so the
 * client first changes into the folder of its ini file: it then works from
 * wherever it is started.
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

/* Splits "dir/name.ini" into the folder to change into and the file name
 * to open from there; a bare name keeps the current folder. */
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

/* Histogram of the TDC times of all channels: 1024 cells of 256 time bins. */
enum { kCells = 1024, kBinsPerCell = 256 };

static int open_histogram(int handle) {
    zk_pipe_tdc_histo_params_t histo;
    memset(&histo, 0, sizeof histo);
    histo.depth = ZK_DEPTH_U32;
    histo.channel = -1;
    histo.binning = kBinsPerCell;
    histo.size = kCells;
    return zk_pipe_open2(handle, ZK_PIPE_TDC_HISTO, &histo);
}

/* The measurement's histogram: its event count and the cells that hold them. */
static void print_histogram(int handle, int pipe) {
    void* buffer = NULL;
    const int rc = zk_pipe_read2(handle, pipe, &buffer, 1000);
    if (rc < 0 || !buffer) {
        printf("histogram: none (%d)\n", rc);
        return;
    }
    const uint32_t* cells = buffer;
    uint64_t events = 0;
    int first = -1, last = -1;
    for (int i = 0; i < kCells; ++i) {
        if (!cells[i]) continue;
        events += cells[i];
        if (first < 0) first = i;
        last = i;
    }
    printf("histogram: %llu events", (unsigned long long)events);
    if (events) printf(" in cells %d..%d of %d time bins each:", first, last, kBinsPerCell);
    printf("\n");
    for (int i = first; events && i <= last; ++i)
        if (cells[i])
            printf("  cell %4d (times %d..%d): %u\n", i, i * kBinsPerCell, (i + 1) * kBinsPerCell - 1, cells[i]);
}

static void print_field(const char* name, unsigned offset, unsigned length) {
    if (length) printf("  %-14s bits %2u..%2u\n", name, offset, offset + length - 1);
}

int main(int argc, char** argv) {
    const char* ini = argc > 1 ? argv[1] : "simple_client.ini";
    const unsigned ms = argc > 2 ? (unsigned)strtoul(argv[2], NULL, 10) : 100;

    int version[3];
    zk_tdc_config_get_library_version(version);
    printf("zkTDC1 library %d.%d.%d\n", version[0], version[1], version[2]);

    /* The library's own messages go to standard error; keep them in order
     * with what the client prints. */
    setvbuf(stdout, NULL, _IOLBF, 0);

    const char* ini_name = enter_folder_of(ini);
    const int handle = zk_tdc_init_inifile(ini_name);
    if (handle < 0) {
        char cwd[PATH_MAX];
        fprintf(stderr, "could not open the device of %s (files looked up in %s)\n", ini,
                getcwd(cwd, sizeof cwd) ? cwd : "the current folder");
        return fail("zk_tdc_init_inifile", handle);
    }

    zk_tdc_format format;
    int rc = zk_tdc_get_format2(handle, &format);
    if (rc < 0) return fail("zk_tdc_get_format2", rc);
    printf("event word: %u bits\n", format.total_bits);
    print_field("channel", format.channel_offset, format.channel_length);
    print_field("time data", format.time_data_offset, format.time_data_length);
    print_field("time tag", format.time_tag_offset, format.time_tag_length);
    print_field("start counter", format.start_counter_offset, format.start_counter_length);
    print_field("dif1", format.dif1_offset, format.dif1_length);
    print_field("dif2", format.dif2_offset, format.dif2_length);
    print_field("sum", format.sum_offset, format.sum_length);
    print_field("sign counter", format.sign_counter_offset, format.sign_counter_length);

    double binsize = 0;
    rc = zk_tdc_get_binsize2(handle, &binsize);
    if (rc < 0) return fail("zk_tdc_get_binsize2", rc);
    printf("bin size: %g ns\n", binsize);

    const int histogram = open_histogram(handle);
    if (histogram < 0) return fail("zk_pipe_open2", histogram);

    struct completion c = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0};
    rc = zk_tdc_set_complete_callback2(handle, &c, on_complete);
    if (rc < 0) return fail("zk_tdc_set_complete_callback2", rc);

    rc = zk_tdc_start_measure2(handle, ms);
    if (rc < 0) return fail("zk_tdc_start_measure2", rc);

    /* Give the device generous time, then interrupt it. */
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
    }

    char text[64];
    zk_get_err_msg(c.reason, text);
    printf("measurement ended: reason %d (%s)\n", c.reason, done ? text : "none");
    if (done) print_histogram(handle, histogram);

    rc = zk_tdc_deinit2(handle);
    if (rc < 0) return fail("zk_tdc_deinit2", rc);
    printf("device closed\n");
    return done && c.reason == 1 ? 0 : 2;
}

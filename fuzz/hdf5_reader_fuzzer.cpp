// Recording files as the file viewer reads them: opening, the overview's
// counts and comment, the lookups by measurement and frame, blob records and
// the histograms built from them, raw images, and the image frames of the
// frame windows. libhdf5 opens files by name only (and resolves the name to
// a real path, which rules out a memfd), so each input becomes a file.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <hdf5.h>
#include <sanitizer/common_interface_defs.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInputFile.h"
#include "hdf5/HDF5EventHisto.h"
#include "hdf5/HDF5ImageFrames.h"
#include "hdf5/HDF5InputFile.h"

namespace {

// Opens each input with libhdf5 alone in a child process first: the file,
// the list of the root group, the comment attribute and every member as a
// dataset. On some damaged object headers libhdf5 reads far outside its own
// buffers there, before the reader can check anything (the program runs
// this part in a child process before it opens a file). Those inputs are
// findings in libhdf5, kept as fixtures; here they are skipped rather than
// reported. What the reader reads after its checks (records, images) stays
// in the fuzzed process. One child serves every input and is replaced when
// an input has ended it: a fork per input would cost more than the run.
class OpeningProbe {
public:
    ~OpeningProbe() { stop(); }

    bool survives(const std::string& path) {
        if (child_ < 0) start();
        const uint32_t length = uint32_t(path.size());
        char answer = 0;
        if (!send_all(&length, sizeof length) || !send_all(path.data(), length) ||
            ::recv(socket_, &answer, 1, 0) != 1) {
            stop();
            return false;
        }
        return true;
    }

    void start() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            std::perror("socketpair");
            std::abort();
        }
        child_ = ::fork();
        if (child_ < 0) {
            std::perror("fork");
            std::abort();
        }
        if (child_ == 0) {
            // libFuzzer's handler would save the input as a finding.
            __sanitizer_set_death_callback(nullptr);
            ::close(ends[0]);
            serve(ends[1]);
        }
        ::close(ends[1]);
        socket_ = ends[0];
    }

private:
    [[noreturn]] static void serve(int socket) {
        // What the sanitizers say of libhdf5 goes nowhere; a missing answer
        // tells.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        for (;;) {
            uint32_t length = 0;
            if (!receive_all(socket, &length, sizeof length)) ::_exit(0);
            std::string path(length, '\0');
            if (!receive_all(socket, &path[0], length)) ::_exit(0);
            const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
            if (file >= 0) {
                std::vector<std::string> names;
                hsize_t index = 0;
                H5Literate(
                    file, H5_INDEX_NAME, H5_ITER_INC, &index,
                    [](hid_t, const char* name, const H5L_info_t*, void* names) -> herr_t {
                        static_cast<std::vector<std::string>*>(names)->push_back(name);
                        return 0;
                    },
                    &names);
                (void)H5Aexists(file, "UserComment");
                for (const std::string& name : names) {
                    const hid_t dataset = H5Dopen2(file, name.c_str(), H5P_DEFAULT);
                    if (dataset >= 0) H5Dclose(dataset);
                }
                H5Fclose(file);
            }
            const char answer = 1;
            if (::send(socket, &answer, 1, MSG_NOSIGNAL) != 1) ::_exit(0);
        }
    }

    static bool receive_all(int socket, void* data, size_t size) {
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::recv(socket, static_cast<char*>(data) + done, size - done, 0);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    bool send_all(const void* data, size_t size) const {
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::send(socket_, static_cast<const char*>(data) + done, size - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    void stop() {
        if (child_ < 0) return;
        ::close(socket_);
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
        socket_ = -1;
    }

    pid_t child_ = -1;
    int socket_ = -1;
};

OpeningProbe opening_probe;

// The first few entries of each kind: the reader's windows of 64 records are
// covered by the first and the entries around the end.
constexpr uint64_t entries_walked = 4;

void walk_measurements(HDF5InputFile& reader) {
    const uint64_t n = reader.measurement_count();
    for (uint64_t m : {uint64_t(0), uint64_t(1), uint64_t(2), uint64_t(3), n - 1, n, n + 1, uint64_t(1) << 40}) {
        (void)reader.frames_in_measurement(int64_t(m & 0x7FFFFFFFFFFFFFFF));
        (void)reader.first_frame_of_measurement(m);
        (void)reader.measurement_roi(m);
        (void)blob_range_of_measurement(reader, m);
    }
    (void)reader.frames_in_measurement(-1);
}

void walk_frames(HDF5InputFile& reader) {
    const uint64_t n = reader.frame_count();
    for (uint64_t f : {uint64_t(0), uint64_t(1), n - 1, n, uint64_t(64), uint64_t(1) << 40}) {
        (void)reader.measurement_of_frame(f);
        (void)reader.image_of_frame(f);
        (void)blob_range_of_frame(reader, f);
    }
    (void)reader.frame_span();
}

// The histograms the blob panel offers, small, over what the file holds.
void walk_histograms(HDF5InputFile& reader) {
    HDF5EventHistoConfig config;
    config.size_x = 16;
    config.size_y = 16;
    config.pixel_format = 2;
    config.meas_last = 2;
    config.frame_last = 3;
    for (int grouping : {1, 2, 3}) {
        config.grouping = grouping;
        for (int subset : {0, 1, 2}) {
            config.subset = subset;
            (void)event_histogram_frame(reader, config, 0);
            (void)event_histogram_frame(reader, config, 1);
        }
    }
}

void walk_images(const pHDF5InputFile& reader) {
    for (uint64_t i = 0; i < entries_walked && i < reader->image_count(); ++i) {
        (void)reader->image_info(i);
        (void)reader->read_image(i);
    }
    HDF5ImageFrames all(reader);
    (void)all.frameSize();
    for (int i = 0; i < int(entries_walked) && i < all.nrFrames(); ++i) all.setSelectedFrame(i);
    HDF5ImageFrames measurement(reader, reader->first_frame_of_measurement(1).value_or(0),
                                reader->first_frame_of_measurement(2).value_or(0));
    (void)measurement.frameSize();
    measurement.setSelectedFrame(0);
}

// The predefined datatypes and the record types count as open objects.
ssize_t types_open_between_inputs = 0;

} // namespace

// libhdf5 asks malloc for gigabytes when a damaged file declares them, and
// copes with a refusal. AddressSanitizer refuses blocks beyond 1 GB the way
// malloc does on a system that does not overcommit, instead of ending the
// run; the reader's own requests that large still end it (operator new
// reports a refusal).
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=1024"; }

// libhdf5 loses a few small blocks on some of its error paths through a
// damaged file; the reader cannot free them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)HDF5Types::frame_info();
    types_open_between_inputs = H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_DATATYPE);
    // Early, while the process is small and forks quickly.
    opening_probe.start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        static FuzzInputFile file(".h5");
        const std::string& path = file.write(data, size);
        if (!opening_probe.survives(path)) return 0;
        auto reader = std::make_shared<HDF5InputFile>();
        if (!reader->open(path)) return 0;
        (void)reader->user_comment();
        (void)reader->blob_count();
        (void)reader->read_blobs(HDF5InputFile::blobs, 0, entries_walked);
        (void)reader->read_u64(HDF5InputFile::map_meas_to_blob_index, 0, entries_walked);
        walk_measurements(*reader);
        walk_frames(*reader);
        walk_histograms(*reader);
        walk_images(reader);
    }
    // The reader closes everything it opened: a file left open would keep
    // what libhdf5 read of it for the next input.
    if (H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE | H5F_OBJ_DATASET | H5F_OBJ_GROUP | H5F_OBJ_ATTR) != 0 ||
        H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_DATATYPE) != types_open_between_inputs) {
        std::fprintf(stderr, "HDF5 objects left open after the reader was destroyed\n");
        std::abort();
    }
    return 0;
}

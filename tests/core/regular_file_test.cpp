// Files a user names are read only when they are regular files of a bounded
// size: what is not (a device, a FIFO without a writer, a folder, a file
// above the limit) is refused before any waiting or endless reading.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/RegularFile.h"

namespace {

// Gives a test its own temporary folder and removes it with its contents at the end of scope, also
// when an assertion ends the test early.
class ScratchFolder {
public:
    ScratchFolder() {
        // Must be a writable array, because mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/zk_regular_file_XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~ScratchFolder() {
        // Taking the error code keeps remove_all from reporting a file system error by throwing,
        // which in a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    std::string path(const std::string& name) const { return path_ + "/" + name; }
    const std::string& folder() const { return path_; }

    std::string write(const std::string& name, const std::string& text) const {
        // The temporary stream is closed at the end of this statement, so the content is on file
        // before the path is returned. An existing file of that name is replaced, which lets a
        // loop reuse one name.
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    std::string fifo(const std::string& name) const {
        // Only creates the FIFO. Opening it for plain blocking reading would hang, as nobody
        // writes to it.
        EXPECT_EQ(mkfifo(path(name).c_str(), 0600), 0);
        return path(name);
    }

    std::string sparse(const std::string& name, std::uintmax_t size) const {
        const std::string file = write(name, "");
        // Extends the file's size without writing its content, so 1 << 33 bytes (8 GiB) need
        // hardly any disk space on file systems with sparse files.
        std::filesystem::resize_file(file, size);
        return file;
    }

private:
    std::string path_;
};

// Small enough that the boundary is cheap to test: 10 bytes must pass and 11 must be refused.
constexpr std::size_t kLimit = 10;

TEST(RegularFile, reads_a_regular_file_byte_for_byte_up_to_the_limit) {
    ScratchFolder scratch;
    // The explicit length is needed because of the embedded zero byte; without it the string would
    // end after "a". The line end and the 0xff byte would expose any text conversion.
    const std::string binary("a\0b\r\n\xff", 6);
    const std::string cases[] = {"", binary, std::string(kLimit, 'x')};
    for (const std::string& text : cases) {
        const RegularFileText file = read_regular_file(scratch.write("file", text), kLimit);
        EXPECT_EQ(file.refusal, FileRefusal::None) << text.size();
        EXPECT_EQ(file.text, text);
    }
}

TEST(RegularFile, refuses_what_is_no_regular_file_of_bounded_size_without_waiting_or_reading_on) {
    ScratchFolder scratch;
    // The entries create their files while the table is built, so scratch must be declared first
    // and outlive the loop.
    const struct {
        const char* what;
        std::string path;
        FileRefusal refusal;
    } cases[] = {
        {"missing", scratch.path("missing"), FileRefusal::CannotOpen},
        {"a folder", scratch.folder(), FileRefusal::NotRegular},
        {"a FIFO without a writer", scratch.fifo("fifo"), FileRefusal::NotRegular},
        {"a device without end", "/dev/zero", FileRefusal::NotRegular},
        {"one byte above the limit", scratch.write("eleven", std::string(kLimit + 1, 'x')), FileRefusal::TooLarge},
        {"a huge sparse file", scratch.sparse("huge", std::uintmax_t{1} << 33), FileRefusal::TooLarge},
        // Its size says 0; only reading finds that it holds more.
        {"a file larger than its size says", "/proc/self/status", FileRefusal::TooLarge},
    };
    for (const auto& c : cases) {
        const RegularFileText file = read_regular_file(c.path, kLimit);
        EXPECT_EQ(file.refusal, c.refusal) << c.what;
        // A refusal comes with no partial content, even where the excess shows up only during
        // reading.
        EXPECT_EQ(file.text, "") << c.what;
    }
}

TEST(RegularFile, check_without_reading_tells_regular_files_from_the_rest) {
    ScratchFolder scratch;
    EXPECT_EQ(check_regular_file(scratch.write("file", "text")), FileRefusal::None);
    // This check takes no limit, so the size that read_regular_file refuses is accepted here; only
    // the kind of file counts.
    EXPECT_EQ(check_regular_file(scratch.sparse("huge", std::uintmax_t{1} << 33)), FileRefusal::None);
    EXPECT_EQ(check_regular_file(scratch.path("missing")), FileRefusal::CannotOpen);
    EXPECT_EQ(check_regular_file(scratch.fifo("fifo")), FileRefusal::NotRegular);
    EXPECT_EQ(check_regular_file("/dev/zero"), FileRefusal::NotRegular);
    EXPECT_EQ(check_regular_file(scratch.folder()), FileRefusal::NotRegular);
}

} // namespace

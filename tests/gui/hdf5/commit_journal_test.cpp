// The journal a flush writes past the file's end: found and written in
// place only when it is whole and the file's own, never while another
// process has the file.

#include "hdf5/CommitJournal.h"
#include "hdf5/RecordingLock.h"
#include "hdf5/RecordingWalk.h"
#include "hdf5/Superblock.h"

#include <gtest/gtest.h>

#include <hdf5.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

class CommitJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/zk_journal_XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        folder = dir;
        file = (folder / "recording.h5").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    static void write_file(const std::string& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static Bytes read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    fs::path folder;
    std::string file;
};

// A superblock of version 2 with 8-byte addresses that gives the file's
// end (its checksum is held against HDF5's own below).
Bytes superblock(uint64_t end_of_file) {
    Bytes bytes = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n', 2, 8, 8, 0};
    for (const uint64_t address : {uint64_t(0), ~uint64_t(0), end_of_file, uint64_t(48)})
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<unsigned char>(address >> (8 * i)));
    const uint32_t sum = hdf5_metadata_checksum(bytes.data(), bytes.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(sum >> (8 * i)));
    return bytes;
}

// A file of 4096 bytes (the flush before), two writes into it held by the
// flush (its superblock with the new end, and an index block), which
// leaves the file at 4200 bytes; the journal goes at 4200.
struct Flush {
    Bytes before = Bytes(4096, 0x11);
    std::map<haddr_t, HeldWrite> writes;
    haddr_t size = 4200;
    Bytes after;

    Flush() {
        const Bytes old_start = superblock(4096);
        std::copy(old_start.begin(), old_start.end(), before.begin());
        writes[0] = HeldWrite{H5FD_MEM_SUPER, superblock(size)};
        writes[1000] = HeldWrite{H5FD_MEM_BTREE, Bytes(300, 0x33)};
        before.resize(size, 0x44); // new space, written before the journal
        after = before;
        for (const auto& [at, write] : writes)
            std::copy(write.bytes.begin(), write.bytes.end(), after.begin() + long(at));
    }
    Bytes with_journal() const {
        Bytes file = before;
        const Bytes journal = commit_journal::encode(writes, size, size);
        file.insert(file.end(), journal.begin(), journal.end());
        return file;
    }
};

TEST_F(CommitJournalTest, a_whole_journal_is_written_in_place_and_cut_off) {
    const Flush flush;
    // Killed before any byte went in place, and after some of them did.
    for (const bool half_applied : {false, true}) {
        SCOPED_TRACE(half_applied ? "half applied" : "none applied");
        Bytes bytes = flush.with_journal();
        if (half_applied) std::copy(flush.after.begin(), flush.after.begin() + 48, bytes.begin());
        write_file(file, bytes);
        const auto outcome = complete_interrupted_commit(file);
        EXPECT_EQ(outcome.state, InterruptedCommit::completed);
        EXPECT_EQ(read_file(file), flush.after);
        // Once done, there is nothing left to do.
        EXPECT_EQ(complete_interrupted_commit(file).state, InterruptedCommit::none);
        EXPECT_EQ(read_file(file), flush.after);
    }
}

TEST_F(CommitJournalTest, a_journal_cut_short_or_damaged_leaves_the_file_alone) {
    const Flush flush;
    const Bytes whole = flush.with_journal();
    std::vector<Bytes> files;
    // Cut at every length of the journal but the whole.
    for (size_t end = flush.before.size(); end < whole.size(); ++end)
        files.emplace_back(whole.begin(), whole.begin() + long(end));
    // One byte of a write changed, and the trailer's place changed.
    files.push_back(whole);
    files.back()[flush.before.size() + 40] ^= 1;
    files.push_back(whole);
    files.back()[whole.size() - 24] ^= 1;
    // A plain file shorter than any journal.
    files.push_back(Bytes(10, 0));
    for (const Bytes& bytes : files) {
        SCOPED_TRACE("file of " + std::to_string(bytes.size()) + " bytes");
        write_file(file, bytes);
        EXPECT_EQ(complete_interrupted_commit(file).state, InterruptedCommit::none);
        ASSERT_EQ(read_file(file), bytes);
    }
}

TEST_F(CommitJournalTest, a_file_held_by_another_is_left_alone_and_the_holder_named) {
    const Flush flush;
    const Bytes bytes = flush.with_journal();
    struct Case {
        const char* what;
        int lock;       // flock of another program, or 0
        bool recording; // a recording's lock instead
        InterruptedCommit state;
        int holder;
    } cases[] = {
        {"a reader", LOCK_SH, false, InterruptedCommit::held_by_another, recording_file::being_read},
        {"another writer", LOCK_EX, false, InterruptedCommit::held_by_another, recording_file::being_written},
        {"a recording", 0, true, InterruptedCommit::being_recorded, recording_file::being_recorded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(file, bytes);
        int other = -1;
        RecordingLock recording;
        if (c.recording) {
            recording = RecordingLock(file, RecordingLock::Mode::record);
            ASSERT_TRUE(recording.held());
        } else {
            other = ::open(file.c_str(), O_RDWR);
            ASSERT_GE(other, 0);
            ASSERT_EQ(::flock(other, c.lock | LOCK_NB), 0);
        }
        const auto outcome = complete_interrupted_commit(file);
        EXPECT_EQ(outcome.state, c.state);
        EXPECT_EQ(outcome.error, c.holder);
        EXPECT_EQ(read_file(file), bytes);
        if (other >= 0) ::close(other);
        recording = RecordingLock();
        EXPECT_EQ(complete_interrupted_commit(file).state, InterruptedCommit::completed);
        EXPECT_EQ(read_file(file), flush.after);
    }
}

// A trailer that is whole in itself (magic, checksum) but not this file's:
// the superblock it would leave does not name its size as the file's end,
// or it writes past that size. The file stays as it was, byte for byte.
TEST_F(CommitJournalTest, a_journal_that_is_not_the_files_own_leaves_it_alone) {
    const Flush flush;
    struct Case {
        const char* what;
        std::map<haddr_t, HeldWrite> writes;
        haddr_t size;
    } cases[] = {
        {"no writes, a size of 48", {}, 48},
        {"an index block, a size of 48", {{1000, HeldWrite{H5FD_MEM_BTREE, Bytes(300, 0x33)}}}, 48},
        {"the superblock's own end", {{1000, HeldWrite{H5FD_MEM_BTREE, Bytes(300, 0x33)}}}, 4096 + 0},
        {"a superblock of another size", {{0, HeldWrite{H5FD_MEM_SUPER, superblock(5000)}}}, 4200},
        {"a write past the size",
         {{0, HeldWrite{H5FD_MEM_SUPER, superblock(4100)}}, {4150, HeldWrite{H5FD_MEM_DRAW, Bytes(40, 1)}}},
         4100},
        {"a superblock whose checksum fails",
         {{0, HeldWrite{H5FD_MEM_SUPER,
                        [] {
                            Bytes b = superblock(4200);
                            b[20] ^= 1;
                            return b;
                        }()}}},
         4200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = flush.before;
        bytes.resize(flush.size, 0x44);
        // "the superblock's own end": the file is as long as its superblock says
        if (c.size == 4096) bytes.resize(4096);
        const Bytes journal = commit_journal::encode(c.writes, bytes.size(), c.size);
        bytes.insert(bytes.end(), journal.begin(), journal.end());
        write_file(file, bytes);
        const auto outcome = complete_interrupted_commit(file);
        if (c.size == 4096) {
            // Its own end and no write into the superblock: the journal of a
            // flush that did not move the end is the file's own.
            EXPECT_EQ(outcome.state, InterruptedCommit::completed);
            continue;
        }
        EXPECT_EQ(outcome.state, InterruptedCommit::not_its_journal);
        EXPECT_EQ(read_file(file), bytes);
    }
}

// HDF5 as the oracle of the superblock's reading: a file it writes reads
// with its checksum right and its size as its end.
TEST_F(CommitJournalTest, the_superblock_of_an_hdf5_file_gives_its_size) {
    for (const H5F_libver_t version : {H5F_LIBVER_EARLIEST, H5F_LIBVER_V18}) {
        const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
        H5Pset_libver_bounds(access, version, H5F_LIBVER_LATEST);
        const hid_t f = H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access);
        ASSERT_GE(f, 0);
        const hsize_t n = 1000;
        const hid_t space = H5Screate_simple(1, &n, nullptr);
        const hid_t d = H5Dcreate2(f, "d", H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        H5Dclose(d);
        H5Sclose(space);
        H5Fclose(f);
        H5Pclose(access);
        const Bytes bytes = read_file(file);
        const auto block = read_superblock(bytes.data(), bytes.size());
        ASSERT_TRUE(block) << "version bounds " << version;
        EXPECT_EQ(block->version, version == H5F_LIBVER_EARLIEST ? 0u : 2u);
        EXPECT_EQ(block->end_of_file, bytes.size());
    }
}

// The reported case: a well-formed trailer whose size is 48, appended to a
// good HDF5 file. The check refuses it with words and leaves the file as it
// was; before, it cut the file to 48 bytes.
TEST_F(CommitJournalTest, the_check_leaves_a_good_file_with_a_foreign_trailer_whole) {
    const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_libver_bounds(access, H5F_LIBVER_V18, H5F_LIBVER_V18);
    const hid_t f = H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access);
    ASSERT_GE(f, 0);
    H5Fclose(f);
    H5Pclose(access);
    Bytes bytes = read_file(file);
    const Bytes journal = commit_journal::encode({}, bytes.size(), 48);
    bytes.insert(bytes.end(), journal.begin(), journal.end());
    write_file(file, bytes);
    const RecordingWalkResult result = walk_recording(file);
    EXPECT_NE(result.problem.find("does not belong to this file"), std::string::npos) << result.problem;
    EXPECT_EQ(read_file(file), bytes);
}

TEST_F(CommitJournalTest, a_missing_file_is_nothing_to_do) {
    EXPECT_EQ(complete_interrupted_commit((folder / "none.h5").string()).state, InterruptedCommit::none);
}

} // namespace

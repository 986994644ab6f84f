// The journal a flush writes past the file's end: found and written in
// place only when it is whole, never while another process has the file.

#include "hdf5/CommitJournal.h"

#include <gtest/gtest.h>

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

// A file of 4096 bytes (the flush before), two writes into it held by the
// flush, which leaves the file at 4200 bytes; the journal goes at 4200.
struct Flush {
    Bytes before = Bytes(4096, 0x11);
    std::map<haddr_t, HeldWrite> writes;
    haddr_t size = 4200;
    Bytes after;

    Flush() {
        writes[16] = HeldWrite{H5FD_MEM_SUPER, Bytes(8, 0x22)};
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
        if (half_applied) std::fill(bytes.begin() + 16, bytes.begin() + 24, 0x22);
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

TEST_F(CommitJournalTest, a_file_held_by_another_is_left_alone) {
    const Flush flush;
    const Bytes bytes = flush.with_journal();
    write_file(file, bytes);
    const int recorder = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(recorder, 0);
    ASSERT_EQ(::flock(recorder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(complete_interrupted_commit(file).state, InterruptedCommit::in_use);
    EXPECT_EQ(read_file(file), bytes);
    ::close(recorder);
    EXPECT_EQ(complete_interrupted_commit(file).state, InterruptedCommit::completed);
}

TEST_F(CommitJournalTest, a_missing_file_is_nothing_to_do) {
    EXPECT_EQ(complete_interrupted_commit((folder / "none.h5").string()).state, InterruptedCommit::none);
}

} // namespace

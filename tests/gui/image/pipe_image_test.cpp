// The image pipe thread against the fake library: the records it sends,
// the images it hands on, its end, and its failures.

#include "image/PipeImage2d.h"

#include "FakeTdc.h"

#include <zkTDC1.h>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

#include <cstring>
#include <fstream>

namespace {

class PipeImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake library keeps its state between tests, so calls and scripted results are
        // dropped before the handle is made, and again in TearDown.
        fake_tdc::reset();
        // QSignalSpy can store the image argument of a signal only if its type is known to the
        // meta type system.
        qRegisterMetaType<pData>("pData");
        handle = zk_tdc_init_inifile("fake.ini");
    }
    void TearDown() override { fake_tdc::reset(); }

    // Later matches overwrite earlier ones, so the newest call wins. If no pipe was opened, the
    // result is a default Call with an empty name, which the last test uses.
    static fake_tdc::Call last_open() {
        fake_tdc::Call found;
        for (const auto& call : fake_tdc::calls())
            if (call.name == "zk_pipe_open2") found = call;
        return found;
    }

    int handle = -1;
};


// Copies the value's bytes in the machine's own order to any offset, aligned or not. The explicit
// T fixes how many bytes are written, and offset + sizeof(T) must stay within the vector.
template <class T>
void put(std::vector<unsigned char>& bytes, size_t offset, T value) {
    std::memcpy(&bytes[offset], &value, sizeof value);
}

// The 88-byte image record as the pipe must receive it.
std::vector<unsigned char> expected_record(const PipeImage2dParamsPOD& p, const void* self, const void* callback) {
    // Starting from zeros means that bytes no line below sets, such as 68 to 71, must also arrive
    // as zero.
    std::vector<unsigned char> bytes(88, 0);
    put<int32_t>(bytes, 0, p.bitsize);
    put<int32_t>(bytes, 4, -1);
    put<uint64_t>(bytes, 8, 0);
    put<uint32_t>(bytes, 16, p.xbinning);
    put<uint32_t>(bytes, 20, p.ybinning);
    // Eight bytes wide, while the x and y binnings take four each.
    put<uint64_t>(bytes, 24, p.tbinning);
    put<int32_t>(bytes, 32, p.xoffset);
    put<int32_t>(bytes, 36, p.yoffset);
    put<int64_t>(bytes, 40, p.toffset);
    put<uint32_t>(bytes, 48, p.xsize);
    put<uint32_t>(bytes, 52, p.ysize);
    put<uint64_t>(bytes, 56, p.tsize);
    put<int32_t>(bytes, 64, 0);
    // The pipe object's own address, which the library hands back to the callback as its first
    // argument.
    put<const void*>(bytes, 72, self);
    put<const void*>(bytes, 80, callback);
    return bytes;
}

TEST_F(PipeImageTest, SendsTheImageRecordAndTheSourceBlockByteByByte) {
    PipeImage2dParamsPOD pod;
    pod.xsize = 5;
    pod.ysize = 3;
    pod.xoffset = -2;
    pod.yoffset = 7;
    // Needs more than 32 bits, so a cut to 32 bits would show; the negative toffset likewise
    // checks that the sign is kept.
    pod.tsize = 0x123456789ull;
    pod.toffset = -40;
    pod.xbinning = 2;
    pod.ybinning = 4;
    pod.tbinning = 8;
    pod.bitsize = 1;
    const struct {
        int datasource;
        int64_t type;
        // Data sources 1 and 2 open type 11 with source 0 and 1. 0 and the unlisted 7 both give
        // the plain type 1 without a block.
        int source; // -1: no source block
    } table[] = {{0, 1, -1}, {7, 1, -1}, {1, 11, 0}, {2, 11, 1}};
    for (const auto& row : table) {
        pod.datasource = row.datasource;
        PipeImage2d thread(handle, PipeImage2dParams(pod));
        const fake_tdc::Call call = last_open();
        ASSERT_EQ(call.args.size(), 2u);
        EXPECT_EQ(call.args[1], row.type) << row.datasource;

        // Only the first 88 bytes are compared by value. With a source block the record is 96
        // bytes long, and the extra eight are checked by length alone.
        std::vector<unsigned char> record(call.record.begin(),
                                          call.record.begin() + std::min<size_t>(88, call.record.size()));
        // The callback's address is the fake's to compare with; it is ours.
        const void* callback = nullptr;
        std::memcpy(&callback, &record[80], sizeof callback);
        EXPECT_NE(callback, nullptr);
        EXPECT_EQ(record, expected_record(pod, &thread, callback)) << row.datasource;
        if (row.source < 0) {
            EXPECT_EQ(call.record.size(), 88u);
            EXPECT_TRUE(call.source.empty());
        } else {
            ASSERT_EQ(call.record.size(), 96u);
            std::vector<unsigned char> source(24, 0);
            // The source number at byte 16 is the only part of the 24-byte block that isn't zero.
            put<int32_t>(source, 16, row.source);
            EXPECT_EQ(call.source, source) << row.datasource;
        }
    }
}

TEST_F(PipeImageTest, HandsOnTheFilledImageAndSaysClosedAtTheEnd) {
    PipeImage2dParamsPOD pod;
    pod.xsize = 4;
    pod.ysize = 3;
    pod.bitsize = 2;
    // Held by pointer so that the test can destroy the thread while the spies live on.
    auto thread = std::make_unique<PipeImage2d>(handle, PipeImage2dParams(pod));
    QSignalSpy images(thread.get(), &PipeImage2d::new_image);
    QSignalSpy closed(thread.get(), &PipeImage2d::closed);
    EXPECT_EQ(thread->image()->xsize(), 4);
    EXPECT_EQ(thread->image()->ysize(), 3);
    // 4 x 3 pixels of 4 bytes; the buffer has its shape before the thread starts.
    EXPECT_EQ(thread->image()->byte_size(), 48u);
    thread->start();
    ASSERT_EQ(zk_tdc_start_measure2(handle, 1000), 0);
    ASSERT_TRUE(images.wait(10000));
    const pData image = images.at(0).at(0).value<pData>();
    // The signal carries the pipe's own image, not a copy.
    EXPECT_EQ(image, thread->image());
    const auto* pixels = static_cast<const uint32_t*>(image->data());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixels[y * 4 + x], fake_tdc::image_value(x, y, 1));
    thread.reset(); // closes the pipe and waits for the thread
    // The spy keeps its list after the sender is gone, so the signal sent during destruction can
    // still be counted.
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(PipeImageTest, ClearsTheBufferBeforeAFillOnlyWhenAsked) {
    PipeImage2dParamsPOD pod;
    pod.xsize = 2;
    pod.ysize = 1;
    // The thread is never started, so nothing but this test touches the buffer. The default
    // bitsize 2 makes the pixels 32 bits wide.
    PipeImage2d thread(handle, PipeImage2dParams(pod));
    auto* pixels = static_cast<uint32_t*>(thread.image()->data());
    // The fake fills every cell, so the clearing shows in a cell it is told
    // to leave: take the buffer through the provider directly.
    zk_pipe_dld_image_xy_params_t record;
    std::memcpy(&record, last_open().record.data(), sizeof record);
    void* buffer = nullptr;
    pixels[0] = 77;
    thread.image()->set_clear_before_fill(false);
    // Calls the provider as the library would, with the private pointer from the record; it
    // returns 0 and stores the buffer's address.
    ASSERT_EQ(record.allocator_cb(record.allocator_priv, &buffer), 0);
    EXPECT_EQ(buffer, pixels);
    EXPECT_EQ(pixels[0], 77u);
    thread.image()->set_clear_before_fill(true);
    ASSERT_EQ(record.allocator_cb(record.allocator_priv, &buffer), 0);
    EXPECT_EQ(pixels[0], 0u);
}

TEST_F(PipeImageTest, RefusedPipeFailsWithTheLibraryCode) {
    // Scripted before construction, because the constructor itself opens the pipe and throws the
    // library's code as an int.
    fake_tdc::script("zk_pipe_open2", {-7});
    try {
        PipeImage2d thread(handle, PipeImage2dParams(PipeImage2dParamsPOD()));
        FAIL() << "constructed";
    } catch (int code) {
        EXPECT_EQ(code, -7);
    }
}

TEST_F(PipeImageTest, ImageTooLargeForMemoryFailsWithMinus4) {
    // 65535 x 65535 pixels of 8 bytes: 34 GB, which overflows 32 bits.
    const uint64_t bytes = 65535ull * 65535ull * 8ull;
    const uint64_t memory = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGE_SIZE));
    // Stays 0 if the file can't be read. A value of 1 makes Linux grant any size, and then the
    // allocation would not fail.
    int overcommit = 0;
    std::ifstream("/proc/sys/vm/overcommit_memory") >> overcommit;
    if (memory >= bytes || overcommit == 1) GTEST_SKIP() << "this machine might grant " << bytes << " bytes";
    PipeImage2dParamsPOD pod;
    pod.xsize = 65535;
    pod.ysize = 65535;
    pod.bitsize = 5;
    try {
        PipeImage2d thread(handle, PipeImage2dParams(pod));
        FAIL() << "constructed";
    } catch (int code) {
        EXPECT_EQ(code, -4);
    }
    // The buffer is allocated before the pipe is opened, so a failed allocation leaves no pipe
    // behind.
    EXPECT_EQ(last_open().name, ""); // no pipe was asked for
}

} // namespace

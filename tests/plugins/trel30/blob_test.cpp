// libtrel30.so loaded as the library loads a blob plug-in: by path, through
// its one export "blob".
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

using BlobFn = double* (*)(double out[3], int top, int a, int b, int bottom);

// The library is opened by a member initialiser, before SetUp looks up the function, and stays
// loaded for one test.
class Trel30 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(library_, nullptr) << dlerror();
        blob = reinterpret_cast<BlobFn>(dlsym(library_, "blob"));
        ASSERT_NE(blob, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when SetUp has failed, so the handle may be null here.
        if (library_) dlclose(library_);
    }

    BlobFn blob = nullptr;

private:
    void* library_ = dlopen(ZK_TREL30_PATH, RTLD_NOW | RTLD_LOCAL);
};

struct BlobCase {
    int top, a, b, bottom;
    double position, amplitude;
};

TEST_F(Trel30, gives_the_relative_position_and_mean_amplitude_of_the_middle_fields) {
    // The position is (a - b) / (2 * (a + b)) and the amplitude (a + b) / 2: 30 and 10 give 20 /
    // 80 = 0.25 and 20. Two zeros give 0 and 1. The outer fields change nothing.
    const BlobCase cases[] = {
        {0, 0, 0, 0, 0.0, 1.0},      {63, 0, 0, 63, 0.0, 1.0},  {0, 63, 0, 0, 0.5, 31.5},
        {0, 0, 10, 0, -0.5, 5.0},    {0, 20, 20, 0, 0.0, 20.0}, {0, 30, 10, 0, 0.25, 20.0},
        {5, 30, 10, 60, 0.25, 20.0}, {0, 63, 63, 0, 0.0, 63.0}, {0, 1, 63, 0, -0.484375, 32.0},
    };
    for (const auto& c : cases) {
        double out[3] = {-9, -9, -9};
        EXPECT_EQ(blob(out, c.top, c.a, c.b, c.bottom), out);
        EXPECT_DOUBLE_EQ(out[0], c.position) << c.a << ", " << c.b;
        EXPECT_DOUBLE_EQ(out[1], c.amplitude) << c.a << ", " << c.b;
        EXPECT_DOUBLE_EQ(out[2], 0.5) << c.a << ", " << c.b;
    }
}

TEST_F(Trel30, amplitudes_outside_the_field_range_give_finite_values_and_a_null_array_is_returned_as_is) {
    double out[3] = {-9, -9, -9};
    // The sum is 0, which must not become a division by zero.
    blob(out, 0, -5, 5, 0);
    EXPECT_DOUBLE_EQ(out[0], 0.0);
    EXPECT_DOUBLE_EQ(out[1], 0.0);
    // The sum of these two does not fit in an int.
    blob(out, 0, 2147483647, 2147483647, 0);
    EXPECT_DOUBLE_EQ(out[0], 0.0);
    EXPECT_DOUBLE_EQ(out[1], 2147483647.0);
    EXPECT_EQ(blob(nullptr, 0, 1, 2, 0), nullptr);
}

} // namespace

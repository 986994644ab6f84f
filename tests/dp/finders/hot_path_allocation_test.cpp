#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "dp/finders/support/StageFactories.h"

// Every allocation of this test program is counted, so that a test can show
// that a stretch of code allocated nothing.
namespace {
std::atomic<uint64_t> g_allocations{0};
}

// Not inlined, neither the allocation nor the release: gcc would otherwise
// pair a malloc() with an operator delete, or a free() with an operator
// new, where gtest and the stages make and drop their objects, and warn of
// a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// An end of the chain that only keeps sums, without allocating. It has no
// next stage: the operations the scenario below sends on all end here.
class SummingSink final : public dp::DataElementAcceptorDeco {
public:
    SummingSink() : DataElementAcceptorDeco(nullptr) {}
    uint64_t elements = 0;
    uint64_t sum = 0;

    void accept_tdc(const dp::TdcDataElement& e) override {
        elements += 1;
        sum += e.time_data;
    }
    void accept_dld(const dp::DldDataElement& e) override {
        elements += 1;
        sum += e.sum;
    }
    void accept_tdc4(const dp::TdcDataElement (&e)[4]) override {
        for (const auto& one : e) accept_tdc(one);
    }
    void accept_dld4(const dp::DldDataElement (&e)[4]) override {
        for (const auto& one : e) accept_dld(one);
    }
    void sign_counter_rising_edge() override {}
    void sign_counter_falling_edge() override {}
    void dummy_nop() override {}
    void end_of_measure(const dp::EndOfMeasureValues&) override {}
    void ram_begin() override {}
    void stat_begin() override {}
    void start_measure() override {}
    void nop() override {}
    std::string describe() const override { return "[summing sink]"; }
};

class EveryStageHotPath : public ::testing::TestWithParam<finders::NamedStage> {};

TEST_P(EveryStageHotPath, handles_hits_and_control_events_without_allocating) {
    auto sink = std::make_unique<SummingSink>();
    SummingSink* seen = sink.get();
    auto stage = GetParam().make(std::move(sink));

    const uint64_t before = g_allocations.load();
    stage->start_measure();
    for (uint32_t i = 0; i < 4000; ++i) {
        if (i % 97 == 0) stage->sign_counter_falling_edge();
        if (i % 97 == 1) stage->sign_counter_rising_edge();
        // Channels 0 to 19 with times that jitter, bunch up and jump.
        const uint64_t time = 1000 * uint64_t{i / 4} + (i * 7919u) % 300;
        stage->accept_tdc(dp::TdcDataElement{i % 256, i % 20, time, i});
        if (i % 500 == 499) stage->nop();
    }
    const dp::TdcDataElement four[4] = {{0, 0, 1, 0}, {0, 1, 2, 0}, {0, 2, 3, 0}, {0, 3, 4, 0}};
    stage->accept_tdc4(four);
    stage->end_of_measure(dp::EndOfMeasureValues{});
    const uint64_t after = g_allocations.load();

    EXPECT_EQ(after, before) << GetParam().name;
    EXPECT_GT(seen->elements, 0u) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Table, EveryStageHotPath, ::testing::ValuesIn(finders::kStages),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// The client's logger record installed as the library-wide logger.
#include <gtest/gtest.h>

#include <string>

#include "api/ClientLogger.h"
#include "support/ChildProcess.h"
#include "zkTDC1.h"

namespace {

struct Captured {
    std::string first, second;
    void* priv = nullptr;
};

void capture(void* priv, const char* first, const char* second) {
    auto* captured = static_cast<Captured*>(priv);
    captured->priv = priv;
    captured->first = first;
    captured->second = second;
}

TEST(GlobalLogger, client_callback_replaces_default_until_reset) {
    Captured captured;
    auto held_before = get_global_logger();
    {
        zk_logger record{};
        record.priv = &captured;
        record.callback = capture;
        EXPECT_EQ(api::set_global_logger(&record), 0);
    }                                 // the record need not outlive the call
    (*held_before)("zkTDC", "hello"); // an older holder sees the replacement
    EXPECT_EQ(captured.priv, &captured);
    EXPECT_EQ(captured.first, "zkTDC");
    EXPECT_EQ(captured.second, "hello");

    EXPECT_EQ(api::set_global_logger(nullptr), 0);
    EXPECT_EQ(stderr_of_child([] { (*get_global_logger())("a", "b"); }), "a: b\n");
}

} // namespace

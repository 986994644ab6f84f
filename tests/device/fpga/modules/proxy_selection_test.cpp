/*
 * Checks which proxy a module gets and when a module is refused. The factory looks at the tables
 * the module exports and builds the matching proxy, which then checks the version and the exports
 * before it creates a device. The refusal tests run from one table of cases, either through the
 * factory or by forcing a form. They also check that a refused module is let go, which relies on
 * no other test still holding it.
 */
#include <gtest/gtest.h>

#include "FakeModules.h"
#include "core/errors.h"

namespace {

using fake::Form;

// Tables are preferred in the order module_entry2, module_entry1, module_entry. The version plays
// no part in the choice: the 0.3.82 module gets FpgaProxy1, while the older 0.2.1 one gets
// FpgaProxy2 because it exports the newer table.
TEST(FpgaFactory, ChoosesTheProxyByTheNewestTableTheModuleExports) {
    struct Case {
        int class_number;
        bool handle_form, object_form1, object_form2;
    } const cases[] = {
        {fake::kLikeModule601, false, false, true},     // all three tables, 0.4.0
        {fake::kLikeModule45, false, true, false},      // module_entry and module_entry1, 0.3.82
        {fake::kHandleForm, true, false, false},        // module_entry only, 0.1.0
        {fake::kEntry2Only, false, false, true},        // module_entry2 only, 0.2.1
        {fake::kNoOptionalEntries, false, false, true}, // 0.2.0: the oldest accepted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.class_number);
        const auto device = device::fpga_factory(c.class_number, "sn", "fw");
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(device->ready());
        // The three casts together show that the device is the expected proxy and neither of the
        // others.
        EXPECT_EQ(dynamic_cast<device::FpgaProxy*>(device.get()) != nullptr, c.handle_form);
        EXPECT_EQ(dynamic_cast<device::FpgaProxy1*>(device.get()) != nullptr, c.object_form1);
        EXPECT_EQ(dynamic_cast<device::FpgaProxy2*>(device.get()) != nullptr, c.object_form2);
    }
}

// One refused combination. Form::Factory leaves the choice of proxy to the factory; the other
// forms force one, even on a module that lacks its table.
struct Refusal {
    Form form;
    int class_number;
    int code;
    const char* message;
};

// The test framework finds this by argument type, so it has to stay in the namespace of Refusal.
void PrintTo(const Refusal& r, std::ostream* out) {
    *out << fake::form_name(r.form) << " on class " << r.class_number;
}

class ModuleRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(ModuleRefused, BeforeAnyDeviceIsOpenedAndWithoutKeepingTheModule) {
    const Refusal& r = GetParam();
    {
        // Keep the module loaded to look at it after the refusal.
        const auto module = device::load_device_class_library(r.class_number);
        const int creates_before = fake::counters(*module).creates;
        try {
            fake::open(r.form, r.class_number);
            FAIL() << "module accepted";
        } catch (const Exception& failure) {
            EXPECT_EQ(failure.code(), r.code);
            EXPECT_STREQ(failure.what(), r.message);
        }
        // The module was turned down before its create function was called.
        EXPECT_EQ(fake::counters(*module).creates, creates_before);
        // Just the local reference is left, so the constructor that threw has released its own.
        EXPECT_EQ(module.use_count(), 1) << "the refusing proxy kept a reference";
    }
    // The local reference ended with the block, so nothing keeps the module loaded.
    EXPECT_FALSE(fake::is_loaded(r.class_number));
}

// The major number has to be 0, so 1.3.0 is refused. Below that the object forms need 0.2.0 and
// the handle form 0.1.0: 0.1.9 fails for FpgaProxy1, and a patch of -1 puts 0.2.-1 below 0.2.0.
// These refusals carry -13.
INSTANTIATE_TEST_SUITE_P(
    Versions, ModuleRefused,
    ::testing::Values(
        Refusal{Form::Factory, fake::kMajor1, -13,
                "FpgaProxy1[140]: library version [1.3.0] is not supported. please use >= v0.2.0 device modules"},
        Refusal{Form::Factory, fake::kMinor0, -13,
                "FpgaProxy[140]: library version [0.0.9] is not supported. please use >= v0.1.0 device modules"},
        // module_entry is there too, but there is no falling back to an older proxy.
        Refusal{Form::Factory, fake::kMinor1WithEntry1, -13,
                "FpgaProxy1[140]: library version [0.1.9] is not supported. please use >= v0.2.0 device modules"},
        Refusal{Form::Factory, fake::kNegativePatch, -13,
                "FpgaProxy2[133]: library version [0.2.-1] is not supported. please use >= v0.2.0 device modules"},
        Refusal{Form::Proxy1, fake::kNegativePatch, -13,
                "FpgaProxy1[140]: library version [0.2.-1] is not supported. please use >= v0.2.0 device modules"},
        Refusal{Form::Proxy, fake::kMajor1, -13,
                "FpgaProxy[140]: library version [1.3.0] is not supported. please use >= v0.1.0 device modules"}));

// A missing export gives -12, whether it is the version function or the table of the form. The
// modules of the last four rows have versions that are accepted, so it is the table that fails
// them.
INSTANTIATE_TEST_SUITE_P(
    MissingExports, ModuleRefused,
    ::testing::Values(
        Refusal{Form::Factory, fake::kNoVersion, -12, "FpgaProxy2[123]: Could not get version string of library"},
        Refusal{Form::Proxy1, fake::kNoVersion, -12, "FpgaProxy1[130]: Could not get version string of library"},
        Refusal{Form::Proxy, fake::kNoVersion, -12, "FpgaProxy[130]: Could not get version string of library"},
        Refusal{Form::Proxy, fake::kNoOptionalEntries, -12,
                "FpgaProxy[150]: could not get fpga iface from the library"},
        Refusal{Form::Proxy1, fake::kEntry2Only, -12, "FpgaProxy1[150]: could not get fpga iface from the library"},
        Refusal{Form::Proxy2, fake::kLikeModule45, -12,
                "FpgaProxy2[142]: could not get fpga iface from the library"}));

TEST(ModuleVersion, OlderProxyAcceptsANewerModule) {
    // The handle form needs 0.1 or later; a 0.3.82 module offers it too.
    const auto device = fake::open(Form::Proxy, fake::kLikeModule45);
    EXPECT_TRUE(device->ready());
}

} // namespace

// The view as a whole: where values are looked up (overrides first) and
// that it is a snapshot that keeps nothing of the store.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "typed_config_test_support.h"

namespace {

using typed_test::name_of;

TEST(TypedConfigView, OverridesComeFirst) {
    IConfiguration store;
    store.insert_if_absent("control:iterations", "3");
    store.insert_if_absent("device:det_type", "TDC");
    // Just the first of these replaces a stored entry; the other two bring keys the store lacks,
    // while device:det_type is left to the store.
    store.apply_overrides(
        {{"control:iterations", "7"}, {"TDC:firmware", "override.bit"}, {"CMOS:CmosType", "IMX421"}});
    const auto view = config::make_typed_config(store);
    EXPECT_EQ(view->control().iterations(), 7);
    EXPECT_STREQ(view->tdc().firmware(), "override.bit");
    EXPECT_EQ(name_of(view->device().det_type()), "TDC");
    EXPECT_EQ(name_of(view->cmos().cmos_type()), "IMX421");
}

TEST(TypedConfigView, IsASnapshotThatOutlivesItsStore) {
    auto store = std::make_unique<IConfiguration>();
    store->insert_if_absent("TDC:firmware", "first.bit");
    store->insert_if_absent("device:sn", "SN1");
    store->insert_if_absent("control:iterations", "2");
    const auto view = config::make_typed_config(*store);

    store->apply_overrides({{"control:iterations", "9"}, {"device:sn", "SN2"}});
    // Inserted after the view was made, so gpx_count still gives 0 as for a missing key.
    store->insert_if_absent("TDC:GpxCount", "4");
    EXPECT_EQ(view->control().iterations(), 2);
    EXPECT_STREQ(view->device().sn(), "SN1");
    EXPECT_EQ(view->tdc().gpx_count(), 0);

    // The texts are read again with the store destroyed: a view that kept pointers into it would
    // now hand out dangling ones.
    store.reset();
    EXPECT_STREQ(view->tdc().firmware(), "first.bit");
    EXPECT_STREQ(view->device().sn(), "SN1");
}

TEST(TypedConfigView, PresentEmptyTextsStayEmpty) {
    const auto view = typed_test::view_of({{"device:sn", ""}, {"TDC:SimulationDataFile", ""}});
    // EXPECT_STREQ tells a null pointer from an empty string, so these lines also fail if a
    // present but empty entry is answered with null.
    EXPECT_STREQ(view->device().sn(), "");
    EXPECT_STREQ(view->tdc().simulation_data_file(), "");
}

} // namespace

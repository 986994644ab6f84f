// The device controller's camera commands and reads against the fake
// library: which library calls each command makes, the error texts it
// announces, and reads of texts whose lengths the library misstates.

#include "FakeCamTexts.h"
#include "TdcFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace {

using Names = std::vector<std::string>;

// Drives the device controller's camera side and checks both ends of it: the calls that reach the
// fake library and the events that reach the log. Commands run directly on the test's thread,
// while their events are queued, so the event loop has to turn before the log is read. The fake
// keeps one growing list of calls, and a mark in the test class separates the calls of the current
// step from earlier ones. Failures and odd replies are scripted into the fake before the command
// that meets them. Many blob set tests also rely on the controller remembering the last record the
// device took, since the next command is reduced to what differs from it.
const std::string set_cmos = "zk_tdc_set_cmos_and_smoothers_params";
const std::string set_blob = "zk_tdc_set_blob";
const std::string set_blob_parameters = "zk_tdc_set_blob_parameters";
const std::string set_exposure = "zk_tdc_cam_set_exposure";
// The order counts: the lists are compared as whole vectors, so a missing, extra or swapped call
// fails the test.
const Names full_apply{set_cmos, set_blob, set_blob_parameters};
const Names full_apply_without_name{set_cmos, set_blob_parameters};

// A complete record that the device accepts, used as the common starting point. Cases change a
// copy of it, so a difference in the calls comes from the edited fields alone. Fields not set
// here, such as dual_slope_us, keep their defaults.
CameraParams settings() {
    CameraParams record;
    record.valid = true;
    record.shutter_mode = 1;
    record.single_slope_us = 1000;
    record.frame_count = 5;
    record.analog_gain = 2;
    record.digital_gain = 1.5;
    record.black_offset = 64;
    record.white_pixel_min = 255;
    set_identity_smoother_mask(record.smoother_pixel_mask1);
    set_identity_smoother_mask(record.smoother_pixel_mask2);
    record.blob_algo_name = "trel30";
    record.unbinning = 2;
    record.dif_min_top = 10;
    record.dif_min_bottom = 20;
    record.z_scale_factor = 0.5;
    return record;
}

class TdcCameraTest : public TdcFixture {
protected:
    // Hides the fixture's function of the same name, which clears the events but leaves the
    // connection's library calls in the list. forget() moves the mark past those as well, so tests
    // start counting at their own first command.
    void connect_device() {
        TdcFixture::connect_device();
        forget();
    }

    // The same request as for connecting: with a device connected it disconnects. Two events are
    // awaited, and the last must be "Disconnected".
    void disconnect_device() {
        tdc->connection_requested();
        ASSERT_TRUE(log.wait_for(2));
        ASSERT_EQ(log.events.last(), "Disconnected");
        forget();
    }

    // Commands run on this thread; their events are queued to the log.
    QStringList events() {
        // The log is connected with a queued connection, so without this turn of the event loop it
        // would look empty even after an error was announced.
        QCoreApplication::processEvents();
        return log.events;
    }

    // The command gets its own record in a shared pointer and is executed at once, so the library
    // calls are complete when this returns.
    void apply(const CameraParams& record) { tdc->execute(std::make_shared<TdcCmdCmosBlobSet>(record)); }

    // Forgets the calls and events so far.
    void forget() {
        // Deliver before clearing: an event still in the queue would otherwise arrive later and be
        // counted against the next step.
        QCoreApplication::processEvents();
        seen_ = fake_tdc::calls().size();
        log.events.clear();
    }
    std::vector<fake_tdc::Call> calls() const {
        // Works on a copy of the fake's list and drops the first seen_ entries. The mark stays
        // valid because the fake is reset only in SetUp and TearDown, so the list does not shrink
        // during a test.
        auto all = fake_tdc::calls();
        all.erase(all.begin(), all.begin() + std::ptrdiff_t(seen_));
        return all;
    }
    Names call_names() const {
        Names names;
        for (const auto& call : calls()) names.push_back(call.name);
        return names;
    }

    // Number of library calls already dealt with; calls() starts behind them. Zero fits the list
    // that SetUp has just emptied.
    size_t seen_ = 0;
};

TEST_F(TdcCameraTest, FirstBlobSetAfterEachConnectAppliesEverythingWithTheName) {
    connect_device();
    apply(settings());
    EXPECT_EQ(call_names(), full_apply);
    const auto made = calls();
    // The fake keeps the bytes given to each call; for the plug-in call they are the name without
    // a closing zero byte.
    EXPECT_EQ(std::string(made[1].record.begin(), made[1].record.end()), "trel30");
    // The expected bytes come from the same conversion function the program has, so this checks
    // that the whole record is passed on, not how the fields are converted.
    const zk_CmosSmootherParameters cmos = to_cmos_smoother_parameters(settings());
    // Fatal, since the memcmp below reads sizeof cmos bytes from the recorded call and must not
    // run past a shorter record.
    ASSERT_EQ(made[0].record.size(), sizeof cmos);
    EXPECT_EQ(std::memcmp(made[0].record.data(), &cmos, sizeof cmos), 0);
    const zk_BlobParameters blob = to_blob_parameters(settings());
    ASSERT_EQ(made[2].record.size(), sizeof blob);
    EXPECT_EQ(std::memcmp(made[2].record.data(), &blob, sizeof blob), 0);
    ASSERT_TRUE(tdc->applied_camera_params());
    EXPECT_TRUE(tdc->applied_camera_params()->same_as(settings()));
    EXPECT_EQ(events(), QStringList{});

    // A new device knows nothing of what the old one was given.
    disconnect_device();
    // The settings are the same as before the disconnect, so only a forgotten applied record
    // explains the full sequence that is expected again, the name included.
    connect_device();
    apply(settings());
    EXPECT_EQ(call_names(), full_apply);
}

TEST_F(TdcCameraTest, FirstBlobSetWithoutANameLeavesThePlugInAlone) {
    connect_device();
    CameraParams record = settings();
    // An empty name means that no plug-in is chosen: zk_tdc_set_blob is left out, while both
    // parameter records are still sent.
    record.blob_algo_name.clear();
    apply(record);
    EXPECT_EQ(call_names(), full_apply_without_name);
}

// A change of exposure time or frame count alone takes the single exposure call. Any other changed
// setting in the table sends both records again, and the plug-in call joins them only if the name
// changed and is not empty.
TEST_F(TdcCameraTest, FollowingBlobSetsCallOnlyWhatTheirChangeNeeds) {
    const struct {
        const char* change;
        std::function<void(CameraParams&)> edit;
        Names calls;
    } cases[] = {
        {"nothing", [](CameraParams&) {}, {}},
        {"only valid and error text",
         [](CameraParams& r) {
             // These two fields tell how a read went and are no settings, so a change in them must
             // not reach the device.
             r.valid = false;
             r.error_text = "old failure";
         },
         {}},
        {"exposure", [](CameraParams& r) { r.single_slope_us = 2500; }, {set_exposure}},
        {"frames", [](CameraParams& r) { r.frame_count = 9; }, {set_exposure}},
        {"exposure and frames",
         [](CameraParams& r) {
             r.single_slope_us = 2500;
             r.frame_count = 9;
         },
         {set_exposure}},
        {"dual slope", [](CameraParams& r) { r.dual_slope_us = 7; }, full_apply_without_name},
        {"analog gain and exposure",
         [](CameraParams& r) {
             // The exposure gets no call of its own here; the new time has to travel with the full
             // set of parameters.
             r.analog_gain = 3;
             r.single_slope_us = 2500;
         },
         full_apply_without_name},
        {"smoother mask", [](CameraParams& r) { r.smoother_pixel_mask2[0] = 1; }, full_apply_without_name},
        {"unbinning", [](CameraParams& r) { r.unbinning = 4; }, full_apply_without_name},
        {"plug-in name", [](CameraParams& r) { r.blob_algo_name = "other"; }, full_apply},
        {"plug-in name emptied", [](CameraParams& r) { r.blob_algo_name.clear(); }, full_apply_without_name},
    };
    connect_device();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // In the first round this is the full first apply; later rounds find the settings already
        // applied. forget() then drops whatever calls it made, so only the edited record is
        // judged.
        apply(settings());
        forget();
        CameraParams changed = settings();
        c.edit(changed);
        apply(changed);
        EXPECT_EQ(call_names(), c.calls);
        EXPECT_EQ(events(), QStringList{});
        ASSERT_TRUE(tdc->applied_camera_params());
        // The remembered record must follow even after the short exposure call; otherwise the next
        // comparison would start from old values.
        EXPECT_TRUE(tdc->applied_camera_params()->same_as(changed));
        if (c.calls == Names{set_exposure}) {
            const auto made = calls();
            // The arguments are the handle, the exposure time and the frame count. Both values are
            // sent even if one changed: the "frames" case gives 0, 1000, 9.
            EXPECT_EQ(made[0].args, (std::vector<int64_t>{0, changed.single_slope_us, changed.frame_count}));
        }
        // Back to the start for the next case.
        apply(settings());
        forget();
    }
}

// The steps stop at the first refusal. A refused plug-in name, for example, leaves the calls at
// the sensor record and the plug-in, and the blob parameters are not sent.
TEST_F(TdcCameraTest, RefusedBlobSetsAreAnnouncedAndLeaveTheAppliedRecord) {
    const struct {
        const char* refusal;
        std::function<void(CameraParams&)> edit; // of the command, against the applied settings()
        std::string failing_call;
        Names calls;
        QString text;
    } cases[] = {
        {"shutter mode beyond the table",
         [](CameraParams& r) { r.shutter_mode = 6; },
         "",
         {},
         "Cannot apply settings (bad cast)"},
        {"sensor record",
         [](CameraParams& r) { r.analog_gain = 99; },
         set_cmos,
         {set_cmos},
         "Cannot apply settings\ntext of -7"},
        {"plug-in",
         [](CameraParams& r) { r.blob_algo_name = "missing"; },
         set_blob,
         {set_cmos, set_blob},
         "Cannot apply blob algo\ntext of -7"},
        {"blob record", [](CameraParams& r) { r.unbinning = 0; }, set_blob_parameters, full_apply_without_name,
         "Cannot apply settings\ntext of -7"},
        {"exposure",
         [](CameraParams& r) { r.single_slope_us = 7; },
         set_exposure,
         {set_exposure},
         "Cannot apply settings\ntext of -7"},
    };
    connect_device();
    // Puts settings() in place as the applied record, so that each case below differs from it only
    // by its edit.
    apply(settings());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        forget();
        CameraParams refused = settings();
        c.edit(refused);
        // Twice: the applied record stays the last one the device took, so
        // the same command is tried again in full.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // A scripted result is used up by one call, so it has to be set again for the second
            // attempt. The fake's error text repeats the number, -7 giving "text of -7".
            if (!c.failing_call.empty()) fake_tdc::script(c.failing_call, {-7});
            apply(refused);
            EXPECT_EQ(call_names(), c.calls);
            // The log writes "Error ", the title and the text, so "Device" is the event's title.
            // Exactly one event is expected for each attempt.
            EXPECT_EQ(events(), QStringList{"Error Device: " + c.text});
            ASSERT_TRUE(tdc->applied_camera_params());
            // Holds even where earlier calls of the sequence succeeded: in the plug-in case the
            // sensor record was taken, but the remembered record does not move until all steps
            // have passed.
            EXPECT_TRUE(tdc->applied_camera_params()->same_as(settings()));
            forget();
        }
    }
}

TEST_F(TdcCameraTest, RefusedFirstBlobSetIsRepeatedInFull) {
    connect_device();
    fake_tdc::script(set_cmos, {-7});
    apply(settings());
    EXPECT_EQ(call_names(), Names{set_cmos});
    EXPECT_EQ(events(), QStringList{"Error Device: Cannot apply settings\ntext of -7"});
    // Nothing was applied completely since connecting, so there is still no record at all, and the
    // retry below has to send everything, the name included.
    EXPECT_FALSE(tdc->applied_camera_params());
    forget();
    apply(settings());
    EXPECT_EQ(call_names(), full_apply);
    EXPECT_EQ(events(), QStringList{});
}

// No connection is made here. The command must not reach the library, but unlike the plain reads
// it tells the user why nothing happened.
TEST_F(TdcCameraTest, BlobSetWithoutDeviceIsAnError) {
    apply(settings());
    EXPECT_EQ(call_names(), Names{});
    EXPECT_EQ(events(), QStringList{"Error Device: Cannot apply settings\nDevice is not initialized"});
}

// The command takes a start and a size, the library a first and a last pixel, so the maximum is
// start + size - 1: 10 and 100 give 109, 20 and 50 give 69, and a size of 1 gives the start
// itself.
TEST_F(TdcCameraTest, RoiSetSendsInclusiveMaximaAndAnnouncesWhatTheDeviceTook) {
    const struct {
        uint32_t xmin, xsize, ymin, ysize;
        std::vector<int64_t> sent; // handle, x min, x max, y min, y max
    } cases[] = {
        {0, 1, 0, 1, {0, 0, 0, 0, 0}},
        {10, 100, 20, 50, {0, 10, 109, 20, 69}},
        {0, 2048, 4, 1, {0, 0, 2047, 4, 4}},
    };
    connect_device();
    for (const auto& c : cases) {
        tdc->execute(std::make_shared<TdcCmdCmosROISet>(c.xmin, c.xsize, c.ymin, c.ysize));
        const auto made = calls();
        // The read must follow the write, because the event reports the region read back and not
        // the one requested. The fixture's 10 to 109 and 20 to 69 come out as sizes 100 and 50 in
        // every case.
        ASSERT_EQ(call_names(), (Names{"zk_tdc_cam_set_roi", "zk_tdc_cam_get_roi"}));
        EXPECT_EQ(made[0].args, c.sent);
        // The fake's region stays the one set up, as a device that kept its
        // own would answer.
        EXPECT_EQ(events(), QStringList{"CameraROIChanged 10 100 20 50"});
        forget();
    }
}

TEST_F(TdcCameraTest, RefusedRoiIsAnnouncedAndNotReadBack) {
    connect_device();
    fake_tdc::script("zk_tdc_cam_set_roi", {-45});
    // The width is 0, yet the call is still made: the controller leaves the judgement to the
    // library and reports its refusal. After that the region is not read back, so no region event
    // appears beside the error.
    tdc->execute(std::make_shared<TdcCmdCmosROISet>(5, 0, 0, 1));
    EXPECT_EQ(call_names(), Names{"zk_tdc_cam_set_roi"});
    EXPECT_EQ(events(), QStringList{"Error Device: Cannot apply camera hardware ROI (text of -45)\n"});
}

TEST_F(TdcCameraTest, ReadsWithoutDeviceCallNothingAndTellNothing) {
    tdc->execute(std::make_shared<TdcCmdCmosROISet>(0, 1, 0, 1));
    int features = -1;
    EXPECT_FALSE(tdc->get_supported_features(&features));
    EXPECT_FALSE(tdc->get_temperatures());
    // Without a device the result is 0, the same as for success, so a caller cannot tell from it
    // that a speed was really sent.
    EXPECT_EQ(tdc->set_fan_speed(100), 0);
    EXPECT_EQ(tdc->get_fan_speed(), 0u);
    const CameraParams record = tdc->read_camera_params();
    // An invalid record with an empty error text means that there was no device; a failed read
    // fills the text.
    EXPECT_FALSE(record.valid);
    EXPECT_EQ(record.error_text, "");
    tdc->read_camera_roi();
    EXPECT_EQ(call_names(), Names{});
    EXPECT_EQ(events(), QStringList{});
}

TEST_F(TdcCameraTest, SupportedFeaturesFailureIsAnnounced) {
    connect_device();
    // Starts at -1 so that the 0 expected below shows that the read really wrote the value.
    int features = -1;
    EXPECT_TRUE(tdc->get_supported_features(&features));
    EXPECT_EQ(features, 0);
    fake_tdc::script("zk_tdc_cam_get_supported_features", {-9001});
    EXPECT_FALSE(tdc->get_supported_features(&features));
    EXPECT_EQ(events(), QStringList{"Error Device: Cannot get supported features of camera (text of -9001)\n"});
}

TEST_F(TdcCameraTest, TemperaturesAreValidOnlyWhenTheReadSucceeds) {
    connect_device();
    const auto read = tdc->get_temperatures();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fpga, 40.5);
    EXPECT_EQ(read->cmos, 30.25);
    fake_tdc::script("zk_tdc_cam_get_temperatures", {-95});
    // A failed read gives no value instead of old or zero temperatures, and it is silent, unlike
    // the read of the supported features.
    EXPECT_FALSE(tdc->get_temperatures());
    EXPECT_EQ(events(), QStringList{});
}

TEST_F(TdcCameraTest, FanSpeedIsSentAsItsLowByte) {
    connect_device();
    // Only the lowest eight bits are sent: 0x1ff is 511 and becomes 255, 256 becomes 0, and -1 has
    // all bits set and becomes 255. Nothing is clamped, so 256 gives the lowest speed and not the
    // highest.
    for (const auto& [given, sent] :
         std::vector<std::pair<int, int64_t>>{{200, 200}, {0x1ff, 255}, {256, 0}, {-1, 255}}) {
        forget();
        EXPECT_EQ(tdc->set_fan_speed(given), 0);
        const auto made = calls();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].args, (std::vector<int64_t>{0, sent}));
    }
    fake_tdc::script("zk_tdc_cam_set_fanspeed", {-9001});
    // The library's error code is handed back unchanged and is the caller's only sign of the
    // refusal checked here.
    EXPECT_EQ(tdc->set_fan_speed(10), -9001);
}

// The largest size_t, as a length no buffer can have; adding one to it would wrap round to 0.
constexpr size_t huge = std::numeric_limits<size_t>::max();

// Fan-speed texts as a faulty library might hand them out: the length asked
// for first, the bytes it writes into the buffer (without a zero byte when
// they fill it) and the count it tells after the copy.
TEST_F(TdcCameraTest, FanSpeedReadsOnlyWhatTheBufferHolds) {
    // Replies carry their zero byte explicitly, hence the lengths given to std::string. When the
    // buffer is filled without one, its last place is given up for the end of the text: "1234567"
    // with a length of 4 leaves "123". The 8192 nines make a number far too large for the result,
    // which then is 0.
    const struct {
        const char* text;
        fake_tdc::TextReply reply;
        unsigned speed;
    } cases[] = {
        {"a number", {std::string("128\0", 4), 4, 4}, 128},
        {"not a number", {std::string("abc\0", 4), 4, 4}, 0},
        {"blanks before the number", {std::string("  42\0", 5), 5, 5}, 42},
        {"a number and more", {std::string("7 rpm\0", 6), 6, 6}, 7},
        {"empty", {std::string("\0", 1), 1, 1}, 0},
        {"a length of 0", {"", 0, 0}, 0},
        {"no zero byte where the length ends", {"1234567", 4, 4}, 123},
        {"a length beyond belief", {std::string("77\0", 3), huge, huge}, 77},
        {"a length beyond belief and no zero byte", {std::string(8192, '9'), huge, huge}, 0},
    };
    connect_device();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fake_tdc::script_text("zk_tdc_cam_get_parameter", c.reply);
        EXPECT_EQ(tdc->get_fan_speed(), c.speed);
        const auto made = calls();
        // One call asks for the length and one fetches the text. Both are made even for a length
        // of 0, unlike the read of the plug-in name.
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(std::string(made[0].record.begin(), made[0].record.end()), "FanSpeed");
        forget();
    }
}

TEST_F(TdcCameraTest, FanSpeedIsZeroWhenTheLengthCannotBeRead) {
    connect_device();
    EXPECT_EQ(tdc->get_fan_speed(), 128u);
    forget();
    // Only the first call is scripted to fail. The text must then not be fetched, since the size
    // of its buffer is unknown.
    fake_tdc::script("zk_tdc_cam_get_parameter", {-51});
    EXPECT_EQ(tdc->get_fan_speed(), 0u);
    EXPECT_EQ(call_names(), Names{"zk_tdc_cam_get_parameter"});
}

TEST_F(TdcCameraTest, BlobNameReadBackTakesAtMostWhatTheBufferHolds) {
    // The reply's fields stand in the case itself: gcc 12 warns of an
    // uninitialised string when a table's rows hold an aggregate with one.
    struct Case {
        const char* text;
        std::string bytes;
        // The length told by the first call, from which the buffer is sized.
        std::size_t query_length;
        // The count told after the copy. It may shorten the name but must not carry the read past
        // the buffer.
        std::size_t copy_count;
        std::string name;
        int blob_calls;
    };
    // A length of 4 and a count of 3 both end in "tre", for different reasons: the first loses its
    // last character to the zero byte, the second takes just three characters. Lengths beyond
    // belief are cut to a buffer of 4096 bytes, which leaves 4095 characters and the closing zero
    // byte.
    const std::vector<Case> cases = {
        {"whole name", std::string("trel30\0", 7), 7, 7, "trel30", 2},
        {"count beyond the buffer", std::string("trel30\0", 7), 7, 100000, "trel30", 2},
        {"count beyond the buffer and no zero byte", "trel30", 7, huge, "trel30", 2},
        {"no zero byte where the length ends", "trel30", 4, 4, "tre", 2},
        {"a smaller count", std::string("trel30\0", 7), 7, 3, "tre", 2},
        {"a length beyond belief", std::string("trel30\0", 7), huge, 7, "trel30", 2},
        {"a length beyond belief and no zero byte", std::string(8192, 'n'), huge, huge, std::string(4095, 'n'), 2},
        {"a length of 0", "", 0, 0, "", 1},
    };
    connect_device();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fake_tdc::script_text("zk_tdc_get_blob", {c.bytes, c.query_length, c.copy_count});
        const CameraParams record = tdc->read_camera_params();
        EXPECT_TRUE(record.valid);
        EXPECT_EQ(record.error_text, "");
        EXPECT_EQ(record.blob_algo_name, c.name);
        int blob_calls = 0;
        // Adds 1 for each matching name. Two calls are the length and the copy; after a length of
        // 0 there is nothing to copy, so one is expected.
        for (const auto& name : call_names()) blob_calls += name == "zk_tdc_get_blob";
        EXPECT_EQ(blob_calls, c.blob_calls);
        forget();
    }
}

TEST_F(TdcCameraTest, ReadBackFailuresNameTheLastOne) {
    const struct {
        const char* failure;
        // Results by function name, used up one per call in the order given. For zk_tdc_get_blob,
        // {0, -6} lets the length call pass and fails the copy, while {-6} fails the length call
        // at once.
        std::vector<std::pair<std::string, std::vector<int>>> scripts;
        // Depends on the sensor record alone: if that fails, the read stops and the record is
        // invalid. Failures of the blob record or the name leave it valid with an error text, so
        // callers have to look at both fields.
        bool valid;
        std::string error_text;
        std::string name;
        Names calls;
    } cases[] = {
        {"none",
         {},
         true,
         "",
         "trel30",
         {"zk_tdc_get_cmos_and_smoothers_params", "zk_tdc_get_blob_parameters", "zk_tdc_get_blob",
          "zk_tdc_get_blob"}},
        {"sensor record",
         {{"zk_tdc_get_cmos_and_smoothers_params", {-9001}}},
         false,
         "text of -9001",
         "",
         {"zk_tdc_get_cmos_and_smoothers_params"}},
        {"blob record",
         {{"zk_tdc_get_blob_parameters", {-5}}},
         true,
         "text of -5",
         "trel30",
         {"zk_tdc_get_cmos_and_smoothers_params", "zk_tdc_get_blob_parameters", "zk_tdc_get_blob",
          "zk_tdc_get_blob"}},
        {"name length",
         {{"zk_tdc_get_blob", {-6}}},
         true,
         "text of -6",
         "",
         {"zk_tdc_get_cmos_and_smoothers_params", "zk_tdc_get_blob_parameters", "zk_tdc_get_blob"}},
        {"name",
         {{"zk_tdc_get_blob", {0, -6}}},
         true,
         "text of -6",
         "",
         {"zk_tdc_get_cmos_and_smoothers_params", "zk_tdc_get_blob_parameters", "zk_tdc_get_blob",
          "zk_tdc_get_blob"}},
        {"blob record and name",
         {{"zk_tdc_get_blob_parameters", {-5}}, {"zk_tdc_get_blob", {-6}}},
         true,
         "text of -6",
         "",
         {"zk_tdc_get_cmos_and_smoothers_params", "zk_tdc_get_blob_parameters", "zk_tdc_get_blob"}},
    };
    connect_device();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        for (const auto& [name, results] : c.scripts) fake_tdc::script(name, results);
        const CameraParams record = tdc->read_camera_params();
        EXPECT_EQ(record.valid, c.valid);
        // A later failure replaces an earlier one: with -5 from the blob record and -6 from the
        // name, only "text of -6" remains. A later success does not clear the text, as the "blob
        // record" case shows.
        EXPECT_EQ(record.error_text, c.error_text);
        EXPECT_EQ(record.blob_algo_name, c.name);
        EXPECT_EQ(call_names(), c.calls);
        // Read failures travel only in the returned record; no error event is sent.
        EXPECT_EQ(events(), QStringList{});
        forget();
    }
}

} // namespace

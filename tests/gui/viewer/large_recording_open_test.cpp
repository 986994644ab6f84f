// Opening a recording of many members: the check's time limit grows with
// the file's size and with its members, the check and the open say how far
// they have come, and a recording of a hundred thousand small frames is
// checked and opened, not stopped as hung.

#include "ViewerFiles.h"

#include "hdf5/PanelHDF5Input.h"
#include "hdf5/RecordingCheck.h"
#include "hdf5/RecordingWalk.h"
#include "shell/AppMediator.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLocale>
#include <QTest>

#include <vector>

namespace {

const QString checker_path = QStringLiteral(ZK_TEST_BIN_DIR "/tessel2vantorix_check_recording");

// Guards only.
constexpr int large_check_wait_ms = 600000;

struct ProgressStep {
    int stage;
    quint64 done;
    quint64 total;
};

// Runs the check to its end and keeps what it said along the way.
struct ObservedCheck {
    RecordingCheck::Result result;
    std::vector<ProgressStep> steps;
    bool finished = false;

    void run(RecordingCheck& check) {
        QObject::connect(&check, &RecordingCheck::progress, [this](int stage, quint64 done, quint64 total) {
            steps.push_back({stage, done, total});
        });
        QObject::connect(&check, &RecordingCheck::finished, [this](const RecordingCheck::Result& r) {
            result = r;
            finished = true;
        });
        check.start();
        EXPECT_TRUE(QTest::qWaitFor([this] { return finished; }, large_check_wait_ms));
    }

    std::vector<ProgressStep> of_stage(int stage) const {
        std::vector<ProgressStep> found;
        for (const ProgressStep& step : steps)
            if (step.stage == stage) found.push_back(step);
        return found;
    }
};

// Within a stage the count only grows, and it reaches the total.
void expect_advancing_to_the_end(const std::vector<ProgressStep>& steps, quint64 total) {
    ASSERT_FALSE(steps.empty());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].total, total);
        EXPECT_LE(steps[i].done, steps[i].total);
        if (i > 0) {
            EXPECT_GE(steps[i].done, steps[i - 1].done);
        }
    }
    EXPECT_EQ(steps.back().done, total);
}

// A recorder's file, counted in frames: the check of a recording of a few
// hundred thousand small frames (the issue: 940 k frames in 53 s, 1 M
// still running after 7 minutes) must have minutes, and doubling the file
// doubles the time it is given.
TEST(RecordingCheckLimit, GrowsWithTheFilesSizeAndMembers) {
    struct Case {
        const char* what;
        qint64 bytes;
        quint64 members;
    };
    const Case cases[] = {
        {"1 M frames of 16 x 16 x 16 bit", 955'000'000, 1'000'005},
        {"10 M frames of 16 x 16 x 8 bit", 7'000'000'000, 10'000'005},
        {"1 k frames of 4 MB", 4'000'000'000, 1'005},
        {"200 k frames of 1 pixel", 90'000'000, 200'005},
    };
    const qint64 empty = RecordingCheck::time_limit_for(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 limit = RecordingCheck::time_limit_for(c.bytes, c.members);
        // The old limit: 10 s and 1 s per 20 MB.
        EXPECT_GE(limit, 10000 + c.bytes / 20000);
        // At least in proportion: ten such files get ten times the time.
        EXPECT_GE(RecordingCheck::time_limit_for(10 * c.bytes, 10 * c.members) - empty, 10 * (limit - empty));
        // Half a millisecond a member at least: ten times what a member
        // takes on a loaded machine.
        EXPECT_GE(limit - RecordingCheck::time_limit_for(c.bytes, 0), qint64(c.members / 2));
    }
    EXPECT_GE(RecordingCheck::time_limit_for(955'000'000, 1'000'005), 5 * 60 * 1000);
}

// The child says how many members it found: from then on the limit holds
// their allowance too, so a check that runs past the limit for the file's
// bytes alone is not stopped as hung. Progress lines are not taken for the
// child's problem.
TEST(RecordingCheckTest, MembersTheChildReportsExtendTheLimit) {
    QTemporaryDir dir;
    const QString file = dir.filePath("run.h5");
    const QString sh = QStringLiteral("/bin/sh");
    struct Case {
        const char* what;
        QString script;
        RecordingCheck::Outcome outcome;
        QString detail;
        std::vector<quint64> totals; // of the progress signals
    };
    const Case cases[] = {
        {"members reported",
         "echo 'progress 1 0 40000' >&2; sleep 1; exit 0",
         RecordingCheck::Outcome::passed,
         "",
         {40000}},
        {"none reported", "sleep 1; exit 0", RecordingCheck::Outcome::timed_out, "1 s", {}},
        {"progress around the problem",
         "echo 'progress 1 2 40000' >&2; echo no frames here >&2; echo 'progress 2 0 7' >&2; exit 1",
         RecordingCheck::Outcome::reported_error,
         "no frames here",
         {40000, 7}},
        {"a line that only looks like progress",
         "echo 'progress 1 5 4' >&2; exit 1",
         RecordingCheck::Outcome::reported_error,
         "progress 1 5 4",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingCheck check(file);
        check.set_command(sh, {"-c", c.script, "sh"});
        check.set_time_limit_ms(300);
        ObservedCheck run;
        run.run(check);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.result.outcome, c.outcome);
        EXPECT_EQ(run.result.detail, c.detail);
        std::vector<quint64> totals;
        for (const ProgressStep& step : run.steps) totals.push_back(step.total);
        EXPECT_EQ(totals, c.totals);
        if (!c.totals.empty() && c.totals[0] == 40000) {
            EXPECT_EQ(check.time_limit_ms(), 300 + RecordingCheck::member_allowance_ms(40000));
        }
    }
}

TEST(RecordingCheckTest, AStoppedCheckEndsAsCancelledWithoutMessage) {
    QTemporaryDir dir;
    RecordingCheck check(dir.filePath("run.h5"));
    check.set_command(QStringLiteral("/bin/sh"), {"-c", "echo 'progress 1 0 9' >&2; exec sleep 600", "sh"});
    ObservedCheck run;
    QObject::connect(&check, &RecordingCheck::progress, &check, &RecordingCheck::cancel);
    run.run(check);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.result.outcome, RecordingCheck::Outcome::cancelled);
    EXPECT_TRUE(recording_check_message(dir.filePath("run.h5"), run.result).isEmpty());
}

TEST(RecordingWalkProgressTest, LinesReadBackAsWritten) {
    const RecordingWalkProgress steps[] = {
        {RecordingWalkProgress::describing, 0, 0},
        {RecordingWalkProgress::describing, 5, 10'000'005},
        {RecordingWalkProgress::reading, 10'000'000, 10'000'000},
    };
    for (const RecordingWalkProgress& step : steps) EXPECT_EQ(RecordingWalkProgress::from_line(step.to_line()), step);
    for (const char* other : {"progress 1 2", "progress 3 0 1", "progress 1 2 1", "progress 1 2 3 4", "resolve1DName",
                              "progress 1 2 3x", ""})
        EXPECT_FALSE(RecordingWalkProgress::from_line(other)) << other;
}

class LargeRecordingTest : public ViewerFiles {};

// The check's child is built with the same sanitizer, which makes it ten
// times slower or more than the time limit (made for plain builds) allows
// for many members: fewer members, and a base limit of its own.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Many one-pixel frames, each with its image: the real check passes and
// tells its way through both stages, and the reader window opens with
// every image, following the open.
TEST_F(LargeRecordingTest, ManyMembersAreCheckedAndOpenedWithProgress) {
    constexpr uint32_t frames = sanitized ? 20000 : 100000;
    RecordingContent content;
    content.meas_to_frame = {0, frames / 2};
    content.frames = frames;
    content.images = frames;
    content.width = 1;
    content.height = 1;
    const QString file = QString::fromStdString(write("many.h5", content));
    // The record datasets: frames and the measurement map.
    const quint64 members = frames + 2;

    RecordingCheck check(file);
    check.set_command(checker_path, {});
    const qint64 base_limit = sanitized ? 600000 : RecordingCheck::time_limit_for(QFileInfo(file).size());
    if (sanitized) check.set_time_limit_ms(base_limit);
    ObservedCheck run;
    run.run(check);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.result.outcome, RecordingCheck::Outcome::passed) << run.result.detail.toStdString();
    EXPECT_TRUE(run.result.gaps.empty());
    expect_advancing_to_the_end(run.of_stage(RecordingWalkProgress::describing), members);
    expect_advancing_to_the_end(run.of_stage(RecordingWalkProgress::reading), frames);
    // The stages in their order.
    ASSERT_FALSE(run.steps.empty());
    EXPECT_EQ(run.steps.front().stage, int(RecordingWalkProgress::describing));
    EXPECT_EQ(run.steps.back().stage, int(RecordingWalkProgress::reading));
    EXPECT_EQ(check.time_limit_ms(), base_limit + RecordingCheck::member_allowance_ms(members));

    AppMediator mediator;
    std::vector<std::pair<uint64_t, uint64_t>> listed, described;
    auto opened = std::make_shared<HDF5InputFile>();
    ASSERT_TRUE(
        opened->open(file.toStdString(), RecordingGaps::known_for(file.toStdString()),
                     [&](HDF5InputFile::OpenStep step, uint64_t done, uint64_t total) {
                         (step == HDF5InputFile::OpenStep::listing ? listed : described).emplace_back(done, total);
                     }));
    PanelHDF5Input reader(&mediator, file, opened);
    EXPECT_EQ(reader.file()->image_count(), frames);
    EXPECT_EQ(reader.file()->frame_count(), frames);
    for (const auto* steps : {&listed, &described}) {
        ASSERT_FALSE(steps->empty());
        EXPECT_EQ(steps->back(), std::make_pair(uint64_t(members), uint64_t(members)));
        EXPECT_GT(steps->size(), 2u);
    }
}

TEST(RecordingOpenProgressTest, TextNamesTheStageAndTheCounts) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QString file = QStringLiteral("/data/run.h5");
    EXPECT_EQ(recording_open_progress_text(file, RecordingOpenStage::describing, 1000, 1000005),
              QStringLiteral("Checking \"/data/run.h5\" (1 of 2): 1,000 of 1,000,005 members described"));
    EXPECT_EQ(recording_open_progress_text(file, RecordingOpenStage::reading, 3, 7),
              QStringLiteral("Checking \"/data/run.h5\" (2 of 2): 3 of 7 images read"));
    EXPECT_EQ(recording_open_progress_text(file, RecordingOpenStage::listing, 4096, 1000005),
              QStringLiteral("Opening \"/data/run.h5\" (1 of 2): 4,096 of 1,000,005 members listed"));
    EXPECT_EQ(recording_open_progress_text(file, RecordingOpenStage::opening, 0, 2),
              QStringLiteral("Opening \"/data/run.h5\" (2 of 2): 0 of 2 members described"));
    QLocale::setDefault(before);
}

} // namespace

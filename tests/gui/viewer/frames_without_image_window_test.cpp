// Frame windows of the file reader over a recording in which some frames
// have no raw image or one that cannot be read: stepping with the arrow keys
// in either direction shows each frame's own image, or an empty area and a
// status text that says the frame has none.

#include "ViewerFiles.h"

#include "hdf5/PanelHDF5Input.h"
#include "image/ImageFramesWindow.h"
#include "image/ImageStatusLabels.h"
#include "image/LazyImageArea.h"
#include "image/LazyImagePainter.h"
#include "shell/AppMediator.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

// Twelve frames in two measurements of six; frames 1, 2 and 7 were recorded
// without an image, frame 9's image declares pixels the file does not hold.
RecordingContent recording_with_gaps() {
    RecordingContent c;
    c.meas_to_frame = {0, 6};
    c.frames = 12;
    c.images = 12;
    c.frames_without_image = {1, 2, 7};
    c.frames_with_unreadable_image = {9};
    return c;
}

bool has_image(uint32_t frame) { return frame != 1 && frame != 2 && frame != 7 && frame != 9; }

// What the window shows: its frame label, the first pixel of the area's
// image (-1 without one) and the status text.
struct Shown {
    std::string label;
    int pixel;
    std::string status;

    bool operator==(const Shown& o) const { return label == o.label && pixel == o.pixel && status == o.status; }
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "{" << s.label << ", " << s.pixel << ", \"" << s.status << "\"}";
}

// Frame `frame` of the file shown at window position `position` of `total`.
Shown expected(uint32_t frame, int position, int total) {
    const std::string label = std::to_string(position) + "/" + std::to_string(total);
    if (has_image(frame)) return {label, RecordingContent::image_value(frame), ""};
    return {label, -1, "frame " + std::to_string(position) + " has no image"};
}

class FramesWithoutImage : public ViewerFiles {
protected:
    void SetUp() override {
        QSettings(mediator_.organisation(), mediator_.application()).remove("hdf5reader/open_all_image_frames");
        reader_ = std::make_unique<PanelHDF5Input>(&mediator_,
                                                   QString::fromStdString(write("gaps.h5", recording_with_gaps())),
                                                   nullptr);
    }
    void TearDown() override {
        if (window_) window_->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens the frame window of a measurement (1-based) or of all frames.
    ImageFramesWindow* open_frames(int measurement, bool all) {
        reader_->findChild<QSpinBox*>("select_measurement")->setValue(measurement);
        reader_->findChild<QCheckBox*>("all")->setChecked(all);
        reader_->findChild<QPushButton*>("open_image_frames")->click();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<ImageFramesWindow*>(w)) window_ = f;
        return window_;
    }

    Shown shown() const {
        const AbstractData& data = window_->image_area()->current_data();
        const int pixel = data.data() ? *static_cast<const uint16_t*>(data.data()) : -1;
        const auto* status = window_->findChild<QLabel*>("frame_status");
        return {window_->frame_label()->text().toStdString(), pixel,
                status ? status->text().toStdString() : "(no status label)"};
    }

    void press(Qt::Key key) { QTest::keyClick(window_, key); }

    AppMediator mediator_;
    std::unique_ptr<PanelHDF5Input> reader_;
    ImageFramesWindow* window_ = nullptr;
};

TEST_F(FramesWithoutImage, EachStepShowsTheFramesOwnImageOrNoneWithTheStatusText) {
    const struct {
        const char* what;
        int measurement;
        bool all;
        uint32_t first_frame;
        int total;
    } table[] = {
        {"measurement 1: frames 0 to 5", 1, false, 0, 6},
        {"measurement 2: frames 6 to 11", 2, false, 6, 6},
        {"all frames", 1, true, 0, 12},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        ASSERT_NE(open_frames(row.measurement, row.all), nullptr);
        EXPECT_EQ(shown(), expected(row.first_frame, 1, row.total));
        for (int position = 2; position <= row.total; ++position) {
            press(Qt::Key_Right);
            EXPECT_EQ(shown(), expected(row.first_frame + uint32_t(position - 1), position, row.total))
                << "right to " << position;
        }
        for (int position = row.total - 1; position >= 1; --position) {
            press(Qt::Key_Left);
            EXPECT_EQ(shown(), expected(row.first_frame + uint32_t(position - 1), position, row.total))
                << "left to " << position;
        }
        window_->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window_ = nullptr;
    }
}

TEST_F(FramesWithoutImage, AnEmptyFrameClearsTheReadOutsAndTheNextImageKeepsTheZoom) {
    ASSERT_NE(open_frames(1, false), nullptr);
    LazyImageArea* area = window_->image_area();
    area->set_zoom(4, false);
    const auto* maximum = window_->findChild<ImageWindowStatusBarMaximum*>();
    ASSERT_NE(maximum, nullptr);
    const QString image_maximum = maximum->text();
    press(Qt::Key_Right); // frame 1: none
    EXPECT_EQ(shown().pixel, -1);
    EXPECT_NE(maximum->text(), image_maximum);
    press(Qt::Key_Right); // frame 2: none
    press(Qt::Key_Right); // frame 3: its image, at the zoom the user chose
    EXPECT_EQ(shown().pixel, RecordingContent::image_value(3));
    EXPECT_EQ(area->painter()->scale_x(), 4);
}

} // namespace

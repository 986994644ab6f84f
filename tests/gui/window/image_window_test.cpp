// The live image window: its size and parts, accumulation, saving the shown
// image, and its end when closed or when its pipe thread ends.

#include "image/ImageWindow.h"

#include "image/DataOperations.h"
#include "image/ImageAccumulator.h"
#include "image/ImageStatusLabels.h"
#include "image/ImageToolbars.h"
#include "image/ImageWindowSizing.h"
#include "image/LazyImageArea.h"
#include "image/LazyImagePainter.h"
#include "image/PipeImage2d.h"

#include "FakePipe.h"
#include "FakeTdc.h"
#include "ImageFixtures.h"
#include "ModalAnswer.h"
#include "SaveAnswers.h"

#include <zkTDC1.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <tiffio.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

// The window is the zoomed image, cut to whole pixels, plus the margins, centred on the screen.
// For 64 x 64 at 3.5831808 that is 229 pixels, 269 x 379 with margins of 40 and 150, and a corner
// at (1920 - 269) / 2 = 825 and (1080 - 379) / 2 = 350. An image larger than the screen gets a
// negative corner, and an empty one gets the zoom of a single pixel.
TEST(ImageWindowSizing, ZoomAndPlacementFromImageAndScreen) {
    const struct {
        QSize image, screen, margins;
        double zoom;
        QRect window;
    } table[] = {
        {{64, 64}, {1920, 1080}, image_window_margins, 3.5831808, {825, 350, 269, 379}},
        {{1, 1}, {1920, 1080}, image_window_margins, 10.6993205379072, {935, 460, 50, 160}},
        {{100000, 100000}, {1920, 1080}, image_window_margins, 0.093463879, {-3733, -4208, 9386, 9496}},
        {{2000, 2000}, {1920, 1080}, image_window_margins, 0.401877572, {538, 63, 843, 953}},
        {{1024, 1024}, {1920, 1080}, image_window_margins, 0.8333333333, {513, 38, 893, 1003}},
        {{0, 0}, {1920, 1080}, image_window_margins, 10.6993205379072, {940, 465, 40, 150}},
        {{64, 64}, {1920, 1080}, frames_window_margins, 3.5831808, {835, 400, 249, 279}},
    };
    for (const auto& row : table) {
        const double z = initial_image_zoom(row.image, row.screen, row.margins);
        EXPECT_NEAR(z, row.zoom, 1e-7) << row.image.width();
        EXPECT_EQ(initial_window_rect(row.image, row.screen, row.margins, z), row.window) << row.image.width();
    }
}

// The tests compute what they expect from the real screen, so they do not depend on one
// resolution.
QSize screen_size() { return QGuiApplication::primaryScreen()->geometry().size(); }

// A window on a stand-in pipe, with the parts a test reads.
struct Window {
    explicit Window(QSize image = {64, 64}) {
        auto* fake = new FakePipe; // the window takes it over
        pipe = fake;
        // The window keeps using the dialogs object when it saves, so that object has to live
        // until the window is gone.
        window = new ImageWindow("Image", fake, ushort(image.width()), ushort(image.height()), 0, &dialogs);
        accu_label = window->findChild<ImageWindowStatusBarAccu*>();
        window->show();
    }
    // A test may have closed the window already; the QPointer is then null. Otherwise it is closed
    // here, and the deferred delete has to run inside this body, because the dialogs member is
    // destroyed right after it.
    ~Window() {
        if (window) window->close();
        QTest::qWait(1); // lets the deferred delete run
    }
    // Signal and window are in the same thread, so the image has been handled by the time this
    // returns and the tests can check the labels at once.
    void feed(const pData& image) { emit pipe->new_image(image); }
    // The address tells which buffer is on display, the pipe's own or a copy. It is null until a
    // first image has been shown.
    const Data* shown() const { return window->image_area()->painter()->view().shared().get(); }

    AnsweringFileDialogs dialogs;
    QPointer<FakePipe> pipe;
    QPointer<ImageWindow> window;
    ImageWindowStatusBarAccu* accu_label = nullptr;
};

TEST(ImageWindowLayout, TitleToolbarStatusBarAndInitialZoom) {
    // Wide enough that the window is not held up by its parts' minimum sizes
    // (the status bar's read-outs ask for about 470 pixels).
    const QSize image(1000, 500);
    Window w(image);
    ImageWindow* window = w.window;
    EXPECT_EQ(window->windowTitle(), "Image -1"); // a stand-in pipe has no id
    EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(window->centralWidget(), window->image_area());
    // As the pipe's parent, the window deletes it along with itself.
    EXPECT_EQ(w.pipe->parent(), window);
    EXPECT_EQ(window->toolbar()->windowTitle(), "Image Controls");

    // Labels from left to right after the stretching empty one.
    const QList<QLabel*> labels = window->statusBar()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    QStringList classes;
    for (QLabel* label : labels) classes << label->metaObject()->className();
    EXPECT_EQ(classes,
              QStringList({"QLabel", "ImageWindowStatusBarSumValue", "ImageWindowStatusBarMaximum",
                           "ImageWindowStatusBarAccu", "ImageWindowStatusBarCoord", "ImageWindowStatusBarScale"}));

    // The same two functions the sizing test checks with fixed numbers serve here to work out the
    // expected size for the present screen.
    const double z = initial_image_zoom(image, screen_size(), image_window_margins);
    const QRect placed = initial_window_rect(image, screen_size(), image_window_margins, z);
    EXPECT_EQ(window->size(), placed.size());
    EXPECT_DOUBLE_EQ(window->image_area()->painter()->scale_x(), z);
    // Below 100% the label has one decimal, from there on none: 0.8333 reads 83.3% and 3.583 reads
    // 358%.
    EXPECT_EQ(window->findChild<ImageWindowStatusBarScale*>()->text(),
              QString::asprintf(z < 1 ? "%3.1f%%" : "%3.0f%%", 100 * z));
    // The toolbar's handles start at "no limit": automatic contrast.
    EXPECT_TRUE(window->image_area()->painter()->auto_contrast());
}

TEST(ImageWindowLayout, RealPipeGivesItsIdAndShowsItsImages) {
    fake_tdc::reset();
    // The images cross from the pipe's thread to the GUI thread in queued signals, and Qt can
    // queue an argument only if its type is registered.
    qRegisterMetaType<pData>("pData");
    const int handle = zk_tdc_init_inifile("fake.ini");
    PipeImage2dParamsPOD pod;
    pod.xsize = 4;
    pod.ysize = 3;
    pod.bitsize = 1;
    auto* pipe = new PipeImage2d(handle, PipeImage2dParams(pod));
    AnsweringFileDialogs dialogs;
    QPointer<ImageWindow> window = new ImageWindow("Image (Raw)", pipe, 4, 3, 0, &dialogs);
    EXPECT_EQ(window->windowTitle(), QString("Image (Raw) %1").arg(pipe->pipe_id()));
    // Connected before the pipe starts, so the first image cannot arrive unnoticed.
    QSignalSpy drawn(window.data(), &ImageWindow::after_draw_ready);
    window->show();
    pipe->start();
    ASSERT_EQ(zk_tdc_start_measure2(handle, 1000), 0);
    ASSERT_TRUE(drawn.wait(20000));
    // Pixel (3, 2) of the first fill is the largest.
    EXPECT_EQ(window->findChild<ImageWindowStatusBarMaximum*>()->text(),
              QString("Max: %1").arg(fake_tdc::image_value(3, 2, 1)));
    // The display shares the pipe's buffer; with accumulation off, no copy is made.
    EXPECT_EQ(window->image_area()->painter()->view().shared(), pipe->image());
    window->close();
    // The window is deleted by the event loop, and its end joins the pipe's thread. The handle is
    // released after that, when nothing is reading from it any more.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 20000));
    zk_tdc_deinit2(handle);
    fake_tdc::reset();
}

// Lets the posted layout requests run: a wider label asks its status bar,
// which asks the window, for a new layout.
void settle() {
    // Several rounds, since handling one layout request may post the next one further up.
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
}

// Every status-bar label has room for its whole text, inside the window.
void expect_whole_read_outs(const ImageWindow& window) {
    for (QLabel* label : window.statusBar()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(label->metaObject()->className());
        // The width is measured with the label's own font and compared with the contents
        // rectangle, which leaves out frame and margins. Comparing with the full width could pass
        // a label whose last digit is cut off.
        const int text_width = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_TRUE(label->isVisible());
        EXPECT_GE(label->contentsRect().width(), text_width) << label->text().toStdString();
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        // The label's right edge in window coordinates: a label may have its full width and still
        // reach beyond the window.
        EXPECT_LE(label->mapTo(&window, QPoint(label->width(), 0)).x(), window.width());
    }
}

// The corner of a window of this size centred on the screen (integer
// division toward zero).
QPoint centred_corner(const QWidget& window) {
    // A window 471 pixels wide on a 1920-pixel screen starts at 1449 / 2 = 724.
    return QPoint((screen_size().width() - window.width()) / 2, (screen_size().height() - window.height()) / 2);
}

// Small images are shown in a window narrower than its read-outs, whose
// values arrive after it was shown; a clipped "Max: 2" for 250 misinforms.
// Every read-out stays whole, and the grown window stays centred.
TEST(ImageWindowLayout, GrownWindowShowsWholeReadOutsAndStaysCentred) {
    const struct {
        const char* what;
        QSize image;
        bool accumulate; // three images, then the frozen copy
        qulonglong sum, maximum;
        const char *sum_text, *maximum_text, *accu_text;
    } table[] = {
        {"256 x 256", {256, 256}, false, 8355840, 250, "TI: 8 355 840", "Max: 250", "Off"},
        {"16 x 8", {16, 8}, false, 32000, 250, "TI: 32 000", "Max: 250", "Off"},
        {"16 x 8 after accumulating", {16, 8}, true, 16711680, 500, "TI: 16 711 680", "Max: 500", "Done"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        const double z = initial_image_zoom(row.image, screen_size(), image_window_margins);
        // The size the window would have if its read-outs needed no room; the checks below compare
        // the grown window with it.
        const QRect formula = initial_window_rect(row.image, screen_size(), image_window_margins, z);
        Window w(row.image);
        ImageWindow* window = w.window;
        // Growing and centring involve the real window, so the test waits until it is on the
        // screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (row.accumulate) {
            // A fresh window counts from one, so with N = 3 the second image already completes the
            // sum and the third meets the frozen copy.
            window->toolbar()->accu_spin_box()->setValue(3);
            const pData buffer = make_image(2, row.image.width(), row.image.height());
            for (int i = 0; i < 3; ++i) w.feed(buffer);
        }
        settle();
        // The read-outs are driven through the area's signals, so the numbers need not match the
        // pixels, which are all zero in the accumulating case. The second settle() lets the wider
        // labels make the window grow before it is measured.
        emit window->image_area()->sum_value_changed(row.sum);
        emit window->image_area()->maximum_changed(row.maximum);
        settle();

        EXPECT_EQ(window->findChild<ImageWindowStatusBarSumValue*>()->text(), row.sum_text);
        EXPECT_EQ(window->findChild<ImageWindowStatusBarMaximum*>()->text(), row.maximum_text);
        EXPECT_EQ(window->findChild<ImageWindowStatusBarAccu*>()->text(), row.accu_text);
        EXPECT_EQ(window->findChild<ImageWindowStatusBarCoord*>()->text(), "   0    0        0");
        expect_whole_read_outs(*window);
        // Shows that the window really had to grow; without that, the centring check would say
        // nothing about growth.
        EXPECT_GT(window->width(), formula.width());
        EXPECT_GE(window->height(), formula.height());
        EXPECT_EQ(window->pos(), centred_corner(*window)) << window->width() << " x " << window->height();
    }
}

// A window the user moved (or the main window placed from a closed one) is
// not pulled back to the middle when a wider read-out makes it grow.
TEST(ImageWindowLayout, MovedWindowGrowsAboutItsOwnCentre) {
    Window w(QSize(16, 8));
    ImageWindow* window = w.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle();
    window->move(120, 30);
    settle();
    const QRect before(window->pos(), window->size());
    // The largest 64-bit number, and so the widest sum the label can be given: 20 digits and six
    // separators.
    emit window->image_area()->sum_value_changed(18446744073709551615ull);
    settle();

    EXPECT_EQ(window->findChild<ImageWindowStatusBarSumValue*>()->text(), "TI: 18 446 744 073 709 551 615");
    expect_whole_read_outs(*window);
    const QRect after(window->pos(), window->size());
    // Without real growth the two checks below would hold for a window that never moved.
    ASSERT_GT(after.width(), before.width());
    // Half of the added width goes to the left, rounded down: 45 more pixels move the left edge by
    // 22. If the height stays the same, the top does not move.
    EXPECT_EQ(after.left(), before.left() - (after.width() - before.width()) / 2);
    EXPECT_EQ(after.top(), before.top() - (after.height() - before.height()) / 2);
}

// One step of an accumulation scenario and what follows from it.
struct AccuStep {
    enum Kind { number, reset, image } kind;
    int value;         // number: N; image: the value of every pixel
    const char* label; // the status label afterwards
    enum Shown { nothing, this_image, snapshot } shown;
    bool clear_before_fill; // of the pipe's buffer afterwards
};

// Plays the steps on one window and checks label, displayed buffer and clear flag after each. The
// state carries over from step to step, so the order of a scenario's rows matters.
void run_accumulation(const std::vector<AccuStep>& steps) {
    Window w;
    // The real pipe lends one buffer that the library refills each time.
    const pData buffer = make_image(2, 8, 8);
    QSignalSpy drawn(w.window.data(), &ImageWindow::after_draw_ready);
    // What was on display after the step before. A step marked "nothing" must leave exactly that
    // buffer there, which at the start is none at all.
    const Data* previous = nullptr;
    int images = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const AccuStep& step = steps[i];
        switch (step.kind) {
        case AccuStep::number: w.window->toolbar()->accu_spin_box()->setValue(step.value); break;
        case AccuStep::reset: w.window->toolbar()->reset_action()->trigger(); break;
        case AccuStep::image:
            // 64 is the 8 x 8 pixels of the buffer. Refilling it in place keeps its address, which
            // is how this_image and snapshot are told apart.
            std::fill_n(static_cast<uint32_t*>(buffer->data()), 64, uint32_t(step.value));
            w.feed(buffer);
            ++images;
            break;
        }
        EXPECT_EQ(w.accu_label->text(), step.label) << "step " << i;
        // While the flag is set, the library empties the buffer before the next fill; cleared, it
        // adds to what is there. Accumulation is therefore done by switching this flag, not by
        // adding pixels in the window.
        EXPECT_EQ(buffer->clear_before_fill(), step.clear_before_fill) << "step " << i;
        const Data* shown = w.shown();
        switch (step.shown) {
        case AccuStep::nothing: EXPECT_EQ(shown, previous) << "step " << i; break;
        case AccuStep::this_image: EXPECT_EQ(shown, buffer.get()) << "step " << i; break;
        case AccuStep::snapshot:
            // A fatal check, because the pointer is used two lines further down. It leaves this
            // function only, and the calling test goes on to its own end.
            ASSERT_NE(shown, nullptr) << "step " << i;
            EXPECT_NE(shown, buffer.get()) << "step " << i;
            EXPECT_EQ(shown->byte_size(), buffer->byte_size());
            EXPECT_EQ(shown->xsize(), 8);
            break;
        }
        previous = shown;
    }
    // Every image handed on counts as drawn, also the empty snapshot.
    EXPECT_EQ(drawn.count(), images);
}

TEST(ImageWindowAccumulation, FreshWindowCountsFromOne) {
    using S = AccuStep;
    // Choosing 3 gives 1/3 at once, before another image has come. The next image makes it 2/3 and
    // clears the flag, the one after completes the sum and is replaced by a copy, and from then on
    // the copy stays.
    run_accumulation({
        {S::image, 1, "Off", S::this_image, true},
        {S::number, 3, "1/3", S::nothing, true},
        {S::image, 2, "2/3", S::this_image, false},
        {S::image, 3, "Done", S::snapshot, false},
        {S::image, 4, "Done", S::nothing, false}, // the same frozen copy
    });
}

TEST(ImageWindowAccumulation, OneImageIsDoneAtOnceAndShowsTheEmptySnapshot) {
    using S = AccuStep;
    // With N = 1 the count is complete before an image has come, so there is no sum to copy and an
    // empty image is handed on. The painter ignores empty images, which leaves the last one on
    // display.
    run_accumulation({
        {S::image, 1, "Off", S::this_image, true},
        {S::number, 1, "Done", S::nothing, true},
        {S::image, 2, "Done", S::nothing, false}, // the display keeps its last image
        {S::image, 3, "Done", S::nothing, false},
    });
}

TEST(ImageWindowAccumulation, ResetStartsOverFromZero) {
    using S = AccuStep;
    // The first run needs two images after the number is set, the run after a reset needs four.
    // The first image after the reset is shown but not counted: the label stays at 0/3 and the
    // flag stays set, so that the next fill starts from an empty buffer.
    run_accumulation({
        {S::number, 3, "1/3", S::nothing, true},
        {S::image, 1, "2/3", S::this_image, false},
        {S::image, 2, "Done", S::snapshot, false},
        {S::reset, 0, "0/3", S::nothing, true},
        {S::image, 3, "0/3", S::this_image, true},
        {S::image, 4, "1/3", S::this_image, false},
        {S::image, 5, "2/3", S::this_image, false},
        {S::image, 6, "Done", S::snapshot, false},
    });
}

TEST(ImageWindowAccumulation, ZeroSwitchesItOff) {
    using S = AccuStep;
    // Setting 0 puts the flag back at once, without waiting for an image, so the next fill is a
    // single picture again and not part of the broken-off sum.
    run_accumulation({
        {S::number, 3, "1/3", S::nothing, true},
        {S::image, 1, "2/3", S::this_image, false},
        {S::number, 0, "Off", S::nothing, true},
        {S::image, 2, "Off", S::this_image, true},
        {S::image, 3, "Off", S::this_image, true},
    });
}

// Drives the accumulator without a window. It counts from one, so with N = 2 the very first image
// completes the sum and is handed on as a copy.
TEST(ImageWindowAccumulation, FrozenCopyHoldsTheSumAtFreezing) {
    ImageAccumulator accumulator;
    QSignalSpy shown(&accumulator, &ImageAccumulator::new_image);
    const pData buffer = make_image(1, 3, 2, [](int x, int y) { return x + 10 * y; });
    accumulator.so_set_accu_number(2);
    accumulator.set_image_data(buffer);
    ASSERT_EQ(shown.count(), 1);
    const pData frozen = shown.at(0).at(0).value<pData>();
    ASSERT_NE(frozen, buffer);
    EXPECT_EQ(frozen->byte_size(), buffer->byte_size());
    EXPECT_EQ(frozen->capacity(), buffer->byte_size());
    EXPECT_EQ(frozen->pixel_format(), 1);
    EXPECT_EQ(frozen->ndim(), 2u);
    EXPECT_EQ(frozen->ysize(), 2);
    EXPECT_FALSE(frozen->clear_before_fill());
    // 3 x 2 pixels of two bytes each make the 12 bytes compared.
    EXPECT_EQ(std::memcmp(frozen->data(), buffer->data(), 12), 0);
    // The library sums on in the buffer; the copy stays.
    static_cast<uint16_t*>(buffer->data())[0] = 999;
    accumulator.set_image_data(buffer);
    // The second emission carries the same object, not a second copy, and its first pixel still
    // has the 0 it had at freezing although the buffer now holds 999.
    EXPECT_EQ(shown.at(1).at(0).value<pData>(), frozen);
    EXPECT_EQ(static_cast<const uint16_t*>(frozen->data())[0], 0);
}

// Saving: the files written, the boxes shown, and that the window stays.
struct SaveCase {
    const char* what;
    std::function<pData()> image;                   // null: no image shown yet
    QString file;                                   // relative to a fresh folder; "/..." as is
    int tiff_code;                                  // -1: leave the window's code alone
    const char* box_title;                          // nullptr: no box
    QString box_text;                               // checked when not empty
    std::function<void(const QString& path)> check; // on the written file
};

// Bits per sample and sample format of a TIFF file's first page.
std::pair<int, int> tiff_sample_type(const QString& path) {
    TIFF* tiff = TIFFOpen(path.toLocal8Bit().constData(), "r");
    // A file that is missing or is no TIFF gives a pair that no expectation uses, so the
    // comparison fails and prints it.
    if (!tiff) return {-1, -1};
    uint16_t bits = 0, format = 1;
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    // The tag may be absent from a file of unsigned integers; this call then fills in the
    // standard's default of 1. A value of 3 means floating point.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFClose(tiff);
    return {bits, format};
}

void expect_tiff(const QString& path, int bits, int format) {
    EXPECT_EQ(tiff_sample_type(path), std::make_pair(bits, format)) << path.toStdString();
}

void run_save(const SaveCase& c) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A regular file stands for a folder nobody can write in (also as root).
    QFile blocker(dir.filePath("not_a_folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Window w;
    // An empty name stands for a cancelled dialog and has to stay empty: filePath() would turn it
    // into the path of the folder itself.
    const QString path = c.file.isEmpty() ? QString() : dir.filePath(c.file);
    w.dialogs.answer = path;
    if (c.image) w.feed(c.image());
    if (c.tiff_code >= 0) QMetaObject::invokeMethod(w.window, "set_tiff_pixelformat", Q_ARG(int, c.tiff_code));
    // Has to exist before the export is triggered: a message box blocks inside trigger() with its
    // own event loop, and it is the timer in here that closes it.
    MessageBoxes boxes;
    w.window->toolbar()->export_action()->trigger();
    if (c.box_title) {
        EXPECT_EQ(boxes.count, 1) << c.what;
        EXPECT_EQ(boxes.title, c.box_title) << c.what;
        if (!c.box_text.isEmpty()) {
            QString expected = c.box_text;
            // The folder's name differs in each run, so the table holds a placeholder for it.
            expected.replace("%PATH%", QDir::toNativeSeparators(path));
            EXPECT_EQ(boxes.text, expected) << c.what;
        }
    } else {
        EXPECT_EQ(boxes.count, 0) << c.what << ": " << boxes.title.toStdString() << " " << boxes.text.toStdString();
    }
    if (c.image) {
        EXPECT_EQ(w.dialogs.asked, 1) << c.what;
        EXPECT_EQ(w.dialogs.caption, "Save Image");
        EXPECT_TRUE(w.dialogs.filter.contains("*.txt"));
    } else {
        // Without an image the window refuses before it asks for a file name.
        EXPECT_EQ(w.dialogs.asked, 0) << c.what;
    }
    if (c.check) c.check(path);
    // The window stays open after a failure.
    QTest::qWait(1);
    ASSERT_FALSE(w.window.isNull()) << c.what;
    EXPECT_TRUE(w.window->isVisible()) << c.what;
}

// Two different values in one row, so the text output shows the order of its columns: pixel (1, 0)
// is written as "0 1 9", row first, then column, then value.
pData two_pixels() {
    return make_image(0, 2, 1, [](int x, int) { return x == 0 ? 7 : 9; });
}

TEST(ImageWindowSave, WritesTextAndTiffByTheSuffix) {
    // A file that cannot be opened reads as "(none)", which sets it apart from one that was
    // written but is empty.
    auto read_text = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString("(none)");
    };
    // The suffix picks the writer whatever its case. A TIFF keeps the image's integer type, 64-bit
    // floats are stored with 32 bits, and a code set on the window overrides this: code 6 turns a
    // 32-bit image into 8 bits. The two cases in "not_a_folder" fail because a regular file is in
    // the folder's place.
    const SaveCase table[] = {
        {"text",
         two_pixels,
         "image.txt",
         -1,
         nullptr,
         {},
         [&](const QString& p) { EXPECT_EQ(read_text(p), "0 0 7\n0 1 9\n"); }},
        {"TIF in capitals", two_pixels, "image.TIF", -1, nullptr, {}, [](const QString& p) { expect_tiff(p, 8, 1); }},
        {"Tiff", two_pixels, "image.Tiff", -1, nullptr, {}, [](const QString& p) { expect_tiff(p, 8, 1); }},
        {"16-bit keeps its type",
         [] { return make_image(1, 4, 4); },
         "a.tif",
         -1,
         nullptr,
         {},
         [](const QString& p) { expect_tiff(p, 16, 1); }},
        {"32-bit keeps its type",
         [] { return make_image(2, 4, 4); },
         "a.tif",
         -1,
         nullptr,
         {},
         [](const QString& p) { expect_tiff(p, 32, 1); }},
        {"64-bit keeps its type",
         [] { return make_image(3, 4, 4); },
         "a.tif",
         -1,
         nullptr,
         {},
         [](const QString& p) { expect_tiff(p, 64, 1); }},
        {"64-bit float as 32-bit float",
         [] { return make_image(5, 4, 4); },
         "a.tiff",
         -1,
         nullptr,
         {},
         [](const QString& p) { expect_tiff(p, 32, 3); }},
        {"the window's code wins",
         [] { return make_image(2, 4, 4); },
         "a.tif",
         6,
         nullptr,
         {},
         [](const QString& p) { expect_tiff(p, 8, 1); }},
        {"png refused", two_pixels, "image.png", -1, "Could not save",
         "Only txt and tiff format are supported\n%PATH%", [](const QString& p) { EXPECT_FALSE(QFile::exists(p)); }},
        {"nothing shown yet", nullptr, "image.txt", -1, "Could not save", "Nothing to save. No Data",
         [](const QString& p) { EXPECT_FALSE(QFile::exists(p)); }},
        {"cancelled dialog", two_pixels, "", -1, nullptr, {}, nullptr},
        {"text into an unwritable folder", two_pixels, "not_a_folder/image.txt", -1, "Could not save image",
         "Could not open text file to write: %PATH%: Not a directory", nullptr},
        {"TIFF into an unwritable folder", two_pixels, "not_a_folder/image.tif", -1, "Could not save TIFF",
         "Unable to open TIFF file for writing: %PATH%: Not a directory", nullptr},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.what);
        run_save(c);
    }
}

// Runs in a child process whose files may not grow beyond a few kilobytes;
// answers 0 when the window showed the writer's text and stayed.
int save_on_a_full_disk(const QString& dir) {
    std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
    // Soft and hard limit together, in bytes. The image below takes 256 * 256 * 2 = 131072 bytes,
    // so its file cannot fit.
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    const pData image = make_image(1, 256, 256, [](int x, int y) { return x + y; });
    QString writer_text;
    // Calls the writer directly first, to learn the text it gives for this failure; a true result
    // would mean that the limit did not work. The window's box must then show that same text,
    // though it writes to another file name.
    if (save_data_as_tiff(DataView(image), dir + "/direct.tif", 1, writer_text)) return 11;
    if (writer_text.isEmpty()) return 12;

    Window w;
    w.dialogs.answer = dir + "/window.tif";
    w.feed(image);
    MessageBoxes boxes;
    w.window->toolbar()->export_action()->trigger();
    // Each way out has its own number, because a failed expectation in the child would not reach
    // the test in the parent.
    if (boxes.count != 1) return 13;
    if (boxes.title != "Could not save TIFF") return 14;
    if (boxes.text != writer_text) return 15;
    QTest::qWait(1);
    if (w.window.isNull() || !w.window->isVisible()) return 16;
    return 0;
}

TEST(ImageWindowFullDisk, ShowsTheWritersTextAndStays) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The limit applies to the whole process, and once the hard one is lowered an ordinary user
    // cannot raise it again. In a child it ends with the child and does not touch the other tests.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit() ends the child here without running exit handlers or static destructors, and keeps
    // it from going on with the remaining tests as a second test run.
    if (child == 0) _exit(save_on_a_full_disk(dir.path()));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status)) << "child status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see save_on_a_full_disk for the code";
}

TEST(ImageWindowLifetime, ClosingEmitsTheGeometryOnceAndDeletesTheWindow) {
    Window w;
    QSignalSpy geometry(w.window.data(), &ImageWindow::frame_geometry_when_closing);
    // A second guarded pointer, read after the window has gone to see that the pipe went with it.
    QPointer<FakePipe> pipe = w.pipe;
    w.window->close();
    ASSERT_EQ(geometry.count(), 1);
    // Qt's restore functions return false for data they cannot read, so a second main window shows
    // that both byte arrays are usable. It gets a toolbar of the same kind first, because
    // restoreState() puts back toolbars that already exist. The 0 is the state's version, which
    // has to match the one it was saved with.
    QMainWindow probe;
    EXPECT_TRUE(probe.restoreGeometry(geometry.at(0).at(0).toByteArray()));
    probe.addToolBar(new ImageToolbar("Image Controls", &probe));
    EXPECT_TRUE(probe.restoreState(geometry.at(0).at(1).toByteArray(), 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.window.isNull(); }, 20000));
    EXPECT_TRUE(pipe.isNull()); // owned by the window
}

TEST(ImageWindowLifetime, EndOfThePipeClosesTheWindow) {
    Window w;
    QSignalSpy geometry(w.window.data(), &ImageWindow::frame_geometry_when_closing);
    emit w.pipe->closed();
    // Closing defers the deletion to the event loop, so the window goes away after the emission
    // has returned and not in the middle of it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.window.isNull(); }, 20000));
    EXPECT_EQ(geometry.count(), 1);
}

// Against the fake library: a disconnection ends the pipe thread, which
// closes the window; the window's end then joins the thread.
TEST(ImageWindowLifetime, DisconnectClosesTheWindowAndLeavesNoThread) {
    fake_tdc::reset();
    qRegisterMetaType<pData>("pData");
    const int handle = zk_tdc_init_inifile("fake.ini");
    PipeImage2dParamsPOD pod;
    pod.xsize = 16;
    pod.ysize = 16;
    QPointer<PipeImage2d> pipe = new PipeImage2d(handle, PipeImage2dParams(pod));
    AnsweringFileDialogs dialogs;
    QPointer<ImageWindow> window = new ImageWindow("Image", pipe, 16, 16, 0, &dialogs);
    QSignalSpy drawn(window.data(), &ImageWindow::after_draw_ready);
    window->show();
    pipe->start();
    for (int i = 1; i <= 3; ++i) {
        // The device ends a measurement on its own thread; start the next
        // one once it has.
        ASSERT_TRUE(QTest::qWaitFor([&] { return zk_tdc_start_measure2(handle, 1000) == 0; }, 20000));
        // Waits for the i-th image before the measurement is completed, so three images have gone
        // through the window and its thread before the disconnection.
        ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.count() >= i; }, 20000));
        fake_tdc::complete(handle, 1);
    }
    // The library is closed while window and pipe are still running, which is the disconnection
    // itself. From here on the test just waits; it closes nothing.
    ASSERT_EQ(zk_tdc_deinit2(handle), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 20000));
    EXPECT_TRUE(pipe.isNull());
    int closes = 0;
    // Adds one for each matching call. Exactly one shows that the pipe was closed, and not twice,
    // although both the end of the thread and the end of the window lead there.
    for (const auto& call : fake_tdc::calls()) closes += call.name == "zk_pipe_close2";
    EXPECT_EQ(closes, 1);
    fake_tdc::reset();
}

TEST(ImageWindowLifetime, ClosingWhileImagesArriveJoinsThePipeThread) {
    fake_tdc::reset();
    qRegisterMetaType<pData>("pData");
    const int handle = zk_tdc_init_inifile("fake.ini");
    PipeImage2dParamsPOD pod;
    pod.xsize = 64;
    pod.ysize = 64;
    QPointer<PipeImage2d> pipe = new PipeImage2d(handle, PipeImage2dParams(pod));
    AnsweringFileDialogs dialogs;
    QPointer<ImageWindow> window = new ImageWindow("Image", pipe, 64, 64, 0, &dialogs);
    window->show();
    pipe->start();
    ASSERT_EQ(zk_tdc_start_measure2(handle, 1000), 0);
    // Closes without waiting for an image, so the thread may be anywhere in its work: before the
    // first fill, in it, or with a signal still queued for the window.
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 20000));
    EXPECT_TRUE(pipe.isNull());
    // Released after window and pipe are gone, the reverse of the order in the disconnection test.
    ASSERT_EQ(zk_tdc_deinit2(handle), 0);
    fake_tdc::reset();
}

} // namespace

// The shortening rule of one-line texts, judged by its oracle over random
// paths and messages at random widths, and the cases the program's users
// met, as a table.
#include "ShortenedTextCases.h"
#include "utilities/ShortenedText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include <cstdlib>
#include <string>

namespace {

using namespace shortened_text_cases;

// The lambda holds its own copy of the metrics, so the returned function outlives this call. It
// reads the application's font, so a QApplication must exist.
TextWidth font_width() {
    const QFontMetrics metrics(QApplication::font());
    return [metrics](const QString& text) { return metrics.horizontalAdvance(text); };
}

TEST(ShortenedText, keeps_every_word_and_number_whole_at_every_width) {
    // Fixed, so a failure can be repeated. A case depends on the ones drawn before it: to reach
    // case i, run the generator from this seed with the same measure.
    const uint32_t seed = 20240517;
    const struct {
        const char* what;
        TextWidth width;
    } measures[] = {{"the application font", font_width()}, {"a synthetic font", synthetic_width}};
    for (const auto& measure : measures) {
        Generator generator(seed);
        for (int i = 0; i < 4000; ++i) {
            const Case c = generator.next(measure.width);
            const QString shown = shortened_text(c.text, c.path, c.room, measure.width);
            // judge returns an empty string when the shown text keeps the rule, otherwise what is
            // broken.
            const std::string broken = judge(c, shown, measure.width);
            ASSERT_EQ(broken, "") << measure.what << ", seed " << seed << ", case " << i << ": " << describe(c);
        }
    }
}

// The lines as the program wrote them when the issue was found.
TEST(ShortenedText, export_lines_keep_their_words_numbers_and_file_name) {
    // The failure message holds this path twice, and both places must be shortened alike.
    const QString deep = "/home/operator/measurements/2024-05-17/campaign-eleven/detector-b/run-0042/out/short.tif";
    const QString failed = "TIFF export to " + deep + " failed: Unable to open TIFF file for writing: " + deep +
                           ": Permission denied";
    const QString cancelled = "TIFF export to " + deep + " cancelled after 22350 of 32767 pages.";
    // The rooms in the table are in this measure's units, so the expected texts do not depend on
    // the fonts installed.
    const TextWidth width = synthetic_width;
    const struct {
        const char* what;
        QString text;
        int room;
        QString shown;
    } table[] = {
        {"failed, the path's middle goes at its separators", failed, 800,
         "TIFF export to /home/…/out/short.tif failed: Unable to open TIFF file for writing: /home/…/out/short.tif: "
         "Permission denied"},
        {"failed, narrow: the folders go, the name and every word stay", failed, 672,
         "TIFF export to …/short.tif failed: Unable to open TIFF file for writing: …/short.tif: Permission denied"},
        {"cancelled: the count stays whole", cancelled, 403,
         "TIFF export to …/short.tif cancelled after 22350 of 32767 pages."},
        {"a short path shows whole", "Done: 2 pages written to /data/out/short.tif", 400,
         "Done: 2 pages written to /data/out/short.tif"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // The last row's text does not contain this path; it fits its room and must come back
        // unchanged.
        const QString shown = shortened_text(row.text, deep, row.room, width);
        EXPECT_EQ(shown.toStdString(), row.shown.toStdString());
        // The oracle judges the table's rows too, so the expected texts and the rule of the random
        // test cannot drift apart.
        EXPECT_EQ(judge({row.text, deep, row.room}, shown, width), "");
    }
}

} // namespace

// The long run of the shortening rule's test: N random texts (paths and
// messages at random widths) from a seed, each shortened and judged by the
// test's own oracle, with the application font and the synthetic one. Not a
// test: run it by hand, e.g. `shortened_text_run 1000000 7`. A failure
// prints its seed, case number and case (ready for the test's table) and
// ends the run with status 1. The table row is judged in the test with the
// synthetic width; a failure with the application font needs its room
// adjusted.
#include "gui/utilities/ShortenedTextCases.h"

#include "utilities/ShortenedText.h"

#include <QApplication>
#include <QFontMetrics>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace shortened_text_cases;

// The text as a C++ literal for the test's table: quotes and backslashes
// escaped, the ellipsis spelled out.
std::string literal(const QString& text) {
    std::string out = "\"";
    for (const QChar c : text) {
        if (c == ellipsis)
            out += "…";
        else if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += std::string("\\") + char(c.unicode());
        else
            out += QString(c).toStdString();
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <cases> <seed>\n", argv[0]);
        return 2;
    }
    const long long cases = std::atoll(argv[1]);
    const auto seed = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The application font of the test (Qt's default on the offscreen
    // platform), so that a failing seed reproduces there.
    QApplication app(argc, argv);
    const QFontMetrics metrics(QApplication::font());
    const struct {
        const char* what;
        TextWidth width;
    } measures[] = {
        {"the application font", [&metrics](const QString& text) { return metrics.horizontalAdvance(text); }},
        {"a synthetic font", synthetic_width}};
    const auto began = std::chrono::steady_clock::now();
    for (const auto& measure : measures) {
        Generator generator(seed);
        for (long long i = 0; i < cases; ++i) {
            const Case c = generator.next(measure.width);
            const QString shown = shortened_text(c.text, c.path, c.room, measure.width);
            const std::string broken = judge(c, shown, measure.width);
            if (broken.empty()) continue;
            std::printf("FAILED with %s, seed %u, case %lld: %s\n  %s\n", measure.what, seed, i, describe(c).c_str(),
                        broken.c_str());
            std::printf("  as a table row: {\"seed %u case %lld\", %s, %s, %d, %s}\n", seed, i,
                        literal(c.text).c_str(), literal(c.path).c_str(), c.room, literal(shown).c_str());
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%lld cases from seed %u kept the rule with both measures in %.1f s\n", cases, seed, seconds);
    return 0;
}

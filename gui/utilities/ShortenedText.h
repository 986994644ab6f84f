#pragma once
// One rule for every one-line text that may be too wide for its place (an
// export's end line, a progress dialog's label): a path in the text gives up
// its middle at its separators, then the whole path, and only then do whole
// words of the message go from its middle. A word or a number is never cut;
// an ellipsis stands for each part that went.

#include <QString>

#include <functional>

// The width of a text in pixels, as the place that shows it measures it.
using TextWidth = std::function<int(const QString&)>;

// The text as it fits into room pixels; the text itself when it fits.
// Every occurrence of path (none when empty) is shortened alike. An empty
// text when not even the ellipsis fits.
QString shortened_text(const QString& text, const QString& path, int room, const TextWidth& width);

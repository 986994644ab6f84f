/*
 * Turns a run's notes and start outcomes into readable text. The outcomes first give each segment
 * its heading; one walk over the notes then counts lines at each Begin note, and that count picks
 * the heading of the same segment. Tokens gather until their line ends, when they are written out
 * and cleared for the next.
 */
#include "Transcript.h"

#include <algorithm>

namespace start_slices {
namespace {

using Kind = ClientRecorder::Kind;

// A line is cut only above twice this: of 250 tokens the first 100 and the last 100 stay, with
// "(50 more)" between them.
constexpr size_t kTokensAtAnEnd = 100;

const char* token(Kind kind) {
    switch (kind) {
    case Kind::Measurement: return "M";
    case Kind::End: return "E";
    case Kind::Statistics: return "S";
    case Kind::Tick: return "T";
    default: return "?";
    }
}

const char* yes(bool b) { return b ? "yes" : "no"; }

// What the client's calls for a start returned.
std::string outcome_text(const StartOutcome& s) {
    std::string text = " (set " + std::to_string(s.set_result) + ", idle before " + yes(s.idle_before) + ", start " +
                       std::to_string(s.start_result);
    if (s.retried) text += ", again " + std::to_string(s.retry_result);
    if (s.interrupted) text += ", interrupt " + std::to_string(s.interrupt_result);
    if (s.forced) text += ", the runner interrupted it";
    return text + ", idle after " + yes(s.idle_after) + ")";
}

// The name of each segment's line.
std::vector<std::string> line_names(const std::vector<StartOutcome>& starts) {
    std::vector<std::string> names{"before the first start:"};
    for (size_t k = 0; k < starts.size(); ++k) {
        const StartOutcome& s = starts[k];
        // A start never made keeps the default segment 0 and would overwrite the heading of the
        // notes before the first start.
        if (!s.made) continue;
        const std::string name = "start " + std::to_string(k);
        // Only ever grows, so headings already set stay; without a retry, retry_segment is 0 by
        // default and adds nothing.
        names.resize(std::max(names.size(), std::max(s.segment, s.retry_segment) + 1));
        names[s.segment] = name + (s.start_result == 0 ? "" : " refused") + outcome_text(s) + ":";
        if (s.retried) names[s.retry_segment] = name + " made again by the main thread:";
    }
    return names;
}

} // namespace

std::string transcript(const std::vector<ClientRecorder::Note>& notes, const std::vector<StartOutcome>& starts) {
    const std::vector<std::string> names = line_names(starts);
    std::string text;
    size_t line = 0;
    std::vector<std::string> tokens;
    size_t events = 0;
    // A line keeps its first and last tokens.
    auto end_line = [&] {
        if (events > 0) tokens.push_back(std::to_string(events) + "e");
        events = 0;
        for (size_t k = 0; k < tokens.size(); ++k) {
            if (tokens.size() > 2 * kTokensAtAnEnd && k == kTokensAtAnEnd) {
                text += " ... (" + std::to_string(tokens.size() - 2 * kTokensAtAnEnd) + " more) ...";
                // Jumps to the first of the last tokens, which this same pass still writes.
                k = tokens.size() - kTokensAtAnEnd;
            }
            text += " " + tokens[k];
        }
        tokens.clear();
    };
    text = names[0];
    for (const ClientRecorder::Note& n : notes) {
        if (ClientRecorder::is_event(n.kind)) {
            ++events;
            continue;
        }
        // Any other note ends a row of events, so their count goes in before that note's own
        // token.
        if (events > 0) tokens.push_back(std::to_string(events) + "e");
        events = 0;
        if (n.kind == Kind::Begin) {
            end_line();
            ++line;
            text += "\n" + (line < names.size() ? names[line] : "segment " + std::to_string(line) + ":");
        } else if (n.kind == Kind::Completion) {
            tokens.push_back("C" + std::to_string(n.reason));
        } else {
            tokens.push_back(token(n.kind));
        }
    }
    end_line();
    return text + "\n";
}

} // namespace start_slices

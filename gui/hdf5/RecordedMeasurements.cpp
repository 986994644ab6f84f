#include "hdf5/RecordedMeasurements.h"

QString lost_measurements_text(uint64_t finished, uint64_t recorded) {
    if (recorded >= finished) return QString();
    const uint64_t lost = finished - recorded;
    return QStringLiteral(
               "Measurements finished while recording: %1\nMeasurements in the file: %2\n"
               "The frames of %3 %4 did not reach the file.")
        .arg(finished)
        .arg(recorded)
        .arg(lost)
        .arg(lost == 1 ? QStringLiteral("measurement") : QStringLiteral("measurements"));
}

QString unwritten_frames_text(uint64_t frames) {
    if (frames == 0) return QString();
    return frames == 1
               ? QStringLiteral("The stop was cut short: 1 frame that was waiting was not written.")
               : QStringLiteral("The stop was cut short: %1 frames that were waiting were not written.").arg(frames);
}

/*
 * Maps the requested processing, the detector kind and the word width to one loop and the
 * processing number it reports. Data processing one is tried first; a request it cannot serve
 * falls through to the choice by detector kind, which can also be asked directly once a set-up has
 * failed. The functions keep no state and touch nothing but the log.
 */
#include "dp/ProcessingChoice.h"

#include "core/Log1.h"
#include "vocabulary/words/DetectorKinds.h"

namespace dp {

std::optional<ProcessingChoice> choose_processing(int dp_type, int device_type, unsigned total_bits) {
    if (dp_type == kProcessingOne) {
        if (total_bits == 32) return ProcessingChoice{Loop::Unpacker32, kProcessingOne};
        if (total_bits == 64) return ProcessingChoice{Loop::Unpacker64, kProcessingOne};
        log1().log_ee("total bit length is not 64 nor 32\n");
        log_processing_one_failure("dp::InitError with unknown reason\n");
    }
    // Reached also after the failure logged above. With type 1, 48 bits and a 2DDLDHR device the
    // width error is logged here and again in the older choice, and the result is none.
    return choose_older_loop(dp_type, device_type, total_bits);
}

void log_processing_one_failure(const char* text) {
    // The text is passed as an argument, not as the format, so a percent sign in an exception's
    // message is printed as it stands.
    log1().log_ii("%s", text);
    log1().log_ii("could not activate data processing one\n");
}

std::optional<ProcessingChoice> choose_older_loop(int dp_type, int device_type, unsigned total_bits) {
    switch (device_type) {
    case vocabulary::kDevType2DDLD:
    case vocabulary::kDevType8SDLD:
    case vocabulary::kDevType4QDLD:
        if (dp_type == kProcessingTwo) {
            log1().log_ii("data processing 2 activated\n");
            return ProcessingChoice{Loop::SecondGeneration, kProcessingTwo};
        }
        // Any other type, a failed data processing one included, takes data processing zero below.
        break;
    // The requested type is not looked at for this kind: asking for 2 still gives this loop,
    // reported as processing zero.
    case vocabulary::kDevTypeSRM: return ProcessingChoice{Loop::Srm, kProcessingZero};
    case vocabulary::kDevTypeCounter1: return ProcessingChoice{Loop::Counter1, kProcessingZero};
    case vocabulary::kDevType2DDLDHR:
        if (total_bits == 64) return ProcessingChoice{Loop::Dld2HR64, kProcessingZero};
        if (total_bits == 32) return ProcessingChoice{Loop::Dld2HR32, kProcessingZero};
        log1().log_ee("total bit length is not 64 nor 32\n");
        return std::nullopt;
    default: break;
    }
    log1().log_ii("data processing zero activated\n");
    return ProcessingChoice{Loop::Zero, kProcessingZero};
}

} // namespace dp

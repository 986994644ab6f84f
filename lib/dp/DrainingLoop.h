#pragma once

#include "dp/iProcessingHost.h"

namespace dp {

// What the older loops' place holds until their own event handling exists:
// it drains the byte pipe, drops the events and ends measurements at their
// end signs. Set up (sign table, word width) at construction, while the
// device still waits for the activation report.
class DrainingLoop {
public:
    DrainingLoop(iProcessingHost& host, bool wide_words);
    // Until the producer reports closed.
    void run();

private:
    struct SignAction {
        bool ends_measurement = false;
        // Words after the sign that are payload, not signs.
        int payload_words = 0;
    };
    template <class Word>
    class EndSignScanner;

    iProcessingHost& host_;
    bool wide_;
    SignAction signs_[16];
};

} // namespace dp

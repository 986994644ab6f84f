#pragma once

#include <memory>

#include "dp/iProcessingHost.h"

namespace dp {

// Data processing one: the stream unpacker drives the processing chain with
// the device's words until the byte pipe closes.
class ProcessingOne {
public:
    virtual ~ProcessingOne() = default;
    // Until the producer reports closed.
    virtual void run() = 0;
};

// Builds the control-sign table, the data-sign acceptor, the chain and the
// unpacker, in this order, for the word width of the input format. Throws
// dp::InitError (or another exception) when the device's stream cannot be
// decoded this way; what was built is destroyed again.
std::unique_ptr<ProcessingOne> set_up_processing_one(iProcessingHost& host, bool wide_words);

} // namespace dp

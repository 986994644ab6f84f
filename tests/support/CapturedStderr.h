#pragma once

#include "support/CapturedOutput.h"

// Standard error, captured while the object lives.
class CapturedStderr : public CapturedOutput {
public:
    CapturedStderr() : CapturedOutput(stderr, STDERR_FILENO) {}
};

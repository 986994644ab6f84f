#pragma once

#include "support/CapturedOutput.h"

// Standard output, captured while the object lives.
class CapturedStdout : public CapturedOutput {
public:
    CapturedStdout() : CapturedOutput(stdout, STDOUT_FILENO) {}
};

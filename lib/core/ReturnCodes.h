#pragma once

// Codes the C interface returns directly, without an exception behind them.
constexpr int kNotReady = -11;
constexpr int kFormatUndefined = -50;
constexpr int kBadArguments = -51;
constexpr int kNotImplemented = -9000;

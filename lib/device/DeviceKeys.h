#pragma once

#include "config/ConfigKeys.h"

namespace device {

// The keys the device layer reads straight from the configuration (the
// typed view does not know them), each named once. A key whose default more
// than one place needs (the read and the records it fills) carries it here,
// as config::Key; the others keep their default at their one read. The
// floors above take a key from here when they read it too.
namespace keys {

inline constexpr const char* kReaderPipeSize = "control:ReaderPipeSize";
inline constexpr const char* kExportI2c = "control:export_i2c";
inline constexpr const char* kExportRAdj = "control:export_RAdj";
inline constexpr const char* kExportChannelShifts = "control:export_ChannelShifts";
inline constexpr const char* kExportRWValues = "control:export_RWValues";

inline constexpr const char* kConversionGain = "CMOS:ConversionGain";
inline constexpr const char* kMeasurementCounter = "firmware_features:measurement_counter";

inline constexpr const char* kTimeBinCorr = "TDC:TimeBinCorr";
inline constexpr const char* kPulseIdToStream = "TDC:PulseIdToStream";
inline constexpr const char* kPulseIdLatency = "TDC:PulseIdLatency";
inline constexpr const char* kChannelDuplication = "TDC:ChannelDuplication";

inline constexpr config::Key<int> kSimulStartCount{"TDC:SimulStartCount", 0};
inline constexpr config::Key<int> kSimulStartPeriod{"TDC:SimulStartPeriod", 18};
inline constexpr config::Key<int> kSimulStartDelay{"TDC:SimulStartDelay", 2};
inline constexpr config::Key<int> kSimulTrainCount{"TDC:SimulTrainCount", 0};
inline constexpr config::Key<int> kSimulTrainPeriod{"TDC:SimulTrainPeriod", 48000};
inline constexpr config::Key<int> kSimulStartMask{"TDC:SimulStartMask", -1};

inline constexpr const char* kI2c = "I2C:I2C";
inline constexpr const char* kDividerModuleAddress = "I2C:DividerModuleAddress";
inline constexpr const char* kDividerFactor = "I2C:DividerFactor";
inline constexpr const char* kStartStopRuleModuleAddress = "I2C:StartStopRuleModuleAddress";
inline constexpr const char* kResCount = "I2C:ResCount";
// Resistor <n>: prefix + n + one of the field suffixes below; a burst value
// b reads prefix + n + kResBurstSuffix + b.
inline constexpr const char* kResPrefix = "I2C:Res";
inline constexpr const char* kResAddressSuffix = "Address";
inline constexpr const char* kResTypeSuffix = "Type";
inline constexpr const char* kResValue0Suffix = "Value0";
inline constexpr const char* kResValue1Suffix = "Value1";
inline constexpr const char* kResBurstSuffix = "Burst";

// Quadrants in use, one bit each; all four by default.
inline constexpr config::Key<int> kQMask{"DLD:QMask", 15};

// A delay-line window is read as prefix + field name: the single window
// under kDldWindowPrefix, quadrant q under shared_keys::kQuadrantPrefix + q
// + shared_keys::kQuadrantSeparator (vocabulary/words/SharedKeys.h).
inline constexpr const char* kDldWindowPrefix = "DLD:";
inline constexpr const char* kWindowTimeout = "Timeout";
inline constexpr const char* kWindowTimeDif1Min = "TimeDif1Min";
inline constexpr const char* kWindowTimeDif1Max = "TimeDif1Max";
inline constexpr const char* kWindowTimeDif2Min = "TimeDif2Min";
inline constexpr const char* kWindowTimeDif2Max = "TimeDif2Max";
inline constexpr const char* kWindowSumDifMin = "SumDifMin";
inline constexpr const char* kWindowSumDifMax = "SumDifMax";

} // namespace keys

} // namespace device

/*
 * Holds compile-time constants that pair a configuration key with the value to use when the key
 * gives none. The type parameter of Key tells which conversion fits, so type and fallback travel
 * together to the reader. Names have the form section:key, the same form in which
 * ConfigLineConfiguration stores its entries, and the nested namespaces follow the sections.
 * Entries that are plain texts carry just the name: whoever reads them chooses the type and the
 * default.
 */
#pragma once

#include <cstdint>

// The keys the typed view reads, each with the default the view gives it.
// Whoever reads one of these keys elsewhere (fresh, at a measurement start)
// takes the name, and where it agrees the default, from here, so a renamed
// key or changed default cannot drift apart between readers.
namespace config {

// A key and the typed view's default for it.
template <typename T>
struct Key {
    // Points to a string literal in every constant below, so it stays valid for the whole run and
    // needs no owner.
    const char* name;
    // For const char* the fallback is a literal too. parse_value has no receiver of that type, so
    // a generic reader takes such a key as std::string and converts the fallback.
    T fallback;
};

namespace keys {

namespace tdc {
inline constexpr Key<bool> kReferenceMeasurement{"TDC:ReferenceMeasurement", false};
inline constexpr const char* kReferenceChannel = "TDC:ReferenceChannel";
inline constexpr Key<bool> kChronoStack{"TDC:ChronoStack", false};
inline constexpr Key<int> kChronoDepth{"TDC:ChronoDepth", 0};
inline constexpr Key<int> kBurstValue{"TDC:BurstValue", 0};
inline constexpr Key<int> kBurstShift{"TDC:BurstShift", 0};
inline constexpr Key<int> kBurstMaxPeriod{"TDC:BurstMaxPeriod", 500};
inline constexpr Key<bool> kExtGpxStart{"TDC:Ext_Gpx_Start", false};
inline constexpr Key<bool> kStartCounter{"TDC:StartCounter", false};
// A lower-case x in the text selects base 16, so "0x11" is 17 while "11" is eleven. The fallback
// sets bit 0 alone.
inline constexpr Key<std::int64_t> kSubdeviceMask{"TDC:SubdeviceMask", 1};
inline constexpr Key<bool> kTTLInputs{"TDC:TTL_Inputs", false};
inline constexpr Key<bool> kDataFlowOff{"TDC:Data_Flow_Off", false};
inline constexpr Key<const char*> kFirmware{"TDC:firmware", ""};
inline constexpr Key<const char*> kSimulationDataFile{"TDC:SimulationDataFile", "sim_input.txt"};
inline constexpr Key<const char*> kBulkDataFile{"TDC:BulkDataFile", "bulk.txt"};
inline constexpr Key<bool> kQuietMode{"TDC:QuietMode", false};
// True by default, so the wording of the text matters: with OptionalResultWithDef, "off" or
// "false" does not convert and leaves this true. N, n, no, NO and 0 are the words that clear it.
inline constexpr Key<bool> kResolutionAdjust{"TDC:ResolutionAdjust", true};
inline constexpr Key<int> kRDFormat{"TDC:RD_Format", 4};
inline constexpr Key<int> kStartOff1{"TDC:StartOff1", 1242};
inline constexpr Key<int> kRefClkDiv{"TDC:RefClkDiv", 7};
inline constexpr Key<int> kHSDiv{"TDC:HSDiv", 180};
inline constexpr Key<int> kMSet{"TDC:MSet", 6};
inline constexpr Key<int> kMChMask{"TDC:MChMask", 0};
// With -1 as fallback, a configured 0 stays distinguishable from a missing key, which a fallback
// of 0 would not allow.
inline constexpr Key<int> kAluTimeout{"TDC:AluTimeout", -1};
inline constexpr Key<int> kRstTimeout{"TDC:RstTimeout", -1};
inline constexpr Key<int> kStartTimer{"TDC:StartTimer", 512};
inline constexpr Key<bool> kExtendedTimeRange{"TDC:ExtendedTimeRange", false};
inline constexpr Key<bool> kMeasurementToStartSync{"TDC:Measurement_to_Start_Sync", false};
// Three keys with different fallbacks, 7000, 10000 and 20000, and no fourth for GpxModeM; a reader
// that chooses by GPX mode has to settle that case itself.
inline constexpr Key<int> kSeparationNumberI{"TDC:SeparationNumber_I", 7000};
inline constexpr Key<int> kSeparationNumberG{"TDC:SeparationNumber_G", 10000};
inline constexpr Key<int> kSeparationNumberR{"TDC:SeparationNumber_R", 20000};
inline constexpr Key<int> kSeparationTimer{"TDC:SeparationTimer", 100};
inline constexpr Key<int> kStartPeriod{"TDC:StartPeriod", 0};
inline constexpr Key<int> kStartStopRule{"TDC:StartStopRule", 0};
inline constexpr Key<int> kCommonShift{"TDC:CommonShift", 0};
inline constexpr Key<int> kSoftTimeBinning{"TDC:SoftTimeBinning", 1};
inline constexpr Key<bool> kStartFallingEdge{"TDC:Start_Falling_Edge", false};
inline constexpr Key<int> kStartDivider{"TDC:Start_Divider", 0};
inline constexpr Key<int> kModulo{"TDC:Modulo", -1};
inline constexpr Key<bool> kNewSigns{"TDC:NewSigns", false};
inline constexpr Key<int> kNBytes{"TDC:nBytes", 4};
inline constexpr Key<int> kTimeTag{"TDC:TimeTag", 0};
inline constexpr Key<bool> kMillisecondsToFlow{"TDC:Milliseconds_to_flow", false};
inline constexpr Key<bool> kStatisticsToFlow{"TDC:Statistics_to_flow", false};
// The fallback sets the low 32 bits and is the positive number 4294967295 in 64 bits. With int as
// the type it would not compile, since brace initialisation refuses a constant that does not fit.
inline constexpr Key<std::int64_t> kStopRisingEdgeMask{"TDC:Stop_Rising_Edge_Mask", 0xFFFFFFFF};
inline constexpr Key<std::int64_t> kStopFallingEdgeMask{"TDC:Stop_Falling_Edge_Mask", 0};
inline constexpr Key<unsigned int> kSubdevToChannelStride{"TDC:SubdevToChannelStride", 0u};
inline constexpr const char* kGPXMode = "TDC:GPX_Mode";
inline constexpr const char* kGpxCount = "TDC:GpxCount";
inline constexpr const char* kOneGpx = "TDC:One_Gpx";
// Start and stop are separate keys, so configuring one leaves the other at its fallback: RDN1Start
// set to 3 alone gives the pair 3 and 4. Look at both when changing either fallback.
inline constexpr Key<int> kRDN1Start{"TDC:RDN1Start", 2};
inline constexpr Key<int> kRDN1Stop{"TDC:RDN1Stop", 4};
inline constexpr Key<int> kRDN2Start{"TDC:RDN2Start", 2};
inline constexpr Key<int> kRDN2Stop{"TDC:RDN2Stop", 4};
inline constexpr Key<int> kWRN1Start{"TDC:WRN1Start", 2};
inline constexpr Key<int> kWRN1Stop{"TDC:WRN1Stop", 3};
inline constexpr Key<int> kWRN2Start{"TDC:WRN2Start", 2};
inline constexpr Key<int> kWRN2Stop{"TDC:WRN2Stop", 3};
inline constexpr const char* kRAdj = "TDC:R_Adj";
inline constexpr const char* kCh = "TDC:ch";
inline constexpr const char* kChmask = "TDC:chmask";
} // namespace tdc

namespace device {
inline constexpr Key<const char*> kPackageSn{"device:package_sn", ""};
inline constexpr Key<const char*> kSn{"device:sn", ""};
inline constexpr Key<int> kDevCount{"device:dev_count", 0};
inline constexpr Key<int> kDevClass{"device:dev_class", 1};
inline constexpr Key<bool> kEepromConf{"device:eeprom_conf", false};
inline constexpr const char* kDetType = "device:det_type";
} // namespace device

namespace control {
inline constexpr Key<bool> kExtTrigger{"control:ext_trigger", false};
inline constexpr Key<int> kIterations{"control:iterations", 1};
inline constexpr Key<int> kCounterRead{"control:counter_read", 0};
inline constexpr Key<int> kDebugLevel{"control:DebugLevel", 0};
inline constexpr Key<bool> kSimulation{"control:Simulation", false};
inline constexpr Key<bool> kSaveBulk{"control:SaveBulk", false};
inline constexpr Key<int> kDpType{"control:dpType", 0};
inline constexpr Key<bool> kKeepOpen{"control:keep_open", false};
// Independent of control:DebugLevel: setting one of the two keys leaves the other as it was.
inline constexpr const char* kLog1Level = "control:Log1Level";
} // namespace control

namespace dld {
inline constexpr Key<int> kSDFormat{"DLD:SD_Format", 1};
inline constexpr Key<int> kHardwareBinningX{"DLD:HardwareBinningX", 1};
inline constexpr Key<int> kHardwareBinningY{"DLD:HardwareBinningY", 1};
inline constexpr Key<int> kHardwareBinningTime{"DLD:HardwareBinningTime", 1};
inline constexpr Key<bool> kX4DLD{"DLD:x4DLD", false};
inline constexpr Key<bool> kRawdataModeFallingEdgeWorkaround{"DLD:RawdataModeFallingEdgeWorkaround", false};
inline constexpr Key<bool> kAutoAdaptRmodeToGmode{"DLD:AutoAdaptRmodeToGmode", false};
inline constexpr Key<int> kMultiHitDepth{"DLD:MultiHitDepth", 2};
inline constexpr Key<int> kTimeout{"DLD:Timeout", 0};
inline constexpr Key<int> kHardwareModulo{"DLD:HardwareModulo", -1};
inline constexpr Key<int> kHardwareRoiOffsetX{"DLD:HardwareRoiOffsetX", 0};
inline constexpr Key<int> kHardwareRoiOffsetY{"DLD:HardwareRoiOffsetY", 0};
inline constexpr Key<int> kHardwareRoiOffsetTime{"DLD:HardwareRoiOffsetTime", 0};
inline constexpr Key<int> kHardwareRoiSizeX{"DLD:HardwareRoiSizeX", 0x8000};
inline constexpr Key<int> kHardwareRoiSizeY{"DLD:HardwareRoiSizeY", 0x8000};
// Unlike the X and Y sizes this falls back to -1, which a configured "0xFFFFFFFF" also produces,
// because hexadecimal texts fill the whole 32-bit pattern.
inline constexpr Key<int> kHardwareRoiSizeTime{"DLD:HardwareRoiSizeTime", -1};
// The four fallbacks are distinct, 0 to 3. Swapping channels takes two keys: TDCChannelForX1 set
// to 1 alone leaves X1 and X2 both on 1.
inline constexpr Key<int> kTDCChannelForX1{"DLD:TDCChannelForX1", 0};
inline constexpr Key<int> kTDCChannelForX2{"DLD:TDCChannelForX2", 1};
inline constexpr Key<int> kTDCChannelForY1{"DLD:TDCChannelForY1", 2};
inline constexpr Key<int> kTDCChannelForY2{"DLD:TDCChannelForY2", 3};
inline constexpr Key<int> kRawdataModeStartctrTolerance{"DLD:RawdataModeStartctrTolerance", 0};
inline constexpr Key<bool> kHardwareBinningOld{"DLD:HardwareBinningOld", false};
// Whole numbers may initialise a double here because these constants convert exactly. The bounds
// are uneven: -4096 to 4095 covers 8192 whole numbers, and -256 to 255 below covers 512.
inline constexpr Key<double> kTimeDif1Min{"DLD:TimeDif1Min", -4096};
inline constexpr Key<double> kTimeDif1Max{"DLD:TimeDif1Max", 4095};
inline constexpr Key<double> kTimeDif2Min{"DLD:TimeDif2Min", -4096};
inline constexpr Key<double> kTimeDif2Max{"DLD:TimeDif2Max", 4095};
inline constexpr Key<double> kSumDifMin{"DLD:SumDifMin", -256};
inline constexpr Key<double> kSumDifMax{"DLD:SumDifMax", 255};
// Doubles are parsed with a decimal point whatever the system locale is, so "0,5" gives 0 and
// "0.5" gives 0.5.
inline constexpr Key<double> kShiftX{"DLD:ShiftX", 0};
inline constexpr Key<double> kShiftY{"DLD:ShiftY", 0};
inline constexpr Key<double> kPixSizeX{"DLD:pix_size_x", 1.0};
inline constexpr Key<double> kPixSizeY{"DLD:pix_size_y", 1.0};
inline constexpr Key<std::int64_t> kDetSizeX{"DLD:det_size_x", 1};
inline constexpr Key<std::int64_t> kDetSizeY{"DLD:det_size_y", 1};
inline constexpr Key<std::int64_t> kDetSizeT{"DLD:det_size_t", 1};
inline constexpr const char* kStretchX = "DLD:StretchX";
inline constexpr const char* kStretchY = "DLD:StretchY";
inline constexpr Key<int> kRStrength{"DLD:RStrength", 0};
inline constexpr Key<double> kRFactor{"DLD:RFactor", 2.0};
// Differs from the key below only in the case of one letter and shares its default of 200000;
// change both together so that a converted file reads the same.
inline constexpr Key<double> kRMin{"DLD:RMin", 200000.0};
// The spelling ini files of the previous key scheme are converted to.
inline constexpr Key<double> kRMinConverted{"DLD:Rmin", 200000.0};
inline constexpr Key<double> kROffsetX{"DLD:ROffsetX", 0.0};
inline constexpr Key<double> kROffsetY{"DLD:ROffsetY", 0.0};
inline constexpr Key<double> kRotationPhi{"DLD:RotationPhi", 0.0};
inline constexpr Key<double> kRCut{"DLD:RCut", 200000.0};
inline constexpr Key<double> kStretchBoost{"DLD:StretchBoost", 1.0};
inline constexpr Key<double> kStretchBoostAsy{"DLD:StretchBoostAsy", 1.0};
// Each of the eight Stretch keys from here has an Offset key with the same ending further down,
// such as Stretch_Xo_45 and Offset_Xo_45, with fallbacks 1.0 and 0.0. A new ending needs an entry
// in both groups.
inline constexpr Key<double> kStretchXo0{"DLD:Stretch_Xo_0", 1.0};
inline constexpr Key<double> kStretchXu0{"DLD:Stretch_Xu_0", 1.0};
inline constexpr Key<double> kStretchYl0{"DLD:Stretch_Yl_0", 1.0};
inline constexpr Key<double> kStretchYr0{"DLD:Stretch_Yr_0", 1.0};
inline constexpr Key<double> kStretchXo45{"DLD:Stretch_Xo_45", 1.0};
inline constexpr Key<double> kStretchXu45{"DLD:Stretch_Xu_45", 1.0};
inline constexpr Key<double> kStretchYl45{"DLD:Stretch_Yl_45", 1.0};
inline constexpr Key<double> kStretchYr45{"DLD:Stretch_Yr_45", 1.0};
inline constexpr Key<double> kOffsetXo0{"DLD:Offset_Xo_0", 0.0};
inline constexpr Key<double> kOffsetXu0{"DLD:Offset_Xu_0", 0.0};
inline constexpr Key<double> kOffsetYl0{"DLD:Offset_Yl_0", 0.0};
inline constexpr Key<double> kOffsetYr0{"DLD:Offset_Yr_0", 0.0};
inline constexpr Key<double> kOffsetXo45{"DLD:Offset_Xo_45", 0.0};
inline constexpr Key<double> kOffsetXu45{"DLD:Offset_Xu_45", 0.0};
inline constexpr Key<double> kOffsetYl45{"DLD:Offset_Yl_45", 0.0};
inline constexpr Key<double> kOffsetYr45{"DLD:Offset_Yr_45", 0.0};
inline constexpr Key<double> kSmear{"DLD:Smear", 1.0};
inline constexpr const char* kStretchOld = "DLD:StretchOld";
} // namespace dld

namespace dca {
// No order between the two delays can be assumed: the fallbacks are 1600 here and 100 for
// DCA:MaxDelay, so a check that keeps this one below the other would reject the defaults.
inline constexpr Key<int> kSingleDelay{"DCA:SingleDelay", 1600};
inline constexpr Key<int> kMaxDelay{"DCA:MaxDelay", 100};
} // namespace dca

namespace flim {
// The three trigger edges are independent keys without a default here, so each reader must decide
// which edge a missing text stands for.
inline constexpr const char* kFrameTriggerEdge = "FLIM:FrameTriggerEdge";
inline constexpr const char* kLineTriggerEdge = "FLIM:LineTriggerEdge";
inline constexpr const char* kPixelTriggerEdge = "FLIM:PixelTriggerEdge";
inline constexpr Key<bool> kXYSwap{"FLIM:XY_Swap", false};
inline constexpr Key<bool> kBothWayScan{"FLIM:BothWayScan", false};
inline constexpr const char* kPixelTriggerMode = "FLIM:PixelTriggerMode";
} // namespace flim

namespace i2c {
inline constexpr Key<int> kClockDivider{"I2C:clock_divider", 95};
// The fallback may also be written "0x80" in the configuration; "80" without the prefix is decimal
// eighty and so another address.
inline constexpr Key<int> kHVModuleAddress{"I2C:HVModuleAddress", 128};
} // namespace i2c

namespace histograms {
inline constexpr Key<int> kTimeModulo{"histograms:time_modulo", 0};
inline constexpr Key<int> kTimeOffset{"histograms:time_offset", 0};
} // namespace histograms

namespace cmos {
// The reader also decides which iCMOSType a missing key yields.
inline constexpr const char* kCmosType = "CMOS:CmosType";
} // namespace cmos

} // namespace keys
} // namespace config

#pragma once

// The camera-head keys the drivers read straight from the configuration
// (the typed view does not know them). Each key is named once; the default
// stays at each read, since the heads do not all agree on it. The floors
// above take a key from here when they read it too.
namespace cam::keys {

inline constexpr const char* kBitMode = "CMOS:BitMode";
inline constexpr const char* kGsdlyOverride = "CMOS:GSDLY_Override";
inline constexpr const char* kBitTransferMode = "CMOS:BitTransferMode";
inline constexpr const char* kBitShift = "CMOS:BitShift";

inline constexpr const char* kCropLeftMargin = "CMOS:CropLeftMargin";
inline constexpr const char* kCropTopMargin = "CMOS:CropTopMargin";
inline constexpr const char* kMaxImageWidth = "CMOS:MaxImageWidth";
inline constexpr const char* kMaxImageHeight = "CMOS:MaxImageHeight";
inline constexpr const char* kXMin = "CMOS:x_min";
inline constexpr const char* kXMax = "CMOS:x_max";
inline constexpr const char* kYMin = "CMOS:y_min";
inline constexpr const char* kYMax = "CMOS:y_max";

inline constexpr const char* kShutterMode = "CMOS:ShutterMode";
inline constexpr const char* kSingleSlopeUs = "CMOS:SingleSlope_us";
inline constexpr const char* kDualSlopeUs = "CMOS:DualSlope_us";
inline constexpr const char* kTripleSlopeUs = "CMOS:TripleSlope_us";
inline constexpr const char* kFrameCount = "CMOS:FrameCount";
inline constexpr const char* kAnalogGain = "CMOS:AnalogGain";
inline constexpr const char* kDigitalGain = "CMOS:DigitalGain";
inline constexpr const char* kBlackOffset = "CMOS:BlackOffset";
inline constexpr const char* kBlackCalOffset = "CMOS:BlackCalOffset";
inline constexpr const char* kFanSpeed = "CMOS:FanSpeed";

inline constexpr const char* kSmootherShift = "CMOS:SmootherShift";
inline constexpr const char* kSmootherPixelMask = "CMOS:SmootherPixelMask";
inline constexpr const char* kSmootherShift2 = "CMOS:SmootherShift2";
inline constexpr const char* kSmootherPixelMask2 = "CMOS:SmootherPixelMask2";
inline constexpr const char* kConvolutionMask = "CMOS:ConvolutionMask";
inline constexpr const char* kWhitePixelMin = "CMOS:WhitePixelMin";
inline constexpr const char* kWhitePixelRelax = "CMOS:WhitePixelRelax";

inline constexpr const char* kBlobAlgo = "CMOS:BlobAlgo";
inline constexpr const char* kBlobRelax = "CMOS:BlobRelax";
inline constexpr const char* kBlobDataBetweenLines = "CMOS:BlobDataBetweenLines";
inline constexpr const char* kBlobDifMinTop = "CMOS:BlobDifMinTop";
inline constexpr const char* kBlobDifMinBottom = "CMOS:BlobDifMinBottom";
inline constexpr const char* kUnbinning = "CMOS:Unbinning";
inline constexpr const char* kZScaleFactor = "CMOS:ZScaleFactor";

// Register <address> of the IMX426 head: prefix + the decimal address.
inline constexpr const char* kRegPrefix = "CMOS:reg";
// A named IMX426 parameter: prefix + the parameter's name.
inline constexpr const char* kParamPrefix = "CMOS:";

} // namespace cam::keys

#pragma once
// Two-dimensional histograms of the blob positions of a recording: one per
// measurement, per frame, or one for a whole selection, built on demand.

#include "hdf5/HDF5InputFile.h"
#include "hdf5/TiffStackExport.h"
#include "image/Data.h"

#include <QString>

#include <cstdint>
#include <memory>

class QWidget;

struct HDF5EventHistoConfig {
    enum Grouping : int32_t { collapse_all = 1, separate_measurements = 2, separate_frames = 3 };
    enum Subset : int32_t { no_subset = 0, select_measurements = 1, select_frames = 2 };

    int32_t size_x = 0;
    int32_t size_y = 0;
    int32_t binning = 1;
    int32_t pixel_format = 0;
    int32_t grouping = collapse_all;
    int32_t subset = no_subset;
    int32_t meas_first = 0;
    int32_t meas_last = 0;
    int32_t frame_first = 0;
    int32_t frame_last = 0;

    // The number of histograms: 0 for an unknown grouping.
    int64_t nr_frames() const;
    uint64_t frame_bytes() const;
    uint64_t required_memory() const;
    // Reversed ranges become ascending.
    void normalise();
};

// Blob indices [first, end); empty when end <= first.
struct BlobRange {
    uint64_t first = 0;
    uint64_t end = 0;
};

BlobRange blob_range_of_measurement(HDF5InputFile& reader, uint64_t m);
BlobRange blob_range_of_frame(HDF5InputFile& reader, uint64_t f);
DataView build_event_histogram(HDF5InputFile& reader, const HDF5EventHistoConfig& config, BlobRange range);
DataView event_histogram_frame(HDF5InputFile& reader, const HDF5EventHistoConfig& config, int64_t i);
// x and y: 1-D Data of 16-bit values; h: a 2-D histogram.
void fill_event_histogram(const AbstractData& x, const AbstractData& y, AbstractData& h, int binning);
// Writes every histogram of the configuration as one page of a TIFF stack,
// under a modal progress dialog, telling the progress and how it ended as
// the image export does.
void hdf5_event_histo_to_tiff(const QString& file_name, const pHDF5InputFile& reader,
                              const HDF5EventHistoConfig& config, QWidget* parent,
                              const TiffExportStatus& status = {});

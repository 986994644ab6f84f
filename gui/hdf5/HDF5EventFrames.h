#pragma once
// Blob-position histograms of a recording as frames of a frame window: one
// per measurement, per frame, or one for a whole selection, each built from
// the file when it is selected.

#include "hdf5/HDF5EventHisto.h"
#include "hdf5/HDF5InputFile.h"
#include "image/AbstractImageFrames.h"

class HDF5EventFrames : public AbstractImageFrames {
    Q_OBJECT
public:
    // The configuration is copied with its ranges made ascending.
    HDF5EventFrames(pHDF5InputFile file, const HDF5EventHistoConfig& config, QObject* parent = nullptr);

    QSize frameSize() override;
    int nrFrames() override;

public slots:
    void setSelectedFrame(int index) override;

private:
    pHDF5InputFile file_;
    HDF5EventHistoConfig config_;
};

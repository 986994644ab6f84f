#pragma once
// Recordings for the viewer's tests, written into a temporary folder, and
// read-back of TIFF files.

#include "gui/hdf5_input/H5FileBuilder.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct RecordingContent {
    std::string comment;
    // "mapMeasToFrameIndex"; left out when empty.
    std::vector<uint32_t> meas_to_frame;
    // Stores the map as region records, which the reader refuses: no
    // measurement has known frame bounds.
    bool map_unreadable = false;
    // "frameInfo" records; each names the measurement the map gives it.
    uint32_t frames = 0;
    // "measROI"; left out when empty.
    std::vector<h5test::ROI> rois;
    // "blobs" and "mapMeasToBlobIndex"; left out when empty.
    std::vector<h5test::Blob> blobs;
    std::vector<uint64_t> meas_to_blob;
    // Raw 16-bit images of frames 0 .. images - 1 but those recorded without
    // one; every pixel of frame i's image holds image_value(i).
    uint32_t images = 0;
    std::vector<uint32_t> frames_without_image;
    // Frames whose image is declared but has no pixels stored: the reader
    // refuses to read it.
    std::vector<uint32_t> frames_with_unreadable_image;
    uint32_t width = 8;
    uint32_t height = 4;

    static uint16_t image_value(uint32_t i) { return uint16_t(100 + i); }

    uint32_t measurement_of(uint32_t frame) const {
        uint32_t m = 0;
        for (size_t i = 0; i < meas_to_frame.size(); ++i)
            if (meas_to_frame[i] <= frame) m = uint32_t(i);
        return m;
    }

    bool write(const std::string& path) const {
        h5test::H5FileBuilder b(path);
        if (!comment.empty()) b.root_attribute("UserComment", comment);
        if (!meas_to_frame.empty()) {
            if (map_unreadable) {
                std::vector<h5test::ROI> records;
                for (uint32_t start : meas_to_frame) records.push_back({start, 0, 0, 0});
                b.dataset("mapMeasToFrameIndex", HDF5Types::roi().getId(), {records.size()}, records.data());
            } else {
                b.map_meas_to_frame_index(meas_to_frame);
            }
        }
        if (frames > 0) {
            std::vector<h5test::FrameInfo> records;
            for (uint32_t f = 0; f < frames; ++f) records.push_back({f, measurement_of(f), 1000 * f, 0, 0});
            b.frame_info(records);
        }
        if (!rois.empty()) b.meas_roi(rois);
        if (!blobs.empty()) b.blobs(blobs);
        if (!meas_to_blob.empty()) b.map_meas_to_blob_index(meas_to_blob);
        const auto listed = [](const std::vector<uint32_t>& list, uint32_t i) {
            return std::find(list.begin(), list.end(), i) != list.end();
        };
        for (uint32_t i = 0; i < images; ++i) {
            if (listed(frames_without_image, i)) continue;
            if (listed(frames_with_unreadable_image, i))
                b.dataset(h5test::raw_image_name(i), H5T_STD_U16LE, {height, width}, nullptr);
            else
                b.image_u16(h5test::raw_image_name(i), width, height,
                            std::vector<uint16_t>(size_t(width) * height, image_value(i)));
        }
        return b.close();
    }
};

// A temporary folder for the files of one test.
class ViewerFiles : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    QString qpath(const std::string& name) const { return QString::fromStdString(path(name)); }

    std::string write(const std::string& name, const RecordingContent& content) {
        const std::string p = path(name);
        EXPECT_TRUE(content.write(p)) << p;
        return p;
    }

    QTemporaryDir dir_;
};

// tiffinfo's report of a file.
inline std::string tiffinfo(const QString& path) {
    QProcess process;
    process.start("tiffinfo", {path});
    if (!process.waitForFinished(120000)) {
        ADD_FAILURE() << "tiffinfo did not finish";
        return {};
    }
    return process.readAllStandardOutput().toStdString() + process.readAllStandardError().toStdString();
}

inline int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

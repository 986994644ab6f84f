#pragma once
// Writer of one recording file: root attributes, one-dimensional record
// datasets that grow by appended batches, and raw images.
// Used by one thread at a time.

#include "hdf5/HDF5Types.h"
#include "hdf5/OrderedCommitDriver.h"
#include "hdf5/RecordingLock.h"
#include "hdf5/WrittenFileWatch.h"

#include <H5Cpp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class HDF5OutputFile {
public:
    HDF5OutputFile() = default;
    ~HDF5OutputFile();
    HDF5OutputFile(const HDF5OutputFile&) = delete;
    HDF5OutputFile& operator=(const HDF5OutputFile&) = delete;

    // Creates (replaces) the file at path and writes the root attribute
    // "Date"; on failure the object stays without a file (is_open false).
    void create(const std::string& path);
    bool is_open() const { return file_ != nullptr; }

    // The results below are false (or a negative index) when HDF5 refused.
    bool set_root_attribute(const std::string& name, const std::string& text);

    // Creates an empty, growing record dataset and returns its index, in
    // creation order from 0; description null: no "Description" attribute.
    int create_dataset_uint32(const std::string& name, const char* description);
    int create_dataset_uint64(const std::string& name, const char* description);
    int create_dataset_frame_info(const std::string& name, const char* description);
    int create_dataset_roi(const std::string& name, const char* description);
    int create_dataset_blob(const std::string& name, const char* description);

    bool append(int index, const uint32_t* records, size_t count);
    bool append(int index, const uint64_t* records, size_t count);
    bool append(int index, const HDF5Types::FrameInfo* records, size_t count);
    bool append(int index, const HDF5Types::ROI* records, size_t count);
    bool append(int index, const HDF5Types::Blob* records, size_t count);

    // A fixed [height][width] contiguous dataset holding the whole image;
    // 0, or a negative value when it could not be written.
    int write_image(const std::string& name, unsigned width, unsigned height, const uint8_t* pixels);
    int write_image(const std::string& name, unsigned width, unsigned height, const uint16_t* pixels);

    // Hands everything HDF5 still holds (metadata, the file's end) to the
    // operating system: from here the file opens with all of it even when
    // the process dies before it closes the file, also in the middle of a
    // later flush. No fsync: the end of the machine is not covered.
    bool flush();

    void close_datasets();
    // false when HDF5 could not finish the file (its last data not written).
    // Whatever the writes give, HDF5 is done with the file afterwards.
    bool close();

    // Hands the memory HDF5 and the allocator keep after a closed file back
    // to the system; a recording of many frames leaves much of it.
    static void release_free_memory();

    // Why the file could not be created or the first failed write failed,
    // in the system's words (recording_file's when another recording or
    // program held the file, or it stopped being the recording's); empty
    // when nothing failed or no reason is known.
    std::string failure_reason() const;

    // Whether files are written through the journalled driver
    // (OrderedCommitDriver), which keeps a file killed in a flush whole:
    // built in where this HDF5's driver interface is supported.
    static bool journalled();
    // For tests: write through HDF5's own driver even where the journalled
    // one is built in, as a build without it does.
    static void use_hdf5_driver_for_tests(bool on);

    static constexpr hsize_t chunk_elements = 50000;
    // Room kept free on the disk (and below the process's file-size limit):
    // HDF5 1.10 cannot close a file once its last writes failed, so a write
    // that would eat into this room is refused before HDF5 sees it. Record
    // appends keep room for the metadata written at close; images keep room
    // besides for one more chunk of each record dataset, so that the records
    // buffered when the disk fills are still written.
    static constexpr uint64_t metadata_reserve = 1u << 20;
    static constexpr uint64_t image_reserve = 4u << 20;

private:
    bool has_room(uint64_t bytes, uint64_t reserve);
    // The file is still the recording's; otherwise the reason is noted.
    bool still_ours();
    int create_dataset(const std::string& name, const H5::DataType& type, const char* description);
    bool append_records(int index, const H5::DataType& type, const void* records, size_t count);
    int write_image(const std::string& name, unsigned width, unsigned height, const H5::PredType& type,
                    const void* pixels);

    std::string path_;
    // The error number of the failed create or the first failed write (the
    // file driver writes it while the file is open), and the close.
    OrderedCommitReport report_;
    // Held from before HDF5 creates (cuts) the file until it is closed.
    RecordingLock lock_;
    WrittenFileWatch watch_;
    std::unique_ptr<H5::H5File> file_;
    std::vector<std::shared_ptr<H5::DataSet>> datasets_;
    std::unique_ptr<H5::DataSpace> image_space_;
    unsigned image_width_ = 0, image_height_ = 0;
};

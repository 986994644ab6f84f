/*
 * Describes the record structs to HDF5 as compound types. The three accessors go through types(),
 * which builds the whole set on the first call and returns the same objects from then on.
 */
#include "hdf5/HDF5Types.h"

#include "hdf5/HDF5Lock.h"

#include <cstddef>

struct HDF5Types::Types {
    H5::CompType frame_info{sizeof(FrameInfo)};
    H5::CompType roi{sizeof(ROI)};
    H5::CompType blob{sizeof(Blob)};

    // Each member sits at its struct offset, so records can pass to HDF5 straight from memory.
    // FrameInfo's two padding bytes at offset 14 get no member.
    Types() {
        frame_info.insertMember("Idx", offsetof(FrameInfo, Idx), H5::PredType::NATIVE_UINT32);
        frame_info.insertMember("MeasIdx", offsetof(FrameInfo, MeasIdx), H5::PredType::NATIVE_UINT32);
        frame_info.insertMember("TimeStamp", offsetof(FrameInfo, TimeStamp), H5::PredType::NATIVE_UINT32);
        frame_info.insertMember("ADC", offsetof(FrameInfo, ADC), H5::PredType::NATIVE_UINT16);
        roi.insertMember("x", offsetof(ROI, x), H5::PredType::NATIVE_UINT32);
        roi.insertMember("y", offsetof(ROI, y), H5::PredType::NATIVE_UINT32);
        roi.insertMember("w", offsetof(ROI, w), H5::PredType::NATIVE_UINT32);
        roi.insertMember("h", offsetof(ROI, h), H5::PredType::NATIVE_UINT32);
        blob.insertMember("x", offsetof(Blob, x), H5::PredType::NATIVE_FLOAT);
        blob.insertMember("y", offsetof(Blob, y), H5::PredType::NATIVE_FLOAT);
        blob.insertMember("FrameIdx", offsetof(Blob, FrameIdx), H5::PredType::NATIVE_UINT32);
    }
    // The explicit closes run while the lock is held; the members' own destructors run only after
    // this body, when it is released.
    ~Types() {
        HDF5Lock lock;
        frame_info.close();
        roi.close();
        blob.close();
    }
};

// The types are built after HDF5 has started (building them starts it), so
// their exit-time destruction runs before the library's own clean-up.
const HDF5Types::Types& HDF5Types::types() {
    // Taken before the static is reached, so that the constructor's HDF5 calls run under it.
    HDF5Lock lock;
    static const Types t;
    return t;
}

const H5::CompType& HDF5Types::frame_info() { return types().frame_info; }
const H5::CompType& HDF5Types::roi() { return types().roi; }
const H5::CompType& HDF5Types::blob() { return types().blob; }

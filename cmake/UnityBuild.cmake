# Unity builds of what the project ships (ZK_UNITY_BUILD): each target's
# files compiled a batch at a time, so the standard, Qt and HDF5 headers are
# read once per batch instead of once per file. CI's gcc Release stage uses
# it, where it halves the build; an ordinary build compiles file by file and
# so keeps checking that each file includes what it uses.
#
# Files whose own helpers share a name with a neighbour's (constants and
# functions in anonymous namespaces), or whose classes keep members of an
# anonymous type (which gcc only accepts in the main file), are compiled on
# their own: zk_unity_build_exclusions() marks them once the targets exist.
# So are the program library's files that the recording check and the
# recorder benchmark link without the acquisition library: a batch would
# bring its other files' calls into it along with them.

option(ZK_UNITY_BUILD "Compile the shipped targets in unity batches" OFF)

function(zk_unity_build_exclusions)
  if(NOT ZK_UNITY_BUILD)
    return()
  endif()
  set(by_target
    zk_cam_objects lib/cam/CIMX426.cpp
    zk_device_objects lib/device/gpx/Gpx32Reg.cpp
    zk_device_objects lib/device/gpx/GpxBringUp.cpp
    zk_device_objects lib/device/fpga/FpgaProxy1.cpp
    zk_device_objects lib/device/fpga/FpgaProxy2.cpp
    zk_dp_objects lib/dp/hits/QuadHitAssembler.cpp
    zkDeviceClass450 modules/module45/Options45.cpp
    zkDeviceClass6010 modules/module601/sim/DetectorModel.cpp
    tessel_gui gui/hdf5/HDF5InputFile.cpp
    tessel_gui gui/hdf5/PanelHDF5InputTiffExport.cpp
    tessel_gui gui/image/Data.cpp
    tessel_gui gui/hdf5/HDF5Lock.cpp
    tessel_gui gui/hdf5/HDF5Types.cpp
    tessel_gui gui/hdf5/RecordingGaps.cpp
    tessel_gui gui/hdf5/RecordingWalk.cpp
    tessel_gui gui/hdf5/CommitOrder.cpp
    tessel_gui gui/hdf5/HDF5CamStream.cpp
    tessel_gui gui/hdf5/HDF5OutputFile.cpp
    tessel_gui gui/hdf5/OrderedCommitDriver.cpp
    tessel_gui gui/hdf5/OrderedFile.cpp
    data_path_benchmark benchmarks/data_path/quad_cases.cpp)
  while(by_target)
    list(POP_FRONT by_target target file)
    if(TARGET ${target})
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endwhile()
endfunction()

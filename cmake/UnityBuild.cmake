# Unity builds (ZK_UNITY_BUILD): each target's files compiled a batch at a
# time, so the standard, Qt, HDF5 and GoogleTest headers are read, and their
# templates instantiated, once per batch instead of once per file. Every CI
# stage uses it; an ordinary build compiles file by file and so keeps
# checking that each file includes what it uses.
#
# Files whose own helpers share a name with a neighbour's (constants and
# functions in anonymous namespaces), or whose classes keep members of an
# anonymous type (which gcc only accepts in the main file), are compiled on
# their own: zk_unity_build_exclusions() marks them once the targets exist.
# So are the program library's files that the recorder benchmark, the tests
# built without the acquisition library and the recordings' fuzz target link
# on their own: a batch would bring its other files' calls into it along
# with them. The recording file's own library (gui/CMakeLists.txt) is
# compiled file by file.

option(ZK_UNITY_BUILD "Compile in unity batches" OFF)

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
    tessel_gui gui/hdf5/PanelHDF5InputTiffExport.cpp
    tessel_gui gui/hdf5/HDF5CamStream.cpp
    tessel_gui gui/hdf5/HDF5ImageFrames.cpp
    tessel_gui gui/hdf5/HDF5EventHisto.cpp
    tessel_gui gui/image/DataOperations.cpp
    tessel_gui gui/image/ImageRendering.cpp
    tessel_gui gui/image/TiffExport.cpp
    data_path_benchmark benchmarks/data_path/quad_cases.cpp
    zk_fuzzed_code lib/dp/hits/QuadHitAssembler.cpp
    # Test files whose helpers share a name with a neighbour's.
    c_interface_tests tests/api/c_interface/callback_and_stream_pipes_test.cpp
    c_interface_tests tests/api/c_interface/deinit_during_calls_test.cpp
    c_interface_tests tests/api/c_interface/late_words_after_a_start_test.cpp
    c_interface_tests tests/api/c_interface/processing_roads_agree_test.cpp
    c_interface_tests tests/api/c_interface/processing_zero_delay_line_test.cpp
    c_interface_tests tests/api/c_interface/processing_zero_measurement_ends_test.cpp
    c_interface_tests tests/api/c_interface/processing_zero_test.cpp
    c_interface_tests tests/api/c_interface/quad_image_beside_tdc_pipes_test.cpp
    c_interface_tests tests/api/c_interface/settings_at_open_and_start_test.cpp
    c_interface_tests tests/api/c_interface/stream_end_64_bit_test.cpp
    cam_imx426_tests tests/cam/imx426/param_cache_test.cpp
    cam_tests tests/cam/nocmos_test.cpp
    device_i2c_tests tests/device/i2c/i2c_master_test.cpp
    device_threads_tests tests/device/threads/reader_commands_test.cpp
    device_threads_tests tests/device/threads/reader_failure_test.cpp
    device_threads_tests tests/device/threads/reader_full_pipe_test.cpp
    dp_finder_tests tests/dp/finders/quad_finder_test.cpp
    dp_hits_tests tests/dp/hits/quad_hit_assembler_test.cpp
    dp_hits_tests tests/dp/hits/quad_hit_run_test.cpp
    dp_loops_tests tests/dp/loops/measurement_hand_over_test.cpp
    dp_srm_tests tests/dp/srm/srm_blobs_test.cpp
    dp_srm_tests tests/dp/srm/srm_loop_test.cpp
    gui_export_tests tests/gui/export/tiff_export_test.cpp
    module45_tests tests/modules/module45/data_readout_test.cpp
    module45_tests tests/modules/module45/hostile_board_test.cpp
    module601_tests tests/modules/module601/register_access_test.cpp
    udps_tests tests/udps/image_pipes_test.cpp
    udps_tests tests/udps/pipe_list_test.cpp
    zkTDC1_fake tests/gui/fake/FakeCamera.cpp
    zkTDC1_fake tests/gui/fake/FakeTdc.cpp)
  while(by_target)
    list(POP_FRONT by_target target file)
    if(TARGET ${target})
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endwhile()
  if(ZK_BUILD_TESTS)
    zk_unity_skip_using_directives(${PROJECT_SOURCE_DIR}/tests)
  endif()
  # The fuzz targets compile part of the library again and take the rest
  # from the floors' archives: a floor's batch that held one of those files
  # beside others would define it twice there.
  if(TARGET zk_fuzzed_code)
    get_target_property(fuzzed zk_fuzzed_code SOURCES)
    set_source_files_properties(${fuzzed} TARGET_DIRECTORY zk_core_objects
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# A batch is one translation unit, so its files share one anonymous
# namespace. A file that brings a helper namespace in with a using-directive
# would there quietly take a same-named helper of a file before it instead
# of the one it means: such test files compile on their own. (Two helpers of
# one name otherwise fail to compile, and go into the list above.)
function(zk_unity_skip_using_directives directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      continue()
    endif()
    foreach(source ${sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${directory} OUTPUT_VARIABLE path)
      if(path MATCHES "\\.cpp$" AND EXISTS ${path})
        file(STRINGS ${path} directives REGEX "^ *using namespace [A-Za-z_]+;")
        if(directives)
          set_source_files_properties(${path} TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endif()
    endforeach()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    zk_unity_skip_using_directives(${subdirectory})
  endforeach()
endfunction()

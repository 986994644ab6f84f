# The pieces of the start-slices fuzzer as one library, for its short run
# among the tests and its long run among the benchmarks; whichever folder
# comes first defines it.
if(NOT TARGET start_slices_fuzzer)
  file(GLOB start_slices_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  list(FILTER start_slices_sources EXCLUDE REGEX "_test\\.cpp$")
  add_library(start_slices_fuzzer STATIC ${start_slices_sources})
  target_link_libraries(start_slices_fuzzer PUBLIC zkTDC1 Threads::Threads)
  target_include_directories(start_slices_fuzzer PUBLIC
    ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR}/.. ${CMAKE_CURRENT_LIST_DIR})
endif()

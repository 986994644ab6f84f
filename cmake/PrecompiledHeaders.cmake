# Precompiled headers under clang, where they take about a third off a test
# file's compile time (gcc gains a few percent for much larger files, so gcc
# builds compile as before). The library's floors share one header of the
# standard library, which the gcc build, compiling without it, keeps honest
# about each file's own includes.
#
# Test programs of one kind (unit tests, GUI tests) share one precompiled
# header: a small host program of that kind, with the same compile options,
# builds it once. The programs' own definitions (fixture folders, paths) come
# on top of it, which clang accepts as long as the header's definitions are
# the same.
#
# zk_test_headers_host(UNIT|GUI) makes the host of a kind's header; CMake
# needs it defined before the first program that uses it.
# zk_share_test_headers(<target> UNIT|GUI) makes <target> use its kind's header.
# zk_precompile_qt_headers(<target>) gives a Qt library a header of its own.
# zk_share_library_headers(<first> <others...>) gives the library's object
# libraries one header of the standard library, built by the first.

set(ZK_PRECOMPILE_DEFAULT OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(ZK_PRECOMPILE_DEFAULT ON)
endif()
option(ZK_PRECOMPILE_HEADERS "Precompile the test and Qt headers (default: with clang)" ${ZK_PRECOMPILE_DEFAULT})

# What most test files include; every header here compiles on its own.
set(ZK_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <climits> <cmath> <condition_variable>
  <cstdint> <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream>
  <functional> <future> <limits> <map> <memory> <mutex> <optional> <set>
  <sstream> <stdexcept> <string> <thread> <utility> <vector>)
set(ZK_GTEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
set(ZK_QT_HEADERS <QtCore> <QtGui> <QtWidgets>)

function(zk_test_headers_host kind)
  string(TOLOWER "zk_${kind}_test_headers" host)
  if(NOT ZK_PRECOMPILE_HEADERS OR TARGET ${host})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/zk_pch/${host}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the shared precompiled header.\n")
  add_executable(${host} EXCLUDE_FROM_ALL ${source})
  set_target_properties(${host} PROPERTIES AUTOMOC OFF)
  if(kind STREQUAL "UNIT")
    target_link_libraries(${host} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
    target_precompile_headers(${host} PRIVATE ${ZK_STD_HEADERS} ${ZK_GTEST_HEADERS})
  elseif(kind STREQUAL "GUI")
    target_link_libraries(${host} PRIVATE gui_test_main)
    target_precompile_headers(${host} PRIVATE ${ZK_STD_HEADERS} ${ZK_GTEST_HEADERS}
      ${ZK_QT_HEADERS} <QtTest>)
  else()
    message(FATAL_ERROR "zk_test_headers_host: unknown kind ${kind}")
  endif()
endfunction()

function(zk_share_test_headers target kind)
  if(NOT ZK_PRECOMPILE_HEADERS)
    return()
  endif()
  zk_test_headers_host(${kind})
  string(TOLOWER "zk_${kind}_test_headers" host)
  target_precompile_headers(${target} REUSE_FROM ${host})
  # A file that defines a macro before its first include expects the macro
  # to reach the headers; the precompiled ones came before it, so such a
  # file compiles without them.
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.(cpp|cc|cxx)$")
      file(STRINGS ${source} directives REGEX "^[ \t]*#[ \t]*(define|undef|include)[ \t]")
      list(POP_FRONT directives first)
      if(first MATCHES "^[ \t]*#[ \t]*(define|undef)")
        set_source_files_properties(${source} TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
  endforeach()
endfunction()

function(zk_precompile_qt_headers target)
  if(ZK_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ZK_STD_HEADERS} ${ZK_QT_HEADERS})
  endif()
endfunction()

function(zk_share_library_headers first)
  if(NOT ZK_PRECOMPILE_HEADERS)
    return()
  endif()
  target_precompile_headers(${first} PRIVATE ${ZK_STD_HEADERS})
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM ${first})
  endforeach()
endfunction()

# zr_precompile(TARGET HEADER DEP...)
#   Precompiles cmake/pch/HEADER for the target's C++ files (ZR_PCH, on by default):
#   most of a file's compile time is the standard library's and gtest's headers otherwise.
#   Every target reuses the one file that the object library zr_pch_<header> builds, so a
#   tree parses each header once. That library takes the usage requirements of the first
#   target's DEPs (every later target has those too) and no definitions of its own: the
#   compiler refuses a precompiled header made with a macro that the using file lacks.
function(zr_precompile target header)
  if(NOT ZR_PCH)
    return()
  endif()
  string(REGEX REPLACE "\\.h$" "" stem ${header})
  set(donor zr_pch_${stem})
  if(NOT TARGET ${donor})
    add_library(${donor} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/Empty.cpp)
    target_precompile_headers(${donor} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/pch/${header}>")
    target_link_libraries(${donor} PRIVATE ${ARGN})
    if(stem STREQUAL "Tests")
      zr_test_code(${donor})
    else()
      target_compile_options(${donor} PRIVATE ${ZR_LIBRARY_COVERAGE})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

# zr_test_code(TARGET)
#   Test programs are compiled without optimisation in every tree: they are half of the
#   build's compile time (two thirds of which the optimiser spends) and little of the tests'
#   run time, which the libraries (kept at -O2) spend.
function(zr_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
endfunction()

# zr_unity(TARGET)
#   With ZR_UNITY (scripts/test sets it) the target's files are compiled in batches of
#   ZR_UNITY_BATCH (0: the whole target), one translation unit each. Even behind the precompiled headers every file
#   pays a fixed cost (the headers' templates are instantiated again at the end of each file),
#   which a batch pays once. Files of one target must therefore not clash when joined:
#   helpers in unnamed namespaces have names of their own within the target. GCC's warning
#   about a class using an unnamed namespace's type outside the main file is meant for
#   headers; in a batch every file is such an included one.
function(zr_unity target)
  if(ZR_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZR_UNITY_BATCH})
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# zr_library(NAME [THREADED] [SANITIZE tree...] DEPS dep...)
#   Static library zr_NAME from every .cpp/.c in src/NAME. THREADED marks a library that
#   runs threads: both sanitizer trees (ZR_SANITIZE) build and test it. SANITIZE names the
#   trees ("thread", "address") of a library that only some of them test, e.g. one whose
#   memory handling is worth the address tree but whose threads are not its own. A sanitizer
#   tree builds the other libraries only where a tested one needs them.
function(zr_library name)
  cmake_parse_arguments(ARG "THREADED" "" "DEPS;SANITIZE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(zr_${name} STATIC ${srcs})
  target_include_directories(zr_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zr_${name} PUBLIC ${ARG_DEPS})
  target_compile_options(zr_${name} PRIVATE ${ZR_LIBRARY_COVERAGE})
  zr_precompile(zr_${name} StandardLibrary.h ${ARG_DEPS})
  zr_unity(zr_${name})
  set(trees ${ARG_SANITIZE})
  if(ARG_THREADED)
    set(trees thread address)
  endif()
  foreach(tree IN LISTS trees)
    set_property(GLOBAL APPEND PROPERTY ZR_SANITIZED_LIBRARIES_${tree} ${name})
  endforeach()
  if(ZR_SANITIZE AND NOT ZR_SANITIZE IN_LIST trees)
    set_target_properties(zr_${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

# Each test's time in ctest, in seconds (TIMEOUT), unless zr_test_timeout gives it more.
# The watchdog in the tests' main (tests/common/TestMain.cpp) acts ZR_TEST_WATCHDOG_MARGIN
# seconds before ctest would: it prints every thread's stack and ends the test program, so
# that a hang names itself instead of leaving a bare "[ RUN ]" line.
set(ZR_TEST_TIMEOUT 120)
set(ZR_TEST_WATCHDOG_MARGIN 30)

# zr_test_timeout(TARGET SECONDS TEST...)
#   Gives the named tests of the gtest program TARGET (Suite.Test, as --gtest_list_tests names
#   them) SECONDS instead of ZR_TEST_TIMEOUT. For the few tests whose honest run is long (many
#   real peers, big transfers under a sanitizer); say why beside it. A name that the program does
#   not have (any more) is ignored.
function(zr_test_timeout target seconds)
  if(NOT TARGET ${target})
    return()
  endif()
  foreach(test IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY ZR_LONGER_TESTS "${test}=${seconds}")
  endforeach()
endfunction()

# zr_register_suites(TARGET LABEL [ENVIRONMENT_MODIFICATION value] [SPLIT suite...]
#                    [WAITING suite...] [BATCH suite=N...])
#   Registers the gtest program TARGET in ctest with one test per test suite (cmake/
#   ZrAddSuites.cmake says why), labelled LABEL, each of its tests given ZR_TEST_TIMEOUT seconds
#   or those of zr_test_timeout. SPLIT names suites of long tests that get a ctest test per test
#   instead ("*": all). WAITING names suites ("*": all) whose tests spend most of their time
#   waiting on real programs (a scenario file's waits and animations against its own X server):
#   such a test counts as one of ctest's jobs, every other as two (PROCESSORS), so that with
#   twice the jobs (scripts/test) the busy tests run as many at a time as before and the waiting
#   ones twice as many. BATCH splits a suite into ctest tests of N of its tests each instead of
#   one apiece (SPLIT) or one for all: for tests whose suite starts something slow (an X server
#   and its programs) that its tests can share, and that still run side by side. The program
#   lists its tests after every link.
function(zr_register_suites target label)
  cmake_parse_arguments(ARG "" "ENVIRONMENT_MODIFICATION" "SPLIT;WAITING;BATCH" ${ARGN})
  set(list ${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.txt)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DOUT=${list}
                             -P ${PROJECT_SOURCE_DIR}/cmake/ZrListTests.cmake
                     BYPRODUCTS ${list} VERBATIM)
  # Written when the build is generated, after every zr_test_timeout of the directory.
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${include} CONTENT
"set(ZR_SUITE_PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(ZR_SUITE_LIST [==[${list}]==])
set(ZR_SUITE_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(ZR_SUITE_LABEL [==[${label}]==])
set(ZR_SUITE_SECONDS ${ZR_TEST_TIMEOUT})
set(ZR_SUITE_MARGIN ${ZR_TEST_WATCHDOG_MARGIN})
set(ZR_SUITE_LONGER [==[$<JOIN:$<TARGET_PROPERTY:${target},ZR_LONGER_TESTS>,;>]==])
set(ZR_SUITE_ENVIRONMENT_MODIFICATION [==[${ARG_ENVIRONMENT_MODIFICATION}]==])
set(ZR_SUITE_SPLIT [==[${ARG_SPLIT}]==])
set(ZR_SUITE_WAITING [==[${ARG_WAITING}]==])
set(ZR_SUITE_BATCH [==[${ARG_BATCH}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/ZrAddSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# zr_tests(NAME [ONE_THREAD file...] [SPLIT suite...] DEPS dep...)
#   One gtest executable test_NAME from every .cpp in tests/NAME, registered in ctest a suite
#   at a time (SPLIT: zr_register_suites) with the label NAME and ZR_TEST_TIMEOUT seconds for
#   each test. In a sanitizer tree only the
#   libraries marked for it (zr_library THREADED or SANITIZE) get their tests. ONE_THREAD names
#   the files (in tests/NAME) whose tests start no thread but the main one, checked by tracing
#   them (strace -f -e clone,clone3 shows no CLONE_THREAD): ThreadSanitizer has no race to find
#   there, so the thread tree leaves them out and spends its time (a slow build and a slow
#   process per test) on the threaded ones. The normal and the address trees run them all.
function(zr_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;ONE_THREAD;SPLIT" ${ARGN})
  if(ZR_SANITIZE)
    get_property(sanitized GLOBAL PROPERTY ZR_SANITIZED_LIBRARIES_${ZR_SANITIZE})
    if(NOT name IN_LIST sanitized)
      return()
    endif()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(file IN LISTS ARG_ONE_THREAD)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
      message(FATAL_ERROR "zr_tests(${name}): ONE_THREAD names ${file}, which tests/${name} lacks")
    endif()
    if(ZR_SANITIZE STREQUAL "thread")
      list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    endif()
  endforeach()
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE zr_${name} ${ARG_DEPS} GTest::gtest GTest::gmock zr_test_main)
  target_compile_definitions(test_${name} PRIVATE ZR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  zr_test_code(test_${name})
  zr_precompile(test_${name} Tests.h zr_${name} ${ARG_DEPS} GTest::gtest GTest::gmock)
  zr_unity(test_${name})
  # Findings inside third-party libraries that are none of ours (each documented in its file),
  # added to whatever options the caller gives.
  set(environment)
  if(ZR_SANITIZE STREQUAL "address")
    set(environment ENVIRONMENT_MODIFICATION
        "LSAN_OPTIONS=string_append: suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan.supp")
  elseif(ZR_SANITIZE STREQUAL "thread")
    # ThreadSanitizer sleeps a whole second before every process exits, for races with
    # threads still running then. A tenth of a second still lets such threads run into the exit.
    set(environment ENVIRONMENT_MODIFICATION
        "TSAN_OPTIONS=string_append: suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/tsan.supp atexit_sleep_ms=100")
  endif()
  zr_register_suites(test_${name} ${name} ${environment} SPLIT ${ARG_SPLIT})
endfunction()

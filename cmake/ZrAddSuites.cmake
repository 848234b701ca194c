cmake_policy(VERSION 3.25)
# Read by ctest (each test program's include file sets the ZR_SUITE_* variables first): one
# ctest test per test suite of a program, running the suite's tests in one process.
#
# A process per test cost each test its program's start (0.07 s of processor time, 0.3 s under
# a sanitizer, a few minutes of a two-processor CI run in all); a process per suite pays it
# once per suite and still keeps programs and suites apart. The watchdog (tests/common/
# TestMain.cpp) restarts on every test, so a hang still names its test; its time is the longest
# of the suite's tests (ZR_TEST_TIMEOUT), and ctest's TIMEOUT for the whole suite is the sum of
# its tests' times.
#
#   ZR_SUITE_PROGRAM    the test program        ZR_SUITE_LIST     its --gtest_list_tests output
#   ZR_SUITE_DIR        working directory       ZR_SUITE_LABEL    ctest label
#   ZR_SUITE_SECONDS    each test's time        ZR_SUITE_LONGER   "Suite.Test=seconds" list
#   ZR_SUITE_MARGIN     seconds the watchdog acts before ctest would
#   ZR_SUITE_ENVIRONMENT_MODIFICATION  the tests' ENVIRONMENT_MODIFICATION, or empty
#   ZR_SUITE_SPLIT      suites whose tests get a ctest test each ("*": every suite), for suites
#                       of long tests that would otherwise run one after another
#   ZR_SUITE_WAITING    suites ("*": every suite) whose tests mostly wait: PROCESSORS 1 instead
#                       of 2 (cmake/zr.cmake zr_register_suites)
#   ZR_SUITE_BATCH      "suite=N" entries: the suite's tests N to a ctest test, named after the
#                       first and the last ("Suite.First..Last")
if(NOT EXISTS "${ZR_SUITE_LIST}")
  add_test("${ZR_SUITE_PROGRAM}_NOT_BUILT" "${ZR_SUITE_PROGRAM}_NOT_BUILT")
  return()
endif()

set(longer_names)
set(longer_seconds)
foreach(entry IN LISTS ZR_SUITE_LONGER)
  string(REGEX MATCH "^(.*)=([0-9]+)$" _ "${entry}")
  list(APPEND longer_names "${CMAKE_MATCH_1}")
  list(APPEND longer_seconds "${CMAKE_MATCH_2}")
endforeach()

file(STRINGS "${ZR_SUITE_LIST}" lines)
set(suites)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ ]*#.*$" "" line "${line}")  # "  # GetParam() = ..." and the like
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      set(suite "")
      continue()
    endif()
    list(APPEND suites "${suite}")
    set("total_${suite}" 0)
    set("longest_${suite}" 0)
    set("tests_${suite}")
  elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
    set(test "${CMAKE_MATCH_1}")
    if(test MATCHES "^DISABLED_")
      continue()
    endif()
    set(seconds ${ZR_SUITE_SECONDS})
    list(FIND longer_names "${suite}.${test}" at)
    if(at GREATER -1)
      list(GET longer_seconds ${at} seconds)
    endif()
    list(APPEND "tests_${suite}" "${test}=${seconds}")
    math(EXPR "total_${suite}" "${total_${suite}} + ${seconds}")
    if(seconds GREATER "${longest_${suite}}")
      set("longest_${suite}" ${seconds})
    endif()
  endif()
endforeach()

# COST orders what ctest starts first when it has no times of an earlier run (a fresh clone):
# the biggest suites first, so that the many short ones fill the processors at the end instead
# of one long suite starting last. A suite costs its number of tests; a split test (a whole
# program run) as much as ten.
function(zr_add_suite_test name filter seconds watchdog cost processors)
  add_test("${name}" "${ZR_SUITE_PROGRAM}" "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES
                       WORKING_DIRECTORY "${ZR_SUITE_DIR}"
                       LABELS "${ZR_SUITE_LABEL}"
                       TIMEOUT "${seconds}"
                       COST "${cost}"
                       PROCESSORS "${processors}"
                       ENVIRONMENT "ZR_TEST_TIMEOUT=${watchdog}")
  if(NOT ZR_SUITE_ENVIRONMENT_MODIFICATION STREQUAL "")
    set_tests_properties("${name}" PROPERTIES
                         ENVIRONMENT_MODIFICATION "${ZR_SUITE_ENVIRONMENT_MODIFICATION}")
  endif()
endfunction()

foreach(suite IN LISTS suites)
  if("${total_${suite}}" EQUAL 0)
    continue()
  endif()
  set(processors 2)
  if("*" IN_LIST ZR_SUITE_WAITING OR suite IN_LIST ZR_SUITE_WAITING)
    set(processors 1)
  endif()
  set(batch 0)
  foreach(entry IN LISTS ZR_SUITE_BATCH)
    if(entry MATCHES "^(.*)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL suite)
      set(batch ${CMAKE_MATCH_2})
    endif()
  endforeach()
  if(batch EQUAL 0 AND ("*" IN_LIST ZR_SUITE_SPLIT OR suite IN_LIST ZR_SUITE_SPLIT))
    set(batch 1)  # a split suite is one in batches of one
  endif()
  if(batch GREATER 0)
    # N at a time: the filter names each, the time is theirs together, the watchdog's the
    # longest one's.
    list(LENGTH "tests_${suite}" count)
    set(at 0)
    while(at LESS count)
      set(filter "")
      set(seconds 0)
      set(longest 0)
      set(taken 0)
      while(taken LESS batch AND at LESS count)
        list(GET "tests_${suite}" ${at} entry)
        string(REGEX MATCH "^(.*)=([0-9]+)$" _ "${entry}")
        if(taken EQUAL 0)
          set(first "${CMAKE_MATCH_1}")
        else()
          string(APPEND filter ":")
        endif()
        set(last "${CMAKE_MATCH_1}")
        string(APPEND filter "${suite}.${CMAKE_MATCH_1}")
        math(EXPR seconds "${seconds} + ${CMAKE_MATCH_2}")
        if(CMAKE_MATCH_2 GREATER longest)
          set(longest ${CMAKE_MATCH_2})
        endif()
        math(EXPR at "${at} + 1")
        math(EXPR taken "${taken} + 1")
      endwhile()
      set(name "${suite}.${first}")
      if(taken GREATER 1)
        set(name "${name}..${last}")
      endif()
      math(EXPR watchdog "${longest} - ${ZR_SUITE_MARGIN}")
      math(EXPR cost "${taken} * 10")
      zr_add_suite_test("${name}" "${filter}" ${seconds} ${watchdog} ${cost} ${processors})
    endwhile()
  else()
    math(EXPR watchdog "${longest_${suite}} - ${ZR_SUITE_MARGIN}")
    list(LENGTH "tests_${suite}" count)
    zr_add_suite_test("${suite}" "${suite}.*" "${total_${suite}}" ${watchdog} ${count} ${processors})
  endif()
endforeach()

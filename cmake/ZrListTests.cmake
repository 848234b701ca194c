# cmake -DPROGRAM=<test program> -DOUT=<file> -P ZrListTests.cmake
# After a test program is linked: writes the names of its tests (--gtest_list_tests), which
# ctest reads through ZrAddSuites.cmake. A program that cannot list its tests fails the build,
# as a test that cannot start would fail every test.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${errors}")
endif()
file(WRITE "${OUT}.new" "${listing}")
file(RENAME "${OUT}.new" "${OUT}")

# Touch-to-wire latency through the simulator's window: a pointer drag injected into the
# window's X display, to the pointer moving on the controlled Xvnc; beside it, the floor of
# the same motion injected straight into the Xvnc display.
if(TARGET zorvoremote OR EXISTS ${PROJECT_SOURCE_DIR}/apps/CMakeLists.txt)
  pkg_check_modules(BENCH_XTST IMPORTED_TARGET xtst xi x11)
  if(BENCH_XTST_FOUND)
    add_executable(bench_simulator ${CMAKE_CURRENT_LIST_DIR}/simulator_bench.cpp)
    target_include_directories(bench_simulator PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(bench_simulator PRIVATE PkgConfig::BENCH_XTST)
    target_compile_definitions(bench_simulator PRIVATE ZR_ZORVOREMOTE="${CMAKE_BINARY_DIR}/apps/zorvoremote")
    # It runs the program, which a tree of its own (scripts/bench) must build first.
    if(NOT ZR_LIBRARIES)
      add_dependencies(bench_simulator zorvoremote)
    endif()
  endif()
endif()

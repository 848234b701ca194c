# Touch-to-wire latency of the trackpad surface through VncConnection to a loopback peer,
# beside the floor of writing the same bytes straight to a loopback socket.
if(TARGET zr_trackpad)
  add_executable(bench_trackpad ${CMAKE_CURRENT_LIST_DIR}/trackpad_bench.cpp)
  target_include_directories(bench_trackpad PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_trackpad PRIVATE zr_trackpad benchmark::benchmark)
endif()

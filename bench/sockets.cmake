# QueueSocket against plain blocking sockets in two threads.
if(TARGET zr_sockets)
  add_executable(bench_sockets ${CMAKE_CURRENT_LIST_DIR}/socket_bench.cpp)
  target_link_libraries(bench_sockets PRIVATE zr_sockets benchmark::benchmark)
endif()

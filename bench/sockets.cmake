# QueueSocket throughput beside plain blocking sockets.
add_executable(bench_sockets ${CMAKE_CURRENT_LIST_DIR}/socket_bench.cpp)
target_link_libraries(bench_sockets PRIVATE zr_sockets benchmark::benchmark)

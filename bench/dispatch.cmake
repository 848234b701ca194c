# Serial queue and read source latency beside std::thread + condition variable and raw epoll.
add_executable(bench_dispatch ${CMAKE_CURRENT_LIST_DIR}/dispatch_bench.cpp)
target_link_libraries(bench_dispatch PRIVATE zr_platform benchmark::benchmark)

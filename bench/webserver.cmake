# The web server beside nginx (one worker) on loopback: wrk requests per second for a 1 KB
# file over keep-alive, and curl MB/s for a 100 MB GET and a 100 MB POST into a body hook.
if(TARGET zr_webserver)
  add_executable(bench_webserver ${CMAKE_CURRENT_LIST_DIR}/webserver_bench.cpp)
  target_link_libraries(bench_webserver PRIVATE zr_webserver benchmark::benchmark)
  target_include_directories(bench_webserver PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()

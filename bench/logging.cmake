# Logging facade and file logger beside spdlog writing the same lines.
if(TARGET zr_logging)
  find_package(spdlog QUIET)
  if(spdlog_FOUND)
    add_executable(bench_logging ${CMAKE_CURRENT_LIST_DIR}/logging_bench.cpp)
    target_link_libraries(bench_logging PRIVATE zr_logging spdlog::spdlog benchmark::benchmark)
  endif()
endif()

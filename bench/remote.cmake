# The remote connection against libvncclient: key events into Xvnc and into a discarding peer.
pkg_check_modules(VNCCLIENT IMPORTED_TARGET libvncclient)
if(TARGET zr_remote AND VNCCLIENT_FOUND)
  add_executable(bench_remote ${CMAKE_CURRENT_LIST_DIR}/remote_bench.cpp)
  target_include_directories(bench_remote PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_remote PRIVATE ZR_XI2_OBSERVER="")
  target_link_libraries(bench_remote PRIVATE zr_remote PkgConfig::VNCCLIENT benchmark::benchmark)
endif()

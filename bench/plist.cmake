# Property-list reading at the bounds, against libplist (the library the files are written with).
if(TARGET zr_platform)
  pkg_check_modules(BENCH_PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
  add_executable(bench_plist ${CMAKE_CURRENT_LIST_DIR}/plist_bench.cpp)
  target_link_libraries(bench_plist PRIVATE zr_platform benchmark::benchmark PkgConfig::BENCH_PLIST)
endif()

# Screen speed: every registered screen's first frame at scale 2 on the headless device host.
if(TARGET zr_app)
  add_executable(bench_screens ${CMAKE_CURRENT_LIST_DIR}/screens_bench.cpp)
  target_include_directories(bench_screens PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(bench_screens PRIVATE zr_app)
  if(TARGET zr_bundle)
    add_dependencies(bench_screens zr_bundle)  # the screens show the bundle's pictures
  endif()
endif()

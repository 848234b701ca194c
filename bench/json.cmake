# JSON codec against RapidJSON, simdjson's DOM parser and nlohmann::json (benchmark-only packages).
if(TARGET zr_json)
  find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h)
  find_package(nlohmann_json 3 QUIET)
  find_package(simdjson QUIET)
  if(RAPIDJSON_INCLUDE_DIR AND nlohmann_json_FOUND AND simdjson_FOUND)
    add_executable(bench_json ${CMAKE_CURRENT_LIST_DIR}/json_bench.cpp)
    target_include_directories(bench_json SYSTEM PRIVATE ${RAPIDJSON_INCLUDE_DIR})
    target_link_libraries(bench_json PRIVATE zr_json benchmark::benchmark nlohmann_json::nlohmann_json
                                             simdjson::simdjson)
    target_compile_definitions(bench_json PRIVATE ZR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    # The peers' code is compiled here: starting each function on a cache line
    # keeps their timings from moving with the size of our libraries' code.
    target_compile_options(bench_json PRIVATE -falign-functions=64)
  else()
    message(STATUS "bench_json skipped: rapidjson-dev, libsimdjson-dev or nlohmann-json3-dev missing")
  endif()
endif()

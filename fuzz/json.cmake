if(TARGET zr_json)
  zr_fuzz(json SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_json.cpp DEPS zr_json)
endif()

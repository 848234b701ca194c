if(TARGET zr_cloud)
  zr_fuzz(plain_json SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_plain_json.cpp DEPS zr_cloud)
endif()

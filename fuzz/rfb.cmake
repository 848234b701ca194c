if(TARGET zr_remote)
  zr_fuzz(rfb SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_rfb.cpp DEPS zr_remote)
  target_include_directories(fuzz_rfb PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()

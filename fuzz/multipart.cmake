if(TARGET zr_webserver)
  zr_fuzz(multipart SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_multipart.cpp DEPS zr_webserver)
endif()

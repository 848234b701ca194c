if(TARGET zr_webserver)
  zr_fuzz(chunk_size SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_chunk_size.cpp DEPS zr_webserver)
endif()

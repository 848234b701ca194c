if(TARGET zr_zip)
  zr_fuzz(zip SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_zip.cpp DEPS zr_zip)
endif()

if(TARGET zr_profiles)
  zr_fuzz(catalogue SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_catalogue.cpp DEPS zr_profiles)
endif()

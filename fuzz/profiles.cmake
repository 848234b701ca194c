if(TARGET zr_core)
  zr_fuzz(profiles SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_profiles.cpp DEPS zr_core)
endif()

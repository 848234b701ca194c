if(TARGET zr_platform)
  zr_fuzz(plist SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_plist.cpp DEPS zr_platform)
endif()

if(TARGET zr_pads)
  zr_fuzz(media_centre SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_media_centre.cpp DEPS zr_pads)
endif()

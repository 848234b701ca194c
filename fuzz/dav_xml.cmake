if(TARGET zr_webserver)
  zr_fuzz(dav_xml SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_dav_xml.cpp DEPS zr_webserver)
endif()

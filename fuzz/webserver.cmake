if(TARGET zr_webserver)
  zr_fuzz(webserver SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_webserver.cpp DEPS zr_webserver)
endif()

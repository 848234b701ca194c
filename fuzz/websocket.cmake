if(TARGET zr_webserver)
  zr_fuzz(websocket SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_websocket.cpp DEPS zr_webserver)
endif()

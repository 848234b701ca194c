if(TARGET zr_ui)
  zr_fuzz(html_page SOURCE ${CMAKE_CURRENT_LIST_DIR}/fuzz_html_page.cpp DEPS zr_ui)
endif()

# The widget tests of this folder press keys and drag with the widget set's
# test library; link it once the test targets exist.
function(_qv_modules_system_link_qttest)
  if(TARGET test_modules_system_qt)
    find_package(Qt6 COMPONENTS Test)
    if(TARGET Qt6::Test)
      target_link_libraries(test_modules_system_qt PRIVATE Qt6::Test)
    endif()
  endif()
endfunction()
if(QV_BUILD_GUI)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _qv_modules_system_link_qttest)
endif()

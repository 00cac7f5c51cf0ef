# The program-window tests of this folder press keys through the widget
# set's test library (it delivers shortcuts as the window system does); link
# it once the test targets exist.
function(_qv_project_link_qttest)
  if(TARGET test_project_qt)
    find_package(Qt6 COMPONENTS Test)
    if(TARGET Qt6::Test)
      target_link_libraries(test_project_qt PRIVATE Qt6::Test)
    endif()
  endif()
endfunction()
if(QV_BUILD_GUI)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _qv_project_link_qttest)
endif()

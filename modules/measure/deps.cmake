# The markings draw through the GL table only, so the folder has no Qt code;
# their pictures are still checked on a real context (Mesa under Xvfb) with
# the render folder's GL screen. That test executable is wired here, once
# the test framework is known at the end of the configuration.
if(QV_BUILD_TESTS AND QV_BUILD_GUI)
  function(qv_add_measure_gl_tests)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/modules/measure/qt/*.cpp)
    if(srcs AND TARGET qv_render_qt AND NOT TARGET test_modules_measure_qt)
      add_executable(test_modules_measure_qt ${srcs})
      target_link_libraries(test_modules_measure_qt PRIVATE qv_modules_measure qv_render_qt
                            GTest::gtest GTest::gtest_main)
      qv_test_defines(test_modules_measure_qt)
      if(QV_SANITIZE)
        set_target_properties(test_modules_measure_qt PROPERTIES CROSSCOMPILING_EMULATOR
          ${CMAKE_SOURCE_DIR}/scripts/tests/rerun-after-lsan-tracer-crash.sh)
      endif()
      gtest_discover_tests(test_modules_measure_qt DISCOVERY_TIMEOUT 120
                           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                           PROPERTIES LABELS gui)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qv_add_measure_gl_tests)
endif()

# The boolean graph's tests and benchmark compare its unions and level
# selections with Clipper (Debian libpolyclipping-dev), which rounds its
# crossings; the product never links it. The executables are made after
# every folder, so they are wired up at the end of the configuration.
function(qv_wire_slice_model_checks)
  foreach(t test_slice_model bench_BooleanGraph)
    if(TARGET ${t})
      target_link_libraries(${t} PRIVATE polyclipping)
    endif()
  endforeach()
endfunction()
# The slicer's tests compare with CGAL's Polygon_mesh_slicer (header-only,
# on GMP and MPFR).
function(qv_wire_slice_model_cgal)
  if(TARGET test_slice_model)
    target_link_libraries(test_slice_model PRIVATE gmp mpfr)
  endif()
endfunction()
cmake_language(DEFER CALL qv_wire_slice_model_checks)
cmake_language(DEFER CALL qv_wire_slice_model_cgal)
# The slice display draws through the GL table only, so the folder has no Qt
# code; its pictures are still checked on a real context (Mesa under Xvfb)
# with the render folder's GL screen.
if(QV_BUILD_TESTS AND QV_BUILD_GUI)
  function(qv_add_slice_model_gl_tests)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/slice/model/qt/*.cpp)
    if(srcs AND TARGET qv_render_qt AND NOT TARGET test_slice_model_qt)
      add_executable(test_slice_model_qt ${srcs})
      target_link_libraries(test_slice_model_qt PRIVATE qv_slice_model qv_render_qt
                            GTest::gtest GTest::gtest_main)
      qv_test_defines(test_slice_model_qt)
      if(QV_SANITIZE)
        set_target_properties(test_slice_model_qt PROPERTIES CROSSCOMPILING_EMULATOR
          ${CMAKE_SOURCE_DIR}/scripts/tests/rerun-after-lsan-tracer-crash.sh)
      endif()
      gtest_discover_tests(test_slice_model_qt DISCOVERY_TIMEOUT 120
                           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                           PROPERTIES LABELS gui)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qv_add_slice_model_gl_tests)
endif()

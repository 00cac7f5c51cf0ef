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

# The 2D kernels link nothing beyond the earlier folders. The tests compare
# the exact segment intersection with CGAL's sweep (header-only, on GMP and
# MPFR), and the triangulation benchmark runs beside the GLU tessellator;
# neither is ever linked into the product. Both executables are made after
# every folder, so they are wired up at the end of the configuration.
function(qv_wire_geometry2d_checks)
  if(TARGET test_geometry2d)
    target_link_libraries(test_geometry2d PRIVATE gmp mpfr)
  endif()
  if(TARGET bench_SeidelTriangulation)
    target_link_libraries(bench_SeidelTriangulation PRIVATE GLU)
  endif()
endfunction()
cmake_language(DEFER CALL qv_wire_geometry2d_checks)

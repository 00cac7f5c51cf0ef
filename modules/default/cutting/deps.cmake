# The cutting classes link nothing beyond the earlier folders. The collision
# test is compared with CGAL (header-only, on GMP and MPFR) in the tests and
# the benchmark only; the product never links it. Both executables are made
# after every folder, so they are wired up at the end of the configuration.
function(qv_wire_cutting_checks)
  if(TARGET test_modules_default_cutting)
    target_link_libraries(test_modules_default_cutting PRIVATE gmp mpfr)
    # The plane cut is compared with CGAL on CAD parts read through the
    # program's CAD import library.
    if(TARGET quarvix_occ)
      add_dependencies(test_modules_default_cutting quarvix_occ)
    endif()
  endif()
  if(TARGET bench_CollisionTest)
    target_link_libraries(bench_CollisionTest PRIVATE gmp mpfr)
  endif()
  # The plane cut is timed beside CGAL's clip with the exact kernel.
  if(TARGET bench_PlaneCut)
    target_link_libraries(bench_PlaneCut PRIVATE gmp mpfr)
  endif()
endfunction()
cmake_language(DEFER CALL qv_wire_cutting_checks)

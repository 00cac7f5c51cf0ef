# The self-intersection thread is compared with CGAL (header-only, on GMP
# and MPFR) in its tests only; the product never links it. The test
# executable is made after every folder, so it is wired up at the end of
# the configuration.
function(qv_wire_repair_module_checks)
  if(TARGET test_mesh_repair_module)
    target_link_libraries(test_mesh_repair_module PRIVATE gmp mpfr)
  endif()
endfunction()
cmake_language(DEFER CALL qv_wire_repair_module_checks)

# The frame tests press keys in the script editor as the window system does.
qv_link_qttest(test_mesh_repair_module_qt)

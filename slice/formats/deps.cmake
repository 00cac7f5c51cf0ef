# The tests and the benchmark of the derived slice files compare the exact
# booleans and offsets with Clipper (Debian libpolyclipping-dev) and the
# point reduction with Boost.Geometry's simplify (libboost-dev, headers
# only); the product links neither. The executables are made after every
# folder, so they are wired up at the end of the configuration.
function(qv_wire_slice_formats_checks)
  foreach(t test_slice_formats bench_DerivedSliceFiles)
    if(TARGET ${t})
      target_link_libraries(${t} PRIVATE polyclipping)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL qv_wire_slice_formats_checks)

# The widget tests press buttons and type through the widget set test library.
qv_link_qttest(test_slice_formats_qt)

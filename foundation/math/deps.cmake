# zlib for the compressed streams, libjpeg(-turbo) for JPEG images.
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(${tgt} PUBLIC ZLIB::ZLIB JPEG::JPEG)
# GMP is loaded at run time (dlopen) and never linked; only its header is
# needed for the record layouts.
# Tests of the binding: a stand-in library that lacks two of the bound names.
# The test executable is made after every folder, so it is wired up at the end
# of the configuration.
if(QV_BUILD_TESTS)
  add_library(qv_test_fakegmp SHARED ${CMAKE_SOURCE_DIR}/tests/foundation/math/fakegmp/FakeGMP.c)
  function(qv_wire_fakegmp_test)
    if(TARGET test_foundation_math)
      add_dependencies(test_foundation_math qv_test_fakegmp)
      target_compile_definitions(test_foundation_math PRIVATE
        QV_FAKEGMP_LIBRARY="$<TARGET_FILE:qv_test_fakegmp>")
    endif()
  endfunction()
  cmake_language(DEFER CALL qv_wire_fakegmp_test)
endif()

# The dynamic library manager's tests load a small shared library that the
# build makes; its path reaches the test through a compile definition, set
# once the test target exists (tests are added after the libraries).
if(QV_BUILD_TESTS)
  add_library(qv_test_dynlib SHARED ${CMAKE_SOURCE_DIR}/tests/foundation/containers/dynlib/TestLib.c)
  function(qv_containers_wire_test_dynlib)
    if(TARGET test_foundation_containers)
      add_dependencies(test_foundation_containers qv_test_dynlib)
      target_compile_definitions(test_foundation_containers PRIVATE
        QV_TEST_DYNLIB_PATH="$<TARGET_FILE:qv_test_dynlib>")
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qv_containers_wire_test_dynlib)
endif()

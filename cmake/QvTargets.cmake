# Target helpers: a folder of the layout becomes one static library named
# qv_<folder with / replaced by _>. Sources are globbed so that adding a unit
# needs no edit here. Sources under <folder>/qt/ form a second library
# (<name>_qt) that links Qt 6 Widgets; the core never does.

set_property(GLOBAL PROPERTY QV_ALL_FOLDERS "")
set_property(GLOBAL PROPERTY QV_QT_TARGETS "")

function(qv_target_name folder out)
  string(REPLACE "/" "_" n "${folder}")
  set(${out} "qv_${n}" PARENT_SCOPE)
endfunction()

function(qv_add_folder folder)
  qv_target_name(${folder} tgt)
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  set(deps "")
  foreach(d ${ARGN})
    qv_target_name(${d} dt)
    list(APPEND deps ${dt})
  endforeach()
  if(srcs)
    add_library(${tgt} STATIC ${srcs})
    target_include_directories(${tgt} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${tgt} PUBLIC ${deps} Threads::Threads ${CMAKE_DL_LIBS})
  else()
    add_library(${tgt} INTERFACE)
    target_include_directories(${tgt} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${tgt} INTERFACE ${deps} Threads::Threads ${CMAKE_DL_LIBS})
  endif()
  # Per-folder extra settings (dependencies such as zlib or GMP) live beside
  # the sources, so the folder's owner can change them without touching this file.
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/deps.cmake)
    include(${CMAKE_SOURCE_DIR}/${folder}/deps.cmake)
  endif()
  if(QV_BUILD_GUI)
    file(GLOB qtsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/qt/*.cpp)
    if(qtsrcs)
      find_package(Qt6 REQUIRED COMPONENTS Widgets OpenGL OpenGLWidgets)
      add_library(${tgt}_qt STATIC ${qtsrcs})
      set_target_properties(${tgt}_qt PROPERTIES AUTOMOC ON)
      target_link_libraries(${tgt}_qt PUBLIC ${tgt} Qt6::Widgets Qt6::OpenGL Qt6::OpenGLWidgets)
      # A Qt library may use the Qt libraries of every earlier folder.
      get_property(qtdeps GLOBAL PROPERTY QV_QT_TARGETS)
      target_link_libraries(${tgt}_qt PUBLIC ${qtdeps})
      set_property(GLOBAL APPEND PROPERTY QV_QT_TARGETS ${tgt}_qt)
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY QV_ALL_FOLDERS ${folder})
endfunction()

# tests/<folder>/*.cpp form one executable per folder; tests/<folder>/qt/*.cpp
# a second one that links the folder's Qt library.
function(qv_add_test_folders)
  get_property(folders GLOBAL PROPERTY QV_ALL_FOLDERS)
  foreach(folder ${folders})
    qv_target_name(${folder} tgt)
    string(REPLACE "qv_" "test_" testexe "${tgt}")
    file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
    if(tsrcs)
      add_executable(${testexe} ${tsrcs})
      target_link_libraries(${testexe} PRIVATE ${tgt} GTest::gtest GTest::gtest_main GTest::gmock)
      qv_test_defines(${testexe})
      gtest_discover_tests(${testexe} DISCOVERY_TIMEOUT 120
                           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                           PROPERTIES LABELS core)
    endif()
    file(GLOB qsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/qt/*.cpp)
    if(qsrcs AND QV_BUILD_GUI AND TARGET ${tgt}_qt)
      add_executable(${testexe}_qt ${qsrcs})
      target_link_libraries(${testexe}_qt PRIVATE ${tgt}_qt GTest::gtest GTest::gtest_main GTest::gmock)
      qv_test_defines(${testexe}_qt)
      if(QV_SANITIZE)
        set_target_properties(${testexe}_qt PROPERTIES CROSSCOMPILING_EMULATOR
          ${CMAKE_SOURCE_DIR}/scripts/tests/rerun-after-lsan-tracer-crash.sh)
      endif()
      gtest_discover_tests(${testexe}_qt DISCOVERY_TIMEOUT 120
                           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                           PROPERTIES LABELS gui)
    endif()
  endforeach()
  qv_add_fuzz_regressions()
endfunction()

# The inputs of past fuzz findings (tests/data/fuzz/<target>/) run through
# their target's entry point, as tests of the sanitizer build of the tests.
function(qv_add_fuzz_regressions)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/data/fuzz/*)
  qv_last_target(last)
  foreach(dir ${dirs})
    get_filename_component(n ${dir} NAME)
    if(IS_DIRECTORY ${dir} AND EXISTS ${CMAKE_SOURCE_DIR}/fuzz/${n}.cpp)
      add_executable(fuzzregression_${n} ${CMAKE_SOURCE_DIR}/fuzz/${n}.cpp
                     ${CMAKE_SOURCE_DIR}/tests/fuzz/FuzzRegressionMain.cpp)
      target_link_libraries(fuzzregression_${n} PRIVATE ${last})
      # The CAD reader loads its library from the executable's folder.
      add_dependencies(fuzzregression_${n} quarvix_occ)
      add_test(NAME fuzz_regression.${n} COMMAND fuzzregression_${n} ${dir})
      # No input of a few KiB may make a reader take a gigabyte: the
      # sanitizer refuses larger allocations, as the fuzzer's limit does.
      set_tests_properties(fuzz_regression.${n} PROPERTIES LABELS core
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:max_allocation_size_mb=1024")
    endif()
  endforeach()
endfunction()

function(qv_test_defines exe)
  target_compile_definitions(${exe} PRIVATE
    QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QV_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    QV_SHARED_DATA_DIR="${CMAKE_SOURCE_DIR}/../shared/data"
    QV_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# bench/*.cpp: one Google Benchmark executable each, linked to every library.
function(qv_add_benchmarks)
  file(GLOB bsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  qv_last_target(last)
  foreach(src ${bsrcs})
    get_filename_component(n ${src} NAME_WE)
    add_executable(bench_${n} ${src})
    target_link_libraries(bench_${n} PRIVATE ${last} benchmark::benchmark)
    qv_test_defines(bench_${n})
  endforeach()
  # Extra links of single benchmarks (libraries they compare with).
  if(EXISTS ${CMAKE_SOURCE_DIR}/bench/deps.cmake)
    include(${CMAKE_SOURCE_DIR}/bench/deps.cmake)
  endif()
endfunction()

# fuzz/*.cpp: one libFuzzer executable each.
function(qv_add_fuzzers)
  file(GLOB fsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
  qv_last_target(last)
  foreach(src ${fsrcs})
    get_filename_component(n ${src} NAME_WE)
    add_executable(fuzz_${n} ${src})
    target_link_libraries(fuzz_${n} PRIVATE ${last})
    target_link_options(fuzz_${n} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()

function(qv_last_target out)
  set(last "")
  get_property(folders GLOBAL PROPERTY QV_ALL_FOLDERS)
  foreach(folder ${folders})
    if(NOT folder STREQUAL "")
      qv_target_name(${folder} last)
    endif()
  endforeach()
  set(${out} ${last} PARENT_SCOPE)
endfunction()

# Links the widget set's test library (key presses and drags delivered as
# the window system delivers them) to a test target of a folder, once the
# test targets exist. Called from a folder's deps.cmake.
function(_qv_link_qttest_now target)
  if(TARGET ${target})
    find_package(Qt6 COMPONENTS Test)
    if(TARGET Qt6::Test)
      target_link_libraries(${target} PRIVATE Qt6::Test)
    endif()
  endif()
endfunction()
function(qv_link_qttest target)
  if(QV_BUILD_GUI)
    # A deferred call reads its arguments when it runs: the name goes in as
    # text now.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL _qv_link_qttest_now \"${target}\")")
  endif()
endfunction()

# Included by qv_add_benchmarks after the bench_<name> targets exist.

# The XML tree benchmark reads the same text with libxml2 for comparison.
find_package(LibXml2 QUIET)
if(TARGET bench_XMLTree AND TARGET LibXml2::LibXml2)
  target_link_libraries(bench_XMLTree PRIVATE LibXml2::LibXml2)
  target_compile_definitions(bench_XMLTree PRIVATE QV_HAVE_LIBXML2=1)
endif()

# The mesh clean-up benchmark reduces the same sphere with OpenMesh's quadric
# decimater (Debian libopenmesh-dev) for comparison.
find_package(OpenMesh QUIET)
if(TARGET bench_MeshCleanup AND TARGET OpenMeshTools)
  target_link_libraries(bench_MeshCleanup PRIVATE OpenMeshTools OpenMeshCore)
  target_compile_definitions(bench_MeshCleanup PRIVATE QV_HAVE_OPENMESH=1)
endif()

# The coloured surface benchmark draws into an OpenGL context of the Qt
# platform layer.
if(TARGET bench_ColorSurfaceFPS AND TARGET qv_render_qt)
  target_link_libraries(bench_ColorSurfaceFPS PRIVATE qv_render_qt)
endif()

# The render engine benchmark draws into an OpenGL context of the Qt platform
# layer too.
if(TARGET bench_RenderEngineFPS AND TARGET qv_render_qt)
  target_link_libraries(bench_RenderEngineFPS PRIVATE qv_render_qt)
endif()

# The default module's benchmarks run the module itself, which lives in its
# Qt library (with the Qt libraries of the earlier folders).
foreach(b bench_LoadFileSTL bench_SceneFPS)
  if(TARGET ${b} AND TARGET qv_modules_default_qt)
    target_link_libraries(${b} PRIVATE qv_modules_default_qt)
  endif()
endforeach()

# The slicer benchmark slices beside CGAL's Polygon_mesh_slicer (header-only,
# on GMP and MPFR) and runs CuraEngine with the printer definitions of the
# shared data.
if(TARGET bench_TopologySlicer)
  target_link_libraries(bench_TopologySlicer PRIVATE gmp mpfr)
  target_compile_definitions(bench_TopologySlicer PRIVATE QV_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
endif()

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
foreach(b bench_LoadFileSTL bench_SceneFPS bench_DefaultPartExport)
  if(TARGET ${b} AND TARGET qv_modules_default_qt)
    target_link_libraries(${b} PRIVATE qv_modules_default_qt)
  endif()
endforeach()

# The measurement module's drawing runs the module itself.
if(TARGET bench_MeasurementFPS AND TARGET qv_modules_measure_qt)
  target_link_libraries(bench_MeasurementFPS PRIVATE qv_modules_measure_qt)
endif()

# The mesh loader's file list is a widget of the formats' Qt library.
if(TARGET bench_MeshLoaderPopulate AND TARGET qv_mesh_formats_qt)
  target_link_libraries(bench_MeshLoaderPopulate PRIVATE qv_mesh_formats_qt)
endif()

# The self-intersection benchmark runs CGAL's self_intersections beside ours;
# CGAL's exact number types need GMP and MPFR linked (this benchmark only).
if(TARGET bench_SelfIntersectionSearch)
  target_link_libraries(bench_SelfIntersectionSearch PRIVATE gmp mpfr)
endif()

# The boolean chains check every result with CGAL's does_self_intersect.
if(TARGET bench_BooleanChains)
  target_link_libraries(bench_BooleanChains PRIVATE gmp mpfr)
endif()

# The rational triangulation benchmark runs CGAL's constrained Delaunay
# triangulation with exact constructions beside ours.
if(TARGET bench_RationalTriangulation)
  target_link_libraries(bench_RationalTriangulation PRIVATE gmp mpfr)
endif()

# The markings benchmark draws with the labels' Qt text renderer into an
# OpenGL context of the Qt platform layer.
if(TARGET bench_MarkingsFPS AND TARGET qv_render_qt)
  target_link_libraries(bench_MarkingsFPS PRIVATE qv_render_qt qv_modules_measure)
endif()

# The slicer benchmark slices beside CGAL's Polygon_mesh_slicer (header-only,
# on GMP and MPFR) and runs CuraEngine with the printer definitions of the
# shared data.
if(TARGET bench_TopologySlicer)
  target_link_libraries(bench_TopologySlicer PRIVATE gmp mpfr)
  target_compile_definitions(bench_TopologySlicer PRIVATE QV_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
endif()

# The boolean classification benchmark locates points with CGAL's
# Side_of_triangle_mesh beside ours.
if(TARGET bench_BooleanClassify)
  target_link_libraries(bench_BooleanClassify PRIVATE gmp mpfr)
endif()

# The repair benchmark runs CGAL's self_intersections beside the repair's
# self-intersection thread (GMP and MPFR for CGAL, this benchmark only).
if(TARGET bench_RepairObject)
  target_link_libraries(bench_RepairObject PRIVATE gmp mpfr)
  # Our search runs on helper threads, so CGAL's is timed on TBB's threads
  # as well as on one.
  find_package(TBB QUIET)
  if(TBB_FOUND)
    target_link_libraries(bench_RepairObject PRIVATE TBB::tbb)
    target_compile_definitions(bench_RepairObject PRIVATE CGAL_LINKED_WITH_TBB QV_BENCH_CGAL_TBB)
  endif()
endif()

# The sphere difference benchmark runs CGAL's corefinement beside ours.
if(TARGET bench_BooleanSphereDifference)
  target_link_libraries(bench_BooleanSphereDifference PRIVATE gmp mpfr)
endif()

# The repair view's edit loop runs the repair module on the default module.
if(TARGET bench_MeshRepairViewFrame AND TARGET qv_mesh_repair_module_qt)
  target_link_libraries(bench_MeshRepairViewFrame PRIVATE qv_mesh_repair_module_qt)
endif()

# The boolean module's Subtract-to-preview runs the module on the default module.
if(TARGET bench_BooleanModulePreview AND TARGET qv_mesh_boolean_module_qt)
  target_link_libraries(bench_BooleanModulePreview PRIVATE qv_mesh_boolean_module_qt gmp mpfr)
endif()

# The primitive preview benchmark runs the primitives module itself, which
# lives in its folder's Qt library.
if(TARGET bench_PrimitivePreview AND TARGET qv_modules_primitives_qt)
  target_link_libraries(bench_PrimitivePreview PRIVATE qv_modules_primitives_qt)
endif()

# The slice commander's view benchmark runs the module, which lives in the
# slice formats' Qt library, in an OpenGL context of the Qt platform layer.
if(TARGET bench_SliceCommanderView AND TARGET qv_slice_formats_qt)
  target_link_libraries(bench_SliceCommanderView PRIVATE qv_slice_formats_qt)
endif()

# The part-testing tree lives in the measuring folder's Qt library.
if(TARGET bench_PartTestingTree AND TARGET qv_modules_measure_qt)
  target_link_libraries(bench_PartTestingTree PRIVATE qv_modules_measure_qt)
endif()

# The part-testing frame benchmark runs the module and its frame on the
# default module.
if(TARGET bench_PartTestingFrame AND TARGET qv_modules_measure_qt)
  target_link_libraries(bench_PartTestingFrame PRIVATE qv_modules_measure_qt)
endif()

# The floating-point plane cut is timed beside CGAL's clip (header-only; its
# kernel's exact fallback needs GMP and MPFR, this benchmark only).
if(TARGET bench_FloatPlaneCut)
  target_link_libraries(bench_FloatPlaneCut PRIVATE gmp mpfr)
endif()

# The part-loading program is timed as a whole process, start to exit, beside
# admesh (a C program): the C++ runtime is linked in rather than loaded and
# bound at every start. The loading itself is the import's.
if(TARGET bench_LoadPart)
  target_link_options(bench_LoadPart PRIVATE -static-libstdc++ -static-libgcc)
endif()

/*
 * Keeps one list of names and turns it into two things: typed function pointer members here, and
 * the Bind calls in the constructor. X stands for a macro taking one name, so lib3ds_file_load
 * yields a member of that name and a lookup of the text "lib3ds_file_load". An entry added to or
 * removed from the list therefore changes both sides together. The list macro stays defined after
 * the class because the constructor's unit expands it again. Callers construct the object first
 * and then call through its members.
 */
#pragma once
// The binding of lib3ds 1.3, which reads and writes 3DS files, loaded while
// the program runs (class id 7). Its header is included for the types of
// the entry points and of the file, mesh and face structures only; the
// program does not link the library. The reader uses lib3ds_file_load and
// lib3ds_file_free; the other entry points serve writing 3DS files.

#include <cstdint>
#include <string>

#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include "mesh/formats/Unit_DynamicLibraryWrapper.h"

// The 43 entry points in binding order.
#define QV_LIB3DS_ENTRY_POINTS(X)                                                                               \
    X(lib3ds_file_load)                                                                                          \
    X(lib3ds_file_save)                                                                                          \
    X(lib3ds_file_new)                                                                                           \
    X(lib3ds_file_free)                                                                                          \
    X(lib3ds_file_eval)                                                                                          \
    X(lib3ds_file_read)                                                                                          \
    X(lib3ds_file_write)                                                                                         \
    X(lib3ds_file_insert_material)                                                                               \
    X(lib3ds_file_remove_material)                                                                               \
    X(lib3ds_file_material_by_name)                                                                              \
    X(lib3ds_file_insert_mesh)                                                                                   \
    X(lib3ds_file_remove_mesh)                                                                                   \
    X(lib3ds_file_mesh_by_name)                                                                                  \
    X(lib3ds_file_insert_camera)                                                                                 \
    X(lib3ds_file_remove_camera)                                                                                 \
    X(lib3ds_file_camera_by_name)                                                                                \
    X(lib3ds_file_insert_light)                                                                                  \
    X(lib3ds_file_remove_light)                                                                                  \
    X(lib3ds_file_light_by_name)                                                                                 \
    X(lib3ds_file_node_by_name)                                                                                  \
    X(lib3ds_file_node_by_id)                                                                                    \
    X(lib3ds_file_insert_node)                                                                                   \
    X(lib3ds_file_remove_node)                                                                                   \
    X(lib3ds_mesh_new)                                                                                           \
    X(lib3ds_mesh_free)                                                                                          \
    X(lib3ds_mesh_new_point_list)                                                                                \
    X(lib3ds_mesh_free_point_list)                                                                               \
    X(lib3ds_mesh_new_flag_list)                                                                                 \
    X(lib3ds_mesh_free_flag_list)                                                                                \
    X(lib3ds_mesh_new_texel_list)                                                                                \
    X(lib3ds_mesh_free_texel_list)                                                                               \
    X(lib3ds_mesh_new_face_list)                                                                                 \
    X(lib3ds_mesh_free_face_list)                                                                                \
    X(lib3ds_node_new_ambient)                                                                                   \
    X(lib3ds_node_new_object)                                                                                    \
    X(lib3ds_node_new_camera)                                                                                    \
    X(lib3ds_node_new_target)                                                                                    \
    X(lib3ds_node_new_light)                                                                                     \
    X(lib3ds_node_new_spot)                                                                                      \
    X(lib3ds_node_free)                                                                                          \
    X(lib3ds_node_eval)                                                                                          \
    X(lib3ds_node_by_name)                                                                                       \
    X(lib3ds_node_by_id)

// The base constructor receives the file name, then the member initializers set the pointers to
// null, and only then does the constructor body bind them. Binding any earlier, from the base
// constructor, would be undone by those initializers. Since a missing function raises inside the
// constructor, no finished object has a pointer left null, and callers need no test before a call.
// The error names the first missing function in list order. Pointers copied out of the object are
// good only while the library stays loaded.
class TLib3DS : public TDynamicLibraryWrapper {
public:
    // Debian's lib3ds 1.3, found by the system's loader.
    static constexpr const char* LibraryFileName = "lib3ds-1.so.3";
    // Written by hand, not derived from the list, so it must change with it: 23 file, 10 mesh and
    // 10 node functions make 43. The compiler does not compare the two.
    static constexpr int32_t EntryPointCount = 43;

    // Loads the library and binds every entry point (all required); raises
    // the load error or "could not find function " + the missing name.
    explicit TLib3DS(const std::string& FileName);

    // 7. Defined in the unit, so whoever asks for the id also links the
    // unit's registration.
    static int32_t GetLibraryClassID();

// The operand of decltype is not evaluated, so naming the function here takes only its type and
// leaves no reference for the linker. The leading :: picks the header's global function, as the
// member being declared has the same name. Inside the class the plain name then means the pointer.
// The signature comes from the header alone, while the lookup at run time goes by name, so header
// and loaded library must agree on parameters and structure layouts.
#define QV_LIB3DS_FIELD(Name) decltype(&::Name) Name = nullptr;
    // No semicolon follows because the field macro ends each declaration with its own.
    QV_LIB3DS_ENTRY_POINTS(QV_LIB3DS_FIELD)
#undef QV_LIB3DS_FIELD
};

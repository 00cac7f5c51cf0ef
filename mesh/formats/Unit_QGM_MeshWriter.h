#pragma once
// The mesh writer contract and the registry of writer classes.
//
// Every mesh output format is written by a subclass of TQGM_MeshWriter. A
// writer is bound to one output stream and lives for one export: the caller
// calls BeginExport once, AddMesh for every mesh (each with an optional
// placement matrix) and EndExport once, then CommitOutput, and frees it.
// Writers that must know all meshes before they write (a header with the
// total counts) keep the meshes handed to AddMesh and write them in
// EndExport, so the caller keeps every mesh alive until EndExport returns;
// with SingleMesh the caller promises one mesh, which is then written as it
// arrives.
//
// Format numbers (FormatID): 1 binary STL, 2 GTS, 3 OBJ, 4 X3D, 5 AMF,
// 6 3DS, 7 VRML, 8 QCM, 9 PLY, 10 binary X3D, 11 ASCII STL.
//
// A writer class is reached through its class reference, a
// TQGM_MeshWriterClass (MeshWriterClassOf<T>()), which creates writers and
// answers the class functions; the one registry (GlobalMeshWriterRegistry)
// lists the built-in classes in the order AMF, binary STL, ASCII STL, GTS,
// QCM, X3D, binary X3D, VRML, OBJ, 3DS, PLY from its first use on.
//
// Writing into a TSafeFileStream (see CreateMeshWriterForFile) replaces the
// output file only in CommitOutput, so a failed export leaves the old file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_Stream.h"

class TQGM_VirtualMesh;
class TMMatrix;
class TProgressHandler;
class TQGM_MeshWriter;

// The class reference of a writer class.
struct TQGM_MeshWriterClass {
    // The virtual constructor: (Stream, OwnsStream, SingleMesh, Name).
    std::unique_ptr<TQGM_MeshWriter> (*Create)(TStream* Stream, bool OwnsStream, bool SingleMesh,
                                               const std::string& Name);
    int32_t (*FormatID)();
    std::string (*Extension)();
    bool (*NeedsExportCheck)();
    // The class's name, for messages and tests.
    const char* ClassName;
};

class TQGM_MeshWriter : public TObject {
public:
    // Stores the four values. Stream must not be nil (Exception "mesh writer
    // without stream"; an owned stream is not taken over then).
    TQGM_MeshWriter(TStream* AStream, bool AOwnsStream, bool ASingleMesh, const std::string& AName);
    // Frees Stream when OwnsStream, then sets it to nil. An uncommitted safe
    // file stream deletes its unfinished file when it is freed.
    ~TQGM_MeshWriter() override;

    TQGM_MeshWriter(const TQGM_MeshWriter&) = delete;
    TQGM_MeshWriter& operator=(const TQGM_MeshWriter&) = delete;

    // Adds one mesh; its nodes are written transformed by Matrix (nil is the
    // identity). A matrix that mirrors (negative determinant) also reverses
    // the corner order, so faces stay oriented outward. Progress may be nil.
    virtual void AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress) = 0;
    // Once, before the first AddMesh.
    virtual void BeginExport() = 0;
    // Once, after the last AddMesh: writes what was gathered and finishes
    // the format. Progress may be nil.
    virtual void EndExport(TProgressHandler* Progress) = 0;
    // After a successful EndExport: puts the output in place. The base
    // commits Stream when it is a TSafeFileStream (and does nothing for any
    // other stream); writers with files of their own commit those too.
    virtual void CommitOutput();

    // The class functions of the base; every concrete class has its own
    // FormatID and Extension.
    static bool NeedsExportCheck() { return true; }
    // The class reference of the writer's own class.
    virtual const TQGM_MeshWriterClass& GetClass() const = 0;
    int32_t GetFormatID() const { return GetClass().FormatID(); }
    std::string GetExtension() const { return GetClass().Extension(); }

    TStream* Stream = nullptr;
    bool OwnsStream = false;
    bool SingleMesh = false;
    std::string Name;

protected:
    // For writers of single-mesh formats: raises Exception "more than one
    // mesh for a single mesh export" on a second AddMesh with SingleMesh.
    void CheckSingleMesh();

private:
    int32_t FMeshesAdded = 0;
};

// The class reference of writer class T (one object per class, so class
// references compare by address).
template <typename T>
const TQGM_MeshWriterClass& MeshWriterClassOf()
{
    static const TQGM_MeshWriterClass Class{
        [](TStream* S, bool Owns, bool Single, const std::string& N) -> std::unique_ptr<TQGM_MeshWriter> {
            return std::make_unique<T>(S, Owns, Single, N);
        },
        &T::FormatID, &T::Extension, &T::NeedsExportCheck, T::ClassName()};
    return Class;
}

// What a concrete writer class declares for its class reference.
#define QGM_MESHWRITER_CLASS(T)                                                                                   \
    static const char* ClassName() { return #T; }                                                                \
    const TQGM_MeshWriterClass& GetClass() const override { return MeshWriterClassOf<T>(); }

class TQGM_MeshWriterRegistry : public TObject {
public:
    TQGM_MeshWriterRegistry() = default;
    ~TQGM_MeshWriterRegistry() override = default;

    // Appends the class to the global registry's list; a class registered
    // twice is listed twice.
    static void RegisterMeshWriter(const TQGM_MeshWriterClass& WriterClass);
    // The first registered class whose FormatID is FormatID; nil when none.
    static const TQGM_MeshWriterClass* FindMeshWriter(int32_t FormatID);

    std::vector<const TQGM_MeshWriterClass*> Classes;
};

// The program's registry, made on first use with the built-in writer
// classes registered in their order.
TQGM_MeshWriterRegistry& GlobalMeshWriterRegistry();

// Registers the built-in writer classes, in the order of the format table
// (Unit_QGM_MeshWriters.cpp).
void RegisterBuiltInMeshWriters(TQGM_MeshWriterRegistry& Registry);

// The file name without its folder (the text after the last "/").
std::string MeshWriterFileNameWithoutFolder(const std::string& FileName);

// A writer of the class on a new TSafeFileStream for FileName (owned by the
// writer, name = the file name without folder). The file takes the place of
// an existing one only in CommitOutput. Raises the stream's
// "Unable to create file "%s"".
std::unique_ptr<TQGM_MeshWriter> CreateMeshWriterForFile(const TQGM_MeshWriterClass& WriterClass,
                                                         const std::string& FileName, bool SingleMesh);

// ---- helpers the writers share -------------------------------------------

// Puts every node's index back into its Tag when some node's Tag does not
// hold it (another algorithm used the tags), so index-based writers can use
// Tag as the node index.
void RestoreNodeIndexTags(TQGM_VirtualMesh& Mesh);
// True when the matrix mirrors: the determinant of its upper 3x3 is negative.
bool MatrixMirrors(const TMMatrix* Matrix);
// Percentage steps for a writer's loop: calls Progress (may be nil) with
// whole percentages of Done / Total, keeping the caption, at most once per
// percent.
class TQGM_MeshWriterProgress {
public:
    TQGM_MeshWriterProgress(TProgressHandler* AProgress, int64_t ATotal) : FProgress(AProgress), FTotal(ATotal) {}
    void Step(int64_t Done);

private:
    TProgressHandler* FProgress;
    int64_t FTotal;
    int32_t FLast = -1;
};

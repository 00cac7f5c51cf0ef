/*
 * Declares abstract access to a placed mesh and to a collection that hands such meshes out by
 * index; the forward declarations suffice for its pointers and references.
 */
#pragma once
// What other units see of parts and scenes without knowing the parts tree.
#include <cstdint>
#include <string>

#include "foundation/math/Unit_VectorTypes.h"

class TMMatrix;
class TQGM_VirtualMesh;
class TObject;

class IQGM_MeshTreeMeshInterface {
public:
    // Virtual, so deleting through the interface runs the implementing class's destructor.
    virtual ~IQGM_MeshTreeMeshInterface() = default;
    virtual int32_t GetTag() const = 0;
    // Returned by reference, so the matrix must outlive the call.
    virtual const TMMatrix& GetMatrix() const = 0;
    virtual TQGM_VirtualMesh* GetMesh() const = 0;
    virtual int32_t GetId() const = 0;
    virtual TOutbox GetBoundingBox() const = 0;
    virtual void SetTag(int32_t ATag) = 0;
    virtual std::string GetName() const = 0;
};

class IQGM_MeshTreeInterface {
public:
    virtual ~IQGM_MeshTreeInterface() = default;
    virtual TOutbox GetMeshBoundingBox(bool OnlySelected) = 0;
    virtual TOutbox GetBoundingBox(bool OnlySelected, bool OnlyVisible) = 0;
    virtual int32_t GetMeshCount() const = 0;
    virtual IQGM_MeshTreeMeshInterface* GetMeshObject(int32_t Index) const = 0;
};

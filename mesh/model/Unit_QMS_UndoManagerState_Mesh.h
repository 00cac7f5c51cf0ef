#pragma once
// Undo states of the parts of a scene: a transform (the matrices of the
// parts before and after), parts added, deleted and duplicated. A state
// finds its scene through the global tree handler by the scene's id and its
// parts by their UUIDs, so it never holds a pointer that a later change
// could leave dangling. A deleted part's mesh is kept for undo by the mesh
// manager (SetKeepForUndo) and put back under its UUID by RestoreEntry.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "mesh/model/Unit_PropertyHandler.h"

class TQGM_MeshTree;
class TQGM_MeshTreeMesh;

enum : uint8_t {
    MESHTRANSFORM_TRANSLATE = 1,
    MESHTRANSFORM_ROTATION = 2,
    MESHTRANSFORM_SCALING = 3,
    MESHTRANSFORM_ALIGN = 4
};

class TQMS_UndoManagerState_MeshTransform : public TQMS_UndoManagerState {
public:
    TQMS_UndoManagerState_MeshTransform(TQMS_UndoManager* AManager, uint8_t AKind, TQGM_MeshTree* ATree);

    // Records the part's matrix as before and after.
    void AddPart(const TQGM_MeshTreeMesh& Part);
    // The part's current matrix becomes its after matrix; a part that was
    // not added raises "invalid undo stack".
    void SetAfterMatrix(const TQGM_MeshTreeMesh& Part);
    int32_t GetPartCount() const { return static_cast<int32_t>(Records.size()); }
    uint8_t GetKind() const { return Kind; }

    // Put the before (after) matrices back and bring the boxes up to date; a
    // scene or part that is gone raises "invalid undo stack" before anything
    // changes.
    void Undo() override;
    void Redo() override;
    std::string GetCaption() override;
    std::string GetModuleName() override { return "default"; }

private:
    struct TRecord {
        TUUID PartUUID;
        TMMatrix Before;
        TMMatrix After;
    };
    void Apply(bool UseBefore);
    uint8_t Kind;
    int32_t TreeId;
    std::vector<TRecord> Records;
};

// Parts that an undo takes out of their scene or puts back into it.
class TQMS_UndoManagerState_MeshParts : public TQMS_UndoManagerState {
public:
    TQMS_UndoManagerState_MeshParts(TQMS_UndoManager* AManager, TQGM_MeshTree* ATree);
    // Records what it takes to make the part again: its UUID, mesh, group,
    // name, matrix, visibility and property entries.
    void AddPart(const TQGM_MeshTreeMesh& Part);
    int32_t GetPartCount() const { return static_cast<int32_t>(Records.size()); }
    std::string GetModuleName() override { return "default"; }

protected:
    // Marks the meshes for undo and removes the parts (those still there).
    void RemoveParts();
    // Gets the meshes back from the mesh manager and makes the parts again;
    // a mesh the manager can't give back raises "invalid undo stack".
    void RestoreParts();

private:
    struct TRecord {
        TUUID PartUUID;
        TUUID EntryUUID;
        int32_t GroupId = 0;
        std::string Name;
        TMMatrix Matrix;
        bool Visible = true;
        std::shared_ptr<TPropertyHandler> Properties;
    };
    TQGM_MeshTree* FindTree() const;
    int32_t TreeId;
    std::vector<TRecord> Records;
};

// Undo removes the added part.
class TQMS_UndoManagerState_MeshAdd : public TQMS_UndoManagerState_MeshParts {
public:
    TQMS_UndoManagerState_MeshAdd(TQMS_UndoManager* AManager, TQGM_MeshTree* ATree, const TQGM_MeshTreeMesh& Part);
    void Undo() override { RemoveParts(); }
    void Redo() override { RestoreParts(); }
    std::string GetCaption() override;
};

// Made before the part is removed (its mesh is marked for undo then); undo
// puts it back.
class TQMS_UndoManagerState_MeshDelete : public TQMS_UndoManagerState_MeshParts {
public:
    TQMS_UndoManagerState_MeshDelete(TQMS_UndoManager* AManager, TQGM_MeshTree* ATree,
                                     const TQGM_MeshTreeMesh& Part);
    void Undo() override { RestoreParts(); }
    void Redo() override { RemoveParts(); }
    std::string GetCaption() override;
};

// Several parts removed at once; AddPart each before removing it.
class TQMS_UndoManagerState_MeshesDelete : public TQMS_UndoManagerState_MeshParts {
public:
    TQMS_UndoManagerState_MeshesDelete(TQMS_UndoManager* AManager, TQGM_MeshTree* ATree);
    void AddDeletedPart(const TQGM_MeshTreeMesh& Part);
    void Undo() override { RestoreParts(); }
    void Redo() override { RemoveParts(); }
    std::string GetCaption() override;
};

// The copies a duplication made; undo removes them.
class TQMS_UndoManagerState_MeshDuplicate : public TQMS_UndoManagerState_MeshParts {
public:
    TQMS_UndoManagerState_MeshDuplicate(TQMS_UndoManager* AManager, TQGM_MeshTree* ATree);
    void Undo() override { RemoveParts(); }
    void Redo() override { RestoreParts(); }
    std::string GetCaption() override;
};

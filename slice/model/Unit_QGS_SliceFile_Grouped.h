#pragma once
// Several placed slice files presented as one: the layers are the union of
// the members' heights (each shifted by its z offset and stretched by its
// z scale, plus one extra height a member thickness above its top), and a
// layer holds the matching layer of every member, placed by the member's
// position. Nothing is merged geometrically. The group keeps its member
// list as an XML text in its own stream, which is what a project stores
// and what reopens it through the class registry.
//
// Derived files (boolean, intersection, reduced points, offset) replace
// LoadLayer, the type number and the parameter hooks; their factories
// construct with the deferring constructor, set their parameters, then
// call InitFromList or InitFromStream.

#include <cstdint>
#include <memory>

#include "slice/model/Unit_QGS_LayerMap.h"
#include "slice/model/Unit_QGS_SliceFile.h"
#include "slice/model/Unit_QGS_SliceFileList.h"

class TXMLNode;

class TQGS_SliceFile_Grouped : public TQGS_SliceFile {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_GROUPED; }

    // Reopens a stored group: the stream's whole content is the XML; every
    // member must be open in the global slice manager under its UUID. A
    // failure raises and the partly built group lets go of what it took.
    TQGS_SliceFile_Grouped(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    // A new group of copies of AList's entries (each taking its own
    // reference on its member), its XML in a memory stream it owns.
    static std::unique_ptr<TQGS_SliceFile_Grouped> CreateFromList(const TQGS_SliceFileList& AList);

    int32_t GetLayerCount() override { return FLayerMap->GetCount(); }
    // -1.0 outside the layers.
    float GetLayerZ(int32_t AIndex) override { return FLayerMap->GetZ(AIndex); }
    void GetOutbox(TOutbox& Box) override { Box = FBox; }
    // The smallest member thickness above 1e-4 (a later one counts when it
    // is smaller by more than 5e-5); 0 without one.
    float GetLayerThickness() override;
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }
    bool IsGroupedFile() const override { return true; }
    bool IsLayerEmpty(int32_t AIndex) override;

    // Derived files read and write their parameters beside the members.
    virtual void LoadParameters(const TXMLNode& /*ARoot*/) {}
    virtual void SaveParameters(TXMLNode& /*ARoot*/) const {}

    // Maps every member afresh (a member's own map is dropped first, so
    // changed layers or positions count) and merges them.
    void RebuildLayerMap();
    void ComputeOutbox();

    TQGS_SliceFileList& GetMembers() { return *FMembers; }

protected:
    struct TDeferInit {};
    // Base and empty members only; the caller completes the file.
    TQGS_SliceFile_Grouped(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress, TDeferInit);
    void InitFromStream();
    void InitFromList(const TQGS_SliceFileList& AList);

private:
    std::unique_ptr<TQGS_SliceFileList> FMembers;
    std::unique_ptr<TQGS_LayerMap> FLayerMap;
    TOutbox FBox{};
};

#pragma once
// The source of one slice export: a grouped file of the member slices
// that are to be written into one output file, with one property record
// per member (name, box, slicing thickness, whether it takes part) and the
// proposed output file name. The export dialog proposes heights from the
// records, the option frames read the name and the box, and the export
// thread reads the combined layers. Records and name live in memory only;
// the stream holds the member list as the grouped file keeps it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_IntObjectMap.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "slice/model/Unit_QGS_SliceFile_Grouped.h"

class TQGS_SliceFile_ExportPreparationProperty : public TObject {
public:
    int32_t Key = 0;
    bool Enabled = true;
    TOutbox Box{};
    std::string Name;
    float LayerThickness = 0.0f;
};

class TQGS_SliceFile_ExportPreparation : public TQGS_SliceFile_Grouped {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_EXPORTPREPARATION; }

    // Reopens the member list of the stream (as the grouped file does); no
    // records and no file name yet.
    TQGS_SliceFile_ExportPreparation(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    // Copies of AList's entries (keys and invert flags included).
    static std::unique_ptr<TQGS_SliceFile_ExportPreparation> CreateFromList(const TQGS_SliceFileList& AList);
    ~TQGS_SliceFile_ExportPreparation() override;

    int32_t GetPropertyCount() const { return static_cast<int32_t>(FProperties.size()); }
    // EListError "invalid array index" outside 0 .. count - 1.
    TQGS_SliceFile_ExportPreparationProperty* GetProperty(int32_t AIndex) const;
    // The record of AKey; a key without one gets a new enabled record.
    // Never nil.
    TQGS_SliceFile_ExportPreparationProperty* GetPropertyByKey(int32_t AKey);
    void EnableAllProperties();
    void DisableAllProperties();
    // Stores name, box and thickness in the record of AKey (made when
    // missing); its Enabled flag stays.
    void SetProperty(int32_t AKey, const std::string& AName, const TOutbox& ABox, float ALayerThickness);
    // Moves every member by AVector, then maps the members afresh.
    void TranslateMembers(const TVector3f& AVector);

    // The combined layer AIndex of the enabled members (a key without a
    // record counts as enabled); inverted members add their contours
    // reversed and no hatches. No progress interval per member.
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }
    // The combined layers of the members as they are now (enabled flags,
    // places), when every enabled member has a source of its own; else nil.
    std::unique_ptr<TQGS_SliceLayerSource> OpenLayerSource() override;

    // FileName = AFolder (the home folder when empty) without a trailing
    // separator, "/", and AMemberName with "/", "\" and control characters
    // replaced by "_": a member name that comes from a mesh or project file
    // cannot lead the proposal out of the folder.
    void ProposeFileName(const std::string& AFolder, const std::string& AMemberName);
    static std::string SafeFileNamePart(const std::string& AName);

    std::string FileName;

private:
    struct TDeferred {};
    TQGS_SliceFile_ExportPreparation(TStream* AStream, bool AOwnsStream, TDeferred);

    std::vector<std::unique_ptr<TQGS_SliceFile_ExportPreparationProperty>> FProperties;
    TIntObjectMap FPropertyMap;
};

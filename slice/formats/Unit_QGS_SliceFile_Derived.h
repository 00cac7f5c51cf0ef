#pragma once
// Slice files whose layers are computed, on demand and layer by layer, from
// other slice files (the members of the grouped base): the boolean of an
// add side and a subtract side (the members' invert flags mark the subtract
// side), the intersection of all members, the point-reduced copy of one
// member and the 2D offset of one member.
//
// Only a load with the apply-calculations flag (the collect-info flag of
// LoadLayer) computes; without it the boolean, intersection and reduced
// files show their members as a group does, and the offset file the raw
// offset outlines, which keeps browsing cheap. Open contours (and contours
// of fewer than three points) and hatches of every member pass through
// unchanged. Closed contours are decided exactly on a grid of 0.001 mm
// (0.01 mm for the exact offset); counter-clockwise ones are material.

#include <cstdint>
#include <memory>
#include <string>

#include "slice/model/Unit_QGS_SliceFile_Grouped.h"

class TQGS_SliceManagerEntry;

// Grid of booleans, intersections and the offset preview, and the closure
// tolerance of the contours that pass through, mm.
inline constexpr float DERIVED_SLICE_RESOLUTION = 0.001f;

class TQGS_SliceFile_Boolean : public TQGS_SliceFile_Grouped {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_BOOLEAN; }

    TQGS_SliceFile_Boolean(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    static std::unique_ptr<TQGS_SliceFile_Boolean> CreateFromList(const TQGS_SliceFileList& AList);

    // With the flag: the union of the add members' closed contours minus
    // the union of the subtract members' ones, as two exact steps, so where
    // add members overlap under a subtract member nothing stays.
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }

private:
    TQGS_SliceFile_Boolean(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress, TDeferInit D)
        : TQGS_SliceFile_Grouped(AStream, AOwnsStream, AProgress, D)
    {
    }
};

class TQGS_SliceFile_Intersection : public TQGS_SliceFile_Grouped {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_INTERSECTION; }

    TQGS_SliceFile_Intersection(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    static std::unique_ptr<TQGS_SliceFile_Intersection> CreateFromList(const TQGS_SliceFileList& AList);

    // With the flag: the region every member covers (each member counted
    // once, however its own contours overlap); a member without a layer at
    // the height empties it. Invert flags are ignored.
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }

private:
    TQGS_SliceFile_Intersection(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress, TDeferInit D)
        : TQGS_SliceFile_Grouped(AStream, AOwnsStream, AProgress, D)
    {
    }
};

class TQGS_SliceFile_ReducedPoints : public TQGS_SliceFile_Grouped {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_REDUCEDPOINTS; }

    TQGS_SliceFile_ReducedPoints(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    // One member (APosition may be nil); the tolerance is taken as given.
    static std::unique_ptr<TQGS_SliceFile_ReducedPoints> CreateFromSliceFile(TQGS_SliceManagerEntry* AEntry,
                                                                            const std::string& AName,
                                                                            const TQGS_Position* APosition,
                                                                            float ATolerance);

    // With the flag: the first member's layer point-reduced at Tolerance.
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }
    // "tolerance" (required).
    void LoadParameters(const TXMLNode& ARoot) override;
    void SaveParameters(TXMLNode& ARoot) const override;

    float Tolerance = 1.0f; // mm

private:
    TQGS_SliceFile_ReducedPoints(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress, TDeferInit D)
        : TQGS_SliceFile_Grouped(AStream, AOwnsStream, AProgress, D)
    {
    }
};

class TQGS_SliceFile_Offset : public TQGS_SliceFile_Grouped {
public:
    static int32_t ClassTypeNumber() { return SLICEFILE_TYPE_OFFSET; }

    TQGS_SliceFile_Offset(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress);
    // One member (APosition may be nil); the offset is kept as its absolute
    // value, the roundness given in degrees is kept in radians.
    static std::unique_ptr<TQGS_SliceFile_Offset> CreateFromSliceFile(TQGS_SliceManagerEntry* AEntry,
                                                                     const std::string& AName,
                                                                     const TQGS_Position* APosition, float AOffset,
                                                                     float ARoundnessDegrees, bool AIsInnerOffset);

    // The members as a group into a temporary layer; with the flag its
    // exact offset, without it the raw offset outlines on the 0.001 mm grid.
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool ACollectInfo, const TQGS_Position* APosition,
                   TQGS_CalculationState* AState) override;
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }
    // The members' box, widened by Offset in x and y unless inner.
    void GetOutbox(TOutbox& Box) override;
    // "offset", "roundness" (radians) and "isinneroffset" (all required).
    // A stored file could hold what the dialog never makes, and the arcs'
    // point count grows with 1 / roundness: "invalid offset parameters"
    // unless the roundness is positive and finite and the offset between
    // 0 and MaxOffset (the offset polygons' sides are entered in pieces of
    // a fixed grid length, so their count grows with the offset).
    void LoadParameters(const TXMLNode& ARoot) override;
    void SaveParameters(TXMLNode& ARoot) const override;

    static constexpr float MaxOffset = 1000.0f; // mm, of a stored file

    float Offset = 1.0f;             // mm, never negative
    float Roundness = 0.785398163f;  // radians, positive
    bool IsInnerOffset = false;

private:
    TQGS_SliceFile_Offset(TStream* AStream, bool AOwnsStream, TProgressHandler* AProgress, TDeferInit D)
        : TQGS_SliceFile_Grouped(AStream, AOwnsStream, AProgress, D)
    {
    }
};

// The four classes, into the registry.
void RegisterDerivedSliceFileClasses(TQGS_SliceFileClassRegistrator& Registrator);

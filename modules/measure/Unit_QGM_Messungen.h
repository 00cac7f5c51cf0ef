#pragma once
// What is being measured and the live preview of a measurement under way:
// as soon as the hover pick of the mode's last step is known, the preview
// shows the geometry and the value the marking will have once the button
// is released. The 3D part goes through the GL table; the value label is a
// boxed text of the 2D overlay.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math/Unit_UUIDGenerator.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "mesh/model/Unit_QGM_Culling.h"
#include "modules/measure/Unit_MeshMarking.h"

struct TCircleRimCache;
class TGLPointVertexBuffer;
class TViewPort;
class TIntersections;
class TMeshMarkingHandler;
class TMeshMarking_Annotation;
class TModuleEventHandler;
class TModuleOptionMeshContainer;
class TModuleOptionMeshContainerEntry;

enum TMeasureMode : uint8_t {
    mmPointPoint = 0,
    mmFacePoint = 1,
    mmCircleRadius = 2,
    mmCircleArc = 3,
    mmAngle = 4,
    mmWandstaerke = 5,
    mmPointEdge = 6,
    mmEdgePoint = 7,
    mmEdgeEdge = 8,
    mmFaceEdge = 9,
    mmSphere = 10,
    mmCylinder = 11,
    mmEdgeEdgeAngle = 12,
    mmPlanePlaneAngle = 13,
    mmEdgePlaneAngle = 14,
    mmAnnotation = 15
};

class TMeasurePreview {
public:
    TMeasurePreview();
    ~TMeasurePreview();
    TMeasurePreview(const TMeasurePreview&) = delete;
    TMeasurePreview& operator=(const TMeasurePreview&) = delete;

    // Mode 0, no pick, not valid, no lines, no label.
    void Reset();
    // The hover positions of the pick being placed: which point slots they
    // fill depends on the mode and PickCount; at the mode's last pick Valid
    // takes AValid (an annotation is never shown).
    void SetPoints(const TVector3f& A, const TVector3f& B, bool AValid);
    // Only for the circle arc: its centre and two points on it.
    void SetCircle(const TVector3f& Centre, const TVector3f& A, const TVector3f& B, bool AValid);
    // Computes the value and its label and draws the geometry (3D pass).
    // Never fails: points without a circle through them leave the pass
    // without geometry and the label as it was.
    void Render();

    TVector3f P1{}, P2{}, P3{}, P4{};
    TMeasureMode MeasureMode = mmPointPoint;
    int32_t PickCount = 0;
    bool Valid = false;
    std::unique_ptr<TGLPointVertexBuffer> Buffer;
    // World box of the part under the face pick (the plane square's size).
    TOutbox PartBox{};
    TVector3f LabelPosition{};
    std::string LabelText;
};

// The value label at its position, boxed in the named colours
// "measurement_preview_value_background" and
// "measurement_preview_value_foreground"; only while the preview is valid.
// The pixel projection of the view must be set.
void DrawMeasurePreviewValue(const TMeasurePreview& Preview, const TViewPort& ViewPort);

// ---- the measuring step machine

// How a picked point snaps.
enum TPointMeasureMode : uint8_t {
    mmExact = 0,
    mmEdge = 1,
    mmCorner = 2,
    mmSliceExact = 3,
    mmSliceCorner = 4
};

// What the next pick must deliver.
enum TExpectedMeasureItem : uint8_t { emPoint = 0, emEdge = 1, emFace = 2, emCircle = 3 };

// One committed pick of the measurement under way.
class TMeasureStep {
public:
    virtual ~TMeasureStep() = default;
    // The anchor the pick stands for, nullptr when it cannot give one; the
    // caller owns it.
    virtual std::unique_ptr<TMeshMarking_Anchor> CreateAnchor(TMeshMarkingHandler& MarkingHandler) = 0;
};

// A point, face or edge pick; position and direction in part coordinates
// (the face normal, or the edge vector for an edge).
class TMeasureStep_MeshPoint : public TMeasureStep {
public:
    TMeasureStep_MeshPoint(const TUUID& APartUUID, const TVector3f& APosition, const TVector3f& ADirection)
        : PartUUID(APartUUID), Position(APosition), Direction(ADirection)
    {
    }
    std::unique_ptr<TMeshMarking_Anchor> CreateAnchor(TMeshMarkingHandler& MarkingHandler) override;

    TUUID PartUUID;
    TVector3f Position;
    TVector3f Direction;
};

// A detected circle by three of its points, in part coordinates.
class TMeasureStep_MeshCircle : public TMeasureStep {
public:
    TMeasureStep_MeshCircle(const TUUID& APartUUID, const TVector3f& AA, const TVector3f& AB, const TVector3f& AC)
        : PartUUID(APartUUID), A(AA), B(AB), C(AC)
    {
    }
    // The anchor of point A.
    std::unique_ptr<TMeshMarking_Anchor> CreateAnchor(TMeshMarkingHandler& MarkingHandler) override;
    // A mesh anchor at point I (0, 1, 2) with the circle plane's normal.
    std::unique_ptr<TMeshMarking_Anchor> CreateAnchorAt(int32_t I) const;

    TUUID PartUUID;
    TVector3f A, B, C;
};

// A pick on an anchor or centre of an existing marking, by id and role.
class TMeasureStep_Anchor : public TMeasureStep {
public:
    TMeasureStep_Anchor(int32_t AMarkingID, TMarking_AnchorType ARole) : MarkingID(AMarkingID), Role(ARole) {}
    // nullptr when the marking is gone.
    std::unique_ptr<TMeshMarking_Anchor> CreateAnchor(TMeshMarkingHandler& MarkingHandler) override;

    int32_t MarkingID;
    TMarking_AnchorType Role;
};

// The dialog in which a new note gets its text and looks when it was
// placed without text: true for OK, with the note filled in. The
// measurement module installs the marking editor here; without a hook a
// note without text is not placed.
using TAnnotationEditHook = std::function<bool(TMeshMarking_Annotation& Annotation)>;
void SetAnnotationEditHook(TAnnotationEditHook Hook);

// The measuring state of one measurement option: the modes, the picks of
// the measurement under way, the hover pick and preview, and the cut views
// with their section polylines.
class TMessungHandler {
public:
    TMessungHandler();
    ~TMessungHandler();
    TMessungHandler(const TMessungHandler&) = delete;
    TMessungHandler& operator=(const TMessungHandler&) = delete;

    // The steps are kept: the caller resets them when it means to.
    void SetMeasureMode(TMeasureMode Mode);
    void SetPointMode(TPointMeasureMode Mode);
    void ResetSteps();
    TMeasureStep* GetStep(int32_t Index) const;
    int32_t GetStepCount() const { return static_cast<int32_t>(Steps.size()); }

    // A committed pick at the world point on face Face of the part.
    void AddMeshPick(TModuleOptionMeshContainerEntry& Part, int32_t Face, TMeshMarkingHandler& MarkingHandler,
                     const TVector3f& Point);
    void AddAnchorStep(int32_t MarkingID, TMarking_AnchorType Role, TMeshMarkingHandler& MarkingHandler,
                       const TVector3f& Point);
    void AddAnnotationOnMesh(TModuleOptionMeshContainerEntry& Part, int32_t Face,
                             TMeshMarkingHandler& MarkingHandler, const std::vector<std::string>& Lines,
                             const TVector3f& Point);
    void AddAnnotation(std::unique_ptr<TMeasureStep> Step, TMeshMarkingHandler& MarkingHandler,
                       const std::vector<std::string>& Lines);
    // Raises "Invalid Measure Point" when a step cannot give its anchor
    // (the steps are cleared then), and the marking kinds' "Invalid Line" or
    // "Invalid Plane".
    void AddStep(std::unique_ptr<TMeasureStep> Step, TMeshMarkingHandler& MarkingHandler);

    // Snapped is in world coordinates, A and B (the edge ends) in part
    // coordinates.
    bool SnapPoint(TModuleOptionMeshContainerEntry& Part, int32_t Face, const TVector3f& Pick, TVector3f& Snapped,
                   TVector3f& A, TVector3f& B);
    // All results in world coordinates.
    bool FindCircle(TModuleOptionMeshContainerEntry& Part, int32_t Face, const TVector3f& Pick, TVector3f& Centre,
                    TVector3f& A, TVector3f& B, TVector3f& C, float& Radius);
    void UpdateHover(TModuleOptionMeshContainerEntry& Part, int32_t Face, const TVector3f& Pick);

    void Render();
    void RenderOverlay(const TViewPort& ViewPort);
    // Takes the cut views and rebuilds the section polylines of the cuts
    // whose slices are shown, over every part of the container.
    void SetCulling(const TQGM_CullingOptions& ACulling, const TModuleOptionMeshContainer& Container);
    // Caption and description of the current step; the description is left
    // as it was for a step count the mode does not know.
    void GetStatusTexts(std::string& Caption, std::string& Description) const;

    TMeasureMode MeasureMode = mmPointPoint;
    TPointMeasureMode PointMode = mmCorner;
    std::vector<std::unique_ptr<TMeasureStep>> Steps;
    TExpectedMeasureItem ExpectedItem = emPoint;
    bool HoverValid = false;
    TVector3f HoverPoint{};
    std::unique_ptr<TGLPointVertexBuffer> HoverBuffer;
    std::unique_ptr<TGLPointVertexBuffer> PickBuffer;
    std::unique_ptr<TGLPointVertexBuffer> PointBuffer;
    std::unique_ptr<TMeasurePreview> Preview;
    std::unique_ptr<TIntersections> Intersections;
    TQGM_CullingOptions Culling{};
    // Where the events go; the program's event handler when not set.
    TModuleEventHandler* Events = nullptr;
    // The patch and rim the last circle hover found, so that moving over the
    // same rim does not walk it again; it starts afresh by itself for
    // another mesh or placement, and FindCircle without it (nullptr) walks
    // every time.
    std::unique_ptr<TCircleRimCache> RimCache;

private:
    TModuleEventHandler* GetEvents() const;
    void FireEvent(const char* Name) const;
    // AddStep's last part: the id, the values, the tolerance defaults.
    void AddBuiltMarking(std::unique_ptr<TMeshMarking> Marking, TMeshMarkingHandler& MarkingHandler);
    void BuildMarking(TMeshMarkingHandler& MarkingHandler);
    // The far side of the wall under the pick along the inward normal, 0
    // when the ray meets nothing.
    float WallDistance(TModuleOptionMeshContainerEntry& Part, int32_t Face, const TVector3f& Pick,
                       TVector3f& Start, TVector3f& Inward) const;
};

// The first pick of a mode and how many picks build its marking (0: none).
TExpectedMeasureItem FirstMeasureItem(TMeasureMode Mode);
int32_t MeasurePickCount(TMeasureMode Mode);

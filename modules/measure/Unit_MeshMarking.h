#pragma once
// Measurement markings: the shared base of the marking kinds, the anchors a
// marking is built on, and the geometry and drawing routines the kinds
// share. A marking computes its value from its anchors, draws its lines
// through the GL table, shows a label next to a label point and saves
// itself as an XML element. Headless: drawing goes through the GL table of
// render/, so it runs on a real context or on the recording table alike.
//
// Values are millimetres or degrees; what is shown is divided by the
// length-unit factor. Colours are packed 0x00BBGGRR.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "foundation/math/Unit_WindowInput.h"

class TXMLNode;
class TViewPort;
class TGLPointVertexBuffer;
class TQGM_VirtualMesh;
struct TMeshFace;
class TMeshMarking;

enum TMarkingType : uint8_t {
    mtInvalidType = 0,
    mtPointPoint = 1,
    mtPointEdge = 2,
    mtPointFace = 3,
    mtEdgeEdge = 4,
    mtAnnotation = 5,
    mtCircleRadius = 6,
    mtSphereRadius = 7,
    mtAngle = 8,
    mtWallThickness = 9,
    mtAngleEdgeEdge = 10
};

enum TMarkingUnit : uint8_t { muNone = 0, muMM = 1, muDegree = 2 };

enum TMarking_AnchorType : uint8_t {
    atNone = 0,
    atCenter = 1,
    atPoint1 = 2,
    atPoint2 = 3,
    atPoint3 = 4,
    atPoint4 = 5,
    atFootPoint = 6
};

enum TMarkingQuestionType : uint8_t { qtNothing = 0, qtValue = 1, qtYesNo = 2 };

enum TMeshMarking_DirectionVectorType : uint8_t { dvtIsFaceNormal = 0, dvtIsLineDirection = 1 };

// The XML "type" keys, indexed by TMarkingType (index 0 empty).
inline constexpr const char* MarkingTypeKeys[11] = {"",           "pointpoint",   "pointedge",    "pointface",
                                                    "edgeedge",   "annotation",   "circleradius", "sphereradius",
                                                    "angle",      "wallthickness", "angleedgeedge"};
// The anchor count each kind is built on, indexed by TMarkingType.
inline constexpr int32_t MarkingAnchorCounts[11] = {0, 2, 2, 2, 2, 1, 3, 4, 3, 2, 2};

// mtInvalidType for an unknown key.
TMarkingType MarkingTypeFromKey(const std::string& Key);

// ---- geometry and drawing routines

bool ScreenPointsNear(const TWindowPoint& A, const TWindowPoint& B, int32_t Tolerance);
// muMM: the current length unit text; muDegree: the degree sign; else empty.
std::string GetUnitText(TMarkingUnit Unit);

// The circle of Radius about Centre in the plane of Centre, A and B,
// starting toward A; positive angles turn away from B.
void DrawCircleGL(const TVector3f& Centre, const TVector3f& A, const TVector3f& B, float Radius);
// The same frame; an arc from A's direction through Angle radians.
void DrawArcGL(const TVector3f& Centre, const TVector3f& A, const TVector3f& B, float Radius, float Angle);
// A solid cone with its tip at Tip pointing along Direction.
void DrawArrowHeadGL(const TVector3f& Tip, const TVector3f& Direction, float Size);
// 360 one-degree segments of the circle (no degeneracy test).
void AddCircleLines(TGLPointVertexBuffer& Buffer, const TVector3f& Centre, const TVector3f& A, const TVector3f& B,
                    float Radius);
// The section of the mesh with the plane coordinate[Axis] = Level, as
// segments (the buffer is not cleared); Matrix may be nullptr.
void AddMeshSliceLines(TGLPointVertexBuffer& Buffer, TQGM_VirtualMesh& Mesh, int32_t Axis, double Level,
                       const TMMatrix* Matrix);
void AddFaceSliceLine(TGLPointVertexBuffer& Buffer, const TMeshFace* Face, int32_t Axis, double Level,
                      const TMMatrix* Matrix);
void AddTriangleSliceLine(TGLPointVertexBuffer& Buffer, const TVector3d& P0, const TVector3d& P1, double Level,
                          int32_t Axis, const TVector3d& P2);
void AddEdgeSlicePoint(TGLPointVertexBuffer& Buffer, const TVector3d& L, const TVector3d& N, int32_t Axis,
                       double Level);

// ---- anchors

class TMeshMarking_Anchor {
public:
    virtual ~TMeshMarking_Anchor() = default;

    virtual void GetPosition(TVector3f& P) const = 0;
    virtual void UpdateSources() = 0;
    // The placement from the anchor's local frame to the world (a copy).
    virtual std::unique_ptr<TMMatrix> GetMatrix() const = 0;
    virtual void TransformDirection(const TVector3f& V, TVector3f& W) const = 0;
    virtual bool IsMeshPoint() const = 0;
    virtual void GetDirectionVector(TMeshMarking_DirectionVectorType Kind, TVector3f& V) const = 0;
    virtual bool References(const TMeshMarking* Marking) const { (void)Marking; return false; }
    virtual bool IsValid() const = 0;
    virtual void SaveToXML(TXMLNode& Node) const = 0;
};

class TMeshMarking_MeshObjectAnchor : public TMeshMarking_Anchor {
public:
    TMeshMarking_MeshObjectAnchor(const TUUID& UUID, const TVector3f& APosition, const TVector3f& ANormal);
    // "position" and "normal" required; "uuid", or else the older "hash"
    // (a mesh fingerprint looked up in the global mesh manager; a fresh
    // uuid when no loaded mesh has it).
    static std::unique_ptr<TMeshMarking_MeshObjectAnchor> CreateFromXML(const TXMLNode& Node);

    void GetPosition(TVector3f& P) const override;
    void UpdateSources() override {}
    std::unique_ptr<TMMatrix> GetMatrix() const override;
    void TransformDirection(const TVector3f& V, TVector3f& W) const override;
    bool IsMeshPoint() const override { return true; }
    void GetDirectionVector(TMeshMarking_DirectionVectorType Kind, TVector3f& V) const override;
    bool IsValid() const override { return true; }
    void SaveToXML(TXMLNode& Node) const override;

    TUUID PartUUID;
    TVector3f Position;
    TVector3f Normal;
    std::unique_ptr<TMMatrix> Matrix;
};

class TMeshMarking_ConstructedAnchor : public TMeshMarking_Anchor {
public:
    TMeshMarking_ConstructedAnchor() = default;

    void AddSource(TMeshMarking* Marking, int32_t ID);
    // nullptr outside the list.
    TMeshMarking* GetSource(int32_t Index) const;
    int32_t SourceCount() const { return static_cast<int32_t>(Sources.size()); }

    void UpdateSources() override;
    std::unique_ptr<TMMatrix> GetMatrix() const override;
    void TransformDirection(const TVector3f& V, TVector3f& W) const override { W = V; }
    bool IsMeshPoint() const override { return false; }
    void GetDirectionVector(TMeshMarking_DirectionVectorType Kind, TVector3f& V) const override;
    bool References(const TMeshMarking* Marking) const override;
    bool IsValid() const override;
    // "markingcount" and "marking" + i; the kinds add their own.
    void SaveToXML(TXMLNode& Node) const override;

    // Not owned; an entry is nullptr while unresolved.
    std::vector<TMeshMarking*> Sources;
    std::vector<int32_t> SourceIDs;

protected:
    // The sources read from XML, all unresolved.
    void LoadSourcesFromXML(const TXMLNode& Node);
};

class TMeshMarking_ForeignAnchor : public TMeshMarking_ConstructedAnchor {
public:
    TMeshMarking_ForeignAnchor(TMeshMarking* Marking, int32_t AAnchorIndex);
    static std::unique_ptr<TMeshMarking_ForeignAnchor> CreateFromXML(const TXMLNode& Node);

    void GetPosition(TVector3f& P) const override;
    std::unique_ptr<TMMatrix> GetMatrix() const override;
    void TransformDirection(const TVector3f& V, TVector3f& W) const override;
    bool IsMeshPoint() const override;
    void GetDirectionVector(TMeshMarking_DirectionVectorType Kind, TVector3f& V) const override;
    // Also false when AnchorIndex is not an anchor of the source.
    bool IsValid() const override;
    void SaveToXML(TXMLNode& Node) const override;

    int32_t AnchorIndex = 0;

private:
    TMeshMarking_ForeignAnchor() = default;
    // Anchor AnchorIndex of source 0, or nullptr when there is none (no
    // source, an index outside its anchors, or a chain of foreign anchors
    // that runs in a circle).
    const TMeshMarking_Anchor* SourceAnchor() const;
};

class TMeshMarking_CircleCenterAnchor : public TMeshMarking_ConstructedAnchor {
public:
    explicit TMeshMarking_CircleCenterAnchor(TMeshMarking* Marking);
    static std::unique_ptr<TMeshMarking_CircleCenterAnchor> CreateFromXML(const TXMLNode& Node);

    void GetPosition(TVector3f& P) const override;
    void SaveToXML(TXMLNode& Node) const override;

private:
    TMeshMarking_CircleCenterAnchor() = default;
};

class TMeshMarking_DistanceCenterAnchor : public TMeshMarking_ConstructedAnchor {
public:
    explicit TMeshMarking_DistanceCenterAnchor(TMeshMarking* Marking);
    static std::unique_ptr<TMeshMarking_DistanceCenterAnchor> CreateFromXML(const TXMLNode& Node);

    void GetPosition(TVector3f& P) const override;
    void SaveToXML(TXMLNode& Node) const override;

private:
    TMeshMarking_DistanceCenterAnchor() = default;
};

// V carried by the upper 3x3 of the inverse of the anchor's matrix (a
// singular matrix inverts to the identity).
void AnchorDirectionToLocal(const TMeshMarking_Anchor& Anchor, const TVector3f& V, TVector3f& W);

// ---- the marking base

class TMeshMarking {
public:
    TMeshMarking();
    virtual ~TMeshMarking();
    TMeshMarking(const TMeshMarking&) = delete;
    TMeshMarking& operator=(const TMeshMarking&) = delete;

    virtual std::string GetValueText() = 0;
    virtual std::string GetTypeCaption() = 0;
    virtual void GetLabelInfo(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool& HasLeader, std::string& Text) = 0;
    virtual TMarkingType GetMarkingType() const = 0;
    virtual void Render(float ArrowSize) { (void)ArrowSize; }
    virtual void RenderPoints();
    virtual void Recalculate() = 0;
    virtual TMarking_AnchorType HitTest(const TViewPort& ViewPort, const TWindowPoint& ScreenPoint,
                                        TVector3f& WorldPoint);
    virtual std::unique_ptr<TMeshMarking_Anchor> CreateAnchorForHit(TMarking_AnchorType Hit);
    virtual void SaveToXML(TXMLNode& Node);
    virtual void LoadFromXML(const TXMLNode& Node);
    virtual double GetValue(TMarkingUnit& Unit);
    // Nothing when Lines is nullptr.
    virtual void GetInfoText(std::vector<std::string>* Lines) = 0;
    virtual void MoveText(const TVector3f& Delta);
    virtual void GetEndPoints(TVector3f& P1, TVector3f& P2);

    void AddAnchor(std::unique_ptr<TMeshMarking_Anchor> Anchor);
    TMeshMarking_Anchor* GetAnchor(int32_t Index) const { return Anchors.at(static_cast<size_t>(Index)).get(); }
    int32_t AnchorCount() const { return static_cast<int32_t>(Anchors.size()); }
    void UpdateAnchors();
    bool DependsOn(const TMeshMarking* Marking) const;
    bool UsesPart(const TUUID& UUID) const;

    void RenderLabel(const TViewPort& ViewPort, bool WithValue);
    void BuildLabelText(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool WithValue, bool& HasLeader,
                        std::string& Text);
    void GetLabelRect(const TViewPort& ViewPort, const TVector3f& LabelPoint, int32_t Margin, TWindowPoint& Size,
                      TWindowPoint& TopLeft, const std::string& Text, bool HasLeader, const TVector3f& LeaderPoint);
    void DrawLabel(const TViewPort& ViewPort, const TVector3f& LabelPoint, const TVector3f& LeaderPoint,
                   int32_t Margin, bool HasLeader, const std::string& Text);
    bool LabelHitTest(const TViewPort& ViewPort, const TWindowPoint& ScreenPoint, bool WithValue);
    void InitToleranceFromSettings();
    // The limits; with WithValue those of the test display.
    std::string GetToleranceText(bool WithValue = false);

    int32_t ID = 0;
    std::vector<std::unique_ptr<TMeshMarking_Anchor>> Anchors;
    int32_t LineColor = 0xFF9000;
    int32_t TextColor = 0;
    int32_t BorderColor = 0;
    int32_t BackgroundColor = 0xFFFFFF;
    int32_t Transparency = 5;
    std::vector<std::string> Annotations;
    bool Selected = false;
    bool UseZBuffer = false;
    bool Calculated = false;
    TVector3f TextVector{0.0f, 0.0f, 0.0f};
    bool DeleteMark = false;
    float SpecifiedValue = 0.0f;
    float LowerBorder = 0.0f;
    float UpperBorder = 0.0f;
    // What the test display shows as nominal value and limits: a test
    // point's values, put here while a result is viewed. Never saved, so
    // viewing a result leaves the measurement's own values as they are.
    float DisplaySpecifiedValue = 0.0f;
    float DisplayLowerBorder = 0.0f;
    float DisplayUpperBorder = 0.0f;
    bool ShowMeasure = true;
    TMarkingQuestionType QuestionType = qtValue;
    std::string QuestionTitle;
    float MeasuredValue = 0.0f;
    bool HasMeasuredValue = false;
    bool Visible = true;
    int32_t QuestionNumber = 0;
    bool Highlighted = false;
    bool ShowValue = false;
    bool ShowSpecifiedValue = false;
    bool ShowTolerance = false;
    bool DefaultScale = false;
    int8_t DefaultOffsetFactor = 0;

protected:
    // "%.2f %s" of a value of the unit: lengths divided by the length-unit
    // factor with the length unit text, others as they are.
    static std::string FormatUnitValue(double Value, TMarkingUnit Unit);
};

/*
 * Declares the concrete markings a user can place on a mesh, each built from one to four anchors
 * and used through the TMeshMarking interface. Constructors take over the anchors, Recalculate
 * turns them into the public geometry fields, and the drawing, label and value methods work from
 * that stored geometry. After an anchor changes, Recalculate therefore has to run before anything
 * is drawn or read. Wall thickness reuses the point-point kind, and the two angle kinds share a
 * common base; the others derive directly from TMeshMarking.
 */
#pragma once
// The ten marking kinds: distances (point-point, point-line, line-line,
// wall thickness), circle and sphere diameters, angles (three points and
// line-line), the point-to-plane distance and the annotation. Each keeps
// only what Recalculate derives from its anchors; nothing of its own goes
// into the XML.

#include "modules/measure/Unit_MeshMarking.h"

class TMeshMarking_Distance_PointPoint : public TMeshMarking {
public:
    // Both anchors come in by value, so the caller has given them up as soon as the call is made,
    // even if construction fails. The line-based kinds take references instead.
    TMeshMarking_Distance_PointPoint(std::unique_ptr<TMeshMarking_Anchor> AnchorA,
                                     std::unique_ptr<TMeshMarking_Anchor> AnchorB);

    std::string GetValueText() override;
    std::string GetTypeCaption() override;
    void GetLabelInfo(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool& HasLeader, std::string& Text) override;
    TMarkingType GetMarkingType() const override { return mtPointPoint; }
    void Render(float ArrowSize) override;
    void RenderPoints() override;
    void Recalculate() override;
    // The result says what was hit and WorldPoint is filled by reference. The result has the same
    // type that CreateAnchorForHit accepts, so the two are used as a pair, in this order.
    TMarking_AnchorType HitTest(const TViewPort& ViewPort, const TWindowPoint& ScreenPoint,
                                TVector3f& WorldPoint) override;
    // Receives only the kind of hit, not the screen or world position, so the new anchor has to
    // come from what the marking itself holds at that moment. Ownership of the result passes to
    // the caller.
    std::unique_ptr<TMeshMarking_Anchor> CreateAnchorForHit(TMarking_AnchorType Hit) override;
    double GetValue(TMarkingUnit& Unit) override;
    void GetInfoText(std::vector<std::string>* Lines) override;
    void GetEndPoints(TVector3f& P1, TVector3f& P2) override;

    TVector3f Point1{};
    TVector3f AnchorPoint2{};
    TVector3f Point2{};
    // Zero is also the starting value, so a zero here does not prove that the two points coincide;
    // Recalculate may simply not have run yet. The same goes for the Distance fields of the other
    // kinds.
    float Distance = 0.0f;
    TVector3f DimensionOffset{};
};

// Changes only the caption, label, type and drawing. Recalculate, HitTest, GetValue and the fields
// are those of the point-point kind, so a change to them there changes wall thickness too. While
// the inherited constructor body runs, virtual calls still reach the point-point versions, not the
// overrides below.
class TMeshMarking_WallThickness : public TMeshMarking_Distance_PointPoint {
public:
    using TMeshMarking_Distance_PointPoint::TMeshMarking_Distance_PointPoint;

    std::string GetTypeCaption() override;
    void GetLabelInfo(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool& HasLeader, std::string& Text) override;
    TMarkingType GetMarkingType() const override { return mtWallThickness; }
    void Render(float ArrowSize) override;
};

// The line anchor comes first in the constructor, although the class name puts the point first.
// Both parameters have the same type, so swapped arguments still compile and it is then the
// point's anchor that gets tested as a line.
class TMeshMarking_Distance_PointLine : public TMeshMarking {
public:
    // Raises "Invalid Line" before taking the anchors when the line anchor
    // is not a mesh point; the caller keeps them then.
    TMeshMarking_Distance_PointLine(std::unique_ptr<TMeshMarking_Anchor>& LineAnchor,
                                    std::unique_ptr<TMeshMarking_Anchor>& PointAnchor);

    std::string GetValueText() override;
    std::string GetTypeCaption() override;
    void GetLabelInfo(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool& HasLeader, std::string& Text) override;
    // The type value says "Edge" where the class says "Line"; the line-line kinds differ in the
    // same way. Search for both words when tracing a kind through the program.
    TMarkingType GetMarkingType() const override { return mtPointEdge; }
    void Render(float ArrowSize) override;
    void RenderPoints() override;
    void Recalculate() override;
    // This kind overrides HitTest but not CreateAnchorForHit, so a new hit result added here is
    // still answered by the base class version.
    TMarking_AnchorType HitTest(const TViewPort& ViewPort, const TWindowPoint& ScreenPoint,
                                TVector3f& WorldPoint) override;
    double GetValue(TMarkingUnit& Unit) override;
    void GetInfoText(std::vector<std::string>* Lines) override;
    void GetEndPoints(TVector3f& P1, TVector3f& P2) override;

    TVector3f LinePoint1{};
    TVector3f LinePoint2{};
    TVector3f Point{};
    TVector3f FootPoint{};
    TVector3f SegmentEnd{};
    float Distance = 0.0f;
    TVector3f DimensionOffset{};
};

class TMeshMarking_Distance_LineLine : public TMeshMarking {
public:
    // "Invalid Line" as the point-line kind, the first anchor tested first.
    TMeshMarking_Distance_LineLine(std::unique_ptr<TMeshMarking_Anchor>& Line1Anchor,
                                   std::unique_ptr<TMeshMarking_Anchor>& Line2Anchor);

    std::string GetValueText() override;
    std::string GetTypeCaption() override;
    void GetLabelInfo(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool& HasLeader, std::string& Text) override;
    TMarkingType GetMarkingType() const override { return mtEdgeEdge; }
    void Render(float ArrowSize) override;
    void RenderPoints() override;
    void Recalculate() override;
    double GetValue(TMarkingUnit& Unit) override;
    void GetInfoText(std::vector<std::string>* Lines) override;
    void GetEndPoints(TVector3f& P1, TVector3f& P2) override;

    TVector3f Line1Point1{}, Line1Point2{};
    TVector3f Line2Point1{}, Line2Point2{};
    // Parallel lines have no single closest pair: every point of one is equally far from the
    // other. Which pair is stored then is a choice made in Recalculate, and it decides where the
    // dimension is drawn.
    TVector3f ClosestPoint1{}, ClosestPoint2{};
    TVector3f SegmentEnd{};
    float Distance = 0.0f;
    TVector3f DimensionOffset{};
};

class TMeshMarking_CircleRadius : public TMeshMarking {
public:
    // Three points fix a circle only if they do not lie on one straight line; (0,0,0), (1,0,0) and
    // (2,0,0) have no finite centre.
    TMeshMarking_CircleRadius(std::unique_ptr<TMeshMarking_Anchor> Anchor1, std::unique_ptr<TMeshMarking_Anchor> Anchor2,
                              std::unique_ptr<TMeshMarking_Anchor> Anchor3);

    std::string GetValueText() override;
    std::string GetTypeCaption() override;
    void GetLabelInfo(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool& HasLeader, std::string& Text) override;
    TMarkingType GetMarkingType() const override { return mtCircleRadius; }
    void Render(float ArrowSize) override;
    void RenderPoints() override;
    void Recalculate() override;
    TMarking_AnchorType HitTest(const TViewPort& ViewPort, const TWindowPoint& ScreenPoint,
                                TVector3f& WorldPoint) override;
    std::unique_ptr<TMeshMarking_Anchor> CreateAnchorForHit(TMarking_AnchorType Hit) override;
    double GetValue(TMarkingUnit& Unit) override;
    void GetInfoText(std::vector<std::string>* Lines) override;
    void GetEndPoints(TVector3f& P1, TVector3f& P2) override;

    TVector3f Points[3]{};
    TVector3f Centre{};
    // Holds the radius, while the marking is presented as a diameter: a circle 10 across is stored
    // as 5. Code that reads the field directly must double it.
    float Radius = 0.0f;
    // The LabelPoint parameter of GetLabelInfo has the same name and hides this field. A
    // definition that keeps the parameter name must write this->LabelPoint to reach the field; a
    // plain LabelPoint = LabelPoint would only assign the parameter to itself. The sphere, angle
    // and annotation kinds have the same clash.
    TVector3f LabelPoint{};
    TVector3f DiameterEnd{};
};

class TMeshMarking_Sphere : public TMeshMarking {
public:
    // Four points fix a sphere only if they do not all lie in one plane, which also rules out any
    // three of them on a straight line.
    TMeshMarking_Sphere(std::unique_ptr<TMeshMarking_Anchor> Anchor1, std::unique_ptr<TMeshMarking_Anchor> Anchor2,
                        std::unique_ptr<TMeshMarking_Anchor> Anchor3, std::unique_ptr<TMeshMarking_Anchor> Anchor4);

    std::string GetValueText() override;
    std::string GetTypeCaption() override;
    void GetLabelInfo(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool& HasLeader, std::string& Text) override;
    TMarkingType GetMarkingType() const override { return mtSphereRadius; }
    void Render(float ArrowSize) override;
    void RenderPoints() override;
    void Recalculate() override;
    double GetValue(TMarkingUnit& Unit) override;
    void GetInfoText(std::vector<std::string>* Lines) override;
    void GetEndPoints(TVector3f& P1, TVector3f& P2) override;

    TVector3f Points[4]{};
    TVector3f Centre{};
    TVector3f BaseCircleCentre{};
    float Radius = 0.0f;
    float BaseCircleRadius = 0.0f;
    TVector3f LabelPoint{};
    TVector3f DiameterEnd{};
};

// The fields and drawing both angle kinds share.
class TMeshMarking_AngleBase : public TMeshMarking {
public:
    std::string GetValueText() override;
    void GetLabelInfo(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool& HasLeader, std::string& Text) override;
    void Render(float ArrowSize) override;
    // GetEndPoints is not overridden here or in the two angle kinds, so an angle answers it with
    // the base class behaviour, unlike the distance and diameter kinds.
    double GetValue(TMarkingUnit& Unit) override;

    TVector3f Apex{};
    TVector3f ArmEnd1{};
    TVector3f ArmEnd2{};
    // Kept in radians, so a right angle is about 1.5708 here, not 90.
    float AngleRadians = 0.0f;
    float ArmLength = 0.0f;
    TVector3f LabelPoint{};
    TVector3f BisectorPoint{};

protected:
    // Returns nothing, so its outcome can only reach the derived kinds through the fields above.
    // The arguments are references: passing one of those fields makes the argument change as soon
    // as the field is written.
    void ApplyArmRule(const TVector3f& A, const TVector3f& R1, const TVector3f& R2);
};

class TMeshMarking_Angle : public TMeshMarking_AngleBase {
public:
    // The apex anchor comes first, then the two arms. All three have the same type, so a wrong
    // order compiles and measures the angle at another corner.
    TMeshMarking_Angle(std::unique_ptr<TMeshMarking_Anchor> ApexAnchor, std::unique_ptr<TMeshMarking_Anchor> Arm1Anchor,
                       std::unique_ptr<TMeshMarking_Anchor> Arm2Anchor);

    std::string GetTypeCaption() override;
    TMarkingType GetMarkingType() const override { return mtAngle; }
    void RenderPoints() override;
    void Recalculate() override;
    void GetInfoText(std::vector<std::string>* Lines) override;
};

class TMeshMarking_Angle_LineLine : public TMeshMarking_AngleBase {
public:
    // "Invalid Line" before taking the anchors, the first tested first.
    TMeshMarking_Angle_LineLine(std::unique_ptr<TMeshMarking_Anchor>& Line1Anchor,
                                std::unique_ptr<TMeshMarking_Anchor>& Line2Anchor);

    std::string GetTypeCaption() override;
    TMarkingType GetMarkingType() const override { return mtAngleEdgeEdge; }
    void RenderPoints() override;
    void Recalculate() override;
    void GetInfoText(std::vector<std::string>* Lines) override;

    // These repeat the line fields of the line-line distance, but the two classes share no base
    // below TMeshMarking. A change to how one handles its lines does not carry over to the other.
    TVector3f Line1Point1{}, Line1Point2{};
    TVector3f Line2Point1{}, Line2Point2{};
    TVector3f ClosestPoint1{}, ClosestPoint2{};
};

// Here the point anchor comes first and the plane anchor second, the reverse of the point-line
// distance. Since the anchors are passed by value, the caller cannot retry with the same pointers
// after "Invalid Plane"; it has to create new anchors.
class TMeshMarking_PointFace : public TMeshMarking {
public:
    // Takes both anchors, then raises "Invalid Plane" when the plane anchor
    // is not a mesh point; the anchors are freed with the failed marking.
    TMeshMarking_PointFace(std::unique_ptr<TMeshMarking_Anchor> PointAnchor,
                           std::unique_ptr<TMeshMarking_Anchor> PlaneAnchor);

    std::string GetValueText() override;
    std::string GetTypeCaption() override;
    void GetLabelInfo(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool& HasLeader, std::string& Text) override;
    TMarkingType GetMarkingType() const override { return mtPointFace; }
    void Render(float ArrowSize) override;
    void RenderPoints() override;
    void Recalculate() override;
    double GetValue(TMarkingUnit& Unit) override;
    void GetInfoText(std::vector<std::string>* Lines) override;
    void GetEndPoints(TVector3f& P1, TVector3f& P2) override;

    TVector3f Point{};
    TVector3f PlanePoint{};
    TVector3f PlaneNormal{};
    float Distance = 0.0f;
    TVector3f FootPoint{};
    TVector3f DimensionOffset{};
};

// Measures nothing: GetValue, GetEndPoints and RenderPoints are left to the base class, and only
// text, label and drawing are its own.
class TMeshMarking_Annotation : public TMeshMarking {
public:
    // Explicit, because a constructor with one argument would otherwise let an anchor pointer turn
    // silently into an annotation.
    explicit TMeshMarking_Annotation(std::unique_ptr<TMeshMarking_Anchor> Anchor);

    std::string GetValueText() override;
    std::string GetTypeCaption() override;
    void GetLabelInfo(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool& HasLeader, std::string& Text) override;
    TMarkingType GetMarkingType() const override { return mtAnnotation; }
    void Render(float ArrowSize) override;
    void Recalculate() override;
    void GetInfoText(std::vector<std::string>* Lines) override;

    TVector3f AnchorPoint{};
    TVector3f LabelPoint{};
};

#pragma once
// What is being measured and the live preview of a measurement under way:
// as soon as the hover pick of the mode's last step is known, the preview
// shows the geometry and the value the marking will have once the button
// is released. The 3D part goes through the GL table; the value label is a
// boxed text of the 2D overlay.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/math/Unit_VectorTypes.h"

class TGLPointVertexBuffer;
class TViewPort;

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

#pragma once
// The cutter objects of the volume-cut tool: what the tool's snap-in may be
// asked by a cutter (IVolumeCutSnapIn), the abstract cutter the snap-in
// drives with its render and mouse hooks, and the plane cutter, which holds
// the cutting plane as a rectangle in world millimetres, draws it, moves it
// with the mouse and cuts the parts of the scene with it (ApplyPlaneCut).
//
// The plane frame is row major: column 0 is the first in-plane axis U,
// column 1 the second V, column 2 the normal N and column 3 the base point,
// the centre of the rectangle.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "foundation/math/Unit_WindowInput.h"

class TGMPLibrary;
class TModuleEventHandler;
class TMMatrix;
class TQGM_BasicMesh;
class TQGM_MeshTree;
class TQGM_VirtualMesh;
class TViewPort;

class IVolumeCutSnapIn {
public:
    virtual ~IVolumeCutSnapIn() = default;
    virtual TQGM_MeshTree* GetMeshTree() = 0;
    // The window position of the last mouse-down the snap-in received.
    virtual void GetMousePosition(int32_t& X, int32_t& Y) = 0;
    // Passes a text and two values on to the owning module.
    virtual void PassToModule(const std::string& Text, int32_t A, int32_t B) = 0;
};

class TCutterObject : public TObject {
public:
    explicit TCutterObject(IVolumeCutSnapIn* ASnapIn) : SnapIn(ASnapIn) {}
    ~TCutterObject() override = default;

    virtual void Render() {}
    virtual void RenderTransparent() {}
    virtual void RenderOverlay() {}
    virtual void NotifyFlag(bool /*Flag*/) {}
    // Each answers whether it handled the event.
    virtual bool MouseDown(TViewPort& /*View*/, int32_t /*Button*/, int32_t /*X*/, int32_t /*Y*/,
                           TShiftState /*Shift*/)
    {
        return false;
    }
    virtual bool MouseMove(TViewPort& /*View*/, int32_t /*X*/, int32_t /*Y*/, TShiftState /*Shift*/) { return false; }
    virtual bool MouseUp(TViewPort& /*View*/, int32_t /*Button*/, int32_t /*X*/, int32_t /*Y*/, TShiftState /*Shift*/)
    {
        return false;
    }
    virtual bool MouseHover(TViewPort& /*View*/, int32_t /*X*/, int32_t /*Y*/, TShiftState /*Shift*/) { return false; }

    IVolumeCutSnapIn* GetSnapIn() const { return SnapIn; }
    // Where the cutter's events go: the owning module's bus; the global one
    // while none is set.
    void SetEventHandler(TModuleEventHandler* AEvents) { Events = AEvents; }
    TModuleEventHandler* GetEvents() const;

protected:
    IVolumeCutSnapIn* SnapIn;
    TModuleEventHandler* Events = nullptr;
};

// What the plane cut asks of the cut of one part: whether the plane divides
// it, and its pieces one by one (world coordinates, nullptr at the end).
class IPlanePartCut {
public:
    virtual ~IPlanePartCut() = default;
    virtual bool HasBothSides() = 0;
    virtual std::unique_ptr<TQGM_BasicMesh> GetNextMesh(bool CloseHoles, float Tolerance) = 0;
};

// The cut of one part as ApplyPlaneCut makes it; the default is the exact
// free-plane cutter. Tests put their own in.
using TPlanePartCutFactory = std::function<std::unique_ptr<IPlanePartCut>(
    TQGM_VirtualMesh& Mesh, const TMMatrix* PartMatrix, const TVector3f& Origin, const TVector3f& AxisX,
    const TVector3f& AxisY, TGMPLibrary* GMP, float GridUnit, bool CloseCut, bool Bounded, float ExtentX,
    float ExtentY)>;

// Plane modes.
inline constexpr uint8_t cPlaneModeIdle = 0;
inline constexpr uint8_t cPlaneModeVertical = 1;
inline constexpr uint8_t cPlaneModeTangential = 2;
inline constexpr uint8_t cPlaneModeThreePoints = 3;
inline constexpr uint8_t cPlaneModeMoveBase = 6;
inline constexpr uint8_t cPlaneModeMoveInPlane = 8;

// The grid of the plane cut (model units) and the stitch tolerance of its
// pieces.
inline constexpr float cPlaneCutGridUnit = 0.001f;
inline constexpr float cPlaneCutStitchTolerance = 0.005f;

class TCutterObject_Plane : public TCutterObject {
public:
    explicit TCutterObject_Plane(IVolumeCutSnapIn* ASnapIn);
    ~TCutterObject_Plane() override;

    void Render() override;
    void RenderTransparent() override;
    bool MouseDown(TViewPort& View, int32_t Button, int32_t X, int32_t Y, TShiftState Shift) override;
    bool MouseMove(TViewPort& View, int32_t X, int32_t Y, TShiftState Shift) override;
    bool MouseUp(TViewPort& View, int32_t Button, int32_t X, int32_t Y, TShiftState Shift) override;
    bool MouseHover(TViewPort& View, int32_t X, int32_t Y, TShiftState Shift) override;

    // Stores the mode and fires "updatestatusbar".
    void SetMode(uint8_t AMode);
    void SetFromPoints(const TVector3f& A, const TVector3f& B, const TVector3f& C);
    // Axis 0..2: the axis-aligned plane at APosition over the box.
    void SetPlaneForAxis(int32_t AAxis, const TOutbox& ABox, float APosition, bool ANotify);
    void MoveAlongNormal(float ADistance);
    void ValidateFrame();
    void GetAngles(float& Roll, float& Pitch, float& Yaw) const;
    // 0 none, 1 centre, 2..5 corners, 6..9 edge midpoints.
    uint8_t HitTest(const TViewPort& AViewPort, int32_t X, int32_t Y) const;
    void MoveToSurfacePoint();
    void MoveThroughSurfacePoint();
    void AlignToSurfaceNormal();
    void ApplyPlaneCut(bool APlaneBoundary, bool AOnlySelected, bool ACreateSubgroup, bool AStitch,
                       bool ATriangulate, bool AKeepSources);

    // Frame access.
    TVector3f GetColumn(int32_t Column) const;
    void SetColumn(int32_t Column, const TVector3f& V);
    TVector3f GetBasePoint() const { return GetColumn(3); }
    void SetBasePoint(const TVector3f& P) { SetColumn(3, P); }
    const TMMatrix& GetFrame() const { return *Frame; }
    // The surface point and normal of a creation on a part surface.
    void SetSurfacePoint(const TVector3f& Point, const TVector3f& Normal);

    void SetPartCutFactory(TPlanePartCutFactory Factory) { PartCutFactory = std::move(Factory); }
    // Parts whose cut raised an exception in the last ApplyPlaneCut (each
    // was left as it was).
    int32_t GetFailedPartCount() const { return FailedParts; }

    uint8_t Mode = cPlaneModeIdle;
    uint8_t HoverHandle = 0;
    float HalfSizeU = 50.0f;
    float HalfSizeV = 50.0f;
    bool Valid = false;
    TVector3f PickedPoints[2]{};
    int32_t PickedCount = 0;
    bool MouseUpHandled = false;
    bool HasSurfacePoint = false;
    TVector3f SurfacePoint{};
    TVector3f SurfaceNormal{};

private:
    TVector3f ToWorld(float U, float V) const;
    void FireSimple(const char* Name) const;

    std::unique_ptr<TMMatrix> Frame;
    TPlanePartCutFactory PartCutFactory;
    int32_t FailedParts = 0;
};

// The name a naming rule gives for a part name and a number (the number is
// used by rules that have one).
std::string VolumeCutRuleName(const std::string& Rule, const std::string& PartName, int32_t Number);

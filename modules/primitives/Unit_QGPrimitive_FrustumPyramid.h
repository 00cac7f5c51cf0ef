#pragma once
// The frustum of pyramid, and the mesh generator of the whole cone family:
// the pyramid, cone, frustum of cone and cylinder copy their parameters into
// a temporary frustum of pyramid and let it build. A solid is made of rings
// of nodes (regular polygons in planes z = const), caps that close a ring,
// side strips from a ring to an apex node or to a second ring, and height
// partitions that cut the strips into rows.
//
// Every build runs twice: first counting the faces only, so that a build
// beyond the triangle limit is refused before the first node or array of
// it exists, then for real.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/primitives/Unit_QGPrimitive_Builder.h"
#include "modules/primitives/Unit_QGPrimitive_Frustum.h"

struct TQGFrustumPoint {
    float X, Y, Z;
};

// A ring or column: the points, and in a real pass their mesh nodes.
struct TQGFrustumRing {
    std::vector<TQGFrustumPoint> P;
    std::vector<PMeshNode> N;
    int32_t Count() const { return static_cast<int32_t>(P.size()); }
};

class TQGPrimitive_EDIF_Volume_FrustumPyramid : public TQGPrimitive_EDIF_Volume_Frustum {
public:
    using TQGPrimitive_EDIF_Volume_Frustum::TQGPrimitive_EDIF_Volume_Frustum;
    int32_t EdgeCount() override { return Entity->GetIntegerSetting("edges", true); }
};

class TQGPrimitive_EDIF_Surface_FrustumPyramid : public TQGPrimitive_EDIF_Surface_Frustum {
public:
    using TQGPrimitive_EDIF_Surface_Frustum::TQGPrimitive_EDIF_Surface_Frustum;
    int32_t EdgeCount() override { return Entity->GetIntegerSetting("edges", true); }
};

class TQGPrimitive_FrustumPyramid : public TQGPrimitive_Entity_Frustum {
public:
    explicit TQGPrimitive_FrustumPyramid(TQGPrimitive_Handler* AHandler);
    ~TQGPrimitive_FrustumPyramid() override;

    void BuildMesh(TQGM_VirtualMesh& Mesh) override;
    // A temporary that builds for another shape names that shape in its
    // messages.
    std::string GetCaption() override { return DelegateCaption.empty() ? TQGPrimitive_Entity_Frustum::GetCaption() : DelegateCaption; }
    std::string DelegateCaption;

    // F[k] = k / (p + 1), k = 0 .. p + 1.
    virtual std::vector<float> EqualPartition();
    // Rows as high as the strip is wide at their lower edge, never lower
    // than a tenth of the shorter rung.
    virtual std::vector<float> EvenPartition(const TQGFrustumPoint& A0, const TQGFrustumPoint& B0,
                                             const TQGFrustumPoint& A1, const TQGFrustumPoint& B1);
    virtual void BuildApexShape(bool Cavity, bool Mirror, float R, float H);
    virtual void BuildFrustumShape(float H, float Rb, float Rt);
    virtual void EvenCap(const TQGFrustumRing& Ring, const TQGFrustumPoint& Centre, bool Reverse);
    virtual void SimpleCap(const TQGFrustumRing& Ring, const TQGFrustumPoint& Centre, bool Reverse);
    virtual void ApexSide(const TQGFrustumRing& B, PMeshNode ApexNode, const TQGFrustumPoint& Apex, bool Even,
                          bool Reverse);
    virtual void RingSide(const TQGFrustumRing& A, const TQGFrustumRing& B, bool Partition, bool Even,
                          bool Reverse);

    // Faces the last build counted before it created anything.
    int64_t GetCountedFaces() const { return Counted; }

protected:
    std::unique_ptr<TQGPrimitive_SimpleBuilder> Builder;
    TQGM_VirtualMesh* Mesh = nullptr; // not owned

private:
    PMeshNode NewNode(const TQGFrustumPoint& P);
    void AddPoint(TQGFrustumRing& Ring, float X, float Y, float Z);
    void Tri(PMeshNode A, PMeshNode B, PMeshNode C);
    void Quad(PMeshNode A, PMeshNode B, PMeshNode C, PMeshNode D);
    void Cap(const TQGFrustumRing& Ring, const TQGFrustumPoint& Centre, bool Reverse);
    void MoveAll(float DX, float DY, float DZ, bool ReflectIn, float ReflectZ);
    void ReadParameters();
    void Run(float Rb, float Rt, float H);
    void Count(int64_t Faces);
    // Length of the even partition for counting: exact while its faces
    // stay within the limit, else the walk's bound.
    int64_t CountRows(const TQGFrustumPoint& A0, const TQGFrustumPoint& B0, const TQGFrustumPoint& A1,
                      const TQGFrustumPoint& B1, int64_t FacesPerRow) const;

    bool Counting = false;
    int64_t Counted = 0;
    // Parameters of the current build.
    int32_t Type = 0, Edges = 3, Good = 0;
    float Wall = 0;
};

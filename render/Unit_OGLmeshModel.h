#pragma once
// The render model of a mesh: flat-shaded triangles (three vertices a face,
// each with the face's normal), in drawables of at most
// cOGLmeshModelDrawableFaces faces, every element in the opaque run.

#include <cstdint>

#include "render/Unit_OGLmodel.h"

class TQGM_VirtualMesh;
class TGLColorSurface;

inline constexpr int32_t cOGLmeshModelDrawableFaces = 65536;

class TOGLmeshModel : public TOGLmodel {
public:
    // Drawables of the mesh's live faces; the box is the faces' box.
    TOGLmeshModel(TQGM_VirtualMesh& Mesh, int32_t AShaderGeneration);
    // One drawable per patch of a mesh-manager entry's display surface,
    // taken over from the patch's arrays.
    static TOGLmeshModel* CreateFromDisplayModel(const TGLColorSurface& Surface, int32_t AShaderGeneration);

    // SetUseNormals of every drawable.
    void SetUseNormals(bool Value);
    int32_t GetFaceCount() const;

    // 0 the default style; the enhanced engine picks its shading by it.
    uint8_t DrawingStyle = 0;

private:
    explicit TOGLmeshModel(int32_t AShaderGeneration) : TOGLmodel(AShaderGeneration) {}
    void AddTriangles(TOGLdrawable*& Current, const float* XYZ, const float* N);
    void FinishBox(bool Any);
};

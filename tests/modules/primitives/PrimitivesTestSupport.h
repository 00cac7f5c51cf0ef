#pragma once
// Shared helpers of the primitive tests: the English texts, a bare primitive
// to hang settings on, and mesh checks (closed, oriented, signed volume).

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "app/services/Unit_StringResources.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "modules/primitives/Unit_QGPrimitive_Handler.h"

namespace primtest {

inline void LoadEnglish()
{
    GlobalStringResourceHandler()->Language = "english";
    GlobalStringResourceHandler()->LoadLanguage();
}

// A primitive with only the settings every primitive has.
class TBarePrimitive : public TQGPrimitive_Entity {
public:
    explicit TBarePrimitive(const std::string& AName = "bare")
        : TQGPrimitive_Entity(nullptr, AName, "QGPRIMITIVE_BOX_CAPTION", "QGPRIMITIVE_BOX_DESCRIPTION", 0x808080)
    {
    }
};

// Every directed edge (by node pair) of the faces is used once and its
// reverse once: a closed, consistently oriented surface.
inline bool ClosedAndOriented(TQGM_VirtualMesh& M, std::string* Why = nullptr)
{
    std::map<std::pair<TMeshNode*, TMeshNode*>, int> Directed;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode *A, *B, *C;
        GetFaceNodes(M.GetFace(i), A, B, C);
        ++Directed[{A, B}];
        ++Directed[{B, C}];
        ++Directed[{C, A}];
    }
    for (const auto& [Key, Count] : Directed) {
        const auto R = Directed.find({Key.second, Key.first});
        if (Count != 1 || R == Directed.end() || R->second != 1) {
            if (Why != nullptr)
                *Why = "edge used " + std::to_string(Count) + " times, reverse " +
                       std::to_string(R == Directed.end() ? 0 : R->second);
            return false;
        }
    }
    return true;
}

// Signed volume by the divergence theorem, in double.
inline double SignedVolume(TQGM_VirtualMesh& M)
{
    double V = 0;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode *A, *B, *C;
        GetFaceNodes(M.GetFace(i), A, B, C);
        const double ax = A->X, ay = A->Y, az = A->Z, bx = B->X, by = B->Y, bz = B->Z, cx = C->X, cy = C->Y,
                     cz = C->Z;
        V += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
    }
    return V / 6.0;
}

} // namespace primtest

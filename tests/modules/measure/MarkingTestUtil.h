/*
 * Turns the recorded GL calls into a list of primitives that tests can count and compare, and
 * shortens building anchors and comparing points. A test draws while a recorder is alive, passes
 * it to Prims, and may narrow the result to one mode with PrimsOf. TMillimetres works on global
 * state, the length unit and the loaded texts, so it has to be created before a label text is
 * built.
 */
#pragma once
// Helpers of the marking tests: the primitives drawn on the recording GL
// table, mesh anchors, and English texts with millimetres.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "modules/measure/Unit_MeshMarking.h"
#include "modules/measure/Unit_MeshMarking_Kinds.h"
#include "render/Unit_OpenGLRecorder.h"

namespace markingtest {

struct TPrim {
    GLenum Mode;
    std::vector<TVector3f> Vertices;
};

// Every glBegin .. glEnd with the vertices in between.
inline std::vector<TPrim> Prims(const TOpenGLRecorder& R)
{
    std::vector<TPrim> out;
    bool open = false;
    // A vertex counts only between glBegin and glEnd, so out.back() is not reached while the list
    // is empty. A pair without vertices still gives an entry with an empty list.
    for (const TGLRecordedCall& c : R.Calls) {
        if (c.Name == "glBegin") {
            out.push_back({static_cast<GLenum>(c.Args[0]), {}});
            open = true;
        } else if (c.Name == "glEnd") {
            open = false;
        } else if (open && c.Name == "glVertex3f") {
            out.back().Vertices.push_back(
                {static_cast<float>(c.Args[0]), static_cast<float>(c.Args[1]), static_cast<float>(c.Args[2])});
        }
    }
    return out;
}

inline std::vector<TPrim> PrimsOf(const std::vector<TPrim>& All, GLenum Mode)
{
    std::vector<TPrim> out;
    for (const TPrim& p : All)
        if (p.Mode == Mode)
            out.push_back(p);
    return out;
}

inline float Dist(const TVector3f& A, const TVector3f& B)
{
    return std::sqrt((A.x - B.x) * (A.x - B.x) + (A.y - B.y) * (A.y - B.y) + (A.z - B.z) * (A.z - B.z));
}

inline std::unique_ptr<TMeshMarking_Anchor> MeshAnchor(TVector3f P, TVector3f N = {0, 0, 1})
{
    // The default TUUID ties the anchor to no particular part, and without a matrix set its
    // position reads back as P.
    return std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), P, N);
}

// A and B are evaluated once, Tol three times. A braced vector needs parentheres around it, or its
// commas would split the macro arguments. A tolerance of 0.0f demands exact equality.
#define EXPECT_VEC_NEAR(A, B, Tol)                                                                                     \
    do {                                                                                                               \
        const TVector3f a_ = (A), b_ = (B);                                                                            \
        EXPECT_NEAR(a_.x, b_.x, Tol);                                                                                  \
        EXPECT_NEAR(a_.y, b_.y, Tol);                                                                                  \
        EXPECT_NEAR(a_.z, b_.z, Tol);                                                                                  \
    } while (0)

// Millimetres for the test, whatever the one before left.
class TMillimetres {
public:
    TMillimetres()
    {
        SetLengthUnit(1);
        TStringResourceHandler* texts = GlobalStringResourceHandler();
        if (texts->Language != "english" || texts->GetTextCount() == 0) {
            texts->Language = "english";
            texts->LoadLanguage();
        }
    }
    // Sets unit 1 rather than the unit found at construction, so a test may switch units without
    // undoing it.
    ~TMillimetres() { SetLengthUnit(1); }
};

} // namespace markingtest

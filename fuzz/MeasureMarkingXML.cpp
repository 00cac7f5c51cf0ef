// Feeds arbitrary bytes as a marking element: the four anchor classes read
// it, and a marking of the stored kind (built on mesh anchors) loads it,
// recalculates and builds its label; everything either works or fails with
// an exception, never crashes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "modules/measure/Unit_MeshMarking.h"
#include "modules/measure/Unit_MeshMarking_Kinds.h"

namespace {

using TAnchorPtr = std::unique_ptr<TMeshMarking_Anchor>;

// The anchors differ only in X, so those made with 0, 1, 3 and 4 lie on one line, all with the
// direction (0, 0, 1).
TAnchorPtr Mesh(float X) { return std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{X, 1, 2}, TVector3f{0, 0, 1}); }

// Starts each kind with valid anchors, so loading has a complete object to work on. Kinds given
// plain a and b bind them by reference; whatever a constructor leaves in them, such as b for an
// annotation, is freed on return.
std::unique_ptr<TMeshMarking> MakeKind(TMarkingType Type)
{
    TAnchorPtr a = Mesh(0), b = Mesh(1);
    switch (Type) {
    case mtPointEdge:
        return std::make_unique<TMeshMarking_Distance_PointLine>(a, b);
    case mtPointFace:
        return std::make_unique<TMeshMarking_PointFace>(std::move(a), std::move(b));
    case mtEdgeEdge:
        return std::make_unique<TMeshMarking_Distance_LineLine>(a, b);
    case mtAnnotation:
        return std::make_unique<TMeshMarking_Annotation>(std::move(a));
    case mtCircleRadius:
        return std::make_unique<TMeshMarking_CircleRadius>(std::move(a), std::move(b), Mesh(3));
    case mtSphereRadius:
        return std::make_unique<TMeshMarking_Sphere>(std::move(a), std::move(b), Mesh(3), Mesh(4));
    case mtAngle:
        return std::make_unique<TMeshMarking_Angle>(std::move(a), std::move(b), Mesh(3));
    case mtWallThickness:
        return std::make_unique<TMeshMarking_WallThickness>(std::move(a), std::move(b));
    case mtAngleEdgeEdge:
        return std::make_unique<TMeshMarking_Angle_LineLine>(a, b);
    // Takes mtPointPoint and any value without a case, so the result is never null and callers use
    // it unchecked.
    default:
        return std::make_unique<TMeshMarking_Distance_PointPoint>(std::move(a), std::move(b));
    }
}

// Each call is a separate attempt: an exception skips the rest of that attempt only, and the next
// one still runs. Anything not derived from std::exception passes through.
template <typename F>
void Quietly(F&& Fn)
{
    try {
        Fn();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // The limit of 1 MiB also keeps the later casts of Size to int32_t lossless.
    if (Size > (1u << 20))
        return 0;
    TMemoryStream s;
    s.WriteBuffer(Data, static_cast<int64_t>(Size));
    // Writing left the position at the end; the parser has to start at the first byte.
    s.SetPosition(0);
    std::unique_ptr<TXMLFile> doc;
    try {
        doc = std::make_unique<TXMLFile>(s, static_cast<int32_t>(Size), false);
    } catch (const std::exception&) {
        return 0;
    }
    if (doc->Root == nullptr)
        return 0;
    const TXMLNode& root = *doc->Root;
    // The foreign anchor below holds this as a raw pointer, so it is declared outside the lambda
    // and outlives that anchor.
    std::unique_ptr<TMeshMarking> source = MakeKind(mtPointPoint);
    Quietly([&] { TMeshMarking_MeshObjectAnchor::CreateFromXML(root); });
    Quietly([&] {
        auto f = TMeshMarking_ForeignAnchor::CreateFromXML(root);
        // Keeps the number of sources that was read but points every one at the same live marking:
        // three entries become three equal pointers, none stays none. This must come before the
        // position and direction are asked for.
        f->Sources.assign(f->Sources.size(), source.get());
        TVector3f p;
        f->GetPosition(p);
        f->GetDirectionVector(dvtIsFaceNormal, p);
        (void)f->IsValid();
    });
    Quietly([&] { TMeshMarking_CircleCenterAnchor::CreateFromXML(root); });
    Quietly([&] { TMeshMarking_DistanceCenterAnchor::CreateFromXML(root); });
    Quietly([&] {
        const TXMLNode* t = root.FindChild("type", false);
        // An element without a type child is loaded as a point to point distance.
        std::unique_ptr<TMeshMarking> m = MakeKind(t != nullptr ? MarkingTypeFromKey(t->Value) : mtPointPoint);
        m->LoadFromXML(root);
        // The order is load, recalculate, then build texts, so the label and info text work on
        // values computed from the loaded data. If loading throws, none of the later steps run.
        m->Recalculate();
        TVector3f lp, ld;
        bool leader;
        std::string text;
        m->BuildLabelText(lp, ld, true, leader, text);
        std::vector<std::string> lines;
        m->GetInfoText(&lines);
        TXMLNode again("marking");
        // Saving goes into a fresh element that is dropped afterwards; only the writing is
        // exercised, not a second load.
        m->SaveToXML(again);
    });
    return 0;
}

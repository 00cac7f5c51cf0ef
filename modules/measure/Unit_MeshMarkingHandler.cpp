/*
 * Keeps the list of measurement markings and runs each drawing pass, mouse test, deletion and load
 * over it. Drawing and recalculation walk the list forwards, while hit tests walk it backwards so
 * that what was drawn last is found first. Deletion takes two steps: DeleteMark is set on the
 * markings to go, then RemoveMarked frees them in one sweep. Loading appends one marking at a
 * time, turns source ids into pointers and drops what stays unresolved, so sources must precede
 * their users in the XML. Placements of mesh anchors come separately, through ResolveMeshAnchors,
 * which also recalculates the list.
 */
#include "modules/measure/Unit_MeshMarkingHandler.h"

#include <algorithm>
#include <climits>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_ViewPort.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "modules/measure/Unit_MeshMarking_Kinds.h"

TMeshMarking* TMeshMarkingHandler::GetMarking(int32_t Index) const
{
    // The negative case has to be ruled out before the cast to size_t, where -1 would turn into a
    // huge index.
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index (%d) out of bounds", Index));
    return Markings[static_cast<size_t>(Index)].get();
}

TMeshMarking* TMeshMarkingHandler::AddMarking(std::unique_ptr<TMeshMarking> Marking)
{
    // A null marking uses up no id and leaves the list as it was.
    if (Marking == nullptr)
        return nullptr;
    // Ids only grow; a loaded id at the top of the range leaves none to give.
    if (LastID == INT32_MAX)
        throw Exception("no marking id left");
    ++LastID;
    // The id is set before the marking enters the list. The pointer returned below stays valid
    // when the vector grows, because the unique_ptrs move and not the markings they own.
    Marking->ID = LastID;
    Markings.push_back(std::move(Marking));
    return Markings.back().get();
}

TMeshMarking* TMeshMarkingHandler::FindByID(int32_t ID) const
{
    // Searches by stored id, not by position, since the two drift apart after deletions.
    // ResolveConstructedAnchors relies on the nullptr for an id that is gone.
    for (const auto& m : Markings)
        if (m->ID == ID)
            return m.get();
    return nullptr;
}

int32_t TMeshMarkingHandler::IndexOf(const TMeshMarking* Marking) const
{
    // Compares addresses, not ids. The -1 for an unknown marking may go straight into
    // DeleteMarking, which ignores it.
    for (size_t i = 0; i < Markings.size(); ++i)
        if (Markings[i].get() == Marking)
            return static_cast<int32_t>(i);
    return -1;
}

void TMeshMarkingHandler::Clear() { Markings.clear(); }

// ---------------------------------------------------------------- drawing

void TMeshMarkingHandler::RenderMarkings(bool UseZBuffer, float ArrowSize)
{
    // One call draws one of two groups, so a full picture takes a call with true and another with
    // false. The angle kinds, for example, set UseZBuffer to false and the distance kinds set it
    // to true.
    for (const auto& m : Markings)
        if (m->Visible && m->UseZBuffer == UseZBuffer)
            m->Render(ArrowSize);
}

void TMeshMarkingHandler::RenderLabels(const TViewPort* ViewPort, bool WithValue)
{
    if (ViewPort == nullptr)
        return;
    for (const auto& m : Markings)
        if (m->Visible)
            m->RenderLabel(*ViewPort, WithValue);
}

void TMeshMarkingHandler::RenderAnchorPoints()
{
    for (const auto& m : Markings)
        if (m->Visible)
            m->RenderPoints();
}

void TMeshMarkingHandler::RecalculateAll()
{
    for (const auto& m : Markings)
        m->Recalculate();
}

// ---------------------------------------------------------------- mouse

bool TMeshMarkingHandler::HitTestLabels(const TViewPort* ViewPort, const TWindowPoint& ScreenPoint, bool WithValue)
{
    if (ViewPort == nullptr)
        return false;
    // Runs against the order of RenderLabels, so the label painted on top is asked first.
    for (auto it = Markings.rbegin(); it != Markings.rend(); ++it)
        if ((*it)->LabelHitTest(*ViewPort, ScreenPoint, WithValue))
            return true;
    return false;
}

bool TMeshMarkingHandler::SelectLabelAt(const TViewPort* ViewPort, const TWindowPoint& ScreenPoint, bool WithValue,
                                        int32_t& ID)
{
    // Comes before the view check, so a call without a view or a click beside the labels also ends
    // with nothing selected. ID is written only on a hit.
    DeselectAll();
    if (ViewPort == nullptr)
        return false;
    for (auto it = Markings.rbegin(); it != Markings.rend(); ++it)
        if ((*it)->LabelHitTest(*ViewPort, ScreenPoint, WithValue)) {
            (*it)->Selected = true;
            ID = (*it)->ID;
            return true;
        }
    return false;
}

void TMeshMarkingHandler::DeselectAll()
{
    for (const auto& m : Markings)
        m->Selected = false;
}

void TMeshMarkingHandler::MoveSelectedTexts(const TViewPort& ViewPort, float DX, float DY)
{
    // The view port turns pixels into a vector of the view plane (x right,
    // y up: screen y grows downward) and carries it back into the world by
    // the inverse of its rotation.
    TVector3f v;
    ViewPort.ScreenToWorld(DX, DY, v);
    for (const auto& m : Markings)
        if (m->Selected)
            m->MoveText(v);
}

TMarking_AnchorType TMeshMarkingHandler::FindMarkingAt(const TViewPort& ViewPort, const TWindowPoint& ScreenPoint,
                                                       TVector3f& WorldPoint, int32_t& ID)
{
    for (auto it = Markings.rbegin(); it != Markings.rend(); ++it) {
        // HitTest writes into a local point, so a miss cannot disturb the caller's WorldPoint.
        TVector3f w;
        const TMarking_AnchorType hit = (*it)->HitTest(ViewPort, ScreenPoint, w);
        if (hit != atNone) {
            WorldPoint = w;
            ID = (*it)->ID;
            return hit;
        }
    }
    return atNone;
}

void TMeshMarkingHandler::SelectOnly(int32_t ID)
{
    // Sets Highlighted, which is separate from the Selected flag that label dragging uses. An id
    // that is not in the list clears the highlight everywhere.
    for (const auto& m : Markings)
        m->Highlighted = m->ID == ID;
}

// ---------------------------------------------------------------- deleting

void TMeshMarkingHandler::RemoveMarked()
{
    // Going backwards, an erase shifts only entries that were already visited, so no index is
    // skipped. It also frees a marking before the sources it was built on. The test runs before
    // the decrement takes effect, so an empty list ends the loop at once.
    for (size_t i = Markings.size(); i-- > 0;)
        if (Markings[i]->DeleteMark)
            Markings.erase(Markings.begin() + static_cast<std::ptrdiff_t>(i));
}

void TMeshMarkingHandler::DeleteMarking(int32_t Index)
{
    if (Index < 0 || Index >= Count())
        return;
    const TMeshMarking* target = Markings[static_cast<size_t>(Index)].get();
    // The assignment also overwrites marks left by an earlier operation. With the list A, B built
    // on A, and C, deleting A marks B here and A below, and C stays.
    for (const auto& m : Markings)
        m->DeleteMark = m->DependsOn(target);
    Markings[static_cast<size_t>(Index)]->DeleteMark = true;
    RemoveMarked();
}

void TMeshMarkingHandler::DeleteMarkingsOfPart(const TUUID& UUID)
{
    for (const auto& m : Markings)
        m->DeleteMark = false;
    // Marks add up over several hits on the part, which is why they are cleared first and then
    // combined with "or". A plain assignment as in DeleteMarking would lose what an earlier round
    // had marked.
    for (size_t n = Markings.size(); n-- > 0;) {
        TMeshMarking* on = Markings[n].get();
        if (!on->UsesPart(UUID))
            continue;
        for (const auto& m : Markings)
            m->DeleteMark = m->DeleteMark || m->DependsOn(on);
        on->DeleteMark = true;
    }
    RemoveMarked();
}

// ---------------------------------------------------------------- questions

void TMeshMarkingHandler::NumberQuestions(int32_t& Counter)
{
    // One full pass per kind gives the grouping. With Counter at 1 and the list yes/no, value,
    // value, the numbers become 3, 1, 2 and Counter ends at 4.
    for (const TMarkingQuestionType kind : {qtValue, qtYesNo})
        for (const auto& m : Markings)
            if (m->QuestionType == kind)
                m->QuestionNumber = Counter++;
}

int32_t TMeshMarkingHandler::CountQuestions() const
{
    return static_cast<int32_t>(
        std::count_if(Markings.begin(), Markings.end(), [](const auto& m) { return m->QuestionType != qtNothing; }));
}

// ---------------------------------------------------------------- anchors

void TMeshMarkingHandler::ResolveMeshAnchors(const TModuleOptionMeshContainer& Container)
{
    for (const auto& m : Markings)
        for (const auto& a : m->Anchors)
            if (auto* mesh = dynamic_cast<TMeshMarking_MeshObjectAnchor*>(a.get())) {
                // The anchor gets its own copy of the matrix, so a later change of the placement
                // in the container needs another call of this method.
                const TModuleOptionMeshContainerEntry* e = Container.FindEntryByMeshUUID(mesh->PartUUID);
                mesh->Matrix = e != nullptr ? TMMatrix::CreateCopy(e->GetMatrix()) : std::make_unique<TMMatrix>();
            }
    // Positions follow from the matrices, so the markings are computed once more after the last
    // anchor is bound.
    RecalculateAll();
}

void TMeshMarkingHandler::ResolveConstructedAnchors()
{
    // Sources holds plain pointers that own nothing. An id without a marking puts nullptr there,
    // and the shorter of the two lists bounds the loop.
    for (const auto& m : Markings)
        for (const auto& a : m->Anchors)
            if (auto* c = dynamic_cast<TMeshMarking_ConstructedAnchor*>(a.get()))
                for (size_t k = 0; k < c->Sources.size() && k < c->SourceIDs.size(); ++k)
                    c->Sources[k] = FindByID(c->SourceIDs[k]);
}

void TMeshMarkingHandler::RemoveInvalidMarkings()
{
    for (const auto& m : Markings)
        m->DeleteMark = false;
    // One pass is enough because DependsOn also covers indirect use: an invalid marking marks its
    // dependents at once, wherever they stand in the list.
    for (const auto& j : Markings) {
        if (std::any_of(j->Anchors.begin(), j->Anchors.end(), [](const auto& a) { return !a->IsValid(); }))
            j->DeleteMark = true;
        if (j->DeleteMark)
            for (const auto& l : Markings)
                l->DeleteMark = l->DeleteMark || l->DependsOn(j.get());
    }
    RemoveMarked();
}

// ---------------------------------------------------------------- XML

void TMeshMarkingHandler::SaveToXML(TXMLNode& Node)
{
    for (const auto& m : Markings)
        m->SaveToXML(*Node.AddChild("marking"));
}

namespace {

std::unique_ptr<TMeshMarking_Anchor> CreateAnchorFromXML(const TXMLNode& Node)
{
    const std::string type = Node.GetValue("type");
    if (type == "mesh")
        return TMeshMarking_MeshObjectAnchor::CreateFromXML(Node);
    if (type == "foreign")
        return TMeshMarking_ForeignAnchor::CreateFromXML(Node);
    if (type == "circlecenter")
        return TMeshMarking_CircleCenterAnchor::CreateFromXML(Node);
    if (type == "distancecenter")
        return TMeshMarking_DistanceCenterAnchor::CreateFromXML(Node);
    // Skipping it would shift the anchors that follow into the wrong roles.
    throw Exception("unknown anchor type \"" + type + "\"");
}

} // namespace

void TMeshMarkingHandler::LoadMarking(const TXMLNode& Node)
{
    const TMarkingType kind = MarkingTypeFromKey(Node.GetValue("type"));

    // The anchors until the kind's constructor takes them; whatever is left
    // here when something fails is freed with the list.
    std::vector<std::unique_ptr<TMeshMarking_Anchor>> anchors;
    // The kind fixes how many anchors are read, and the number in the element name fixes the role
    // of each: anchor0 becomes the first constructor argument.
    for (int32_t i = 0; i < MarkingAnchorCounts[kind]; ++i)
        anchors.push_back(CreateAnchorFromXML(*Node.FindChild("anchor" + IntToStr(i), true)));
    auto take = [&](int32_t i) -> std::unique_ptr<TMeshMarking_Anchor>& {
        if (i < 0 || i >= static_cast<int32_t>(anchors.size()))
            throw EListError(Format("List index (%d) out of bounds", i));
        return anchors[static_cast<size_t>(i)];
    };

    std::unique_ptr<TMeshMarking> m;
    switch (kind) {
    case mtPointPoint:
        m = std::make_unique<TMeshMarking_Distance_PointPoint>(std::move(take(0)), std::move(take(1)));
        break;
    case mtPointEdge:
        // The line kinds take references and move from them only after their check. If the check
        // raises, the anchors still belong to the list above. The other kinds take their anchors
        // by value.
        m = std::make_unique<TMeshMarking_Distance_PointLine>(take(0), take(1));
        break;
    case mtPointFace:
        m = std::make_unique<TMeshMarking_PointFace>(std::move(take(0)), std::move(take(1)));
        break;
    case mtEdgeEdge:
        m = std::make_unique<TMeshMarking_Distance_LineLine>(take(0), take(1));
        break;
    case mtWallThickness:
        m = std::make_unique<TMeshMarking_WallThickness>(std::move(take(0)), std::move(take(1)));
        break;
    case mtAngleEdgeEdge:
        m = std::make_unique<TMeshMarking_Angle_LineLine>(take(0), take(1));
        break;
    case mtAnnotation:
        m = std::make_unique<TMeshMarking_Annotation>(std::move(take(0)));
        break;
    case mtCircleRadius:
        m = std::make_unique<TMeshMarking_CircleRadius>(std::move(take(0)), std::move(take(1)), std::move(take(2)));
        break;
    case mtAngle:
        m = std::make_unique<TMeshMarking_Angle>(std::move(take(0)), std::move(take(1)), std::move(take(2)));
        break;
    case mtSphereRadius:
        m = std::make_unique<TMeshMarking_Sphere>(std::move(take(0)), std::move(take(1)), std::move(take(2)),
                                                  std::move(take(3)));
        break;
    case mtInvalidType:
        break;
    }

    if (m != nullptr) {
        // Added before its data is read, so the marking first holds a provisional id of LastID +
        // 1.
        TMeshMarking* added = AddMarking(std::move(m));
        try {
            added->LoadFromXML(Node);
        } catch (...) {
            // A half-read marking must not stay: drop it with whatever could
            // already have been resolved onto it.
            DeleteMarking(IndexOf(added));
            // Looking the ids up again replaces pointers to a marking that is gone with nullptr,
            // before the anchors are tested for validity.
            ResolveConstructedAnchors();
            RemoveInvalidMarkings();
            throw;
        }
        // Keeps later ids free of clashes with loaded ones. From LastID 3 the provisional id is 4;
        // a stored id of 9 lifts LastID to 9, while a stored 2 leaves it at 4.
        LastID = std::max(LastID, added->ID);
    }

    // A marking whose source is not loaded yet (or not at all) goes at once,
    // with everything built on it.
    ResolveConstructedAnchors();
    // This may free the marking just added, so the pointer to it must not be used after this call.
    RemoveInvalidMarkings();
}

bool TMeshMarkingHandler::LoadFromXML(const TXMLNode& Node)
{
    bool result = true;
    Clear();
    // The ids come from the document now, so counting starts again and rises with each marking
    // loaded.
    LastID = 0;
    for (int32_t i = 0; i < Node.GetChildCount(); ++i) {
        const TXMLNode* child = Node.GetChild(i);
        if (child->Name != "marking")
            continue;
        // A failure costs one marking and is reported by the result; LoadMarking has already
        // cleaned up by the time it raises.
        try {
            LoadMarking(*child);
        } catch (const std::exception&) {
            result = false;
        }
    }
    return result;
}

void TMeshMarkingHandler::SaveToStream(TStream& Stream)
{
    TXMLFile doc;
    SaveToXML(*doc.Root);
    doc.SaveToStream(Stream, true);
}

bool TMeshMarkingHandler::LoadFromStream(TStream& Stream)
{
    const int64_t size = Stream.Size();
    // The document takes its length as an int32_t, so a size that would not survive the cast is
    // refused first.
    if (size < 0 || size > INT32_MAX)
        throw Exception("marking list too large");
    // Parsing finishes before LoadFromXML clears the list, so malformed text raises while the old
    // markings are still in place.
    TXMLFile doc(Stream, static_cast<int32_t>(size), false);
    return LoadFromXML(*doc.Root);
}

#pragma once
// The markings of one measurement: their ids, their drawing passes, the
// mouse hit tests on labels and anchors, label dragging, the deletion of a
// marking with everything built on it, and the XML of the whole list. A
// marking built on others always stands after them in the list, so a pass
// in list order computes sources before what uses them.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/math/Unit_UUIDGenerator.h"
#include "foundation/math/Unit_WindowInput.h"
#include "modules/measure/Unit_MeshMarking.h"

class TXMLNode;
class TStream;
class TViewPort;
class TModuleOptionMeshContainer;

class TMeshMarkingHandler {
public:
    TMeshMarkingHandler() = default;
    virtual ~TMeshMarkingHandler() = default;
    TMeshMarkingHandler(const TMeshMarkingHandler&) = delete;
    TMeshMarkingHandler& operator=(const TMeshMarkingHandler&) = delete;

    // Raises EListError "List index (%d) out of bounds" outside the list.
    TMeshMarking* GetMarking(int32_t Index) const;
    int32_t Count() const { return static_cast<int32_t>(Markings.size()); }

    // The marking gets LastID + 1, which becomes the new LastID; the handler
    // owns it from then on. Answers the marking.
    TMeshMarking* AddMarking(std::unique_ptr<TMeshMarking> Marking);
    // The first marking with that id, or nullptr.
    TMeshMarking* FindByID(int32_t ID) const;
    int32_t IndexOf(const TMeshMarking* Marking) const;
    // Frees all markings; LastID stays, so ids are not given twice.
    void Clear();

    // Render of every visible marking whose UseZBuffer equals the argument.
    void RenderMarkings(bool UseZBuffer, float ArrowSize);
    // The labels of the visible markings in list order: later ones cover
    // earlier ones.
    void RenderLabels(const TViewPort* ViewPort, bool WithValue);
    void RenderAnchorPoints();
    // Every marking, visible or not, in list order.
    void RecalculateAll();

    // Whether a label lies under the point; false without a view.
    bool HitTestLabels(const TViewPort* ViewPort, const TWindowPoint& ScreenPoint, bool WithValue);
    // Deselects all, then selects the topmost label under the point.
    bool SelectLabelAt(const TViewPort* ViewPort, const TWindowPoint& ScreenPoint, bool WithValue, int32_t& ID);
    void DeselectAll();
    // A mouse movement in pixels becomes a world vector parallel to the
    // view, by which every selected label moves.
    void MoveSelectedTexts(const TViewPort& ViewPort, float DX, float DY);
    // The anchor hit of the topmost marking, visible or not; atNone and
    // nothing written when nothing is hit.
    virtual TMarking_AnchorType FindMarkingAt(const TViewPort& ViewPort, const TWindowPoint& ScreenPoint,
                                              TVector3f& WorldPoint, int32_t& ID);
    // Highlights the marking with that id only.
    void SelectOnly(int32_t ID);

    // The marking at Index and every marking built on it, directly or
    // through others. An index outside the list deletes nothing.
    void DeleteMarking(int32_t Index);
    // Every marking on the part and every marking built on one of them.
    void DeleteMarkingsOfPart(const TUUID& UUID);

    // Question numbers from Counter on: first the value questions, then the
    // yes/no ones, each in list order. Counter ends one past the last.
    void NumberQuestions(int32_t& Counter);
    int32_t CountQuestions() const;

    // Binds every mesh anchor to the placement of its part in the container
    // (the identity for a part that is not there), then RecalculateAll.
    void ResolveMeshAnchors(const TModuleOptionMeshContainer& Container);
    // Every constructed anchor's sources looked up again by their ids.
    void ResolveConstructedAnchors();
    // Removes the markings with an invalid anchor and everything built on
    // them.
    void RemoveInvalidMarkings();

    // One "marking" child per marking, in list order.
    void SaveToXML(TXMLNode& Node);
    // Builds one marking from its element and appends it. A marking of an
    // unknown kind adds nothing; a damaged one raises and leaves nothing
    // behind (neither it nor what it took).
    void LoadMarking(const TXMLNode& Node);
    // Replaces the list by the "marking" children of Node. False when one of
    // them failed; loading goes on with the next.
    bool LoadFromXML(const TXMLNode& Node);
    // An indented document with the root "root" holding the list.
    void SaveToStream(TStream& Stream);
    // The document of the stream's bytes from its position; raises the
    // element tree's "xml parse error" for malformed text.
    bool LoadFromStream(TStream& Stream);

    std::vector<std::unique_ptr<TMeshMarking>> Markings;
    int32_t LastID = 0;

private:
    // Frees the markings with DeleteMark, from the last to the first.
    void RemoveMarked();
};

/*
 * Shows phones and their files as entries of the module tree and turns clicks, focus changes and
 * drops into named events that carry their IDs. Paint records the cell width, which ViewX needs to
 * place the mouse for DoubleClick and GetHint, so icon offsets and hit zones have to change
 * together. UpdateFiles brings a phone's children in line with its file list. A file entry takes
 * its event handler from its phone and leaves drops to it.
 */
#include "project/qt/Unit_QuarVixTreeHandler_IPhone.h"

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "modules/system/Unit_QMS_DragDrop.h"
#include "project/Unit_IPhoneStates.h"
#include "project/Unit_IPhone_FileList.h"

namespace {

// Marks that UpdateFiles keeps in the children's Data while it compares them with the list.
constexpr intptr_t cUnseen = 0;
constexpr intptr_t cSeen = 1;

} // namespace

std::string FormatByteCount(int64_t Bytes)
{
    if (Bytes < 5120)
        return FormatLanguageText(GetText("GENERAL_TRAFFIC_BYTES"), static_cast<int32_t>(Bytes));
    if (Bytes < 5LL * 1024 * 1024)
        return FormatLanguageText(GetText("GENERAL_TRAFFIC_KBYTES"), static_cast<double>(Bytes) / 1024.0);
    if (Bytes < 1024LL * 1024 * 1024)
        return FormatLanguageText(GetText("GENERAL_TRAFFIC_MBYTES"), static_cast<double>(Bytes) / 1048576.0);
    return FormatLanguageText(GetText("GENERAL_TRAFFIC_GBYTES"), static_cast<double>(Bytes) / 1073741824.0);
}

// ---- base ------------------------------------------------------------------------------

int32_t TQuarVixTreeEntry_IphoneBase::ClientWidth() const
{
    return GetTreeHandler() ? GetTreeHandler()->ClientWidth : 0;
}

int32_t TQuarVixTreeEntry_IphoneBase::ViewX(int32_t X) const
{
    // The cell reaches the right edge of the view; what it lacks in width
    // is its indent.
    const int32_t W = ClientWidth();
    // With a view 300 wide and a cell painted 260 wide the indent is 40, so X 250 becomes 290 and
    // lies on the rightmost icon. Before the first paint the width is 0 and X passes unchanged.
    const int32_t Indent = FPaintedCellWidth > 0 && W > FPaintedCellWidth ? W - FPaintedCellWidth : 0;
    return X + Indent;
}

TModuleEventHandler* TQuarVixTreeEntry_IphoneBase::Events() const
{
    // The result can still be null when there is no global handler, so the callers test it before
    // firing.
    return FEvents ? FEvents : GlobalModuleEventHandler();
}

// ---- phone -----------------------------------------------------------------------------

TQuarVixTreeEntry_Iphone::TQuarVixTreeEntry_Iphone(TQuarVixModuleTreeHandler* AHandler, const std::string& AName,
                                                   int32_t AStateID, TModuleEventHandler* AEvents)
    : TQuarVixTreeEntry_IphoneBase(AHandler, nullptr, true), Name(AName), StateID(AStateID)
{
    FEvents = AEvents;
}

void TQuarVixTreeEntry_Iphone::Paint(TQuarVixTreePainter& Painter)
{
    FPaintedCellWidth = Painter.GetCellWidth();
    Painter.DrawIcon("bttree_iphone", 0, 0xFFFFFF, false);
    // A phone without a name gets a translated placeholder, drawn with the flag that real names
    // set to true turned off.
    if (Name.empty())
        Painter.DrawText(GetText("IPHONE_UNKNOWNIPHONENAME"), cIphoneTreeIconWidth, false, 2 * cIphoneTreeIconWidth);
    else
        Painter.DrawText(Name, cIphoneTreeIconWidth, true, 2 * cIphoneTreeIconWidth);
    // These offsets mirror the zones in DoubleClick and GetHint: close takes the last 18 pixels,
    // refresh the 18 before them.
    Painter.DrawIcon("bttree_refresh", 2 * cIphoneTreeIconWidth, 0xFFFFFF, true);
    Painter.DrawIcon("bttree_close", cIphoneTreeIconWidth, 0xFFFFFF, true);
}

void TQuarVixTreeEntry_Iphone::DoubleClick(int32_t X, int32_t)
{
    const int32_t x = ViewX(X), w = ClientWidth();
    TModuleEventHandler* E = Events();
    if (!E)
        return;
    // The rightmost zone is tested first, since its positions satisfy the second test as well. In
    // a view 300 wide, 283 and above disconnects, 265 to 282 refreshes, and anything further left
    // does nothing.
    if (x > w - cIphoneTreeIconWidth)
        E->FireIntValueEvent("iphone_disconnect", StateID);
    else if (x > w - 2 * cIphoneTreeIconWidth)
        E->FireIntValueEvent("iphone_refreshfilelist", StateID);
}

void TQuarVixTreeEntry_Iphone::GetHint(int32_t X, std::string& Text)
{
    // Uses the same bounds as DoubleClick, so the hint names what a double click there would do.
    // Elsewhere the text is cleared, so no earlier hint remains.
    const int32_t x = ViewX(X), w = ClientWidth();
    if (x > w - cIphoneTreeIconWidth)
        Text = GetText("TREEHINT_IPHONE_DISCONNECT");
    else if (x > w - 2 * cIphoneTreeIconWidth)
        Text = GetText("TREEHINT_IPHONE_REFRESH");
    else
        Text.clear();
}

void TQuarVixTreeEntry_Iphone::Focused()
{
    if (TModuleEventHandler* E = Events()) {
        // The module is activated before it is told what is current. The 0 stands where a file
        // entry sends its FileID.
        E->FireStringValueEvent("activatemodule", "iphone");
        E->FireTwoIntValueEvent("iphone_setcurrentstl", StateID, 0);
    }
}

void TQuarVixTreeEntry_Iphone::DropItems(TDragDropHandler& Drag)
{
    TModuleEventHandler* E = Events();
    if (!E)
        return;
    // Items that are not meshes are skipped. The event takes the tree ID before the mesh ID, the
    // reverse of the order in which StartDrag builds the item.
    for (int32_t i = 0; i < Drag.GetItemCount(); ++i)
        if (auto* M = dynamic_cast<TDragDropItem_QGM_Mesh*>(Drag.GetItem(i)))
            E->FireThreeIntValueEvent("iphone_dropmesh", StateID, M->TreeID, M->MeshID);
}

TQuarVixTreeEntry_IphoneSTL* TQuarVixTreeEntry_Iphone::FindFile(int32_t FileID) const
{
    return FindChild<TQuarVixTreeEntry_IphoneSTL>(FileID);
}

void TQuarVixTreeEntry_Iphone::UpdateFiles(TIphoneState& State)
{
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    // Mark and sweep: all file children start unseen, each listed file marks or creates its child,
    // and those still unseen are removed at the end. With children 1 and 2 and a list of 2 and 3,
    // child 2 stays, 3 is made and 1 goes. A state without a list therefore loses all its file
    // children.
    SetChildrenData<TQuarVixTreeEntry_IphoneSTL>(cUnseen);
    if (TIphone_FileList* L = State.FileList())
        for (int32_t i = 0; i < L->Count(); ++i) {
            TIphone_FileListEntry* F = L->GetEntry(i);
            TQuarVixTreeEntry_IphoneSTL* C = FindFile(F->ID);
            // The new entry passes into the handler's ownership, and its place under this phone
            // comes from the parent given to its constructor. Without a handler no child can be
            // made, but existing ones are still marked.
            if (!C && H)
                C = static_cast<TQuarVixTreeEntry_IphoneSTL*>(H->AddRootEntry(
                    std::make_unique<TQuarVixTreeEntry_IphoneSTL>(H, this, F->Name, F->ID, F->Size, StateID)));
            if (C)
                C->Data = cSeen;
        }
    RemoveChildrenWithData<TQuarVixTreeEntry_IphoneSTL>(cUnseen);
}

// ---- file ------------------------------------------------------------------------------

TQuarVixTreeEntry_IphoneSTL::TQuarVixTreeEntry_IphoneSTL(TQuarVixModuleTreeHandler* AHandler,
                                                         TQuarVixTreeEntry_Iphone* AParent, const std::string& AName,
                                                         int32_t AFileID, int32_t ASize, int32_t AStateID)
    : TQuarVixTreeEntry_IphoneBase(AHandler, AParent, false), Name(AName), FileID(AFileID), Size(ASize),
      StateID(AStateID)
{
    // Stores what the parent resolves at this moment, possibly the global handler. With no parent
    // it stays null, and Events() looks up the global one on each call.
    FEvents = AParent ? AParent->Events() : nullptr;
}

void TQuarVixTreeEntry_IphoneSTL::Paint(TQuarVixTreePainter& Painter)
{
    FPaintedCellWidth = Painter.GetCellWidth();
    Painter.DrawIcon("bttree_bauteil", 0, 0xFFFFFF, false);
    Painter.DrawText(Format("%s (%s)", Name, FormatByteCount(Size)), cIphoneTreeIconWidth, false,
                     cIphoneTreeIconWidth);
    Painter.DrawIcon("bttree_close", cIphoneTreeIconWidth, 0xFFFFFF, true);
}

void TQuarVixTreeEntry_IphoneSTL::DoubleClick(int32_t X, int32_t)
{
    // A file has a single right-hand icon, so only the last 18 pixels react: in a view 300 wide,
    // 283 and above.
    if (ViewX(X) > ClientWidth() - cIphoneTreeIconWidth)
        if (TModuleEventHandler* E = Events())
            E->FireTwoIntValueEvent("iphone_deletestl", StateID, FileID);
}

void TQuarVixTreeEntry_IphoneSTL::GetHint(int32_t X, std::string& Text)
{
    if (ViewX(X) > ClientWidth() - cIphoneTreeIconWidth)
        Text = GetText("TREEHINT_IPHONE_DELETEMESH");
    else
        Text.clear();
}

void TQuarVixTreeEntry_IphoneSTL::Focused()
{
    if (TModuleEventHandler* E = Events()) {
        E->FireStringValueEvent("activatemodule", "iphone");
        E->FireTwoIntValueEvent("iphone_setcurrentstl", StateID, FileID);
    }
}

bool TQuarVixTreeEntry_IphoneSTL::StartDrag(TDragDropHandler& Drag)
{
    if (TModuleEventHandler* E = Events()) {
        // State 2 and file 7 are asked for as "2-7". The answer is a plain TObject, so the cast
        // filters out null and other types, and the drag then gets no item.
        TObject* O = E->FireGetObjectFromStringValueEvent("iphone_getdragstl", Format("%d-%d", StateID, FileID));
        if (auto* Part = dynamic_cast<TQGM_MeshTreeMesh*>(O)) {
            // A part outside any tree is sent with tree ID 0.
            const int32_t TreeID = Part->GetTree() ? Part->GetTree()->GetId() : 0;
            Drag.AddItem(std::make_unique<TDragDropItem_QGM_Mesh>(Part->GetId(), TreeID));
        }
    }
    return true;
}

bool TQuarVixTreeEntry_IphoneSTL::AcceptsDrop(TDragDropHandler& Drag)
{
    // A drop on a file counts as a drop on its phone. An entry without a parent refuses it.
    return GetParent() ? GetParent()->AcceptsDrop(Drag) : false;
}

void TQuarVixTreeEntry_IphoneSTL::DropItems(TDragDropHandler& Drag)
{
    if (GetParent())
        GetParent()->DropItems(Drag);
}

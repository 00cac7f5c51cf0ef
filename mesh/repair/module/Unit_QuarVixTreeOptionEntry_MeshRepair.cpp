/*
 * Turns what the user does on a repair row of the project tree into events; the row itself changes
 * no mesh. ZoneAt sorts double clicks and hints by horizontal position into two icons and the rest
 * of the row. Focus, popup commands and drops go to the bus that EntryEvents finds.
 * RegisterMeshRepairTreeEntries supplies the factory for such rows, so it has to run before the
 * tree needs one.
 */
#include "mesh/repair/module/Unit_QuarVixTreeOptionEntry_MeshRepair.h"

#include <memory>
#include <typeinfo>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/repair/Unit_ModuleOption_MeshRepair.h"
#include "modules/system/Unit_QMS_DragDrop.h"
#include "modules/system/Unit_QMS_MeshTreeEntries.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"

namespace {

// The events of the entry's parts section, else the global bus.
TModuleEventHandler* EntryEvents(const TQuarVixModuleTreeEntry* Entry)
{
    // The search starts at the entry itself and ends at the nearest section above it. The callers
    // test the result for null before firing.
    for (const TQuarVixModuleTreeEntry* E = Entry; E; E = E->GetParent())
        if (auto* S = dynamic_cast<const TQuarVixTreeEntry_Section_QGM_Meshes*>(E))
            return S->GetEvents();
    return GlobalModuleEventHandler();
}

} // namespace

TQuarVixTreeOptionEntry_MeshRepair::TQuarVixTreeOptionEntry_MeshRepair(TQuarVixModuleTreeHandler* AHandler,
                                                                       TQuarVixModuleTreeEntry* AParent,
                                                                       TModuleOption* AOption)
    : TQuarVixTreeOptionEntry(AHandler, AParent, AOption)
{
}

TModuleOption_MeshRepair* TQuarVixTreeOptionEntry_MeshRepair::GetRepairOption() const
{
    // A null option ends in the exception too, because dynamic_cast of a null pointer gives null.
    auto* o = dynamic_cast<TModuleOption_MeshRepair*>(GetOption());
    if (!o)
        throw std::bad_cast();
    return o;
}

int32_t TQuarVixTreeOptionEntry_MeshRepair::ZoneAt(int32_t X) const
{
    const TQuarVixModuleTreeHandler* H = GetTreeHandler();
    if (!H)
        return 0;
    // The right zone is tested first because its positions would also pass the second test. With a
    // ClientWidth of 200, X from 183 up gives 2, 165 to 182 gives 1, and 164 or less gives 0.
    if (X > H->ClientWidth - cMeshRepairTreeIconWidth)
        return 2;
    if (X > H->ClientWidth - 2 * cMeshRepairTreeIconWidth)
        return 1;
    return 0;
}

void TQuarVixTreeOptionEntry_MeshRepair::Paint(TQuarVixTreePainter& Painter)
{
    Painter.DrawIcon("bttree_meshrepair", 0, 0xFFFFFF, false);
    // The offsets 18 and 36 are the same multiples of the icon width that ZoneAt tests, so drawing
    // and hit zones must be changed together.
    Painter.DrawIcon("bttree_close", cMeshRepairTreeIconWidth, 0xFFFFFF, true);
    Painter.DrawIcon("bttree_apply", 2 * cMeshRepairTreeIconWidth, 0xFFFFFF, true);
    Painter.DrawText(GetText("QUARVIXTREE_MESHREPAIR"), cMeshRepairTreeIconWidth, false, cMeshRepairTreeIconWidth);
}

void TQuarVixTreeOptionEntry_MeshRepair::DoubleClick(int32_t X, int32_t /*Y*/)
{
    TModuleEventHandler* E = EntryEvents(this);
    if (!E)
        return;
    switch (ZoneAt(X)) {
    case 2:
        E->FireSimpleEvent("meshrepair_deleterepair");
        break;
    case 1:
        E->FireNotifyEvent("meshrepair_applyrepair", nullptr);
        break;
    default:
        break;
    }
}

void TQuarVixTreeOptionEntry_MeshRepair::Focused()
{
    if (GetParent())
        GetParent()->Select();
    TModuleEventHandler* E = EntryEvents(this);
    if (!E || !GetOption())
        return;
    // The module is activated before it is told which option to work on; keep this order.
    E->FireStringValueEvent("activatemodule", "meshrepair");
    E->FireIntValueEvent("meshrepair_setcurrentoption", GetOption()->GetId());
}

void TQuarVixTreeOptionEntry_MeshRepair::Select()
{
    if (GetParent())
        GetParent()->Select();
}

void TQuarVixTreeOptionEntry_MeshRepair::BuildPopupMenu(TModuleMenuTree& Menu)
{
    TModuleEventHandler* E = EntryEvents(this);
    // The handlers capture the bus and not the entry, so a chosen command does not depend on the
    // row still existing.
    Menu.AddEntry("meshrepair_deleterepair", "MESHREPAIR_REMOVEMESHREPAIR", cMenuPositionAppend, 0,
                  "meshrepair_remove", [E](TObject*) {
                      if (E)
                          E->FireSimpleEvent("meshrepair_deleterepair");
                  });
    Menu.AddEntry("meshrepair_applyrepair", "MESHREPAIR_APPLYMESHREPAIR", cMenuPositionAppend, 0, "meshrepair_apply",
                  [E](TObject*) {
                      if (E)
                          E->FireNotifyEvent("meshrepair_applyrepair", nullptr);
                  });
}

bool TQuarVixTreeOptionEntry_MeshRepair::AcceptsDrop(TDragDropHandler& Drag)
{
    // One mesh among the dragged items is enough; an empty drag is refused.
    bool any = false;
    for (int32_t i = 0; i < Drag.GetItemCount(); ++i)
        if (dynamic_cast<TDragDropItem_QGM_Mesh*>(Drag.GetItem(i)))
            any = true;
    return any;
}

void TQuarVixTreeOptionEntry_MeshRepair::DropItems(TDragDropHandler& Drag)
{
    // Focusing first selects this row's repair before the drop is announced. The event carries the
    // caller's own drag handler.
    Focused();
    if (TModuleEventHandler* E = EntryEvents(this))
        E->FireNotifyEvent("meshrepair_importdraggedfiles", &Drag);
}

void TQuarVixTreeOptionEntry_MeshRepair::GetHint(int32_t X, std::string& Text)
{
    switch (ZoneAt(X)) {
    case 2:
        Text = GetText("TREEHINT_REMOVEMESHREPAIR");
        break;
    case 1:
        Text = GetText("TREEHINT_APPLYMESHREPAIR");
        break;
    default:
        Text.clear();
        break;
    }
}

void RegisterMeshRepairTreeEntries()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterOptionEntryClass(MODULEOPTION_TYPE_MESHREPAIR,
                             [](TQuarVixModuleTreeHandler* H, TQuarVixModuleTreeEntry* P, TModuleOption* O) {
                                 return std::unique_ptr<TQuarVixTreeOptionEntry>(
                                     std::make_unique<TQuarVixTreeOptionEntry_MeshRepair>(H, P, O));
                             });
}

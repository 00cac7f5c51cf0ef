// The default module's part commands: add, duplicate, remove, rename,
// recolour, invert, mirror, level of detail, group removal and the move,
// rotate and scale dialogs. Each works on the current scene and does
// nothing without one.
#include "modules/default/qt/Unit_QuarVixModule_Default.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_PrefixSuffixHandler.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "foundation/math/Unit_ColorManager.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_PropertyHandler.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_QMS_UndoManagerState_Mesh.h"
#include "modules/default/Unit_CopyPartsLayout.h"
#include "modules/default/qt/form_CopyParts.h"
#include "modules/default/qt/form_ModelleDrehen.h"
#include "modules/default/qt/form_ModelleSkalieren.h"
#include "modules/default/qt/form_ModelleVerschieben.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QuarvixEngine.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"

namespace {

constexpr double cPi = 3.14159265358979323846;

uint32_t NamedColour(const std::string& Name)
{
    TSettings* S = GlobalSettings();
    return S && S->Colors ? S->Colors->GetColor(Name) : MESHTREE_DEFAULTCOLOR;
}

// A language text with one argument; the bare text when a translation does
// not take that argument.
template <typename T>
std::string TextWith(const std::string& Key, const T& Argument)
{
    const std::string Text = GetText(Key);
    std::string Result;
    return TryFormat(Result, Text, Argument) ? Result : Text;
}

void SetOwnColour(TPropertyHandler& Properties, uint32_t Colour)
{
    if (auto* C = static_cast<TPropertyEntryColor*>(Properties.CreateEntryOfKind(PROPERTYKIND_COLOR)))
        C->Value = Colour;
}

std::vector<TQGM_MeshTreeMesh*> MarkedParts(const TQGM_MeshTree& Tree)
{
    std::vector<TQGM_MeshTreeMesh*> Parts;
    for (int32_t i = 0; i < Tree.GetMeshCount(); ++i)
        if (Tree.GetMesh(i)->Selected)
            Parts.push_back(Tree.GetMesh(i));
    return Parts;
}

} // namespace

// ---------------------------------------------------------------------------
// Add and duplicate

void TQuarVixModule_Default::AddPart(TObject*)
{
    TSettings* S = GlobalSettings();
    if (S && S->UseMeshLoader) {
        if (TModuleEventHandler* E = GetEventHandler())
            E->QueueStringValueEvent("activatemodule", "meshloader");
        return;
    }
    AddPartsByDialog();
}

void TQuarVixModule_Default::DuplicateMarked(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    TQMS_UndoManager* U = GlobalUndoManager();
    if (!T || !U || T->GetSelectedCount() == 0)
        return;
    TQuarvixEngine* Engine = GetCurrentEngine();
    const bool NoZRows = Engine && !Engine->SupportsFeature(cEngineFeatureDuplicateDialog);
    const TOutbox Box = T->GetBoundingBox(true, false);
    TCopyPartsForm Form(nullptr, Box, T->PlatformSize.x, T->PlatformSize.y, T->PlatformSize.z, NoZRows);
    if (ExecModalForm(Form) != TPlacementDialog::ResultAccept || Form.TotalCount < 2)
        return;
    const int32_t Copies = Form.TotalCount - 1;
    // The copies are made after the originals: collect those first.
    const std::vector<TQGM_MeshTreeMesh*> Sources = MarkedParts(*T);
    auto State = std::make_unique<TQMS_UndoManagerState_MeshDuplicate>(U, T);
    for (TQGM_MeshTreeMesh* P : Sources)
        Duplicate(P, Copies, Form.Gaps, Box, Form.RowsX, Form.RowsY, Form.RowsZ, Form.ArrangeParts);
    U->PushState(std::move(State));
    FireEvent("quarvix_updateundomenu");
}

void TQuarVixModule_Default::Duplicate(TQGM_MeshTreeMesh* Part, int32_t Copies, const TVector3f& Gap,
                                       const TOutbox& Box, int32_t NX, int32_t NY, int32_t NZ, bool Arrange)
{
    // Beyond the largest count of the dialog a request is a fault, not a
    // wish: thousands of parts more would only exhaust the memory.
    if (Copies < 1 || Copies > cMaxPartCount - 1)
        throw Exception(GetText("EXCEPTION_DEFAULT_INVALIDNUMBER"));
    TQGM_MeshTree* T = Part ? Part->GetTree() : nullptr;
    if (!T || !Part->GetGroup())
        return;
    TQMS_UndoManager* U = GlobalUndoManager();
    auto* State = U ? dynamic_cast<TQMS_UndoManagerState_MeshDuplicate*>(U->GetOpenState()) : nullptr;
    if (!State)
        throw Exception("invalid undo stack");
    TVector3f G = Gap;
    TOutbox B = Box;
    if (NX == 1 && NY == 1 && NZ == 1) {
        // No rows asked for: a square grid just large enough, beside the
        // part itself.
        const int32_t N = static_cast<int32_t>(std::trunc(std::sqrt(static_cast<double>(Copies) + 1.0) + 0.99999));
        NX = N;
        NY = N;
        G = TVector3f{3.0f, 3.0f, 0.0f};
        B = Part->BoundingBox;
    }
    NX = std::max(NX, 1);
    NY = std::max(NY, 1);
    NZ = std::max(NZ, 1);
    // A grid too small for the copies would silently make fewer of them.
    if (Arrange && int64_t(NX) * int64_t(NY) * int64_t(NZ) < int64_t(Copies) + 1)
        throw Exception(GetText("EXCEPTION_DEFAULT_INVALIDNUMBER"));
    const TVector3f Step{B.Max.x - B.Min.x + G.x, B.Max.y - B.Min.y + G.y, B.Max.z - B.Min.z + G.z};
    TQuarvixEngine* Engine = GetCurrentEngine();
    int32_t K = 0;
    auto MakeCopy = [&](int32_t X, int32_t Y, int32_t Z) {
        const uint32_t Colour = NamedColour(Format("part_defaultcolor%d", T->GetMeshCount() % 7 + 1));
        // The copy shows the source's mesh manager entry, with its matrix,
        // box, reference point, area and volume.
        TQGM_MeshTreeMesh* C = Part->GetGroup()->CopyPart(*Part, nullptr, false);
        C->Name = ApplyNamingRuleNumbered("duplicate", Part->Name, K + 1);
        SetOwnColour(C->Properties, Colour);
        if (Arrange)
            C->Translate(static_cast<float>(X) * Step.x, static_cast<float>(Y) * Step.y,
                         static_cast<float>(Z) * Step.z);
        State->AddPart(*C);
        if (Engine)
            Engine->PartCopied(Part->GetId(), C->GetId());
        ++K;
    };
    if (Arrange) {
        for (int32_t Z = 0; Z < NZ && K < Copies; ++Z)
            for (int32_t Y = 0; Y < NY && K < Copies; ++Y)
                for (int32_t X = 0; X < NX && K < Copies; ++X)
                    if (X != 0 || Y != 0 || Z != 0)
                        MakeCopy(X, Y, Z);
    } else {
        // Unarranged copies stay where the source is, however the rows were
        // set.
        while (K < Copies)
            MakeCopy(0, 0, 0);
    }
    T->NotifyTreeChanged();
    UpdateDepthRange();
    FireEvent("dorender");
    UpdatePartInformation(false);
    UpdatePartState();
}

// ---------------------------------------------------------------------------
// Removal

void TQuarVixModule_Default::RemoveMarked(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    const int32_t N = T->GetSelectedCount();
    TQGM_MeshTreeMesh* Current = GetCurrentPart();
    std::string Question;
    std::string SaveQuestion = "DEFAULT_MESSAGE_REMOVEMARKEDPARTS_ASKFORSAVING";
    if (N >= 2)
        Question = TextWith("DEFAULT_MESSAGE_REMOVEMARKEDPARTS", N);
    else if (Current) {
        if (Current->Selected) {
            Question = TextWith("DEFAULT_MESSAGE_REMOVEPART", Current->Name);
            SaveQuestion = "DEFAULT_MESSAGE_REMOVEPART_ASKFORSAVING";
        }
    } else if (N == 1)
        Question = TextWith("DEFAULT_MESSAGE_REMOVEMARKEDPARTS", N);
    // A save the user asked for and did not get keeps the parts.
    if (!Question.empty() && ShowMessageDialog(Question, pmtConfirmation, pmbYes | pmbNo) == mrYes &&
        AskToSaveBeforeRemoval(SaveQuestion)) {
        PushPartsDeletedUndoState(true);
        T->GetRoot()->RemoveSelectedMeshes();
        T->SetModified();
    }
    // A removed current part is current no longer; the others stay.
    const int32_t PartId = T->FindMeshById(FCurrentPartId) ? FCurrentPartId : 0;
    SetCurrentPartOption(FCurrentOptionId);
    SetCurrentPart(PartId);
    if (TModuleEventHandler* E = GetEventHandler()) {
        E->FireStringValueEvent("activatemodule", "default");
        E->FireSimpleEvent("dorender");
    }
    UpdatePartInformation(false);
    UpdatePartState();
}

void TQuarVixModule_Default::RemoveGroup(TObject*)
{
    TQGM_MeshTreeGroup* G = GetCurrentGroup();
    // The root group is the scene itself: it has no parent to leave.
    if (G && G->GetParent() &&
        ShowMessageDialog(GetText("DEFAULT_MESSAGE_REMOVEMARKEDGROUP"), pmtConfirmation, pmbYes | pmbNo) == mrYes) {
        TQGM_MeshTree* T = G->GetTree();
        FCurrentGroupId = 0;
        G->GetParent()->RemoveGroup(G);
        if (FCurrentPartId != 0 && !T->FindMeshById(FCurrentPartId))
            SetCurrentPartWithoutFocus(0);
    }
    RefreshMeshTree();
}

void TQuarVixModule_Default::DissolveGroup(TObject*)
{
    TQGM_MeshTreeGroup* G = GetCurrentGroup();
    if (G && G->GetParent() &&
        ShowMessageDialog(GetText("DEFAULT_MESSAGE_DISSOLVEMARKEDGROUP"), pmtConfirmation, pmbYes | pmbNo) ==
            mrYes) {
        TQGM_MeshTree* T = G->GetTree();
        FCurrentGroupId = 0;
        G->Dissolve(nullptr);
        T->SetModified();
    }
    RefreshMeshTree();
}

// ---------------------------------------------------------------------------
// Names and colours

void TQuarVixModule_Default::RenamePart(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    TQGM_MeshTreeMesh* P = GetCurrentPart();
    if (!T || !P)
        return;
    std::string Value;
    AskTranslatedQuestion(TextWith("DEFAULT_RENAMEPARTS_TITLE", P->Name),
                          CaptionWithColon(GetText("DEFAULT_RENAMEPARTS_NEWNAME")), P->Name, Value);
    if (Value == P->Name)
        return;
    P->Name = Value;
    T->SetModified();
    T->NotifyTreeChanged();
    UpdatePartInformation(true);
}

void TQuarVixModule_Default::RenameGroup(TObject*)
{
    TQGM_MeshTreeGroup* G = GetCurrentGroup();
    if (!G)
        return;
    std::string Value;
    AskTranslatedQuestion(TextWith("DEFAULT_RENAMEGROUPS_TITLE", G->Name),
                          CaptionWithColon(GetText("DEFAULT_RENAMEGROUPS_NEWNAME")), G->Name, Value);
    if (Value == G->Name)
        return;
    G->Name = Value;
    G->GetTree()->SetModified();
    RefreshMeshTree();
}

void TQuarVixModule_Default::ChangeColor(TObject*)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    TQGM_MeshTreeMesh* Current = GetCurrentPart();
    uint32_t Colour = Current ? Current->GetColor() : MESHTREE_DEFAULTCOLOR;
    if (!ExecColorDialog(Colour))
        return;
    const std::vector<TQGM_MeshTreeMesh*> Marked = MarkedParts(*T);
    if (Marked.empty()) {
        if (Current)
            SetOwnColour(Current->Properties, Colour);
    } else {
        for (TQGM_MeshTreeMesh* P : Marked)
            SetOwnColour(P->Properties, Colour);
    }
    // The colour is saved with the project: an unsaved change.
    T->SetModified();
    Redraw = true;
    RefreshMeshTree();
    FireEvent("dorender");
}

void TQuarVixModule_Default::ChangeGroupColor(TObject*)
{
    TQGM_MeshTreeGroup* G = GetCurrentGroup();
    if (!G)
        return;
    uint32_t Colour = G->GetColor();
    if (!ExecColorDialog(Colour))
        return;
    SetOwnColour(G->Properties, Colour);
    G->GetTree()->SetModified();
    RefreshMeshTree();
    FireEvent("dorender");
}

// ---------------------------------------------------------------------------
// Inverted and mirrored copies

namespace {

// The common course of InvertNormals and MirrorPart: the question, the copy
// made by MakeCopy, its undo state and, on Yes, the source's removal.
template <typename TMake>
void ReplaceByCopy(TQuarVixModule_Default& M, const std::string& QuestionKey, TMake MakeCopy)
{
    const int32_t Answer = ShowMessageDialog(GetText(QuestionKey), pmtConfirmation, pmbYes | pmbNo | pmbCancel);
    if (Answer != mrYes && Answer != mrNo)
        return;
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    TQGM_MeshTreeMesh* P = M.GetCurrentPart();
    if (T && P) {
        TQGM_MeshTreeMesh* Copy = MakeCopy(*T, P);
        M.RefreshMeshTree();
        if (Copy) {
            M.PushPartAddedUndoState(Copy);
            if (Answer == mrYes) {
                M.PushPartDeletedUndoState(P);
                P->GetGroup()->RemoveMesh(P);
                Copy->SetSelected(true);
                T->NotifySelectionChanged();
            }
        }
    }
    if (TModuleEventHandler* E = M.GetEventHandler())
        E->FireSimpleEvent("dorender");
    M.UpdatePartInformation(false);
}

} // namespace

void TQuarVixModule_Default::InvertNormals(TObject*)
{
    ReplaceByCopy(*this, "DEFAULT_MESSAGE_REMOVEOLDINVERT",
                  [](TQGM_MeshTree& T, TQGM_MeshTreeMesh* P) { return T.InvertPart(P); });
}

void TQuarVixModule_Default::MirrorPart(TObject*)
{
    ReplaceByCopy(*this, "DEFAULT_MESSAGE_REMOVEOLDMIRROR",
                  [](TQGM_MeshTree& T, TQGM_MeshTreeMesh* P) { return T.MirrorPart(P, false); });
}

// ---------------------------------------------------------------------------
// Level of detail

void TQuarVixModule_Default::SetLevelOfDetail(TObject* Sender)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T)
        return;
    // Menu entries are the senders of menu commands; their tag names the
    // factor. Without an entry three quarters; an unknown tag shows the
    // full mesh.
    float Factor = 0.75f;
    if (const auto* Item = dynamic_cast<TModuleMenuTreeEntry*>(Sender)) {
        const float F = LevelOfDetailFactorOfTag(Item->Tag);
        Factor = F > 0.0f ? F : 1.0f;
    }
    TQGM_MeshTreeMesh* Current = GetCurrentPart();
    if (T->GetSelectedCount() > 0 || !Current) {
        ApplyTriangleReduction(Sender);
    } else {
        Current->SetLevelOfDetail(GetSetStatusMethod(), Factor);
    }
    UpdatePartInformation(false);
    SetStatus(0, "");
}

// ---------------------------------------------------------------------------
// Move, rotate and scale by dialog

namespace {

// The scene of a placement command, or nullptr without one. The commands
// act on the marked parts; with none marked, on all.
TQGM_MeshTree* PlacementScene(TQuarVixModule_Default& M)
{
    TQGM_MeshTree* T = ::GetCurrentMeshTree();
    if (!T || T->GetMeshCount() == 0 || T->GetSelectedCount() > 0)
        return T;
    T->SetAllSelected(true);
    M.UpdateMenuState();
    M.UpdateToolMenus();
    return T;
}

// Applies a placement to the marked parts as one undo step of that kind;
// then the patch outline and markers go, the depth range follows the moved
// parts, and the view and the part information are drawn anew.
template <typename TPlace>
void ApplyPlacement(TQuarVixModule_Default& M, uint8_t Kind, TPlace Place)
{
    M.BeginTransformUndoState(true, Kind);
    Place();
    M.EndTransformUndoState(true);
    M.HandleShortCut(0);
    M.UpdateDepthRange();
    M.ViewChanged();
    M.UpdatePartInformation(false);
}

} // namespace

void TQuarVixModule_Default::MoveByDialog(TObject*)
{
    TQGM_MeshTree* T = PlacementScene(*this);
    if (!T)
        return;
    const TOutbox Box = T->GetBoundingBox(true, false);
    TModelleVerschiebenForm Form(nullptr);
    Form.SetOrigin(TVector3f{Box.Min.x, Box.Min.y, Box.Min.z});
    if (ExecModalForm(Form) != TPlacementDialog::ResultAccept)
        return;
    ApplyPlacement(*this, MESHTRANSFORM_TRANSLATE,
                   [&] { T->TranslateSelected(Form.Translation.x, Form.Translation.y, Form.Translation.z); });
}

void TQuarVixModule_Default::RotateByDialog(TObject*)
{
    TQGM_MeshTree* T = PlacementScene(*this);
    if (!T)
        return;
    TModellDrehForm Form(nullptr);
    if (ExecModalForm(Form) != TPlacementDialog::ResultAccept)
        return;
    const TMVector Axis = Form.RotationAxis == 0   ? TMVector(1.0f, 0.0f, 0.0f)
                          : Form.RotationAxis == 1 ? TMVector(0.0f, 1.0f, 0.0f)
                                                   : TMVector(0.0f, 0.0f, 1.0f);
    const float Angle = static_cast<float>(-static_cast<double>(Form.RotationAngle) / 180.0 * cPi);
    ApplyPlacement(*this, MESHTRANSFORM_ROTATION, [&] {
        T->RotateSelected(Axis, Angle);
        T->UpdateBoundingBoxes(true);
    });
}

void TQuarVixModule_Default::ScaleByDialog(TObject*)
{
    TQGM_MeshTree* T = PlacementScene(*this);
    if (!T)
        return;
    TModelleSkalierenForm Form(nullptr);
    if (ExecModalForm(Form) != TPlacementDialog::ResultAccept)
        return;
    ApplyPlacement(*this, MESHTRANSFORM_SCALING,
                   [&] { T->ScaleSelected(Form.ScaleFactors.x, Form.ScaleFactors.y, Form.ScaleFactors.z); });
}

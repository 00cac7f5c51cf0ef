// The default module's part commands: duplicating (the automatic grid, the
// dialog's grid, copies left in place, refused counts), removing with its
// questions and undo, renaming, recolouring, inverted and mirrored copies,
// the level of detail, groups, adding parts, and the move, rotate and scale
// dialogs.
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DefaultModuleTestBase.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_PrefixSuffixHandler.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_ColorManager.h"
#include "mesh/model/Unit_PropertyHandler.h"
#include "mesh/model/Unit_QMS_UndoManagerState_Mesh.h"
#include "modules/default/qt/form_CopyParts.h"
#include "modules/default/qt/form_ModelleDrehen.h"
#include "modules/default/qt/form_ModelleSkalieren.h"
#include "modules/default/qt/form_ModelleVerschieben.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"

namespace {

// Kept in double so that the rotation test divides and multiplies the degrees at full precision
// and narrows to float only once, at the end.
constexpr double cPi = 3.14159265358979323846;

using exceptiontest::MessageOf;

// Seven default colours are used in turn, chosen by how many parts the scene held before the new
// one. With 1 part before it the key is part_defaultcolor2, with 6 it is part_defaultcolor7, and
// with 7 it wraps round to part_defaultcolor1.
uint32_t DefaultColour(int32_t PartsBefore)
{
    return GlobalSettings()->Colors->GetColor(Format("part_defaultcolor%d", PartsBefore % 7 + 1));
}

// Shared helpers for the command tests. Commands that open a form are driven through AnswerForm,
// which replaces the modal dialog by a hook; commands that need an open undo state go through
// DuplicateInState. The message, activation and notification records the tests read come from the
// base fixture.
class TDefaultModuleCommandsTest : public TDefaultModuleTest {
protected:
    // Names in scene order, so comparing the result with a list checks the order of the parts as
    // well as which of them are there.
    std::vector<std::string> PartNames() const
    {
        std::vector<std::string> Names;
        for (int32_t i = 0; i < Scene()->GetMeshCount(); ++i)
            Names.push_back(Scene()->GetMesh(i)->Name);
        return Names;
    }
    // Returned by value, so a box taken before a command keeps its old numbers when the part is
    // moved or removed afterwards.
    TOutbox BoxOf(int32_t Index) const { return Scene()->GetMesh(Index)->BoundingBox; }
    // Duplicate inside an open duplicate state, which is pushed afterwards.
    void DuplicateInState(TQGM_MeshTreeMesh* Part, int32_t Copies, TVector3f Gap, const TOutbox& Box, int32_t NX,
                          int32_t NY, int32_t NZ, bool Arrange)
    {
        // The state has to exist before Duplicate runs, which otherwise refuses with "invalid undo
        // stack". Pushing it afterwards hands its ownership to the undo manager; if Duplicate
        // throws, the state is destroyed here and nothing is pushed.
        auto State = std::make_unique<TQMS_UndoManagerState_MeshDuplicate>(GlobalUndoManager(), Scene());
        Module->Duplicate(Part, Copies, Gap, Box, NX, NY, NZ, Arrange);
        GlobalUndoManager()->PushState(std::move(State));
    }
    // Answers the next modal form of type T: the hook fills it and accepts.
    template <typename T>
    void AnswerForm(std::function<void(T&)> Fill, int32_t Result = 1)
    {
        // Fill and Result are captured by value because the hook outlives this call. It stays
        // installed until another one replaces it, so one AnswerForm can serve several commands in
        // a row, as the move test does.
        DialogTestHooks().Form = [Fill, Result, this](QDialog& D) {
            auto* F = dynamic_cast<T*>(&D);
            if (!F) {
                // A form of another type is counted and answered with 2, the result the tests use
                // for cancelling, so the command ends without the test filling in the wrong
                // dialog.
                ++WrongForms;
                return 2;
            }
            ++FormsShown;
            Fill(*F);
            return Result;
        };
    }

    TEnglishTexts English;
    // Counts the forms of the expected type that the hook has filled. A test can tell by it that a
    // command really went through its dialog.
    int32_t FormsShown = 0;
    // Has to stay 0. A wrong form is cancelled and changes nothing, which in a test that expects
    // no change would otherwise look like success.
    int32_t WrongForms = 0;
};

// ---------------------------------------------------------------------------
// Duplicate

TEST_F(TDefaultModuleCommandsTest, TheAutomaticGridPlacesTheCopiesBesideTheSource)
{
    // Cells lists the column and row expected for each copy in order. The source keeps cell (0,0),
    // so 3 copies make four parts in a 2 x 2 grid and 8 copies nine parts in a 3 x 3 grid, with
    // the column running fastest.
    struct Case {
        int32_t Copies;
        std::vector<std::array<float, 2>> Cells;
    };
    const Case Cases[] = {
        {3, {{1, 0}, {0, 1}, {1, 1}}},
        {8, {{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Copies);
        // Only the scene is emptied for each case. The undo manager keeps the state of the first
        // case, which is why two steps are counted after the loop.
        GlobalMeshTreeHandler->Clear();
        TQGM_MeshTreeMesh* Source = AddBox({0, 0, 0}, 10.0f, "box");
        // The box and gap given are not used with the automatic grid.
        DuplicateInState(Source, C.Copies, {50, 50, 50}, TOutbox{{0, 0, 0, 0}, {99, 99, 99, 0}}, 1, 1, 1, true);
        // An assertion that stops the test, because the loop below indexes the scene by the number
        // of copies and would reach past its end if some were absent.
        ASSERT_EQ(Scene()->GetMeshCount(), C.Copies + 1);
        EXPECT_NEAR(BoxOf(0).Min.x, 0.0f, 1e-4f);
        EXPECT_NEAR(BoxOf(0).Min.y, 0.0f, 1e-4f);
        for (int32_t k = 0; k < C.Copies; ++k) {
            SCOPED_TRACE(k);
            TQGM_MeshTreeMesh* Copy = Scene()->GetMesh(k + 1);
            // Cells 10 mm wide and 3 mm apart.
            EXPECT_NEAR(Copy->BoundingBox.Min.x, 13.0f * C.Cells[size_t(k)][0], 1e-4f);
            EXPECT_NEAR(Copy->BoundingBox.Min.y, 13.0f * C.Cells[size_t(k)][1], 1e-4f);
            EXPECT_NEAR(Copy->BoundingBox.Min.z, 0.0f, 1e-4f);
            // Copies are numbered from 1, so the first copy, at scene index 1, carries number 1.
            EXPECT_EQ(Copy->Name, ApplyNamingRuleNumbered("duplicate", "box", k + 1));
            // The source counts as a part before the copy: the first copy gets the second default
            // colour, and the seventh copy, with 7 parts before it, gets the first again.
            EXPECT_EQ(Copy->GetColor(), DefaultColour(k + 1));
            // A copy refers to the same mesh entry as its source instead of holding geometry of
            // its own, unlike the inverted and mirrored copies tested further down.
            EXPECT_EQ(Copy->GetEntry(), Source->GetEntry());
            EXPECT_EQ(Copy->GetGroup(), Source->GetGroup());
            EXPECT_NEAR(Copy->Volume, Source->Volume, 1e-3f);
        }
    }
    // All copies of one call are one undo step.
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), 2);
    // One undo takes back the eight copies of the second case together and leaves its source
    // alone.
    GlobalUndoManager()->Undo();
    EXPECT_EQ(PartNames(), std::vector<std::string>{"box"});
}

// Without arrangement the rows don't limit the count. The 2 x 1 x 1 grid has two cells, yet a
// total of ten parts is accepted.
TEST_F(TDefaultModuleCommandsTest, CopiesThatAreNotArrangedAreExactlyTheOnesAskedForAndStayInPlace)
{
    // Through the dialog, whose rows say 2 x 1 x 1 without arrangement.
    TQGM_MeshTreeMesh* Source = AddBox({5, 5, 0}, 10.0f, "box");
    Source->SetSelected(true);
    AnswerForm<TCopyPartsForm>([](TCopyPartsForm& F) {
        // The dialog's total includes the source, so 10 means nine new copies. Duplicate itself
        // takes the number of copies without the source.
        F.TotalCount = 10;
        F.ArrangeParts = false;
        F.RowsX = 2;
        F.RowsY = 1;
        F.RowsZ = 1;
    });
    // A baseline rather than a fixed number, since adding and selecting the part may already have
    // sent the notification.
    const int32_t Undos = Times("quarvix_updateundomenu");
    Module->DuplicateMarked(nullptr);
    EXPECT_EQ(FormsShown, 1);
    ASSERT_EQ(Scene()->GetMeshCount(), 10);
    // Index 0 is the source, which stays marked; the copies start at 1 and must not be marked, or
    // the next command on the marked parts would take them in.
    for (int32_t i = 1; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(BoxOf(i).Min.x, 5.0f, 1e-4f);
        EXPECT_NEAR(BoxOf(i).Min.y, 5.0f, 1e-4f);
        EXPECT_FALSE(Scene()->GetMesh(i)->Selected);
    }
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), 1);
    EXPECT_GT(Times("quarvix_updateundomenu"), Undos);

    // Directly, with no rows at all.
    GlobalMeshTreeHandler->Clear();
    TQGM_MeshTreeMesh* Other = AddBox({0, 0, 0}, 10.0f, "other");
    // Four copies with a grid of a single cell: with Arrange off this is accepted and each copy
    // lands exactly on its source.
    DuplicateInState(Other, 4, {1, 1, 1}, Other->BoundingBox, 1, 1, 1, false);
    ASSERT_EQ(Scene()->GetMeshCount(), 5);
    for (int32_t i = 1; i < 5; ++i)
        EXPECT_NEAR(BoxOf(i).Min.x, 0.0f, 1e-4f);
}

TEST_F(TDefaultModuleCommandsTest, TheDialogsGridUsesItsGapsAndTheMarkedPartsBox)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10.0f, "a");
    // Together with the first part this gives a marked box from x = 0 to x = 30, the 30 mm checked
    // inside the form's hook.
    TQGM_MeshTreeMesh* B = AddBox({20, 0, 0}, 10.0f, "b");
    AddBox({0, 50, 0}, 10.0f, "unmarked");
    A->SetSelected(true);
    B->SetSelected(true);
    AnswerForm<TCopyPartsForm>([](TCopyPartsForm& F) {
        // The form opens with the marked parts' box.
        EXPECT_NEAR(F.PartsBox.Max.x - F.PartsBox.Min.x, 30.0f, 1e-4f);
        // The total counts repetitions of the whole marked selection, not single parts: 2 means
        // the two originals and one copy of each. The 1 x 1 x 2 grid has just the two cells needed
        // for that.
        F.TotalCount = 2;
        F.ArrangeParts = true;
        F.RowsX = 1;
        F.RowsY = 1;
        F.RowsZ = 2;
        F.Gaps = {1.0f, 1.0f, 2.0f};
    });
    // Both marked parts are copied by one command, so their copies share a single undo state.
    Module->DuplicateMarked(nullptr);
    // One copy of each marked part one layer up: 10 mm high plus 2 mm.
    ASSERT_EQ(PartNames(), (std::vector<std::string>{"a", "b", "unmarked", ApplyNamingRuleNumbered("duplicate", "a", 1),
                                                     ApplyNamingRuleNumbered("duplicate", "b", 1)}));
    EXPECT_NEAR(BoxOf(3).Min.z, 12.0f, 1e-4f);
    EXPECT_NEAR(BoxOf(4).Min.z, 12.0f, 1e-4f);
    // The second copy keeps its source's x of 20, since the selection is shifted as one block and
    // the distances between its parts are preserved.
    EXPECT_NEAR(BoxOf(4).Min.x, 20.0f, 1e-4f);
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), 1);
    GlobalUndoManager()->Undo();
    EXPECT_EQ(Scene()->GetMeshCount(), 3);

    // Cancelled, or with a total of one part: nothing happens.
    AnswerForm<TCopyPartsForm>([](TCopyPartsForm& F) { F.TotalCount = 5; }, 2);
    // The form asks for five parts but returns 2, so the values filled in must be ignored.
    Module->DuplicateMarked(nullptr);
    AnswerForm<TCopyPartsForm>([](TCopyPartsForm& F) { F.TotalCount = 1; });
    Module->DuplicateMarked(nullptr);
    EXPECT_EQ(Scene()->GetMeshCount(), 3);
    // The undo above took back the only state, and neither of the two calls since may have pushed
    // another, not even an empty one.
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), 0);
    // Shows that the two calls that changed nothing met the right form and did not end early
    // because the hook cancelled a form of another type.
    EXPECT_EQ(WrongForms, 0);
}

// Each refused call must leave the scene as it was, with the source as its only part.
TEST_F(TDefaultModuleCommandsTest, DuplicateRefusesWhatItCannotDo)
{
    TQGM_MeshTreeMesh* Source = AddBox({0, 0, 0}, 10.0f, "box");
    // Arrange and OpenState are set separately, so each case breaks one condition at a time. The
    // negative count is tried without arrangement, which shows that the count is checked even when
    // no grid is involved.
    struct Case {
        const char* What;
        int32_t Copies;
        int32_t NX, NY, NZ;
        bool Arrange;
        bool OpenState;
        const char* Message;
    };
    // In the case of the small grid five copies are asked for with only 2 x 1 x 1 cells. The last
    // case has a valid count of 2, so its message can only come from the absent undo state.
    const Case Cases[] = {
        {"no copies", 0, 1, 1, 1, true, true, "invalid count"},
        {"negative", -3, 1, 1, 1, false, true, "invalid count"},
        {"beyond the largest count", 30000, 1, 1, 1, true, true, "invalid count"},
        {"a grid too small", 5, 2, 1, 1, true, true, "invalid count"},
        {"no open duplicate state", 2, 1, 1, 1, true, false, "invalid undo stack"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        // Declared inside the loop, so a state opened for one case is destroyed, unpushed, before
        // the next begins. The last case depends on this to run without an open state.
        std::unique_ptr<TQMS_UndoManagerState_MeshDuplicate> State;
        if (C.OpenState)
            State = std::make_unique<TQMS_UndoManagerState_MeshDuplicate>(GlobalUndoManager(), Scene());
        EXPECT_EQ(MessageOf([&] {
                      Module->Duplicate(Source, C.Copies, {3, 3, 0}, Source->BoundingBox, C.NX, C.NY, C.NZ, C.Arrange);
                  }),
                  C.Message);
        // The check comes after each refusal, so copies added before the exception would show up
        // here.
        EXPECT_EQ(Scene()->GetMeshCount(), 1);
    }
    // The largest count that may be asked for.
    auto State = std::make_unique<TQMS_UndoManagerState_MeshDuplicate>(GlobalUndoManager(), Scene());
    // Two copies and the source fill the 3 x 1 x 1 cells exactly, and the call goes through. The
    // state is left unpushed, as only the scene is checked.
    Module->Duplicate(Source, 2, {3, 3, 0}, Source->BoundingBox, 3, 1, 1, true);
    EXPECT_EQ(Scene()->GetMeshCount(), 3);
}

// ---------------------------------------------------------------------------
// Remove

TEST_F(TDefaultModuleCommandsTest, RemoveMarkedAsksAsTheMarksAndTheCurrentPartSay)
{
    // The question depends on two things: which parts are marked and whether there is a current
    // part. Left gives the names that remain, in scene order.
    struct Case {
        const char* What;
        std::vector<int> Marked; // indices of the three parts "p0", "p1", "p2"
        int Current;             // index or -1
        int32_t Answer;
        std::string Question; // empty: none asked
        std::vector<std::string> Left;
    };
    // With a current part that is marked, the question names it. With a current part that is not
    // marked, nothing is asked and nothing removed, although p0 is marked. Without a current part
    // the question gives the number of marked parts, even when that is 1.
    const Case Cases[] = {
        {"two marked, Yes", {0, 2}, -1, mrYes, "Do you really want to remove 2 selected parts?", {"p1"}},
        {"two marked, No", {0, 2}, -1, mrNo, "Do you really want to remove 2 selected parts?", {"p0", "p1", "p2"}},
        {"the current part marked", {1}, 1, mrYes, "Do you really want to remove p1?", {"p0", "p2"}},
        {"the current part not marked", {0}, 2, mrYes, "", {"p0", "p1", "p2"}},
        {"one marked, no current part", {2}, -1, mrYes, "Do you really want to remove 1 selected parts?",
         {"p0", "p1"}},
        {"none marked", {}, -1, mrYes, "", {"p0", "p1", "p2"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        GlobalMeshTreeHandler->Clear();
        // Cleared for each case so that the undo count after the command is that of this case
        // alone.
        GlobalUndoManager()->Clear();
        std::vector<TQGM_MeshTreeMesh*> P;
        for (int i = 0; i < 3; ++i)
            P.push_back(AddBox({20.0f * float(i), 0, 0}, 10.0f, "p" + std::to_string(i)));
        for (int i : C.Marked)
            P[size_t(i)]->SetSelected(true);
        // An id of 0 stands for no current part. With three parts in the scene no single one can
        // take its place, unlike in the level of detail test with its only part.
        Module->SetCurrentPart(C.Current >= 0 ? P[size_t(C.Current)]->GetId() : 0);
        // The records of the previous case are emptied just before the command, so that an absent
        // question or activation is not hidden by an old one.
        Messages.clear();
        Activated.clear();
        Answer = C.Answer;
        const int32_t Renders = Times("dorender");
        Module->RemoveMarked(nullptr);
        if (C.Question.empty())
            EXPECT_TRUE(Messages.empty());
        else
            EXPECT_EQ(Messages, std::vector<std::string>{C.Question});
        EXPECT_EQ(PartNames(), C.Left);
        // Each case starts with three parts, so fewer names in Left means a removal, and a removal
        // is exactly one undo state.
        const bool Removed = C.Left.size() < 3;
        EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), Removed ? 1 : 0);
        // Afterwards in every case.
        EXPECT_EQ(Activated, "default");
        EXPECT_GT(Times("dorender"), Renders);
        if (Removed && C.Current >= 0) {
            // The removed part was the current one here; its id must be reset to 0 and not go on
            // naming a part that is gone.
            EXPECT_EQ(Module->GetCurrentPartId(), 0);
        }
    }
}

// Answer is not set here, so the removal relies on the value the fixture starts with being one
// that confirms.
TEST_F(TDefaultModuleCommandsTest, ARemovalIsUndoneAndRedoneWithThePartsPlacement)
{
    TQGM_MeshTreeMesh* Moved = AddBox({0, 0, 0}, 10.0f, "moved");
    AddBox({40, 0, 0}, 10.0f, "kept");
    Moved->Translate(5.0f, 6.0f, 7.0f);
    Moved->SetSelected(true);
    // The matrix is copied and the UUID noted before the removal, because nothing after it may be
    // read through the pointer to the removed part.
    const TMMatrix Placement = *Moved->Matrix;
    const TUUID Id = Moved->UUID;
    Module->RemoveMarked(nullptr);
    ASSERT_EQ(PartNames(), std::vector<std::string>{"kept"});
    ASSERT_TRUE(Scene()->GetMeshCount() == 1);
    GlobalUndoManager()->Undo();
    // The part is looked up again by its UUID: undo may bring it back as another object, but it
    // has to keep its identity.
    TQGM_MeshTreeMesh* Back = Scene()->FindMeshByUUID(Id);
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->Name, "moved");
    EXPECT_LT(Back->Matrix->DistanceTo(Placement), 1e-6f);
    // The translation moved the box from x = 0 to x = 5. The box is checked as well as the matrix,
    // since a restored placement with a stale box would otherwise pass.
    EXPECT_NEAR(Back->BoundingBox.Min.x, 5.0f, 1e-4f);
    GlobalUndoManager()->Redo();
    EXPECT_EQ(PartNames(), std::vector<std::string>{"kept"});
}

// ---------------------------------------------------------------------------
// Groups

TEST_F(TDefaultModuleCommandsTest, GroupsAreRemovedOrDissolvedOnlyWhenConfirmed)
{
    // The command is held as a pointer to member, so removing and dissolving run through the same
    // steps and differ only in the question and in what is left.
    struct Case {
        const char* What;
        void (TQuarVixModule_Default::*Command)(TObject*);
        int32_t Answer;
        std::string Question;
        std::vector<std::string> Left;
        bool GroupLeft;
    };
    const Case Cases[] = {
        {"remove, Yes", &TQuarVixModule_Default::RemoveGroup, mrYes,
         "Do you really want to remove the selected group with all contained parts?", {"outside"}, false},
        {"remove, No", &TQuarVixModule_Default::RemoveGroup, mrNo,
         "Do you really want to remove the selected group with all contained parts?", {"outside", "in1", "in2"},
         true},
        {"dissolve, Yes", &TQuarVixModule_Default::DissolveGroup, mrYes,
         "Do you really want to disband the selected group? The contained parts will remain in the project.",
         {"outside", "in1", "in2"}, false},
        {"dissolve, No", &TQuarVixModule_Default::DissolveGroup, mrNo,
         "Do you really want to disband the selected group? The contained parts will remain in the project.",
         {"outside", "in1", "in2"}, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        GlobalMeshTreeHandler->Clear();
        AddBox({0, 0, 0}, 10.0f, "outside");
        TQGM_MeshTreeGroup* G = Scene()->GetRoot()->AddGroup("group");
        G->AddMesh(treetest::AddBoxEntry({20, 0, 0}, 10.0f), "in1", 0x808080, true, nullptr, nullptr);
        G->AddMesh(treetest::AddBoxEntry({40, 0, 0}, 10.0f), "in2", 0x808080, true, nullptr, nullptr);
        // The id is noted first because a confirmed command takes the group out of the tree;
        // afterwards the group is searched by id and its pointer is not used.
        const int32_t GroupId = G->GetId();
        Module->SetCurrentGroup(GroupId);
        Messages.clear();
        Answer = C.Answer;
        TQuarVixModule_Default* M = Module;
        (M->*C.Command)(nullptr);
        EXPECT_EQ(Messages, std::vector<std::string>{C.Question});
        EXPECT_EQ(PartNames(), C.Left);
        // For both commands Yes ends the group and No keeps it; the difference between them is
        // only what happens to the parts inside.
        EXPECT_EQ(Scene()->GetRoot()->FindGroupById(GroupId) != nullptr, C.GroupLeft);
        EXPECT_EQ(Module->GetCurrentGroupId(), C.GroupLeft ? GroupId : 0);
        // No group but still three parts is the confirmed dissolve. The parts that were inside
        // must now belong to the root, like the one that was outside from the start.
        if (!C.GroupLeft && C.Left.size() == 3) {
            for (int32_t i = 0; i < 3; ++i)
                EXPECT_EQ(Scene()->GetMesh(i)->GetGroup(), Scene()->GetRoot());
        }
        // Neither pushes an undo state.
        EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), 0);
    }
    // Without a current group nothing is asked.
    Messages.clear();
    // With the current group set to 0 both commands return before asking, so the message list
    // stays empty.
    Module->SetCurrentGroup(0);
    Module->RemoveGroup(nullptr);
    Module->DissolveGroup(nullptr);
    EXPECT_TRUE(Messages.empty());
}

// ---------------------------------------------------------------------------
// Names and colours

TEST_F(TDefaultModuleCommandsTest, PartsAndGroupsAreRenamedThroughTheInputBox)
{
    TQGM_MeshTreeMesh* P = AddBox({0, 0, 0}, 10.0f, "old part");
    // A second part is needed for the last step of this test: with only one part in the scene that
    // part would count as the current one even after the current id is set to 0.
    AddBox({20, 0, 0}, 10.0f, "second");
    TQGM_MeshTreeGroup* G = Scene()->GetRoot()->AddGroup("old group");
    std::string Caption, Prompt, Preset;
    std::string Typed;
    bool Confirm = true;
    // Value works in both directions: it arrives with the current name as preset and carries the
    // typed text back. When the box is cancelled it is left alone and the hook returns false.
    DialogTestHooks().Input = [&](const std::string& C, const std::string& Pr, std::string& Value) {
        Caption = C;
        Prompt = Pr;
        Preset = Value;
        if (Confirm)
            Value = Typed;
        return Confirm;
    };
    Module->SetCurrentPart(P->GetId());
    Typed = "new part";
    Module->RenamePart(nullptr);
    EXPECT_EQ(Caption, "Rename part old part");
    EXPECT_EQ(Prompt, "New name:");
    EXPECT_EQ(Preset, "old part");
    EXPECT_EQ(P->Name, "new part");
    Confirm = false;
    Module->RenamePart(nullptr);
    EXPECT_EQ(P->Name, "new part");

    Confirm = true;
    // The group command works on the current group, which is set separately from the current part.
    Module->SetCurrentGroup(G->GetId());
    Typed = "new group";
    Module->RenameGroup(nullptr);
    EXPECT_EQ(Caption, "Rename group old group");
    EXPECT_EQ(Preset, "old group");
    EXPECT_EQ(G->Name, "new group");

    // With two parts and none current there is nothing to rename.
    Module->SetCurrentPart(0);
    // Emptied so that an unchanged caption proves the input box was not opened at all.
    Caption.clear();
    Module->RenamePart(nullptr);
    EXPECT_EQ(Caption, "");
}

// Marked parts take precedence over the current part as the target of the colour, while the colour
// first offered in the dialog is that of the current part.
TEST_F(TDefaultModuleCommandsTest, TheColourGoesToTheMarkedPartsOrElseTheCurrentOne)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10.0f, "a");
    TQGM_MeshTreeMesh* B = AddBox({20, 0, 0}, 10.0f, "b");
    TQGM_MeshTreeMesh* C = AddBox({40, 0, 0}, 10.0f, "c");
    uint32_t Offered = 0;
    uint32_t Chosen = 0x123456;
    bool Confirm = true;
    // The chosen colour is written back even when the hook returns false. In the cancelled case
    // the command therefore has to go by the return value and not by the changed colour.
    DialogTestHooks().Color = [&](uint32_t& Colour) {
        Offered = Colour;
        Colour = Chosen;
        return Confirm;
    };
    // The current part gets a colour of its own, different from the one chosen later, so that the
    // offered colour can be traced to it and not to a marked part.
    static_cast<TPropertyEntryColor*>(C->Properties.CreateEntryOfKind(PROPERTYKIND_COLOR))->Value = 0x0000FF;
    Module->SetCurrentPart(C->GetId());
    A->SetSelected(true);
    B->SetSelected(true);
    const int32_t Renders = Times("dorender");
    Module->ChangeColor(nullptr);
    EXPECT_EQ(Offered, 0x0000FFu);
    EXPECT_EQ(A->GetColor(), 0x123456u);
    EXPECT_EQ(B->GetColor(), 0x123456u);
    // The current part is not marked, so it keeps its colour although it supplied the preset.
    EXPECT_EQ(C->GetColor(), 0x0000FFu);
    EXPECT_GT(Times("dorender"), Renders);

    // With no marks left the same command now falls back to the current part.
    Scene()->SetAllSelected(false);
    Chosen = 0x00FF00;
    Module->ChangeColor(nullptr);
    EXPECT_EQ(C->GetColor(), 0x00FF00u);
    EXPECT_EQ(A->GetColor(), 0x123456u);

    Confirm = false;
    Chosen = 0xFFFFFF;
    Module->ChangeColor(nullptr);
    EXPECT_EQ(C->GetColor(), 0x00FF00u);

    // A group's colour reaches the parts that take theirs from the group.
    Confirm = true;
    Chosen = 0x0A0B0C;
    TQGM_MeshTreeGroup* G = Scene()->GetRoot()->AddGroup("g");
    Module->SetCurrentGroup(G->GetId());
    Module->ChangeGroupColor(nullptr);
    // The group was created without setting a colour; the command has to leave a colour property
    // on the group itself.
    ASSERT_NE(G->Properties.FindColor(), nullptr);
    EXPECT_EQ(G->GetColor(), 0x0A0B0Cu);
}

// ---------------------------------------------------------------------------
// Inverted and mirrored copies

TEST_F(TDefaultModuleCommandsTest, InvertedAndMirroredCopiesReplaceTheSourceOnYes)
{
    // PartsLeft and UndoStates follow from the answer. Yes puts the copy in place of the source
    // and leaves two undo states, No keeps both parts and leaves one, and Cancel changes nothing
    // and leaves none.
    struct Case {
        const char* What;
        void (TQuarVixModule_Default::*Command)(TObject*);
        const char* Rule;
        const char* Question;
        int32_t Answer;
        int32_t PartsLeft;
        int32_t UndoStates;
    };
    const Case Cases[] = {
        {"invert, Yes", &TQuarVixModule_Default::InvertNormals, "invertpart", "Replace with inverted part?", mrYes, 1,
         2},
        {"invert, No", &TQuarVixModule_Default::InvertNormals, "invertpart", "Replace with inverted part?", mrNo, 2,
         1},
        {"invert, Cancel", &TQuarVixModule_Default::InvertNormals, "invertpart", "Replace with inverted part?",
         mrCancel, 1, 0},
        {"mirror, Yes", &TQuarVixModule_Default::MirrorPart, "mirrorpart", "Replace with mirrored part?", mrYes, 1, 2},
        {"mirror, No", &TQuarVixModule_Default::MirrorPart, "mirrorpart", "Replace with mirrored part?", mrNo, 2, 1},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        GlobalMeshTreeHandler->Clear();
        GlobalUndoManager()->Clear();
        TQGM_MeshTreeMesh* Source = AddBox({0, 0, 0}, 10.0f, "part");
        // Both ids are taken before the command, since after Yes the source is no longer in the
        // scene.
        const int32_t SourceId = Source->GetId();
        const int32_t SourceEntryId = Source->GetEntry()->GetId();
        Messages.clear();
        Answer = C.Answer;
        TQuarVixModule_Default* M = Module;
        (M->*C.Command)(nullptr);
        EXPECT_EQ(Messages, std::vector<std::string>{C.Question});
        ASSERT_EQ(Scene()->GetMeshCount(), C.PartsLeft);
        EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), C.UndoStates);
        if (C.Answer == mrCancel) {
            EXPECT_EQ(Scene()->GetMesh(0)->GetId(), SourceId);
            // After a cancel there is no copy to look at, so the checks on the copy are left out
            // for this case.
            continue;
        }
        // The copy is the last part in the scene: index 0 when it replaced the source, index 1
        // when both remain.
        TQGM_MeshTreeMesh* Copy = Scene()->GetMesh(C.PartsLeft - 1);
        EXPECT_NE(Copy->GetId(), SourceId);
        EXPECT_EQ(Copy->Name, ApplyNamingRule(C.Rule, "part"));
        // A mesh of its own, not the source's.
        EXPECT_NE(Copy->GetEntry()->GetId(), SourceEntryId);
        // The copy covers the same 0 to 10 in x as its source, so mirroring must not move it to
        // the other side of the origin.
        EXPECT_NEAR(Copy->BoundingBox.Min.x, 0.0f, 1e-4f);
        EXPECT_NEAR(Copy->BoundingBox.Max.x, 10.0f, 1e-4f);
        // Only a copy that replaced its source is marked; after No the copy stays unmarked.
        EXPECT_EQ(Copy->Selected, C.Answer == mrYes);
        EXPECT_EQ(Scene()->FindMeshById(SourceId) != nullptr, C.Answer == mrNo);
    }
}

// ---------------------------------------------------------------------------
// Level of detail

TEST_F(TDefaultModuleCommandsTest, TheLevelOfDetailComesFromTheMenuEntrysTag)
{
    TQGM_MeshTreeMesh* P = AddBox({0, 0, 0}, 10.0f, "part");
    TModuleMenuTree Menu;
    TModuleMenuTreeEntry* Item = Menu.AddEntry("lod\\x", "KEY", cMenuPositionAppend, 0, "", {});
    struct Case {
        int32_t Tag; // -1: no menu entry as sender
        float Factor;
    };
    // Tags 50, 100 and 1 give the tag divided by 100. That does not hold for every tag: 5000 gives
    // 0.005, and 3 gives the full 1.0. A call without a menu entry gives 0.75.
    const Case Cases[] = {{50, 0.5f}, {100, 1.0f}, {5000, 0.005f}, {-1, 0.75f}, {1, 0.01f}, {3, 1.0f}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Tag);
        Item->Tag = C.Tag;
        // The single part is the current one; none is marked.
        Module->SetLevelOfDetail(C.Tag >= 0 ? static_cast<TObject*>(Item) : nullptr);
        EXPECT_FLOAT_EQ(P->GetEntry()->GetReductionFactor(), C.Factor);
        // A factor of 1 means the full mesh, so no reduced surface may be kept; below 1 there must
        // be one. The last case goes from 0.01 back to 1.0 and so checks that an existing reduced
        // surface is dropped.
        EXPECT_EQ(P->GetEntry()->GetReducedSurface() == nullptr, C.Factor >= 1.0f);
    }
}

// ---------------------------------------------------------------------------
// Adding parts

TEST_F(TDefaultModuleCommandsTest, AddPartOpensTheMeshLoaderOrTheDialog)
{
    // The setting is global and would leak into later tests, so the old value is kept and put back
    // at the end.
    const bool Old = GlobalSettings()->UseMeshLoader;
    int32_t Dialogs = 0;
    DialogTestHooks().OpenFiles = [&](const std::string&, const std::string&, std::vector<std::string>&) {
        ++Dialogs;
        // Returning false stands for a cancelled file dialog, so the test counts the opening
        // without loading a file.
        return false;
    };
    GlobalSettings()->UseMeshLoader = true;
    Module->AddPart(nullptr);
    EXPECT_EQ(Dialogs, 0);
    // Switching to the mesh loader is deferred: the command only queues it, and the module changes
    // once the queue has run. The file dialog, in contrast, opens within the call.
    EXPECT_EQ(Activated, "");
    RunQueue();
    EXPECT_EQ(Activated, "meshloader");
    GlobalSettings()->UseMeshLoader = false;
    Module->AddPart(nullptr);
    EXPECT_EQ(Dialogs, 1);
    GlobalSettings()->UseMeshLoader = Old;
}

// ---------------------------------------------------------------------------
// Move, rotate and scale by dialog

TEST_F(TDefaultModuleCommandsTest, TheMoveDialogMovesTheMarkedPartsOrAllWhenNoneIsMarked)
{
    // The two parts are placed so that the smallest x comes from one and the smallest y and z from
    // the other. The origin (1, 0, 0) expected in the form is thus the corner of their common box
    // and not of either part.
    TQGM_MeshTreeMesh* A = AddBox({1, 2, 3}, 10.0f, "a");
    TQGM_MeshTreeMesh* B = AddBox({30, 0, 0}, 10.0f, "b");
    TVector3f Origin{};
    AnswerForm<TModelleVerschiebenForm>([&](TModelleVerschiebenForm& F) {
        Origin = F.Origin;
        F.Translation = {5.0f, 6.0f, 7.0f};
    });
    Module->MoveByDialog(nullptr);
    // With nothing marked the command marks all parts and leaves them marked afterwards, so the
    // next move would take both again.
    EXPECT_TRUE(A->Selected);
    EXPECT_TRUE(B->Selected);
    EXPECT_NEAR(Origin.x, 1.0f, 1e-4f);
    EXPECT_NEAR(Origin.y, 0.0f, 1e-4f);
    EXPECT_NEAR(Origin.z, 0.0f, 1e-4f);
    EXPECT_NEAR(A->BoundingBox.Min.x, 6.0f, 1e-4f);
    EXPECT_NEAR(A->BoundingBox.Min.z, 10.0f, 1e-4f);
    EXPECT_NEAR(B->BoundingBox.Min.y, 6.0f, 1e-4f);
    ASSERT_EQ(GlobalUndoManager()->GetUndoCount(), 1);
    auto* State = dynamic_cast<TQMS_UndoManagerState_MeshTransform*>(GlobalUndoManager()->GetTopUndoState());
    ASSERT_NE(State, nullptr);
    EXPECT_EQ(State->GetKind(), MESHTRANSFORM_TRANSLATE);

    // Only the marked one now; a cancelled dialog moves nothing.
    B->SetSelected(false);
    // The hook from above is still installed and enters (5, 6, 7) again. The marked part goes from
    // x = 6 to 11, the other stays at 35.
    Module->MoveByDialog(nullptr);
    EXPECT_NEAR(A->BoundingBox.Min.x, 11.0f, 1e-4f);
    EXPECT_NEAR(B->BoundingBox.Min.x, 35.0f, 1e-4f);
    AnswerForm<TModelleVerschiebenForm>([](TModelleVerschiebenForm& F) { F.Translation = {100, 0, 0}; }, 2);
    Module->MoveByDialog(nullptr);
    EXPECT_NEAR(A->BoundingBox.Min.x, 11.0f, 1e-4f);
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), 2);
    // Two moves were accepted, so two undos bring both parts back to where they started; the
    // cancelled one left no state between them.
    GlobalUndoManager()->Undo();
    GlobalUndoManager()->Undo();
    EXPECT_NEAR(A->BoundingBox.Min.x, 1.0f, 1e-4f);
    EXPECT_NEAR(B->BoundingBox.Min.x, 30.0f, 1e-4f);
}

// The sign matters: an angle of 90 in the form turns the part by -90 degrees in the matrix.
TEST_F(TDefaultModuleCommandsTest, TheRotateDialogTurnsTheMarkedPartsTheOtherWayRound)
{
    struct Case {
        uint8_t Axis;
        float Degrees;
        TMVector AxisVector;
    };
    // An axis number outside 0 to 2 is not refused: 7 is treated like 2 and turns about z.
    const Case Cases[] = {{2, 90.0f, {0, 0, 1}}, {0, 30.0f, {1, 0, 0}}, {1, -45.0f, {0, 1, 0}}, {7, 10.0f, {0, 0, 1}}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(int(C.Axis));
        GlobalMeshTreeHandler->Clear();
        GlobalUndoManager()->Clear();
        // A brick, so that a turn about the wrong axis or the wrong way shows.
        TQGM_MeshTreeMesh* P =
            Scene()->GetRoot()->AddMesh(treetest::AddBrickEntry({0, 0, 0}), "p", 0x808080, true, nullptr, nullptr);
        AddBox({50, 0, 0}, 10.0f, "unmarked");
        P->SetSelected(true);
        // Copied before the turn, because the part's own box changes with it and the centre is to
        // be compared with the original one.
        const TOutbox Before = P->BoundingBox;
        AnswerForm<TModellDrehForm>([&](TModellDrehForm& F) {
            F.RotationAxis = C.Axis;
            F.RotationAngle = C.Degrees;
        });
        Module->RotateByDialog(nullptr);
        // The turn is the parts tree's rotation by minus the angle, in
        // radians.
        const auto Expected =
            TMMatrix::CreateRotation(C.AxisVector, static_cast<float>(-C.Degrees / 180.0 * cPi));
        // Only the 3 x 3 rotation part is compared. The translation in the matrix depends on the
        // centre of the turn and is checked separately below.
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 3; ++c)
                EXPECT_NEAR(P->Matrix->GetField(r, c), Expected->GetField(r, c), 1e-6f) << r << "," << c;
        // About the centre of the part's box, which stays where it was.
        float X = 0.5f * (Before.Min.x + Before.Max.x), Y = 0.5f * (Before.Min.y + Before.Max.y),
              Z = 0.5f * (Before.Min.z + Before.Max.z);
        // The coordinates are replaced by the transformed ones. The centre is the one point the
        // turn may not move, so it must come out as it went in; a turn about the origin would
        // shift it.
        P->Matrix->TransformXYZ(X, Y, Z);
        EXPECT_NEAR(X, 0.5f * (Before.Min.x + Before.Max.x), 1e-4f);
        EXPECT_NEAR(Y, 0.5f * (Before.Min.y + Before.Max.y), 1e-4f);
        EXPECT_NEAR(Z, 0.5f * (Before.Min.z + Before.Max.z), 1e-4f);
        // The unmarked part must still have the identity matrix.
        EXPECT_TRUE(Scene()->GetMesh(1)->Matrix->DistanceTo(TMMatrix()) < 1e-6f);
        auto* State = dynamic_cast<TQMS_UndoManagerState_MeshTransform*>(GlobalUndoManager()->GetTopUndoState());
        ASSERT_NE(State, nullptr);
        EXPECT_EQ(State->GetKind(), MESHTRANSFORM_ROTATION);
        EXPECT_EQ(State->GetPartCount(), 1);
    }
    // A quarter turn about z swaps the brick's extents in x and y.
    GlobalMeshTreeHandler->Clear();
    TQGM_MeshTreeMesh* P =
        Scene()->GetRoot()->AddMesh(treetest::AddBrickEntry({0, 0, 0}), "p", 0x808080, true, nullptr, nullptr);
    P->SetSelected(true);
    AnswerForm<TModellDrehForm>([](TModellDrehForm& F) {
        F.RotationAxis = 2;
        F.RotationAngle = 90.0f;
    });
    Module->RotateByDialog(nullptr);
    // The brick measures 2 in x and 1 in y before the turn, so afterwards the two values have
    // changed places.
    EXPECT_NEAR(P->BoundingBox.Max.x - P->BoundingBox.Min.x, 1.0f, 1e-4f);
    EXPECT_NEAR(P->BoundingBox.Max.y - P->BoundingBox.Min.y, 2.0f, 1e-4f);
}

// Scaling about the centre keeps the middle of the box, here (5, 5, 5), in place, so the box grows
// to both sides.
TEST_F(TDefaultModuleCommandsTest, TheScaleDialogScalesTheMarkedPartsAboutTheirCentre)
{
    TQGM_MeshTreeMesh* P = AddBox({0, 0, 0}, 10.0f, "p");
    TQGM_MeshTreeMesh* Other = AddBox({50, 0, 0}, 10.0f, "other");
    P->SetSelected(true);
    AnswerForm<TModelleSkalierenForm>([](TModelleSkalierenForm& F) { F.ScaleFactors = {2.0f, 1.0f, 0.5f}; });
    const int32_t Renders = Times("dorender");
    Module->ScaleByDialog(nullptr);
    EXPECT_NEAR(P->BoundingBox.Max.x - P->BoundingBox.Min.x, 20.0f, 1e-4f);
    EXPECT_NEAR(P->BoundingBox.Max.y - P->BoundingBox.Min.y, 10.0f, 1e-4f);
    EXPECT_NEAR(P->BoundingBox.Max.z - P->BoundingBox.Min.z, 5.0f, 1e-4f);
    // Half the new width is 10, so the box starts at 5 - 10 = -5. Scaling about the origin would
    // have left it at 0.
    EXPECT_NEAR(P->BoundingBox.Min.x, -5.0f, 1e-4f);
    // The factors 2, 1 and 0.5 multiply to 1, so the volume stays at 1000 although two of the
    // extents change.
    EXPECT_NEAR(P->Volume, 1000.0f, 1e-2f);
    EXPECT_NEAR(Other->BoundingBox.Max.x - Other->BoundingBox.Min.x, 10.0f, 1e-4f);
    EXPECT_GT(Times("dorender"), Renders);
    auto* State = dynamic_cast<TQMS_UndoManagerState_MeshTransform*>(GlobalUndoManager()->GetTopUndoState());
    ASSERT_NE(State, nullptr);
    EXPECT_EQ(State->GetKind(), MESHTRANSFORM_SCALING);
    EXPECT_EQ(State->GetPartCount(), 1);
    // Undo has to bring back the box as well as the scaling, so the width is 10 again.
    GlobalUndoManager()->Undo();
    EXPECT_NEAR(P->BoundingBox.Max.x - P->BoundingBox.Min.x, 10.0f, 1e-4f);
}

} // namespace

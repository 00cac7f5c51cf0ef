// The export option frames: what each names and creates, the options it
// shows from the settings and stores back, the STL frame's immediate save of
// a requested variant, the X3D frame's change notice, and the jobs it makes
// leaving an existing file alone until they ran through.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <functional>
#include <memory>
#include <string>

#include "app/services/Unit_StringResources.h"
#include "mesh/formats/Unit_QGM_MeshWriters.h"
#include "mesh/formats/qt/Frame_NewMeshExport_3DS.h"
#include "mesh/formats/qt/Frame_NewMeshExport_AMF.h"
#include "mesh/formats/qt/Frame_NewMeshExport_GTS.h"
#include "mesh/formats/qt/Frame_NewMeshExport_OBJ.h"
#include "mesh/formats/qt/Frame_NewMeshExport_PLY.h"
#include "mesh/formats/qt/Frame_NewMeshExport_QCM.h"
#include "mesh/formats/qt/Frame_NewMeshExport_STL.h"
#include "mesh/formats/qt/Frame_NewMeshExport_VRML.h"
#include "mesh/formats/qt/Frame_NewMeshExport_X3D.h"
#include "tests/mesh/formats/MeshWriterTestSupport.h"
#include "tests/mesh/formats/qt/MeshExportTestSupport.h"

namespace {

using FrameMaker = std::function<std::unique_ptr<QWidget>()>;

// Turns a frame type into a callable, so that tables can hold frames of different types in one
// column. No frame is built until the callable is invoked. The result is converted to a pointer to
// QWidget, whose destructor is virtual, so the right frame type is destroyed.
template <typename T>
FrameMaker Maker()
{
    // The null parent matters: a QWidget with a parent is deleted by that parent, and the
    // unique_ptr must be the one owner.
    return [] { return std::make_unique<T>(nullptr); };
}

// Crosses from the widget side of a frame to its export interface. The reference form of
// dynamic_cast throws std::bad_cast when a frame lacks the interface, so a test fails there
// instead of going on with a null pointer. The result refers into the frame and is valid only as
// long as the frame lives.
IMeshExportGUI& GUI(QWidget& Frame) { return dynamic_cast<IMeshExportGUI&>(Frame); }

// One row for each frame with what it must report under default settings. The row keeps a maker
// instead of a frame because the table is initialised before main runs, when no QApplication
// exists yet and a QWidget cannot be built.
struct TFrameCase {
    const char* Name;
    FrameMaker Make;
    // The ID the frame itself reports, which can differ from the ID of the writer it creates: the
    // X3D frame reports 4, while its job in the default binary variant has a writer with 10.
    int32_t FormatID;
    const char* DescriptionKey;
    // Written without the dot. For X3D it depends on the chosen variant, so the row holds "x3db",
    // the one for the default binary choice.
    const char* Extension;
    int32_t Height;
};

// The loops below run over all rows, so a new frame added here is also covered by the tests for
// failing jobs and for files that cannot be created.
const TFrameCase FrameCases[] = {
    {"STL", Maker<TSTLMeshExportFrame>(), 1, "MENU_DEFAULT_EXPORTDESCRIPTION_STL", "stl", 28},
    {"AMF", Maker<TAMFMeshExportFrame>(), 5, "MENU_DEFAULT_EXPORTDESCRIPTION_AMF", "amf", 28},
    {"QCM", Maker<TQCMMeshExportFrame>(), 8, "MENU_DEFAULT_EXPORTDESCRIPTION_QCM", "qcm", 4},
    {"GTS", Maker<TGTSMeshExportFrame>(), 2, "MENU_DEFAULT_EXPORTDESCRIPTION_GTS", "gts", 4},
    {"OBJ", Maker<TOBJMeshExportFrame>(), 3, "MENU_DEFAULT_EXPORTDESCRIPTION_OBJ", "obj", 4},
    {"X3D", Maker<TX3DMeshExportFrame>(), 4, "MENU_DEFAULT_EXPORTDESCRIPTION_X3D", "x3db", 60},
    {"3DS", Maker<TN3DSMeshExportFrame>(), 6, "MENU_DEFAULT_EXPORTDESCRIPTION_3DS", "3ds", 28},
    {"VRML", Maker<TVRMLMeshExportFrame>(), 7, "MENU_DEFAULT_EXPORTDESCRIPTION_VRML", "wrl", 60},
    {"PLY", Maker<TPLYMeshExportFrame>(), 9, "MENU_DEFAULT_EXPORTDESCRIPTION_PLY", "ply", 4},
};

// Adds nothing to its base and only gives these tests a suite name of their own. GoogleTest builds
// a new fixture object for each test.
class MeshExportFrames : public MeshExportTest {};

} // namespace

TEST_F(MeshExportFrames, EveryFrameNamesItsFormatExtensionAndHeight)
{
    for (const TFrameCase& C : FrameCases) {
        // Adds the row's name to each failure message of this pass, as the line number is the same
        // for all rows.
        SCOPED_TRACE(C.Name);
        std::unique_ptr<QWidget> F = C.Make();
        IMeshExportGUI& G = GUI(*F);
        EXPECT_EQ(G.GetFormatID(), C.FormatID);
        EXPECT_EQ(G.GetDescription(), GetText(C.DescriptionKey));
        EXPECT_EQ(G.GetExtension(), C.Extension);
        EXPECT_EQ(G.GetRequiredHeight(), C.Height);
        EXPECT_TRUE(G.IsReady());
    }
}

TEST_F(MeshExportFrames, DefaultSettingsChooseBinaryCompressionTexturesAndEveryChannel)
{
    TSTLMeshExportFrame Stl(nullptr);
    EXPECT_EQ(Stl.ComboBox_STLFormat->currentText().toStdString(), GetText("DEFAULT_MESHEXPORTFORM_STLFORMAT_BINARY"));
    // The literal backs up the comparison above, which would also hold if both sides got the same
    // wrong text from the lookup.
    EXPECT_EQ(Stl.ComboBox_STLFormat->currentText().toStdString(), "Binary");
    EXPECT_EQ(Stl.ComboBox_STLFormat->count(), 2);
    EXPECT_FALSE(Stl.ComboBox_STLFormat->isEditable());
    EXPECT_EQ(Stl.Label_STLFormat->text().toStdString(), GetText("DEFAULT_MESHEXPORTFORM_STLFORMAT"));
    TAMFMeshExportFrame Amf(nullptr);
    EXPECT_EQ(Amf.ComboBox_Compression->currentText().toStdString(), GetText("DEFAULT_MESHEXPORTFORM_COMPRESSION"));
    TN3DSMeshExportFrame N3ds(nullptr);
    EXPECT_EQ(N3ds.ComboBox_ExportTextures->currentText().toStdString(), GetText("GENERAL_YES"));
    TX3DMeshExportFrame X3d(nullptr);
    EXPECT_EQ(X3d.ComboBox_X3DFormat->currentText().toStdString(), GetText("DEFAULT_MESHEXPORTFORM_X3DFORMAT_BINARY"));
    TVRMLMeshExportFrame Vrml(nullptr);
    // The label of the box goes into the message, since a failure would otherwise not tell which
    // of the eight boxes was off.
    for (QCheckBox* B : {X3d.CheckBox_ExportTextures, X3d.CheckBox_ExportNodeNormals, X3d.CheckBox_ExportNodeColors,
                         X3d.CheckBox_ExportFaceColors, Vrml.CheckBox_ExportTextures, Vrml.CheckBox_ExportNodeNormals,
                         Vrml.CheckBox_ExportNodeColors, Vrml.CheckBox_ExportFaceColors})
        EXPECT_TRUE(B->isChecked()) << B->text().toStdString();
    EXPECT_EQ(Vrml.CheckBox_ExportNodeColors->text().toStdString(),
              GetText("DEFAULT_MESHEXPORTFORM_VRMLEXPORTNODECOLORS"));
}

TEST_F(MeshExportFrames, STLDefaultParametersAreWrittenToTheSettingsFileAtOnce)
{
    TSTLMeshExportFrame F(nullptr);
    EXPECT_EQ(StoredValue("stl_savebinary"), "");
    // SaveSettings is not called anywhere in this test, so the values found in the settings come
    // from SetDefaultParameters itself.
    F.SetDefaultParameters({dpASCII});
    EXPECT_EQ(F.ComboBox_STLFormat->currentIndex(), 0);
    EXPECT_EQ(StoredValue("stl_savebinary"), "0");
    // The empty set stores the current choice.
    F.ComboBox_STLFormat->setCurrentIndex(1);
    // The settings hold "0" from the step before and the box was moved to 1 by hand, so the "1"
    // below shows that the box is read and stored.
    F.SetDefaultParameters({});
    EXPECT_EQ(StoredValue("stl_savebinary"), "1");
    // Both: ASCII wins.
    F.SetDefaultParameters({dpBinary, dpASCII});
    // The box stood at 1 before the call, so index 0 is a real switch. SaveBinary has to follow
    // the box.
    EXPECT_EQ(F.ComboBox_STLFormat->currentIndex(), 0);
    EXPECT_FALSE(F.SaveBinary);
    EXPECT_EQ(StoredValue("stl_savebinary"), "0");
    F.SetDefaultParameters({dpBinary});
    EXPECT_EQ(F.ComboBox_STLFormat->currentIndex(), 1);
    EXPECT_EQ(StoredValue("stl_savebinary"), "1");
    // A new frame shows what was stored.
    F.SetDefaultParameters({dpASCII});
    // Binary, index 1, is the default, so index 0 in a second frame can only come from the stored
    // ASCII choice.
    TSTLMeshExportFrame Again(nullptr);
    EXPECT_EQ(Again.ComboBox_STLFormat->currentIndex(), 0);
}

// Uses the same parameter sets as the STL test, with ASCII winning again when both are given. The
// extension serves as the probe for the chosen variant.
TEST_F(MeshExportFrames, X3DDefaultParametersSwitchTheVariantWithoutSaving)
{
    TX3DMeshExportFrame F(nullptr);
    // ASCII comes first because a new frame starts as binary; asking for binary first would change
    // nothing.
    F.SetDefaultParameters({dpASCII});
    EXPECT_EQ(F.GetExtension(), "x3d");
    F.SetDefaultParameters({dpBinary});
    EXPECT_EQ(F.GetExtension(), "x3db");
    F.SetDefaultParameters({dpBinary, dpASCII});
    EXPECT_EQ(F.GetExtension(), "x3d");
    EXPECT_EQ(StoredValue("x3d_savebinary"), "");
}

TEST_F(MeshExportFrames, X3DExtensionFollowsItsFormatBoxAndEverySwitchIsReported)
{
    TX3DMeshExportFrame F(nullptr);
    int Calls = 0;
    // A marker that is never dereferenced. Starting from a non-null value lets the null check
    // below prove that the callback really passed null.
    TObject* Sender = reinterpret_cast<TObject*>(1);
    F.SetOnChange([&](TObject* S) {
        ++Calls;
        Sender = S;
    });
    // A new frame stands at index 1, so this call and the next one each change the index and must
    // give exactly one notice. QComboBox does not emit currentIndexChanged when the index stays
    // the same.
    F.ComboBox_X3DFormat->setCurrentIndex(0);
    EXPECT_EQ(F.GetExtension(), "x3d");
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Sender, nullptr);
    F.ComboBox_X3DFormat->setCurrentIndex(1);
    EXPECT_EQ(F.GetExtension(), "x3db");
    EXPECT_EQ(Calls, 2);
    // No other frame reports anything.
    TSTLMeshExportFrame Stl(nullptr);
    int StlCalls = 0;
    Stl.SetOnChange([&](TObject*) { ++StlCalls; });
    // Also a real change, from 1 to 0, so a count of zero means the frame keeps silent and not
    // that nothing happened.
    Stl.ComboBox_STLFormat->setCurrentIndex(0);
    EXPECT_EQ(StlCalls, 0);
}

TEST_F(MeshExportFrames, SaveSettingsStoresTheOptionsThatTheNextFrameShows)
{
    {
        TAMFMeshExportFrame Amf(nullptr);
        Amf.ComboBox_Compression->setCurrentIndex(0);
        Amf.SaveSettings();
        TN3DSMeshExportFrame N3ds(nullptr);
        N3ds.ComboBox_ExportTextures->setCurrentIndex(0);
        N3ds.SaveSettings();
        TX3DMeshExportFrame X3d(nullptr);
        X3d.ComboBox_X3DFormat->setCurrentIndex(0);
        // Two boxes are switched off and the other two left on, so that mixed-up options would
        // show when the values are read back.
        X3d.CheckBox_ExportTextures->setChecked(false);
        X3d.CheckBox_ExportFaceColors->setChecked(false);
        X3d.SaveSettings();
        TVRMLMeshExportFrame Vrml(nullptr);
        Vrml.CheckBox_ExportNodeNormals->setChecked(false);
        Vrml.SaveSettings();
    }
    EXPECT_EQ(StoredValue("amf_savecompressed"), "0");
    EXPECT_EQ(StoredValue("3ds_exporttextures"), "0");
    EXPECT_EQ(StoredValue("x3d_savebinary"), "0");
    EXPECT_EQ(StoredValue("x3d_exporttextures"), "0");
    // This box was not touched: SaveSettings stores an unchanged option too.
    EXPECT_EQ(StoredValue("x3d_exportnodenormals"), "1");
    EXPECT_EQ(StoredValue("vrml_exportnodenormals"), "0");
    // Forget the values in memory: the frames read the file again.
    for (auto& S : GlobalConfigHandler()->FindSettingGroup("meshexport", true)->Settings)
        S->Value = S->DefaultValue;
    // The values in memory are back at their defaults, and the AMF default is compressed, not
    // index 0. The 0 expected here can therefore only come from the file.
    TAMFMeshExportFrame Amf(nullptr);
    EXPECT_EQ(Amf.ComboBox_Compression->currentIndex(), 0);
    TN3DSMeshExportFrame N3ds(nullptr);
    EXPECT_EQ(N3ds.ComboBox_ExportTextures->currentIndex(), 0);
    TX3DMeshExportFrame X3d(nullptr);
    EXPECT_EQ(X3d.GetExtension(), "x3d");
    EXPECT_FALSE(X3d.CheckBox_ExportTextures->isChecked());
    EXPECT_FALSE(X3d.CheckBox_ExportFaceColors->isChecked());
    EXPECT_TRUE(X3d.CheckBox_ExportNodeColors->isChecked());
    TVRMLMeshExportFrame Vrml(nullptr);
    EXPECT_FALSE(Vrml.CheckBox_ExportNodeNormals->isChecked());
    EXPECT_TRUE(Vrml.CheckBox_ExportTextures->isChecked());
}

TEST_F(MeshExportFrames, CreateExporterMakesAJobWithTheFramesWriterAndOptions)
{
    struct TCase {
        const char* Name;
        FrameMaker Make;
        // Changes the frame's options before the job is made; left empty, the row tests the
        // defaults.
        std::function<void(QWidget&)> Choose;
        const char* File;
        // The ID of the writer, which tells variants apart: STL gives 1 for binary and 11 for
        // ASCII, X3D gives 10 for binary and 4 for plain.
        int32_t FormatID;
        std::function<void(TQGM_MeshWriter&)> Check;
    };
    const TCase Cases[] = {
        {"binary STL", Maker<TSTLMeshExportFrame>(), {}, "p.stl", 1, {}},
        {"ASCII STL",
         Maker<TSTLMeshExportFrame>(),
         [](QWidget& F) { static_cast<TSTLMeshExportFrame&>(F).ComboBox_STLFormat->setCurrentIndex(0); },
         "p.stl",
         11,
         {}},
        {"AMF compressed",
         Maker<TAMFMeshExportFrame>(),
         {},
         "p.amf",
         5,
         [](TQGM_MeshWriter& W) { EXPECT_TRUE(dynamic_cast<TQGM_MeshWriter_AMF&>(W).Compression); }},
        {"AMF plain", Maker<TAMFMeshExportFrame>(),
         [](QWidget& F) { static_cast<TAMFMeshExportFrame&>(F).ComboBox_Compression->setCurrentIndex(0); }, "p.amf", 5,
         [](TQGM_MeshWriter& W) { EXPECT_FALSE(dynamic_cast<TQGM_MeshWriter_AMF&>(W).Compression); }},
        {"QCM", Maker<TQCMMeshExportFrame>(), {}, "p.qcm", 8, {}},
        {"GTS", Maker<TGTSMeshExportFrame>(), {}, "p.gts", 2, {}},
        {"OBJ", Maker<TOBJMeshExportFrame>(), {}, "p.obj", 3, {}},
        {"X3D binary", Maker<TX3DMeshExportFrame>(),
         [](QWidget& F) { static_cast<TX3DMeshExportFrame&>(F).CheckBox_ExportNodeNormals->setChecked(false); },
         "p.x3db", 10,
         [](TQGM_MeshWriter& W) {
             // The cast also checks the writer's class, as it throws for any other one.
             auto& X = dynamic_cast<TQGM_MeshWriter_X3D&>(W);
             EXPECT_FALSE(X.ExportNodeNormals);
             EXPECT_TRUE(X.ExportTextures && X.ExportNodeColors && X.ExportFaceColors);
         }},
        {"X3D", Maker<TX3DMeshExportFrame>(),
         [](QWidget& F) {
             // Unchecked cast: it is valid only because Make in the same row builds this very
             // type. Keep the two in step when copying a row.
             auto& X = static_cast<TX3DMeshExportFrame&>(F);
             X.ComboBox_X3DFormat->setCurrentIndex(0);
             X.CheckBox_ExportFaceColors->setChecked(false);
             X.CheckBox_ExportTextures->setChecked(false);
         },
         "p.x3d", 4,
         [](TQGM_MeshWriter& W) {
             auto& X = dynamic_cast<TQGM_MeshWriter_X3D&>(W);
             EXPECT_FALSE(X.ExportFaceColors);
             EXPECT_FALSE(X.ExportTextures);
             EXPECT_TRUE(X.ExportNodeNormals && X.ExportNodeColors);
         }},
        {"3DS without textures", Maker<TN3DSMeshExportFrame>(),
         [](QWidget& F) { static_cast<TN3DSMeshExportFrame&>(F).ComboBox_ExportTextures->setCurrentIndex(0); }, "p.3ds",
         6, [](TQGM_MeshWriter& W) { EXPECT_FALSE(dynamic_cast<TQGM_MeshWriter_3DS&>(W).ExportTextures); }},
        {"VRML", Maker<TVRMLMeshExportFrame>(),
         [](QWidget& F) { static_cast<TVRMLMeshExportFrame&>(F).CheckBox_ExportNodeColors->setChecked(false); },
         "p.wrl", 7,
         [](TQGM_MeshWriter& W) {
             auto& V = dynamic_cast<TQGM_MeshWriter_VRML&>(W);
             EXPECT_FALSE(V.ExportNodeColors);
             EXPECT_TRUE(V.ExportNodeNormals && V.ExportTextures && V.ExportFaceColors);
         }},
        {"PLY", Maker<TPLYMeshExportFrame>(), {}, "p.ply", 9, {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::unique_ptr<QWidget> F = C.Make();
        // Calling an empty std::function throws std::bad_function_call, so rows without a choice
        // have to be skipped.
        if (C.Choose)
            C.Choose(*F);
        const std::string Path = Dir.File(C.File);
        // Both jobs come from the same frame and path. The first is destroyed at the end of its
        // pass, before the second is made.
        for (const bool Single : {true, false}) {
            std::unique_ptr<TQGM_MeshExporter> Job = GUI(*F).CreateExporter(Path, Single);
            // ASSERT leaves the test here, because the lines below dereference the job.
            ASSERT_NE(Job, nullptr);
            EXPECT_EQ(Job->Writer->GetFormatID(), C.FormatID);
            // Job and writer carry the bare file name, "p.stl" for instance, although the full
            // path was passed in.
            EXPECT_EQ(Job->Name, C.File);
            EXPECT_EQ(Job->Writer->Name, C.File);
            EXPECT_EQ(Job->Writer->SingleMesh, Single);
            EXPECT_TRUE(Job->Writer->OwnsStream);
            // A new job is empty; the caller adds the meshes afterwards, as the tests below do.
            EXPECT_EQ(Job->Meshes().GetCount(), 0);
            if (C.Check)
                C.Check(*Job->Writer);
        }
        // A job that never ran leaves no file behind.
        EXPECT_TRUE(FolderNames().empty());
    }
}

TEST_F(MeshExportFrames, TheVRMLFramesJobWritesTheWrlFileItWasNamedFor)
{
    TVRMLMeshExportFrame F(nullptr);
    auto Box = writertest::MakeBox(0, 0, 0, 1, 2, 3);
    std::unique_ptr<TQGM_MeshExporter> Job = F.CreateExporter(Dir.File("p.wrl"), true);
    EXPECT_EQ(Job->Name, "p.wrl");
    // The job gets a plain pointer while Box keeps the ownership, so Box has to outlive the
    // export.
    Job->Meshes().AddEntry(Box.get(), nullptr, "p");
    Job->Export(nullptr, 0, 1);
    // The job is destroyed before the folder and the file are looked at, so that nothing it still
    // holds can affect the result.
    Job.reset();
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"p.wrl"});
    // With start position 0, rfind can match only at the beginning, so this is a prefix test: 0
    // when the file starts with the header, npos otherwise.
    EXPECT_EQ(formatstest::ReadFile(Dir.File("p.wrl")).rfind("#VRML V2.0", 0), 0u);
}

TEST_F(MeshExportFrames, AJobThatFailsMidwayLeavesTheExistingFileAsItWas)
{
    auto Box = writertest::MakeBox(0, 0, 0, 1, 2, 3);
    for (const TFrameCase& C : FrameCases) {
        SCOPED_TRACE(C.Name);
        std::unique_ptr<QWidget> F = C.Make();
        const std::string File = std::string("old.") + GUI(*F).GetExtension();
        const std::string Path = Dir.File(File);
        const std::string Old = "the good file of an earlier export\n";
        formatstest::WriteFile(Path, Old);
        {
            // The inner scope ends the job and the list before the file is compared, so their
            // cleanup is part of what is tested.
            std::unique_ptr<TQGM_MeshExporter> Job = GUI(*F).CreateExporter(Path, false);
            // Creating the job does not touch the file.
            EXPECT_EQ(formatstest::ReadFile(Path), Old);
            // The first mesh is written, the second has none: the writer
            // fails in the middle of the file.
            Job->Meshes().AddEntry(Box.get(), nullptr, "a");
            Job->Meshes().AddEntry(nullptr, nullptr, "b");
            TQGM_MeshExporterList Jobs;
            // The list takes over the job, and Job is null from here on.
            Jobs.Add(std::move(Job));
            try {
                Jobs.RunMeshExports(nullptr);
                // Reached only when no exception came; it records a failure without throwing, so
                // the handler below does not swallow it.
                ADD_FAILURE() << "ran through";
            } catch (const Exception& E) {
                // The fault made here, not another one before it.
                EXPECT_STREQ(E.what(), "fatal error: empty mesh manager entry!");
            }
        }
        EXPECT_EQ(formatstest::ReadFile(Path), Old);
        // The old file must also be the only one, so a half-written file under another name would
        // fail here.
        EXPECT_EQ(FolderNames(), std::vector<std::string>{File});
        // Clears the folder for the next row, whose check expects a single name; "old.stl" would
        // otherwise still lie beside "old.amf".
        std::filesystem::remove(Path);
    }
}

TEST_F(MeshExportFrames, AFileThatCannotBeCreatedFailsBeforeAnyJobExists)
{
    for (const TFrameCase& C : FrameCases) {
        SCOPED_TRACE(C.Name);
        std::unique_ptr<QWidget> F = C.Make();
        // The folder "missing" is never created, so opening a file in it has to fail.
        const std::string Path = Dir.File("missing/p.") + GUI(*F).GetExtension();
        // Declared outside the try block so it can be checked afterwards. When CreateExporter
        // throws, the assignment does not take place and the pointer stays null.
        std::unique_ptr<TQGM_MeshExporter> Job;
        try {
            Job = GUI(*F).CreateExporter(Path, true);
            ADD_FAILURE() << "created";
        } catch (const Exception& E) {
            // The message has to contain the whole path, so that the user can see which file
            // failed.
            EXPECT_NE(std::string(E.what()).find(Path), std::string::npos) << E.what();
        }
        EXPECT_EQ(Job, nullptr);
        EXPECT_TRUE(FolderNames().empty());
    }
}

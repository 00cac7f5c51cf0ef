/*
 * Shows a dialog that prepares the export of one mesh: the user picks a format, an output type and
 * a file name, sees which files would result, and can check and repair the mesh first. Each format
 * brings its own option frame, reached through IMeshExportGUI, and the selected frame supplies the
 * extension, the readiness for OK and finally the exporter. InputMeshes keeps the meshes as they
 * were handed in, while Meshes is the working set that checks, repairs and jobs use. Changes of
 * format, type or name run through the file name edit, which rebuilds the file list and repeats
 * the check when its basis has changed. OK only saves the frame's settings and accepts the dialog;
 * the export job is built by a separate call to FillExportJobs.
 */
#include "mesh/formats/qt/form_NewMeshExport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_ExtensionHandler.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PNGWrapper.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_FileDialogs.h"
#include "app/services/qt/Unit_QMS_Dialogs.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_PathHandler.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/formats/Unit_FileNameList.h"
#include "mesh/formats/Unit_QGM_DegenerationChecker.h"
#include "mesh/formats/Unit_QGM_MeshExporter.h"
#include "mesh/formats/qt/Frame_NewMeshExport_3DS.h"
#include "mesh/formats/qt/Frame_NewMeshExport_AMF.h"
#include "mesh/formats/qt/Frame_NewMeshExport_GTS.h"
#include "mesh/formats/qt/Frame_NewMeshExport_OBJ.h"
#include "mesh/formats/qt/Frame_NewMeshExport_PLY.h"
#include "mesh/formats/qt/Frame_NewMeshExport_QCM.h"
#include "mesh/formats/qt/Frame_NewMeshExport_STL.h"
#include "mesh/formats/qt/Frame_NewMeshExport_VRML.h"
#include "mesh/formats/qt/Frame_NewMeshExport_X3D.h"
#include "mesh/formats/qt/form_SingleMeshExportCheck.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"

namespace {

// Q and S convert between the UTF-8 std::string used by the services and Qt's UTF-16 QString. Text
// that goes to or comes from a widget passes through them, so names with non-ASCII letters survive
// the round trip.
QString Q(const std::string& S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
std::string S(const QString& T) { return T.toUtf8().toStdString(); }

// Gives null when the picture can't be loaded, so the icon members may be empty for the whole life
// of the dialog.
std::unique_ptr<TPNGWrapper> LoadIcon(const char* Name)
{
    try {
        return TPNGWrapper::CreateFromResource(Name);
    } catch (const std::exception&) {
        // The dialog works without its pictures.
        return nullptr;
    }
}

// Folder part with its trailing separator ("" when there is none).
std::string FolderWithSeparator(const std::string& Name)
{
    const size_t Slash = Name.find_last_of('/');
    return Slash == std::string::npos ? std::string() : Name.substr(0, Slash + 1);
}

// The counterpart of FolderWithSeparator: joining both results gives the name back unchanged. For
// "/out/lid.stl" they are "/out/" and "lid.stl"; a name ending in '/' has an empty file part.
std::string FilePart(const std::string& Name)
{
    const size_t Slash = Name.find_last_of('/');
    return Slash == std::string::npos ? Name : Name.substr(Slash + 1);
}

// The name without its extension (the folder kept).
std::string WithoutExtension(const std::string& Name)
{
    const size_t Slash = Name.find_last_of('/');
    const size_t Dot = Name.find_last_of('.');
    // A dot in front of the last slash belongs to a folder, not to an extension: "/v1.2/lid" stays
    // whole. Otherwise just the last dot counts, so "/out/lid.v2.stl" becomes "/out/lid.v2".
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash))
        return Name;
    return Name.substr(0, Dot);
}

bool FileExists(const std::string& Name)
{
    // The error_code overload reports failures such as an unreadable folder without throwing; such
    // a path then counts as not existing.
    std::error_code E;
    return std::filesystem::exists(std::filesystem::u8path(Name), E);
}

// The group box is laid out by hand in pixels. The example list starts at ListTop, and the space
// from there to the lower edge is shared with the option panel of the selected format, so a change
// of one of these values shifts both.
constexpr int GroupBoxWidth = 480;
constexpr int GroupBoxHeight = 270;
constexpr int ListTop = 124;

// The progress of a check or repair, with its cancel button.
class TExportProgress {
public:
    TExportProgress(QWidget* Owner, const std::string& Caption)
        : FDialog(Q(Caption), Q(GetText("GENERAL_CANCEL")), 0, 100, Owner)
    {
        FDialog.setWindowTitle(Owner->windowTitle());
        FDialog.setWindowModality(Qt::WindowModal);
        FDialog.setMinimumDuration(0);
        // The callback captures this and drives FDialog. FHandler is declared after FDialog and
        // therefore destroyed before it, so the handler is gone by the time the dialog is.
        FHandler = TProgressHandler::CreateWithCallback([this](int32_t Percent, const std::string&) {
            // The value stops at 99 because QProgressDialog resets and closes itself by default
            // once it reaches its maximum of 100. A work stage that reports 100 would otherwise
            // hide the dialog while the next stage is still running.
            FDialog.setValue(std::clamp(Percent, 0, 99));
            QCoreApplication::processEvents();
        });
    }
    // False once the user cancelled.
    bool Step(int Percent)
    {
        FDialog.setValue(std::clamp(Percent, 0, 99));
        // The work runs in the GUI thread, so a click on the cancel button is delivered only when
        // events are processed here. The window-modal dialog keeps input away from the export form
        // meanwhile, so its controls can't start a second run.
        QCoreApplication::processEvents();
        return !FDialog.wasCanceled();
    }
    // Polled by the repair code through a callback, where no percentage is at hand; it asks for
    // the cancel state without moving the bar.
    bool Cancelled()
    {
        QCoreApplication::processEvents();
        return FDialog.wasCanceled();
    }
    TProgressHandler* Handler() { return FHandler.get(); }

private:
    QProgressDialog FDialog;
    std::unique_ptr<TProgressHandler> FHandler;
};

QLineEdit* ReadOnlyEdit(QWidget* Parent)
{
    auto* E = new QLineEdit(Parent);
    E->setReadOnly(true);
    return E;
}

} // namespace

// Wraps the slot bodies. An exception must not travel through Qt's event dispatch, so it ends here
// as an error message and the dialog stays open. Steps of Body after the throwing one are skipped,
// which matters for handlers that refresh the page last.
template <typename F>
void TNewMeshExportForm::Guarded(F Body)
{
    try {
        Body();
    } catch (const std::exception& E) {
        ShowMessageDialog(E.what(), pmtError, pmbOK);
    }
}

// Builds the dialog in a fixed order: widgets first, then the format frames, the mesh containers
// and settings, then the texts, which need all of these, and only after that the signal
// connections. Initialising stays true until the end so that the first file name doesn't start a
// check through RecheckIfNeeded; the constructor runs that check itself. APartsTree is kept as a
// plain pointer, may be null, and has to outlive the dialog.
TNewMeshExportForm::TNewMeshExportForm(QWidget* Owner, const TModuleOptionMeshContainer& AMeshes, int32_t ExportType,
                                       const std::string& AMeshesName, const std::string& Folder,
                                       TQGM_MeshTree* APartsTree)
    : QDialog(Owner), PartsTree(APartsTree)
{
    // ---- controls
    Label_Meshes = new QLabel(this);
    Edit_Meshes = ReadOnlyEdit(this);
    GroupBox_GeneralOptions = new QGroupBox(this);
    GroupBox_GeneralOptions->setFixedSize(GroupBoxWidth, GroupBoxHeight);
    QGroupBox* G = GroupBox_GeneralOptions;
    Label_Format = new QLabel(G);
    ComboBox_Format = new QComboBox(G);
    Label_OutputType = new QLabel(G);
    ComboBox_OutputType = new QComboBox(G);
    Label_Filename = new QLabel(G);
    Edit_FileName = new QLineEdit(G);
    Button_SetFileName = new QPushButton(QStringLiteral("..."), G);
    Label_Example = new QLabel(G);
    ListView_Example = new QTreeWidget(G);
    ListView_Example->setColumnCount(1);
    ListView_Example->setHeaderHidden(true);
    ListView_Example->setRootIsDecorated(false);
    ListView_Example->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView_Example->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Label_Format->setGeometry(8, 24, 100, 20);
    ComboBox_Format->setGeometry(110, 20, GroupBoxWidth - 118, 24);
    Label_OutputType->setGeometry(8, 52, 100, 20);
    ComboBox_OutputType->setGeometry(110, 48, GroupBoxWidth - 118, 24);
    Label_Filename->setGeometry(8, 80, 100, 20);
    Edit_FileName->setGeometry(110, 76, GroupBoxWidth - 154, 24);
    Button_SetFileName->setGeometry(GroupBoxWidth - 40, 76, 32, 24);
    Label_Example->setGeometry(8, 104, 200, 18);
    ListView_Example->setGeometry(8, ListTop, GroupBoxWidth - 16, 40);
    CheckBox_AlwaysCheckForExistingFiles = new QCheckBox(this);

    PageControl = new QTabWidget(this);
    // The two pages are created without a parent; addTab further down hands them to the tab
    // widget.
    TabSheet_ExportIssues = new QWidget;
    TabSheet_Outbox = new QWidget;
    Panel_ExportIssuesFound = new QFrame(TabSheet_ExportIssues);
    Label_ExportIssueFeedback = new QLabel(Panel_ExportIssuesFound);
    Label_ExportIssueFeedback->setAlignment(Qt::AlignCenter);
    Label_ExportIssueFeedback->setWordWrap(true);
    Label_DegeneratedFaces = new QLabel(Panel_ExportIssuesFound);
    Edit_DegeneratedFaces = ReadOnlyEdit(Panel_ExportIssuesFound);
    Label_NonManifoldEdges = new QLabel(Panel_ExportIssuesFound);
    Edit_NonManifoldEdges = ReadOnlyEdit(Panel_ExportIssuesFound);
    Panel_IssueGraphic = new QFrame(TabSheet_ExportIssues);
    Panel_IssueGraphic->setFixedSize(48, 48);
    PaintBox_ExportIssues = new TExportIssuesPaintBox(Panel_IssueGraphic);
    PaintBox_ExportIssues->setGeometry(0, 0, 48, 48);
    Label_Tolerance = new QLabel(TabSheet_ExportIssues);
    Edit_Tolerance = new QLineEdit(QStringLiteral("0.002"), TabSheet_ExportIssues);
    Label_ToleranceUnits = new QLabel(TabSheet_ExportIssues);
    Button_IgnoreCheckIssues = new QPushButton(TabSheet_ExportIssues);
    Button_FixIssues = new QPushButton(TabSheet_ExportIssues);
    {
        auto* Found = new QGridLayout(Panel_ExportIssuesFound);
        Found->addWidget(Label_ExportIssueFeedback, 0, 0, 1, 2);
        Found->addWidget(Label_DegeneratedFaces, 1, 0);
        Found->addWidget(Edit_DegeneratedFaces, 1, 1);
        Found->addWidget(Label_NonManifoldEdges, 2, 0);
        Found->addWidget(Edit_NonManifoldEdges, 2, 1);
        auto* Top = new QHBoxLayout;
        Top->addWidget(Panel_IssueGraphic);
        Top->addWidget(Panel_ExportIssuesFound, 1);
        auto* Bottom = new QHBoxLayout;
        Bottom->addWidget(Label_Tolerance);
        Bottom->addWidget(Edit_Tolerance);
        Bottom->addWidget(Label_ToleranceUnits);
        Bottom->addStretch(1);
        Bottom->addWidget(Button_IgnoreCheckIssues);
        Bottom->addWidget(Button_FixIssues);
        auto* Page = new QVBoxLayout(TabSheet_ExportIssues);
        Page->addLayout(Top);
        Page->addLayout(Bottom);
    }
    Label_X = new QLabel(TabSheet_Outbox);
    Label_Y = new QLabel(TabSheet_Outbox);
    Label_Z = new QLabel(TabSheet_Outbox);
    Label_Size = new QLabel(TabSheet_Outbox);
    Label_Minimum = new QLabel(TabSheet_Outbox);
    Label_Maximum = new QLabel(TabSheet_Outbox);
    // The order is row by row: minimum, maximum, size, each with X, Y, Z. The layout below relies
    // on it through the index r * 3 + c. For r = 1 and c = 2 that is 5, Edit_MaximumZ, placed in
    // grid row 2, column 5, with its unit label in column 6.
    QLineEdit** Edits[9] = {&Edit_MinimumX, &Edit_MinimumY, &Edit_MinimumZ, &Edit_MaximumX, &Edit_MaximumY,
                            &Edit_MaximumZ, &Edit_SizeX,    &Edit_SizeY,    &Edit_SizeZ};
    for (int i = 0; i < 9; ++i) {
        *Edits[i] = ReadOnlyEdit(TabSheet_Outbox);
        Label_Units[i] = new QLabel(TabSheet_Outbox);
    }
    {
        auto* Box = new QGridLayout(TabSheet_Outbox);
        QLabel* Heads[3] = {Label_X, Label_Y, Label_Z};
        QLabel* Rows[3] = {Label_Minimum, Label_Maximum, Label_Size};
        for (int c = 0; c < 3; ++c)
            Box->addWidget(Heads[c], 0, 1 + 2 * c);
        for (int r = 0; r < 3; ++r) {
            Box->addWidget(Rows[r], 1 + r, 0);
            for (int c = 0; c < 3; ++c) {
                Box->addWidget(*Edits[r * 3 + c], 1 + r, 1 + 2 * c);
                Box->addWidget(Label_Units[r * 3 + c], 1 + r, 2 + 2 * c);
            }
        }
    }
    PageControl->addTab(TabSheet_ExportIssues, QString());
    PageControl->addTab(TabSheet_Outbox, QString());
    CheckBox_AlwaysCheckForExportIssues = new QCheckBox(this);
    Button_OK = new QPushButton(this);
    Button_Cancel = new QPushButton(this);
    {
        auto* Parts = new QHBoxLayout;
        Parts->addWidget(Label_Meshes);
        Parts->addWidget(Edit_Meshes, 1);
        auto* Buttons = new QHBoxLayout;
        Buttons->addWidget(CheckBox_AlwaysCheckForExportIssues);
        Buttons->addStretch(1);
        Buttons->addWidget(Button_OK);
        Buttons->addWidget(Button_Cancel);
        auto* Main = new QVBoxLayout(this);
        Main->addLayout(Parts);
        Main->addWidget(GroupBox_GeneralOptions);
        Main->addWidget(CheckBox_AlwaysCheckForExistingFiles);
        Main->addWidget(PageControl);
        Main->addLayout(Buttons);
    }

    // ---- construction proper
    IconYes = LoadIcon("icon_generic_yes");
    IconNo = LoadIcon("icon_generic_no");
    IconNeutral = LoadIcon("icon_generic_neutral");
    Initialising = true;
    ResetCheckState();

    // ExportType carries a format and sometimes a variant of it: 1 and 11 both select format 1,
    // with dpBinary and dpASCII, while 4 and 10 both select format 4, with dpASCII and dpBinary.
    // Other values are taken as the format ID itself and leave the default parameters as
    // initialised. An ID that no frame reports leaves the placeholder entry selected.
    TMeshExportDefaultParameters Defaults;
    switch (ExportType) {
    case 1:
        PreselectedFormat = 1;
        Defaults = {dpBinary};
        break;
    case 11:
        PreselectedFormat = 1;
        Defaults = {dpASCII};
        break;
    case 4:
        PreselectedFormat = 4;
        Defaults = {dpASCII};
        break;
    case 10:
        PreselectedFormat = 4;
        Defaults = {dpBinary};
        break;
    default:
        PreselectedFormat = ExportType;
        break;
    }
    MeshesName = AMeshesName;

    // The frames have to exist before SetTexts, which fills the format box from them. Their order
    // here becomes the order in that box, starting at index 1 behind the placeholder.
    AddFrame(new TSTLMeshExportFrame(this), "stlframe", Defaults);
    AddFrame(new TAMFMeshExportFrame(this), "amfframe", Defaults);
    AddFrame(new TQCMMeshExportFrame(this), "qcmframe", Defaults);
    AddFrame(new TGTSMeshExportFrame(this), "gtsframe", Defaults);
    AddFrame(new TOBJMeshExportFrame(this), "objframe", Defaults);
    AddFrame(new TX3DMeshExportFrame(this), "x3dframe", Defaults);
    AddFrame(new TN3DSMeshExportFrame(this), "n3dsframe", Defaults);
    AddFrame(new TVRMLMeshExportFrame(this), "vrmlframe", Defaults);
    AddFrame(new TPLYMeshExportFrame(this), "plyframe", Defaults);

    // Two separate containers are needed: a repair replaces Meshes, and RestoreMeshes goes back to
    // the content of InputMeshes.
    InputMeshes = std::make_unique<TModuleOptionMeshContainer>();
    InputMeshes->Assign(AMeshes);
    Meshes = std::make_unique<TModuleOptionMeshContainer>();
    Meshes->Assign(AMeshes);
    MeshesRepaired = false;

    RegisterMeshExportSetting("alwayscheckforissues", "1");
    RegisterMeshExportSetting("alwayscheckforexistingfiles", "1");
    RegisterMeshExportSetting("exporttype", "0");
    LoadMeshExportSettings();
    CheckBox_AlwaysCheckForExportIssues->setChecked(GetMeshExportBool("alwayscheckforissues"));
    CheckBox_AlwaysCheckForExistingFiles->setChecked(GetMeshExportBool("alwayscheckforexistingfiles"));

    SetTexts();
    ListView_Example->header()->setStretchLastSection(true);
    ComboBox_OutputType->setCurrentIndex(0);

    // This throws out of the constructor, so the creator of the dialog gets it, not Guarded. An
    // empty container passes here, but FillExportJobs, which wants exactly one entry, rejects it.
    if (InputMeshes->GetCount() > 1)
        throw Exception("export error - multiple meshes!");

    // Connected after SetTexts, so filling the boxes above runs no slots. textChanged fires for
    // setText from code as well, provided the text really differs; the other handlers use this to
    // get the list refreshed.
    connect(Edit_FileName, &QLineEdit::textChanged, this, [this] { Guarded([this] { Edit_FileNameChange(); }); });
    connect(ComboBox_Format, &QComboBox::currentIndexChanged, this,
            [this] { Guarded([this] { ComboBox_FormatChange(); }); });
    connect(ComboBox_OutputType, &QComboBox::currentIndexChanged, this,
            [this] { Guarded([this] { ComboBox_OutputTypeChange(); }); });
    connect(Button_SetFileName, &QPushButton::clicked, this,
            [this] { Guarded([this] { Button_SetFileNameClick(); }); });
    connect(Button_OK, &QPushButton::clicked, this, [this] { Guarded([this] { Button_OKClick(); }); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(Button_IgnoreCheckIssues, &QPushButton::clicked, this,
            [this] { Guarded([this] { Button_IgnoreCheckIssuesClick(); }); });
    connect(Button_FixIssues, &QPushButton::clicked, this, [this] { Guarded([this] { Button_FixIssuesClick(); }); });
    // clicked reacts to the user alone and not to setChecked, so loading the stored state into a
    // check box can't write it back to the settings.
    connect(CheckBox_AlwaysCheckForExportIssues, &QCheckBox::clicked, this,
            [this] { Guarded([this] { CheckBox_AlwaysCheckForExportIssuesClick(); }); });
    connect(CheckBox_AlwaysCheckForExistingFiles, &QCheckBox::clicked, this,
            [this] { Guarded([this] { CheckBox_AlwaysCheckForExistingFilesClick(); }); });

    // Slashes in a part name would be read as folders, so they become underscores: with the folder
    // "/out/" the part "lid/v2" gives "/out/lid_v2". Folder is joined as it is and must bring its
    // own trailing separator.
    std::string Initial = S(Edit_Meshes->text());
    std::replace(Initial.begin(), Initial.end(), '/', '_');
    std::replace(Initial.begin(), Initial.end(), '\\', '_');
    // The appended extension is there to be replaced. NormalizeFileName cuts at the last dot, so
    // without it a part called "lid.v2" would lose its ".v2"; with it, "lid.v2.kestlist" becomes
    // "lid.v2" plus the extension of the format. If no format is selected, the name keeps
    // ".kestlist" until one is chosen.
    Edit_FileName->setText(Q(NormalizeFileName(Folder + Initial + ".kestlist")));

    PageControl->setCurrentWidget(TabSheet_ExportIssues);
    if (CheckBox_AlwaysCheckForExportIssues->isChecked()) {
        // A failing first check must not keep the dialog from opening, so the error is dropped and
        // the page shows the unchecked state.
        try {
            RunIssueCheck();
        } catch (const std::exception&) {
            ResetCheckState();
        }
    }
    UpdateIssuePage();
    Initialising = false;
}

// Defaulted here and not in the class, because deleting what the unique_ptr members hold needs the
// complete types, which this file includes.
TNewMeshExportForm::~TNewMeshExportForm() = default;

// Puts a format frame into a hidden panel of its own at the bottom of the general options. The
// frame must also implement IMeshExportGUI, which is tested before anything is attached. SetTexts
// and ComboBox_FormatChange find the frame again as the panel's direct child widget, so the panel
// must not get a second one.
void TNewMeshExportForm::AddFrame(QWidget* Frame, const std::string& Name, TMeshExportDefaultParameters Defaults)
{
    auto* GUI = dynamic_cast<IMeshExportGUI*>(Frame);
    if (GUI == nullptr)
        throw Exception("export frame without export interface");
    Frame->setObjectName(Q(Name));
    auto* Panel = new QFrame(this);
    Panel->setParent(GroupBox_GeneralOptions);
    Panel->setFrameShape(QFrame::NoFrame);
    // The panel is anchored to the lower edge. A frame that requires 60 pixels gets a Height of 64
    // and, in the box of 270, a top at 270 - 64 - 24 = 182.
    const int Height = GUI->GetRequiredHeight() + 4;
    Panel->setGeometry(8, GroupBox_GeneralOptions->height() - Height - 24, GroupBox_GeneralOptions->width() - 16,
                       Height);
    Panel->hide();
    auto* Fill = new QVBoxLayout(Panel);
    Fill->setContentsMargins(0, 0, 0, 0);
    Frame->setParent(Panel);
    Fill->addWidget(Frame);
    FramePanels.push_back(Panel);
    // A frame reports changes of its options here, because they can alter IsReady and with it the
    // state of the OK button.
    GUI->SetOnChange([this](TObject*) { UpdateOKButton(); });
    GUI->SetDefaultParameters(Defaults);
}

// Sets the captions and fills the parts that depend on language, unit and mesh: both combo boxes,
// the outbox and the mesh name. It rebuilds the format box from FramePanels and selects
// PreselectedFormat again, so a choice made by the user since then is not kept.
void TNewMeshExportForm::SetTexts()
{
    setWindowTitle(Q(GetText("DEFAULT_MESHEXPORTFORM_CAPTION")));
    GroupBox_GeneralOptions->setTitle(Q(GetText("DEFAULT_MESHEXPORTFORM_GENERAL")));
    Label_Meshes->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_MESHES")));
    Label_Format->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_FORMAT")));
    Label_OutputType->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_OUTPUTTYPE")));
    Label_Filename->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_FILENAME")));
    Label_Example->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_OUTPUTEXAMPLE")));
    CheckBox_AlwaysCheckForExistingFiles->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_ALWAYSCHECKFOREXISTINGFILES")));
    PageControl->setTabText(PageControl->indexOf(TabSheet_ExportIssues),
                            Q(GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES")));
    PageControl->setTabText(PageControl->indexOf(TabSheet_Outbox), Q(GetText("DEFAULT_MESHEXPORTFORM_OUTBOX")));
    Label_DegeneratedFaces->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_DEGENERATEDFACES")));
    Label_NonManifoldEdges->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_NONMANIFOLDEDGES")));
    Label_Tolerance->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_TOLERANCE")));
    // The tolerance is taken as millimetres whatever unit the user works in.
    Label_ToleranceUnits->setText(Q(GetText("GENERAL_MM")));
    Button_FixIssues->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FIX")));
    Label_X->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_XCOORDS")));
    Label_Y->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_YCOORDS")));
    Label_Z->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_ZCOORDS")));
    Label_Size->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_SIZE")));
    Label_Minimum->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_MINIMUM")));
    Label_Maximum->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_MAXIMUM")));
    CheckBox_AlwaysCheckForExportIssues->setText(Q(GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_ALWAYSCHECK")));
    Button_OK->setText(Q(GetText("GENERAL_OK")));
    Button_Cancel->setText(Q(GetText("GENERAL_CANCEL")));
    const QString Unit = Q(GetLengthUnitText());
    for (QLabel* L : Label_Units)
        L->setText(Unit);

    {
        const QSignalBlocker Block(ComboBox_OutputType);
        ComboBox_OutputType->clear();
        ComboBox_OutputType->addItem(Q(GetText("DEFAULT_MESHEXPORTFORM_ALLINTOONE")));
    }
    int Selected = 0;
    {
        // clear, addItem and setCurrentIndex change the current index, and each change would run
        // ComboBox_FormatChange on a half-filled box once the signals are connected. Since they
        // are blocked, the handler is called directly afterwards.
        const QSignalBlocker Block(ComboBox_Format);
        ComboBox_Format->clear();
        ComboBox_Format->addItem(Q(GetText("DEFAULT_MESHEXPORTFORM_PLEASESELECTFORMAT")));
        for (QWidget* Panel : FramePanels) {
            auto* Frame = Panel->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            auto* GUI = dynamic_cast<IMeshExportGUI*>(Frame);
            GUI->UpdateControls();
            // The frame is stored as a void pointer made from a QWidget pointer. GetSelectedFrame
            // has to cast it back to exactly QWidget before it asks for the interface, since the
            // interface is a different base with a possibly different address.
            ComboBox_Format->addItem(Q(GUI->GetDescription()), QVariant::fromValue(static_cast<void*>(Frame)));
            if (GUI->GetFormatID() == PreselectedFormat)
                Selected = ComboBox_Format->count() - 1;
        }
        ComboBox_Format->setCurrentIndex(Selected);
    }
    ComboBox_FormatChange();

    TOutbox Box{};
    // The extents come from InputMeshes, so a repair doesn't change the numbers shown.
    InputMeshes->GetOutbox(Box);
    QLineEdit* Mins[3] = {Edit_MinimumX, Edit_MinimumY, Edit_MinimumZ};
    QLineEdit* Maxs[3] = {Edit_MaximumX, Edit_MaximumY, Edit_MaximumZ};
    QLineEdit* Sizes[3] = {Edit_SizeX, Edit_SizeY, Edit_SizeZ};
    for (int k = 0; k < 3; ++k) {
        const double Lo = Box.Min[k] / LengthUnitFactor;
        const double Hi = Box.Max[k] / LengthUnitFactor;
        // The size is computed from the box itself and not from the two rounded texts. With a
        // factor of 1, a minimum of 0.0004 and a maximum of 1.0006 show as 0.000 and 1.001, while
        // the size shows as 1.000.
        const double Size = (Box.Max[k] - Box.Min[k]) / LengthUnitFactor;
        Mins[k]->setText(Q(Format("%.3f", Lo)));
        Maxs[k]->setText(Q(Format("%.3f", Hi)));
        Sizes[k]->setText(Q(Format("%.3f", Size)));
    }
    if (InputMeshes->GetCount() == 1)
        Edit_Meshes->setText(Q(MeshesName));
    else
        Edit_Meshes->setText(
            Q(FormatLanguageText(GetText("DEFAULT_MESHEXPORTFORM_PARTFORMAT"), InputMeshes->GetCount())));
    UpdateIssuePage();
}

// Null means that no format is chosen. The placeholder entry has no item data, so its pointer is
// null and the dynamic_cast passes that on; the callers test for it.
IMeshExportGUI* TNewMeshExportForm::GetSelectedFrame() const
{
    const int Index = ComboBox_Format->currentIndex();
    if (Index < 0)
        return nullptr;
    return dynamic_cast<IMeshExportGUI*>(static_cast<QWidget*>(ComboBox_Format->itemData(Index).value<void*>()));
}

// Types 1 to 4 equal the index in the box. Index 0, the single-file output, and -1 for no
// selection both give 0.
int32_t TNewMeshExportForm::GetOutputType() const
{
    const int Index = ComboBox_OutputType->currentIndex();
    return Index >= 1 && Index <= 4 ? Index : 0;
}

// Shows the panel of the selected format, hides the others and adapts the file name to the new
// extension. With the placeholder selected all panels are hidden and the name stays as it is.
void TNewMeshExportForm::ComboBox_FormatChange()
{
    IMeshExportGUI* Selected = GetSelectedFrame();
    for (QWidget* Panel : FramePanels) {
        auto* Frame = Panel->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        const bool Visible = Selected != nullptr && dynamic_cast<IMeshExportGUI*>(Frame) == Selected;
        Panel->setVisible(Visible);
        // The list fills the gap above the panel. With a panel top at 182 it gets 182 - 124 - 4 =
        // 54 pixels, and at least 8 when a frame is so tall that little is left.
        if (Visible)
            ListView_Example->setFixedHeight(std::max(8, Panel->y() - ListView_Example->y() - 4));
    }
    UpdateOKButton();
    // A changed name refreshes and rechecks through Edit_FileNameChange.
    Edit_FileName->setText(Q(NormalizeFileName(S(Edit_FileName->text()))));
    // Needed for the case where the normalised name equals the old one: setText then sends no
    // signal and the list would still show the state before the change.
    RefreshOutputList();
}

void TNewMeshExportForm::UpdateOKButton()
{
    IMeshExportGUI* Frame = GetSelectedFrame();
    Button_OK->setEnabled(Frame != nullptr && Frame->IsReady());
}

// Turns a typed or chosen name into a full path with the extension of the output. With the format
// extension "stl", "/out/lid.obj" becomes "/out/lid.stl". Whatever follows the last dot counts as
// the old extension. A name that is already normalised comes back unchanged, so setting it again
// in the edit sends no signal. Without a selected format the name is returned untouched.
std::string TNewMeshExportForm::NormalizeFileName(const std::string& Name) const
{
    IMeshExportGUI* Frame = GetSelectedFrame();
    if (Frame == nullptr)
        return Name;
    // The folder without its trailing separators; the root stays "/".
    std::string Folder = FolderWithSeparator(Name);
    while (Folder.size() > 1 && Folder.back() == '/')
        Folder.pop_back();
    // A name without a folder gets the configured path, then the last one used, then the home
    // directory. Each step is tried only if the one before gave nothing, and missing settings lead
    // straight to the home directory.
    if (Folder.empty()) {
        TSettings* Settings = GlobalSettings();
        TPathHandler* Paths = Settings != nullptr ? Settings->Paths.get() : nullptr;
        if (Paths != nullptr) {
            Folder = Paths->GetPath("default_openpart");
            if (Folder.empty())
                Folder = Paths->GetLastPath("default_openpart");
        }
        if (Folder.empty())
            Folder = S(QDir::homePath());
    }
    if (!Folder.empty() && Folder.back() != '/')
        Folder += '/';
    const std::string Base = WithoutExtension(FilePart(Name));
    // Type 3 names a list file, so the edit shows its extension there and not that of the format.
    // RefreshOutputList gives the part files of that type the format's extension.
    const std::string Extension = GetOutputType() == 3 ? std::string(".kestlist") : "." + Frame->GetExtension();
    return Folder + Base + Extension;
}

// Rebuilds the preview of the files to be written and recounts those already on disk. The counters
// are cleared before the early return, so without a format or name the count is 0 and
// Button_OKClick has nothing to ask about.
void TNewMeshExportForm::RefreshOutputList()
{
    ListView_Example->clear();
    UsedPartNumbers.clear();
    RunningNumber = 0;
    ExistingFileCount = 0;
    const std::string Mark = CheckBox_AlwaysCheckForExistingFiles->isChecked()
                                 ? GetText("DEFAULT_MESHEXPORTFORM_FILEEXISTS") + " "
                                 : std::string();
    IMeshExportGUI* Frame = GetSelectedFrame();
    if (Frame == nullptr || Edit_FileName->text().isEmpty())
        return;
    const std::string Full = NormalizeFileName(S(Edit_FileName->text()));
    const std::string Dot = "." + Frame->GetExtension();
    const std::string Stem = WithoutExtension(Full);
    // Existing files are counted even if the check box is off; only the mark in front of the path
    // is then empty. Button_OKClick tests the check box itself before it uses the count.
    const auto AddRow = [&](const std::string& Path) {
        std::string Text = Path;
        if (FileExists(Path)) {
            Text = Mark + Path;
            ++ExistingFileCount;
        }
        auto* Item = new QTreeWidgetItem(ListView_Example);
        Item->setText(0, Q(Text));
    };
    const auto Running = [&] { return Format("%d", RunningNumber++); };
    // Gives null if there is no parts tree or the tree doesn't know the part. Type 2 then falls
    // back to a running number, while types 3 and 4 leave the part out of the list.
    const auto FindPart = [&](const TModuleOptionMeshContainerEntry& E) -> TQGM_MeshTreeMesh* {
        return PartsTree != nullptr ? PartsTree->FindMeshByUUID(E.GetPartUUID()) : nullptr;
    };
    const int32_t Type = GetOutputType();
    switch (Type) {
    case 1:
        // The running number starts at 0 for every refresh: the stem "/out/lid" gives
        // "/out/lid_0.stl", then "/out/lid_1.stl".
        for (int32_t i = 0; i < Meshes->GetCount(); ++i)
            AddRow(Stem + "_" + Running() + Dot);
        break;
    case 2:
        for (int32_t i = 0; i < Meshes->GetCount(); ++i) {
            TQGM_MeshTreeMesh* Part = FindPart(Meshes->GetEntry(i));
            const int32_t Number = Part != nullptr ? Part->GetPartNumber() : 0;
            // A part number is used once only. If two parts both have number 7, the first gives
            // "lid_7.stl" and the second, for which insert reports false, "lid_n0.stl". The "n"
            // keeps the fallback numbers apart from real part numbers.
            if (Number > 0 && UsedPartNumbers.insert(Number).second)
                AddRow(Stem + "_" + Format("%d", Number) + Dot);
            else
                AddRow(Stem + "_n" + Running() + Dot);
        }
        break;
    case 3:
    case 4: {
        TFileNameList Names(GetText("DEFAULT_MESHEXPORTFORM_NONAME"));
        if (Type == 3)
            AddRow(Full);
        const std::string ListFolder = FolderWithSeparator(Full);
        for (int32_t i = 0; i < Meshes->GetCount(); ++i) {
            TQGM_MeshTreeMesh* Part = FindPart(Meshes->GetEntry(i));
            if (Part == nullptr)
                continue;
            const std::string Unique = Names.GetUniqueName(Part->Name);
            // Type 3 puts each part under its own name beside the list file, type 4 puts the stem
            // in front: for "/out/set" and a part "lid" that is "/out/lid.stl" or
            // "/out/set_lid.stl".
            AddRow(Type == 3 ? ListFolder + Unique + Dot : Stem + "_" + Unique + Dot);
        }
        break;
    }
    default:
        AddRow(Full);
        break;
    }
}

// Lets the user pick the target file. Nothing changes if the dialog is cancelled; otherwise the
// folder is remembered as the last path, which NormalizeFileName uses for names without a folder,
// and the new text in the edit refreshes the list.
void TNewMeshExportForm::Button_SetFileNameClick()
{
    IMeshExportGUI* Frame = GetSelectedFrame();
    if (Frame == nullptr)
        return;
    // Without the leading dot here, unlike in NormalizeFileName, because setDefaultSuffix and the
    // filter lookup get the bare extension.
    const std::string Extension = GetOutputType() == 3 ? std::string("kestlist") : Frame->GetExtension();
    const TExtensionHandler* X = GlobalExtensionHandler();
    const std::string Filter = X != nullptr ? X->GetExtensionFilter(Extension) : std::string();
    TLocalizedSaveDialog D(this);
    D.setOption(QFileDialog::DontUseNativeDialog, true);
    // The handler's filter text separates description and pattern by '|', whereas Qt wants the
    // pattern in brackets: "Mesh|*.stl" becomes "Mesh (*.stl)". With fewer than two pieces no
    // filter is set.
    const QStringList Parts = Q(Filter).split('|');
    if (Parts.size() >= 2)
        D.setNameFilter(Parts[0] + " (" + Parts[1] + ")");
    D.setDefaultSuffix(Q(Extension));
    D.setOption(QFileDialog::DontConfirmOverwrite, false);
    D.setSizeGripEnabled(true);
    D.selectFile(Edit_FileName->text());
    if (D.exec() != QDialog::Accepted || D.selectedFiles().isEmpty())
        return;
    const std::string Chosen = S(D.selectedFiles().front());
    if (TSettings* Settings = GlobalSettings(); Settings != nullptr && Settings->Paths != nullptr)
        Settings->Paths->SetLastPath("default_openpart", FolderWithSeparator(Chosen));
    Edit_FileName->setText(Q(Chosen));
}

// Runs on every change of the text, typed or set from code. It leaves the text alone, since
// normalising it would disturb the user while typing; the list shows the normalised path instead.
void TNewMeshExportForm::Edit_FileNameChange()
{
    RefreshOutputList();
    RecheckIfNeeded();
}

// Type 3 uses another extension than the rest, so the name is normalised again. The two calls
// after it cover the case that the text stays the same and Edit_FileNameChange therefore doesn't
// run.
void TNewMeshExportForm::ComboBox_OutputTypeChange()
{
    Edit_FileName->setText(Q(NormalizeFileName(S(Edit_FileName->text()))));
    RefreshOutputList();
    RecheckIfNeeded();
}

void TNewMeshExportForm::Button_OKClick()
{
    IMeshExportGUI* Frame = GetSelectedFrame();
    // The state is tested again at the click, as the frame's readiness may have changed without a
    // report through its change callback.
    if (Frame == nullptr || !Frame->IsReady()) {
        Button_OK->setEnabled(false);
        return;
    }
    // Any answer other than yes keeps the dialog open with nothing saved. The count dates from the
    // last refresh of the list, not from this moment.
    if (CheckBox_AlwaysCheckForExistingFiles->isChecked() && ExistingFileCount > 0 &&
        ShowMessageDialog(GetText("DEFAULT_MESHEXPORTFORM_FILEEXISTPROMPT"), pmtConfirmation, pmbYes + pmbNo) != mrYes)
        return;
    Frame->SaveSettings();
    done(QDialog::Accepted);
}

// Returns the text as it stands in the edit, without normalising it; FillExportJobs does that for
// the name it passes to the exporter.
std::string TNewMeshExportForm::GetFileName() const { return S(Edit_FileName->text()); }

// Appends one job for the current choices to Jobs and leaves the starting of it to the caller.
// Without a selected format nothing is added. The meshes come from Meshes, so a repair made in the
// dialog goes into the export, while the test for exactly one entry looks at the input.
void TNewMeshExportForm::FillExportJobs(TQGM_MeshExporterList& Jobs)
{
    IMeshExportGUI* Frame = GetSelectedFrame();
    if (Frame == nullptr)
        return;
    const std::string FileName = NormalizeFileName(S(Edit_FileName->text()));
    if (InputMeshes->GetCount() != 1)
        throw Exception("export error - multiple meshes!");
    std::unique_ptr<TQGM_MeshExporter> Job = Frame->CreateExporter(FileName, Meshes->GetCount() == 1);
    // The job may outlive the dialog: its copy of the container keeps a
    // repaired mesh in the mesh manager until the job is freed.
    auto Uses = std::make_unique<TModuleOptionMeshContainer>();
    Uses->Assign(*Meshes);
    Job->KeptAlive.push_back(std::move(Uses));
    for (int32_t i = 0; i < Meshes->GetCount(); ++i) {
        const TModuleOptionMeshContainerEntry& E = Meshes->GetEntry(i);
        TQGM_MeshManagerEntry* Entry = E.GetMeshManagerEntry();
        Job->Meshes().AddEntry(Entry != nullptr ? Entry->GetMesh() : nullptr, &E.GetMatrix(),
                               E.GetPartUUID().GetAsString());
    }
    Jobs.Add(std::move(Job));
}

// ---- file quality

void TNewMeshExportForm::ResetCheckState()
{
    IssueState = 0;
    DegeneratedFaceCount = 0;
    NonManifoldEdgeCount = 0;
    CheckedAllIntoOne = false;
    CheckedFormatIndex = -1;
}

// Reads the tolerance in millimetres, with comma or point as decimal sign. Text that is no number
// gives 0.001, and the result always lies between 0.0001 and 0.01: "0,05" is read as 0.05 and cut
// to 0.01.
float TNewMeshExportForm::GetTolerance() const
{
    std::string Text = S(Edit_Tolerance->text());
    std::replace(Text.begin(), Text.end(), ',', '.');
    float T = StrToFloatPointDef(Text, 0.001f);
    // Has to come before the clamp: comparisons with NaN are false, so std::clamp would hand it
    // through.
    if (std::isnan(T))
        T = 0.001f;
    return std::clamp(T, 0.0001f, 0.01f);
}

// Checks the working meshes and records the result together with what it was made for. The members
// are written only after the last mesh, so an exception leaves the former result in place, while a
// cancel resets to "not checked". The callers refresh the page afterwards. The tolerance is read
// once at the start; editing it starts no check and takes effect at the next check or repair.
void TNewMeshExportForm::RunIssueCheck()
{
    const int32_t Type = GetOutputType();
    TQGM_DegenerationChecker Checker(GetTolerance());
    TExportProgress Progress(this, GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES"));
    const int32_t N = Meshes->GetCount();
    for (int32_t i = 0; i < N; ++i) {
        // The share of meshes already done: with three meshes the steps are 0, 33 and 66.
        if (!Progress.Step(N > 0 ? 100 * i / N : 0)) {
            ResetCheckState();
            return;
        }
        const TModuleOptionMeshContainerEntry& E = Meshes->GetEntry(i);
        TQGM_MeshManagerEntry* Entry = E.GetMeshManagerEntry();
        if (Entry == nullptr)
            throw Exception("invalid mesh manager entry");
        Checker.AddMesh(*Entry->GetMesh(), &E.GetMatrix());
        if (Type != 0)
            Checker.Reset();
    }
    DegeneratedFaceCount = Checker.GetDegenerateFaceCount();
    NonManifoldEdgeCount = Checker.GetNonManifoldEdgeCount();
    // IssueState is 0 for not checked, 1 for no issues, 2 for issues found and 3 for issues the
    // user chose to ignore. UpdateIssuePage uses it as an index into its text tables.
    IssueState = DegeneratedFaceCount == 0 && NonManifoldEdgeCount == 0 ? 1 : 2;
    // These two values let RecheckIfNeeded decide whether the result still fits the current
    // selection.
    CheckedAllIntoOne = Type == 0;
    CheckedFormatIndex = ComboBox_Format->currentIndex();
}

// Brings the issue page in line with IssueState and the two counts; it changes no state itself, so
// it can be called at any time after the widgets exist. Both tables are indexed by the state and
// must keep its order.
void TNewMeshExportForm::UpdateIssuePage()
{
    static const char* const Feedback[4] = {"DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_NOTCHECKED",
                                            "DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_NOERRORS",
                                            "DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_ERRORS",
                                            "DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FEEDBACK_IGNORED"};
    static const char* const Caption[4] = {
        "DEFAULT_MESHEXPORTFORM_EXPORTISSUES_CHECK", "DEFAULT_MESHEXPORTFORM_EXPORTISSUES_RECHECK",
        "DEFAULT_MESHEXPORTFORM_EXPORTISSUES_IGNORE", "DEFAULT_MESHEXPORTFORM_EXPORTISSUES_CHECK"};
    const int State = std::min<int>(IssueState, 3);
    Label_ExportIssueFeedback->setText(Q(GetText(Feedback[State])));
    Button_IgnoreCheckIssues->setText(Q(GetText(Caption[State])));
    Button_IgnoreCheckIssues->setEnabled(true);
    Button_FixIssues->setEnabled(true);
    // Numbers mean something only after a check, so the fields are greyed out for "not checked"
    // and "ignored".
    const bool Counts = State == 1 || State == 2;
    for (QWidget* W : std::initializer_list<QWidget*>{Label_DegeneratedFaces, Edit_DegeneratedFaces,
                                                      Label_NonManifoldEdges, Edit_NonManifoldEdges})
        W->setEnabled(Counts);
    Edit_DegeneratedFaces->setText(Q(Format("%d", DegeneratedFaceCount)));
    Edit_NonManifoldEdges->setText(Q(Format("%d", NonManifoldEdgeCount)));
    const TPNGWrapper* Icon = State == 1 ? IconYes.get() : (State == 2 ? IconNo.get() : IconNeutral.get());
    PaintBox_ExportIssues->SetImage(PNGWrapperToQImage(Icon));
}

// One button with two roles, following its caption: with issues found (state 2) a click ignores
// them, in the other states it runs the check. A click after ignoring therefore checks again and
// can lead back to state 2.
void TNewMeshExportForm::Button_IgnoreCheckIssuesClick()
{
    if (IssueState == 2)
        IssueState = 3;
    else
        RunIssueCheck();
    UpdateIssuePage();
}

// The check follows the repair so that the page shows what is left in the repaired meshes. After a
// cancelled repair it still runs, on the meshes then in place. If Repair throws, Guarded reports
// it and neither of the other two calls happens.
void TNewMeshExportForm::Button_FixIssuesClick()
{
    Repair();
    RunIssueCheck();
    UpdateIssuePage();
}

// Replaces Meshes by repaired ones. The new container is filled on the side and moved in only when
// complete, so a cancelled or failed repair never leaves a half-repaired set. Output type 0
// repairs all meshes merged into one, the other types repair each entry on its own.
void TNewMeshExportForm::Repair()
{
    if (GlobalMeshManager == nullptr)
        throw Exception("no mesh manager");
    const float Tolerance = GetTolerance();
    TExportProgress Progress(this, GetText("DEFAULT_MESHEXPORTFORM_EXPORTISSUES_FIX"));
    const auto Cancelled = [&Progress] { return Progress.Cancelled(); };
    auto Result = std::make_unique<TModuleOptionMeshContainer>();
    const TMMatrix Identity;
    if (GetOutputType() == 0) {
        TQGM_MeshManagerEntry* Entry =
            RepairMeshesMergedForExport(*Meshes, Tolerance, *GlobalMeshManager, Progress.Handler(), Cancelled);
        if (Entry == nullptr)
            return;
        // The merged mesh belongs to no single part, hence the default TUUID. It is entered with
        // the identity matrix, so the placement of the input meshes has to be contained in its
        // coordinates already.
        Result->AddEntry(TUUID(), Entry, Identity);
        Meshes = std::move(Result);
        MeshesRepaired = true;
        return;
    }
    // Separate repairs need one entry per part, so a mesh merged by an earlier repair is first
    // swapped for the input meshes.
    RestoreMeshes();
    for (int32_t i = 0; i < Meshes->GetCount(); ++i) {
        const TModuleOptionMeshContainerEntry& E = Meshes->GetEntry(i);
        TQGM_MeshManagerEntry* Entry =
            RepairMeshForExport(E, Tolerance, *GlobalMeshManager, Progress.Handler(), Cancelled);
        if (Entry == nullptr)
            return; // the entries repaired so far go with Result
        Result->AddEntry(E.GetPartUUID(), Entry, Identity);
    }
    Meshes = std::move(Result);
    MeshesRepaired = false;
}

// Drops a merged mesh and goes back to the meshes handed in. MeshesRepaired is set only by the
// merged branch of Repair, so meshes repaired one by one are left as they are. The copy is
// complete before Meshes is replaced, so a failure in Assign keeps the old set.
void TNewMeshExportForm::RestoreMeshes()
{
    if (!MeshesRepaired)
        return;
    auto Copy = std::make_unique<TModuleOptionMeshContainer>();
    Copy->Assign(*InputMeshes);
    Meshes = std::move(Copy);
    MeshesRepaired = false;
}

// Keeps the check result in step with output type and format. It is called for every change of the
// file name too, so it compares with the values of the last check first; typing a name alone
// doesn't repeat a completed check.
void TNewMeshExportForm::RecheckIfNeeded()
{
    if (Initialising)
        return;
    const bool AllIntoOne = GetOutputType() == 0;
    // A merged mesh fits only the single-file output. Leaving that type brings the separate meshes
    // back before they are checked.
    if (!AllIntoOne && MeshesRepaired)
        RestoreMeshes();
    // If the last check ran for type 0 with format index 2, choosing index 5 makes it outdated.
    // With automatic checks off the old result is cleared, so it can't be taken for one of the new
    // format.
    if (AllIntoOne != CheckedAllIntoOne || ComboBox_Format->currentIndex() != CheckedFormatIndex) {
        if (CheckBox_AlwaysCheckForExportIssues->isChecked())
            RunIssueCheck();
        else
            ResetCheckState();
        UpdateIssuePage();
    }
}

// Stores the choice at once, whether or not the export goes ahead later. Ticking the box also runs
// a check straight away; unticking it leaves the result on the page.
void TNewMeshExportForm::CheckBox_AlwaysCheckForExportIssuesClick()
{
    SetMeshExportBool("alwayscheckforissues", CheckBox_AlwaysCheckForExportIssues->isChecked());
    if (CheckBox_AlwaysCheckForExportIssues->isChecked() && !Initialising) {
        RunIssueCheck();
        UpdateIssuePage();
    }
}

void TNewMeshExportForm::CheckBox_AlwaysCheckForExistingFilesClick()
{
    if (Initialising)
        return;
    SetMeshExportBool("alwayscheckforexistingfiles", CheckBox_AlwaysCheckForExistingFiles->isChecked());
    // The marks in front of existing files depend on this box, so the list is built again.
    RefreshOutputList();
}

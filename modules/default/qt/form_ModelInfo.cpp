/*
 * Turns one mesh tree into a table of parts with totals. ComputeModelInfo measures the tree and
 * returns finished texts, and Fill copies them into the controls. The constructor builds the
 * widgets, sets headers and captions through ApplyLanguage, then does a first Fill, preselecting
 * the marked parts if there are some. After that, a click on the check box runs the whole
 * computation again, since no result is kept between fills. The dialog ends through its button or
 * when its window loses activation, with a different result code for each.
 */
#include "modules/default/qt/form_ModelInfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/qt/Unit_WidgetHelpers.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "modules/default/qt/form_PlacementDialog.h"

namespace {

// Key is a text key, not a caption: it is looked up in each ApplyLanguage call, while Width is
// applied once in the constructor.
struct TColumn {
    const char* Key;
    int32_t Width;
};
// The order is tied to the indexes ComputeModelInfo writes in TModelInfoRow::Columns: 0 name, 1
// status, 2 to 4 size, 5 volume, 6 area, 7 to 9 faces, edges and nodes. Moving an entry here
// without moving the index there puts values under the wrong header.
const TColumn cColumns[10] = {
    {"FORM_DEFAULT_MODELINFO_PARTCAPTION", 150},  {"FORM_DEFAULT_MODELINFO_STATUSCAPTION", 120},
    {"FORM_DEFAULT_MODELINFO_LENGTHCAPTION", 65}, {"FORM_DEFAULT_MODELINFO_WIDTHCAPTION", 65},
    {"FORM_DEFAULT_MODELINFO_HEIGHTCAPTION", 65}, {"FORM_DEFAULT_MODELINFO_VOLUMECAPTION", 80},
    {"FORM_DEFAULT_MODELINFO_AREACAPTION", 80},   {"FORM_DEFAULT_MODELINFO_FACECAPTION", 70},
    {"FORM_DEFAULT_MODELINFO_EDGECAPTION", 70},   {"FORM_DEFAULT_MODELINFO_NODECAPTION", 70},
};

// Expects V already converted to the display unit; 12.5 with the unit "mm" becomes "12.50 mm".
std::string Value(double V, const std::string& Unit)
{
    return Format("%.2f %s", V, Unit);
}

QString Q(const std::string& S)
{
    return QString::fromStdString(S);
}

} // namespace

// The same OnlySelected flag goes to the box, the totals and the row loop, so that the sums
// describe exactly the parts that are listed. Measures stay in the tree's own units until they are
// formatted; each is divided by its unit factor only inside the call to Value.
TModelInfoData ComputeModelInfo(TQGM_MeshTree& Tree, bool OnlySelected)
{
    TModelInfoData D;
    const std::string L = GetLengthUnitText(), A = GetAreaUnitText(), V = GetVolumeUnitText();
    const TOutbox Box = Tree.GetBoundingBox(OnlySelected, false);
    // K is the axis, and the three groups lie three apart: for y (K = 1) the minimum goes to 1,
    // the maximum to 4 and the size to 7.
    for (int K = 0; K < 3; ++K) {
        D.Box[K] = Value(Box.Min[K] / LengthUnitFactor, L);
        D.Box[3 + K] = Value(Box.Max[K] / LengthUnitFactor, L);
        D.Box[6 + K] = Value((Box.Max[K] - Box.Min[K]) / LengthUnitFactor, L);
    }
    double Area = 0, Volume = 0;
    bool AllOK = true;
    // AllOK comes back beside the sums and decides whether the total volume is shown as a number
    // or as dashes.
    Tree.GetTotalAreaAndVolume(OnlySelected, Area, Volume, AllOK);
    D.Volume = AllOK ? Value(Volume / VolumeUnitFactor, V) : "---";
    D.Area = Value(Area / AreaUnitFactor, A);
    // Each limit is converted to double before subtracting, so the differences and their product
    // are formed in double. The unit factors are left out on purpose: Volume is unconverted too,
    // and the ratio below needs both in the same unit.
    const double BoxVolume = (double(Box.Max[0]) - Box.Min[0]) * (double(Box.Max[1]) - Box.Min[1]) *
                             (double(Box.Max[2]) - Box.Min[2]);
    // A flat or empty box has almost no volume, so it reports 0 instead of dividing by nearly
    // zero. Otherwise a volume of 250 in a box of 10 x 10 x 10 gives 250 / 1000 * 100 = 25
    // percent.
    const double Degree = std::fabs(BoxVolume) < 0.001 ? 0.0 : Volume / BoxVolume * 100.0;
    D.FillingDegree = Value(Degree, GetText("GENERAL_PERCENTAGE"));
    for (int32_t i = 0; i < Tree.GetMeshCount(); ++i) {
        TQGM_MeshTreeMesh* P = Tree.GetMesh(i);
        if (OnlySelected && !P->Selected)
            continue;
        TModelInfoRow R;
        // A plain pointer into the tree: the row is good only as long as the tree keeps this part.
        R.Part = P;
        // Decides both the status text and whether this row shows a volume.
        const bool Closed = P->GetEntry()->IsMeshOK();
        const TOutbox B = P->GetBoundingBox();
        R.Columns[0] = P->Name;
        R.Columns[1] = GetText(Closed ? "FORM_DEFAULT_MODELINFO_MESHISOK" : "FORM_DEFAULT_MODELINFO_MESHISINCORRECT");
        for (int K = 0; K < 3; ++K)
            R.Columns[2 + K] = Value((B.Max[K] - B.Min[K]) / LengthUnitFactor, L);
        // A mesh that fails the check encloses no dependable volume, so dashes stand in for the
        // number; size, area and counts are still given.
        R.Columns[5] = Closed ? Value(P->Volume / VolumeUnitFactor, V) : "---";
        R.Columns[6] = Value(P->Area / AreaUnitFactor, A);
        TQGM_VirtualMesh* M = P->GetMesh();
        R.Columns[7] = Format("%d", M->GetFaceCount());
        R.Columns[8] = Format("%d", M->GetEdgeCount());
        R.Columns[9] = Format("%d", M->GetNodeCount());
        D.Rows.push_back(std::move(R));
    }
    return D;
}

// The order matters: the controls must exist before ApplyLanguage writes their texts, and the
// columns must be set up before Fill adds rows. The tree may be null; the dialog then opens with
// an empty list.
TModelInfoForm::TModelInfoForm(QWidget* Owner, TQGM_MeshTree* Tree) : QDialog(Owner), FMeshTree(Tree)
{
    resize(747, 415);
    setFont(QFont(QStringLiteral("Arial")));
    ListView = MakeNamedWidget<TListView>(this, "ListView");
    ListView->setRootIsDecorated(false);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->header()->setSectionsClickable(false);
    GroupBox_Total = MakeNamedWidget<QGroupBox>(this, "GroupBox_Total");
    Label_X = MakeNamedWidget<QLabel>(GroupBox_Total, "Label_X");
    Label_Y = MakeNamedWidget<QLabel>(GroupBox_Total, "Label_Y");
    Label_Z = MakeNamedWidget<QLabel>(GroupBox_Total, "Label_Z");
    Label_Min = MakeNamedWidget<QLabel>(GroupBox_Total, "Label_Min");
    Label_Max = MakeNamedWidget<QLabel>(GroupBox_Total, "Label_Max");
    Label_Size = MakeNamedWidget<QLabel>(GroupBox_Total, "Label_Size");
    // Same order as TModelInfoData::Box, which lets Fill copy index to index.
    static const char* const BoxNames[9] = {"Edit_MinX", "Edit_MinY", "Edit_MinZ",  "Edit_MaxX", "Edit_MaxY",
                                            "Edit_MaxZ", "Edit_SizeX", "Edit_SizeY", "Edit_SizeZ"};
    for (int i = 0; i < 9; ++i) {
        Edit_Box[i] = MakeNamedWidget<QLineEdit>(GroupBox_Total, BoxNames[i]);
        Edit_Box[i]->setReadOnly(true);
    }
    Label_Volume = MakeNamedWidget<QLabel>(GroupBox_Total, "Label_Volume");
    Edit_Volume = MakeNamedWidget<QLineEdit>(GroupBox_Total, "Edit_Volume");
    Label_Area = MakeNamedWidget<QLabel>(GroupBox_Total, "Label_Area");
    Edit_Area = MakeNamedWidget<QLineEdit>(GroupBox_Total, "Edit_Area");
    Label_FillingDegree = MakeNamedWidget<QLabel>(GroupBox_Total, "Label_FillingDegree");
    Edit_FillingDegree = MakeNamedWidget<QLineEdit>(GroupBox_Total, "Edit_FillingDegree");
    for (QLineEdit* E : {Edit_Volume, Edit_Area, Edit_FillingDegree})
        E->setReadOnly(true);
    CheckBox_OnlySelected = MakeNamedWidget<QCheckBox>(GroupBox_Total, "CheckBox_OnlySelected");
    Button_Close = MakeNamedWidget<QPushButton>(this, "Button_Close");
    Button_Close->setMinimumSize(210, 62);
    GroupBox_Export = MakeNamedWidget<QGroupBox>(this, "GroupBox_Export");
    Button_Export = MakeNamedWidget<QPushButton>(GroupBox_Export, "Button_Export");
    ComboBox_MoveTable = MakeNamedWidget<QComboBox>(GroupBox_Export, "ComboBox_MoveTable");
    CheckBox_ExportOnlyFileNames = MakeNamedWidget<QCheckBox>(GroupBox_Export, "CheckBox_ExportOnlyFileNames");

    for (QLabel* Lb : {Label_Min, Label_Max, Label_Size})
        Lb->setAlignment(Qt::AlignCenter);
    auto* Grid = new QGridLayout(GroupBox_Total);
    Grid->addWidget(Label_Min, 0, 1);
    Grid->addWidget(Label_Max, 0, 2);
    Grid->addWidget(Label_Size, 0, 3);
    QLabel* Rows[3] = {Label_X, Label_Y, Label_Z};
    // Edit_Box runs through the axes first, but the grid has one row per axis, hence C * 3 + R:
    // the y size (R = 1, C = 2) is index 7 and lands in grid row 2, column 3. Row 0 and column 0
    // hold the captions.
    for (int R = 0; R < 3; ++R) {
        Grid->addWidget(Rows[R], R + 1, 0);
        for (int C = 0; C < 3; ++C)
            Grid->addWidget(Edit_Box[C * 3 + R], R + 1, C + 1);
    }
    Grid->addWidget(Label_Volume, 0, 4);
    Grid->addWidget(Edit_Volume, 0, 5);
    Grid->addWidget(Label_Area, 1, 4);
    Grid->addWidget(Edit_Area, 1, 5);
    Grid->addWidget(Label_FillingDegree, 2, 4);
    Grid->addWidget(Edit_FillingDegree, 2, 5);
    Grid->addWidget(CheckBox_OnlySelected, 3, 4, 1, 2);
    auto* ExportRow = new QHBoxLayout(GroupBox_Export);
    ExportRow->addWidget(Button_Export);
    ExportRow->addWidget(ComboBox_MoveTable);
    ExportRow->addWidget(CheckBox_ExportOnlyFileNames);
    auto* Bottom = new QHBoxLayout;
    Bottom->addWidget(GroupBox_Export, 1);
    Bottom->addWidget(Button_Close);
    auto* Main = new QVBoxLayout(this);
    Main->addWidget(ListView, 1);
    Main->addWidget(GroupBox_Total);
    Main->addLayout(Bottom);

    // The clicked signal comes from the user only, so the setChecked call further down does not
    // start a fill of its own.
    connect(CheckBox_OnlySelected, &QCheckBox::clicked, this, [this] { CheckBox_OnlySelectedClick(); });
    connect(Button_Close, &QPushButton::clicked, this, [this] { Button_CloseClick(); });
    connect(Button_Export, &QPushButton::clicked, this, [this] { Button_ExportClick(); });

    // The defaults are registered before the group is loaded. Without a configuration handler the
    // step is skipped and the dialog still works.
    if (TConfigHandler* C = GlobalConfigHandler()) {
        C->RegisterSettingDefault("modelinfo", "modelinfo_exportonlyfilenames", "0");
        C->RegisterSettingDefault("modelinfo", "modelinfo_baserow", "1");
        C->RegisterSettingDefault("modelinfo", "modelinfo_basecolumn", "1");
        C->LoadSettingGroup("modelinfo");
    }
    // Nothing of this program uses the export they offer.
    Button_Export->hide();
    ComboBox_MoveTable->hide();
    CheckBox_ExportOnlyFileNames->hide();
    FBaseRow = std::clamp(1, 1, 10);
    FBaseColumn = std::clamp(1, 1, 10);

    ListView->clear();
    ListView->setColumnCount(10);
    for (int i = 0; i < 10; ++i)
        ListView->setColumnWidth(i, cColumns[i].Width);
    // The name column is the one that sizes itself, with its table width of 150 as the lower
    // limit.
    ListView->SetColumnAutoSize(0, true);
    ListView->SetColumnMinWidth(0, cColumns[0].Width);
    ApplyLanguage();
    AutoSizeListViewColumns(ListView);

    // With marked parts the dialog opens restricted to them; with none, or without a tree, it
    // starts unrestricted. The box and the Fill argument take the same value so that they agree
    // from the start.
    const bool Marked = FMeshTree && FMeshTree->GetSelectedCount() > 0;
    CheckBox_OnlySelected->setChecked(Marked);
    Fill(Marked);
    setMinimumSize(700, 350);
    setSizeGripEnabled(true);
}

// Can be called again after a change of language, since it replaces texts and adds no widgets. The
// status words and units inside the rows and totals are not touched here; they get the new
// language at the next Fill.
void TModelInfoForm::ApplyLanguage()
{
    setWindowTitle(LangText("FORM_DEFAULT_MODELINFO_CAPTION"));
    QStringList Headers;
    for (const TColumn& C : cColumns)
        Headers << LangText(C.Key);
    ListView->setHeaderLabels(Headers);
    GroupBox_Total->setTitle(LangText("FORM_DEFAULT_MODELINFO_TOTAL"));
    Label_X->setText(LangTextColon("GENERAL_X"));
    Label_Y->setText(LangTextColon("GENERAL_Y"));
    Label_Z->setText(LangTextColon("GENERAL_Z"));
    Label_Min->setText(LangText("FORM_DEFAULT_MODELINFO_MINIMUM"));
    Label_Max->setText(LangText("FORM_DEFAULT_MODELINFO_MAXIMUM"));
    Label_Size->setText(LangText("FORM_DEFAULT_MODELINFO_SIZE"));
    Label_Area->setText(LangText("FORM_DEFAULT_MODELINFO_AREA"));
    Label_Volume->setText(LangText("FORM_DEFAULT_MODELINFO_VOLUME"));
    Label_FillingDegree->setText(LangText("FORM_DEFAULT_MODELINFO_FILLINGDEGREE"));
    Button_Close->setText(LangText("GENERAL_CLOSE"));
    CheckBox_OnlySelected->setText(LangText("FORM_DEFAULT_MODELINFO_SELECTEDPARTS"));
    GroupBox_Export->setTitle(LangText("FORM_DEFAULT_MODELINFO_EXPORT"));
    Button_Export->setText(LangText("FORM_DEFAULT_MODELINFO_EXPORT"));
    CheckBox_ExportOnlyFileNames->setText(LangText("FORM_DEFAULT_MODELINFO_EXPORTONLYFILENAMES"));
    // Emptied first, or a second call would append another hundred entries.
    ComboBox_MoveTable->clear();
    const std::string Cell = GetText("FORM_DEFAULT_MODELINFO_CELL");
    // Letters outside, numbers inside, ten per letter: C4 gets index 2 * 10 + 3 = 23. The
    // setCurrentIndex call after the loop relies on this order.
    for (char Column = 'A'; Column <= 'J'; ++Column)
        for (int32_t Row = 1; Row <= 10; ++Row) {
            std::string Text;
            // The pattern comes from the language texts and may not accept these two arguments;
            // the entry then falls back to the plain form, such as "C4".
            if (!TryFormat(Text, Cell, std::string(1, Column), Row))
                Text = std::string(1, Column) + Format("%d", Row);
            ComboBox_MoveTable->addItem(Q(Text));
        }
    ComboBox_MoveTable->setCurrentIndex((FBaseColumn - 1) * 10 + (FBaseRow - 1));
}

// The old rows go first, so repeated calls do not pile up. Without a tree it stops there, and the
// total fields keep what they showed.
void TModelInfoForm::Fill(bool OnlySelected)
{
    ListView->clear();
    if (!FMeshTree)
        return;
    const TModelInfoData D = ComputeModelInfo(*FMeshTree, OnlySelected);
    for (int i = 0; i < 9; ++i)
        Edit_Box[i]->setText(Q(D.Box[i]));
    Edit_Volume->setText(Q(D.Volume));
    Edit_Area->setText(Q(D.Area));
    Edit_FillingDegree->setText(Q(D.FillingDegree));
    for (const TModelInfoRow& R : D.Rows) {
        // Constructing the item with the list as parent appends it and hands over ownership, so
        // clear() deletes it later.
        auto* Item = new QTreeWidgetItem(ListView);
        for (int C = 0; C < 10; ++C)
            Item->setText(C, Q(R.Columns[C]));
        // Ties the row to its part under the user role as an untyped pointer; a reader must cast
        // it back to TQGM_MeshTreeMesh*. The item does not own the part.
        Item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(R.Part)));
    }
}

void TModelInfoForm::CheckBox_OnlySelectedClick()
{
    Fill(CheckBox_OnlySelected->isChecked());
}

// Result 1 means closed by the button; changeEvent uses 2 for a lost activation.
void TModelInfoForm::Button_CloseClick()
{
    done(1);
}

// The base class handles the event first; everything but a change of window activation ends there.
void TModelInfoForm::changeEvent(QEvent* Event)
{
    QDialog::changeEvent(Event);
    if (Event->type() != QEvent::ActivationChange)
        return;
    // The dialog closes only after it has been active once, so an activation change while it is
    // still opening cannot end it. The visibility test keeps done from running again when hiding
    // the dialog itself takes the activation away.
    if (isActiveWindow())
        FWasActive = true;
    else if (FWasActive && isVisible())
        done(2);
}

/*
 * Provides the option frames for exporting slice files, with a common base for the file name and
 * one frame per format. SetSliceFile proposes a name from the slice file, and for SLI and CLI also
 * units that fit its box; user edits then report through OnChange, and IsReady tells whether the
 * input can be used. LocalizeFrame sets the texts and fills the combo boxes, so it has to run
 * before CreateExporter reads a choice from them. CreateExporter opens the output file, wraps the
 * format's writer in the safe exporter and then saves the settings. The frames share one settings
 * group, with keys prefixed by format.
 */
#include "slice/formats/qt/frame_SliceExport.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_ExtensionHandler.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_FileDialogs.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_SafeFileWriter.h"
#include "slice/formats/Unit_QGS_SLCFile.h"
#include "slice/formats/Unit_QGS_SSLFile.h"
#include "slice/formats/Unit_QGS_SliceExporter_CLI.h"
#include "slice/model/Unit_QGS_SLIFile.h"
#include "slice/model/Unit_QGS_SafeSliceExporter.h"
#include "slice/model/Unit_QGS_SliceFile_ExportPreparation.h"
#include "slice/model/Unit_QGS_USFFile.h"

namespace {

const char* const Group = "sliceexport";

QString Q(const std::string& S)
{
    return QString::fromStdString(S);
}

std::string S(const QString& T)
{
    return T.toStdString();
}

// Dereferences the global handler, which therefore has to exist before a frame is constructed.
TConfigHandler& Config()
{
    return *GlobalConfigHandler();
}

QLabel* NewLabel(QWidget* Parent, const char* Name, int X, int Y, int W)
{
    auto* l = new QLabel(Parent);
    l->setObjectName(Name);
    l->setGeometry(X, Y, W, 21);
    return l;
}

QLineEdit* NewEdit(QWidget* Parent, const char* Name, int X, int Y, int W, bool ReadOnly)
{
    auto* e = new QLineEdit(Parent);
    e->setObjectName(Name);
    e->setGeometry(X, Y, W, 21);
    e->setReadOnly(ReadOnly);
    return e;
}

QComboBox* NewCombo(QWidget* Parent, const char* Name, int X, int Y, int W, bool Editable)
{
    auto* c = new QComboBox(Parent);
    c->setObjectName(Name);
    c->setGeometry(X, Y, W, 21);
    c->setEditable(Editable);
    return c;
}

// The writer writes through a write-behind stream in front of the safe file.
template <typename TMake>
std::unique_ptr<TQGS_SliceExporter> Safe(std::unique_ptr<TSafeFileStream> AStream, TMake&& AMake)
{
    // AStream is moved into the wrapper, which supplies the stream that AMake builds its writer
    // on. The callers' lambdas capture locals by reference.
    return std::make_unique<TQGS_SafeSliceExporter>(
        std::move(AStream), [&](TStream* S) -> std::unique_ptr<TQGS_SliceExporter> { return AMake(S); });
}

} // namespace

// Handed out by reference so that a caller can assign a function. While one is set,
// Button_ChangeFileNameClick calls it in place of the save dialog.
TSliceExportSaveDialogHook& SliceExportSaveDialogHook()
{
    static TSliceExportSaveDialogHook Hook;
    return Hook;
}

// ---- common ----

TSliceExportFrameBase::TSliceExportFrameBase(QWidget* AOwner, const std::string& AExtension, bool AKeepsSliceFile)
    : QFrame(AOwner), Extension(AExtension), KeepsSliceFile(AKeepsSliceFile)
{
    resize(533, 301);
    Label_FileName = NewLabel(this, "Label_FileName", 8, 8, 120);
    Edit_FileName = NewEdit(this, "Edit_FileName", 136, 8, 350, false);
    Button_ChangeFileName = new QPushButton("...", this);
    Button_ChangeFileName->setObjectName("Button_ChangeFileName");
    Button_ChangeFileName->setGeometry(492, 8, 33, 21);
    // textChanged also fires when code sets the text, so a name proposed by SetSliceFile or picked
    // in the dialog reaches OnChange as a typed one does.
    connect(Edit_FileName, &QLineEdit::textChanged, this, [this] { Edit_FileNameChange(); });
    connect(Button_ChangeFileName, &QPushButton::clicked, this, [this] { Button_ChangeFileNameClick(); });
}

std::string TSliceExportFrameBase::GetFileName()
{
    return S(Edit_FileName->text());
}

bool TSliceExportFrameBase::IsReady()
{
    return !Edit_FileName->text().isEmpty();
}

void TSliceExportFrameBase::CallOnChange(QObject* ASender)
{
    if (OnChange) {
        OnChange(ASender);
    }
}

void TSliceExportFrameBase::SetSliceFile(TQGS_SliceFile_ExportPreparation* ASliceFile)
{
    // Without a slice file, or with one that has no name, the edit becomes empty and IsReady is
    // false.
    std::string name = ASliceFile != nullptr ? ASliceFile->FileName : std::string();
    if (!name.empty()) {
        const size_t folder = name.find_last_of("/\\");
        const size_t dot = name.rfind('.');
        // A dot counts as the start of an extension only after the last folder separator. For the
        // sli frame "part.cli" becomes "part.sli", while "C:/v1.2/part" keeps its folder and
        // becomes "C:/v1.2/part.sli".
        if (dot != std::string::npos && (folder == std::string::npos || dot > folder)) {
            name.resize(dot);
        }
        name += "." + Extension;
    }
    Edit_FileName->setText(Q(name));
    // Frames that keep the pointer use the slice file later, so it has to stay alive as long as
    // they do. The USF frame needs just the name.
    if (KeepsSliceFile) {
        SliceFile = ASliceFile;
    }
}

void TSliceExportFrameBase::Edit_FileNameChange()
{
    CallOnChange(this);
}

void TSliceExportFrameBase::Button_ChangeFileNameClick()
{
    const TExtensionHandler* x = GlobalExtensionHandler();
    const std::string filter = x != nullptr ? x->GetExtensionFilter(Extension) : std::string();
    std::string name = GetFileName();
    bool confirmed = false;
    // The hook gets the filter and the present name, may change the name in place, and returns
    // whether it was confirmed.
    if (SliceExportSaveDialogHook()) {
        confirmed = SliceExportSaveDialogHook()(filter, name);
    } else {
        TLocalizedSaveDialog d(this);
        // The filter comes as text and pattern split by '|', but Qt wants the pattern in brackets:
        // "A|*.sli" becomes "A (*.sli)". With fewer than two parts no name filter is set.
        const QStringList parts = Q(filter).split('|');
        if (parts.size() >= 2) {
            d.setNameFilter(parts[0] + " (" + parts[1] + ")");
        }
        // Qt appends this when the user types a name without an extension.
        d.setDefaultSuffix(Q(Extension));
        d.selectFile(Q(name));
        if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()) {
            name = S(d.selectedFiles().front());
            confirmed = true;
        }
    }
    if (confirmed) {
        Edit_FileName->setText(Q(name));
    }
    // Runs after a cancelled dialog as well. After a new name it is the second notice, as the text
    // change has already sent one.
    CallOnChange(nullptr);
}

std::unique_ptr<TSafeFileStream> TSliceExportFrameBase::OpenOutput(int32_t ALayerCount)
{
    // Tested before the stream is made, so a bad count does not get as far as the output file.
    if (ALayerCount <= 0) {
        throw Exception("invalid layer count");
    }
    return std::make_unique<TSafeFileStream>(GetFileName());
}

// ---- SLI and CLI ----

TCLISLIExportFrameBase::TCLISLIExportFrameBase(QWidget* AOwner, const std::string& AExtension,
                                               const std::string& AFormat)
    : TSliceExportFrameBase(AOwner, AExtension, true), FFormat(AFormat)
{
    Label_Units = NewLabel(this, "Label_Units", 8, 40, 120);
    ComboBox_Units = NewCombo(this, "ComboBox_Units", 136, 40, 120, true);
    Label_mm1 = NewLabel(this, "Label_mm1", 262, 40, 40);
    Label_Outbox = NewLabel(this, "Label_Outbox", 8, 72, 120);
    Edit_OutboxMin = NewEdit(this, "Edit_OutboxMin", 136, 72, 150, true);
    Label_Times1 = NewLabel(this, "Label_Times1", 292, 72, 12);
    Label_Times1->setText("x");
    Edit_OutboxMax = NewEdit(this, "Edit_OutboxMax", 308, 72, 150, true);
    Label_mm2 = NewLabel(this, "Label_mm2", 464, 72, 40);
    Label_MaxOutbox = NewLabel(this, "Label_MaxOutbox", 8, 100, 120);
    Edit_MaxOutboxMin = NewEdit(this, "Edit_MaxOutboxMin", 136, 100, 150, true);
    Label_Times2 = NewLabel(this, "Label_Times2", 292, 100, 12);
    Label_Times2->setText("x");
    Edit_MaxOutboxMax = NewEdit(this, "Edit_MaxOutboxMax", 308, 100, 150, true);
    Label_mm3 = NewLabel(this, "Label_mm3", 464, 100, 40);
    CheckBox_TranslatePartToOriginXY = new QCheckBox(this);
    CheckBox_TranslatePartToOriginXY->setObjectName("CheckBox_TranslatePartToOriginXY");
    CheckBox_TranslatePartToOriginXY->setGeometry(136, 130, 380, 21);

    // Both warning panels take the same place and start hidden; UpdateOutboxDisplay shows at most
    // one of them.
    auto panel = [this](const char* Name, QPlainTextEdit*& Memo, const char* MemoName, QPushButton*& Button,
                        const char* ButtonName) {
        auto* p = new QFrame(this);
        p->setObjectName(Name);
        p->setGeometry(8, 160, 517, 133);
        Memo = new QPlainTextEdit(p);
        Memo->setObjectName(MemoName);
        Memo->setReadOnly(true);
        Memo->setGeometry(0, 0, 517, 96);
        Button = new QPushButton(p);
        Button->setObjectName(ButtonName);
        Button->setGeometry(362, 104, 155, 25);
        p->hide();
        return p;
    };
    Panel_PartsAreInNegativeSpace = panel("Panel_PartsAreInNegativeSpace", Memo_PartsInNegativeSpace,
                                          "Memo_PartsInNegativeSpace", Button_FixNegativeSpaceProblem,
                                          "Button_FixNegativeSpaceProblem");
    Panel_PartsOutOfBounds = panel("Panel_PartsOutOfBounds", Memo_PartsOutOfBounds, "Memo_PartsOutOfBounds",
                                   Button_FixPartsOutOfBounds, "Button_FixPartsOutOfBounds");

    // The box is editable, so typing and choosing both arrive here. FUpdating mutes the signal
    // while code refills the list or sets the text.
    connect(ComboBox_Units, &QComboBox::currentTextChanged, this, [this] {
        if (!FUpdating) ComboBox_UnitsChange();
    });
    // clicked is not sent when code calls setChecked, which is why the fix button runs the handler
    // itself.
    connect(CheckBox_TranslatePartToOriginXY, &QCheckBox::clicked, this,
            [this] { CheckBox_TranslatePartToOriginXYClick(); });
    connect(Button_FixNegativeSpaceProblem, &QPushButton::clicked, this,
            [this] { Button_FixNegativeSpaceProblemClick(); });
    connect(Button_FixPartsOutOfBounds, &QPushButton::clicked, this, [this] { Button_FixPartsOutOfBoundsClick(); });
    Config().LoadSettingGroup(Group);
}

std::string TCLISLIExportFrameBase::GetDescription()
{
    // The format name is part of the text key: "SLI" gives the key ending in
    // NEWEXPORT_SLI_DESCRIPTION.
    return GetText("FORM_SLICECOMMANDER_NEWEXPORT_" + FFormat + "_DESCRIPTION");
}

void TCLISLIExportFrameBase::LocalizeFrame()
{
    Label_FileName->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_FILENAME")));
    Label_Outbox->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_CLISLI_OUTBOX")));
    Label_MaxOutbox->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_CLISLI_MAXOUTBOX")));
    Label_Units->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_CLISLI_UNITS")));
    CheckBox_TranslatePartToOriginXY->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_CLISLI_TRANSLATETOORIGIN")));
    Button_FixNegativeSpaceProblem->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_CLISLI_FIXPROBLEM")));
    Button_FixPartsOutOfBounds->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_CLISLI_FIXPROBLEM")));
    Memo_PartsInNegativeSpace->setPlainText(
        Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_" + FFormat + "_PARTSINNEGATIVEXYSPACE")));
    Memo_PartsOutOfBounds->setPlainText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_" + FFormat + "_PARTSOUTOFBOUNDS")));
    // Clearing the list also empties the edit line, so the user's entry is saved here and put back
    // after the refill.
    const QString unitText = ComboBox_Units->currentText();
    FUpdating = true;
    ComboBox_Units->clear();
    // The presets are in mm and shown in the display unit; with a factor of 1 the first one reads
    // "0.0050".
    for (float v : {0.005f, 0.01f, 0.015f, 0.02f, 0.05f, 0.1f})
        ComboBox_Units->addItem(Q(::Format("%.4f", v / LengthUnitFactor)));
    // No preset is left selected. This also empties the edit line, so the saved text has to follow
    // it.
    ComboBox_Units->setCurrentIndex(-1);
    ComboBox_Units->setEditText(unitText);
    FUpdating = false;
    const QString unit = Q(GetLengthUnitText());
    Label_mm1->setText(unit);
    Label_mm2->setText(unit);
    Label_mm3->setText(unit);
}

float TCLISLIExportFrameBase::GetUnits() const
{
    // Gives the size of one step in mm. Text that is no number gives 0, which IsReady and
    // CreateExporter refuse.
    return StrToFloatPointDef(S(ComboBox_Units->currentText()), 0.0f) * LengthUnitFactor;
}

bool TCLISLIExportFrameBase::OutOfBounds(float AUnits) const
{
    // Coordinates are counted in steps: 100 mm at 0.005 mm is about 20000. AUnits must be above 0,
    // which both callers test first, and Box must be current.
    const double u = AUnits;
    return Box.Max.x / u > MaxSteps || Box.Max.y / u > MaxSteps || Box.Max.z / u > MaxSteps;
}

// Refreshes Box, the fields and the warnings together. IsReady and OutOfBounds work on Box, so
// this has to run after a change of slice file, units or the origin option.
void TCLISLIExportFrameBase::UpdateOutboxDisplay()
{
    // Starts from a default box so that no values of an earlier slice file remain when there is
    // none now.
    Box = TOutbox{};
    if (SliceFile != nullptr) {
        SliceFile->GetOutbox(Box);
    }
    // Shows the box as it will be after the shift from GetTranslation: x from 10 to 60 becomes 0
    // to 50. Height is left alone there too, so z is not touched.
    if (CheckBox_TranslatePartToOriginXY->isChecked()) {
        Box.Max.x -= Box.Min.x;
        Box.Min.x = 0;
        Box.Max.y -= Box.Min.y;
        Box.Min.y = 0;
    }
    const bool negative = Box.Min.x < 0 || Box.Min.y < 0;
    Panel_PartsAreInNegativeSpace->setVisible(negative);
    const float f = LengthUnitFactor;
    Edit_OutboxMin->setText(Q(::Format("(%.3f, %.3f)", Box.Min.x / f, Box.Min.y / f)));
    Edit_OutboxMax->setText(Q(::Format("(%.3f, %.3f)", Box.Max.x / f, Box.Max.y / f)));
    // Without usable units there is no limit to show or test, hence the dashes and the hidden
    // panel.
    const float u = GetUnits();
    if (u > 0) {
        // The largest coordinate that fits, turned from mm into the display unit; the product is
        // taken in double.
        const double m = static_cast<double>(u) * MaxSteps / f;
        Edit_MaxOutboxMin->setText(Q(::Format("(%.3f, %.3f)", 0.0, 0.0)));
        Edit_MaxOutboxMax->setText(Q(::Format("(%.3f, %.3f)", m, m)));
        // Negative space is reported first; the bounds warning appears once that is solved.
        Panel_PartsOutOfBounds->setVisible(!negative && OutOfBounds(u));
    } else {
        Edit_MaxOutboxMin->setText("---");
        Edit_MaxOutboxMax->setText("---");
        Panel_PartsOutOfBounds->setVisible(false);
    }
}

// Proposes a step size from the largest extent of the slice file. It sets the text silently, so
// callers run UpdateOutboxDisplay afterwards.
void TCLISLIExportFrameBase::AutoSelectUnits()
{
    if (SliceFile == nullptr) {
        return;
    }
    TOutbox b;
    SliceFile->GetOutbox(b);
    float m = 1.0f;
    const bool toOrigin = CheckBox_TranslatePartToOriginXY->isChecked();
    for (int a = 0; a < 3; ++a) {
        // After a shift to the origin the size of the box counts, otherwise the distance of its
        // farthest side from zero.
        if (toOrigin) {
            m = std::max(m, b.Max[a] - b.Min[a]);
        } else {
            m = std::max({m, std::fabs(b.Min[a]), std::fabs(b.Max[a])});
        }
    }
    float u;
    // Each limit is 65000 steps of its unit: 325 / 0.005 and 6500 / 0.1 both give 65000. Above
    // that the unit is computed in thousandths: 7000 / 65 is 107.7, rounded to 108, so 0.108 mm
    // and about 64800 steps.
    if (m < 325) u = 0.005f;
    else if (m < 650) u = 0.01f;
    else if (m < 975) u = 0.015f;
    else if (m < 1300) u = 0.02f;
    else if (m < 3250) u = 0.05f;
    else if (m < 6500) u = 0.1f;
    else u = static_cast<float>(PascalRound(m / 65.0)) / 1000.0f;
    FUpdating = true;
    ComboBox_Units->setEditText(Q(::Format("%.4f", u / LengthUnitFactor)));
    FUpdating = false;
}

bool TCLISLIExportFrameBase::IsReady()
{
    const float u = GetUnits();
    // The test for u above 0 stands before OutOfBounds, which divides by it.
    return TSliceExportFrameBase::IsReady() && Box.Min.x >= 0 && Box.Min.y >= 0 && u > 0 && !OutOfBounds(u);
}

void TCLISLIExportFrameBase::SetSliceFile(TQGS_SliceFile_ExportPreparation* ASliceFile)
{
    // The order matters: the base stores the slice file, AutoSelectUnits measures it, and the
    // display then needs both the file and the units.
    TSliceExportFrameBase::SetSliceFile(ASliceFile);
    AutoSelectUnits();
    UpdateOutboxDisplay();
}

void TCLISLIExportFrameBase::GetTranslation(TVector3f& AVector)
{
    // Otherwise AVector is left as it came, so the caller has to preset it. A box minimum of (10,
    // -5) gives a shift of (-10, 5); z is not written.
    if (SliceFile != nullptr && CheckBox_TranslatePartToOriginXY->isChecked()) {
        TOutbox b;
        SliceFile->GetOutbox(b);
        AVector.x = -b.Min.x;
        AVector.y = -b.Min.y;
    }
}

void TCLISLIExportFrameBase::ComboBox_UnitsChange()
{
    UpdateOutboxDisplay();
    CallOnChange(this);
}

void TCLISLIExportFrameBase::CheckBox_TranslatePartToOriginXYClick()
{
    UpdateOutboxDisplay();
    CallOnChange(nullptr);
}

void TCLISLIExportFrameBase::Button_FixNegativeSpaceProblemClick()
{
    // setChecked sends no clicked signal, so the handler is called by hand to refresh the box and
    // notify the listener.
    CheckBox_TranslatePartToOriginXY->setChecked(true);
    CheckBox_TranslatePartToOriginXYClick();
}

void TCLISLIExportFrameBase::Button_FixPartsOutOfBoundsClick()
{
    // The new units are written while the change signal is muted, hence the explicit refresh and
    // notice after it.
    AutoSelectUnits();
    UpdateOutboxDisplay();
    CallOnChange(nullptr);
}

// The lower-case name becomes the file extension, the upper-case one goes into the text keys.
TSLIExportFrame::TSLIExportFrame(QWidget* AOwner) : TCLISLIExportFrameBase(AOwner, "sli", "SLI") {}

int32_t TSLIExportFrame::GetFormatID()
{
    return SLICEEXPORT_FORMAT_SLI;
}

std::unique_ptr<TQGS_SliceExporter> TSLIExportFrame::CreateExporter(int32_t ALayerCount, float /*ALayerThickness*/)
{
    if (SliceFile == nullptr) {
        throw Exception("no slicefile found");
    }
    if (ALayerCount <= 0) {
        throw Exception("invalid layer count");
    }
    const float u = GetUnits();
    // Written as a negation so that a value that is not a number is refused too.
    if (!(u > 0)) {
        throw Exception("invalid units");
    }
    // Opened after the checks, so that refused input does not touch the output file.
    auto stream = OpenOutput(ALayerCount);
    auto e = Safe(std::move(stream), [&](TStream* S) {
        return std::make_unique<TQGS_SliceExporter_SLI>(S, false, ALayerCount, u);
    });
    // Reached once the exporter exists; an exception above leaves the settings unsaved.
    Config().SaveSettingGroup(Group);
    return e;
}

TCLIExportFrame::TCLIExportFrame(QWidget* AOwner) : TCLISLIExportFrameBase(AOwner, "cli", "CLI") {}

int32_t TCLIExportFrame::GetFormatID()
{
    return SLICEEXPORT_FORMAT_CLI;
}

std::unique_ptr<TQGS_SliceExporter> TCLIExportFrame::CreateExporter(int32_t ALayerCount, float /*ALayerThickness*/)
{
    // Unlike the SLI frame, this one does not ask for a slice file here.
    if (ALayerCount <= 0) {
        throw Exception("invalid layer count");
    }
    const float u = GetUnits();
    if (!(u > 0)) {
        throw Exception("invalid units");
    }
    auto stream = OpenOutput(ALayerCount);
    auto e = Safe(std::move(stream), [&](TStream* S) {
        return std::make_unique<TQGS_SliceExporter_CLI>(S, false, ALayerCount, u);
    });
    Config().SaveSettingGroup(Group);
    return e;
}

// ---- USF ----

TUSFExportFrame::TUSFExportFrame(QWidget* AOwner) : TSliceExportFrameBase(AOwner, "usf", false)
{
    Config().LoadSettingGroup(Group);
}

void TUSFExportFrame::LocalizeFrame()
{
    Label_FileName->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_FILENAME")));
}

int32_t TUSFExportFrame::GetFormatID()
{
    return SLICEEXPORT_FORMAT_USF;
}

std::string TUSFExportFrame::GetDescription()
{
    return GetText("FORM_SLICECOMMANDER_NEWEXPORT_USF_DESCRIPTION");
}

std::unique_ptr<TQGS_SliceExporter> TUSFExportFrame::CreateExporter(int32_t ALayerCount, float /*ALayerThickness*/)
{
    auto stream = OpenOutput(ALayerCount);
    auto e = Safe(std::move(stream), [&](TStream* S) {
        // There is no units field on this frame; a fixed 0.001 goes where the SLI and CLI writers
        // get their units.
        return std::make_unique<TQGS_SliceExporter_USF>(S, false, ALayerCount, 0.001f);
    });
    Config().SaveSettingGroup(Group);
    return e;
}

// ---- SLC ----

TSLCExportFrame::TSLCExportFrame(QWidget* AOwner) : TSliceExportFrameBase(AOwner, "slc", true)
{
    Label_Units = NewLabel(this, "Label_Units", 8, 40, 120);
    ComboBox_Units = NewCombo(this, "ComboBox_Units", 136, 40, 120, false);
    Label_SLCType = NewLabel(this, "Label_SLCType", 8, 72, 120);
    ComboBox_SLCType = NewCombo(this, "ComboBox_SLCType", 136, 72, 120, false);
    // Filling an empty combo box selects its first item and sends this signal. Without the
    // FLocalizing test, LocalizeFrame would overwrite the stored choice with 0 before reading it.
    connect(ComboBox_Units, &QComboBox::currentIndexChanged, this, [this] {
        if (!FLocalizing) ComboBox_UnitsChange();
    });
    connect(ComboBox_SLCType, &QComboBox::currentIndexChanged, this, [this] {
        if (!FLocalizing) ComboBox_SLCTypeChange();
    });
    // The defaults are registered before the group is loaded. The units default follows the
    // display unit: length unit 2 gives "1", the inch entry of the list.
    Config().RegisterSettingDefault(Group, "slc_type", "0");
    Config().RegisterSettingDefault(Group, "slc_units", LengthUnit == 2 ? "1" : "0");
    Config().LoadSettingGroup(Group);
}

void TSLCExportFrame::LocalizeFrame()
{
    FLocalizing = true;
    Label_FileName->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_FILENAME")));
    Label_Units->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_SLC_UNITS")));
    Label_SLCType->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_SLC_TYPE")));
    // The item order is part of the stored settings: the index is saved, and CreateExporter
    // derives the format's values from it.
    ComboBox_Units->clear();
    ComboBox_Units->addItem(Q(GetText("GENERAL_MM")));
    ComboBox_Units->addItem(Q(GetText("GENERAL_INCH")));
    ComboBox_SLCType->clear();
    ComboBox_SLCType->addItem(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_SLCTYPE_PART")));
    ComboBox_SLCType->addItem(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_SLCTYPE_SUPPORT")));
    ComboBox_SLCType->addItem(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_SLCTYPE_WEB")));
    const int32_t units = Config().GetIntegerSettingDef(Group, "slc_units", 0);
    // A stored units index outside the list leaves nothing selected, which CreateExporter takes as
    // mm. An unknown type below falls back to the first entry.
    ComboBox_Units->setCurrentIndex(units >= 0 && units < ComboBox_Units->count() ? units : -1);
    const int32_t type = Config().GetIntegerSettingDef(Group, "slc_type", 0);
    ComboBox_SLCType->setCurrentIndex(type >= 0 && type < ComboBox_SLCType->count() ? type : 0);
    FLocalizing = false;
}

int32_t TSLCExportFrame::GetFormatID()
{
    return SLICEEXPORT_FORMAT_SLC;
}

std::string TSLCExportFrame::GetDescription()
{
    return GetText("FORM_SLICECOMMANDER_NEWEXPORT_SLC_DESCRIPTION");
}

void TSLCExportFrame::ComboBox_UnitsChange()
{
    // An index of -1 means no selection, as after clear, and is not stored.
    if (ComboBox_Units->currentIndex() >= 0) {
        Config().SetIntegerSetting(Group, "slc_units", ComboBox_Units->currentIndex(), false);
    }
}

void TSLCExportFrame::ComboBox_SLCTypeChange()
{
    if (ComboBox_SLCType->currentIndex() >= 0) {
        Config().SetIntegerSetting(Group, "slc_type", ComboBox_SLCType->currentIndex(), false);
    }
}

std::unique_ptr<TQGS_SliceExporter> TSLCExportFrame::CreateExporter(int32_t ALayerCount, float ALayerThickness)
{
    auto stream = OpenOutput(ALayerCount);
    // Anything but the inch entry counts as metric, including no selection.
    const bool metric = ComboBox_Units->currentIndex() != 1;
    const int32_t t = ComboBox_SLCType->currentIndex();
    // Maps the list index to the type number for the writer: 0 to 1, 1 to 2 and 2 to 3; no
    // selection also gives 1.
    const uint8_t type = t == 1 ? 2 : t == 2 ? 3 : 1;
    auto e = Safe(std::move(stream), [&](TStream* S) {
        return std::make_unique<TQGS_SliceExporter_SLC>(S, false, ALayerCount, ALayerThickness, metric, type);
    });
    Config().SaveSettingGroup(Group);
    return e;
}

// ---- SSL ----

TSSLExportFrame::TSSLExportFrame(QWidget* AOwner) : TSliceExportFrameBase(AOwner, "ssl", true)
{
    Label_SSLVersion = NewLabel(this, "Label_SSLVersion", 8, 40, 120);
    ComboBox_SSLVersion = NewCombo(this, "ComboBox_SSLVersion", 136, 40, 120, false);
    CheckBoxForceOpenContours = new QCheckBox(this);
    CheckBoxForceOpenContours->setObjectName("CheckBoxForceOpenContours");
    CheckBoxForceOpenContours->setGeometry(136, 72, 380, 21);
    // Muted during LocalizeFrame for the same reason as in the SLC frame: refilling the list would
    // store index 0.
    connect(ComboBox_SSLVersion, &QComboBox::currentIndexChanged, this, [this] {
        if (!FLocalizing) ComboBox_SSLVersionChange();
    });
    connect(CheckBoxForceOpenContours, &QCheckBox::clicked, this, [this] { CheckBoxForceOpenContoursClick(); });
    Config().RegisterSettingDefault(Group, "ssl_version", "0");
    Config().RegisterSettingDefault(Group, "ssl_forceopencontours", "true");
    Config().LoadSettingGroup(Group);
}

void TSSLExportFrame::LocalizeFrame()
{
    FLocalizing = true;
    Label_FileName->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_FILENAME")));
    Label_SSLVersion->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_SSL_VERSION")));
    CheckBoxForceOpenContours->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_SSL_FORCEOPENCONTOURS")));
    // Safe from writing back, because setChecked does not send the clicked signal that stores the
    // setting.
    CheckBoxForceOpenContours->setChecked(Config().GetBoolSettingDef(Group, "ssl_forceopencontours", true));
    ComboBox_SSLVersion->clear();
    ComboBox_SSLVersion->addItem(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_SSLVERSION_0")));
    ComboBox_SSLVersion->addItem(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_SSLVERSION_20")));
    const int32_t v = Config().GetIntegerSettingDef(Group, "ssl_version", 0);
    ComboBox_SSLVersion->setCurrentIndex(v >= 0 && v < ComboBox_SSLVersion->count() ? v : 0);
    // The change signal was muted above, so the box is enabled or disabled here to match the
    // restored version.
    CheckBoxForceOpenContours->setEnabled(ComboBox_SSLVersion->currentIndex() == 1);
    FLocalizing = false;
}

int32_t TSSLExportFrame::GetFormatID()
{
    return SLICEEXPORT_FORMAT_SSL;
}

std::string TSSLExportFrame::GetDescription()
{
    return GetText("FORM_SLICECOMMANDER_NEWEXPORT_SSL_DESCRIPTION");
}

void TSSLExportFrame::ComboBox_SSLVersionChange()
{
    if (ComboBox_SSLVersion->currentIndex() >= 0) {
        Config().SetIntegerSetting(Group, "ssl_version", ComboBox_SSLVersion->currentIndex(), false);
    }
    // The check box is open to the user just for the second entry, the one CreateExporter turns
    // into version 20.
    CheckBoxForceOpenContours->setEnabled(ComboBox_SSLVersion->currentIndex() == 1);
}

void TSSLExportFrame::CheckBoxForceOpenContoursClick()
{
    Config().SetBoolSetting(Group, "ssl_forceopencontours", CheckBoxForceOpenContours->isChecked(), false);
}

std::unique_ptr<TQGS_SliceExporter> TSSLExportFrame::CreateExporter(int32_t ALayerCount, float ALayerThickness)
{
    auto stream = OpenOutput(ALayerCount);
    // The list index is not the version number: index 1 stands for 20, everything else gives 0.
    const int32_t version = ComboBox_SSLVersion->currentIndex() == 1 ? 20 : 0;
    const bool forceOpen = CheckBoxForceOpenContours->isChecked();
    auto e = Safe(std::move(stream), [&](TStream* S) {
        // Held as its concrete type so that ForceOpenContours can be set before the writer is
        // returned as a general exporter.
        auto writer = std::make_unique<TQGS_SliceExporter_SSL>(S, false, ALayerCount, ALayerThickness, version);
        writer->ForceOpenContours = forceOpen;
        return writer;
    });
    Config().SaveSettingGroup(Group);
    return e;
}

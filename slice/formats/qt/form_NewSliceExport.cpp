/*
 * Runs the slice export dialog, from proposing a height range to handing out the writer of the
 * chosen format. The constructor derives start, end and thickness from the members, then shows
 * them as text in the display unit. From then on the edits are the source: ReadValues() turns them
 * back into mm, CountLayers() judges them, and StoreValues() copies them into the public fields.
 * The combo box carries indices into FFrames, and SelectedFrame() resolves them for the readiness
 * check, the file name, the translation and the writer. Text, format and frame changes all end in
 * UpdateOKButton().
 */
#include "slice/formats/qt/form_NewSliceExport.h"

#include <cmath>
#include <limits>

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_Format.h"
#include "slice/formats/qt/frame_SliceExport.h"
#include "slice/model/Unit_QGS_SliceExporter.h"
#include "slice/model/Unit_QGS_SliceFile_ExportPreparation.h"
#include "slice/model/Unit_QGS_SliceManager.h"

namespace {

QString Q(const std::string& S)
{
    return QString::fromStdString(S);
}

// The group box's client area is its size less the frame and the title.
constexpr int OutputClientW = 549;
// With the title the group box is 353 + 16 = 369 high. Placed at 108 it ends at 477, six pixels
// above the buttons at 516 - 25 - 8 = 483.
constexpr int OutputClientH = 353;
constexpr int OutputTitle = 16;

} // namespace

// The order of the steps matters: widgets first, then the frames, then LocalizeForm(), which fills
// the format list from the frames, and last the numbers. ASliceFile is kept as a plain pointer and
// may be null, in which case the default range stays.
TNewSliceExportForm::TNewSliceExportForm(QWidget* AOwner, TQGS_SliceFile_ExportPreparation* ASliceFile,
                                         int32_t ADefaultFormat, bool ACreateFrames)
    : QDialog(AOwner), SliceFile(ASliceFile), DefaultFormat(ADefaultFormat)
{
    setObjectName("NewSliceExportForm");
    setFixedSize(561, 516);
    setModal(true);

    GroupBox_GeneralOptions = new QGroupBox(this);
    GroupBox_GeneralOptions->setObjectName("GroupBox_GeneralOptions");
    GroupBox_GeneralOptions->setGeometry(6, 4, 549, 100);
    auto label = [](QWidget* P, const char* N, int X, int Y, int W) {
        auto* l = new QLabel(P);
        l->setObjectName(N);
        l->setGeometry(X, Y, W, 21);
        return l;
    };
    auto edit = [](QWidget* P, const char* N, int X, int Y, int W, bool RO) {
        auto* e = new QLineEdit(P);
        e->setObjectName(N);
        e->setGeometry(X, Y, W, 21);
        e->setReadOnly(RO);
        return e;
    };
    QWidget* g = GroupBox_GeneralOptions;
    Label_Slices = label(g, "Label_Slices", 10, 20, 110);
    Edit_Slices = edit(g, "Edit_Slices", 125, 20, 414, true);
    Label_StartZ = label(g, "Label_StartZ", 10, 46, 110);
    Edit_StartZ = edit(g, "Edit_StartZ", 125, 46, 100, false);
    Label_Units1 = label(g, "Label_Units1", 230, 46, 30);
    Label_EndZ = label(g, "Label_EndZ", 280, 46, 110);
    Edit_EndZ = edit(g, "Edit_EndZ", 395, 46, 100, false);
    Label_Units3 = label(g, "Label_Units3", 500, 46, 30);
    Label_LayerSize = label(g, "Label_LayerSize", 10, 72, 110);
    Edit_LayerSize = edit(g, "Edit_LayerSize", 125, 72, 100, false);
    Label_Units2 = label(g, "Label_Units2", 230, 72, 30);
    Label_Layers = label(g, "Label_Layers", 280, 72, 110);
    Edit_Layers = edit(g, "Edit_Layers", 395, 72, 100, true);

    GroupBox_OutputOptions = new QGroupBox(this);
    GroupBox_OutputOptions->setObjectName("GroupBox_OutputOptions");
    GroupBox_OutputOptions->setGeometry(6, 108, OutputClientW, OutputClientH + OutputTitle);
    Label_Format = label(GroupBox_OutputOptions, "Label_Format", 10, 20, 110);
    ComboBox_Format = new QComboBox(GroupBox_OutputOptions);
    ComboBox_Format->setObjectName("ComboBox_Format");
    ComboBox_Format->setGeometry(125, 20, 300, 21);

    Button_OK = new QPushButton(this);
    Button_OK->setObjectName("Button_OK");
    // Gives x = 561 - 310 - 14 = 237, so the button ends at 392 and leaves six pixels before
    // Cancel at 398.
    Button_OK->setGeometry(561 - 2 * 155 - 14, 516 - 25 - 8, 155, 25);
    Button_OK->setDefault(true);
    Button_Cancel = new QPushButton(this);
    Button_Cancel->setObjectName("Button_Cancel");
    Button_Cancel->setGeometry(561 - 155 - 8, 516 - 25 - 8, 155, 25);

    connect(Button_OK, &QPushButton::clicked, this, [this] { Button_OKClick(); });
    connect(ComboBox_Format, &QComboBox::currentIndexChanged, this, [this] { ComboBox_FormatChange(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
    // textChanged also fires for setText(), which is why the signals of these edits are blocked
    // while the constructor fills them.
    for (QLineEdit* e : {Edit_StartZ, Edit_EndZ, Edit_LayerSize})
        connect(e, &QLineEdit::textChanged, this, [this] { Edit_StartZChange(); });

    if (SliceFile != nullptr) {
        TQGS_SliceFileList& members = SliceFile->GetMembers();
        for (int32_t i = 0; i < members.GetCount(); ++i) {
            // The record is dereferenced without a test, so each member needs a property under its
            // SourceId.
            const TQGS_SliceFile_ExportPreparationProperty* p =
                SliceFile->GetPropertyByKey(members.GetEntry(i)->SourceId);
            // The first member replaces the defaults instead of being merged with them; otherwise
            // a part from 5 to 10 would start at 0. Later members widen the range and keep the
            // thinnest layer: 0 to 10 at 0.1 and 5 to 20 at 0.05 give 0 to 20 at 0.05.
            if (i == 0) {
                StartZ = p->Box.Min.z;
                EndZ = p->Box.Max.z;
                LayerThickness = p->LayerThickness;
            } else {
                StartZ = std::min(StartZ, p->Box.Min.z);
                EndZ = std::max(EndZ, p->Box.Max.z);
                LayerThickness = std::min(LayerThickness, p->LayerThickness);
            }
        }
    }
    if (ACreateFrames) {
        AddExportFrame(new TSLIExportFrame(this), "sliframe");
        AddExportFrame(new TCLIExportFrame(this), "cliframe");
        AddExportFrame(new TUSFExportFrame(this), "usfframe");
        AddExportFrame(new TSLCExportFrame(this), "slcframe");
        AddExportFrame(new TSSLExportFrame(this), "sslframe");
    }
    // Edits without signals until the form is complete.
    for (QLineEdit* e : {Edit_StartZ, Edit_EndZ, Edit_LayerSize})
        e->blockSignals(true);
    // This already updates the OK button while the number edits are empty, so that state is
    // provisional; the calls after the edits are filled settle it.
    LocalizeForm();
    const float f = LengthUnitFactor;
    // LengthUnitFactor is the number of mm in one display unit: with 25.4, a height of 50.8 mm
    // shows as 2.0000. Because the values are later read back from this text, they are rounded to
    // four decimals of the display unit; at factor 1, 0.12346 becomes 0.1235.
    Edit_StartZ->setText(Q(Format("%.4f", StartZ / f)));
    Edit_EndZ->setText(Q(Format("%.4f", EndZ / f)));
    Edit_LayerSize->setText(Q(Format("%.4f", LayerThickness / f)));
    for (QLineEdit* e : {Edit_StartZ, Edit_EndZ, Edit_LayerSize})
        e->blockSignals(false);
    Edit_StartZChange();
    UpdateOKButton();
}

TNewSliceExportForm::~TNewSliceExportForm()
{
    // The frames go with their panels (children of the form); only the
    // lists are ours.
    FFrames.clear();
    FramePanels.clear();
}

// Adds a frame to the two lists but not to the combo box, so a frame added after construction can
// be chosen only once LocalizeForm() has run again.
void TNewSliceExportForm::AddExportFrame(QFrame* AFrame, const std::string& AName)
{
    // A null frame, or one without the interface, is left out and keeps the parent it was created
    // with.
    auto* gui = dynamic_cast<ISliceExportGUI*>(AFrame);
    if (gui == nullptr) {
        return;
    }
    AFrame->setObjectName(Q(AName));
    auto* panel = new QFrame(GroupBox_OutputOptions);
    panel->setFrameShape(QFrame::NoFrame);
    panel->setGeometry(8, 48, OutputClientW - 16, OutputClientH - 52);
    panel->hide();
    // The panel takes over ownership from the previous parent, and showing or hiding the panel is
    // then enough to switch the frame.
    AFrame->setParent(panel);
    AFrame->setGeometry(0, 0, panel->width(), panel->height());
    // Both lists grow together, so index i names a frame and its panel; ComboBox_FormatChange()
    // relies on this.
    FramePanels.push_back(panel);
    FFrames.push_back(gui);
    // The callback is set before the slice file, so a change the frame reports while proposing its
    // name already reaches UpdateOKButton(). The button, the edits and the combo box must
    // therefore exist before a frame is added.
    gui->SetOnChange([this](QObject* ASender) { FrameChanged(ASender); });
    gui->SetSliceFile(SliceFile);
}

// Can be called again, but it rebuilds the format list and goes back to DefaultFormat, dropping
// the user's choice.
void TNewSliceExportForm::LocalizeForm()
{
    setWindowTitle(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_TITLE")));
    Button_OK->setText(Q(GetText("GENERAL_OK")));
    Button_Cancel->setText(Q(GetText("GENERAL_CANCEL")));
    GroupBox_OutputOptions->setTitle(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_DETAILED")));
    GroupBox_GeneralOptions->setTitle(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_GENERAL")));
    Label_StartZ->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_STARTZ")));
    Label_EndZ->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_ENDZ")));
    Label_LayerSize->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_LAYERSIZE")));
    Label_Layers->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_LAYERS")));
    Label_Format->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_FORMAT")));
    const QString unit = Q(GetLengthUnitText());
    Label_Units1->setText(unit);
    Label_Units2->setText(unit);
    Label_Units3->setText(unit);

    const int32_t members = SliceFile != nullptr ? SliceFile->GetMembers().GetCount() : 0;
    // Exactly one member is shown by name; none or several are shown as a count.
    if (members == 1) {
        Label_Slices->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_SLICE")));
        Edit_Slices->setText(Q(SliceFile->GetMembers().GetEntry(0)->Name));
    } else {
        Label_Slices->setText(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_SLICES")));
        Edit_Slices->setText(
            Q(FormatLanguageText(GetText("FORM_SLICECOMMANDER_NEWEXPORT_SLICEFORMATSTRING"), members)));
    }

    // Clearing the list and adding the first item change the current index. Blocking the signals
    // avoids running ComboBox_FormatChange() on a half-filled list; it is called once at the end
    // instead.
    ComboBox_Format->blockSignals(true);
    ComboBox_Format->clear();
    // The data value -1 lies outside FFrames, so SelectedFrame() returns null for this line.
    ComboBox_Format->addItem(Q(GetText("FORM_SLICECOMMANDER_NEWEXPORT_PLEASESELECTFORMAT")), -1);
    int select = 0;
    for (size_t i = 0; i < FFrames.size(); ++i) {
        ISliceExportGUI* f = FFrames[i];
        f->LocalizeFrame();
        ComboBox_Format->addItem(Q(f->GetDescription()), static_cast<int>(i));
        if (f->GetFormatID() == DefaultFormat) {
            // The item was just appended, so its row is count - 1: the frame at i = 1 sits in row
            // 2, behind the "please select" line. If several frames share the format number, the
            // last one wins, and without a match row 0 stays selected.
            select = ComboBox_Format->count() - 1;
        }
    }
    ComboBox_Format->setCurrentIndex(select);
    ComboBox_Format->blockSignals(false);
    ComboBox_FormatChange();
}

ISliceExportGUI* TNewSliceExportForm::SelectedFrame() const
{
    // The index is -1 while the list is empty, as it is when the constructor adds the frames.
    const int i = ComboBox_Format->currentIndex();
    if (i < 0) {
        return nullptr;
    }
    const int f = ComboBox_Format->itemData(i).toInt();
    return f >= 0 && f < static_cast<int>(FFrames.size()) ? FFrames[static_cast<size_t>(f)] : nullptr;
}

void TNewSliceExportForm::ComboBox_FormatChange()
{
    ISliceExportGUI* selected = SelectedFrame();
    for (size_t i = 0; i < FFrames.size(); ++i)
        FramePanels[i]->setVisible(FFrames[i] == selected);
    UpdateOKButton();
}

// Text that is no number reads as 0. For the thickness this means no layers, while for start or
// end it counts as height 0.
void TNewSliceExportForm::ReadValues(float& S, float& E, float& L) const
{
    const float f = LengthUnitFactor;
    S = StrToFloatPointDef(Edit_StartZ->text().toStdString(), 0.0f) * f;
    E = StrToFloatPointDef(Edit_EndZ->text().toStdString(), 0.0f) * f;
    L = StrToFloatPointDef(Edit_LayerSize->text().toStdString(), 0.0f) * f;
}

int32_t TNewSliceExportForm::CountLayers(float S, float E, float L)
{
    // The negated comparisons also reject NaN, which would slip through L <= 0.001f. The thickness
    // must exceed 0.001 mm.
    if (!(L > 0.001f) || !(E > S)) {
        return 0;
    }
    // A quotient a rounding error above a whole number counts as that
    // number: 0.1 to 0.3 in steps of 0.1 are two layers, not three.
    const double q = (static_cast<double>(E) - S) / L;
    // The tolerance is 1e-4 of a layer. A real remainder still costs a full layer: 10 mm in steps
    // of 0.3 gives 33.33 and so 34 layers, the last one reaching past the end height.
    const double n = std::ceil(q - 1e-4);
    // A range below the tolerance ends at 0 here. The upper bound is tested before the cast, since
    // converting a double outside the range of int32_t is undefined.
    if (!(n > 0) || n > std::numeric_limits<int32_t>::max()) {
        return 0;
    }
    return static_cast<int32_t>(n);
}

// Serves all three number edits, not just the start height.
void TNewSliceExportForm::Edit_StartZChange()
{
    float s, e, l;
    ReadValues(s, e, l);
    const int32_t n = CountLayers(s, e, l);
    Edit_Layers->setText(n > 0 ? QString::number(n) : QString("---"));
    UpdateOKButton();
}

void TNewSliceExportForm::UpdateOKButton()
{
    float s, e, l;
    ReadValues(s, e, l);
    ISliceExportGUI* f = SelectedFrame();
    Button_OK->setEnabled(f != nullptr && CountLayers(s, e, l) > 0 && f->IsReady());
}

// The sender does not matter, since readiness is always asked of the selected frame.
void TNewSliceExportForm::FrameChanged(QObject* /*ASender*/)
{
    UpdateOKButton();
}

// The count is taken from the fields just read, so the four public values belong together.
void TNewSliceExportForm::StoreValues()
{
    ReadValues(StartZ, EndZ, LayerThickness);
    LayerCount = CountLayers(StartZ, EndZ, LayerThickness);
}

void TNewSliceExportForm::Button_OKClick()
{
    // Readiness is asked again at the click, in case the frame's state changed without a callback.
    // The values are stored before done(), so they are in place when the caller sees Accepted.
    UpdateOKButton();
    if (!Button_OK->isEnabled()) {
        return;
    }
    StoreValues();
    done(QDialog::Accepted);
}

void TNewSliceExportForm::Button_CancelClick()
{
    done(QDialog::Rejected);
}

std::string TNewSliceExportForm::GetFileName()
{
    ISliceExportGUI* f = SelectedFrame();
    return f != nullptr ? f->GetFileName() : std::string();
}

TVector3f TNewSliceExportForm::GetTranslation()
{
    // The vector starts at zero because a frame that does not move the members leaves it
    // untouched.
    TVector3f v{0, 0, 0};
    if (ISliceExportGUI* f = SelectedFrame()) {
        f->GetTranslation(v);
    }
    return v;
}

std::unique_ptr<TQGS_SliceExporter> TNewSliceExportForm::CreateExporter()
{
    ISliceExportGUI* f = SelectedFrame();
    if (f == nullptr) {
        return nullptr;
    }
    // Reads the edits again, so the writer gets the numbers as they stand now. Stopping at 0
    // layers returns null before the frame would complain about an invalid layer count.
    StoreValues();
    if (LayerCount <= 0) {
        return nullptr;
    }
    return f->CreateExporter(LayerCount, LayerThickness);
}

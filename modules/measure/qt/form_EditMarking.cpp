/*
 * Dialog for the look and annotation text of a marking, used both for an existing marking and for
 * a new annotation. A factory function fills the form's fields, and ShowFields copies them into
 * the widgets, which hold the edits while the dialog is open. Save copies the widgets back into
 * the fields and ends with mrOK; StoreInto then writes the fields and the memo's lines to a
 * marking. The dialog never changes the marking by itself, so the caller has to check the result
 * and call StoreInto.
 */
#include "modules/measure/qt/form_EditMarking.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "modules/measure/Unit_MeshMarking_Kinds.h"
#include "modules/measure/Unit_QGM_Messungen.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"

namespace {

QString Q(const std::string& S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
QString T(const char* Key) { return Q(GetText(Key)); }

// Colours are packed with red in the lowest byte, the reverse of the usual RRGGBB notation.
// 0xFF9000 therefore means red 0, green 144 and blue 255.
QColor ToQColor(uint32_t C)
{
    return QColor(static_cast<int>(C & 0xFF), static_cast<int>((C >> 8) & 0xFF), static_cast<int>((C >> 16) & 0xFF));
}

// Inverse of ToQColor with the same byte order; alpha is dropped, so the top byte stays 0.
uint32_t FromQColor(const QColor& C)
{
    return static_cast<uint32_t>(C.red()) | (static_cast<uint32_t>(C.green()) << 8) |
           (static_cast<uint32_t>(C.blue()) << 16);
}

// Only the three colour bytes are a colour; a damaged project may carry
// more in the field.
uint32_t Rgb(int32_t C) { return static_cast<uint32_t>(C) & 0xFFFFFF; }

// Creates a child widget whose object name equals its member name. The parent owns it, so the form
// never deletes its widgets itself.
template <class W>
W* Named(QWidget* Parent, const char* Name)
{
    auto* w = new W(Parent);
    w->setObjectName(QString::fromLatin1(Name));
    return w;
}

} // namespace

TMarkingColorShape::TMarkingColorShape(QWidget* Parent) : QWidget(Parent) { setMinimumSize(24, 24); }

// Masks to the three colour bytes, so a value later read back for saving carries no stray high
// bits.
void TMarkingColorShape::SetFill(uint32_t Color)
{
    Fill = Color & 0xFFFFFF;
    update();
}

void TMarkingColorShape::SetOutline(uint32_t Color)
{
    Outline = Color & 0xFFFFFF;
    update();
}

void TMarkingColorShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setBrush(ToQColor(Fill));
    p.setPen(QPen(ToQColor(Outline), 1));
    // A one pixel pen draws the right and bottom edges just outside the rectangle's size.
    // Shrinking by one keeps them visible: a 220 by 48 widget draws a 219 by 47 rectangle plus its
    // outline.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Builds widgets, layouts, captions and connections but loads no marking data; the two factory
// functions do that afterwards.
TMarkingEditForm::TMarkingEditForm(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("MarkingEditForm"));
    setModal(true);

    Panel_Description = Named<QWidget>(this, "Panel_Description");
    Label_Type = Named<QLabel>(Panel_Description, "Label_Type");
    Edit_Type = Named<QLineEdit>(Panel_Description, "Edit_Type");
    Label_Value = Named<QLabel>(Panel_Description, "Label_Value");
    Edit_Value = Named<QLineEdit>(Panel_Description, "Edit_Value");
    // Type and value are shown for information, and Save does not read them.
    for (QLineEdit* e : {Edit_Type, Edit_Value})
        e->setReadOnly(true);
    auto* desc = new QGridLayout(Panel_Description);
    desc->addWidget(Label_Type, 0, 0);
    desc->addWidget(Edit_Type, 0, 1);
    desc->addWidget(Label_Value, 1, 0);
    desc->addWidget(Edit_Value, 1, 1);

    PageControl = Named<QTabWidget>(this, "PageControl");
    TabSheet_Annotation = Named<QWidget>(PageControl, "TabSheet_Annotation");
    Memo_Annotation = Named<QPlainTextEdit>(TabSheet_Annotation, "Memo_Annotation");
    (new QVBoxLayout(TabSheet_Annotation))->addWidget(Memo_Annotation);

    TabSheet_Appearance = Named<QWidget>(PageControl, "TabSheet_Appearance");
    Shape_Preview = Named<TMarkingColorShape>(TabSheet_Appearance, "Shape_Preview");
    Shape_Preview->setMinimumSize(220, 48);
    // The label is a child of the coloured shape, so the sample text appears on top of the chosen
    // background and border.
    Label_Preview = Named<QLabel>(Shape_Preview, "Label_Preview");
    Label_Preview->setAlignment(Qt::AlignCenter);
    QFont bold = Label_Preview->font();
    bold.setBold(true);
    Label_Preview->setFont(bold);
    (new QVBoxLayout(Shape_Preview))->addWidget(Label_Preview);
    Button_FontColor = Named<QPushButton>(TabSheet_Appearance, "Button_FontColor");
    Button_BorderColor = Named<QPushButton>(TabSheet_Appearance, "Button_BorderColor");
    Button_BackgroundColor = Named<QPushButton>(TabSheet_Appearance, "Button_BackgroundColor");
    Label_ArrowColor = Named<QLabel>(TabSheet_Appearance, "Label_ArrowColor");
    Shape_Arrow = Named<TMarkingColorShape>(TabSheet_Appearance, "Shape_Arrow");
    Button_ChangeArrowColor = Named<QPushButton>(TabSheet_Appearance, "Button_ChangeArrowColor");
    Label_Transparency = Named<QLabel>(TabSheet_Appearance, "Label_Transparency");
    TrackBar_Transparency = Named<QSlider>(TabSheet_Appearance, "TrackBar_Transparency");
    TrackBar_Transparency->setOrientation(Qt::Horizontal);
    // The bar counts in steps of ten percent, the same unit as the Transparency field, so loading
    // and saving need no conversion.
    TrackBar_Transparency->setRange(0, 10);
    TrackBar_Transparency->setPageStep(1);
    TrackBar_Transparency->setTickPosition(QSlider::TicksBelow);
    Label_Transparency_Value = Named<QLabel>(TabSheet_Appearance, "Label_Transparency_Value");
    CheckBox_ShowHiddenArrow = Named<QCheckBox>(TabSheet_Appearance, "CheckBox_ShowHiddenArrow");
    CheckBox_ShowValue = Named<QCheckBox>(TabSheet_Appearance, "CheckBox_ShowValue");

    auto* look = new QGridLayout(TabSheet_Appearance);
    // The preview spans rows 0 to 2 and columns 0 to 1, which leaves column 2 beside it for the
    // three colour buttons.
    look->addWidget(Shape_Preview, 0, 0, 3, 2);
    look->addWidget(Button_FontColor, 0, 2);
    look->addWidget(Button_BorderColor, 1, 2);
    look->addWidget(Button_BackgroundColor, 2, 2);
    look->addWidget(Label_ArrowColor, 3, 0);
    look->addWidget(Shape_Arrow, 3, 1);
    look->addWidget(Button_ChangeArrowColor, 3, 2);
    look->addWidget(Label_Transparency, 4, 0);
    look->addWidget(TrackBar_Transparency, 4, 1);
    look->addWidget(Label_Transparency_Value, 4, 2);
    look->addWidget(CheckBox_ShowHiddenArrow, 5, 0, 1, 3);
    look->addWidget(CheckBox_ShowValue, 6, 0, 1, 3);

    PageControl->addTab(TabSheet_Annotation, T("FORM_EDITMARKING_ANNOTATION"));
    PageControl->addTab(TabSheet_Appearance, T("FORM_EDITMARKING_APPEARANCE"));

    Button_Save = Named<QPushButton>(this, "Button_Save");
    Button_Cancel = Named<QPushButton>(this, "Button_Cancel");
    // Push buttons in a QDialog are auto-default, so Enter pressed in another field could
    // otherwise trigger Save or Cancel.
    for (QPushButton* b : {Button_Save, Button_Cancel})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_Save);
    buttons->addWidget(Button_Cancel);

    // One dialog serves all the colour buttons; PickColor sets its starting colour before each
    // use.
    ColorDialog = Named<QColorDialog>(this, "ColorDialog");

    auto* main = new QVBoxLayout(this);
    main->addWidget(Panel_Description);
    main->addWidget(PageControl);
    main->addLayout(buttons);
    // A fixed-size dialog: the layout decides the size once.
    main->setSizeConstraint(QLayout::SetFixedSize);

    Label_Type->setText(T("FORM_EDITMARKING_TYPE") + QStringLiteral(":"));
    Label_Value->setText(T("FORM_EDITMARKING_VALUE") + QStringLiteral(":"));
    Label_Preview->setText(T("FORM_EDITMARKING_PREVIEWTEXT"));
    Button_FontColor->setText(T("FORM_EDITMARKING_CHANGEFONTCOLOR"));
    Button_BorderColor->setText(T("FORM_EDITMARKING_CHANGEBORDERCOLOR"));
    Button_BackgroundColor->setText(T("FORM_EDITMARKING_CHANGEBACKGROUNDCOLOR"));
    Label_ArrowColor->setText(T("FORM_EDITMARKING_ARROWCOLOR") + QStringLiteral(":"));
    Button_ChangeArrowColor->setText(T("FORM_EDITMARKING_CHANGEARROWCOLOR"));
    Label_Transparency->setText(T("FORM_EDITMARKING_TRANSPARENCY") + QStringLiteral(":"));
    CheckBox_ShowHiddenArrow->setText(T("FORM_EDITMARKING_SHOWHIDDENARROW"));
    CheckBox_ShowValue->setText(T("FORM_EDITMARKING_SHOWVALUE"));
    Button_Save->setText(T("GENERAL_SAVE"));
    Button_Cancel->setText(T("GENERAL_CANCEL"));

    connect(Button_FontColor, &QPushButton::clicked, this, [this] { Button_FontColorClick(); });
    connect(Button_BorderColor, &QPushButton::clicked, this, [this] { Button_BorderColorClick(); });
    connect(Button_BackgroundColor, &QPushButton::clicked, this, [this] { Button_BackgroundColorClick(); });
    connect(Button_ChangeArrowColor, &QPushButton::clicked, this, [this] { Button_ChangeArrowColorClick(); });
    connect(TrackBar_Transparency, &QSlider::valueChanged, this, [this] { TrackBar_TransparencyChange(); });
    connect(Button_Save, &QPushButton::clicked, this, [this] { Button_SaveClick(); });
    // Cancel leaves the fields as they were loaded, because Save is the step that copies the
    // widgets into them.
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

// Loads a copy of the marking's values and opens on the appearance page. The colours and the
// transparency are taken raw, since ShowFields limits them for display.
std::unique_ptr<TMarkingEditForm> TMarkingEditForm::CreateForMarking(TMeshMarking& AMarking, QWidget* Owner)
{
    std::unique_ptr<TMarkingEditForm> f(new TMarkingEditForm(Owner));
    f->setWindowTitle(T("FORM_EDITMARKING_TITLE"));
    f->Marking = &AMarking;
    QStringList lines;
    for (const std::string& l : AMarking.Annotations)
        lines << Q(l);
    // One memo line per annotation, joined with the same character at which AnnotationLines
    // splits.
    f->Memo_Annotation->setPlainText(lines.join(QLatin1Char('\n')));
    f->TextColor = AMarking.TextColor;
    f->BorderColor = AMarking.BorderColor;
    f->BackgroundColor = AMarking.BackgroundColor;
    f->LineColor = AMarking.LineColor;
    f->Transparency = AMarking.Transparency;
    f->UseZBuffer = AMarking.UseZBuffer;
    f->ShowMeasure = AMarking.ShowMeasure;
    f->ShowFields();
    f->PageControl->setCurrentWidget(f->TabSheet_Appearance);
    f->Edit_Type->setText(Q(AMarking.GetTypeCaption()));
    // For an annotation marking the value box stays empty.
    if (dynamic_cast<TMeshMarking_Annotation*>(&AMarking) == nullptr)
        f->Edit_Value->setText(Q(AMarking.GetValueText()));
    return f;
}

// Starts from fixed defaults, since there is no marking to load yet: black text and border on
// white, a blue arrow line and 50% transparency. It opens on the text page.
std::unique_ptr<TMarkingEditForm> TMarkingEditForm::CreateForAnnotation(QWidget* Owner)
{
    std::unique_ptr<TMarkingEditForm> f(new TMarkingEditForm(Owner));
    f->setWindowTitle(T("FORM_EDITMARKING_CREATEANNOTATION"));
    f->Edit_Type->setText(T("FORM_EDITMARKING_ANNOTATION"));
    f->TextColor = 0;
    f->BorderColor = 0;
    f->BackgroundColor = 0xFFFFFF;
    f->LineColor = 0xFF9000;
    f->Transparency = 5;
    f->UseZBuffer = true;
    f->ShowMeasure = true;
    f->ShowFields();
    f->PageControl->setCurrentWidget(f->TabSheet_Annotation);
    return f;
}

// The fields must be set before this runs. Limiting affects just the widgets: a stored
// transparency of 15 shows as 100% and the field keeps 15 until Save replaces it with 10.
void TMarkingEditForm::ShowFields()
{
    // A stored transparency outside the bar's range shows at its nearest end.
    TrackBar_Transparency->setValue(std::clamp(Transparency, 0, 10));
    // Called directly because the slider signals only real changes. With a transparency of 0 the
    // bar already stands at 0, no signal comes, and the percent label would stay empty.
    TrackBar_TransparencyChange();
    Shape_Preview->SetFill(Rgb(BackgroundColor));
    Shape_Preview->SetOutline(Rgb(BorderColor));
    SetPreviewText(Rgb(TextColor));
    Shape_Arrow->SetFill(Rgb(LineColor));
    // The check box means the opposite of the field: with the depth test on, hidden parts of the
    // arrow are not shown. Button_SaveClick inverts it again.
    CheckBox_ShowHiddenArrow->setChecked(!UseZBuffer);
    CheckBox_ShowValue->setChecked(ShowMeasure);
}

// Keeps the colour in PreviewText as well as in the label's palette, because the font colour
// button and Save read it from there.
void TMarkingEditForm::SetPreviewText(uint32_t Color)
{
    PreviewText = Color & 0xFFFFFF;
    QPalette p = Label_Preview->palette();
    p.setColor(QPalette::WindowText, ToQColor(PreviewText));
    Label_Preview->setPalette(p);
}

// Returns true when a colour was chosen; cancelling the colour dialog leaves Color as it was.
bool TMarkingEditForm::PickColor(uint32_t& Color)
{
    // An installed test hook replaces the modal dialog completely, and its return value counts as
    // the user's answer.
    if (DialogTestHooks().Color)
        return DialogTestHooks().Color(Color);
    ColorDialog->setCurrentColor(ToQColor(Color));
    if (ColorDialog->exec() != QDialog::Accepted)
        return false;
    Color = FromQColor(ColorDialog->selectedColor());
    return true;
}

// Like the other colour buttons, this edits a local copy and applies it to the preview only when
// PickColor succeeds. The marking's fields stay untouched until Save.
void TMarkingEditForm::Button_FontColorClick()
{
    uint32_t c = PreviewText;
    if (PickColor(c))
        SetPreviewText(c);
}

void TMarkingEditForm::Button_BorderColorClick()
{
    uint32_t c = Shape_Preview->GetOutline();
    if (PickColor(c))
        Shape_Preview->SetOutline(c);
}

void TMarkingEditForm::Button_BackgroundColorClick()
{
    uint32_t c = Shape_Preview->GetFill();
    if (PickColor(c))
        Shape_Preview->SetFill(c);
}

// The small arrow shape doubles as the store for the line colour, with its fill being the value
// that Save reads.
void TMarkingEditForm::Button_ChangeArrowColorClick()
{
    uint32_t c = Shape_Arrow->GetFill();
    if (PickColor(c))
        Shape_Arrow->SetFill(c);
}

// Turns bar steps into percent, so position 5 reads 50%.
void TMarkingEditForm::TrackBar_TransparencyChange()
{
    Label_Transparency_Value->setText(Q(Format("%d%%", TrackBar_Transparency->value() * 10)));
}

// Collects the widget states into the fields that StoreInto copies. This has to happen before
// done, as the caller reads the fields once exec returns. The annotation text is not collected
// here, because AnnotationLines takes it straight from the memo.
void TMarkingEditForm::Button_SaveClick()
{
    Transparency = TrackBar_Transparency->value();
    // The shapes hold at most 0xFFFFFF, so the cast to a signed number cannot turn negative.
    BackgroundColor = static_cast<int32_t>(Shape_Preview->GetFill());
    BorderColor = static_cast<int32_t>(Shape_Preview->GetOutline());
    TextColor = static_cast<int32_t>(PreviewText);
    LineColor = static_cast<int32_t>(Shape_Arrow->GetFill());
    UseZBuffer = !CheckBox_ShowHiddenArrow->isChecked();
    ShowMeasure = CheckBox_ShowValue->isChecked();
    done(mrOK);
}

std::vector<std::string> TMarkingEditForm::AnnotationLines() const
{
    std::vector<std::string> out;
    const QString text = Memo_Annotation->toPlainText();
    // Splitting an empty text would give one empty line; an empty memo has to mean no annotation
    // lines at all.
    if (text.isEmpty())
        return out;
    // Empty parts are kept, so blank lines between paragraphs survive, and a trailing line break
    // yields a last empty line.
    for (const QString& l : text.split(QLatin1Char('\n')))
        out.push_back(l.toStdString());
    return out;
}

// Call this after the dialog has ended with mrOK. Without Save the look would be the values as
// loaded, while the annotations would already be the edited text. The target's previous annotation
// lines are replaced, not extended.
void TMarkingEditForm::StoreInto(TMeshMarking& Target) const
{
    Target.TextColor = TextColor;
    Target.BorderColor = BorderColor;
    Target.BackgroundColor = BackgroundColor;
    Target.Transparency = Transparency;
    Target.LineColor = LineColor;
    Target.UseZBuffer = UseZBuffer;
    Target.ShowMeasure = ShowMeasure;
    Target.Annotations = AnnotationLines();
}

// Connects the annotation code to this dialog through a hook, so the hook must be installed before
// it is needed.
void InstallAnnotationEditor()
{
    SetAnnotationEditHook([](TMeshMarking_Annotation& Annotation) {
        std::unique_ptr<TMarkingEditForm> form = TMarkingEditForm::CreateForAnnotation();
        // Any result other than mrOK returns false and leaves the annotation unchanged. The form
        // is destroyed on either way out.
        if (form->exec() != mrOK)
            return false;
        form->StoreInto(Annotation);
        return true;
    });
}

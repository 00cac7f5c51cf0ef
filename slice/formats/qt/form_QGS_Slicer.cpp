/*
 * Asks for layer size, start and stop height and writes them into a TSliceObject that the caller
 * supplies. The constructor proposes the object's own z range and the last used layer size, shown
 * in the display unit, while the object itself holds mm. Key presses are filtered as they arrive,
 * and UpdateStartEnabled() parses the whole text after each change. Button_StartClick() parses
 * once more before it stores anything and accepts.
 */
#include "slice/formats/qt/form_QGS_Slicer.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <limits>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_Format.h"
#include "slice/model/Unit_QGS_SliceManager.h"

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// NaN as the default tells unreadable text apart from a typed 0. Value is overwritten even when
// the result is false.
bool ReadNumber(const QLineEdit* E, float& Value)
{
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    Value = StrToFloatPointDef(E->text().toStdString(), NaN);
    return std::isfinite(Value);
}

} // namespace

TQGSSliceForm::TQGSSliceForm(QWidget* Owner, TSliceObject* ASliceObject) : QDialog(Owner), SliceObject(ASliceObject)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(430, 65);
    // A column of width 100 at x = 8 has its edit from 8 to 80 and its unit from 82 to 108, just
    // before the next column at 112.
    auto Row = [this](int X, int W, QLabel*& Caption, QLineEdit*& Edit, QLabel*& Units) {
        Caption = new QLabel(this);
        Caption->setGeometry(X, 8, W, 20);
        Edit = new QLineEdit(this);
        Edit->setGeometry(X, 30, W - 28, 22);
        Edit->installEventFilter(this);
        Units = new QLabel(this);
        Units->setGeometry(X + W - 26, 30, 26, 22);
    };
    Row(8, 100, Label_LayerSize, Edit_Layersize, Label_LayerSize_Units);
    Row(112, 100, Label_Start, Edit_Start, Label_Start_Units);
    Row(216, 100, Label_Stop, Edit_Stop, Label_Stop_Units);
    Button_Start = new QPushButton(this);
    Button_Start->setGeometry(324, 6, 98, 24);
    Button_Cancel = new QPushButton(this);
    Button_Cancel->setGeometry(324, 34, 98, 24);
    connect(Button_Start, &QPushButton::clicked, this, [this] { Button_StartClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
    for (QLineEdit* E : {Edit_Layersize, Edit_Start, Edit_Stop})
        connect(E, &QLineEdit::textChanged, this, [this] { UpdateStartEnabled(); });
    FormCreate();

    if (SliceObject) {
        TOutbox Box{};
        // The proposal goes into the object right away, not only on Start, so a cancelled dialog
        // leaves it there.
        SliceObject->GetOutbox(Box);
        SliceObject->StartHeight = Box.Min.z;
        SliceObject->EndHeight = Box.Max.z;
        TSettings* S = GlobalSettings();
        SliceObject->LayerSize = S ? S->LayerThickness : 0.15f;
        Edit_Layersize->setText(Q(FloatToStrF(SliceObject->LayerSize / LengthUnitFactor, ffFixed, 9, 3)));
        Edit_Start->setText(Q(Format("%.3f", SliceObject->StartHeight / LengthUnitFactor)));
        Edit_Stop->setText(Q(Format("%.3f", SliceObject->EndHeight / LengthUnitFactor)));
    }
    // Needed when there is no slice object: no setText() has run then, so no textChanged has set
    // the button.
    UpdateStartEnabled();
}

void TQGSSliceForm::FormCreate()
{
    setWindowTitle(Q(GetText("FORM_DEFAULT_SLICEPART_TITLE")));
    Label_LayerSize->setText(Q(GetText("FORM_DEFAULT_SLICEPART_LAYERSIZE") + ":"));
    Label_Start->setText(Q(GetText("FORM_DEFAULT_SLICEPART_START") + ":"));
    Label_Stop->setText(Q(GetText("FORM_DEFAULT_SLICEPART_STOP") + ":"));
    const QString Unit = Q(GetLengthUnitText());
    for (QLabel* L : {Label_LayerSize_Units, Label_Start_Units, Label_Stop_Units})
        L->setText(Unit);
    Button_Start->setText(Q(GetText("GENERAL_START")));
    Button_Cancel->setText(Q(GetText("GENERAL_CANCEL")));
}

void TQGSSliceForm::UpdateStartEnabled()
{
    float L = 0, A = 0, B = 0;
    // The limit applies in mm, after conversion: at factor 1 an entry of 0.001 is refused, at 25.4
    // an entry of 0.0001 is 0.00254 mm and passes.
    const bool Ok = ReadNumber(Edit_Layersize, L) && ReadNumber(Edit_Start, A) && ReadNumber(Edit_Stop, B) &&
                    L * LengthUnitFactor > 0.001f;
    Button_Start->setEnabled(Ok);
}

void TQGSSliceForm::Button_StartClick()
{
    float L = 0, A = 0, B = 0;
    // Repeats the checks of the button state and adds the null test for the object; on failure
    // nothing is written and the dialog stays open.
    if (!SliceObject || !ReadNumber(Edit_Layersize, L) || !ReadNumber(Edit_Start, A) || !ReadNumber(Edit_Stop, B) ||
        L * LengthUnitFactor <= 0.001f)
        return;
    SliceObject->LayerSize = L * LengthUnitFactor;
    SliceObject->StartHeight = A * LengthUnitFactor;
    SliceObject->EndHeight = B * LengthUnitFactor;
    // Only the layer size is remembered for the next dialog; the heights come from the object's
    // box each time.
    if (TSettings* S = GlobalSettings())
        S->LayerThickness = SliceObject->LayerSize;
    done(QDialog::Accepted);
}

void TQGSSliceForm::Button_CancelClick() { done(QDialog::Rejected); }

bool TQGSSliceForm::KeyAllowed(QChar C)
{
    // Codes 1 to 31 let control keys through, such as Backspace (8) and Ctrl+V (22).
    const ushort U = C.unicode();
    return (U >= 1 && U <= 31) || C == ',' || C == '-' || C == '.' || (C >= '0' && C <= '9');
}

bool TQGSSliceForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress) {
        auto* K = static_cast<QKeyEvent*>(Event);
        const QString T = K->text();
        // Returning true swallows the key before the edit sees it. Keys without text, such as the
        // arrows, pass. Pasted text is not filtered here, so ReadNumber() has to judge it.
        if (!T.isEmpty() && !KeyAllowed(T.at(0)))
            return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

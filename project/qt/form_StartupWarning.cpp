/*
 * Puts a start-up condition to the user and turns the answer into a plain return or an exception.
 * The constructor builds the widgets at fixed pixel positions, loads the picture, resolves the
 * language keys and logs the headline. Each way of closing ends the modal loop with its own result
 * code, and ShowStartupWarning tests that code for mrAbort alone, so ignoring and cancelling both
 * let the start continue.
 */
#include "project/qt/form_StartupWarning.h"

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_DesktopLaunch.h"
#include "modules/system/Unit_QMS_Resources.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "project/Unit_QuarVixSiteConfig.h"

namespace {

// Result code of the ignore button. It has to differ from mrAbort, the one result that ends the
// program.
constexpr int32_t ResultIgnore = 5;

QString Q(const std::string& S)
{
    return QString::fromStdString(S);
}

// The picture area: paints through its form.
class TPaintBox : public QWidget {
public:
    TPaintBox(QWidget* Parent, TStartupWarningForm* AForm) : QWidget(Parent), Form(AForm) {}

protected:
    void paintEvent(QPaintEvent*) override { Form->PaintBoxPaint(this); }

private:
    // Not owned: the box sits below the form in the widget tree and is deleted with it.
    TStartupWarningForm* Form;
};

} // namespace

TStartupWarningForm::TStartupWarningForm(QWidget* Owner, const std::string& HeadlineKey, const std::string& TextKey,
                                         uint8_t AReason)
    : QDialog(Owner), Reason(AReason)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(567, 217);
    QFont F("Tahoma");
    F.setPixelSize(11);
    setFont(F);

    Panel_Image = new QWidget(this);
    Panel_Image->setGeometry(8, 8, 201, 204);
    PaintBox = new TPaintBox(Panel_Image, this);
    PaintBox->setGeometry(0, 0, 200, 203);
    Panel_HeadLine = new QLabel(this);
    Panel_HeadLine->setGeometry(216, 8, 347, 41);
    Panel_HeadLine->setAlignment(Qt::AlignCenter);
    Panel_HeadLine->setFrameShape(QFrame::Panel);
    QFont Bold = F;
    Bold.setBold(true);
    Panel_HeadLine->setFont(Bold);
    auto* Panel_Info = new QFrame(this);
    Panel_Info->setGeometry(216, 56, 347, 124);
    Panel_Info->setFrameShape(QFrame::Panel);
    Memo_Info = new QPlainTextEdit(Panel_Info);
    Memo_Info->setGeometry(8, 8, 331, 108);
    Memo_Info->setReadOnly(true);
    Memo_Info->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Button_MoreInfo = new QPushButton(this);
    Button_MoreInfo->setGeometry(216, 187, 145, 25);
    Button_Ignore = new QPushButton(this);
    Button_Ignore->setGeometry(368, 187, 89, 25);
    Button_Close = new QPushButton(this);
    Button_Close->setGeometry(464, 187, 99, 25);
    connect(Button_MoreInfo, &QPushButton::clicked, this, [this] { Button_MoreInfoClick(); });
    connect(Button_Ignore, &QPushButton::clicked, this, [this] { done(ResultIgnore); });
    connect(Button_Close, &QPushButton::clicked, this, [this] { done(mrAbort); });

    // Without its picture the warning still works: the area stays white.
    try {
        std::unique_ptr<TStream> S = TResourceLoader::GetResourceStream("QUARVIX_CAUTION_INVALIDPART", "PNG");
        std::string Bytes(static_cast<size_t>(S->GetSize()), '\0');
        // An empty resource skips the read but still reaches the decoder, which refuses it and so
        // leads to the handler below.
        if (!Bytes.empty())
            S->ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
        // loadFromData reports a failure by its return value; throwing sends a damaged picture
        // down the same path as a failed resource read.
        if (!Caution.loadFromData(reinterpret_cast<const uchar*>(Bytes.data()), static_cast<int>(Bytes.size()), "PNG"))
            throw Exception("invalid PNG image QUARVIX_CAUTION_INVALIDPART");
    } catch (const std::exception& E) {
        // A null image is what PaintBoxPaint tests for, so nothing is drawn over the white area.
        Caution = QImage();
        LogException(E, WarningCategoryGeneral);
    }

    setWindowTitle(Q(GetText("MESSAGE_WARNINGDIALOG_STARTUPCAPTION")));
    Button_Ignore->setText(Q(GetText("GENERAL_IGNORE")));
    Button_Close->setText(Q(GetText("GENERAL_CLOSE")));
    Button_MoreInfo->setText(Q(GetText("MESSAGE_WARNINGDIALOG_MOREINFO")));
    // Resolved once for both the label and the warning log, so the log gets the readable text and
    // not the key.
    const std::string Headline = GetText(HeadlineKey);
    Panel_HeadLine->setText(Q(Headline));
    Memo_Info->setPlainText(Q(GetText(TextKey)));
    Button_MoreInfo->setVisible(Reason != 0);

    if (TCrashLogger* L = GlobalCrashLogger())
        L->AddWarning(Headline, WarningCategoryInitialization, true, true);
}

// QDialog also calls this for the Escape key, so Escape lets the program go on just as the
// window's close button does.
void TStartupWarningForm::reject()
{
    done(mrCancel);
}

void TStartupWarningForm::PaintBoxPaint(QWidget* Box)
{
    QPainter P(Box);
    P.fillRect(Box->rect(), Qt::white);
    // Half the difference in size goes to each side: in the 200 wide box a picture 160 wide starts
    // at x = 20, and one 240 wide starts at -20 and loses 20 pixels left and right.
    if (!Caution.isNull())
        P.drawImage((Box->width() - Caution.width()) / 2, (Box->height() - Caution.height()) / 2, Caution);
}

void TStartupWarningForm::Button_MoreInfoClick()
{
    // The reason's number is formatted into the address, so each reason leads to its own page.
    const std::string URL = Format(QuarVixReasonHelpURL, static_cast<int32_t>(Reason));
    if (OnOpenURL)
        OnOpenURL(URL);
    else
        OpenURL(URL.c_str());
}

void ShowStartupWarning(const std::string& HeadlineKey, const std::string& TextKey, uint8_t Reason)
{
    TStartupWarningForm Form(nullptr, HeadlineKey, TextKey, Reason);
    // The exception leaves through the caller, so code that follows the call runs only when the
    // user goes on.
    if (ExecModalForm(Form) == mrAbort)
        throw EApplicationTerminateException("execution canceled");
}

/*
 * Shows the information dialog: logo, title, build line, a read-only text and three buttons. The
 * constructor places the widgets at fixed pixel positions and ends with Localize, which fills in
 * the texts that depend on language, edition and customization. The web and mail buttons both go
 * through Open, where a set OnOpenURL takes the place of the desktop call. Closing the form and
 * losing the focus both end in reject, so the dialog has no accepted result of its own.
 */
#include "project/qt/form_Info.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstring>

#include "app/services/Unit_Customization.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_DesktopLaunch.h"
#include "foundation/math/Unit_VersionInformation.h"
#include "modules/system/Unit_QMS_Resources.h"
#include "project/Unit_QuarVixInfoTexts.h"
#include "project/Unit_QuarVixSiteConfig.h"

namespace {

QString Q(const std::string& S)
{
    return QString::fromStdString(S);
}

// The program's logo: a blue layered triangle on white, 32 pixels.
QPixmap Logo()
{
    QPixmap P(32, 32);
    P.fill(Qt::white);
    QPainter G(&P);
    G.setRenderHint(QPainter::Antialiasing);
    // Stacks four bars from the bottom up, each narrower and lighter than the one below: the first
    // is 26 wide at y 26, the last 8 wide at y 8.
    for (int i = 0; i < 4; ++i) {
        const int Y = 26 - i * 6;
        const int Half = 13 - i * 3;
        G.fillRect(QRect(16 - Half, Y, 2 * Half, 4), QColor(30 + i * 30, 90 + i * 30, 200));
    }
    return P;
}

} // namespace

// Builds the line from compile-time macros, so it describes the target this file was compiled for
// and the day that happened, not the machine it runs on.
std::string GetBuildLabelText()
{
#if defined(__x86_64__)
    const char* CPU = "x86_64";
#elif defined(__aarch64__)
    const char* CPU = "aarch64";
#elif defined(__i386__)
    const char* CPU = "i386";
#else
    const char* CPU = "unknown";
#endif
#if defined(__linux__)
    const char* OS = "Linux";
#elif defined(__APPLE__)
    const char* OS = "Darwin";
#else
    const char* OS = "unknown";
#endif
    // __DATE__ is "Mmm dd yyyy".
    static const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* D = __DATE__;
    // Stays 0 if no name matches; "Mar" matches at index 2 and gives 3.
    int32_t Month = 0;
    for (int32_t i = 0; i < 12; ++i)
        if (std::strncmp(D, Months[i], 3) == 0)
            Month = i + 1;
    // The day takes two characters and is padded with a space, so " 7" must be trimmed before it
    // is converted. The format then prints it as 07.
    const int32_t Day = StrToIntDef(TrimASCII(std::string(D + 4, 2)), 0);
    const int32_t Year = StrToIntDef(std::string(D + 7, 4), 0);
    return Format("%s/%s (%.4d/%.2d/%.2d)", CPU, OS, Year, Month, Day);
}

TInfoForm::TInfoForm(QWidget* Parent) : QDialog(Parent)
{
    // Has to come before Localize at the end of this constructor, which looks the information text
    // up.
    RegisterQuarVixInfoTexts();
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle("Information");
    // The children have absolute positions and no layout, so a resized window would not move them.
    setFixedSize(473, 328);
    QFont F("Arial");
    F.setPixelSize(11);
    setFont(F);

    Memo_Readme = new QPlainTextEdit(this);
    Memo_Readme->setGeometry(8, 64, 457, 225);
    Memo_Readme->setReadOnly(true);
    Memo_Readme->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* Panel = new QFrame(this);
    Panel->setGeometry(8, 8, 457, 49);
    Panel->setFrameShape(QFrame::Box);
    // A child widget does not fill its own background by default, so without this the white
    // palette colour would not show.
    Panel->setAutoFillBackground(true);
    QPalette Pal = Panel->palette();
    Pal.setColor(QPalette::Window, Qt::white);
    Panel->setPalette(Pal);
    Image_Logo = new QLabel(Panel);
    Image_Logo->setGeometry(6, 6, 32, 32);
    Image_Logo->setPixmap(Logo());
    Label_Title = new QLabel(Panel);
    Label_Title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont Bold("Arial");
    Bold.setPixelSize(16);
    Bold.setBold(true);
    Label_Title->setFont(Bold);
    // The logo ends at x 38, so the title starts clear of it at 44. The width leaves 8 pixels free
    // on the right, and contentsRect already excludes the frame.
    const int TitleLeft = 44;
    const int TitleWidth = Panel->contentsRect().width() - TitleLeft - 8;
    Label_Title->setGeometry(TitleLeft, 4, TitleWidth, 18);
    Label_Build = new QLabel(Panel);
    Label_Build->setGeometry(TitleLeft, 24, TitleWidth, 18);
    Label_Build->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label_Build->setText(Q(GetBuildLabelText()));

    Button_Mail = new QPushButton(this);
    Button_Mail->setGeometry(8, 296, 143, 25);
    Button_VisitWebPage = new QPushButton(this);
    Button_VisitWebPage->setGeometry(160, 296, 145, 25);
    Button_Close = new QPushButton(this);
    Button_Close->setGeometry(312, 296, 153, 25);
    connect(Button_Mail, &QPushButton::clicked, this, [this] { Button_MailClick(); });
    connect(Button_VisitWebPage, &QPushButton::clicked, this, [this] { Button_VisitWebPageClick(); });
    connect(Button_Close, &QPushButton::clicked, this, [this] { Button_CloseClick(); });

    Localize();
}

void TInfoForm::Localize()
{
    setWindowTitle(Q(GetText("FORM_INFO_TITLE")));
    // The edition name is put in upper case to form the key: "basic" would look up
    // "QUARVIX_EDITION_BASIC".
    const std::string EditionKey = "QUARVIX_EDITION_" + UpperCaseASCII(QuarVixEdition);
    Label_Title->setText(Q(GetText("QUARVIX_CAPTION") + " " + GetText(EditionKey) + " " + GetProgramVersionString()));

    const std::string Language = GlobalSettings()->GetLanguageName();
    std::string Text;
    // The built-in text is chosen by edition and language. If it is not found, the text is emptied
    // and the box stays blank unless a customization supplies one.
    if (!TResourceLoader::GetResourceData(std::string("quarvixinfo_") + QuarVixEdition + "_" + Language, "TXT", Text))
        Text.clear();
    TCustomization* Cu = GlobalCustomization();
    // Read second so that the customer's text replaces the built-in one as a whole. If the
    // customization, its resources or the entry for this language is absent, the built-in text
    // stays.
    if (Cu && Cu->Resources)
        if (TMemoryStream* M = Cu->Resources->Get("TXT", "QUARVIXINFO_" + Language))
            Text = M->DataString();
    Memo_Readme->setPlainText(Q(Text));

    Button_VisitWebPage->setText(Q(GetText("FORM_INFO_VISITWEBPAGE")));
    Button_Mail->setText(Q(GetText("FORM_INFO_CONTACT")));
    Button_Close->setText(Q(GetText("FORM_INFO_CLOSEWINDOW")));
}

bool TInfoForm::event(QEvent* Event)
{
    // The form ends as soon as it loses the focus.
    if (Event->type() == QEvent::WindowDeactivate && isVisible())
        reject();
    return QDialog::event(Event);
}

void TInfoForm::Open(const std::string& URL)
{
    // A set handler receives the URL instead of the desktop, so the two are never both called.
    if (OnOpenURL)
        OnOpenURL(URL);
    else
        OpenURL(URL.c_str());
}

void TInfoForm::Button_CloseClick()
{
    reject();
}

void TInfoForm::Button_VisitWebPageClick()
{
    TCustomization* Cu = GlobalCustomization();
    // A customization with its own menu sends the user to the forwarding address with the
    // customer's ID filled in. It returns early, so the language plays no part there.
    if (Cu && Cu->ShowCustomMenu) {
        Open(Format(QuarVixForwardingURL, Cu->CustomerId));
        return;
    }
    // Only languages 1 and 3 have a site of their own; every other number opens the default one.
    switch (GlobalSettings()->Language) {
    case 1:
        Open(QuarVixSiteURLGerman);
        break;
    case 3:
        Open(QuarVixSiteURLRussian);
        break;
    default:
        Open(QuarVixSiteURL);
        break;
    }
}

void TInfoForm::Button_MailClick()
{
    // The mailto scheme lets the mail address take the same path as a web page, including the
    // OnOpenURL handler.
    Open(std::string("mailto:") + QuarVixContactMail);
}

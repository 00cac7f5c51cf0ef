/*
 * Shows a picture with optional text until a single-shot timer or a mouse click accepts the
 * dialog. ShowSplashscreen fills the fields before it runs the form modally, because showing arms
 * the timer with DisplayTime and painting reads the text and its position.
 */
#include "project/qt/form_SplashScreen.h"

#include <QPainter>
#include <QTimer>

#include "modules/system/qt/Unit_QMS_Dialogs.h"

TSplashscreen::TSplashscreen(QWidget* Parent) : QDialog(Parent), ShowTimer(new QTimer(this))
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    QPalette P = palette();
    P.setColor(QPalette::Window, Qt::white);
    setPalette(P);
    setFixedSize(400, 300);
    QFont F("Tahoma");
    F.setPixelSize(11);
    setFont(F);
    ShowTimer->setSingleShot(true);
    connect(ShowTimer, &QTimer::timeout, this, [this] { accept(); });
}

void TSplashscreen::SetImage(const QImage& APicture)
{
    Picture = APicture;
    // A null picture keeps the present size, so a form that never got a picture stays at the
    // constructor's 400 x 300.
    if (!Picture.isNull())
        setFixedSize(Picture.width(), Picture.height());
}

bool TSplashscreen::LoadImageFromFile(const std::string& FileName)
{
    QImage I;
    // Loading goes into a local image first, so a failed load leaves the current picture and size
    // untouched.
    if (!I.load(QString::fromStdString(FileName), "PNG"))
        return false;
    SetImage(I);
    return true;
}

void TSplashscreen::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // The time counts from the show event, not from construction; a DisplayTime of 0 closes the
    // form as soon as the event loop runs.
    ShowTimer->start(DisplayTime);
}

void TSplashscreen::paintEvent(QPaintEvent*)
{
    QPainter P(this);
    if (!Picture.isNull())
        P.drawImage(0, 0, Picture);
    if (!OverlayText.empty()) {
        QFont F = font();
        F.setBold(true);
        F.setPointSize(TextSize);
        P.setFont(F);
        P.setPen(Qt::black);
        P.setBackgroundMode(Qt::TransparentMode);
        // The text's top left corner at the position, not its base line.
        P.drawText(QRect(TextLeft, TextTop, width(), height()), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(OverlayText));
    }
}

void TSplashscreen::mousePressEvent(QMouseEvent*)
{
    // Stopped first, so that the timer cannot accept the dialog a second time.
    ShowTimer->stop();
    accept();
}

void ShowSplashscreen(const QImage& Picture, int32_t DisplayTime, const std::string& OverlayText, int32_t TextLeft,
                      int32_t TextTop)
{
    TSplashscreen S;
    S.SetImage(Picture);
    S.DisplayTime = DisplayTime;
    S.OverlayText = OverlayText;
    S.TextLeft = TextLeft;
    S.TextTop = TextTop;
    ExecModalForm(S);
}

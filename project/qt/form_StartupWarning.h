#pragma once
// The start-up warning: a condition found while the program starts, with a
// caution picture, a headline, an explanation and the choice to go on or to
// end the program.

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class TStartupWarningForm : public QDialog {
public:
    // The texts are language keys; the explanation ("more information")
    // button shows only for a reason other than 0. The headline goes to the
    // warning log under the initialisation category.
    TStartupWarningForm(QWidget* Owner, const std::string& HeadlineKey, const std::string& TextKey, uint8_t AReason);

    void Button_MoreInfoClick();
    uint8_t GetReason() const { return Reason; }
    const QImage& GetCautionPicture() const { return Caution; }
    // Paints the picture area: white, the picture centred (clipped when
    // larger).
    void PaintBoxPaint(QWidget* Box);

    QWidget* Panel_Image = nullptr;
    QWidget* PaintBox = nullptr;
    QLabel* Panel_HeadLine = nullptr;
    QPlainTextEdit* Memo_Info = nullptr;
    QPushButton* Button_MoreInfo = nullptr;
    QPushButton* Button_Ignore = nullptr;
    QPushButton* Button_Close = nullptr;

    // Opens the help page of the reason; the desktop's handler unless set.
    std::function<void(const std::string& URL)> OnOpenURL;

    // Closing by the window's close button is a cancel, not an end.
    void reject() override;

private:
    QImage Caution;
    uint8_t Reason;
};

// Shows the warning modally; returns when the user goes on, raises
// EApplicationTerminateException "execution canceled" when the user chose
// to end the program (the close button).
void ShowStartupWarning(const std::string& HeadlineKey, const std::string& TextKey, uint8_t Reason);

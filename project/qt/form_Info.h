#pragma once
// The information form: the program's title, edition and version, the build
// target and date, the information text of the language, and links to the
// maker's web site and contact address. It closes when it loses the focus.

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TInfoForm : public QDialog {
public:
    explicit TInfoForm(QWidget* Parent = nullptr);

    void Localize();
    void Button_CloseClick();
    void Button_VisitWebPageClick();
    void Button_MailClick();

    QPlainTextEdit* Memo_Readme = nullptr;
    QLabel* Image_Logo = nullptr;
    QLabel* Label_Title = nullptr;
    QLabel* Label_Build = nullptr;
    QPushButton* Button_Mail = nullptr;
    QPushButton* Button_VisitWebPage = nullptr;
    QPushButton* Button_Close = nullptr;

    // Opens a URL; the desktop's handler unless set.
    std::function<void(const std::string& URL)> OnOpenURL;

protected:
    bool event(QEvent* Event) override;

private:
    void Open(const std::string& URL);
};

// "x86_64/Linux (2027/01/15)": the processor and system this build is for
// and the build date.
std::string GetBuildLabelText();

#pragma once
// The common ground of the placement dialogs: a fixed-size dialog with
// only the system menu, modal result 1 for accepting and 2 for cancelling,
// and a key preview that sees every key before the control with the focus:
// Escape anywhere closes with 2, Enter in the edits that accept runs the
// dialog's accept handler, and the numeric edits drop every character
// other than digits, ",", "-", "." and control characters.

#include <QDialog>

#include <functional>
#include <map>
#include <set>
#include <string>

class QEvent;
class QObject;
class QWidget;

class TPlacementDialog : public QDialog {
public:
    static constexpr int ResultAccept = 1;
    static constexpr int ResultCancel = 2;

    explicit TPlacementDialog(QWidget* Owner);

    // Closing by the window's close button or Escape is a cancel.
    void reject() override;

protected:
    // Enter pressed in Control (or in the editor inside it) runs Action and
    // is consumed.
    void SetEnterAction(QWidget* Control, std::function<void()> Action);
    // Control takes only the characters PlacementKeyPasses lets through.
    void SetNumericKeyFilter(QWidget* Control);
    // Watches the keys of every child widget; call once all exist.
    void InstallKeyPreview();

    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The registered control that Watched is, or lies inside of.
    QWidget* RegisteredControl(QObject* Watched, bool ForEnter) const;

    std::map<QWidget*, std::function<void()>> FEnterActions;
    std::set<QWidget*> FNumericControls;
};

// Makes a child widget of the given type with its object name set, so a
// control can be found by the name it has in the dialog's description.
template <typename T>
T* MakeNamedWidget(QWidget* Parent, const char* Name)
{
    T* W = new T(Parent);
    W->setObjectName(QString::fromLatin1(Name));
    return W;
}

// The language text of Key as a widget text.
QString LangText(const std::string& Key);
// The same with the caption colon (CaptionWithColon).
QString LangTextColon(const std::string& Key);

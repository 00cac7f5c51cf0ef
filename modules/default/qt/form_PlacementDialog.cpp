/*
 * Handles a dialog's key presses before the focused control sees them, through an event filter on
 * the child widgets. A derived dialog first registers controls for an Enter action or for numeric
 * input, then installs the filter. On a key press the filter looks for the watched object, or the
 * nearest parent, in those two tables and either consumes the key or passes it on.
 */
#include "modules/default/qt/form_PlacementDialog.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QWidget>

#include "app/services/Unit_StringResources.h"
#include "modules/default/Unit_CopyPartsLayout.h"

// CustomizeWindowHint turns off the default title bar hints, so just those listed here remain.
TPlacementDialog::TPlacementDialog(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint)
{
    setModal(true);
}

// QDialog's own version would finish with 0, a result that callers testing for ResultCancel would
// not recognise.
void TPlacementDialog::reject()
{
    done(ResultCancel);
}

void TPlacementDialog::SetEnterAction(QWidget* Control, std::function<void()> Action)
{
    FEnterActions[Control] = std::move(Action);
}

void TPlacementDialog::SetNumericKeyFilter(QWidget* Control)
{
    FNumericControls.insert(Control);
}

void TPlacementDialog::InstallKeyPreview()
{
    for (QWidget* W : findChildren<QWidget*>())
        W->installEventFilter(this);
}

// Climbs from Watched to the nearest registered widget and stops at the dialog, giving null when
// nothing on the way is registered.
QWidget* TPlacementDialog::RegisteredControl(QObject* Watched, bool ForEnter) const
{
    // A spin box gets its keys through the line edit inside it.
    for (QObject* O = Watched; O != nullptr && O != this; O = O->parent()) {
        auto* W = qobject_cast<QWidget*>(O);
        if (W == nullptr)
            continue;
        if (ForEnter ? FEnterActions.count(W) != 0 : FNumericControls.count(W) != 0)
            return W;
    }
    return nullptr;
}

bool TPlacementDialog::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(Watched, Event);
    auto* Key = static_cast<QKeyEvent*>(Event);
    if (Key->key() == Qt::Key_Escape) {
        done(ResultCancel);
        return true;
    }
    if (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) {
        if (QWidget* Control = RegisteredControl(Watched, true)) {
            // Copied: the action may close the dialog.
            std::function<void()> Action = FEnterActions.at(Control);
            Action();
            return true;
        }
        // No button is a default button; Enter on a focused button presses
        // it, as Space does.
        if (auto* Button = qobject_cast<QAbstractButton*>(Watched)) {
            if (Button->isEnabled())
                Button->click();
            return true;
        }
        return QDialog::eventFilter(Watched, Event);
    }
    // Delete passes whatever text comes with it. For other keys one refused character drops the
    // whole event; keys without text, such as the arrows, pass because the loop has nothing to
    // test.
    if (RegisteredControl(Watched, false) != nullptr && Key->key() != Qt::Key_Delete) {
        const QString Text = Key->text();
        for (char32_t C : Text.toUcs4())
            if (!PlacementKeyPasses(C))
                return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

QString LangText(const std::string& Key)
{
    return QString::fromStdString(GetText(Key));
}

QString LangTextColon(const std::string& Key)
{
    return QString::fromStdString(CaptionWithColon(GetText(Key)));
}

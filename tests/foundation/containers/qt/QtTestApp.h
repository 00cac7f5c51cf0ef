#pragma once
// One application object for the widget tests of this executable, on the
// offscreen platform unless the environment chose another.

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

inline QApplication* TestApplication()
{
    static QApplication* App = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int Argc = 1;
        static char Name[] = "qvtest";
        static char* Argv[] = {Name, nullptr};
        return new QApplication(Argc, Argv);
    }();
    return App;
}

// Runs Act on the modal dialog that is open once the event loop runs next,
// then closes it with Act's answer (true accepts). A dialog Act does not
// expect is rejected, so a test never hangs on it.
template <typename TDialogType>
void WhenDialogOpens(std::function<bool(TDialogType*)> Act)
{
    QTimer::singleShot(0, [Act] {
        QWidget* W = QApplication::activeModalWidget();
        auto* D = qobject_cast<TDialogType*>(W);
        if (D == nullptr) {
            if (auto* Other = qobject_cast<QDialog*>(W))
                Other->reject();
            return;
        }
        // Through QDialog: some dialogs keep accept() protected.
        QDialog* Dialog = D;
        if (Act(D))
            Dialog->accept();
        else
            Dialog->reject();
    });
}

#pragma once
// One application object for the widget tests of this executable, on the
// offscreen platform unless the environment chose another, and a helper
// that acts on the next modal dialog.

#include <QApplication>
#include <QTimer>

#include <functional>

inline QApplication* SystemTestApplication()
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

// Polls (from the event loop) for a modal widget of type T and hands it to
// Act once; gives up after about ten seconds.
template <class T>
void WhenModalOpens(std::function<void(T*)> Act, int Tries = 1000)
{
    QTimer::singleShot(10, [Act, Tries] {
        if (auto* D = dynamic_cast<T*>(QApplication::activeModalWidget())) {
            Act(D);
            return;
        }
        if (Tries > 0)
            WhenModalOpens<T>(Act, Tries - 1);
    });
}

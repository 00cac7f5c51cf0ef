#pragma once
// The widget tests' application object (TestApplication) and a helper that
// acts on the next modal dialog.

#include <QApplication>
#include <QTimer>

#include <functional>

#include "tests/foundation/containers/qt/QtTestApp.h"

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

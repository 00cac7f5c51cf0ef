// Keys of the GL screen (and of the views that pass their keys on like it)
// reach the key hook as module key codes with the shift state the view
// gives; a hook takes a key by answering true or by clearing it.

#include <gtest/gtest.h>

#include <QInputDevice>
#include <QKeyEvent>

#include <vector>

#include "render/qt/Unit_OGLscreenWidget.h"

namespace {

// The events come from a keyboard of the test's own: without an
// application, Qt's primary keyboard would be made on first use and never
// freed.
QKeyEvent KeyEvent(QEvent::Type Type, int QtKey, Qt::KeyboardModifiers Modifiers, bool AutoRepeat)
{
    static QInputDevice Keyboard("test keyboard", 1, QInputDevice::DeviceType::Keyboard);
    return QKeyEvent(Type, QtKey, Modifiers, 0, 0, 0, QString(), AutoRepeat, 1, &Keyboard);
}

struct TCall {
    int32_t Key;
    TShiftState Shift;
};

struct TKeyCase {
    const char* Name;
    QEvent::Type Type;
    int QtKey;
    Qt::KeyboardModifiers Modifiers;
    bool AutoRepeat;
    // What the hook answers, and the key it leaves (-1: unchanged).
    bool HookAnswer;
    int32_t HookSetsKey;
    // What reaches the hook (0: nothing) and what PassOGLscreenKey answers.
    int32_t ExpectedKey;
    bool ExpectedTaken;
};

TEST(PassOGLscreenKey, HandsCodedKeysToTheHook)
{
    const TKeyCase Cases[] = {
        {"a used press", QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, false, true, -1, 'A', true},
        {"an unused press", QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, false, false, -1, 0x25, false},
        {"a press the hook clears", QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, false, false, 0, 0x2E, true},
        {"a repeated press", QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, true, true, -1, 0x26, true},
        {"a release", QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, false, true, -1, 0x20, true},
        {"a repeated release is not passed", QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, true, true, -1, 0,
         false},
        {"a key without a code is not passed", QEvent::KeyPress, Qt::Key_VolumeUp, Qt::NoModifier, false, true, -1,
         0, false},
        {"plus on the keypad", QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier, false, true, -1, 107, true},
        {"plus on the main keys", QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, false, true, -1, 187, true},
    };
    const TShiftState Shift{ssShift, ssCtrl};
    for (const TKeyCase& C : Cases) {
        std::vector<TCall> Calls;
        const TOGLscreenKeyHook Hook = [&](int32_t& Key, TShiftState S) {
            Calls.push_back({Key, S});
            if (C.HookSetsKey >= 0)
                Key = C.HookSetsKey;
            return C.HookAnswer;
        };
        const QKeyEvent Event = KeyEvent(C.Type, C.QtKey, C.Modifiers, C.AutoRepeat);
        const bool Taken = PassOGLscreenKey(Event, C.Type == QEvent::KeyPress, Shift, Hook);
        EXPECT_EQ(Taken, C.ExpectedTaken) << C.Name;
        if (C.ExpectedKey == 0) {
            EXPECT_TRUE(Calls.empty()) << C.Name;
        } else {
            ASSERT_EQ(Calls.size(), 1u) << C.Name;
            EXPECT_EQ(Calls[0].Key, C.ExpectedKey) << C.Name;
            // The shift state is the caller's, not derived again from the event.
            EXPECT_EQ(Calls[0].Shift, Shift) << C.Name;
        }
    }
}

TEST(PassOGLscreenKey, WithoutAHookNothingIsTaken)
{
    const QKeyEvent Event = KeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, false);
    EXPECT_FALSE(PassOGLscreenKey(Event, true, TShiftState{}, TOGLscreenKeyHook{}));
}

} // namespace

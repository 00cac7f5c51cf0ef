// Keys in the module tree go to the view's key hooks first, as the module
// key codes with the shift state; a key the hook takes does not reach the
// tree's own navigation.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>

#include <memory>
#include <vector>

#include "modules/system/qt/Unit_QMS_ModuleTreeQt.h"
#include "tests/modules/system/qt/SystemQtTestApp.h"

namespace {

class TRow : public TQuarVixModuleTreeEntry {
public:
    TRow(TQuarVixModuleTreeHandler* H, int32_t AId) : TQuarVixModuleTreeEntry(H, nullptr, false), Id(AId) {}
    bool Represents(intptr_t K) const override { return K == Id; }
    int32_t Id;
};

struct TKey {
    int32_t Code;
    TShiftState Shift;
    bool operator==(const TKey&) const = default;
};

struct TAppFirst {
    TAppFirst() { TestApplication(); }
};

struct TFixture : TAppFirst {
    TFixture() : View(&Handler, &Icons)
    {
        for (int32_t I = 1; I <= 3; ++I)
            Rows.push_back(Handler.AddRootEntry(std::make_unique<TRow>(&Handler, I)));
        View.resize(300, 200);
        View.show();
        QApplication::processEvents();
        View.setCurrentIndex(View.Model()->IndexOf(Rows[0]));
    }
    // Hooks that log every key and answer Take.
    void LogKeys()
    {
        View.OnKeyDown = [this](int32_t& Key, TShiftState Shift) {
            Down.push_back({Key, Shift});
            return Take;
        };
        View.OnKeyUp = [this](int32_t& Key, TShiftState Shift) {
            Up.push_back({Key, Shift});
            return Take;
        };
    }
    TQuarVixModuleTreeEntry* Current() const { return TQuarVixTreeModel::EntryOf(View.currentIndex()); }

    TModuleIconList Icons;
    TQuarVixModuleTreeHandler Handler;
    TQuarVixTreeView View;
    std::vector<TQuarVixModuleTreeEntry*> Rows;
    std::vector<TKey> Down;
    std::vector<TKey> Up;
    bool Take = true;
};

} // namespace

TEST(ModuleTreeKeys, PressesAndReleasesReachTheHooksAsModuleKeyCodes)
{
    struct TCase {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        TKey Expected;
    };
    const std::vector<TCase> Cases = {
        {Qt::Key_Delete, Qt::NoModifier, {46, {}}},
        {Qt::Key_Space, Qt::NoModifier, {32, {}}},
        {Qt::Key_Left, Qt::NoModifier, {37, {}}},
        {Qt::Key_Up, Qt::NoModifier, {38, {}}},
        {Qt::Key_Right, Qt::NoModifier, {39, {}}},
        {Qt::Key_Down, Qt::ShiftModifier, {40, ssShift}},
        {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, {'A', ssShift | ssCtrl}},
        {Qt::Key_F5, Qt::AltModifier, {116, ssAlt}},
        {Qt::Key_Minus, Qt::KeypadModifier, {109, {}}},
    };
    TFixture F;
    F.LogKeys();
    for (const TCase& C : Cases) {
        F.Down.clear();
        F.Up.clear();
        QTest::keyPress(&F.View, C.Key, C.Modifiers);
        QTest::keyRelease(&F.View, C.Key, C.Modifiers);
        // The modifier keys come as keys of their own (16 to 18) around it.
        auto WithoutModifiers = [](std::vector<TKey> L) {
            std::erase_if(L, [](const TKey& K) { return K.Code >= 16 && K.Code <= 18; });
            return L;
        };
        EXPECT_EQ(WithoutModifiers(F.Down), std::vector<TKey>{C.Expected}) << C.Expected.Code;
        EXPECT_EQ(WithoutModifiers(F.Up), std::vector<TKey>{C.Expected}) << C.Expected.Code;
    }
}

TEST(ModuleTreeKeys, AKeyTheHookTakesDoesNotMoveTheFocus)
{
    TFixture F;
    F.LogKeys();
    ASSERT_EQ(F.Current(), F.Rows[0]);

    F.Take = true;
    QTest::keyClick(&F.View, Qt::Key_Down);
    EXPECT_EQ(F.Current(), F.Rows[0]);

    // Key set to 0 counts as taken as well.
    F.View.OnKeyDown = [](int32_t& Key, TShiftState) {
        Key = 0;
        return false;
    };
    QTest::keyClick(&F.View, Qt::Key_Down);
    EXPECT_EQ(F.Current(), F.Rows[0]);

    // A key the hook leaves is the tree's.
    F.LogKeys();
    F.Take = false;
    F.Down.clear();
    QTest::keyClick(&F.View, Qt::Key_Down);
    EXPECT_EQ(F.Current(), F.Rows[1]);
    EXPECT_EQ(F.Down, (std::vector<TKey>{TKey{40, {}}}));

    // Without hooks the tree navigates as before.
    F.View.OnKeyDown = nullptr;
    F.View.OnKeyUp = nullptr;
    QTest::keyClick(&F.View, Qt::Key_Down);
    EXPECT_EQ(F.Current(), F.Rows[2]);
}

TEST(ModuleTreeKeys, KeysWithoutCodeAndRepeatedReleasesStayWithTheTree)
{
    TFixture F;
    F.LogKeys();
    QTest::keyClick(&F.View, Qt::Key_Exclam);
    EXPECT_TRUE(F.Down.empty());
    EXPECT_TRUE(F.Up.empty());

    // A held key repeats its press; its repeated releases are not passed.
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(), true);
    QKeyEvent Release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&F.View, &Press);
    QApplication::sendEvent(&F.View, &Release);
    EXPECT_EQ(F.Down, (std::vector<TKey>{TKey{46, {}}}));
    EXPECT_TRUE(F.Up.empty());
}

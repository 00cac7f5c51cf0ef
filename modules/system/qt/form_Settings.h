#pragma once
// The settings dialog: the pages every module factory adds, shown as a tree
// of captions and values with in-place editors in the value column. Save
// writes every pending value to the stores in memory and closes with mrOK;
// Cancel, Escape or closing the window close with mrCancel and write
// nothing. Saving the stores to disk and telling the rest of the program is
// the caller's step after the dialog closed.
//
// A click on an editable row opens its editor after the row's edit delay,
// so that a double click runs the row's own action (the colour chooser of a
// colour row) instead. The language and length-unit rows act at once
// through SettingChanged: the dialog's texts follow, the engines and the
// event bus hear of it.
//
// An exception of a row never leaves the dialog: its message is shown and
// the dialog stays open.

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_SettingGUIHandler.h"
#include "app/services/qt/Unit_VirtualTreeView.h"

class QPushButton;
class QTimer;
class TModuleIconList;

// The tree's icon list as the rows see it; icons it cannot load stay out.
class TSettingIconListAdapter : public ISettingIconList {
public:
    explicit TSettingIconListAdapter(TModuleIconList& AList) : List(AList) {}
    void LoadIcon(const std::string& Name) override;
    int32_t GetIconIndex(const std::string& Name) override;

    TModuleIconList& List;
};

class TSettingsForm : public QDialog {
public:
    explicit TSettingsForm(QWidget* Parent = nullptr);
    ~TSettingsForm() override;

    // Ends an open edit (its value stays), applies the model and closes
    // with mrOK. A row that raises keeps the dialog open.
    void Button_SaveClick();
    // Closes with mrCancel.
    void reject() override;

    // The model's OnSettingChanged: texts, tree, engines and event bus.
    void SettingChanged(TGUISettingHandlerSetting* Sender);

    TSettingTreeView* VirtualTree() const { return FTree; }
    QPushButton* SaveButton() const { return FSave; }
    QPushButton* CancelButton() const { return FCancel; }
    QTimer* EditTimer() const { return FTimer; }
    TGUISettingHandler* SettingHandler() const { return FHandler.get(); }
    TModuleIconList* IconList() const { return FIconList.get(); }

protected:
    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void LocalizeForm();
    void BuildTree();
    void AddNodeRecursive(TSettingTreeNode* Parent, TGUISettingHandlerSetting* Row, int32_t Order);
    void TimerTimer();
    void StartEditFocusedNode();
    void CancelEdit();
    void AcceptEdit();
    void VirtualTreeDblClick();
    void ShowError(const std::string& Message);
    void Guarded(const std::function<void()>& Call);

    TSettingTreeView* FTree;
    QPushButton* FSave;
    QPushButton* FCancel;
    QTimer* FTimer;
    std::unique_ptr<TGUISettingHandler> FHandler;
    std::unique_ptr<TModuleIconList> FIconList;
    std::unique_ptr<ISettingDialogs> FDialogs;
    ISettingDialogs* FOldDialogs = nullptr;
    bool FEditPending = false;
    bool FDoubleClicked = false;
};

#pragma once
// The in-place editors of the settings tree's value cells, one class per
// edit kind. An editor lays its controls over the cell widened to the right
// edge of the column, fills them through the row's Init operation and hands
// the entries to the row's Result operation when the edit is accepted.
//
// Keys in the edits: Enter posts LM_SETTINGEDIT_ACCEPT and Escape
// LM_SETTINGEDIT_CANCEL to the tree's owner; Up and Down without a modifier
// go to the tree (a drop-down list keeps them while it is open); the number
// edits drop characters a number cannot hold. The "..." buttons and the
// button of TSettingGUIEditorLink_CustomButtonField mark the edit as ended
// through them and post LM_SETTINGEDIT_ACCEPT.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_VirtualTreeObjects.h"
#include "app/services/qt/Unit_VirtualTreeView.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Which characters an edit accepts beyond control characters.
enum class TEditCharset { All, Integer, Float };

// What the editors have in common: the tree, node and column of the edit,
// the controls (made by PrepareEdit, freed by the next one and by the
// destructor) and the key handling.
class TSettingGUIEditorLink : public QObject, public IVTEditLink {
public:
    TSettingGUIEditorLink() = default;
    ~TSettingGUIEditorLink() override;

    bool PrepareEdit(TSettingTreeView* Tree, TSettingTreeNode* Node, int32_t Column) override;
    void SetBounds(const QRect& Rect) override;
    bool BeginEdit() override;
    bool EndEdit() override;
    bool CancelEdit() override;
    QRect GetBounds() const override;
    void ProcessMessage(QEvent* Event) override;

    // The controls, in layout order.
    const std::vector<QPointer<QWidget>>& Controls() const { return FControls; }
    bool Pressed() const { return FPressed; }

    // Layout of the controls over L..R (the right edge already that of the
    // column) and Top..Bottom; Q = W / 4, T = W / 3 rounded half to even.
    static int32_t RoundHalfEven(double Value);

protected:
    // Makes the controls and fills them from the row.
    virtual void CreateControls(TGUISettingHandlerTreeObject& Row) = 0;
    // Reads the controls into the row.
    virtual void HandResult(TGUISettingHandlerTreeObject& Row) = 0;
    virtual void Layout(int32_t L, int32_t R, int32_t Top, int32_t Height) = 0;
    // The control that gets the focus on begin; nullptr for none.
    virtual QWidget* FocusControl() const { return nullptr; }
    // The height of buttons after begin.
    virtual int32_t ButtonHeight() const { return 18; }

    QLineEdit* AddEdit(TEditCharset Charset);
    QComboBox* AddComboBox();
    QLabel* AddLabel();
    // A button that ends the edit through itself.
    QPushButton* AddButton(const QString& Caption);
    void Place(QWidget* W, int32_t Left, int32_t Right, int32_t Top, int32_t Height);
    // The height a control gets: the cell's until begin, then 18 (or the
    // button height) for edits, labels and buttons.
    int32_t ControlHeight(QWidget* W, int32_t CellHeight) const;
    // Marks the edit as ended through a button and asks the owner to end it.
    void ButtonPressed();
    TGUISettingHandlerTreeObject* Row() const;

    bool eventFilter(QObject* Watched, QEvent* Event) override;

    TSettingTreeView* FTree = nullptr;
    TSettingTreeNode* FNode = nullptr;
    int32_t FColumn = -1;
    bool FPressed = false;
    bool FBegun = false;
    std::vector<QPointer<QWidget>> FControls;

private:
    void FreeControls();
    std::vector<std::pair<QObject*, TEditCharset>> FCharsets;
};

class TSettingGUIEditorLink_Combobox : public TSettingGUIEditorLink {
public:
    QComboBox* ComboBox() const { return FCombo; }

protected:
    void CreateControls(TGUISettingHandlerTreeObject& Row) override;
    void HandResult(TGUISettingHandlerTreeObject& Row) override;
    void Layout(int32_t L, int32_t R, int32_t Top, int32_t Height) override;
    QWidget* FocusControl() const override;

private:
    QComboBox* FCombo = nullptr;
    TDropDownLiveChange FOnLiveChange;
};

class TSettingGUIEditorLink_EditField : public TSettingGUIEditorLink {
public:
    QLineEdit* Edit() const { return FEdit; }

protected:
    void CreateControls(TGUISettingHandlerTreeObject& Row) override;
    void HandResult(TGUISettingHandlerTreeObject& Row) override;
    void Layout(int32_t L, int32_t R, int32_t Top, int32_t Height) override;
    QWidget* FocusControl() const override;

private:
    QLineEdit* FEdit = nullptr;
};

class TSettingGUIEditorLink_HostNameField : public TSettingGUIEditorLink {
public:
    QLineEdit* HostEdit() const { return FHost; }
    QLineEdit* PortEdit() const { return FPort; }

protected:
    void CreateControls(TGUISettingHandlerTreeObject& Row) override;
    void HandResult(TGUISettingHandlerTreeObject& Row) override;
    void Layout(int32_t L, int32_t R, int32_t Top, int32_t Height) override;
    QWidget* FocusControl() const override;

private:
    QLineEdit* FHost = nullptr;
    QLineEdit* FPort = nullptr;
};

class TSettingGUIEditorLink_PlatformSizeField : public TSettingGUIEditorLink {
public:
    QLineEdit* EditX() const { return FX; }
    QLineEdit* EditY() const { return FY; }
    QLineEdit* EditZ() const { return FZ; }
    QPushButton* Button() const { return FButton; }

protected:
    void CreateControls(TGUISettingHandlerTreeObject& Row) override;
    void HandResult(TGUISettingHandlerTreeObject& Row) override;
    void Layout(int32_t L, int32_t R, int32_t Top, int32_t Height) override;
    QWidget* FocusControl() const override;

private:
    QLineEdit* FX = nullptr;
    QLineEdit* FY = nullptr;
    QLineEdit* FZ = nullptr;
    QPushButton* FButton = nullptr;
};

class TSettingGUIEditorLink_PathEditField : public TSettingGUIEditorLink {
public:
    QLineEdit* Edit() const { return FEdit; }
    QPushButton* Button() const { return FButton; }

protected:
    void CreateControls(TGUISettingHandlerTreeObject& Row) override;
    void HandResult(TGUISettingHandlerTreeObject& Row) override;
    void Layout(int32_t L, int32_t R, int32_t Top, int32_t Height) override;
    QWidget* FocusControl() const override;

private:
    QLineEdit* FEdit = nullptr;
    QPushButton* FButton = nullptr;
};

class TSettingGUIEditorLink_IntValueEditField : public TSettingGUIEditorLink {
public:
    QLineEdit* Edit() const { return FEdit; }
    int32_t CurrentValue() const { return FValue; }

protected:
    void CreateControls(TGUISettingHandlerTreeObject& Row) override;
    void HandResult(TGUISettingHandlerTreeObject& Row) override;
    void Layout(int32_t L, int32_t R, int32_t Top, int32_t Height) override;
    QWidget* FocusControl() const override;

private:
    QLineEdit* FEdit = nullptr;
    int32_t FValue = 0;
    TIntLiveChange FOnLiveChange;
};

class TSettingGUIEditorLink_FloatValueEditField : public TSettingGUIEditorLink {
public:
    QLineEdit* Edit() const { return FEdit; }
    float CurrentValue() const { return FValue; }

protected:
    void CreateControls(TGUISettingHandlerTreeObject& Row) override;
    void HandResult(TGUISettingHandlerTreeObject& Row) override;
    void Layout(int32_t L, int32_t R, int32_t Top, int32_t Height) override;
    QWidget* FocusControl() const override;

private:
    QLineEdit* FEdit = nullptr;
    float FValue = 0;
    TFloatLiveChange FOnLiveChange;
};

class TSettingGUIEditorLink_VectorValueEditField : public TSettingGUIEditorLink {
public:
    QLineEdit* Edit(int32_t Axis) const { return FEdits[Axis]; }
    float CurrentValue(int32_t Axis) const { return FValues[Axis]; }

protected:
    void CreateControls(TGUISettingHandlerTreeObject& Row) override;
    void HandResult(TGUISettingHandlerTreeObject& Row) override;
    void Layout(int32_t L, int32_t R, int32_t Top, int32_t Height) override;
    QWidget* FocusControl() const override;

private:
    QLineEdit* FEdits[3] = {nullptr, nullptr, nullptr};
    float FValues[3] = {0, 0, 0};
    TFloatLiveChange FOnLiveChange[3];
};

class TSettingGUIEditorLink_CustomButtonEditField : public TSettingGUIEditorLink {
public:
    QLineEdit* Edit() const { return FEdit; }
    QLabel* Label() const { return FLabel; }
    QPushButton* Button() const { return FButton; }

protected:
    void CreateControls(TGUISettingHandlerTreeObject& Row) override;
    void HandResult(TGUISettingHandlerTreeObject& Row) override;
    void Layout(int32_t L, int32_t R, int32_t Top, int32_t Height) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QLineEdit* FEdit = nullptr;
    QLabel* FLabel = nullptr;
    QPushButton* FButton = nullptr;
    bool FDoubleClickPresses = false;
};

class TSettingGUIEditorLink_CustomButtonField : public TSettingGUIEditorLink {
public:
    QPushButton* Button() const { return FButton; }

protected:
    void CreateControls(TGUISettingHandlerTreeObject& Row) override;
    void HandResult(TGUISettingHandlerTreeObject& Row) override;
    void Layout(int32_t L, int32_t R, int32_t Top, int32_t Height) override;
    int32_t ButtonHeight() const override { return 21; }

private:
    QPushButton* FButton = nullptr;
};

// The editor of the settings dialog for an edit kind; nullptr for ekNone,
// ekVectorValue (the settings rows have no vector values) and unknown codes.
std::shared_ptr<IVTEditLink> CreateSettingEditor(TSettingEditKind Kind);

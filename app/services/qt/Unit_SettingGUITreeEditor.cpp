/*
 * Edits a setting's value in place, inside a cell of the settings tree. PrepareEdit finds the row
 * behind a node and lets the subclass create hidden controls on the tree's viewport, preset by one
 * of the row's Init methods. SetBounds lays them out, and BeginEdit shows and focuses them. Keys
 * and buttons send accept or cancel messages through the tree; EndEdit passes the result to the
 * row through HandResult, while CancelEdit only hides the controls. Number editors and the
 * drop-down can also report changes during editing through FOnLiveChange.
 */
#include "app/services/qt/Unit_SettingGUITreeEditor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

#include "app/services/Unit_PersonalSettings.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_Format.h"

namespace {

QString Q(const std::string& S)
{
    return QString::fromStdString(S);
}

std::string S(const QString& Q)
{
    return Q.toStdString();
}

// Judges single characters, not the number they form: Integer takes digits and the minus sign,
// Float also comma and point, so "1-2" passes here and is left to the parser.
bool CharAccepted(char32_t C, TEditCharset Charset)
{
    if (Charset == TEditCharset::All)
        return true;
    if (C >= U'0' && C <= U'9')
        return true;
    if (C == U'-')
        return true;
    return Charset == TEditCharset::Float && (C == U',' || C == U'.');
}

} // namespace

TSettingGUIEditorLink::~TSettingGUIEditorLink()
{
    FreeControls();
}

// With the default rounding mode a half goes to the even neighbour: 2.5 becomes 2 and 3.5 becomes
// 4.
int32_t TSettingGUIEditorLink::RoundHalfEven(double Value)
{
    return static_cast<int32_t>(std::nearbyint(Value));
}

// The controls are children of the tree's viewport, which may have deleted them already; the
// QPointer is then null and the delete does nothing. FCharsets holds plain object pointers and so
// is cleared together with the controls.
void TSettingGUIEditorLink::FreeControls()
{
    for (QPointer<QWidget>& W : FControls)
        delete W.data();
    FControls.clear();
    FCharsets.clear();
}

// Looked up from the node at each call instead of being stored; null when there is no tree, no
// node data or no tree object.
TGUISettingHandlerTreeObject* TSettingGUIEditorLink::Row() const
{
    TSettingNodeData* D = FTree ? FTree->GetNodeData(FNode) : nullptr;
    return D ? D->TreeObject : nullptr;
}

bool TSettingGUIEditorLink::PrepareEdit(TSettingTreeView* Tree, TSettingTreeNode* Node, int32_t Column)
{
    if (!Tree || !Node)
        return false;
    FTree = Tree;
    FNode = Node;
    FColumn = Column;
    // A link can be prepared more than once, so the state of the previous edit is reset and its
    // controls are freed before new ones are created.
    FPressed = false;
    FBegun = false;
    FreeControls();
    TGUISettingHandlerTreeObject* R = Row();
    // Without a row there is nothing to edit; false is returned with no controls created.
    if (!R)
        return false;
    CreateControls(*R);
    return true;
}

// Creates the edit hidden, so nothing shows before BeginEdit. The order of the Add calls matters:
// GetBounds spans the first to the last control, and ProcessMessage serves the first. The event
// filter uses the charset stored here to check typed keys.
QLineEdit* TSettingGUIEditorLink::AddEdit(TEditCharset Charset)
{
    auto* E = new QLineEdit(FTree->viewport());
    E->hide();
    E->installEventFilter(this);
    FCharsets.push_back({E, Charset});
    FControls.push_back(E);
    return E;
}

QComboBox* TSettingGUIEditorLink::AddComboBox()
{
    auto* C = new QComboBox(FTree->viewport());
    C->setEditable(false);
    C->hide();
    C->installEventFilter(this);
    FCharsets.push_back({C, TEditCharset::All});
    FControls.push_back(C);
    return C;
}

// Gets neither an event filter nor a charset; an editor that wants events from its label installs
// the filter itself.
QLabel* TSettingGUIEditorLink::AddLabel()
{
    auto* L = new QLabel(FTree->viewport());
    L->hide();
    FControls.push_back(L);
    return L;
}

QPushButton* TSettingGUIEditorLink::AddButton(const QString& Caption)
{
    auto* B = new QPushButton(Caption, FTree->viewport());
    B->hide();
    // Clicking the button leaves the keyboard focus where it is, and without auto-default a
    // surrounding dialog does not press it on Enter.
    B->setFocusPolicy(Qt::NoFocus);
    B->setAutoDefault(false);
    QObject::connect(B, &QPushButton::clicked, this, [this] { ButtonPressed(); });
    FControls.push_back(B);
    return B;
}

void TSettingGUIEditorLink::ButtonPressed()
{
    // Set before the accept message goes out, because HandResult passes the flag to the row, which
    // can thus tell a button press from a plain accept.
    FPressed = true;
    if (FTree)
        FTree->PostOwnerMessage(LM_SETTINGEDIT_ACCEPT);
}

// Before BeginEdit a control fills the cell's height. Afterwards only a drop-down still does; a
// button gets ButtonHeight() and edits and labels get 18.
int32_t TSettingGUIEditorLink::ControlHeight(QWidget* W, int32_t CellHeight) const
{
    if (!FBegun || qobject_cast<QComboBox*>(W))
        return CellHeight;
    return qobject_cast<QPushButton*>(W) ? ButtonHeight() : 18;
}

// Left and Right are edges, not a position and a width. A null control is skipped, so editors can
// lay out optional controls without checking them.
void TSettingGUIEditorLink::Place(QWidget* W, int32_t Left, int32_t Right, int32_t Top, int32_t Height)
{
    if (W)
        W->setGeometry(Left, Top, Right - Left, ControlHeight(W, Height));
}

void TSettingGUIEditorLink::SetBounds(const QRect& Rect)
{
    if (!FTree)
        return;
    // The left edge comes from the cell, the right edge from the column. It is computed as left
    // plus width because QRect::right() is one less: left 100 and width 200 give 300, not 299.
    const QRect Column = FTree->GetColumnBounds(FColumn);
    const int32_t L = Rect.left();
    const int32_t R = Column.left() + Column.width();
    Layout(L, R, Rect.top(), Rect.height());
}

bool TSettingGUIEditorLink::BeginEdit()
{
    // Must be set before the loop, since ControlHeight switches to the fixed heights only when it
    // is true.
    FBegun = true;
    for (QPointer<QWidget>& W : FControls)
        if (W) {
            W->show();
            W->raise();
            if (!qobject_cast<QComboBox*>(W.data()))
                W->resize(W->width(), ControlHeight(W, W->height()));
        }
    // Comes after the controls are shown, since a hidden widget cannot take the focus at once.
    if (QWidget* F = FocusControl())
        F->setFocus();
    return true;
}

bool TSettingGUIEditorLink::EndEdit()
{
    // Used on both ways out, so a failing HandResult does not leave the controls standing over the
    // tree. They are only hidden here; the next PrepareEdit or the destructor deletes them.
    auto Hide = [this] {
        for (QPointer<QWidget>& W : FControls)
            if (W)
                W->hide();
        if (FTree)
            FTree->setFocus();
    };
    try {
        if (TGUISettingHandlerTreeObject* R = Row())
            HandResult(*R);
    } catch (...) {
        Hide();
        // The tree has its focus back by now; the exception itself is left to the caller.
        throw;
    }
    if (FTree)
        FTree->RepaintNode(FNode);
    Hide();
    return true;
}

// The row gets no result, but values it already received through FOnLiveChange are not taken back
// here.
bool TSettingGUIEditorLink::CancelEdit()
{
    for (QPointer<QWidget>& W : FControls)
        if (W)
            W->hide();
    return true;
}

// Takes position and height from the first living control and stretches the right edge to the last
// one, so a row of controls counts as one area. Without controls the rectangle is empty.
QRect TSettingGUIEditorLink::GetBounds() const
{
    QWidget* First = nullptr;
    QWidget* Last = nullptr;
    for (const QPointer<QWidget>& W : FControls)
        if (W) {
            if (!First)
                First = W;
            Last = W;
        }
    if (!First)
        return QRect();
    QRect B = First->geometry();
    B.setRight(std::max(B.right(), Last->geometry().right()));
    return B;
}

// Passes the event on to the first living control only. It is delivered directly, so the caller
// keeps ownership of the event.
void TSettingGUIEditorLink::ProcessMessage(QEvent* Event)
{
    for (QPointer<QWidget>& W : FControls)
        if (W) {
            QCoreApplication::sendEvent(W, Event);
            return;
        }
}

// Returning true swallows the key, so neither the control nor a surrounding dialog sees it;
// returning false lets the control handle it.
bool TSettingGUIEditorLink::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() != QEvent::KeyPress)
        return QObject::eventFilter(Watched, Event);
    auto* K = static_cast<QKeyEvent*>(Event);
    switch (K->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (FTree)
            FTree->PostOwnerMessage(LM_SETTINGEDIT_ACCEPT);
        return true;
    case Qt::Key_Escape:
        if (FTree)
            FTree->PostOwnerMessage(LM_SETTINGEDIT_CANCEL);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Arrow keys may carry the keypad modifier, which therefore does not count as a modifier
        // here.
        const bool Modifier = (K->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier;
        auto* Combo = qobject_cast<QComboBox*>(Watched);
        const bool Dropped = Combo && Combo->view() && Combo->view()->isVisible();
        // With a modifier the arrow belongs to the control, and in an open drop-down list it moves
        // within the list.
        if (Modifier || Dropped || !FTree)
            return false;
        // A plain arrow goes to the tree instead of the control. The event must be allocated with
        // new, since postEvent takes ownership of it.
        QCoreApplication::postEvent(FTree, new QKeyEvent(QEvent::KeyPress, K->key(), Qt::NoModifier));
        return true;
    }
    default:
        break;
    }
    // Objects without an entry in FCharsets count as unrestricted.
    TEditCharset Charset = TEditCharset::All;
    for (const auto& [Object, Set] : FCharsets)
        if (Object == Watched)
            Charset = Set;
    const QString Text = K->text();
    // Only typed keys are checked. Pasted text does not come through here, so the number editors
    // still parse with a fallback value.
    if (Charset != TEditCharset::All && !Text.isEmpty()) {
        // Control characters (1 to 31) and keys without text pass.
        for (char32_t C : Text.toUcs4())
            if (C >= 32 && !CharAccepted(C, Charset))
                return true;
    }
    return false;
}

// ---- drop-down list ----

void TSettingGUIEditorLink_Combobox::CreateControls(TGUISettingHandlerTreeObject& Row)
{
    FCombo = AddComboBox();
    std::vector<std::string> Items;
    int32_t Index = -1;
    FOnLiveChange = nullptr;
    Row.InitDropDownEdit(Items, Index, FOnLiveChange);
    for (const std::string& I : Items)
        FCombo->addItem(Q(I));
    // Adding the first item to an empty box selects it, so an Index of -1 has to be set explicitly
    // to show no selection.
    FCombo->setCurrentIndex(Index);
    // Connected after the preset, so filling the box does not count as a change by the user.
    // Exceptions are caught because they must not pass through Qt's signal delivery.
    QObject::connect(FCombo, &QComboBox::currentIndexChanged, this, [this](int I) {
        if (I == -1 || !FOnLiveChange)
            return;
        try {
            FOnLiveChange(I);
        } catch (...) {
            if (FTree)
                FTree->HandleCurrentException();
        }
    });
}

void TSettingGUIEditorLink_Combobox::HandResult(TGUISettingHandlerTreeObject& Row)
{
    // The index is -1 when nothing is selected.
    Row.DropDownEditResult(FCombo->currentIndex());
}

void TSettingGUIEditorLink_Combobox::Layout(int32_t L, int32_t R, int32_t Top, int32_t Height)
{
    Place(FCombo, L, R, Top, Height);
}

QWidget* TSettingGUIEditorLink_Combobox::FocusControl() const
{
    return FCombo;
}

// ---- text ----

void TSettingGUIEditorLink_EditField::CreateControls(TGUISettingHandlerTreeObject& Row)
{
    FEdit = AddEdit(TEditCharset::All);
    std::string Text;
    char32_t PasswordChar = 0;
    Row.InitTextEditField(Text, PasswordChar);
    FEdit->setText(Q(Text));
    // Zero means plain text. Otherwise the style sheet takes the character as a decimal code, 42
    // for an asterisk, and the password mode makes the edit show it.
    if (PasswordChar != 0) {
        FEdit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }")
                                 .arg(static_cast<uint32_t>(PasswordChar)));
        FEdit->setEchoMode(QLineEdit::Password);
    }
}

void TSettingGUIEditorLink_EditField::HandResult(TGUISettingHandlerTreeObject& Row)
{
    // text() is the real content, even when the edit displays password characters.
    Row.TextFieldEditResult(S(FEdit->text()));
}

void TSettingGUIEditorLink_EditField::Layout(int32_t L, int32_t R, int32_t Top, int32_t Height)
{
    Place(FEdit, L, R, Top, Height);
}

QWidget* TSettingGUIEditorLink_EditField::FocusControl() const
{
    return FEdit;
}

// ---- host and port ----

void TSettingGUIEditorLink_HostNameField::CreateControls(TGUISettingHandlerTreeObject& Row)
{
    FHost = AddEdit(TEditCharset::All);
    FPort = AddEdit(TEditCharset::All);
    std::string Host;
    int32_t Port = 0;
    Row.InitHostFieldEdit(Host, Port);
    FHost->setText(Q(Host));
    FPort->setText(Q(Format("%d", Port)));
}

void TSettingGUIEditorLink_HostNameField::HandResult(TGUISettingHandlerTreeObject& Row)
{
    // An empty or unreadable port is handed over as 0.
    Row.HostFieldEditResult(S(FHost->text()), StrToIntDef(S(FPort->text()), 0));
}

void TSettingGUIEditorLink_HostNameField::Layout(int32_t L, int32_t R, int32_t Top, int32_t Height)
{
    // The port takes a fixed 76 at the right after a gap of 4, and the host gets the rest: from 0
    // to 300 the host spans 0 to 220 and the port 224 to 300.
    Place(FHost, L, R - 80, Top, Height);
    Place(FPort, R - 76, R, Top, Height);
}

QWidget* TSettingGUIEditorLink_HostNameField::FocusControl() const
{
    return FHost;
}

// ---- platform size ----

void TSettingGUIEditorLink_PlatformSizeField::CreateControls(TGUISettingHandlerTreeObject& Row)
{
    FX = AddEdit(TEditCharset::Float);
    FY = AddEdit(TEditCharset::Float);
    FZ = AddEdit(TEditCharset::Float);
    FButton = nullptr;
    // The default platform size serves as the preset, or 0 without global settings; the row may
    // replace it in its Init method.
    const TSettings* U = GlobalSettings();
    float X = U ? U->DefaultPlatformSizeX : 0;
    float Y = U ? U->DefaultPlatformSizeY : 0;
    float Z = U ? U->DefaultPlatformSizeZ : 0;
    bool Flag = false;
    Row.InitPlatformSizeFieldEdit(X, Y, Z, Flag);
    FX->setText(Q(Format("%.2f", static_cast<double>(X))));
    FY->setText(Q(Format("%.2f", static_cast<double>(Y))));
    FZ->setText(Q(Format("%.2f", static_cast<double>(Z))));
    // Without the flag FButton stays null and Place skips it.
    if (Flag)
        FButton = AddButton(QStringLiteral("..."));
}

void TSettingGUIEditorLink_PlatformSizeField::HandResult(TGUISettingHandlerTreeObject& Row)
{
    // A field that does not parse is handed over as 0, not as its earlier value.
    Row.PlatformSizeFieldEditResult(FPressed, StrToFloatPointDef(S(FX->text()), 0),
                                    StrToFloatPointDef(S(FY->text()), 0), StrToFloatPointDef(S(FZ->text()), 0));
}

void TSettingGUIEditorLink_PlatformSizeField::Layout(int32_t L, int32_t R, int32_t Top, int32_t Height)
{
    // Edges are counted from the right, so the first field absorbs the rounding. For 0 to 402 a
    // quarter is 100.5, rounded to 100: the fields span 0 to 97, 102 to 197 and 202 to 297, the
    // button 302 to 397. The button's quarter stays free when there is none.
    const int32_t Q4 = RoundHalfEven((R - L) / 4.0);
    Place(FX, L, R - 3 * Q4 - 5, Top, Height);
    Place(FY, R - 3 * Q4, R - 2 * Q4 - 5, Top, Height);
    Place(FZ, R - 2 * Q4, R - Q4 - 5, Top, Height);
    Place(FButton, R - Q4, R - 5, Top, Height);
}

QWidget* TSettingGUIEditorLink_PlatformSizeField::FocusControl() const
{
    return FX;
}

// ---- folder ----

void TSettingGUIEditorLink_PathEditField::CreateControls(TGUISettingHandlerTreeObject& Row)
{
    FEdit = AddEdit(TEditCharset::All);
    FButton = AddButton(QStringLiteral("..."));
    std::string Path;
    Row.InitPathEditFieldEdit(Path);
    FEdit->setText(Q(Path));
}

void TSettingGUIEditorLink_PathEditField::HandResult(TGUISettingHandlerTreeObject& Row)
{
    // Path and press flag go together, so the row gets the text typed so far even when the button
    // ended the edit.
    Row.PathEditFieldEditResult(S(FEdit->text()), FPressed);
}

void TSettingGUIEditorLink_PathEditField::Layout(int32_t L, int32_t R, int32_t Top, int32_t Height)
{
    // The edit takes about three quarters and the button one, with gaps of 5: from 0 to 400 the
    // edit spans 0 to 295 and the button 300 to 395.
    const int32_t Q4 = RoundHalfEven((R - L) / 4.0);
    Place(FEdit, L, R - Q4 - 5, Top, Height);
    Place(FButton, R - Q4, R - 5, Top, Height);
}

QWidget* TSettingGUIEditorLink_PathEditField::FocusControl() const
{
    return FEdit;
}

// ---- integer ----

void TSettingGUIEditorLink_IntValueEditField::CreateControls(TGUISettingHandlerTreeObject& Row)
{
    FEdit = AddEdit(TEditCharset::Integer);
    FOnLiveChange = nullptr;
    int32_t Value = 0;
    Row.InitIntValueFieldEdit(FOnLiveChange, Value);
    // FValue holds the last valid number and is what HandResult returns, whatever the edit shows
    // at that moment.
    FValue = Value;
    FEdit->setText(Q(Format("%d", Value)));
    // Connected after the preset text, so that text triggers no live change.
    QObject::connect(FEdit, &QLineEdit::textChanged, this, [this](const QString& Text) {
        int32_t Parsed = FValue;
        // Text that is no number keeps the last value: from 12, clearing the field leaves 12 and
        // reports nothing, and typing 5 then reports 5.
        if (!TryStrToInt(S(Text), Parsed))
            Parsed = FValue;
        try {
            if (FOnLiveChange && Parsed != FValue)
                FOnLiveChange(Parsed);
        } catch (...) {
            if (FTree)
                FTree->HandleCurrentException();
        }
        // Also reached after a failed callback, so the new value is kept and not reported again
        // for the same number.
        FValue = Parsed;
    });
}

void TSettingGUIEditorLink_IntValueEditField::HandResult(TGUISettingHandlerTreeObject& Row)
{
    Row.IntValueFieldEditResult(FValue);
}

void TSettingGUIEditorLink_IntValueEditField::Layout(int32_t L, int32_t R, int32_t Top, int32_t Height)
{
    Place(FEdit, L, R, Top, Height);
}

QWidget* TSettingGUIEditorLink_IntValueEditField::FocusControl() const
{
    return FEdit;
}

// ---- float ----

void TSettingGUIEditorLink_FloatValueEditField::CreateControls(TGUISettingHandlerTreeObject& Row)
{
    FEdit = AddEdit(TEditCharset::Float);
    FOnLiveChange = nullptr;
    float Value = 0;
    Row.InitFloatValueFieldEdit(FOnLiveChange, Value);
    // Keeps the preset unrounded. The edit shows 1.23456 as "1.235", but accepting without a
    // change hands back the stored value, not the text.
    FValue = Value;
    FEdit->setText(Q(Format("%.3f", static_cast<double>(Value))));
    QObject::connect(FEdit, &QLineEdit::textChanged, this, [this](const QString& Text) {
        // Unreadable text yields FValue, so it causes no live change and the last valid value
        // stays.
        const float Parsed = StrToFloatPointDef(S(Text), FValue);
        try {
            if (FOnLiveChange && Parsed != FValue)
                FOnLiveChange(Parsed);
        } catch (...) {
            if (FTree)
                FTree->HandleCurrentException();
        }
        FValue = Parsed;
    });
}

void TSettingGUIEditorLink_FloatValueEditField::HandResult(TGUISettingHandlerTreeObject& Row)
{
    Row.FloatValueFieldEditResult(FValue);
}

void TSettingGUIEditorLink_FloatValueEditField::Layout(int32_t L, int32_t R, int32_t Top, int32_t Height)
{
    Place(FEdit, L, R, Top, Height);
}

QWidget* TSettingGUIEditorLink_FloatValueEditField::FocusControl() const
{
    return FEdit;
}

// ---- vector ----

void TSettingGUIEditorLink_VectorValueEditField::CreateControls(TGUISettingHandlerTreeObject& Row)
{
    for (auto& E : FEdits)
        E = AddEdit(TEditCharset::Float);
    for (auto& L : FOnLiveChange)
        L = nullptr;
    double V[3] = {0, 0, 0};
    Row.InitVectorValueFieldEdit(V[0], V[1], V[2], FOnLiveChange[0], FOnLiveChange[1], FOnLiveChange[2]);
    for (int32_t A = 0; A < 3; ++A) {
        FValues[A] = static_cast<float>(V[A]);
        FEdits[A]->setText(Q(Format("%.3f", V[A])));
        // A is captured by value, because each handler must keep its own axis after the loop has
        // moved on. The three axes have separate values and callbacks, so editing one leaves the
        // others alone.
        QObject::connect(FEdits[A], &QLineEdit::textChanged, this, [this, A](const QString& Text) {
            const float Parsed = StrToFloatPointDef(S(Text), FValues[A]);
            try {
                if (FOnLiveChange[A] && Parsed != FValues[A])
                    FOnLiveChange[A](Parsed);
            } catch (...) {
                if (FTree)
                    FTree->HandleCurrentException();
            }
            FValues[A] = Parsed;
        });
    }
}

void TSettingGUIEditorLink_VectorValueEditField::HandResult(TGUISettingHandlerTreeObject& Row)
{
    Row.VectorValueFieldEditResult(FValues[0], FValues[1], FValues[2]);
}

void TSettingGUIEditorLink_VectorValueEditField::Layout(int32_t L, int32_t R, int32_t Top, int32_t Height)
{
    // Thirds counted from the right, with the rounding left to the first field: from 0 to 300 the
    // edits span 0 to 95, 100 to 195 and 200 to 295.
    const int32_t T3 = RoundHalfEven((R - L) / 3.0);
    Place(FEdits[0], L, R - 2 * T3 - 5, Top, Height);
    Place(FEdits[1], R - 2 * T3, R - T3 - 5, Top, Height);
    Place(FEdits[2], R - T3, R - 5, Top, Height);
}

QWidget* TSettingGUIEditorLink_VectorValueEditField::FocusControl() const
{
    return FEdits[0];
}

// ---- text with a button ----

void TSettingGUIEditorLink_CustomButtonEditField::CreateControls(TGUISettingHandlerTreeObject& Row)
{
    std::string Text;
    // The presets hold unless the row changes them: a read-only label that ignores double clicks.
    bool ReadOnly = true;
    bool DoubleClickPresses = false;
    Row.InitCustomButtonEditField(Text, ReadOnly, DoubleClickPresses);
    FDoubleClickPresses = DoubleClickPresses;
    // Exactly one of the two is created below; the other stays null, which Layout and eventFilter
    // rely on.
    FEdit = nullptr;
    FLabel = nullptr;
    QWidget* TextControl = nullptr;
    if (ReadOnly) {
        FLabel = AddLabel();
        FLabel->setText(Q(Text));
        FLabel->setStyleSheet(QStringLiteral("QLabel { color: #CCCCCC; }"));
        TextControl = FLabel;
    } else {
        FEdit = AddEdit(TEditCharset::Float);
        FEdit->setText(Q(Text));
        TextControl = FEdit;
    }
    // Needed for the label, which AddLabel leaves without a filter. For the edit this is a repeat,
    // and Qt still calls the filter only once per event.
    TextControl->installEventFilter(this);
    FButton = AddButton(QStringLiteral("..."));
}

bool TSettingGUIEditorLink_CustomButtonEditField::eventFilter(QObject* Watched, QEvent* Event)
{
    // A double click on the text acts like the button when the row asked for it; all other events
    // go to the base filter, which handles the keys.
    if (Event->type() == QEvent::MouseButtonDblClick && FDoubleClickPresses &&
        (Watched == FEdit || Watched == FLabel)) {
        ButtonPressed();
        return true;
    }
    return TSettingGUIEditorLink::eventFilter(Watched, Event);
}

void TSettingGUIEditorLink_CustomButtonEditField::HandResult(TGUISettingHandlerTreeObject& Row)
{
    Row.CustomButtonEditFieldResult(FPressed);
}

void TSettingGUIEditorLink_CustomButtonEditField::Layout(int32_t L, int32_t R, int32_t Top, int32_t Height)
{
    const int32_t Q4 = RoundHalfEven((R - L) / 4.0);
    // Edit and label share the same place, and Place skips the null one. From 0 to 400 the edit
    // spans 0 to 295, the label, shifted by 4, 4 to 299 and the button 300 to 395.
    Place(FEdit, L, R - Q4 - 5, Top, Height);
    Place(FLabel, L + 4, R - Q4 - 5 + 4, Top + 4, Height);
    Place(FButton, R - Q4, R - 5, Top, Height);
}

// ---- button ----

void TSettingGUIEditorLink_CustomButtonField::CreateControls(TGUISettingHandlerTreeObject& Row)
{
    std::string Caption;
    Row.InitCustomButtonField(Caption);
    FButton = AddButton(Q(Caption));
}

void TSettingGUIEditorLink_CustomButtonField::HandResult(TGUISettingHandlerTreeObject& Row)
{
    // The flag is false when the edit was accepted without a press of the button.
    Row.CustomButtonFieldResult(FPressed);
}

void TSettingGUIEditorLink_CustomButtonField::Layout(int32_t L, int32_t R, int32_t Top, int32_t Height)
{
    Place(FButton, L, R, Top, Height);
}

// Makes a fresh editor at each call, so edits share no state through it. A kind without a case
// yields null, which the caller must be ready for.
std::shared_ptr<IVTEditLink> CreateSettingEditor(TSettingEditKind Kind)
{
    switch (Kind) {
    case ekDropDown: return std::make_shared<TSettingGUIEditorLink_Combobox>();
    case ekText: return std::make_shared<TSettingGUIEditorLink_EditField>();
    case ekHostName: return std::make_shared<TSettingGUIEditorLink_HostNameField>();
    case ekPlatformSize: return std::make_shared<TSettingGUIEditorLink_PlatformSizeField>();
    case ekIntValue: return std::make_shared<TSettingGUIEditorLink_IntValueEditField>();
    case ekFloatValue: return std::make_shared<TSettingGUIEditorLink_FloatValueEditField>();
    case ekCustomButtonEdit: return std::make_shared<TSettingGUIEditorLink_CustomButtonEditField>();
    case ekCustomButton: return std::make_shared<TSettingGUIEditorLink_CustomButtonField>();
    case ekPath: return std::make_shared<TSettingGUIEditorLink_PathEditField>();
    default: return nullptr;
    }
}

/*
 * Lets the user sort the entries of a slice file list onto an add side and a subtract side. The
 * entries' invert flags are the real state and the two list boxes are a view of them: a handler
 * changes or removes entries first, and FillLists then rebuilds both boxes. Each item carries a
 * plain pointer to its entry, so items must not outlive the entries they point at. Changes act on
 * the list at once; closing the dialog just sets Accepted and the result code.
 */
#include "slice/formats/qt/form_SliceManagerBooleanTransformation.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <vector>

#include "app/services/Unit_StringResources.h"
#include "slice/model/Unit_QGS_SliceFileList.h"

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Items carry their member as a pointer in the user role.
TQGS_SliceFileListEntry* EntryOf(const QListWidgetItem* Item)
{
    // FillLists stores the pointer as void* made from this same type; both casts must name the
    // same type for the round trip to give back the entry.
    return static_cast<TQGS_SliceFileListEntry*>(Item->data(Qt::UserRole).value<void*>());
}

// Returns a copy of the pointers in row order, so handlers can go on using them after the list
// boxes are cleared and their items deleted.
std::vector<TQGS_SliceFileListEntry*> SelectedEntries(const QListWidget* List)
{
    std::vector<TQGS_SliceFileListEntry*> Result;
    for (int I = 0; I < List->count(); ++I)
        if (List->item(I)->isSelected())
            Result.push_back(EntryOf(List->item(I)));
    return Result;
}

} // namespace

TSliceManagerBooleanTransformationForm::TSliceManagerBooleanTransformationForm(QWidget* Owner,
                                                                               TQGS_SliceFileList* ASliceList)
    : QDialog(Owner), SliceList(ASliceList)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(674, 222);
    Label_Listbox_Add = new QLabel(this);
    Label_Listbox_Add->move(8, 8);
    ListBox_Add = new QListWidget(this);
    ListBox_Add->setGeometry(8, 24, 305, 161);
    Label_Listbox_Subtract = new QLabel(this);
    Label_Listbox_Subtract->move(360, 8);
    ListBox_Subtract = new QListWidget(this);
    ListBox_Subtract->setGeometry(360, 24, 305, 161);
    // Several rows can be marked with Ctrl or Shift; the handlers work on whole selections through
    // SelectedEntries.
    for (QListWidget* L : {ListBox_Add, ListBox_Subtract})
        L->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Button_AddtoSubtract = new QPushButton("->", this);
    Button_AddtoSubtract->setGeometry(320, 24, 33, 49);
    Button_SubtractToAdd = new QPushButton("<-", this);
    Button_SubtractToAdd->setGeometry(320, 80, 33, 49);
    Button_Delete = new QPushButton("X", this);
    Button_Delete->setGeometry(320, 136, 33, 49);
    Button_OK = new QPushButton(this);
    Button_OK->setGeometry(432, 192, 121, 25);
    Button_Cancel = new QPushButton(this);
    Button_Cancel->setGeometry(560, 192, 105, 25);
    connect(Button_AddtoSubtract, &QPushButton::clicked, this, [this] { Button_AddtoSubtractClick(); });
    connect(Button_SubtractToAdd, &QPushButton::clicked, this, [this] { Button_SubtractToAddClick(); });
    connect(Button_Delete, &QPushButton::clicked, this, [this] { Button_DeleteClick(); });
    connect(Button_OK, &QPushButton::clicked, this, [this] { Button_OKClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
    // Both calls write into the widgets made above, so they come last.
    FormCreate();
    FillLists();
}

void TSliceManagerBooleanTransformationForm::FormCreate()
{
    setWindowTitle(Q(GetText("FORM_SLICECOMMANDER_BOOLEAN_TITLE")));
    Label_Listbox_Add->setText(Q(GetText("FORM_SLICECOMMANDER_BOOLEAN_ADD") + ":"));
    Label_Listbox_Add->adjustSize();
    Label_Listbox_Subtract->setText(Q(GetText("FORM_SLICECOMMANDER_BOOLEAN_SUBTRACT") + ":"));
    Label_Listbox_Subtract->adjustSize();
    Button_OK->setText(Q(GetText("FORM_SLICECOMMANDER_BOOLEAN_EXECUTE")));
    Button_Cancel->setText(Q(GetText("GENERAL_CANCEL")));
}

void TSliceManagerBooleanTransformationForm::FillLists()
{
    // Clearing deletes the items and with them the selection, so nothing is marked after a
    // rebuild. Without a list both boxes stay empty.
    ListBox_Add->clear();
    ListBox_Subtract->clear();
    if (!SliceList)
        return;
    for (int32_t I = 0; I < SliceList->GetCount(); ++I) {
        TQGS_SliceFileListEntry* E = SliceList->GetEntry(I);
        auto* Item = new QListWidgetItem(Q(E->Name));
        Item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(E)));
        (E->Invert ? ListBox_Subtract : ListBox_Add)->addItem(Item);
    }
}

void TSliceManagerBooleanTransformationForm::Button_AddtoSubtractClick()
{
    // Only the flag changes, not the order in SliceList. With A, B, C and B inverted, moving A
    // shows the subtract side as A, B and leaves C to add.
    for (TQGS_SliceFileListEntry* E : SelectedEntries(ListBox_Add))
        E->Invert = true;
    FillLists();
}

void TSliceManagerBooleanTransformationForm::Button_SubtractToAddClick()
{
    for (TQGS_SliceFileListEntry* E : SelectedEntries(ListBox_Subtract))
        E->Invert = false;
    FillLists();
}

void TSliceManagerBooleanTransformationForm::Button_DeleteClick()
{
    if (!SliceList)
        return;
    // Selections of both sides are gathered before the boxes are cleared, since clearing loses
    // them.
    std::vector<TQGS_SliceFileListEntry*> Gone = SelectedEntries(ListBox_Add);
    for (TQGS_SliceFileListEntry* E : SelectedEntries(ListBox_Subtract))
        Gone.push_back(E);
    // The items point at the entries: empty the lists before they are freed.
    ListBox_Add->clear();
    ListBox_Subtract->clear();
    for (TQGS_SliceFileListEntry* E : Gone)
        SliceList->RemoveEntry(E);
    FillLists();
}

void TSliceManagerBooleanTransformationForm::Button_OKClick()
{
    Accepted = true;
    // The member Accepted hides the enumerator of the same name, hence the qualified name for the
    // result code.
    done(QDialog::Accepted);
}

void TSliceManagerBooleanTransformationForm::Button_CancelClick()
{
    Accepted = false;
    done(QDialog::Rejected);
}

void TSliceManagerBooleanTransformationForm::reject()
{
    // Button_CancelClick ends through done, which does not pass through here, so both places set
    // the flag.
    Accepted = false;
    QDialog::reject();
}

/*
 * Shows a modal list of names with two buttons and reports the choice as a row number. The caller
 * fills the list in its own script order, since only the row comes back through SelectedIndex, not
 * the name. Button captions and the title stay empty until Localize runs.
 */
#include "mesh/repair/module/qt/form_Autorepair.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/Unit_StringResources.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"

TForm_Autorepair::TForm_Autorepair(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("Form_Autorepair");
    resize(295, 135);
    ListBox_AutoRepairscripts = new QListWidget(this);
    ListBox_AutoRepairscripts->setObjectName("ListBox_AutoRepairscripts");
    Button_Execute = new QPushButton(this);
    Button_Cancel = new QPushButton(this);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Button_Execute);
    buttons->addWidget(Button_Cancel);
    buttons->addStretch();
    auto* main = new QHBoxLayout(this);
    main->addWidget(ListBox_AutoRepairscripts);
    main->addLayout(buttons);
    connect(Button_Execute, &QPushButton::clicked, this, [this] { Button_ExecuteClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
    // The first click of a double-click already makes its row current, so the execute handler
    // reads the right one.
    connect(ListBox_AutoRepairscripts, &QListWidget::itemDoubleClicked, this, [this] { Button_ExecuteClick(); });
}

void TForm_Autorepair::Localize()
{
    setWindowTitle(QString::fromStdString(GetText("MESHREPAIR_AUTOREPAIRFORM_CAPTION")));
    Button_Execute->setText(QString::fromStdString(GetText("GENERAL_EXECUTE")));
    Button_Cancel->setText(QString::fromStdString(GetText("GENERAL_CANCEL")));
}

void TForm_Autorepair::ClearScripts() { ListBox_AutoRepairscripts->clear(); }

void TForm_Autorepair::AddScript(const std::string& DisplayName)
{
    ListBox_AutoRepairscripts->addItem(QString::fromStdString(DisplayName));
    // An empty list has current row -1, so only the first name added after a clear is preselected;
    // later ones leave the user's row alone.
    if (ListBox_AutoRepairscripts->currentRow() < 0)
        ListBox_AutoRepairscripts->setCurrentRow(0);
}

void TForm_Autorepair::Button_ExecuteClick()
{
    // Stored before done() ends the dialog; with no current row this is -1 even though the result
    // is mrOK.
    SelectedIndex = ListBox_AutoRepairscripts->currentRow();
    done(mrOK);
}

void TForm_Autorepair::Button_CancelClick()
{
    SelectedIndex = -1;
    done(mrCancel);
}

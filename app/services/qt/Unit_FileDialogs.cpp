/*
 * Configures QFileDialog subclasses in their constructors for opening an existing file or naming
 * one to save; the title is looked up through GetText once, at construction.
 */
#include "app/services/qt/Unit_FileDialogs.h"

#include "app/services/Unit_StringResources.h"

TLocalizedOpenDialog::TLocalizedOpenDialog(QWidget* Parent) : QFileDialog(Parent)
{
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setWindowTitle(QString::fromStdString(GetText("GENERAL_OPENDIALOG_DEFAULTTITLE")));
}

TLocalizedSaveDialog::TLocalizedSaveDialog(QWidget* Parent) : QFileDialog(Parent)
{
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setWindowTitle(QString::fromStdString(GetText("GENERAL_SAVEDIALOG_DEFAULTTITLE")));
}

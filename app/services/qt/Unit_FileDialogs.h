#pragma once
// Open and save dialogs whose default title is the language text; nothing
// else differs from the widget set's file dialog, and callers may still set
// a title of their own.

#include <QFileDialog>

class TLocalizedOpenDialog : public QFileDialog {
public:
    // Title GENERAL_OPENDIALOG_DEFAULTTITLE; opens one existing file.
    explicit TLocalizedOpenDialog(QWidget* Parent = nullptr);
};

class TLocalizedSaveDialog : public QFileDialog {
public:
    // Title GENERAL_SAVEDIALOG_DEFAULTTITLE; saves to one file.
    explicit TLocalizedSaveDialog(QWidget* Parent = nullptr);
};

#pragma once
// The project module's dialogs: questions and messages through the
// program's message boxes, the open and save dialogs, a progress form with
// a Cancel button for saves, and the settings, information and warning log
// forms.

#include <functional>
#include <memory>
#include <string>

#include "project/Unit_Module_quarVix.h"

class TProjectModuleUI_Qt : public IProjectModuleUI {
public:
    bool AskYesNo(const std::string& Text) override;
    void ShowInformation(const std::string& Text) override;
    bool ExecOpenDialog(const std::string& Folder, const std::string& DefaultExtension, const std::string& Filter,
                        std::string& FileName) override;
    bool ExecSaveDialog(const std::string& ProposedName, const std::string& DefaultExtension,
                        const std::string& Filter, std::string& FileName) override;
    std::unique_ptr<IProjectProgress> BeginProgress(bool CanCancel) override;
    void ShowSettingsForm() override;
    void ShowInfoForm() override;
    void ShowWarningsForm() override;
    void OpenURL(const std::string& URL) override;
};

// Where tests answer the save dialog instead of a person: false cancels,
// true confirms with FileName (preset with the proposed name).
std::function<bool(const std::string& Filter, std::string& FileName)>& ProjectSaveDialogTestHook();
// Where tests see the pages the help menu opens instead of the desktop.
std::function<void(const std::string& URL)>& ProjectOpenURLTestHook();

// Installs the dialogs above as the project module's.
void InstallProjectModuleUI();

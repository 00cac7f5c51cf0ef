/*
 * Answers the project module's questions, file dialogs, progress reports and forms with Qt
 * widgets. InstallProjectModuleUI hands over one TProjectModuleUI_Qt, and the calls then arrive
 * through the IProjectModuleUI interface. Most methods open something and report the answer, but
 * BeginProgress returns a form that stays open while the caller works and stops that work by
 * throwing from SetProgress. Two hooks stand before the save dialog and the browser and replace
 * them completely when set.
 */
#include "project/qt/Unit_ProjectModuleUI.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_CalculationThread.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "modules/system/qt/form_Settings.h"
#include "project/qt/form_Info.h"
#include "project/qt/form_Warnings.h"

namespace {

QString Q(const std::string& S)
{
    return QString::fromStdString(S);
}

QStringList NameFilters(const std::string& Filter)
{
    QStringList Filters;
    const QStringList Parts = Q(Filter).split('|');
    for (qsizetype i = 0; i + 1 < Parts.size(); i += 2) {
        QString Patterns = Parts[i + 1];
        Patterns.replace(';', ' ');
        Filters << Parts[i] + " (" + Patterns + ")";
    }
    return Filters;
}

// A bar, a caption and, for saves, a Cancel button that stops the work at
// the next report.
class TProjectProgressForm : public QDialog, public IProjectProgress {
public:
    explicit TProjectProgressForm(bool CanCancel) : QDialog(QApplication::activeWindow())
    {
        setObjectName("ProjectProgressForm");
        auto* L = new QVBoxLayout(this);
        FCaption = new QLabel(this);
        FBar = new QProgressBar(this);
        FBar->setRange(0, 100);
        L->addWidget(FCaption);
        L->addWidget(FBar);
        if (CanCancel) {
            auto* B = new QPushButton(Q(GetText("GENERAL_CANCEL")), this);
            B->setObjectName("CancelButton");
            // The click only sets a flag. Throwing here would unwind through Qt's event dispatch,
            // so SetProgress throws once processEvents has returned.
            connect(B, &QPushButton::clicked, this, [this] { FCancelled = true; });
            L->addWidget(B);
        }
        // Non-modal, because show() must return at once for the caller to start its work.
        setModal(false);
        show();
    }
    void SetProgress(int32_t Percent, const std::string& Caption) override
    {
        // QProgressBar ignores values outside its range, so they are clamped first: 120 shows as
        // 100 and -5 as 0.
        FBar->setValue(Percent < 0 ? 0 : (Percent > 100 ? 100 : Percent));
        if (!Caption.empty())
            FCaption->setText(Q(Caption));
        // Delivers repaints and a waiting Cancel click before the flag is tested, so the click
        // counts in this same report. Other queued input is handled here too, so callers must
        // expect program code to run during a report.
        QApplication::processEvents();
        if (FCancelled)
            throw ECalculationTerminated();
    }

private:
    QLabel* FCaption;
    QProgressBar* FBar;
    bool FCancelled = false;
};

} // namespace

std::function<bool(const std::string& Filter, std::string& FileName)>& ProjectSaveDialogTestHook()
{
    // Created on first use and handed out by reference, so callers assign to it directly. An empty
    // function switches the hook off.
    static std::function<bool(const std::string&, std::string&)> Hook;
    return Hook;
}

std::function<void(const std::string& URL)>& ProjectOpenURLTestHook()
{
    static std::function<void(const std::string&)> Hook;
    return Hook;
}

bool TProjectModuleUI_Qt::AskYesNo(const std::string& Text)
{
    // Any result other than Yes counts as no.
    return ShowMessageDialog(Text, pmtConfirmation, pmbYes | pmbNo) == mrYes;
}

void TProjectModuleUI_Qt::ShowInformation(const std::string& Text)
{
    ShowMessageDialog(Text, pmtInformation, pmbOK);
}

bool TProjectModuleUI_Qt::ExecOpenDialog(const std::string& Folder, const std::string& DefaultExtension,
                                         const std::string& Filter, std::string& FileName)
{
    std::vector<std::string> Names;
    if (!ExecOpenFilesDialog(GetText("MENU_PROJECT_OPEN"), Filter, Folder, DefaultExtension, Names) || Names.empty())
        return false;
    // Only the first chosen name is used. After a cancel FileName keeps its old value.
    FileName = Names.front();
    return true;
}

bool TProjectModuleUI_Qt::ExecSaveDialog(const std::string& ProposedName, const std::string& DefaultExtension,
                                         const std::string& Filter, std::string& FileName)
{
    if (ProjectSaveDialogTestHook()) {
        FileName = ProposedName;
        return ProjectSaveDialogTestHook()(Filter, FileName);
    }
    QFileDialog D(QApplication::activeWindow(), Q(GetText("MENU_PROJECT_SAVEAS")));
    D.setAcceptMode(QFileDialog::AcceptSave);
    D.setFileMode(QFileDialog::AnyFile);
    // The overwrite question is the dialog's own.
    D.setOption(QFileDialog::DontConfirmOverwrite, false);
    D.setDefaultSuffix(Q(DefaultExtension));
    const QStringList Filters = NameFilters(Filter);
    // Without a usable filter the dialog keeps Qt's default of showing all files.
    if (!Filters.isEmpty())
        D.setNameFilters(Filters);
    D.selectFile(Q(ProposedName));
    if (D.exec() != QDialog::Accepted || D.selectedFiles().isEmpty())
        return false;
    FileName = D.selectedFiles().front().toStdString();
    return true;
}

std::unique_ptr<IProjectProgress> TProjectModuleUI_Qt::BeginProgress(bool CanCancel)
{
    // The caller owns the form, and destroying it closes the window.
    return std::make_unique<TProjectProgressForm>(CanCancel);
}

void TProjectModuleUI_Qt::ShowSettingsForm()
{
    TSettingsForm F;
    ExecModalForm(F);
}

void TProjectModuleUI_Qt::ShowInfoForm()
{
    TInfoForm F;
    ExecModalForm(F);
}

void TProjectModuleUI_Qt::ShowWarningsForm()
{
    TWarningLogForm F;
    ExecModalForm(F);
}

void TProjectModuleUI_Qt::OpenURL(const std::string& URL)
{
    if (ProjectOpenURLTestHook()) {
        ProjectOpenURLTestHook()(URL);
        return;
    }
    QDesktopServices::openUrl(QUrl(Q(URL)));
}

void InstallProjectModuleUI()
{
    SetProjectModuleUI(std::make_unique<TProjectModuleUI_Qt>());
}

/*
 * Holds what the format frames share: access to their settings group, the creation of an export
 * job and the building of labelled drop-down lists. A frame registers its keys, loads the group
 * and then reads single values; to save, it sets the values first and writes the group after that.
 */
#include "mesh/formats/qt/Unit_NewMeshExportGUI.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_StringResources.h"

namespace {

// Looks up the store at each call and throws if there is none, so the functions below can use the
// reference without a test.
TConfigHandler& Store()
{
    TConfigHandler* C = GlobalConfigHandler();
    if (C == nullptr)
        throw Exception("settings store not available");
    return *C;
}

} // namespace

void RegisterMeshExportSetting(const std::string& Key, const std::string& Default)
{
    Store().RegisterSettingDefault(MeshExportSettingGroup, Key, Default);
}

void LoadMeshExportSettings() { Store().LoadSettingGroup(MeshExportSettingGroup); }

void SaveMeshExportSettings() { Store().SaveSettingGroup(MeshExportSettingGroup); }

bool GetMeshExportBool(const std::string& Key) { return Store().GetBoolSetting(MeshExportSettingGroup, Key); }

void SetMeshExportBool(const std::string& Key, bool Value)
{
    // Every key is registered by its frame's or the dialog's constructor.
    Store().SetBoolSetting(MeshExportSettingGroup, Key, Value, true);
}

std::unique_ptr<TQGM_MeshExporter> CreateMeshExportJob(const TQGM_MeshWriterClass& WriterClass,
                                                       const std::string& FileName, bool SingleMesh,
                                                       const std::function<void(TQGM_MeshWriter&)>& SetOptions)
{
    std::unique_ptr<TQGM_MeshExporter> Job = CreateMeshExporter(WriterClass, FileName, SingleMesh);
    // The options are set before the caller receives the job, and so before it can add meshes. An
    // empty callback leaves the writer as created.
    if (SetOptions)
        SetOptions(*Job->Writer); // a failure frees the job, and the unfinished file with it
    return Job;
}

void BuildLabelledDropDown(QWidget* Frame, QLabel*& Label, QComboBox*& Box)
{
    Label = new QLabel(Frame);
    Box = new QComboBox(Frame);
    Box->setEditable(false);
    auto* Row = new QHBoxLayout;
    Row->setContentsMargins(0, 0, 0, 0);
    Row->addWidget(Label);
    Row->addWidget(Box, 1);
    // The row is added only if Frame already has a box layout. Otherwise label and box still exist
    // as children of Frame, but no layout places them.
    if (auto* Outer = qobject_cast<QBoxLayout*>(Frame->layout()))
        Outer->addLayout(Row);
}

void SetDropDownItems(QComboBox* Box, std::initializer_list<const char*> Keys, int Index)
{
    Box->clear();
    for (const char* K : Keys)
        Box->addItem(MeshExportText(K));
    // Comes last because clearing and refilling move the selection; the index counts from 0 in the
    // order of Keys.
    Box->setCurrentIndex(Index);
}

QString MeshExportText(const std::string& Key) { return QString::fromStdString(GetText(Key)); }

#pragma once
// What the export dialog knows of an output format: an option frame that
// names the format, gives the file extension for its current options, keeps
// those options in the settings group "meshexport" and creates the export
// job for an output file. Adding a format means adding a frame and a writer.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "mesh/formats/Unit_QGM_MeshExporter.h"

class QComboBox;
class QLabel;

// The variant of a format a caller asks to have chosen.
enum TMeshExportDefaultParameter : uint8_t { dpBinary = 0, dpASCII = 1 };

// A set of TMeshExportDefaultParameter (bit 0 dpBinary, bit 1 dpASCII).
class TMeshExportDefaultParameters {
public:
    constexpr TMeshExportDefaultParameters() = default;
    constexpr TMeshExportDefaultParameters(std::initializer_list<TMeshExportDefaultParameter> Items)
    {
        for (TMeshExportDefaultParameter P : Items)
            Bits = static_cast<uint8_t>(Bits | (1u << P));
    }
    constexpr bool Contains(TMeshExportDefaultParameter P) const { return (Bits & (1u << P)) != 0; }
    constexpr uint8_t GetBits() const { return Bits; }
    constexpr bool operator==(const TMeshExportDefaultParameters&) const = default;

private:
    uint8_t Bits = 0;
};

// Called with a nil sender when a frame's options change.
using TMeshExportChangeEvent = std::function<void(TObject* Sender)>;

// The frames implement it themselves; the dialog finds it with dynamic_cast.
// The frames belong to their dialog (Qt ownership), never to this interface.
class IMeshExportGUI {
public:
    virtual ~IMeshExportGUI() = default;

    // Captions and list items in the current language, the current option
    // values shown.
    virtual void UpdateControls() = 0;
    // The format number of the writer table (1 STL ... 9 PLY).
    virtual int32_t GetFormatID() = 0;
    // The format's name in the current language.
    virtual std::string GetDescription() = 0;
    // Whether an export can start with the current options.
    virtual bool IsReady() = 0;
    virtual void SetOnChange(TMeshExportChangeEvent Handler) = 0;
    // Lower case, without the dot.
    virtual std::string GetExtension() = 0;
    // A job writing FileName with the frame's writer and options, still
    // without meshes; named after the file without its folder. The file takes
    // the place of an existing one only after the job ran through. Raises the
    // stream's error when the file cannot be created.
    virtual std::unique_ptr<TQGM_MeshExporter> CreateExporter(const std::string& FileName, bool SingleMesh) = 0;
    // Stores the options in "meshexport" and writes the group.
    virtual void SaveSettings() = 0;
    virtual void SetDefaultParameters(TMeshExportDefaultParameters Parameters) = 0;
    // The height in pixels the frame needs in the dialog.
    virtual int32_t GetRequiredHeight() = 0;
};

// The settings group of the export dialog and its frames.
inline constexpr const char* MeshExportSettingGroup = "meshexport";

// Registers a Boolean setting of the group with its default.
void RegisterMeshExportSetting(const std::string& Key, const std::string& Default);
// Reloads the group from the settings file.
void LoadMeshExportSettings();
// Writes the group to the settings file.
void SaveMeshExportSettings();
// A registered setting of the group (a missing key raises the store's error).
bool GetMeshExportBool(const std::string& Key);
void SetMeshExportBool(const std::string& Key, bool Value);

// The job of CreateExporter: CreateMeshExporter of the writer class, then
// SetOptions on its writer; when SetOptions raises, the job is freed (no
// file is left) and the exception passes on.
std::unique_ptr<TQGM_MeshExporter> CreateMeshExportJob(const TQGM_MeshWriterClass& WriterClass,
                                                       const std::string& FileName, bool SingleMesh,
                                                       const std::function<void(TQGM_MeshWriter&)>& SetOptions = {});

// A drop-down list (no free text) and a label, laid out label left, box
// stretching to the right edge, at the top of Frame.
void BuildLabelledDropDown(QWidget* Frame, QLabel*& Label, QComboBox*& Box);
// Replaces the items of Box by the language texts of the keys and selects
// Index.
void SetDropDownItems(QComboBox* Box, std::initializer_list<const char*> Keys, int Index);

// A language text as a QString.
QString MeshExportText(const std::string& Key);

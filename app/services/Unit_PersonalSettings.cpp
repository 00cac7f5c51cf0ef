/*
 * Loads, holds and saves the program's settings: typed values, proxy data, language, colours and
 * folders, in a machine-wide and a per-user registry key. ValueTable drives most of it:
 * SetDefaults, LoadUserValues and SaveUserValues walk the same rows and reach the TSettings fields
 * through member pointers. Load must read the pass phrase first, then the machine values, then the
 * user's, because each step supplies what the next one needs. Passwords pass through AES and
 * Base64 on their way to and from the key. GlobalSettings creates the shared instance on its first
 * call, holding defaults until Load is called.
 */
#include "app/services/Unit_PersonalSettings.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <openssl/evp.h>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_XMLRegistry.h"
#include "foundation/containers/Unit_Format.h"

// Serves as the default of the "GMPLibraryName" row in ValueTable, so a name stored in the user's
// key takes precedence over it.
const char* const GMPLibraryFileName = "libgmp.so.10";
// Applies as long as the user's key holds no "ProxyPassPhrase" of its own. SaveUserValues writes
// the phrase in use back to that key, so after the first save the stored one is taken instead.
const char* const DefaultProxyPassPhrase = "SlateKQVBrimJunoWex";

namespace {

// The same path is opened under both roots: the local machine for the administrator's proxy
// values, the current user for everything else. The two paths below it are opened only under the
// current user.
const char* const SettingsKeyPath = "\\Software\\QuarVix\\";
const char* const PathsKeyPath = "\\Software\\QuarVix\\Paths\\";
const char* const ColorsKeyPath = "\\Software\\QuarVix\\Colors\\";

// ---- the value table ----

enum TRowKind : uint8_t {
    rkBool,        // stored and kept as a Boolean
    rkInteger,     // stored and kept as an integer
    rkByte,        // stored as an integer, kept as a byte
    rkScaled,      // stored as an integer, kept as stored / Divisor
    rkText,        // stored and kept as text
    rkBoolInteger, // stored as the integer 1 or 0, kept as a Boolean (non-zero = true)
    rkFloatText,   // stored as text "%.6f", kept as a float
};

// One setting: its name in the key, how it is stored, its default and the field that receives it.
// A new setting of a known kind needs only a new row, as defaults, loading and saving all follow
// the table.
struct TValueRow {
    const char* Name;
    TRowKind Kind;
    // For rkScaled this is the number before the division, so a row with Default 150 and Divisor
    // 10000 starts at 0.015. Rows of the kinds rkText and rkFloatText use TextDefault instead.
    int32_t Default = 0; // stored form; Booleans 1 / 0
    // Sets how many decimals survive a save: 1000 keeps three, 10000 keeps four. It must not be
    // zero, and changing it for an existing row changes the meaning of numbers already stored.
    int32_t Divisor = 1;
    const char* TextDefault = "";
    // Platform sizes: an older value in whole millimetres that gives the
    // default when the row's own value is missing; never written.
    const char* LegacyName = nullptr;
    // Already in millimetres and not divided, so it has to agree with Default / Divisor: 450 here
    // goes with 450000 / 1000 in the row for the X size.
    int32_t LegacyDefault = 0;
    // Each row sets exactly one of these five pointers, the one its Kind calls for: BoolField for
    // rkBool and rkBoolInteger, IntField for rkInteger, ByteField for rkByte, TextField for
    // rkText, FloatField for rkScaled and rkFloatText. The switches use that pointer without a
    // null test, so a row whose Kind and pointer disagree would go through a null member pointer.
    bool TSettings::*BoolField = nullptr;
    int32_t TSettings::*IntField = nullptr;
    uint8_t TSettings::*ByteField = nullptr;
    float TSettings::*FloatField = nullptr;
    std::string TSettings::*TextField = nullptr;
};

using S = TSettings;

// The names are the keys under which values are stored, with their spaces and mixed spelling.
// Renaming one makes the existing stored value unreachable, and the setting falls back to its
// default.
const TValueRow ValueTable[] = {
    {.Name = "Slice_Commander_Prehatch_Line_Count", .Kind = rkScaled, .Default = 10, .Divisor = 1000,
     .FloatField = &S::SliceCommanderPrehatchLineCount},
    {.Name = "Slice_Commander_Show_PreHatch_X", .Kind = rkBool, .Default = 1, .BoolField = &S::SliceCommanderShowPreHatchX},
    {.Name = "Slice_Commander_Show_PreHatch_Y", .Kind = rkBool, .Default = 1, .BoolField = &S::SliceCommanderShowPreHatchY},
    {.Name = "Slice_Commander_Show_Gitter", .Kind = rkBool, .Default = 1, .BoolField = &S::SliceCommanderShowGitter},
    {.Name = "slicepointreductiontolerance", .Kind = rkScaled, .Default = 50, .Divisor = 1000,
     .FloatField = &S::SlicePointReductionTolerance},
    {.Name = "Slice_Commander_TimeInterval", .Kind = rkInteger, .Default = 10, .IntField = &S::SliceCommanderTimeInterval},
    {.Name = "Show Platform", .Kind = rkBool, .Default = 0, .BoolField = &S::ShowPlatform},
    {.Name = "HighlightInvalidParts", .Kind = rkBool, .Default = 1, .BoolField = &S::HighlightInvalidParts},
    {.Name = "DefaultPlatformSizeX", .Kind = rkScaled, .Default = 450000, .Divisor = 1000,
     .LegacyName = "BauraumDefaultSizeX", .LegacyDefault = 450, .FloatField = &S::DefaultPlatformSizeX},
    {.Name = "DefaultPlatformSizeY", .Kind = rkScaled, .Default = 420000, .Divisor = 1000,
     .LegacyName = "BauraumDefaultSizeY", .LegacyDefault = 420, .FloatField = &S::DefaultPlatformSizeY},
    {.Name = "DefaultPlatformSizeZ", .Kind = rkScaled, .Default = 400000, .Divisor = 1000,
     .LegacyName = "BauraumDefaultSizeZ", .LegacyDefault = 400, .FloatField = &S::DefaultPlatformSizeZ},
    {.Name = "CoordShowPlanes", .Kind = rkBool, .Default = 1, .BoolField = &S::CoordShowPlanes},
    {.Name = "CoordSize", .Kind = rkInteger, .Default = 20, .IntField = &S::CoordSize},
    {.Name = "CoordMinPlaneSize", .Kind = rkInteger, .Default = 25, .IntField = &S::CoordMinPlaneSize},
    {.Name = "CoordMaxPlaneSize", .Kind = rkInteger, .Default = 75, .IntField = &S::CoordMaxPlaneSize},
    {.Name = "CoordPlaneThickness", .Kind = rkInteger, .Default = 10, .IntField = &S::CoordPlaneThickness},
    {.Name = "BackgroundGradientStrength", .Kind = rkInteger, .Default = 40, .IntField = &S::BackgroundGradientStrength},
    {.Name = "DefaultStitchTolerance", .Kind = rkScaled, .Default = 50, .Divisor = 10000,
     .FloatField = &S::DefaultStitchTolerance},
    {.Name = "DefaultDegeneratedFacesTolerance", .Kind = rkScaled, .Default = 20, .Divisor = 10000,
     .FloatField = &S::DefaultDegeneratedFacesTolerance},
    {.Name = "DefaultGhostShellMinVolume", .Kind = rkScaled, .Default = 10, .Divisor = 10000,
     .FloatField = &S::DefaultGhostShellMinVolume},
    {.Name = "ShowAllFilesInMeshloader", .Kind = rkBool, .Default = 0, .BoolField = &S::ShowAllFilesInMeshloader},
    {.Name = "DuplicateGapX", .Kind = rkScaled, .Default = 2000, .Divisor = 1000, .FloatField = &S::DuplicateGapX},
    {.Name = "DuplicateGapY", .Kind = rkScaled, .Default = 2000, .Divisor = 1000, .FloatField = &S::DuplicateGapY},
    {.Name = "DuplicateGapZ", .Kind = rkScaled, .Default = 2000, .Divisor = 1000, .FloatField = &S::DuplicateGapZ},
    {.Name = "DuplicateArrangeParts", .Kind = rkBool, .Default = 1, .BoolField = &S::DuplicateArrangeParts},
    {.Name = "KTWInAutoUpload", .Kind = rkBool, .Default = 0, .BoolField = &S::KTWInAutoUpload},
    {.Name = "ShowAnchors", .Kind = rkBool, .Default = 0, .BoolField = &S::ShowAnchors},
    {.Name = "MainForm Width", .Kind = rkInteger, .Default = 940, .IntField = &S::MainFormWidth},
    {.Name = "MainForm Height", .Kind = rkInteger, .Default = 660, .IntField = &S::MainFormHeight},
    {.Name = "MainForm Top", .Kind = rkInteger, .Default = 22, .IntField = &S::MainFormTop},
    {.Name = "MainForm Left", .Kind = rkInteger, .Default = 0, .IntField = &S::MainFormLeft},
    {.Name = "Onlinestatus", .Kind = rkBool, .Default = 0, .BoolField = &S::Onlinestatus},
    {.Name = "SliceFillingDefaultMode", .Kind = rkInteger, .Default = 0, .IntField = &S::SliceFillingDefaultMode},
    {.Name = "MeshRenderEdges", .Kind = rkBool, .Default = 1, .BoolField = &S::MeshRenderEdges},
    {.Name = "UseMeshLoader", .Kind = rkBool, .Default = 0, .BoolField = &S::UseMeshLoader},
    {.Name = "Show Menu", .Kind = rkBool, .Default = 1, .BoolField = &S::ShowMenu},
    {.Name = "Grid Mode", .Kind = rkByte, .Default = 2, .ByteField = &S::GridMode},
    {.Name = "CheckForSTLLink", .Kind = rkBool, .Default = 1, .BoolField = &S::CheckForSTLLink},
    {.Name = "LinesDepthTest", .Kind = rkBool, .Default = 0, .BoolField = &S::LinesDepthTest},
    {.Name = "RemoveOriginalParts", .Kind = rkBool, .Default = 1, .BoolField = &S::RemoveOriginalParts},
    {.Name = "RemoveDegenerateFaces", .Kind = rkBool, .Default = 1, .BoolField = &S::RemoveDegenerateFaces},
    {.Name = "RemoveDegenerateFacesTolerance", .Kind = rkFloatText, .TextDefault = "0.001",
     .FloatField = &S::RemoveDegenerateFacesTolerance},
    {.Name = "MeshRepairStatsAutoUpdate", .Kind = rkBool, .Default = 1, .BoolField = &S::MeshRepairStatsAutoUpdate},
    {.Name = "MeshRepairShowBoundaries", .Kind = rkBool, .Default = 1, .BoolField = &S::MeshRepairShowBoundaries},
    {.Name = "MeshRepairShowTriangleMesh", .Kind = rkBool, .Default = 1, .BoolField = &S::MeshRepairShowTriangleMesh},
    {.Name = "MeshRepairShowBadFaces", .Kind = rkBool, .Default = 1, .BoolField = &S::MeshRepairShowBadFaces},
    {.Name = "MeshRepairRemoveDegenerateFacesOnlySelected", .Kind = rkBool, .Default = 1,
     .BoolField = &S::MeshRepairRemoveDegenerateFacesOnlySelected},
    {.Name = "PlatformWarning", .Kind = rkBool, .Default = 0, .BoolField = &S::PlatformWarning},
    {.Name = "HighlightBackFaces", .Kind = rkBool, .Default = 1, .BoolField = &S::HighlightBackFaces},
    {.Name = "ShowStructure", .Kind = rkBool, .Default = 0, .BoolField = &S::ShowStructure},
    {.Name = "pointsonslices", .Kind = rkBool, .Default = 0, .BoolField = &S::PointsOnSlices},
    {.Name = "IphoneEnabled", .Kind = rkBool, .Default = 0, .BoolField = &S::IphoneEnabled},
    {.Name = "IphoneName", .Kind = rkText, .TextField = &S::IphoneName},
    {.Name = "StandardMeasureToleranceDistance", .Kind = rkScaled, .Default = 100, .Divisor = 1000,
     .FloatField = &S::StandardMeasureToleranceDistance},
    {.Name = "StandardMeasureToleranceAngle", .Kind = rkScaled, .Default = 500, .Divisor = 1000,
     .FloatField = &S::StandardMeasureToleranceAngle},
    {.Name = "StandardMeasureToleranceRelative", .Kind = rkScaled, .Default = 100, .Divisor = 1000,
     .FloatField = &S::StandardMeasureToleranceRelative},
    {.Name = "MeshRepairLODMaxDeformation", .Kind = rkScaled, .Default = 10000, .Divisor = 10000,
     .FloatField = &S::MeshRepairLODMaxDeformation},
    {.Name = "MeshRepairLODMaxEdgeLength", .Kind = rkScaled, .Default = 5000, .Divisor = 10000,
     .FloatField = &S::MeshRepairLODMaxEdgeLength},
    {.Name = "MeshRepairLODAdvMaxDeformation", .Kind = rkScaled, .Default = 10000, .Divisor = 10000,
     .FloatField = &S::MeshRepairLODAdvMaxDeformation},
    {.Name = "MeshRepairLODAdvMaxEdgeLength", .Kind = rkScaled, .Default = 5000, .Divisor = 10000,
     .FloatField = &S::MeshRepairLODAdvMaxEdgeLength},
    {.Name = "MeshRepairMaxBadFaceEdgeLength", .Kind = rkScaled, .Default = 10, .Divisor = 10000,
     .FloatField = &S::MeshRepairMaxBadFaceEdgeLength},
    {.Name = "CopyPartsAdjustTotalCount", .Kind = rkBoolInteger, .Default = 0, .BoolField = &S::CopyPartsAdjustTotalCount},
    {.Name = "LayerThickness", .Kind = rkScaled, .Default = 150, .Divisor = 10000, .FloatField = &S::LayerThickness},
    {.Name = "GMPLibraryName", .Kind = rkText, .TextDefault = GMPLibraryFileName, .TextField = &S::GMPLibraryName},
    // The lattice-structure tools.
    {.Name = "LatticeCellSizeX", .Kind = rkScaled, .Default = 5000, .Divisor = 1000, .FloatField = &S::LatticeCellSizeX},
    {.Name = "LatticeCellSizeY", .Kind = rkScaled, .Default = 5000, .Divisor = 1000, .FloatField = &S::LatticeCellSizeY},
    {.Name = "LatticeCellSizeZ", .Kind = rkScaled, .Default = 5000, .Divisor = 1000, .FloatField = &S::LatticeCellSizeZ},
    {.Name = "LatticeRasterSizeX", .Kind = rkScaled, .Default = 2000, .Divisor = 1000,
     .FloatField = &S::LatticeRasterSizeX},
    {.Name = "LatticeRasterSizeY", .Kind = rkScaled, .Default = 2000, .Divisor = 1000,
     .FloatField = &S::LatticeRasterSizeY},
    {.Name = "LatticeRasterSizeZ", .Kind = rkScaled, .Default = 2000, .Divisor = 1000,
     .FloatField = &S::LatticeRasterSizeZ},
    {.Name = "LatticeRasterLayerSize", .Kind = rkScaled, .Default = 1000, .Divisor = 10000,
     .FloatField = &S::LatticeRasterLayerSize},
    {.Name = "LatticeFaceThickness", .Kind = rkScaled, .Default = 500, .Divisor = 1000,
     .FloatField = &S::LatticeFaceThickness},
    {.Name = "LatticeFaceEdgeOverlap", .Kind = rkScaled, .Default = 100, .Divisor = 1000,
     .FloatField = &S::LatticeFaceEdgeOverlap},
};

// Turns a stored integer into the value in use, for example 2000 with divisor 1000 into 2.0.
// FloatToScaled is its inverse.
float ScaledToFloat(int64_t Stored, int32_t Divisor)
{
    // Divides in double because a float holds whole numbers exactly only up to 2^24; larger stored
    // integers would lose digits before the division.
    return static_cast<float>(static_cast<double>(Stored) / Divisor);
}

// Turns a float back into its stored integer, kept within the 32-bit range. The limits are tested
// before the conversion because casting a double that does not fit into an int32_t is undefined
// behaviour.
int32_t FloatToScaled(float Value, int32_t Divisor)
{
    const double Scaled = static_cast<double>(Value) * Divisor;
    // A NaN answers false to both range tests below and would reach the cast, so it is stored as
    // 0. Infinities need no test of their own: they meet the limits and become INT32_MAX or
    // INT32_MIN.
    if (std::isnan(Scaled))
        return 0;
    if (Scaled >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    if (Scaled <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    // Rounds instead of cutting off, so that saving and loading leave a value where it was. 0.015
    // as a float is slightly below 0.015, and times 10000 it gives about 149.9999966; rounding
    // stores 150, cutting off would store 149 and lose one step.
    return static_cast<int32_t>(PascalRound(Scaled));
}

// Gives 0.001 for text that is not a number, the same value as the TextDefault of the one
// rkFloatText row. The two have to be changed together.
float TextToTolerance(const std::string& Text)
{
    double V = 0.0;
    return TryStrToFloat(Text, V) ? static_cast<float>(V) : 0.001f;
}

// ---- the colour table ----

struct TColorRow {
    // The name under which the colour is registered with the colour manager; the category goes
    // along with it.
    const char* Name;
    TColorManagerCategory Category;
    uint8_t R, G, B;
};

// The default colours. The constructor registers every row, so the manager knows all names before
// Load passes it the user's colours key.
const TColorRow ColorTable[] = {
    {"background", ccDefault, 255, 255, 255},
    {"platform", ccDefault, 204, 204, 0},
    {"collisions", ccDefault, 255, 0, 0},
    {"slices_x", ccDefault, 255, 0, 0},
    {"slices_y", ccDefault, 0, 128, 0},
    {"slices_z", ccDefault, 0, 0, 255},
    {"coordsystem_x", ccDefault, 255, 0, 0},
    {"coordsystem_y", ccDefault, 0, 128, 0},
    {"coordsystem_z", ccDefault, 0, 0, 255},
    {"coordsystem_origin", ccDefault, 100, 100, 100},
    {"default_highlightcolor", ccDefault, 0, 255, 0},
    {"default_backfacecolor", ccDefault, 128, 0, 0},
    {"default_boolean_preview", ccDefault, 0, 49, 106},
    {"default_boolean_add", ccDefault, 0, 128, 0},
    {"default_boolean_subtract", ccDefault, 255, 0, 0},
    {"default_meshmanipulation_preview", ccDefault, 137, 242, 141},
    {"default_meshmanipulation_result", ccDefault, 211, 136, 62},
    {"platformhighlightcolor", ccDefault, 204, 204, 204},
    {"volumecut_plane", ccDefault, 166, 202, 240},
    {"polygoncut_face", ccDefault, 128, 128, 128},
    {"polygoncut_boundary", ccDefault, 0, 128, 255},
    {"polygoncut_anchors", ccDefault, 255, 255, 0},
    {"part_defaultcolor1", ccDefault, 128, 128, 128},
    {"part_defaultcolor2", ccDefault, 55, 53, 53},
    {"part_defaultcolor3", ccDefault, 79, 65, 212},
    {"part_defaultcolor4", ccDefault, 168, 60, 60},
    {"part_defaultcolor5", ccDefault, 179, 171, 255},
    {"part_defaultcolor6", ccDefault, 255, 156, 0},
    {"part_defaultcolor7", ccDefault, 192, 220, 192},
    {"part_defaultcolor8", ccDefault, 88, 86, 46},
    {"meshloader_previewpartcolor", ccDefault, 96, 96, 96},
    {"meshloader_previewpartbackcolor", ccDefault, 96, 0, 0},
    {"iphone_partcolor", ccDefault, 192, 192, 192},
    {"iphone_backfacecolor", ccDefault, 128, 0, 0},
    {"partanalysis_badedges", ccPartAnalysis, 255, 255, 0},
    {"partanalysis_part", ccPartAnalysis, 128, 128, 128},
    {"partanalysis_backface", ccPartAnalysis, 128, 0, 0},
    {"slice_background", ccSliceCommander, 255, 255, 255},
    {"value_ok", ccMeasure, 0, 128, 0},
    {"value_bad", ccMeasure, 255, 0, 0},
    {"measurement_partcolor", ccMeasure, 128, 128, 128},
    {"measurement_preview_anchors", ccMeasure, 255, 255, 0},
    {"measurement_preview_elements", ccMeasure, 0, 144, 255},
    {"measurement_preview_value_foreground", ccMeasure, 0, 0, 0},
    {"measurement_preview_value_background", ccMeasure, 255, 255, 255},
    {"slice_defaultcolor1", ccSliceCommander, 0, 0, 0},
    {"slice_defaultcolor2", ccSliceCommander, 191, 64, 0},
    {"slice_defaultcolor3", ccSliceCommander, 255, 128, 0},
    {"slice_defaultcolor4", ccSliceCommander, 0, 0, 255},
    {"slice_defaultcolor5", ccSliceCommander, 80, 0, 0},
    {"slice_defaultcolor6", ccSliceCommander, 255, 0, 0},
    {"slice_defaultcolor7", ccSliceCommander, 0, 139, 0},
    {"slice_defaultcolor8", ccSliceCommander, 166, 73, 219},
    {"primitive_background", ccGUIPrimitiveList, 255, 255, 255},
    {"meshrepair_part_frontside", ccMeshRepair, 119, 187, 255},
    {"meshrepair_part_backside", ccMeshRepair, 96, 0, 0},
    {"meshrepair_part_frontside_selected", ccMeshRepair, 0, 128, 0},
    {"meshrepair_part_backside_selected", ccMeshRepair, 0, 64, 0},
    {"meshrepair_badedges", ccMeshRepair, 255, 255, 0},
    {"meshrepair_badfaces", ccMeshRepair, 255, 128, 64},
    {"meshrepair_selfintersections", ccMeshRepair, 255, 0, 0},
    {"meshrepair_duplicatetriangles", ccMeshRepair, 255, 126, 0},
    {"meshrepair_edges", ccMeshRepair, 0, 0, 0},
    {"meshrepair_trianglemesh", ccMeshRepair, 32, 32, 32},
    {"meshrepair_trianglepreview", ccMeshRepair, 0, 128, 0},
    {"meshrepair_selectededge", ccMeshRepair, 0, 144, 255},
    {"meshrepair_facesplitfaces", ccMeshRepair, 0, 144, 255},
    {"meshrepair_facesplitedges", ccMeshRepair, 0, 82, 164},
    {"meshrepair_extrusion_lines", ccMeshRepair, 107, 142, 177},
    {"meshrepair_extrusion", ccMeshRepair, 107, 142, 177},
    {"labeling_part", ccLabeling, 128, 128, 128},
    {"labeling_backface", ccLabeling, 128, 0, 0},
    // The cell lattice tool.
    {"latticecell_part", ccLatticeCell, 128, 128, 128},
    {"latticecell_backface", ccLatticeCell, 128, 0, 0},
    {"latticecell_preview", ccLatticeCell, 0, 144, 255},
    {"latticecell_previewbackface", ccLatticeCell, 96, 0, 0},
    {"latticecell_cellframe", ccLatticeCell, 0, 0, 0},
    {"latticecell_cellfaces", ccLatticeCell, 192, 192, 192},
    {"latticecell_boundingbox", ccLatticeCell, 0, 128, 255},
    {"latticecell_selected", ccLatticeCell, 0, 128, 0},
    {"latticecell_highlight", ccLatticeCell, 0, 255, 0},
    {"latticecell_background", ccLatticeCell, 255, 255, 255},
    {"latticecell_grid", ccLatticeCell, 204, 204, 204},
    {"latticecell_level1", ccLatticeCell, 0, 0, 255},
    {"latticecell_level2", ccLatticeCell, 0, 96, 255},
    {"latticecell_level3", ccLatticeCell, 0, 192, 255},
    {"latticecell_level4", ccLatticeCell, 0, 255, 192},
    {"latticecell_level5", ccLatticeCell, 0, 255, 96},
    {"latticecell_level6", ccLatticeCell, 0, 255, 0},
    {"latticecell_level7", ccLatticeCell, 128, 255, 0},
    {"latticecell_level8", ccLatticeCell, 255, 255, 0},
    {"latticecell_level9", ccLatticeCell, 255, 192, 0},
    {"latticecell_level10", ccLatticeCell, 255, 96, 0},
    {"latticecell_level11", ccLatticeCell, 255, 0, 0},
    // The raster lattice tool.
    {"latticeraster_part", ccLatticeRaster, 128, 128, 128},
    {"latticeraster_backface", ccLatticeRaster, 128, 0, 0},
    {"latticeraster_preview", ccLatticeRaster, 0, 144, 255},
    {"latticeraster_previewbackface", ccLatticeRaster, 96, 0, 0},
    {"latticeraster_rasterlines", ccLatticeRaster, 0, 0, 0},
    {"latticeraster_rasterfaces", ccLatticeRaster, 192, 192, 192},
    {"latticeraster_layer", ccLatticeRaster, 255, 128, 0},
    {"latticeraster_boundingbox", ccLatticeRaster, 0, 128, 255},
    {"latticeraster_selected", ccLatticeRaster, 0, 128, 0},
    {"latticeraster_highlight", ccLatticeRaster, 0, 255, 0},
    {"latticeraster_background", ccLatticeRaster, 255, 255, 255},
    {"latticeraster_grid", ccLatticeRaster, 204, 204, 204},
    {"latticeraster_level1", ccLatticeRaster, 0, 0, 255},
    {"latticeraster_level2", ccLatticeRaster, 0, 96, 255},
    {"latticeraster_level3", ccLatticeRaster, 0, 192, 255},
    {"latticeraster_level4", ccLatticeRaster, 0, 255, 192},
    {"latticeraster_level5", ccLatticeRaster, 0, 255, 96},
    {"latticeraster_level6", ccLatticeRaster, 0, 255, 0},
    {"latticeraster_level7", ccLatticeRaster, 128, 255, 0},
    {"latticeraster_level8", ccLatticeRaster, 255, 255, 0},
    {"latticeraster_level9", ccLatticeRaster, 255, 192, 0},
    {"latticeraster_level10", ccLatticeRaster, 255, 96, 0},
    {"latticeraster_level11", ccLatticeRaster, 255, 0, 0},
};

// Reads typed values of one open key (or of none: then every read is its
// default). A value that cannot be read gives its default and a settings
// warning, and the next value follows.
class TValueReader {
public:
    // Keeps only a reference, so the registry object must outlive the reader and the key must stay
    // open while values are read. With AKeyOpen false the same calls work for a key that does not
    // exist, which spares the callers a second path for defaults.
    TValueReader(TRegistry& ARegistry, bool AKeyOpen) : R(ARegistry), KeyOpen(AKeyOpen) {}

    // Tells whether the value exists, and counts a failing query as missing after reporting it.
    // The typed readers call this first, so a value that is merely absent gives its default
    // without a warning; only one that exists and cannot be read is reported.
    bool Has(const char* Name)
    {
        try {
            // KeyOpen is tested first, so the registry is not asked for a value while no key is
            // open.
            return KeyOpen && R.ValueExists(Name);
        } catch (const std::exception& E) {
            Failed(Name, E);
            return false;
        }
    }

    // The pattern shared by Bool, Integer and Text: a missing value gives Default quietly, and a
    // read that throws gives Default with a warning. The exception ends here, so one bad value
    // does not stop the rest of the loading.
    bool Bool(const char* Name, bool Default)
    {
        if (!Has(Name))
            return Default;
        try {
            return R.ReadBool(Name);
        } catch (const std::exception& E) {
            Failed(Name, E);
            return Default;
        }
    }

    int32_t Integer(const char* Name, int32_t Default)
    {
        if (!Has(Name))
            return Default;
        try {
            return R.ReadInteger(Name);
        } catch (const std::exception& E) {
            Failed(Name, E);
            return Default;
        }
    }

    std::string Text(const char* Name, const std::string& Default)
    {
        if (!Has(Name))
            return Default;
        try {
            return R.ReadString(Name);
        } catch (const std::exception& E) {
            Failed(Name, E);
            return Default;
        }
    }

    // The deciphered password; empty when missing, empty or not decipherable.
    std::string Password(const char* Name, const std::string& PassPhrase)
    {
        // A missing value becomes an empty text, which DecryptProxyPassword accepts as an empty
        // password, so no warning is raised for it.
        const std::string Stored = Text(Name, "");
        std::string Plain;
        // The warning names the setting and the file but not the stored text. Plain is empty in
        // this case, because DecryptProxyPassword clears it on entry and fills it only on success.
        if (!DecryptProxyPassword(Stored, PassPhrase, Plain))
            ReportConfigWarning(Format("the stored proxy password \"%s\" of \"%s\" could not be deciphered; it is "
                                       "taken as empty",
                                       Name, R.FileName()));
        return Plain;
    }

private:
    // Called only from the catch blocks of the readers. It reports and returns, and leaves it to
    // the caller to hand back the default.
    void Failed(const char* Name, const std::exception& E)
    {
        ReportConfigWarning(Format("user setting \"%s\" of \"%s\" could not be read (%s); its default is used", Name,
                                   R.FileName(), E.what()));
    }

    // Borrowed, not owned: whoever opened the key also closes it.
    TRegistry& R;
    bool KeyOpen;
};

// ---- Base64 (RFC 4648, with padding) ----

const char Base64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Turns each three bytes into four characters of six bits and fills the last group with '='. The
// bytes of "Man" form 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu". An empty
// input gives an empty text.
std::string Base64EncodeBytes(const std::string& In)
{
    std::string Out;
    size_t i = 0;
    while (i + 3 <= In.size()) {
        // The casts to uint8_t matter where char is signed: a byte above 127 would otherwise be
        // widened as a negative number and overwrite the bits of its neighbours with ones.
        const uint32_t N = (static_cast<uint8_t>(In[i]) << 16) | (static_cast<uint8_t>(In[i + 1]) << 8) |
                           static_cast<uint8_t>(In[i + 2]);
        Out += Base64Chars[(N >> 18) & 63];
        Out += Base64Chars[(N >> 12) & 63];
        Out += Base64Chars[(N >> 6) & 63];
        Out += Base64Chars[N & 63];
        i += 3;
    }
    // One or two bytes may be left over. The missing ones count as zero bits: "M" gives 19 and 16
    // and becomes "TQ==", "Ma" gives 19, 22 and 4 and becomes "TWE=".
    const size_t Rest = In.size() - i;
    if (Rest > 0) {
        uint32_t N = static_cast<uint8_t>(In[i]) << 16;
        if (Rest == 2)
            N |= static_cast<uint8_t>(In[i + 1]) << 8;
        Out += Base64Chars[(N >> 18) & 63];
        Out += Base64Chars[(N >> 12) & 63];
        Out += Rest == 2 ? Base64Chars[(N >> 6) & 63] : '=';
        Out += '=';
    }
    return Out;
}

// Returns the six-bit value of a character, or -1 for one outside the alphabet. The padding sign
// '=' also gives -1, so Base64DecodeBytes has to deal with it before calling this.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Reverses Base64EncodeBytes. Line breaks and blanks are refused like other foreign characters.
// After a false result Out may hold the bytes of the groups decoded so far, so callers must not
// use it then.
bool Base64DecodeBytes(const std::string& In, std::string& Out)
{
    Out.clear();
    // The encoder pads its output to full groups of four, so any other length means a damaged or
    // foreign text. The check also keeps the inner loop from reading past the end.
    if (In.size() % 4 != 0)
        return false;
    for (size_t i = 0; i < In.size(); i += 4) {
        const bool Last = i + 4 == In.size();
        int V[4];
        int Pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = In[i + static_cast<size_t>(k)];
            // Padding counts only as the third or fourth character of the last group. An '='
            // anywhere else falls through to Base64Value, gets -1 and makes the decoding fail.
            if (c == '=' && Last && k >= 2) {
                V[k] = 0;
                ++Pad;
                continue;
            }
            // Refuses a group such as "TQ=A", where a data character follows the padding.
            if (Pad > 0)
                return false; // data after padding
            V[k] = Base64Value(c);
            if (V[k] < 0)
                return false;
        }
        // Joins the four values into 24 bits. For "TQ==" they are 19, 16, 0 and 0, which gives
        // 0x4D0000; with two padding signs only the top byte, 'M', is written below.
        const uint32_t N = (static_cast<uint32_t>(V[0]) << 18) | (static_cast<uint32_t>(V[1]) << 12) |
                           (static_cast<uint32_t>(V[2]) << 6) | static_cast<uint32_t>(V[3]);
        Out += static_cast<char>((N >> 16) & 0xFF);
        if (Pad < 2)
            Out += static_cast<char>((N >> 8) & 0xFF);
        if (Pad < 1)
            Out += static_cast<char>(N & 0xFF);
    }
    return true;
}

// Derives the cipher key as the MD5 digest of the pass phrase. The digest has 16 bytes whatever
// the length of the phrase, exactly what an AES-128 key takes. Another digest here would make
// every password stored so far undecipherable.
bool PassPhraseKey(const std::string& PassPhrase, unsigned char Key[16])
{
    unsigned int Len = 0;
    return EVP_Digest(PassPhrase.data(), PassPhrase.size(), Key, &Len, EVP_md5(), nullptr) == 1 && Len == 16;
}

// AES-128-ECB with PKCS #7 padding; false on any failure (for deciphering:
// a text that is not a whole number of blocks, or bad padding).
bool RunCipher(bool Encrypt, const std::string& PassPhrase, const std::string& In, std::string& Out)
{
    // Out is cleared first and set only at the very end, so a caller finds it empty after any
    // failure and never sees half a result.
    Out.clear();
    unsigned char Key[16];
    if (!PassPhraseKey(PassPhrase, Key))
        return false;
    // From here on the context has to be freed. The steps below therefore record failure in Ok
    // instead of returning, and all of them reach the one call that frees it.
    EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
    if (Ctx == nullptr)
        return false;
    // The initialisation vector is null because ECB mode uses none. Padding is left at OpenSSL's
    // default, which is PKCS #7.
    bool Ok = EVP_CipherInit_ex(Ctx, EVP_aes_128_ecb(), nullptr, Key, nullptr, Encrypt ? 1 : 0) == 1;
    // Leaves two blocks of spare room. Enciphering adds between 1 and 16 bytes of padding: 5 bytes
    // become 16, and 16 bytes become 32, since a full block of padding follows when the input
    // already ends on a block boundary.
    std::string Buffer(In.size() + 32, '\0');
    int Len1 = 0;
    int Len2 = 0;
    if (Ok)
        Ok = EVP_CipherUpdate(Ctx, reinterpret_cast<unsigned char*>(Buffer.data()), &Len1,
                              reinterpret_cast<const unsigned char*>(In.data()), static_cast<int>(In.size())) == 1;
    // Writes the last block after the Len1 bytes already there. When enciphering it adds the
    // padding; when deciphering it checks and removes it, and this is where a wrong pass phrase
    // normally shows up as a failure.
    if (Ok)
        Ok = EVP_CipherFinal_ex(Ctx, reinterpret_cast<unsigned char*>(Buffer.data()) + Len1, &Len2) == 1;
    EVP_CIPHER_CTX_free(Ctx);
    if (!Ok)
        return false;
    // Cuts the spare room off. Len1 and Len2 together are the true length; without this the result
    // would carry trailing zero bytes.
    Buffer.resize(static_cast<size_t>(Len1 + Len2));
    Out = std::move(Buffer);
    return true;
}

} // namespace

// ---- cipher of the stored passwords ----

std::string EncryptProxyPassword(const std::string& Password, const std::string& PassPhrase)
{
    // An empty password is stored as an empty text, not as an enciphered block of padding.
    // DecryptProxyPassword treats the empty text the same way, so a cleared password survives the
    // round trip.
    if (Password.empty())
        return std::string();
    std::string Cipher;
    if (!RunCipher(true, PassPhrase, Password, Cipher))
        throw Exception("proxy password could not be enciphered");
    // Base64 makes the cipher's bytes fit for a text value. A password of 5 characters gives 16
    // bytes and so 24 characters.
    return Base64EncodeBytes(Cipher);
}

// Undoes EncryptProxyPassword: Base64 first, then the cipher. A false result means that the text
// could not be deciphered, while an empty Stored is a valid empty password and gives true.
// Password is empty whenever the result is false.
bool DecryptProxyPassword(const std::string& Stored, const std::string& PassPhrase, std::string& Password)
{
    Password.clear();
    if (Stored.empty())
        return true;
    // AES works on blocks of 16 bytes, so a decoded length that is not a multiple of 16 cannot
    // come from EncryptProxyPassword and is turned away before the cipher runs.
    std::string Cipher;
    // A stored password is at most a few blocks; anything far longer is no
    // password of ours and is not deciphered.
    if (Stored.size() > 4096 || !Base64DecodeBytes(Stored, Cipher) || Cipher.empty() || Cipher.size() % 16 != 0)
        return false;
    std::string Plain;
    if (!RunCipher(false, PassPhrase, Cipher, Plain))
        return false;
    Password = std::move(Plain);
    return true;
}

// Codes without a case of their own give "english". That covers 2, the code the settings fall back
// to, as well as any unknown number, so the result is never empty.
std::string LanguageCodeToName(int32_t Code)
{
    switch (Code) {
    case 1:
        return "german";
    case 3:
        return "russian";
    case 4:
        return "czech";
    case 5:
        return "chinese_s";
    default:
        return "english";
    }
}

// ---- TSettings ----

TSettings::TSettings() : Paths(std::make_unique<TPathHandler>()), Colors(std::make_unique<TColorManager>())
{
    // Asked once and kept: Save looks at this flag to decide whether to try the machine-wide key
    // at all.
    AdminMayWrite = CanWriteMachineSettings();
    // Gives the table's fields and the proxy fields their values, so the object can be used even
    // if Load is never called or fails halfway.
    SetDefaults();
    // The length unit is not part of ValueTable, so SetDefaults does not touch it. LoadUserValues
    // uses the same default of 1.
    SetLengthUnit(1);
    Paths->SetPath("default_openpart", "");
    Paths->SetPath("slicecommander_openslice", "");
    // The colours have to be registered before Load passes the colours key to the manager. Without
    // that key these defaults stay in force.
    for (const TColorRow& C : ColorTable)
        Colors->RegisterColor(C.Name, ColorRGB(C.R, C.G, C.B), C.Category);
}

TSettings::~TSettings() = default;

// Resets the table's fields, the proxy data, the language and the custom colours. The length unit,
// Paths and Colors stay as they are; the constructor sets those itself.
void TSettings::SetDefaults()
{
    // Row.Default is in stored form, so each kind is converted just as LoadUserValues converts a
    // stored value. A fresh object and one loaded from an empty key therefore agree on these
    // fields.
    for (const TValueRow& Row : ValueTable) {
        switch (Row.Kind) {
        case rkBool:
        case rkBoolInteger:
            this->*Row.BoolField = Row.Default != 0;
            break;
        case rkInteger:
            this->*Row.IntField = Row.Default;
            break;
        case rkByte:
            this->*Row.ByteField = static_cast<uint8_t>(Row.Default);
            break;
        case rkScaled:
            this->*Row.FloatField = ScaledToFloat(Row.Default, Row.Divisor);
            break;
        case rkText:
            this->*Row.TextField = Row.TextDefault;
            break;
        case rkFloatText:
            this->*Row.FloatField = TextToTolerance(Row.TextDefault);
            break;
        }
    }
    // These fields are not in ValueTable because their defaults at loading time are not fixed: the
    // user's values fall back to the administrator's. The constants here match the fallbacks in
    // LoadMachineValues and have to be changed along with them.
    AdminProxyPresent = false;
    AdminUseProxy = false;
    AdminProxyServer.clear();
    AdminProxyPort = 3128;
    AdminProxyAuth = false;
    AdminProxyUserName.clear();
    AdminProxyPassword.clear();
    AdminOnlineDisabled = false;
    ProxyUseAdmin = false;
    UseProxy = false;
    ProxyServer.clear();
    ProxyPort = 3128;
    ProxyAuth = false;
    ProxyUserName.clear();
    ProxyPassword.clear();
    ProxyPassPhrase = DefaultProxyPassPhrase;
    // Code 2 has no case in LanguageCodeToName and so gives "english".
    Language = 2;
    CustomColors.clear();
}

// Reads the language alone, without the rest of the settings. If reading fails the exception is
// swallowed and Language keeps the value it had; a missing key or value sets it to 2.
void TSettings::LoadLanguage()
{
    try {
        TRegistry R;
        R.SetRootKey(rkCurrentUser);
        if (R.OpenKeyReadOnly(SettingsKeyPath) && R.ValueExists("Language"))
            Language = static_cast<uint8_t>(R.ReadInteger("Language"));
        else
            Language = 2;
        R.CloseKey();
    } catch (const std::exception&) {
        // Load reads the code again and reports what fails there.
    }
}

// Fills the administrator's fields, which LoadUserValues then uses as defaults, so it must run
// before that. It also needs ProxyPassPhrase to be loaded already, because the stored password is
// deciphered here.
void TSettings::LoadMachineValues()
{
    TRegistry R;
    R.SetRootKey(rkLocalMachine);
    // A missing machine-wide key is no error: the reader then returns the fallback for each value,
    // and AdminProxyPresent becomes false.
    const bool Open = R.OpenKeyReadOnly(SettingsKeyPath);
    TValueReader V(R, Open);
    // What counts is that the value exists, not what it says. An administrator who stored "no
    // proxy" has still made a choice, which users can follow through ProxyUseAdmin.
    AdminProxyPresent = V.Has("UseProxy");
    AdminUseProxy = V.Bool("UseProxy", false);
    AdminProxyServer = V.Text("ProxyServer", "");
    AdminProxyPort = V.Integer("ProxyPort", 3128);
    AdminProxyAuth = V.Bool("ProxyAuth", false);
    AdminProxyUserName = V.Text("ProxyUserName", "");
    AdminProxyPassword = V.Password("ProxyPassword", ProxyPassPhrase);
    AdminOnlineDisabled = V.Bool("AdminOnlineDisabled", false);
    if (Open)
        R.CloseKey();
}

// Reads the user's values in the conversions that SaveUserValues reverses. KeyOpen may be false;
// every field then gets its default. LoadMachineValues must have run before, since the proxy
// values fall back to its results.
void TSettings::LoadUserValues(TRegistry& Registry, bool KeyOpen)
{
    TValueReader V(Registry, KeyOpen);
    for (const TValueRow& Row : ValueTable) {
        switch (Row.Kind) {
        case rkBool:
            this->*Row.BoolField = V.Bool(Row.Name, Row.Default != 0);
            break;
        case rkBoolInteger:
            this->*Row.BoolField = V.Integer(Row.Name, Row.Default) != 0;
            break;
        case rkInteger:
            this->*Row.IntField = V.Integer(Row.Name, Row.Default);
            break;
        case rkByte:
            // The cast keeps the lowest eight bits, so a stored 258 would arrive as 2.
            this->*Row.ByteField = static_cast<uint8_t>(V.Integer(Row.Name, Row.Default));
            break;
        case rkScaled:
            // The older name is consulted only while the new one is missing. An old value of 300
            // gives 300.0 directly, without the divisor; the next save writes it as 300000 under
            // the new name, which is used from then on.
            if (Row.LegacyName != nullptr && !V.Has(Row.Name)) {
                // Older files kept the platform size in whole millimetres.
                this->*Row.FloatField = static_cast<float>(V.Integer(Row.LegacyName, Row.LegacyDefault));
            } else {
                this->*Row.FloatField = ScaledToFloat(V.Integer(Row.Name, Row.Default), Row.Divisor);
            }
            break;
        case rkText:
            this->*Row.TextField = V.Text(Row.Name, Row.TextDefault);
            break;
        case rkFloatText:
            // Two fallbacks work together: a missing or unreadable value gives the row's text
            // "0.001", and a text that is there but is no number gives 0.001 in TextToTolerance.
            this->*Row.FloatField = TextToTolerance(V.Text(Row.Name, Row.TextDefault));
            break;
        }
    }
    SetLengthUnit(V.Integer("LengthUnit", 1));

    // The user's proxy defaults to the administrator's.
    ProxyUseAdmin = V.Bool("ProxyUseAdmin", AdminProxyPresent);
    // The administrator's value is taken only where the user's key has none. SaveUserValues writes
    // all of these, so after the first save they are the user's own copies; later changes by the
    // administrator reach the user only through the getters, while ProxyUseAdmin is set.
    UseProxy = V.Bool("UseProxy", AdminUseProxy);
    ProxyServer = V.Text("ProxyServer", AdminProxyServer);
    ProxyPort = V.Integer("ProxyPort", AdminProxyPort);
    ProxyAuth = V.Bool("ProxyAuth", AdminProxyAuth);
    ProxyUserName = V.Text("ProxyUserName", AdminProxyUserName);
    // Unlike the fields above, the password does not fall back to the administrator's: a missing
    // one is empty. The administrator's password is reached only through GetProxyPassword.
    ProxyPassword = V.Password("ProxyPassword", ProxyPassPhrase);

    // The default is 0 and not 2, so that a missing value and a stored 0 are both turned into 2 by
    // the test at the end.
    Language = static_cast<uint8_t>(V.Integer("Language", 0));

    // The count says how many to look for, but never more than the key holds.
    CustomColors.clear();
    int32_t Count = V.Integer("CustomColorCount", 0);
    std::vector<std::string> Names;
    if (KeyOpen)
        Registry.GetValueNames(Names);
    // Protects the loop from a damaged count: a stored 1000000 in a key with 40 values becomes 40,
    // a negative one becomes 0. Without an open key Names is empty and the count is 0.
    Count = std::clamp<int32_t>(Count, 0, static_cast<int32_t>(Names.size()));
    // A gap in the numbering gives "0" instead of being skipped, so the colours after it keep
    // their positions.
    for (int32_t i = 0; i < Count; ++i)
        CustomColors.push_back(V.Text(Format("CustomColor%d", i).c_str(), "0"));

    // Tested after the cast to a byte, so a stored 256, which is cut down to 0, also ends up as 2.
    if (Language == 0)
        Language = 2;
}

// Reads everything in a fixed order: pass phrase, machine values, user values, folders, colours.
// No standard exception leaves this method. If a part throws, the parts after it are skipped and
// keep what they held before, and a warning is reported.
void TSettings::Load()
{
    try {
        // The pass phrase of the stored passwords comes first.
        {
            // This registry object lives only in the inner block, so the user's key is closed
            // again before the machine-wide one is opened.
            TRegistry R;
            R.SetRootKey(rkCurrentUser);
            const bool Open = R.OpenKeyReadOnly(SettingsKeyPath);
            TValueReader V(R, Open);
            ProxyPassPhrase = V.Text("ProxyPassPhrase", DefaultProxyPassPhrase);
            if (Open)
                R.CloseKey();
        }

        // Must come after the pass phrase, which deciphers the administrator's password, and
        // before LoadUserValues, which takes the administrator's proxy as its default.
        LoadMachineValues();

        TRegistry R;
        R.SetRootKey(rkCurrentUser);
        const bool Open = R.OpenKeyReadOnly(SettingsKeyPath);
        LoadUserValues(R, Open);
        if (Open)
            R.CloseKey();

        // The same registry object moves on to the next key once the last one is closed. If the
        // folders or colours key does not exist, its step is skipped and the entries set by the
        // constructor remain.
        if (R.OpenKeyReadOnly(PathsKeyPath)) {
            Paths->LoadFromSettings(R);
            R.CloseKey();
        }
        if (R.OpenKeyReadOnly(ColorsKeyPath)) {
            Colors->LoadFromSettings(R);
            R.CloseKey();
        }
    } catch (const std::exception& E) {
        ReportConfigWarning(Format("the user settings could not be read completely: %s", E.what()));
    }
}

// Writes only the administrator's proxy and the online lock. It throws when the key cannot be
// created or a password cannot be enciphered; Save catches that and goes on with the user's part.
void TSettings::SaveMachineValues()
{
    TRegistry R;
    R.SetRootKey(rkLocalMachine);
    if (!R.OpenKey(SettingsKeyPath, true))
        throw ERegistryException("the machine-wide settings key could not be created");
    // Writing this value, even as false, is what makes LoadMachineValues set AdminProxyPresent at
    // the next start.
    R.WriteBool("UseProxy", AdminUseProxy);
    R.WriteString("ProxyServer", AdminProxyServer);
    R.WriteInteger("ProxyPort", AdminProxyPort);
    R.WriteBool("ProxyAuth", AdminProxyAuth);
    R.WriteString("ProxyUsername", AdminProxyUserName);
    R.WriteString("ProxyPassword", EncryptProxyPassword(AdminProxyPassword, ProxyPassPhrase));
    R.WriteBool("AdminOnlineDisabled", AdminOnlineDisabled);
    R.CloseKey();
}

// The counterpart of LoadUserValues; a value added to one has to be added to the other. Expects an
// open, writable key and lets errors pass on to Save.
void TSettings::SaveUserValues(TRegistry& R)
{
    // Every value is written, empty texts included, so that a cleared text
    // (a proxy password, a name) stays cleared at the next start.
    for (const TValueRow& Row : ValueTable) {
        switch (Row.Kind) {
        case rkBool:
            R.WriteBool(Row.Name, this->*Row.BoolField);
            break;
        case rkBoolInteger:
            // Stored as a number, not as a Boolean, because LoadUserValues reads this kind through
            // Integer.
            R.WriteInteger(Row.Name, this->*Row.BoolField ? 1 : 0);
            break;
        case rkInteger:
            R.WriteInteger(Row.Name, this->*Row.IntField);
            break;
        case rkByte:
            R.WriteInteger(Row.Name, this->*Row.ByteField);
            break;
        case rkScaled:
            // Stores only as many decimals as the divisor allows: with 1000, a value of 2.0004 is
            // stored as 2000 and comes back as 2.0.
            R.WriteInteger(Row.Name, FloatToScaled(this->*Row.FloatField, Row.Divisor));
            break;
        case rkText:
            R.WriteString(Row.Name, this->*Row.TextField);
            break;
        case rkFloatText:
            // Six decimals are kept, so a tolerance below 0.0000005 is stored as "0.000000" and is
            // read back as 0.
            R.WriteString(Row.Name, Format("%.6f", this->*Row.FloatField));
            break;
        }
    }
    R.WriteInteger("LengthUnit", LengthUnit);
    R.WriteBool("ProxyUseAdmin", ProxyUseAdmin);
    R.WriteBool("UseProxy", UseProxy);
    R.WriteString("ProxyServer", ProxyServer);
    R.WriteInteger("ProxyPort", ProxyPort);
    R.WriteBool("ProxyAuth", ProxyAuth);
    R.WriteString("ProxyUsername", ProxyUserName);
    R.WriteString("ProxyPassword", EncryptProxyPassword(ProxyPassword, ProxyPassPhrase));
    // The next Load needs the phrase the passwords were enciphered with, so it is saved together
    // with them.
    R.WriteString("ProxyPassPhrase", ProxyPassPhrase);
    R.WriteInteger("Language", Language);
    // The count decides how many entries Load reads. If an earlier, longer list left higher
    // numbers in the key, nothing here removes them, but they stay beyond the count and are not
    // read.
    R.WriteInteger("CustomColorCount", static_cast<int32_t>(CustomColors.size()));
    for (size_t i = 0; i < CustomColors.size(); ++i)
        R.WriteString(Format("CustomColor%d", static_cast<int64_t>(i)), CustomColors[i]);
}

// Saves the machine-wide part first and then the user's, each with its own error handling, so a
// failure in the first does not keep the user's settings from being saved. Errors are reported as
// warnings and not thrown to the caller.
void TSettings::Save()
{
    if (AdminMayWrite) {
        try {
            SaveMachineValues();
        } catch (const std::exception& E) {
            ReportConfigWarning(Format("the machine-wide settings could not be saved: %s", E.what()));
        }
    }
    // The values, the colours and the folders are written in turn. An error ends the sequence:
    // what was written before it stays, and the keys after it are left as they were.
    try {
        TRegistry R;
        R.SetRootKey(rkCurrentUser);
        if (!R.OpenKey(SettingsKeyPath, true))
            throw ERegistryException("the settings key could not be created");
        SaveUserValues(R);
        R.CloseKey();
        // Each key is closed before the next is opened on the same registry object, as the
        // managers write to whichever key is open.
        if (!R.OpenKey(ColorsKeyPath, true))
            throw ERegistryException("the colours key could not be created");
        Colors->SaveToSettings(R);
        R.CloseKey();
        if (!R.OpenKey(PathsKeyPath, true))
            throw ERegistryException("the folders key could not be created");
        Paths->SaveToSettings(R);
        R.CloseKey();
    } catch (const std::exception& E) {
        ReportConfigWarning(Format("the user settings could not be saved: %s", E.what()));
    }
}

std::string TSettings::GetLanguageName() const
{
    return LanguageCodeToName(Language);
}

// The administrator's value counts only if there is one and the user chose to follow it; otherwise
// the user's own applies. All six proxy getters use this same condition, so server, port and login
// come from one source. If it is changed in one of them, the others have to follow, or one side's
// password would go with the other side's server.
bool TSettings::GetUseProxy() const
{
    return AdminProxyPresent && ProxyUseAdmin ? AdminUseProxy : UseProxy;
}

std::string TSettings::GetProxyServer() const
{
    return AdminProxyPresent && ProxyUseAdmin ? AdminProxyServer : ProxyServer;
}

int32_t TSettings::GetProxyPort() const
{
    return AdminProxyPresent && ProxyUseAdmin ? AdminProxyPort : ProxyPort;
}

bool TSettings::GetProxyAuth() const
{
    return AdminProxyPresent && ProxyUseAdmin ? AdminProxyAuth : ProxyAuth;
}

std::string TSettings::GetProxyUserName() const
{
    return AdminProxyPresent && ProxyUseAdmin ? AdminProxyUserName : ProxyUserName;
}

// The deciphered password, empty if none was stored or it could not be read. AdminProxyPresent
// guards against ProxyUseAdmin being set while no administrator's proxy exists.
std::string TSettings::GetProxyPassword() const
{
    return AdminProxyPresent && ProxyUseAdmin ? AdminProxyPassword : ProxyPassword;
}

// The administrator's lock wins over the user's wish. Onlinestatus itself is not changed, so the
// wish is saved as it was and applies again once the lock is gone.
bool TSettings::GetOnline() const
{
    return AdminOnlineDisabled ? false : Onlinestatus;
}

// ---- the global instance ----

namespace {

// Set before any code runs, thanks to constinit, and a bool has no destructor, so it can be read
// at any time during start and shutdown, even after Holder is gone.
constinit bool GlobalSettingsFreed = false;

// Owns the one settings object. Its destructor runs at program exit and leaves a mark, so that
// code running later in the shutdown gets nullptr and not a dangling pointer.
struct TGlobalSettingsHolder {
    std::unique_ptr<TSettings> Settings = std::make_unique<TSettings>();
    ~TGlobalSettingsHolder()
    {
        Settings.reset();
        GlobalSettingsFreed = true;
    }
};

} // namespace

// Creates the settings on the first call; C++ guarantees that this happens once, even with several
// threads. The object stays owned here and must not be deleted. Callers that may run during
// shutdown have to expect nullptr. The TSettings constructor must not call this function, since
// entering a static's initialisation a second time from within is undefined.
TSettings* GlobalSettings()
{
    // Has to come before the static below: once Holder is destroyed, its unique_ptr may no longer
    // be touched.
    if (GlobalSettingsFreed)
        return nullptr;
    static TGlobalSettingsHolder Holder;
    return Holder.Settings.get();
}

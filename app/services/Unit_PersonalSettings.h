#pragma once
// The user's own settings: proxy, online state, language, length unit, main
// window geometry, platform size, display switches, repair, measuring and
// slice-view tolerances, the named colours, the remembered folders and the
// custom colours of the colour chooser.
//
// Separate from the group/key store (Unit_Config): the object reads and
// writes its values itself, as typed values of the registry key
// "\Software\QuarVix\" of the current user (integers and Booleans as such,
// texts as strings), the folders below "Paths" and the colours below
// "Colors". It also reads the machine-wide key of the same path, whose proxy
// values an administrator may impose on every user.
//
// Lengths are millimetres; a value kept as an integer with a divisor is read
// as stored / divisor and written as the value times the divisor, rounded
// half to even. A value that cannot be read keeps its default (and is
// reported through the settings warnings); the others are still read.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math/Unit_ColorManager.h"
#include "foundation/math/Unit_PathHandler.h"

class TRegistry;

// The multiple-precision library the program loads. The file name kept in
// the user settings (GMPLibraryName) is text only and is never loaded.
extern const char* const GMPLibraryFileName; // "libgmp.so.10"

// The default pass phrase of the proxy password cipher.
extern const char* const DefaultProxyPassPhrase;

class TSettings {
public:
    TSettings();
    ~TSettings();
    TSettings(const TSettings&) = delete;
    TSettings& operator=(const TSettings&) = delete;

    // Language from the user key alone (2 when missing), before the texts
    // are loaded; errors are dropped.
    void LoadLanguage();
    // Everything: the machine-wide values, the user values, the folders and
    // the colours.
    void Load();
    // Everything back; the machine-wide key only when AdminMayWrite.
    void Save();

    // german, english, russian, czech or chinese_s by Language; english for
    // any other code.
    std::string GetLanguageName() const;

    // The proxy in effect: the administrator's values when the machine-wide
    // key holds them and the user chose to use them, else the user's own.
    bool GetUseProxy() const;
    std::string GetProxyServer() const;
    int32_t GetProxyPort() const;
    bool GetProxyAuth() const;
    std::string GetProxyUserName() const;
    std::string GetProxyPassword() const;
    // False when the administrator disabled going online.
    bool GetOnline() const;

    bool AdminMayWrite = false;

    // ---- registry-kept values (lengths in millimetres); their defaults
    // are those of the value table that Load and Save share ----
    float SliceCommanderPrehatchLineCount{};
    bool SliceCommanderShowPreHatchX{};
    bool SliceCommanderShowPreHatchY{};
    bool SliceCommanderShowGitter{};
    float SlicePointReductionTolerance{};
    int32_t SliceCommanderTimeInterval{};
    // What the slice view was last zoomed to (0 the current slice, 1 the
    // selection, 2 everything, 3 an area); not stored.
    uint8_t SliceViewZoomState = 2;
    bool ShowPlatform{};
    bool HighlightInvalidParts{};
    float DefaultPlatformSizeX{};
    float DefaultPlatformSizeY{};
    float DefaultPlatformSizeZ{};
    bool CoordShowPlanes{};
    int32_t CoordSize{};
    int32_t CoordMinPlaneSize{};
    int32_t CoordMaxPlaneSize{};
    int32_t CoordPlaneThickness{};
    int32_t BackgroundGradientStrength{};
    float DefaultStitchTolerance{};
    float DefaultDegeneratedFacesTolerance{};
    float DefaultGhostShellMinVolume{};
    bool ShowAllFilesInMeshloader{};
    float DuplicateGapX{};
    float DuplicateGapY{};
    float DuplicateGapZ{};
    bool DuplicateArrangeParts{};
    bool KTWInAutoUpload{};
    bool ShowAnchors{};
    int32_t MainFormWidth{};
    int32_t MainFormHeight{};
    int32_t MainFormTop{};
    int32_t MainFormLeft{};
    bool Onlinestatus{};
    int32_t SliceFillingDefaultMode{};
    bool MeshRenderEdges{};
    bool UseMeshLoader{};
    bool ShowMenu{};
    uint8_t GridMode{};
    bool CheckForSTLLink{};
    bool LinesDepthTest{};
    bool RemoveOriginalParts{};
    bool RemoveDegenerateFaces{};
    float RemoveDegenerateFacesTolerance{};
    bool MeshRepairStatsAutoUpdate{};
    bool MeshRepairShowBoundaries{};
    bool MeshRepairShowTriangleMesh{};
    bool MeshRepairShowBadFaces{};
    bool MeshRepairRemoveDegenerateFacesOnlySelected{};
    bool PlatformWarning{};
    bool HighlightBackFaces{};
    bool ShowStructure{};
    bool PointsOnSlices{};
    bool IphoneEnabled{};
    std::string IphoneName;
    float StandardMeasureToleranceDistance{};
    float StandardMeasureToleranceAngle{};
    float StandardMeasureToleranceRelative{};
    float MeshRepairLODMaxDeformation{};
    float MeshRepairLODMaxEdgeLength{};
    float MeshRepairLODAdvMaxDeformation{};
    float MeshRepairLODAdvMaxEdgeLength{};
    float MeshRepairMaxBadFaceEdgeLength{};
    bool CopyPartsAdjustTotalCount{};
    float LayerThickness{};
    std::string GMPLibraryName; // text only, see GMPLibraryFileName

    // The lattice-structure tools.
    float LatticeCellSizeX{};
    float LatticeCellSizeY{};
    float LatticeCellSizeZ{};
    float LatticeRasterSizeX{};
    float LatticeRasterSizeY{};
    float LatticeRasterSizeZ{};
    float LatticeRasterLayerSize{};
    float LatticeFaceThickness{};
    float LatticeFaceEdgeOverlap{};

    // ---- proxy ----
    bool AdminProxyPresent = false;
    bool AdminUseProxy = false;
    std::string AdminProxyServer;
    int32_t AdminProxyPort = 3128;
    bool AdminProxyAuth = false;
    std::string AdminProxyUserName;
    std::string AdminProxyPassword;
    bool AdminOnlineDisabled = false;

    bool ProxyUseAdmin = false;
    bool UseProxy = false;
    std::string ProxyServer;
    int32_t ProxyPort = 3128;
    bool ProxyAuth = false;
    std::string ProxyUserName;
    std::string ProxyPassword;
    // The pass phrase of the stored proxy passwords (value "ProxyPassPhrase").
    std::string ProxyPassPhrase;

    // 1 german, 2 english, 3 russian, 4 czech, 5 chinese_s.
    uint8_t Language = 2;

    std::vector<std::string> CustomColors;
    std::unique_ptr<TPathHandler> Paths;
    std::unique_ptr<TColorManager> Colors;

private:
    void SetDefaults();
    void LoadMachineValues();
    void LoadUserValues(TRegistry& Registry, bool KeyOpen);
    void SaveMachineValues();
    void SaveUserValues(TRegistry& Registry);
};

// The language name of a language code (english for every unknown code).
std::string LanguageCodeToName(int32_t Code);

// The stored form of a proxy password: Base64 of AES-128 (electronic
// codebook, PKCS #7 padding) under the MD5 digest of the pass phrase. Empty
// text for an empty password.
std::string EncryptProxyPassword(const std::string& Password, const std::string& PassPhrase);
// The password of a stored form; false (and Password empty) for a text that
// is not such a form under that pass phrase. An empty text is the empty
// password.
bool DecryptProxyPassword(const std::string& Stored, const std::string& PassPhrase, std::string& Password);

// The program's one instance, made on first use, freed at exit (then nullptr).
TSettings* GlobalSettings();

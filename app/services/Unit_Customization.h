#pragma once
// A customer's branding of the program: customer number and name, whether a
// customer splash screen, menu entry and logo are shown, named PNG images,
// other named files (an info text per language, ...) and replacement
// language texts. All of it comes from one signed container: "custom.dat"
// in the program's folder, or a container built into the program. Without a
// valid container every value stays at its default and the program shows
// its own branding.
//
// The container is verified once, when it is loaded, and kept in memory:
// the replacement texts of a later language change come from that copy, so
// a file changed or removed meanwhile is never read unverified.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/Unit_CryptedResource.h"
#include "app/services/Unit_PNGWrapper.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_StringPointerMapRBTree.h"

enum TCustomizationType { ctNone = 0, ctResource = 1, ctFile = 2, ctLazResource = 3 };

// Named files by NAME.TYPE (both upper-cased and trimmed). The list owns its
// streams; a later Add under the same key takes over the mapping while the
// earlier stream stays owned.
class TResourceList {
public:
    TResourceList() : Map(true) {}
    TResourceList(const TResourceList&) = delete;
    TResourceList& operator=(const TResourceList&) = delete;

    // Copies Source from its position to its end into a new stream (left at
    // position 0).
    void Add(const std::string& AType, const std::string& AName, TStream& Source);
    // The stream under NAME.TYPE, or nullptr.
    TMemoryStream* Get(const std::string& AType, const std::string& AName) const;

    std::vector<std::unique_ptr<TMemoryStream>> Streams;
    mutable TStringPointerMapRBTree Map; // NAME.TYPE -> stream, not owning
};

using TAddStringCallBack = std::function<void(const std::string& AIdentifier, const std::string& AText)>;
// The text a replacement would replace: true and the text when there is one.
using TGetTextCallBack = std::function<bool(const std::string& AIdentifier, std::string& AText)>;

class TCustomization {
public:
    TCustomization();
    ~TCustomization();
    TCustomization(const TCustomization&) = delete;
    TCustomization& operator=(const TCustomization&) = delete;

    // Defaults: id 0, name "quarvix", no splash, menu or logo, no images,
    // ctNone, no container. Resources and the splash position stay.
    void Reset();

    // "custom.dat" of the program folder, or the named file. No file:
    // reset. Any failure (bad signature, damaged file, bad XML): reset,
    // nothing reported.
    void LoadFromFile();
    void LoadFromFile(const std::string& FileName);
    // The container built into the program (type "DAT", name "CUSTOM");
    // any failure resets.
    void LoadFromAppResource();
    // Reads the customisation out of an opened container; nothing when
    // Container is absent or holds no "CUSTOM" XML file. Failures pass on.
    void LoadFromResource(TCryptedResource* Container);
    // When the customisation came from the built-in container, writes its
    // bytes to Folder + "custom.dat"; otherwise nothing. Every failure is
    // swallowed.
    void ExportToFile(const std::string& Folder);
    // The writing part of ExportToFile: Data to Folder + "custom.dat",
    // replacing the file only once every byte is written; every failure is
    // swallowed and leaves the file that was there as it was.
    static void ExportBytesToFile(const std::string& Folder, std::string_view Data);

    // The replacement texts of the "TXT" file TextName of the loaded
    // container, each KEY = text line handed to Callback with the key
    // trimmed and upper-cased and the text trimmed. A text whose format
    // placeholders differ from those of the text it would replace (as
    // CurrentText answers; none when it is not set or has none) is not
    // delivered and a customisation warning is reported instead.
    void LoadTexts(const std::string& TextName, const TAddStringCallBack& Callback,
                   const TGetTextCallBack& CurrentText = {});
    void LoadTextsFromResource(TCryptedResource* Container, const std::string& TextName,
                               const TAddStringCallBack& Callback, const TGetTextCallBack& CurrentText = {});

    // The verified container the customisation came from, or nullptr.
    TCryptedResource* GetContainer() const { return FContainer.get(); }

    int32_t CustomerId = 0;
    std::string CustomerName = "quarvix";
    TCustomizationType CustomizationType = ctNone;
    std::unique_ptr<TPNGWrapperList> Images;
    std::unique_ptr<TResourceList> Resources;
    bool ShowSplash = false;
    int32_t SplashX = 0;
    int32_t SplashY = 0;
    bool ShowCustomMenu = false;
    bool ShowLogo = false;

private:
    bool LoadFromBuiltIn(TCustomizationType AType);

    std::unique_ptr<TCryptedResource> FContainer;
};

// The program's customisation, made on first use; nullptr once the program
// is ending. Its unit also hands the language texts its replacement texts,
// checked against the texts loaded at that moment.
TCustomization* GlobalCustomization();

// True when both texts take the same format arguments: the same argument
// positions with the same kinds (integer, float, string, pointer), and the
// same number of stray "%" that form no placeholder. Width and precision
// may differ; "%%" is no placeholder.
bool FormatPlaceholdersMatch(const std::string& BuiltIn, const std::string& Custom);

// ---- customisation warnings ----

// The warning-log category of customisation warnings (general).
constexpr int32_t CustomizationWarningCategory = 4096;

using TCustomizationWarningEvent = std::function<void(const std::string& Text, int32_t Category)>;

// Installs Handler (an empty one restores the default, which writes to the
// standard error stream) and answers the one installed before.
TCustomizationWarningEvent SetCustomizationWarningHandler(TCustomizationWarningEvent Handler);
// Hands Text to the receiver; never raises.
void ReportCustomizationWarning(const std::string& Text);

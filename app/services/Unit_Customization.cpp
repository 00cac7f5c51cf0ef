/*
 * Applies a customer's container, from a file beside the program or from built-in data, to the
 * settings, pictures and resources of one shared object. The container is kept after loading,
 * because the language texts are fetched from it later through a loader hook installed at static
 * initialisation. Each replacement text must take the same format arguments as the text it
 * replaces, or it is skipped with a warning. LoadFromFile and LoadFromAppResource answer a failed
 * load with a reset instead of passing the error on.
 */
#include "app/services/Unit_Customization.h"

#include <cstdio>
#include <limits>
#include <map>
#include <mutex>

#include "app/services/Unit_BuiltInResources.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_SafeFileWriter.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_XmlNode.h"

namespace {

const char* const CustomFileName = "custom.dat";

// Upper case (ASCII) and trimmed of characters of code 32 or less.
std::string NormalizedWord(const std::string& S)
{
    // Storing and looking up resources both go through this, so the spelling of a name does not
    // matter to the match.
    return DataKeyNormalizedName(S);
}

// Keeps the case, unlike NormalizedWord, and returns an empty string when nothing but blanks is
// given.
std::string TrimControl(const std::string& S)
{
    size_t B = 0, E = S.size();
    // Without the unsigned cast, bytes of 128 and more in UTF-8 text would be negative where char
    // is signed, and would be trimmed as blanks.
    while (B < E && static_cast<uint8_t>(S[B]) <= 32)
        ++B;
    while (E > B && static_cast<uint8_t>(S[E - 1]) <= 32)
        --E;
    return S.substr(B, E - B);
}

// The arguments a format text takes: argument position -> kind ('d'
// integer, 'f' float, 's' string, 'p' pointer), and the stray "%" that form
// no placeholder. False when one position is asked for as two kinds.
struct TFormatSignature {
    std::map<int32_t, char> Arguments;
    int32_t Stray = 0;
    bool Consistent = true;
    // An inconsistent signature equals nothing, not even itself, so a text that asks for one
    // position as two kinds can never match.
    bool operator==(const TFormatSignature& O) const
    {
        return Consistent && O.Consistent && Arguments == O.Arguments && Stray == O.Stray;
    }
};

char KindOfType(char T)
{
    // Setting bit 0x20 folds ASCII capitals to lower case, so 'D' counts as 'd'. Types of one kind
    // are interchangeable: "%x" may replace "%d".
    switch (T | 0x20) {
    case 'd':
    case 'u':
    case 'x':
        return 'd';
    case 'e':
    case 'f':
    case 'g':
    case 'n':
    case 'm':
        return 'f';
    case 's':
        return 's';
    case 'p':
        return 'p';
    default:
        return 0;
    }
}

// Works out which argument positions a text uses, so that a translation may reorder them. "%d %s"
// and "%1:s %0:d" both give position 0 as integer and position 1 as string.
TFormatSignature FormatSignature(const std::string& Text)
{
    TFormatSignature Sig;
    // Position the next placeholder takes when it names none itself; it follows on from the last
    // one used.
    int32_t Next = 0;
    auto Use = [&](int32_t Index, char Kind) {
        // An entry already there is left as it is, so "%0:s %0:s" counts as one argument, and only
        // a differing kind spoils the signature.
        auto [It, Inserted] = Sig.Arguments.emplace(Index, Kind);
        if (!Inserted && It->second != Kind)
            Sig.Consistent = false;
    };
    const size_t N = Text.size();
    size_t i = 0;
    while (i < N) {
        if (Text[i] != '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        // A doubled percent sign is literal text and takes no argument.
        if (j < N && Text[j] == '%') {
            i = j + 1;
            continue;
        }
        // %[index:][-][width][.precision]type; width and precision may be
        // "*", which takes an integer argument.
        auto Digits = [&](size_t& k, int32_t& Value) {
            size_t Start = k;
            Value = 0;
            while (k < N && Text[k] >= '0' && Text[k] <= '9') {
                // Stops the value from growing past seven digits, so a long run cannot overflow,
                // while the digits are still consumed.
                if (Value < 1000000)
                    Value = Value * 10 + (Text[k] - '0');
                ++k;
            }
            return k > Start;
        };
        int32_t Index = Next;
        int32_t Value = 0;
        size_t k = j;
        // Digits are an index only when a colon follows. Otherwise j stays put and the same digits
        // are read again below as the width, as in "%5d".
        if (Digits(k, Value) && k < N && Text[k] == ':') {
            Index = Value;
            j = k + 1;
        }
        // Only the number of entries matters: each star takes one integer argument ahead of the
        // value. "%*.*f" uses positions 0 and 1 as integers and 2 as float.
        std::vector<int32_t> Stars;
        if (j < N && Text[j] == '-')
            ++j;
        if (j < N && Text[j] == '*') {
            Stars.push_back(0);
            ++j;
        } else {
            // The width is parsed only to get past it, so "%5d" and "%d" have the same signature.
            Digits(j, Value);
        }
        if (j < N && Text[j] == '.') {
            ++j;
            if (j < N && Text[j] == '*') {
                Stars.push_back(0);
                ++j;
            } else {
                Digits(j, Value);
            }
        }
        char Kind = j < N ? KindOfType(Text[j]) : 0;
        if (Kind == 0) {
            ++Sig.Stray;
            // Steps over the percent sign alone, so a placeholder right behind is still found:
            // "%5%d" gives one stray and one integer at position 0.
            i += 1;
            continue;
        }
        for (size_t s = 0; s < Stars.size(); ++s)
            Use(Index++, 'd');
        Use(Index++, Kind);
        // An explicit index moves the count too: after "%1:s" a plain "%d" takes position 2.
        Next = Index;
        i = j + 1;
    }
    return Sig;
}

// ---- warnings ----

std::mutex WarningLock;

TCustomizationWarningEvent& WarningHandler()
{
    static auto* Handler = new TCustomizationWarningEvent(); // lives to the end, also for late reports
    return *Handler;
}

// ---- the global instance ----

constinit bool GlobalCustomizationFreed = false;

struct TGlobalCustomizationHolder {
    std::unique_ptr<TCustomization> Instance = std::make_unique<TCustomization>();
    ~TGlobalCustomizationHolder()
    {
        // The instance goes first and the flag is set after it. The flag has no destructor, so it
        // can still be read once this holder is gone.
        Instance.reset();
        GlobalCustomizationFreed = true;
    }
};

// The language texts take their replacement texts from here, checked
// against the texts the program's text handler holds at that moment (the
// built-in texts, or replacements that already passed the same check).
const bool CustomTextsInstalled = [] {
    SetCustomTextsLoader([](const std::string& TextName,
                            const std::function<void(const std::string&, const std::string&)>& AddText) {
        // Fetched anew on each call, so a text load during shutdown finds null and adds nothing.
        TCustomization* C = GlobalCustomization();
        if (C == nullptr)
            return;
        C->LoadTexts(TextName, AddText, [](const std::string& Id, std::string& Text) {
            TStringResourceHandler* H = GlobalStringResourceHandler();
            TObject* Obj = nullptr;
            // False when the handler is gone or the id is unknown; the caller then compares with
            // an empty text.
            if (H == nullptr || !H->TextMap.TryGetValue(Id, Obj) || Obj == nullptr)
                return false;
            Text = static_cast<TStringResourceString*>(Obj)->Text;
            return true;
        });
    });
    return true;
}();

} // namespace

bool FormatPlaceholdersMatch(const std::string& BuiltIn, const std::string& Custom)
{
    // "%d of %d" against "%d of %s" fails on position 1. Stray percent signs must agree in number
    // as well.
    return FormatSignature(BuiltIn) == FormatSignature(Custom);
}

TCustomizationWarningEvent SetCustomizationWarningHandler(TCustomizationWarningEvent Handler)
{
    std::lock_guard<std::mutex> Guard(WarningLock);
    // Taken out and replaced under one lock, so no report sees a state in between. The old handler
    // is returned so that the caller can restore it.
    TCustomizationWarningEvent Previous = std::move(WarningHandler());
    WarningHandler() = std::move(Handler);
    return Previous;
}

void ReportCustomizationWarning(const std::string& Text)
{
    TCustomizationWarningEvent Handler;
    {
        std::lock_guard<std::mutex> Guard(WarningLock);
        // Copied under the lock and called outside it, so a handler may itself report or install
        // another one without locking the mutex twice.
        Handler = WarningHandler();
    }
    try {
        if (Handler)
            Handler(Text, CustomizationWarningCategory);
        else
            std::fprintf(stderr, "customisation: %s\n", Text.c_str());
    } catch (...) {
        // A failing receiver must not turn a skipped text into a crash.
    }
}

TCustomization* GlobalCustomization()
{
    (void)CustomTextsInstalled;
    // Must come before the static holder is touched, since that object is already destroyed once
    // the flag is set. Callers have to expect null.
    if (GlobalCustomizationFreed)
        return nullptr;
    static TGlobalCustomizationHolder Holder;
    return Holder.Instance.get();
}

// ---- resource list ----

void TResourceList::Add(const std::string& AType, const std::string& AName, TStream& Source)
{
    // Copies the rest of Source, because callers such as LoadFromResource pass a local stream that
    // ends soon after.
    auto S = std::make_unique<TMemoryStream>();
    int64_t Count = Source.GetSize() - Source.GetPosition();
    if (Count > 0)
        S->CopyFrom(Source, Count);
    S->SetPosition(0);
    // The map holds a plain pointer, and Streams owns the copy. Streams is only appended to here,
    // so a stream handed out earlier survives a second add under its name.
    Map.SetValue(NormalizedWord(AName) + "." + NormalizedWord(AType), S.get());
    Streams.push_back(std::move(S));
}

TMemoryStream* TResourceList::Get(const std::string& AType, const std::string& AName) const
{
    void* P = nullptr;
    // The list keeps ownership, and callers asking for the same entry share one stream and its
    // read position.
    if (Map.TryGetValue(NormalizedWord(AName) + "." + NormalizedWord(AType), P))
        return static_cast<TMemoryStream*>(P);
    return nullptr;
}

// ---- customisation ----

TCustomization::TCustomization()
    : Images(std::make_unique<TPNGWrapperList>()), Resources(std::make_unique<TResourceList>())
{
    Reset();
}

TCustomization::~TCustomization() = default;

void TCustomization::Reset()
{
    CustomerId = 0;
    CustomerName = "quarvix";
    ShowSplash = false;
    ShowCustomMenu = false;
    ShowLogo = false;
    CustomizationType = ctNone;
    Images = std::make_unique<TPNGWrapperList>();
    // Without a container, LoadTextsFromResource returns at once, so no customer text is offered
    // after a reset.
    FContainer.reset();
}

void TCustomization::LoadFromFile()
{
    LoadFromFile(GetApplicationPath() + CustomFileName);
}

void TCustomization::LoadFromFile(const std::string& FileName)
{
    // A missing file is the normal case of a program without customisation.
    if (!UniCodeFileExists(FileName)) {
        Reset();
        return;
    }
    try {
        std::unique_ptr<TCryptedResource> Container;
        {
            TUniCodeFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
            // The inner scope closes the file as soon as the container is read; the steps after it
            // work from the container alone.
            Container = TCryptedResource::CreateFromStream(Stream);
        }
        LoadFromResource(Container.get());
        // Container and type are set only after the settings have loaded, so a throw before this
        // point leaves both to Reset.
        FContainer = std::move(Container);
        CustomizationType = ctFile;
    } catch (const std::exception&) {
        Reset();
    }
}

bool TCustomization::LoadFromBuiltIn(TCustomizationType AType)
{
    std::string_view Data;
    // False means only that there is no built-in data. A container that is there but fails to load
    // throws, and LoadFromAppResource answers both with a reset.
    if (!FindBuiltInResource("DAT", "CUSTOM", Data))
        return false;
    TMemoryStream Stream;
    Stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    std::unique_ptr<TCryptedResource> Container = TCryptedResource::CreateFromStream(Stream);
    LoadFromResource(Container.get());
    FContainer = std::move(Container);
    CustomizationType = AType;
    return true;
}

void TCustomization::LoadFromAppResource()
{
    // The program has one table of built-in data; a container there counts
    // as the program's own resource.
    try {
        if (!LoadFromBuiltIn(ctResource))
            Reset();
    } catch (const std::exception&) {
        Reset();
    }
}

void TCustomization::LoadFromResource(TCryptedResource* Container)
{
    if (Container == nullptr)
        return;
    TMemoryStream Xml;
    // A container without this XML is no error: the settings stay as they were, and the callers
    // still keep the container, so its texts remain in use.
    if (!Container->ExtractFile("XML", "CUSTOM", Xml))
        return;
    // The parser takes a 32-bit length, so a larger size is refused before the cast below could
    // cut it.
    if (Xml.GetSize() > std::numeric_limits<int32_t>::max())
        throw Exception("customisation XML too large");
    std::unique_ptr<TXMLFile> Doc = TXMLFile::CreateFromStream(Xml, static_cast<int32_t>(Xml.GetSize()), false);
    const TXMLNode* Root = Doc->Root.get();

    CustomerId = Root->GetIntValueDef("id", 0);
    CustomerName = Root->GetValueDef("customer", "quarvix");
    // Only the value 1 switches a flag on; 0, 2 or a missing entry leaves it off.
    ShowSplash = Root->GetIntValueDef("showsplash", 0) == 1;
    SplashX = Root->GetIntValueDef("splashx", 0);
    SplashY = Root->GetIntValueDef("splashy", 0);
    ShowCustomMenu = Root->GetIntValueDef("showcustommenu", 0) == 1;
    ShowLogo = Root->GetIntValueDef("showlogo", 0) == 1;

    if (const TXMLNode* ImagesNode = Root->FindChild("images", false)) {
        for (int32_t i = 0; i < ImagesNode->GetChildCount(); ++i) {
            const TXMLNode* Child = ImagesNode->GetChild(i);
            if (Child->Name != "png")
                continue;
            TMemoryStream S;
            // A picture that is listed but absent is passed over and does not fail the load.
            if (!Container->ExtractFile("PNG", Child->Value, S))
                continue;
            S.SetPosition(0);
            Images->AddFromStream(Child->Value, S);
        }
    }
    if (const TXMLNode* ResNode = Root->FindChild("resources", false)) {
        for (int32_t i = 0; i < ResNode->GetChildCount(); ++i) {
            const TXMLNode* Child = ResNode->GetChild(i);
            // The element name is the type here and its value the file name, so an element "xml"
            // with the value "menu" asks for MENU of type XML.
            const std::string Type = UpperCaseASCII(Child->Name);
            const std::string Name = UpperCaseASCII(Child->Value);
            TMemoryStream S;
            if (!Container->ExtractFile(Type, Name, S))
                continue;
            S.SetPosition(0);
            Resources->Add(Type, Name, S);
        }
    }
}

void TCustomization::ExportToFile(const std::string& Folder)
{
    // Only built-in data is exported; a container loaded from a file is already on disk.
    if (CustomizationType != ctResource && CustomizationType != ctLazResource)
        return;
    std::string_view Data;
    if (FindBuiltInResource("DAT", "CUSTOM", Data))
        ExportBytesToFile(Folder, Data);
}

void TCustomization::ExportBytesToFile(const std::string& Folder, std::string_view Data)
{
    std::string Path = Folder;
    if (Path.empty() || Path.back() != '/')
        Path += '/';
    Path += CustomFileName;
    try {
        TSafeFileStream F(Path);
        F.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
        // Has to follow the last write. An exception before it skips the commit, which is how the
        // file already there stays unchanged.
        F.Commit();
    } catch (...) {
        // Exporting is a convenience; a failure leaves the file that was
        // there as it was, and no half-written one.
    }
}

void TCustomization::LoadTexts(const std::string& TextName, const TAddStringCallBack& Callback,
                               const TGetTextCallBack& CurrentText)
{
    // ctNone means that no load has succeeded since the last reset.
    if (!Callback || CustomizationType == ctNone)
        return;
    LoadTextsFromResource(FContainer.get(), TextName, Callback, CurrentText);
}

void TCustomization::LoadTextsFromResource(TCryptedResource* Container, const std::string& TextName,
                                           const TAddStringCallBack& Callback, const TGetTextCallBack& CurrentText)
{
    if (!Callback || Container == nullptr)
        return;
    TMemoryStream S;
    if (!Container->ExtractFile("TXT", TextName, S))
        return;
    const std::vector<std::string> Lines =
        SplitResourceLines(std::string_view(reinterpret_cast<const char*>(S.Memory()), S.Data().size()));
    for (const std::string& Line : Lines) {
        // Splits at the first equals sign, so the text may hold more of them: "A=b=c" gives the id
        // A and the text "b=c". Lines without one, or starting with one, are ignored.
        const size_t Eq = Line.find('=');
        if (Eq == std::string::npos || Eq == 0)
            continue;
        const std::string Id = UpperCaseASCII(TrimControl(Line.substr(0, Eq)));
        const std::string Text = TrimControl(Line.substr(Eq + 1));
        std::string Current;
        // Asked for each line anew, so a repeated id is checked against the text held at that
        // moment.
        const bool HasCurrent = CurrentText && CurrentText(Id, Current);
        // For an unknown id the comparison is with an empty text: plain words pass, while "%s" or
        // a single stray percent sign is refused.
        if (!FormatPlaceholdersMatch(HasCurrent ? Current : std::string(), Text)) {
            ReportCustomizationWarning("customer text " + Id + " ignored: its format placeholders differ from \"" +
                                       (HasCurrent ? Current : std::string()) + "\"");
            continue;
        }
        Callback(Id, Text);
    }
}

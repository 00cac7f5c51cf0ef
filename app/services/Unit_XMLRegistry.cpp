/*
 * Keeps a tree of named keys and typed values in memory and stores it as one XML file per root.
 * TRegistry loads its document at the first path walk, holds the open key as a pointer into that
 * tree, marks itself dirty on a change, and saves when the key is closed or the object is
 * destroyed. The document converts the tree with KeyToXML and XMLToKey, escaping texts on the way
 * out and unescaping them on the way in. Objects share the machine file name and the table of
 * reported files, each behind its own mutex; the tree has no lock.
 */
#include "app/services/Unit_XMLRegistry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "app/services/Unit_Config.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_SafeFileWriter.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_HomeDirectory.h"
#include "foundation/math/Unit_XmlNode.h"

namespace {

const char* const RootElementName = "quarvixregistry";
const char* const DefaultMachineFileName = "/etc/quarvix/reg.xml";
// Far above any real settings file; a bigger one is not read into memory.
constexpr int64_t MaxRegistryFileSize = 16 * 1024 * 1024;

// Folds A to Z by adding 32, so "LANGUAGE" matches "Language" ('L' 76 becomes 108). Bytes from
// 0x80 up are compared as they are, which keeps the result independent of the locale but makes
// accented letters differ by case.
bool SameNameASCII(const std::string& A, const std::string& B)
{
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(A[i]);
        unsigned char b = static_cast<unsigned char>(B[i]);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

// Returns -1 for a character that is no hexadecimal digit; RegistryDecodeText relies on this to
// leave a stray "%" alone. Both letter cases are accepted.
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string ErrnoText(int E)
{
    return std::strerror(E);
}

std::mutex MachineFileLock;
// Callers hold MachineFileLock while they use the reference. The string is allocated once and not
// freed, so a TRegistry destroyed late in program exit can still ask for its file name.
std::string& MachineFileName()
{
    static std::string* Name = new std::string(DefaultMachineFileName);
    return *Name;
}

// ---- damaged-file reports: once per state of a file, not once per access ----

struct TFileState {
    dev_t Dev = 0;
    ino_t Ino = 0;
    off_t Size = 0;
    int64_t MTimeNs = 0;
    bool operator==(const TFileState&) const = default;
};

std::mutex ReportLock;
std::map<std::string, TFileState>& ReportedFiles()
{
    static auto* Files = new std::map<std::string, TFileState>();
    return *Files;
}

// Records the state under the lock but sends the warning after the lock is released, so that code
// run by ReportConfigWarning may come back here without a deadlock on the non-recursive mutex.
void ReportDamagedFile(const std::string& FileName, const TFileState& State, const std::string& Text)
{
    {
        std::lock_guard<std::mutex> Guard(ReportLock);
        auto It = ReportedFiles().find(FileName);
        if (It != ReportedFiles().end() && It->second == State)
            return;
        ReportedFiles()[FileName] = State;
    }
    ReportConfigWarning(Text);
}

// Called after a good load, a successful save or when the file is absent, so that damage found
// later is reported even if its state equals the one recorded before.
void ForgetDamagedFile(const std::string& FileName)
{
    std::lock_guard<std::mutex> Guard(ReportLock);
    ReportedFiles().erase(FileName);
}

// ---- XML form ----

void KeyToXML(const TRegistryKeyNode& Key, TXMLNode& Element)
{
    for (const TRegistryValue& V : Key.Values) {
        TXMLNode* E = Element.AddChild("value");
        E->SetValue("name", RegistryEncodeText(V.Name), true);
        switch (V.DataType) {
        case rdString:
            E->SetValue("type", "string", true);
            E->SetValue("data", RegistryEncodeText(V.Data), true);
            break;
        case rdInteger:
            E->SetValue("type", "integer", true);
            // Not encoded: an rdInteger value holds IntToStr output, a decimal number with no
            // character that needs escaping.
            E->SetValue("data", V.Data, true);
            break;
        case rdUnknown:
            // The stored type word goes back out with its data, so an entry this code cannot
            // interpret survives a load and save.
            E->SetValue("type", RegistryEncodeText(V.TypeName), true);
            E->SetValue("data", RegistryEncodeText(V.Data), true);
            break;
        }
    }
    for (const auto& Sub : Key.SubKeys) {
        TXMLNode* E = Element.AddChild("key");
        E->SetValue("name", RegistryEncodeText(Sub->Name), true);
        KeyToXML(*Sub, *E);
    }
}

// Fills Key from the children of Element. Elements of other names are
// ignored; keys and values without a name are dropped; a second key of the
// same name is merged into the first, a second value of the same name is
// dropped, so that every name is found the same way it was read.
void XMLToKey(const TXMLNode& Element, TRegistryKeyNode& Key)
{
    for (const auto& Child : Element.Children) {
        const TXMLNode& C = *Child;
        if (C.Name == "value") {
            TXMLNode* NameNode = C.FindChild("name", false);
            if (NameNode == nullptr)
                continue;
            TRegistryValue V;
            V.Name = RegistryDecodeText(NameNode->Value);
            if (Key.FindValue(V.Name) != nullptr)
                continue;
            // The type is decided on the decoded texts, the form they are
            // written back in: "%34" is the integer 4, and "%73tring" a
            // string, also after a save and a second load.
            const std::string TypeWord = RegistryDecodeText(C.GetValueDef("type", "string"));
            const std::string Data = RegistryDecodeText(C.GetValueDef("data", ""));
            int32_t N = 0;
            // "integer" with data that does not parse falls through to rdUnknown: it keeps its
            // type word and text, and ReadInteger refuses it instead of returning a made-up
            // number. A missing type counts as "string".
            if (TypeWord == "string") {
                V.DataType = rdString;
                V.Data = Data;
            } else if (TypeWord == "integer" && TryStrToInt(Data, N)) {
                V.DataType = rdInteger;
                // Stored in the form IntToStr gives, so the text comparison in WriteValue amounts
                // to comparing numbers.
                V.Data = IntToStr(N);
            } else {
                V.DataType = rdUnknown;
                V.Data = Data;
            }
            V.TypeName = TypeWord;
            Key.Values.push_back(std::move(V));
        } else if (C.Name == "key") {
            TXMLNode* NameNode = C.FindChild("name", false);
            if (NameNode == nullptr)
                continue;
            const std::string SubName = RegistryDecodeText(NameNode->Value);
            TRegistryKeyNode* Sub = Key.FindSubKey(SubName);
            if (Sub == nullptr)
                Sub = Key.AddSubKey(SubName);
            XMLToKey(C, *Sub);
        }
    }
}

// Creates the missing parents first by recursion. For "/home/u/.quarvix" with "/home/u" present,
// the inner call returns true at its stat and one mkdir follows. An empty name counts as existing,
// and a path that exists but is no folder gives false.
bool MakeFolders(const std::string& Folder, mode_t Mode)
{
    if (Folder.empty())
        return true;
    struct stat St;
    if (::stat(Folder.c_str(), &St) == 0)
        return S_ISDIR(St.st_mode);
    size_t Slash = Folder.find_last_of('/');
    if (Slash != std::string::npos && Slash > 0 && !MakeFolders(Folder.substr(0, Slash), Mode))
        return false;
    // EEXIST is accepted because another process may create the folder between the stat above and
    // this call.
    return ::mkdir(Folder.c_str(), Mode) == 0 || errno == EEXIST;
}

std::string WithoutTrailingSlash(std::string S)
{
    // Stops at one character, so the root folder "/" is not reduced to an empty name.
    while (S.size() > 1 && S.back() == '/')
        S.pop_back();
    return S;
}

} // namespace

// ---- text form ----

std::string RegistryEncodeText(const std::string& S)
{
    std::string R;
    R.reserve(S.size());
    for (size_t i = 0; i < S.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(S[i]);
        // The XML reader drops leading and trailing blanks and folds inner
        // runs into one; a blank that would be lost is escaped.
        const bool FoldedBlank = c == ' ' && (i == 0 || i + 1 == S.size() || S[i - 1] == ' ');
        if (c < 0x20 || c == 0x7F || c == '%' || FoldedBlank) {
            R += '%';
            R += IntToHex(c, 2);
        } else {
            R += static_cast<char>(c);
        }
    }
    return R;
}

std::string RegistryDecodeText(const std::string& S)
{
    std::string R;
    R.reserve(S.size());
    for (size_t i = 0; i < S.size(); ++i) {
        // A "%" without two hexadecimal digits after it is kept literally, so "50%" in a
        // hand-edited file reads as "50%".
        if (S[i] == '%' && i + 2 < S.size() && HexDigitValue(S[i + 1]) >= 0 && HexDigitValue(S[i + 2]) >= 0) {
            R += static_cast<char>(HexDigitValue(S[i + 1]) * 16 + HexDigitValue(S[i + 2]));
            // Skips both digits, so decoded output is not scanned again: "%2541" gives "%41" and
            // not "A".
            i += 2;
        } else {
            R += S[i];
        }
    }
    return R;
}

// ---- TRegistryKeyNode ----

TRegistryKeyNode* TRegistryKeyNode::FindSubKey(const std::string& AName) const
{
    for (const auto& Sub : SubKeys)
        if (SameNameASCII(Sub->Name, AName))
            return Sub.get();
    return nullptr;
}

// The pointer leads into the Values vector and is valid only until a value is added or removed, so
// it should not be kept across writes.
TRegistryValue* TRegistryKeyNode::FindValue(const std::string& AName)
{
    for (TRegistryValue& V : Values)
        if (SameNameASCII(V.Name, AName))
            return &V;
    return nullptr;
}

TRegistryKeyNode* TRegistryKeyNode::AddSubKey(const std::string& AName)
{
    // Each subkey is a separate heap object, so its address stays the same when SubKeys grows.
    // TRegistry depends on this for the pointer to its open key. No check for an equal name is
    // made here; callers look with FindSubKey first.
    SubKeys.push_back(std::make_unique<TRegistryKeyNode>(AName));
    return SubKeys.back().get();
}

// ---- TXMLRegistryDocument ----

std::string TXMLRegistryDocument::SaveToText() const
{
    TXMLFile F;
    F.Root->Name = RootElementName;
    KeyToXML(Root, *F.Root);
    TMemoryStream M;
    F.SaveToStream(M, true);
    return M.DataString();
}

void TXMLRegistryDocument::LoadFromText(const std::string& Text)
{
    // Cleared before anything can fail, so a text that is rejected leaves no keys of an earlier
    // load behind.
    Root.SubKeys.clear();
    Root.Values.clear();
    if (Text.empty())
        throw ERegistryException("the file is empty");
    TMemoryStream M;
    M.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
    M.SetPosition(0);
    std::unique_ptr<TXMLFile> F;
    try {
        // LoadFromFile passes at most 16777216 bytes, which fits the int32_t length.
        F = TXMLFile::CreateFromStream(M, static_cast<int32_t>(Text.size()), false);
    } catch (const std::exception& E) {
        throw ERegistryException(E.what());
    }
    if (F->Root->Name != RootElementName)
        throw ERegistryException("the root element is \"" + F->Root->Name + "\", not \"" + RootElementName + "\"");
    XMLToKey(*F->Root, Root);
}

// Ends in one of three states: loaded, empty but writable (no file, or content that is no
// registry), or empty with Writable false (the file could not be opened, examined or read). The
// last state makes SaveToFile refuse, because a file that is merely unreadable now may still hold
// good settings.
void TXMLRegistryDocument::LoadFromFile(const std::string& FileName)
{
    Root.SubKeys.clear();
    Root.Values.clear();
    Writable = true;

    const std::string FsName = Utf8ToFileSystemName(FileName);
    // Non-blocking, so that a pipe in place of the file cannot stall the start.
    int Fd = ::open(FsName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0) {
        const int E = errno;
        // A missing file or a missing folder on the way to it is the normal first start, so it
        // gives no warning and leaves the store writable.
        if (E == ENOENT || E == ENOTDIR) {
            ForgetDamagedFile(FileName);
            return; // nothing saved yet
        }
        Writable = false;
        // Without an open file there is no fingerprint, so the all-zero state stands in; repeated
        // failures to open the same file then compare equal and are reported once.
        ReportDamagedFile(FileName, TFileState{},
                          Format("settings file \"%s\" could not be read (%s); the defaults are used", FileName,
                                 ErrnoText(E)));
        return;
    }
    struct stat St;
    TFileState State;
    std::string Text;
    std::string Failure;
    // Asks the open descriptor, not the path, so the state describes the very file that is read
    // below even if the name is replaced meanwhile.
    if (::fstat(Fd, &St) != 0) {
        Failure = ErrnoText(errno);
        Writable = false;
    } else {
        State = TFileState{St.st_dev, St.st_ino, St.st_size,
                           static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec};
        if (!S_ISREG(St.st_mode)) {
            Failure = "it is not a file";
            Writable = false;
        } else if (St.st_size > MaxRegistryFileSize) {
            // Writable stays true here, so an oversized file is treated like a damaged one and the
            // next save replaces it.
            Failure = "it is too large";
        } else {
            // Read what is there, whatever the size said.
            char Buffer[65536];
            for (;;) {
                ssize_t Got = ::read(Fd, Buffer, sizeof(Buffer));
                if (Got < 0 && errno == EINTR)
                    continue;
                if (Got < 0) {
                    Failure = ErrnoText(errno);
                    Writable = false;
                    break;
                }
                if (Got == 0)
                    break;
                Text.append(Buffer, static_cast<size_t>(Got));
                // Checked after each block because the file may grow while it is read; Text can
                // pass the limit by one 65536-byte buffer at most.
                if (static_cast<int64_t>(Text.size()) > MaxRegistryFileSize) {
                    Failure = "it is too large";
                    break;
                }
            }
        }
    }
    ::close(Fd);
    if (Failure.empty()) {
        try {
            LoadFromText(Text);
            ForgetDamagedFile(FileName);
            return;
        } catch (const std::exception& E) {
            Failure = E.what();
            // Cleared again because an exception during the conversion could leave the tree partly
            // filled, and a partial store must not pass for the real settings.
            Root.SubKeys.clear();
            Root.Values.clear();
        }
    }
    if (Writable)
        ReportDamagedFile(FileName, State,
                          Format("settings file \"%s\" is damaged (%s); the defaults are used and the file is "
                                 "replaced at the next save",
                                 FileName, Failure));
    else
        ReportDamagedFile(FileName, State,
                          Format("settings file \"%s\" could not be read (%s); the defaults are used", FileName,
                                 Failure));
}

// The whole XML text is built before the disk is touched, so a failure in the conversion cannot
// affect the existing file. Later failures reach the caller as ERegistryException, the stream's
// own exceptions included.
void TXMLRegistryDocument::SaveToFile(const std::string& FileName) const
{
    auto Fail = [&](const std::string& Why) {
        throw ERegistryException(Format("settings file \"%s\" could not be written: %s", FileName, Why));
    };
    if (!Writable)
        Fail("the file that is there could not be read, so it is not replaced");

    const std::string Text = SaveToText();
    const std::string FsName = Utf8ToFileSystemName(FileName);
    const size_t Slash = FsName.find_last_of('/');
    const std::string Folder = Slash == std::string::npos ? std::string(".") : FsName.substr(0, Slash);
    // For a file directly under "/" the folder part is empty, which MakeFolders accepts. A name
    // without a slash skips the step.
    if (Slash != std::string::npos && !MakeFolders(WithoutTrailingSlash(Folder), CreateFolderPrivate ? 0700 : 0755))
        Fail("its folder could not be created (" + ErrnoText(errno) + ")");

    try {
        // Written through a symbolic link; the rights are the folder's kind,
        // whatever the old file had.
        TSafeFileStream File(FileName, CreateFolderPrivate ? 0600 : 0644);
        File.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
        // The new content takes the place of the old file at this call; an exception before it
        // leaves the old file as it was.
        File.Commit();
    } catch (const std::exception& E) {
        Fail(E.what());
    }
    ForgetDamagedFile(FileName);
}

// ---- file locations ----

std::string GetApplicationDataFolder()
{
    const char* Home = std::getenv("HOME");
    // An unset and an empty HOME are treated alike. "/home/u" gives "/home/u/.quarvix/", and a
    // slash already at the end is not doubled.
    std::string Folder = Home != nullptr && Home[0] != '\0' ? std::string(Home) : GetHomeDirectory();
    if (Folder.empty() || Folder.back() != '/')
        Folder += '/';
    return Folder + ".quarvix/";
}

std::string GetRegistryFileName(TRegistryRootKey Root)
{
    if (Root == rkLocalMachine) {
        // Returns a copy made under the lock, so a later SetMachineRegistryFileName cannot change
        // the string in the caller's hands.
        std::lock_guard<std::mutex> Guard(MachineFileLock);
        return MachineFileName();
    }
    return GetApplicationDataFolder() + "reg.xml";
}

void SetMachineRegistryFileName(const std::string& FileName)
{
    std::lock_guard<std::mutex> Guard(MachineFileLock);
    MachineFileName() = FileName.empty() ? std::string(DefaultMachineFileName) : FileName;
}

// ---- TRegistry ----

TRegistry::TRegistry() = default;

TRegistry::~TRegistry()
{
    // An exception leaving a destructor would end the program, so a failed save becomes a warning
    // here. Code that needs to know about the failure calls CloseKey first, which raises.
    try {
        Flush();
    } catch (const std::exception& E) {
        ReportConfigWarning(E.what());
    }
}

std::string TRegistry::FileName() const
{
    return GetRegistryFileName(FRootKey);
}

void TRegistry::SetRootKey(TRegistryRootKey ARootKey)
{
    if (ARootKey == FRootKey)
        return;
    // Must come before the reset: it saves to the old root's file and drops FCurrentKey, which
    // points into the document about to be freed. If the save raises, the old root and its
    // document stay in place.
    CloseKey();
    FDocument.reset();
    FRootKey = ARootKey;
}

// Reads the file once per object and root. Later opens use the tree in memory, so changes that
// others make to the file meanwhile are not seen.
void TRegistry::EnsureLoaded()
{
    if (FDocument)
        return;
    FDocument = std::make_unique<TXMLRegistryDocument>();
    // Set before any save, since SaveToFile takes the folder and file rights from it: private for
    // the user's file, readable by others for the machine-wide one.
    FDocument->CreateFolderPrivate = FRootKey == rkCurrentUser;
    FDocument->LoadFromFile(FileName());
    FDirty = false;
}

void TRegistry::Flush()
{
    if (!FDirty || !FDocument)
        return;
    FDirty = false; // one attempt: a failure is reported once, by the caller
    FDocument->SaveToFile(FileName());
}

// Follows Key part by part and returns the node reached, with its full path in Path. With
// "\Software" open, "QuarVix" leads to "\Software\QuarVix", while "\QuarVix" starts at the root.
// An empty Key gives the open key itself, or the root when none is open.
TRegistryKeyNode* TRegistry::Walk(const std::string& Key, bool CanCreate, std::string& Path)
{
    EnsureLoaded();
    TRegistryKeyNode* Node = &FDocument->Root;
    std::string Base;
    if ((Key.empty() || Key[0] != '\\') && FCurrentKey != nullptr) {
        Node = FCurrentKey;
        Base = FCurrentPath;
    }
    Path = Base;
    size_t Pos = 0;
    while (Pos <= Key.size()) {
        size_t End = Key.find('\\', Pos);
        if (End == std::string::npos)
            End = Key.size();
        const std::string Part = Key.substr(Pos, End - Pos);
        Pos = End + 1;
        if (Part.empty())
            continue;
        TRegistryKeyNode* Sub = Node->FindSubKey(Part);
        if (Sub == nullptr) {
            if (!CanCreate)
                return nullptr;
            Sub = Node->AddSubKey(Part);
            // A new key counts as a change even while it has no values, so it reaches the file at
            // the next flush.
            FDirty = true;
        }
        Node = Sub;
        // Takes the stored spelling, so opening "\software" where the key is "Software" reports
        // "\Software".
        Path += "\\" + Sub->Name;
    }
    return Node;
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate)
{
    // A relative path starts from the key open now.
    std::string Path;
    TRegistryKeyNode* Node = Walk(Key, CanCreate, Path);
    if (Node == nullptr)
        return false;
    // Assigned only after the walk succeeded, so a failed open leaves the earlier key, its path
    // and its read-only state alone.
    FCurrentKey = Node;
    FCurrentPath = Path;
    FReadOnly = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& Key)
{
    if (!OpenKey(Key, false))
        return false;
    // Set after OpenKey, which resets the flag on success.
    FReadOnly = true;
    return true;
}

void TRegistry::CloseKey()
{
    // The key is dropped before the save, so it is closed even when Flush raises.
    FCurrentKey = nullptr;
    FCurrentPath.clear();
    FReadOnly = false;
    Flush();
}

bool TRegistry::KeyExists(const std::string& Key)
{
    std::string Path;
    return Walk(Key, false, Path) != nullptr;
}

TRegistryKeyNode* TRegistry::OpenKeyOrRaise()
{
    if (FCurrentKey == nullptr)
        throw ERegistryException("no registry key is open");
    return FCurrentKey;
}

void TRegistry::GetValueNames(std::vector<std::string>& Names)
{
    TRegistryKeyNode* Key = OpenKeyOrRaise();
    Names.clear();
    for (const TRegistryValue& V : Key->Values)
        Names.push_back(V.Name);
}

bool TRegistry::ValueExists(const std::string& Name)
{
    return OpenKeyOrRaise()->FindValue(Name) != nullptr;
}

TRegDataType TRegistry::GetDataType(const std::string& Name)
{
    TRegistryValue* V = OpenKeyOrRaise()->FindValue(Name);
    if (V == nullptr)
        throw ERegistryException(Format("registry value \"%s\" not found", Name));
    return V->DataType;
}

std::string TRegistry::ReadString(const std::string& Name)
{
    // GetDataType raises when no key is open or the value is missing, so FCurrentKey and the
    // FindValue result below cannot be null.
    if (GetDataType(Name) != rdString)
        throw ERegistryException(Format("Invalid registry data type: \"%s\"", Name));
    return FCurrentKey->FindValue(Name)->Data;
}

int32_t TRegistry::ReadInteger(const std::string& Name)
{
    if (GetDataType(Name) != rdInteger)
        throw ERegistryException(Format("Invalid registry data type: \"%s\"", Name));
    return StrToInt(FCurrentKey->FindValue(Name)->Data); // checked when the file was read
}

bool TRegistry::ReadBool(const std::string& Name)
{
    return ReadInteger(Name) != 0;
}

// Finds or adds the value, then sets type, type word and data together. Writing to an existing
// value may change its type, and the name keeps its first spelling: writing "language" updates
// "Language".
void TRegistry::WriteValue(const std::string& Name, TRegDataType DataType, const std::string& Data)
{
    TRegistryKeyNode* Key = OpenKeyOrRaise();
    if (FReadOnly)
        throw ERegistryException(Format("registry key \"%s\" is open read-only", FCurrentPath));
    TRegistryValue* V = Key->FindValue(Name);
    if (V == nullptr) {
        TRegistryValue NewValue;
        NewValue.Name = Name;
        Key->Values.push_back(std::move(NewValue));
        // Taken after the push_back, which may move the vector's elements.
        V = &Key->Values.back();
    } else if (V->DataType == DataType && V->Data == Data) {
        return; // unchanged: the file need not be written again
    }
    V->DataType = DataType;
    // WriteString and WriteInteger pass only rdString and rdInteger, so the two words cover the
    // types that arrive here.
    V->TypeName = DataType == rdString ? "string" : "integer";
    V->Data = Data;
    FDirty = true;
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value)
{
    WriteValue(Name, rdString, Value);
}

void TRegistry::WriteInteger(const std::string& Name, int32_t Value)
{
    WriteValue(Name, rdInteger, IntToStr(Value));
}

void TRegistry::WriteBool(const std::string& Name, bool Value)
{
    // Stored as an integer, so ReadBool can read it back through ReadInteger; a value written as a
    // string would be refused there.
    WriteInteger(Name, Value ? 1 : 0);
}

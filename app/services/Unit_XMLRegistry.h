#pragma once
// The registry-style key/value store of the settings, kept as an XML file.
//
// Keys are addressed by backslash-separated paths below a root; each key has
// subkeys and named, typed values (text or 32-bit integer; Booleans are
// stored as the integers 1 and 0). Key and value names are matched without
// regard to the case of ASCII letters and keep the spelling they were first
// written with.
//
// Every root is one file: the current user's is "reg.xml" in the folder
// ".quarvix/" of the home folder ($HOME, else the user database's entry); the
// machine-wide one, written only by an administrator, defaults to
// "/etc/quarvix/reg.xml".
//
// The file is
//   <quarvixregistry>
//     <key><name>Software</name>
//       <key><name>QuarVix</name>
//         <value><name>Language</name><type>integer</type><data>2</data></value>
//         ...
// Names and texts are stored with the bytes below 0x20, 0x7F, "%" and the
// blanks the XML reader would fold written as "%" and two hexadecimal
// digits, so every text reads back byte for byte.
//
// An access object (TRegistry) reads the file when it first opens a key and
// writes it back, if anything changed, when the key is closed (or the object
// freed). Writing goes to a new file in the same folder that then replaces
// "reg.xml" by a rename, so a crash or a full disk leaves the old file whole.
// A file that is not a registry file (truncated, garbage, another root) is
// reported through the settings warnings (ReportConfigWarning) and read as
// empty, so every setting keeps its default; the next save replaces it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math/Unit_RegistryKey.h"

enum TRegistryRootKey : uint8_t {
    rkCurrentUser = 0,
    rkLocalMachine = 1,
};

enum TRegDataType : uint8_t {
    rdUnknown = 0, // a type this program does not know, kept as read
    rdString = 1,
    rdInteger = 2,
};

struct TRegistryValue {
    std::string Name;
    TRegDataType DataType = rdString;
    std::string TypeName; // the stored type word, kept for rdUnknown
    std::string Data;     // the text, or the decimal integer
};

class TRegistryKeyNode {
public:
    explicit TRegistryKeyNode(const std::string& AName) : Name(AName) {}
    TRegistryKeyNode(const TRegistryKeyNode&) = delete;
    TRegistryKeyNode& operator=(const TRegistryKeyNode&) = delete;

    // Look-ups without regard to ASCII case; nullptr when absent.
    TRegistryKeyNode* FindSubKey(const std::string& AName) const;
    TRegistryValue* FindValue(const std::string& AName);
    TRegistryKeyNode* AddSubKey(const std::string& AName);

    std::string Name;
    std::vector<std::unique_ptr<TRegistryKeyNode>> SubKeys;
    std::vector<TRegistryValue> Values;
};

// The keys of one file.
class TXMLRegistryDocument {
public:
    TXMLRegistryDocument() : Root("") {}

    // A missing file gives an empty store. A damaged one gives an empty store
    // and a settings warning; one that exists but cannot be read as well, and
    // then refuses to be overwritten (SaveToFile raises).
    void LoadFromFile(const std::string& FileName);
    // Writes a new file beside FileName and renames it over FileName,
    // creating the folder when missing. Raises ERegistryException
    // "settings file "%s" could not be written: %s" on any failure; the old
    // file then stays as it was.
    void SaveToFile(const std::string& FileName) const;

    // The XML text of the store, and the store of an XML text; LoadFromText
    // raises ERegistryException with the reason for text that is no registry.
    std::string SaveToText() const;
    void LoadFromText(const std::string& Text);

    TRegistryKeyNode Root;
    bool Writable = true;
    bool CreateFolderPrivate = true; // folder 0700 and file 0600, else 0755 / 0644
};

class TRegistry : public IRegistryKey {
public:
    TRegistry();
    // Writes unsaved changes; a failure is reported as a settings warning.
    ~TRegistry() override;
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    TRegistryRootKey RootKey() const { return FRootKey; }
    // Closes an open key (writing changes) and switches to the other file.
    void SetRootKey(TRegistryRootKey ARootKey);
    std::string FileName() const;

    // A path that begins with "\" starts at the root, any other at the open
    // key (at the root when none is open); empty parts are skipped. Opens the
    // key, creating it and the keys above it when CanCreate; false when it
    // does not exist and may not be created (the open key then stays open).
    // Changes are written when the key is closed, not when another is opened.
    bool OpenKey(const std::string& Key, bool CanCreate);
    // Opens an existing key for reading; writes to it raise.
    bool OpenKeyReadOnly(const std::string& Key);
    // Writes the file when anything changed since it was read, then closes
    // the key; raises ERegistryException when the file cannot be written.
    void CloseKey();
    bool KeyExists(const std::string& Key);
    bool HasOpenKey() const { return FCurrentKey != nullptr; }
    // The backslash path of the open key ("" when none is open).
    std::string CurrentPath() const { return FCurrentPath; }

    // Values of the open key; raise ERegistryException "no registry key is
    // open" without one.
    void GetValueNames(std::vector<std::string>& Names) override;
    bool ValueExists(const std::string& Name) override;
    TRegDataType GetDataType(const std::string& Name);
    // Raise ERegistryException "registry value "%s" not found" or
    // "Invalid registry data type: "%s"".
    std::string ReadString(const std::string& Name) override;
    int32_t ReadInteger(const std::string& Name) override;
    // An integer value, true when not 0.
    bool ReadBool(const std::string& Name);
    // Raise ERegistryException "registry key "%s" is open read-only" on a
    // read-only key.
    void WriteString(const std::string& Name, const std::string& Value) override;
    void WriteInteger(const std::string& Name, int32_t Value) override;
    void WriteBool(const std::string& Name, bool Value);

private:
    void EnsureLoaded();
    void Flush();
    TRegistryKeyNode* Walk(const std::string& Key, bool CanCreate, std::string& Path);
    TRegistryKeyNode* OpenKeyOrRaise();
    void WriteValue(const std::string& Name, TRegDataType DataType, const std::string& Data);

    TRegistryRootKey FRootKey = rkCurrentUser;
    std::unique_ptr<TXMLRegistryDocument> FDocument;
    TRegistryKeyNode* FCurrentKey = nullptr;
    std::string FCurrentPath;
    bool FReadOnly = false;
    bool FDirty = false;
};

// The file of a root: rkCurrentUser the home folder's ".quarvix/reg.xml",
// rkLocalMachine the machine-wide file.
std::string GetRegistryFileName(TRegistryRootKey Root);
// The folder of the user's application data: the home folder + "/.quarvix/".
std::string GetApplicationDataFolder();
// Moves the machine-wide file (deployments, tests); empty restores the default.
void SetMachineRegistryFileName(const std::string& FileName);

// The stored form of names and texts (see the file comment).
std::string RegistryEncodeText(const std::string& S);
std::string RegistryDecodeText(const std::string& S);

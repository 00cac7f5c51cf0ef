#pragma once
// The element tree in which persistent objects save and load themselves.
// Every node has a name, one text value and an ordered list of children;
// typed values are the text of a named child. The text form written here is
// byte-exact: tab indentation, a line feed after every line, no declaration,
// no attributes, no self-closing tags. Values are escaped on writing (the
// five XML specials, control bytes other than LF and CR dropped); bytes of
// 0x80 and above pass unchanged, so UTF-8 text survives.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Stream.h"

class TXMLNode {
public:
    TXMLNode() = default;
    explicit TXMLNode(std::string AName) : Name(std::move(AName)) {}
    virtual ~TXMLNode() = default;

    TXMLNode(const TXMLNode&) = delete;
    TXMLNode& operator=(const TXMLNode&) = delete;

    // A deep copy of Source.
    static std::unique_ptr<TXMLNode> CreateCopy(const TXMLNode& Source);

    // Raises EListError "List index (%d) out of bounds" outside 0..count-1.
    virtual TXMLNode* GetChild(int32_t Index) const;
    virtual int32_t GetChildCount() const;

    // The LAST child of that name (byte comparison). None: raises
    // Exception("Value " + name + " not found") when RaiseIfMissing, else nullptr.
    TXMLNode* FindChild(const std::string& AName, bool RaiseIfMissing) const;
    TXMLNode* AddChild(const std::string& AName);
    TXMLNode* GetOrAddChild(const std::string& AName);
    void AddChildCopy(const TXMLNode& Node);
    void ClearChildren();
    // Copies name and value and appends deep copies of Source's children;
    // children already present stay.
    void Assign(const TXMLNode& Source);

    std::string GetValue(const std::string& AName) const;
    std::string GetValueDef(const std::string& AName, const std::string& Default) const;
    void SetValue(const std::string& AName, const std::string& AValue, bool Unique);
    void SetChildValue(const std::string& AName, const std::string& AValue);

    void SetIntValue(const std::string& AName, int32_t AValue);
    int32_t GetIntValue(const std::string& AName) const;
    int32_t GetIntValueDef(const std::string& AName, int32_t Default) const;

    void SetFloatValue(const std::string& AName, double AValue);
    // Text that is no number gives 0.0.
    double GetFloatValue(const std::string& AName) const;
    // Text that is no number raises EConvertError "\"%s\" is an invalid float".
    double GetFloatValueDef(const std::string& AName, double Default) const;

    void SetVectorValue(const std::string& AName, float X, float Y, float Z);
    void GetVectorValue(const std::string& AName, float& X, float& Y, float& Z) const;

    // The whole of Stream (from position 0) as binary text.
    void SetBinaryValue(const std::string& AName, TStream& Stream);
    // Decodes into Stream at its position; the length comes out rounded up
    // to the packing's groups of six bytes.
    void GetBinaryValue(const std::string& AName, TStream& Stream) const;

    void WriteToStrings(std::vector<std::string>& Lines, int32_t Level, bool Indent) const;
    // The subtree with indentation at level 0.
    void SaveToStream(TStream& Stream) const;

    std::string Name;
    std::string Value;
    std::vector<std::unique_ptr<TXMLNode>> Children;
};

class TXMLFile {
public:
    // An empty document: a root named "root".
    TXMLFile();
    // Reads up to Count bytes from Stream's position (fewer is no error) and
    // builds the tree. Raises Exception("xml parse error") on malformed
    // markup and on a document that ends with elements still open. With
    // AAttributesAsChildren each tag attribute becomes a child element.
    TXMLFile(TStream& Stream, int32_t Count, bool AAttributesAsChildren);
    virtual ~TXMLFile() = default;

    TXMLFile(const TXMLFile&) = delete;
    TXMLFile& operator=(const TXMLFile&) = delete;

    static std::unique_ptr<TXMLFile> CreateFromStream(TStream& Stream, int32_t Count, bool AAttributesAsChildren)
    {
        return std::make_unique<TXMLFile>(Stream, Count, AAttributesAsChildren);
    }

    void WriteToStrings(std::vector<std::string>& Lines, bool Indent) const;
    // Each line followed by a line feed; no byte-order mark, no CR.
    void SaveToStream(TStream& Stream, bool Indent) const;
    // Replaces the file only once the whole text is written (TSafeFileStream):
    // a failed write leaves the old file as it was.
    void SaveToFile(const std::string& FileName, bool Indent) const;
    // The unindented lines without any separator.
    std::string GetCompactText() const;

    // Deepest element nesting a document may have; deeper ones are refused
    // so that the recursive walks of the tree stay within the stack.
    static constexpr size_t MaxDepth = 1024;

    std::unique_ptr<TXMLNode> Root; // never null after construction
    bool AttributesAsChildren = false;

private:
    friend class TXMLTreeBuilder;
    TXMLNode* Current = nullptr;            // receives the events while reading
    std::vector<TXMLNode*>* OpenElements = nullptr; // ancestors of Current, while reading
};

std::string XMLEscapeText(const std::string& S);
// The system's own packing: groups of six bytes, least significant first,
// into eight characters each; always one final group for the 0..5 rest.
std::string Base64Encode(TStream& Stream);
// Groups of eight characters, each written as six bytes at Stream's
// position; a shorter tail is ignored. Raises Exception("Base64 Decryption
// Error: Unknown Character " + code) for a byte outside the alphabet.
void Base64Decode(const std::string& S, TStream& Stream);

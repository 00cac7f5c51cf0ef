// The node-by-node X3D XML writer.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "x3dlib/X3DModel.h"

namespace qvx3d {

namespace {

// The Fast Infoset header: version 1, an initial vocabulary that is the
// X3D external vocabulary and nothing else.
const char FIHeader[] = "\xE0\x00\x00\x01\x20\x10\x00\x16urn:external-vocabulary";

// The built-in encoding algorithms, as their octet (table index - 1).
constexpr uint32_t IntAlgorithm = 3;
constexpr uint32_t FloatAlgorithm = 6;

} // namespace

// Takes over the open file: Finish closes it, and the name is kept so that a failed file can be
// removed.
TWriter::TWriter(std::FILE* AFile, std::string AFileName, bool ABinary)
    : FFile(AFile), FFileName(std::move(AFileName)), FBinary(ABinary)
{
    if (FBinary) {
        // The explicit length keeps the header's zero octets, where a C string would end, and
        // drops the literal's closing NUL.
        Put(std::string_view(FIHeader, sizeof FIHeader - 1));
        return;
    }
    Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE X3D PUBLIC \"ISO//Web3D//DTD X3D 3.3//EN\" "
        "\"http://www.web3d.org/specifications/x3d-3.3.dtd\">\n");
}

// A writer destroyed before Finish counts as failed, so the partial file is closed and removed.
// Callers must call Finish to keep their output.
TWriter::~TWriter()
{
    if (FFile != nullptr) {
        FFailed = true;
        Finish();
    }
}

void TWriter::Indent()
{
    for (size_t i = 0; i < FOpen.size(); ++i)
        Put("  ");
}

void TWriter::CloseStartTag()
{
    if (FTagOpen) {
        Put(">\n");
        FTagOpen = false;
    }
}

// Opens a node inside the innermost open one. In binary the start is only noted, because its first
// octet must say whether attributes follow; the first field, child or EndNode then writes it.
void TWriter::StartNode(int32_t Node)
{
    const char* Name = NodeName(Node);
    if (Name == nullptr) {
        // Nothing is pushed for an unknown id, so the matching EndNode would pop the parent. The
        // failure flag stays set, and Finish removes the file.
        FFailed = true;
        return;
    }
    if (FBinary) {
        if (!FOpen.empty()) {
            // The parent's start must go out before the push below, because WriteBinaryStart reads
            // the innermost entry of FOpen.
            if (FStartPending)
                WriteBinaryStart(false);
            if (FAttributesOpen) {
                Terminate();
                FAttributesOpen = false;
            }
            FOpen.back().HasChildren = true;
        }
        PutPendingTerminator();
        FOpen.push_back({Node, false, {}});
        FStartPending = true;
        FTagOpen = true;
        FlushIfFull();
        return;
    }
    if (!FOpen.empty()) {
        CloseStartTag();
        FOpen.back().HasChildren = true;
    }
    Indent();
    Put('<');
    Put(Name);
    FOpen.push_back({Node, false, {}});
    FTagOpen = true;
    FlushIfFull();
}

// Closes the innermost node. In binary, a leaf with attributes ends two lists, and the two
// Terminate calls join into one 0xFF.
void TWriter::EndNode()
{
    if (FOpen.empty()) {
        FFailed = true;
        return;
    }
    if (FBinary) {
        if (FStartPending)
            WriteBinaryStart(false);
        if (FAttributesOpen) {
            Terminate();
            FAttributesOpen = false;
        }
        Terminate();
        FOpen.pop_back();
        // The parent now has a child, so BeginField refuses further fields for it.
        FTagOpen = false;
        FlushIfFull();
        return;
    }
    if (FTagOpen) {
        Put("/>\n");
        FTagOpen = false;
        FOpen.pop_back();
    } else {
        const int32_t Node = FOpen.back().Node;
        // Popped before Indent, so that the end tag gets the same depth as its start tag, which
        // was indented before the push.
        FOpen.pop_back();
        Indent();
        Put("</");
        Put(NodeName(Node));
        Put(">\n");
    }
    FlushIfFull();
}

// Checks the field and writes its name. On false nothing was written and the caller must write no
// value.
bool TWriter::BeginField(int32_t FieldId)
{
    const char* Name = FieldName(FieldId);
    // A field belongs to the start tag of the innermost node, before its
    // first child, and only once.
    if (Name == nullptr || FOpen.empty() || !FTagOpen) {
        FFailed = true;
        return false;
    }
    std::vector<int32_t>& Fields = FOpen.back().Fields;
    for (int32_t F : Fields)
        if (F == FieldId) {
            FFailed = true;
            return false;
        }
    Fields.push_back(FieldId);
    if (FBinary) {
        // The first field settles the delayed start, now with the attribute flag.
        if (FStartPending)
            WriteBinaryStart(true);
        PutAttributeName(FieldId);
        return true;
    }
    Put(' ');
    Put(Name);
    Put("=\"");
    return true;
}

void TWriter::PutInt(int32_t V)
{
    char B[16];
    const auto R = std::to_chars(B, B + sizeof B, V);
    Put(std::string_view(B, static_cast<size_t>(R.ptr - B)));
}

void TWriter::PutFloat(float V)
{
    // X3D has no text for infinities and NaN.
    if (!std::isfinite(V))
        V = 0.0f;
    char B[32];
    // Gives the shortest text that reads back as the same float, with a point as decimal sign in
    // every locale.
    const auto R = std::to_chars(B, B + sizeof B, V);
    Put(std::string_view(B, static_cast<size_t>(R.ptr - B)));
}

// Pads a lone four-bit terminator to a full octet, as the next item must start on an octet
// boundary.
void TWriter::PutPendingTerminator()
{
    if (FTerminatorPending) {
        Put('\xF0');
        FTerminatorPending = false;
    }
}

// A terminator is four one bits. The first is held back; a second one directly after it completes
// the octet 0xFF.
void TWriter::Terminate()
{
    if (FTerminatorPending) {
        Put('\xFF');
        FTerminatorPending = false;
    } else {
        FTerminatorPending = true;
    }
}

// Returns the index to write, or -1 when the caller must write the name literally now. With 171
// vocabulary nodes, "unit" gives -1 at first and 171 afterwards, if it was the first literal.
int64_t TWriter::NameIndex(std::vector<int32_t>& Literals, int32_t Id, int32_t VocabularyCount)
{
    if (Id < VocabularyCount)
        return Id;
    // A name the vocabulary lacks goes literal once; decoders add it to
    // their table after the vocabulary's names, so later uses take that index.
    for (size_t i = 0; i < Literals.size(); ++i)
        if (Literals[i] == Id)
            return VocabularyCount + static_cast<int64_t>(i);
    Literals.push_back(Id);
    return -1;
}

void TWriter::PutLiteralName(const char* Name)
{
    // No prefix, no namespace name; the local name as a literal starting on
    // the first bit of its octet.
    const size_t Length = std::strlen(Name);
    // Lengths are stored less the smallest of their range, so "category" with 8 letters gets the
    // octet 0x07. The name must not be empty.
    if (Length <= 64) {
        Put(static_cast<char>(Length - 1));
    } else if (Length <= 320) {
        Put('\x40');
        Put(static_cast<char>(Length - 65));
    } else {
        Put('\x60');
        for (int s = 24; s >= 0; s -= 8)
            Put(static_cast<char>(((Length - 321) >> s) & 0xFF));
    }
    Put(std::string_view(Name, Length));
}

// Writes the delayed start of the innermost node; StartNode has already checked that its id has a
// name.
void TWriter::WriteBinaryStart(bool WithAttributes)
{
    PutPendingTerminator();
    const int32_t Node = FOpen.back().Node;
    const uint8_t Flag = WithAttributes ? 0x40 : 0x00;
    FStartPending = false;
    FAttributesOpen = WithAttributes;
    const int64_t Index = NameIndex(FLiteralNodes, Node, VocabularyNodeCount());
    if (Index < 0) {
        Put(static_cast<char>(Flag | 0x3C));
        PutLiteralName(NodeName(Node));
        return;
    }
    // The element name by its index (id + 1) starting on the third bit.
    const auto Id = static_cast<uint32_t>(Index);
    // Index 3 with attributes is the single octet 0x43. Index 171 without them is 0x20 0x8B, as
    // 171 - 32 = 139.
    if (Id < 32) {
        Put(static_cast<char>(Flag | Id));
    } else if (Id < 2080) {
        Put(static_cast<char>(Flag | 0x20 | ((Id - 32) >> 8)));
        Put(static_cast<char>((Id - 32) & 0xFF));
    } else {
        Put(static_cast<char>(Flag | 0x28 | ((Id - 2080) >> 16)));
        Put(static_cast<char>(((Id - 2080) >> 8) & 0xFF));
        Put(static_cast<char>((Id - 2080) & 0xFF));
    }
}

void TWriter::PutAttributeName(int32_t FieldId)
{
    const int64_t Index = NameIndex(FLiteralFields, FieldId, VocabularyFieldCount());
    if (Index < 0) {
        Put('\x78');
        PutLiteralName(FieldName(FieldId));
        return;
    }
    // The attribute name by its index (id + 1) starting on the second bit.
    const auto Id = static_cast<uint32_t>(Index);
    // One bit more than for elements is free here, so the limits differ. Index 346 gives 282 =
    // 0x11A after subtracting 64, thus 0x41 0x1A.
    if (Id < 64) {
        Put(static_cast<char>(Id));
    } else if (Id < 8256) {
        Put(static_cast<char>(0x40 | ((Id - 64) >> 8)));
        Put(static_cast<char>((Id - 64) & 0xFF));
    } else {
        Put(static_cast<char>(0x60 | ((Id - 8256) >> 16)));
        Put(static_cast<char>(((Id - 8256) >> 8) & 0xFF));
        Put(static_cast<char>((Id - 8256) & 0xFF));
    }
}

// Puts a length into the low four bits of an octet whose high bits the caller supplies, with more
// octets as needed. Length must be at least 1; callers write 0xFF for an empty value instead.
void TWriter::PutLength5th(uint8_t High, uint64_t Length)
{
    if (Length >= 1 && Length <= 8) {
        Put(static_cast<char>(High | (Length - 1)));
    } else if (Length <= 264) {
        Put(static_cast<char>(High | 0x08));
        Put(static_cast<char>(Length - 9));
    } else {
        const uint64_t L = Length - 265;
        if (L > 0xFFFFFFFFu) {
            FFailed = true;
            return;
        }
        Put(static_cast<char>(High | 0x0C));
        for (int s = 24; s >= 0; s -= 8)
            Put(static_cast<char>((L >> s) & 0xFF));
    }
}

void TWriter::PutAlgorithmHead(uint32_t Algorithm, uint64_t Length)
{
    // A literal not added to the table, by an encoding algorithm.
    Put(static_cast<char>(0x30 | (Algorithm >> 4)));
    // The algorithm number straddles two octets. Three floats are 12 bytes, so the head is 0x30
    // 0x68 0x03.
    PutLength5th(static_cast<uint8_t>((Algorithm & 0x0F) << 4), Length);
}

// Copies text as valid UTF-8, escaping markup only when Xml is set. It must not flush, since Field
// cuts its output back out of FBuffer.
void TWriter::PutEscaped(std::string_view S, bool Xml)
{
    const auto* P = reinterpret_cast<const unsigned char*>(S.data());
    const auto* E = P + S.size();
    while (P < E) {
        const unsigned char C = *P;
        if (C < 0x80 && !Xml) {
            if (C >= 0x20 || C == '\t' || C == '\n' || C == '\r')
                Put(static_cast<char>(C));
            ++P;
            continue;
        }
        if (C < 0x80) {
            switch (C) {
            case '&': Put("&amp;"); break;
            case '<': Put("&lt;"); break;
            case '>': Put("&gt;"); break;
            case '"': Put("&quot;"); break;
            // Written as references because an XML parser turns raw tabs and line breaks in
            // attribute values into spaces.
            case '\t': Put("&#9;"); break;
            case '\n': Put("&#10;"); break;
            case '\r': Put("&#13;"); break;
            default:
                // Other control characters are not allowed in XML 1.0.
                if (C >= 0x20)
                    Put(static_cast<char>(C));
                break;
            }
            ++P;
            continue;
        }
        // A well-formed UTF-8 sequence is copied, anything else becomes
        // U+FFFD.
        int Length = 0;
        uint32_t CP = 0;
        // Starting at 0xC2 excludes 0xC0 and 0xC1, which could only begin overlong forms.
        if (C >= 0xC2 && C <= 0xDF) {
            Length = 2;
            CP = C & 0x1Fu;
        } else if (C >= 0xE0 && C <= 0xEF) {
            Length = 3;
            CP = C & 0x0Fu;
        } else if (C >= 0xF0 && C <= 0xF4) {
            Length = 4;
            CP = C & 0x07u;
        }
        bool Valid = Length > 0 && E - P >= Length;
        for (int i = 1; Valid && i < Length; ++i) {
            if ((P[i] & 0xC0u) != 0x80u)
                Valid = false;
            else
                CP = (CP << 6) | (P[i] & 0x3Fu);
        }
        // Rejects overlong forms, surrogates, U+FFFE, U+FFFF and values above U+10FFFF.
        if (Valid)
            Valid = !(Length == 3 && (CP < 0x800 || (CP >= 0xD800 && CP <= 0xDFFF) || CP == 0xFFFE || CP == 0xFFFF)) &&
                    !(Length == 4 && (CP < 0x10000 || CP > 0x10FFFF));
        if (Valid) {
            Put(std::string_view(reinterpret_cast<const char*>(P), static_cast<size_t>(Length)));
            P += Length;
        } else {
            Put("\xEF\xBF\xBD");
            // Only one byte is skipped, so a good character after a broken sequence survives: E2
            // 82 41 gives two U+FFFD and then "A".
            ++P;
        }
    }
}

void TWriter::Field(int32_t FieldId, std::string_view Value)
{
    if (!BeginField(FieldId))
        return;
    if (FBinary) {
        // The length precedes the text but is known only after filtering, so the end of FBuffer
        // serves as scratch space.
        const size_t Start = FBuffer.size();
        PutEscaped(Value, false);
        const std::string Body = FBuffer.substr(Start);
        FBuffer.resize(Start);
        if (Body.empty()) {
            Put('\xFF');
        } else {
            PutLength5th(0x00, Body.size());
            Put(Body);
        }
        FlushIfFull();
        return;
    }
    PutEscaped(Value);
    EndField();
    FlushIfFull();
}

void TWriter::BoolField(int32_t FieldId, bool Value)
{
    if (!BeginField(FieldId))
        return;
    if (FBinary) {
        // By its index in the vocabulary's attribute value table, which
        // holds both words.
        const char* Word = Value ? "true" : "false";
        for (int32_t i = 0; i < VocabularyValueCount(); ++i)
            if (std::strcmp(VocabularyValue(i), Word) == 0) {
                // "true" at index 1 becomes 0x81, "false" 0x80.
                Put(static_cast<char>(0x80 | i));
                return;
            }
        FFailed = true;
        return;
    }
    Put(Value ? "true" : "false");
    EndField();
}

// Writes an array as one attribute value. Bad arguments fail before BeginField, so no half
// attribute is begun.
void TWriter::IntField(int32_t FieldId, const int32_t* Values, int64_t Count)
{
    if (Count < 0 || (Count > 0 && Values == nullptr)) {
        FFailed = true;
        return;
    }
    if (!BeginField(FieldId))
        return;
    if (FBinary) {
        if (Count == 0) {
            Put('\xFF');
            return;
        }
        PutAlgorithmHead(IntAlgorithm, static_cast<uint64_t>(Count) * 4);
        for (int64_t i = 0; i < Count; ++i) {
            // Most significant byte first on every host; the unsigned copy keeps the shifts of
            // negative values well defined.
            const auto U = static_cast<uint32_t>(Values[i]);
            const char B[4] = {static_cast<char>(U >> 24), static_cast<char>(U >> 16), static_cast<char>(U >> 8),
                               static_cast<char>(U)};
            Put(std::string_view(B, 4));
            FlushIfFull();
        }
        return;
    }
    for (int64_t i = 0; i < Count; ++i) {
        if (i > 0)
            Put(' ');
        PutInt(Values[i]);
        FlushIfFull();
    }
    EndField();
}

void TWriter::FloatField(int32_t FieldId, const float* Values, int64_t Count)
{
    if (Count < 0 || (Count > 0 && Values == nullptr)) {
        FFailed = true;
        return;
    }
    if (!BeginField(FieldId))
        return;
    if (FBinary) {
        if (Count == 0) {
            Put('\xFF');
            return;
        }
        PutAlgorithmHead(FloatAlgorithm, static_cast<uint64_t>(Count) * 4);
        for (int64_t i = 0; i < Count; ++i) {
            // As in the XML form, which has no text for them.
            const float V = std::isfinite(Values[i]) ? Values[i] : 0.0f;
            uint32_t U;
            // Copies the bit pattern without breaking aliasing rules; 1.0f goes out as 3F 80 00
            // 00.
            std::memcpy(&U, &V, 4);
            const char B[4] = {static_cast<char>(U >> 24), static_cast<char>(U >> 16), static_cast<char>(U >> 8),
                               static_cast<char>(U)};
            Put(std::string_view(B, 4));
            FlushIfFull();
        }
        return;
    }
    for (int64_t i = 0; i < Count; ++i) {
        if (i > 0)
            Put(' ');
        PutFloat(Values[i]);
        FlushIfFull();
    }
    EndField();
}

void TWriter::Flush()
{
    if (FFile == nullptr || FBuffer.empty())
        return;
    // After a failure the data is dropped instead of written, yet the buffer is still cleared so
    // it cannot grow.
    if (!FFailed && std::fwrite(FBuffer.data(), 1, FBuffer.size(), FFile) != FBuffer.size())
        FFailed = true;
    FBuffer.clear();
}

// Ends the document and closes the file. True means that every step succeeded and the file
// remains; a second call returns false.
bool TWriter::Finish()
{
    if (FFile == nullptr)
        return false;
    // Nodes left open make the document incomplete, hence a failure.
    if (!FOpen.empty())
        FFailed = true;
    if (FBinary && !FFailed) {
        // The document's own end.
        Terminate();
        PutPendingTerminator();
    }
    Flush();
    if (std::fflush(FFile) != 0)
        FFailed = true;
    // Closed even after a failure, and its result counts because buffered data may fail to reach
    // the disk only here.
    if (std::fclose(FFile) != 0)
        FFailed = true;
    FFile = nullptr;
    if (FFailed)
        std::remove(FFileName.c_str());
    return !FFailed;
}

} // namespace qvx3d

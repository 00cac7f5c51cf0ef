// The node-by-node X3D XML writer.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "x3dlib/X3DModel.h"

namespace qvx3d {

TWriter::TWriter(std::FILE* AFile, std::string AFileName) : FFile(AFile), FFileName(std::move(AFileName))
{
    Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE X3D PUBLIC \"ISO//Web3D//DTD X3D 3.3//EN\" "
        "\"http://www.web3d.org/specifications/x3d-3.3.dtd\">\n");
}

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

void TWriter::StartNode(int32_t Node)
{
    const char* Name = NodeName(Node);
    if (Name == nullptr) {
        FFailed = true;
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

void TWriter::EndNode()
{
    if (FOpen.empty()) {
        FFailed = true;
        return;
    }
    if (FTagOpen) {
        Put("/>\n");
        FTagOpen = false;
        FOpen.pop_back();
    } else {
        const int32_t Node = FOpen.back().Node;
        FOpen.pop_back();
        Indent();
        Put("</");
        Put(NodeName(Node));
        Put(">\n");
    }
    FlushIfFull();
}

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
    const auto R = std::to_chars(B, B + sizeof B, V);
    Put(std::string_view(B, static_cast<size_t>(R.ptr - B)));
}

void TWriter::PutEscaped(std::string_view S)
{
    const auto* P = reinterpret_cast<const unsigned char*>(S.data());
    const auto* E = P + S.size();
    while (P < E) {
        const unsigned char C = *P;
        if (C < 0x80) {
            switch (C) {
            case '&': Put("&amp;"); break;
            case '<': Put("&lt;"); break;
            case '>': Put("&gt;"); break;
            case '"': Put("&quot;"); break;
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
        if (Valid)
            Valid = !(Length == 3 && (CP < 0x800 || (CP >= 0xD800 && CP <= 0xDFFF) || CP == 0xFFFE || CP == 0xFFFF)) &&
                    !(Length == 4 && (CP < 0x10000 || CP > 0x10FFFF));
        if (Valid) {
            Put(std::string_view(reinterpret_cast<const char*>(P), static_cast<size_t>(Length)));
            P += Length;
        } else {
            Put("\xEF\xBF\xBD");
            ++P;
        }
    }
}

void TWriter::Field(int32_t FieldId, std::string_view Value)
{
    if (!BeginField(FieldId))
        return;
    PutEscaped(Value);
    EndField();
    FlushIfFull();
}

void TWriter::BoolField(int32_t FieldId, bool Value)
{
    if (!BeginField(FieldId))
        return;
    Put(Value ? "true" : "false");
    EndField();
}

void TWriter::IntField(int32_t FieldId, const int32_t* Values, int64_t Count)
{
    if (Count < 0 || (Count > 0 && Values == nullptr)) {
        FFailed = true;
        return;
    }
    if (!BeginField(FieldId))
        return;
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
    if (!FFailed && std::fwrite(FBuffer.data(), 1, FBuffer.size(), FFile) != FBuffer.size())
        FFailed = true;
    FBuffer.clear();
}

bool TWriter::Finish()
{
    if (FFile == nullptr)
        return false;
    if (!FOpen.empty())
        FFailed = true;
    Flush();
    if (std::fflush(FFile) != 0)
        FFailed = true;
    if (std::fclose(FFile) != 0)
        FFailed = true;
    FFile = nullptr;
    if (FFailed)
        std::remove(FFileName.c_str());
    return !FFailed;
}

} // namespace qvx3d

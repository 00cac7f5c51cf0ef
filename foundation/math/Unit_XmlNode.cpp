/*
 * Keeps data as a tree of named text nodes and turns that tree into XML text and back. The typed
 * setters format a number, vector or stream into the Value of a named child, and the getters find
 * that child again and parse its text. Saving walks the tree recursively into a list of lines,
 * which are then joined and written in one piece. Loading runs in the TXMLFile constructor: it
 * reads the bytes and lets XMLScan report tags and text to TXMLTreeBuilder, which grows the tree
 * through the file's Current and OpenElements, set up just for that scan.
 */
#include "foundation/math/Unit_XmlNode.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_SafeFileWriter.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_XmlScanner.h"

namespace {

// The scanner raises the same text, so a caller sees one kind of failure whether the markup or the
// nesting is at fault.
[[noreturn]] void ParseError()
{
    throw Exception("xml parse error");
}

// Number text of the XML values: fixed notation with 15 - k decimals (k the
// digits before the separator, at least 1), trailing zeros and a bare
// separator removed; exponent form ("1.5E-6", "1E15") below 0.00001 and
// from 10^15 on, the mantissa rounded to 15 significant digits.
std::string FloatText(double V)
{
    if (!std::isfinite(V)) {
        return FloatToStr(V);
    }
    // Without this exit zero would fall into the exponent branch, being below 0.00001. Negative
    // zero compares equal too and loses its sign.
    if (V == 0.0) {
        return "0";
    }
    double a = std::fabs(V);
    if (a < 0.00001 || a >= 1e15) {
        std::string s = FloatToStrF(V, ffExponent, 15, 0); // "d.ddddddddddddddE+x"
        size_t epos = s.find('E');
        std::string mant = s.substr(0, epos);
        std::string exp = s.substr(epos + 1);
        // The mantissa of 1.5e-6 arrives as "1.50000000000000" and shrinks to "1.5"; that of 1e15
        // shrinks to "1." and then to "1". With the plus sign cut from the exponent the results
        // are "1.5E-6" and "1E15".
        if (mant.find('.') != std::string::npos) {
            mant.erase(mant.find_last_not_of('0') + 1);
            if (mant.back() == '.') {
                mant.pop_back();
            }
        }
        if (!exp.empty() && exp[0] == '+') {
            exp.erase(0, 1);
        }
        return mant + "E" + exp;
    }
    // 123.45 passes 10 and 100 and stops at k = 3, so 12 decimals are asked for and
    // "123.450000000000" is trimmed to "123.45". Values below 10 keep k = 1 and get 14 decimals.
    int32_t k = 1;
    double p = 10.0;
    while (k < 15 && a >= p) {
        ++k;
        p *= 10.0;
    }
    std::string s = FloatToStrF(V, ffFixed, 18, 15 - k);
    // Zeros may be cut only behind a separator: 1e14 has k = 15 and no decimals, and trimming its
    // text would leave "1".
    if (s.find('.') != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') {
            s.pop_back();
        }
    }
    return s;
}

// A blank (the thousands separator) or a comma anywhere makes the text no
// number; otherwise "." is the only decimal separator.
bool TryXMLTextToFloat(const std::string& S, double& V)
{
    if (S.find_first_of(" ,") != std::string::npos) {
        return false;
    }
    return TryStrToFloat(S, V);
}

// A character's position is its 6-bit value, the inverse of Base64Index; the two have to change
// together or stored binary values no longer decode.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Answers 0..63, or -1 for a byte outside the alphabet. The ranges follow each other: 'A' is 0,
// 'a' is 26, '0' is 52. The padding sign '=' gives -1 as well.
int32_t Base64Index(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Fills up to Count bytes, retrying short reads; answers the bytes read.
int32_t ReadUpTo(TStream& Stream, uint8_t* Buffer, int32_t Count)
{
    // A result below Count means that Read answered zero or less, which Base64Encode takes as the
    // end of the data. One short Read is no such sign, hence the loop.
    int32_t got = 0;
    while (got < Count) {
        int32_t r = Stream.Read(Buffer + got, Count - got);
        if (r <= 0) {
            break;
        }
        got += r;
    }
    return got;
}

// Appends the escaped form of S: the four XML specials as entities; LF,
// CR, printable ASCII and every byte of 0x80 and above (UTF-8) unchanged;
// tab and the other control bytes dropped.
void AppendEscaped(std::string& Out, const std::string& S)
{
    const char* p = S.data();
    const char* e = p + S.size();
    // Each round copies the longest run that needs no change in one append, then deals with the
    // single byte that stopped it.
    while (p < e) {
        const char* run = p;
        while (p < e) {
            auto c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '&' || c == '<' || c == '>' || (c < 0x20 && c != 0x0A && c != 0x0D)) {
                break;
            }
            ++p;
        }
        Out.append(run, p);
        if (p == e) {
            break;
        }
        switch (*p) {
        case '"':
            Out += "&quot;";
            break;
        case '&':
            Out += "&amp;";
            break;
        case '<':
            Out += "&lt;";
            break;
        case '>':
            Out += "&gt;";
            break;
        default:
            break; // dropped
        }
        ++p;
    }
}

} // namespace

// ---------------------------------------------------------------- TXMLNode

std::unique_ptr<TXMLNode> TXMLNode::CreateCopy(const TXMLNode& Source)
{
    // Starts from an empty node, so that Assign, which appends, yields exactly Source's children.
    // Assign calls back here for each child, so the recursion goes as deep as the tree.
    auto n = std::make_unique<TXMLNode>();
    n->Assign(Source);
    return n;
}

TXMLNode* TXMLNode::GetChild(int32_t Index) const
{
    // Index is tested while still signed; the cast below would turn -1 into a huge number. The
    // node keeps ownership of the child it answers.
    if (Index < 0 || Index >= GetChildCount()) {
        throw EListError(Format("List index (%d) out of bounds", Index));
    }
    return Children[static_cast<size_t>(Index)].get();
}

int32_t TXMLNode::GetChildCount() const
{
    return static_cast<int32_t>(Children.size());
}

TXMLNode* TXMLNode::FindChild(const std::string& AName, bool RaiseIfMissing) const
{
    TXMLNode* found = nullptr;
    // The loop runs on after a match: with children a=1 and a=2 the getters read "2", so a later
    // child hides earlier ones of its name.
    for (const auto& c : Children) {
        if (c->Name == AName) {
            found = c.get();
        }
    }
    if (found == nullptr && RaiseIfMissing) {
        throw Exception("Value " + AName + " not found");
    }
    return found;
}

// The pointer stays valid while Children grows, because the vector moves its smart pointers and
// not the nodes behind them.
TXMLNode* TXMLNode::AddChild(const std::string& AName)
{
    Children.push_back(std::make_unique<TXMLNode>(AName));
    return Children.back().get();
}

TXMLNode* TXMLNode::GetOrAddChild(const std::string& AName)
{
    TXMLNode* n = FindChild(AName, false);
    return n != nullptr ? n : AddChild(AName);
}

void TXMLNode::AddChildCopy(const TXMLNode& Node)
{
    // Copy first: Node may be this node or one of its descendants.
    auto copy = CreateCopy(Node);
    Children.push_back(std::move(copy));
}

// Destroys the whole subtree, so pointers into it from FindChild or AddChild dangle afterwards.
// Name and Value stay.
void TXMLNode::ClearChildren()
{
    Children.clear();
}

void TXMLNode::Assign(const TXMLNode& Source)
{
    // The copies are made before anything changes, so that assigning from
    // this node itself or from a descendant reads a stable source.
    std::vector<std::unique_ptr<TXMLNode>> copies;
    copies.reserve(Source.Children.size());
    for (const auto& c : Source.Children) {
        copies.push_back(CreateCopy(*c));
    }
    // Both strings are copied before either is replaced, so an exception up to here leaves the
    // node unchanged.
    std::string name = Source.Name;
    std::string value = Source.Value;
    Name = std::move(name);
    Value = std::move(value);
    // A node with two children that is assigned to itself ends with four, the copies behind the
    // originals.
    for (auto& c : copies) {
        Children.push_back(std::move(c));
    }
}

std::string TXMLNode::GetValue(const std::string& AName) const
{
    return FindChild(AName, true)->Value;
}

// Default stands in for a missing child only; a child with empty text answers that empty text.
std::string TXMLNode::GetValueDef(const std::string& AName, const std::string& Default) const
{
    const TXMLNode* n = FindChild(AName, false);
    return n != nullptr ? n->Value : Default;
}

// Without Unique a further child is added even if the name exists, so one node can hold a list of
// equal names; GetValue then reads the newest.
void TXMLNode::SetValue(const std::string& AName, const std::string& AValue, bool Unique)
{
    TXMLNode* n = Unique ? GetOrAddChild(AName) : AddChild(AName);
    n->Value = AValue;
}

void TXMLNode::SetChildValue(const std::string& AName, const std::string& AValue)
{
    SetValue(AName, AValue, true);
}

void TXMLNode::SetIntValue(const std::string& AName, int32_t AValue)
{
    GetOrAddChild(AName)->Value = IntToStr(AValue);
}

int32_t TXMLNode::GetIntValue(const std::string& AName) const
{
    return StrToInt(GetValue(AName));
}

// Default takes the way through text and back. Text that is present goes to StrToInt whatever it
// holds and is not replaced by Default.
int32_t TXMLNode::GetIntValueDef(const std::string& AName, int32_t Default) const
{
    return StrToInt(GetValueDef(AName, IntToStr(Default)));
}

void TXMLNode::SetFloatValue(const std::string& AName, double AValue)
{
    GetOrAddChild(AName)->Value = FloatText(AValue);
}

// A missing child still raises, through GetValue; text that does not parse, such as "1,5", becomes
// 0.0.
double TXMLNode::GetFloatValue(const std::string& AName) const
{
    double v = 0.0;
    return TryXMLTextToFloat(GetValue(AName), v) ? v : 0.0;
}

double TXMLNode::GetFloatValueDef(const std::string& AName, double Default) const
{
    // Default is rounded as a stored value would be: 1.0 / 3.0 comes back as 0.33333333333333.
    std::string s = GetValueDef(AName, FloatText(Default));
    double v = 0.0;
    if (!TryXMLTextToFloat(s, v)) {
        throw EConvertError("\"" + s + "\" is an invalid float");
    }
    return v;
}

// The parts become children X, Y and Z of the named child. Widening to double shows the float's
// real value: 0.1f is stored as "0.10000000149012", which narrows to the same float again.
void TXMLNode::SetVectorValue(const std::string& AName, float X, float Y, float Z)
{
    TXMLNode* n = GetOrAddChild(AName);
    n->SetFloatValue("X", static_cast<double>(X));
    n->SetFloatValue("Y", static_cast<double>(Y));
    n->SetFloatValue("Z", static_cast<double>(Z));
}

// Raises if the named child or one of its three parts is missing. The outputs are set one by one,
// so X and Y may already be overwritten when Z raises.
void TXMLNode::GetVectorValue(const std::string& AName, float& X, float& Y, float& Z) const
{
    const TXMLNode* n = FindChild(AName, true);
    X = static_cast<float>(n->GetFloatValue("X"));
    Y = static_cast<float>(n->GetFloatValue("Y"));
    Z = static_cast<float>(n->GetFloatValue("Z"));
}

void TXMLNode::SetBinaryValue(const std::string& AName, TStream& Stream)
{
    // Since C++17 the right side of an assignment is evaluated first, so an exception while
    // encoding adds no child.
    GetOrAddChild(AName)->Value = Base64Encode(Stream);
}

// Five stored bytes come back as six and six come back as twelve, filled up with zeros, so the
// reader has to know the true length from elsewhere.
void TXMLNode::GetBinaryValue(const std::string& AName, TStream& Stream) const
{
    Base64Decode(GetValue(AName), Stream);
}

// A leaf takes one line with its escaped Value; a node with children takes an opening line, the
// children's lines one Level deeper, and a closing line. The constants in the reserves count the
// brackets and the slash, five for a leaf.
void TXMLNode::WriteToStrings(std::vector<std::string>& Lines, int32_t Level, bool Indent) const
{
    size_t tabs = Indent && Level > 0 ? static_cast<size_t>(Level) : 0;
    std::string line;
    if (Children.empty()) {
        line.reserve(tabs + 2 * Name.size() + Value.size() + 5);
        line.append(tabs, '\t');
        line += '<';
        line += Name;
        line += '>';
        AppendEscaped(line, Value);
        line += "</";
        line += Name;
        line += '>';
        Lines.push_back(std::move(line));
        return;
    }
    line.reserve(tabs + Name.size() + 2);
    line.append(tabs, '\t');
    line += '<';
    line += Name;
    line += '>';
    Lines.push_back(std::move(line));
    for (const auto& c : Children) {
        c->WriteToStrings(Lines, Level + 1, Indent);
    }
    // The string was moved from and holds an unspecified value; clear makes it usable again.
    line.clear();
    line.reserve(tabs + Name.size() + 3);
    line.append(tabs, '\t');
    line += "</";
    line += Name;
    line += '>';
    Lines.push_back(std::move(line));
}

namespace {

void WriteLines(TStream& Stream, const std::vector<std::string>& Lines)
{
    // The one added per line is its line feed, so the text is built without reallocation.
    size_t total = 0;
    for (const auto& l : Lines) {
        total += l.size() + 1;
    }
    std::string text;
    text.reserve(total);
    for (const auto& l : Lines) {
        text += l;
        text += '\n';
    }
    Stream.WriteString(text);
}

} // namespace

void TXMLNode::SaveToStream(TStream& Stream) const
{
    std::vector<std::string> lines;
    WriteToStrings(lines, 0, true);
    WriteLines(Stream, lines);
}

// ---------------------------------------------------------------- reading

// Builds the tree of a TXMLFile from the scanner's events.
class TXMLTreeBuilder : public IXMLScannerEvents {
public:
    // The builder has no state of its own: Current in F is the innermost open element, null
    // outside the root, and OpenElements holds its ancestors, outermost first.
    explicit TXMLTreeBuilder(TXMLFile& AFile) : F(AFile) {}

    void OnStartTag(const std::string& Name, const TXMLAttributeList& Attributes) override
    {
        auto node = NewNode(Name, Attributes);
        // Taken before the move, which leaves node empty; the parent or Root owns the element from
        // then on.
        TXMLNode* raw = node.get();
        if (F.Current != nullptr) {
            F.OpenElements->push_back(F.Current);
            F.Current->Children.push_back(std::move(node));
        } else {
            F.Root = std::move(node);
        }
        F.Current = raw;
    }

    void OnEmptyTag(const std::string& Name, const TXMLAttributeList& Attributes) override
    {
        auto node = NewNode(Name, Attributes);
        if (F.Current == nullptr) {
            // A document that is one empty element: that element is the root.
            F.Root = std::move(node);
            return;
        }
        F.Current->Children.push_back(std::move(node));
    }

    void OnEndTag(const std::string& Name) override
    {
        if (F.Current == nullptr || F.Current->Name != Name) {
            ParseError();
        }
        // No ancestors left means that the root has just been closed, so Current returns to null.
        if (F.OpenElements->empty()) {
            F.Current = nullptr;
        } else {
            F.Current = F.OpenElements->back();
            F.OpenElements->pop_back();
        }
    }

    // Text may arrive in several pieces, split by comments or child elements, and is joined
    // without a separator: "a", a comment, then "b" give "ab". The scanner reports no blank text,
    // so line breaks around the root do not raise here.
    void OnText(const std::string& Text) override
    {
        if (F.Current == nullptr) {
            ParseError();
        }
        F.Current->Value += Text;
    }

private:
    std::unique_ptr<TXMLNode> NewNode(const std::string& Name, const TXMLAttributeList& Attributes)
    {
        // The new node's depth: Current's ancestors, Current, the node, and
        // one more for attributes turned into children, so that whatever is
        // read can be written and read again.
        size_t depth = F.Current != nullptr ? F.OpenElements->size() + 2 : 1;
        if (F.AttributesAsChildren && !Attributes.empty()) {
            ++depth;
        }
        if (depth > TXMLFile::MaxDepth) {
            ParseError();
        }
        auto node = std::make_unique<TXMLNode>(Name);
        // The scanner has refused duplicate attribute names, so each attribute gets a child of its
        // own, placed before the nested elements. Without the option attributes are dropped.
        if (F.AttributesAsChildren) {
            for (const auto& a : Attributes) {
                node->SetValue(a.Name, a.Value, true);
            }
        }
        return node;
    }

    TXMLFile& F;
};

// ---------------------------------------------------------------- TXMLFile

TXMLFile::TXMLFile() : Root(std::make_unique<TXMLNode>("root")) {}

TXMLFile::TXMLFile(TStream& Stream, int32_t Count, bool AAttributesAsChildren)
    : AttributesAsChildren(AAttributesAsChildren)
{
    // Read in pieces: the count is the caller's word, not a size to
    // allocate, and a stream may deliver less.
    std::string text;
    if (Count > 0) {
        // The reserve is bounded by what the stream holds, so an exaggerated Count costs no
        // memory.
        int64_t avail = Stream.GetSize() - Stream.GetPosition();
        if (avail > 0) {
            text.reserve(static_cast<size_t>(std::min<int64_t>(avail, Count)));
        }
        constexpr int32_t kPiece = 1 << 16;
        int32_t left = Count;
        while (left > 0) {
            size_t old = text.size();
            int32_t want = std::min(left, kPiece);
            // The string is grown for the piece and cut back to what arrived. A Count of 100000
            // asks for 65536 bytes and, if they all come, for 34464 more.
            text.resize(old + static_cast<size_t>(want));
            int32_t got = Stream.Read(text.data() + old, want);
            if (got < 0) {
                got = 0;
            }
            text.resize(old + static_cast<size_t>(got));
            if (got == 0) {
                break;
            }
            left -= got;
        }
    }
    // The text ends at the first zero byte.
    size_t zero = text.find('\0');
    if (zero != std::string::npos) {
        text.resize(zero);
    }

    // The member points at this local vector, so it has to be reset before the constructor ends.
    std::vector<TXMLNode*> open;
    OpenElements = &open;
    Current = nullptr;
    TXMLTreeBuilder builder(*this);
    bool unclosed = false;
    try {
        XMLScan(text, builder);
        // Noted now, because Current is reset below before the test.
        unclosed = Current != nullptr;
    } catch (...) {
        OpenElements = nullptr;
        Current = nullptr;
        throw;
    }
    OpenElements = nullptr;
    Current = nullptr;
    if (unclosed) {
        // A document cut short is refused rather than read in part.
        ParseError();
    }
    // Text without an element, an empty one for instance, gives the same tree as the default
    // constructor.
    if (!Root) {
        Root = std::make_unique<TXMLNode>("root");
    }
}

void TXMLFile::WriteToStrings(std::vector<std::string>& Lines, bool Indent) const
{
    Root->WriteToStrings(Lines, 0, Indent);
}

void TXMLFile::SaveToStream(TStream& Stream, bool Indent) const
{
    std::vector<std::string> lines;
    WriteToStrings(lines, Indent);
    WriteLines(Stream, lines);
}

void TXMLFile::SaveToFile(const std::string& FileName, bool Indent) const
{
    TSafeFileStream f(FileName);
    SaveToStream(f, Indent);
    // Reached only if SaveToStream did not throw; otherwise f is destroyed uncommitted.
    f.Commit();
}

// A root with one child a=1 gives "<root><a>1</a></root>". Line feeds inside values remain.
std::string TXMLFile::GetCompactText() const
{
    std::vector<std::string> lines;
    WriteToStrings(lines, false);
    std::string s;
    for (const auto& l : lines) {
        s += l;
    }
    return s;
}

// ---------------------------------------------------------------- free functions

std::string XMLEscapeText(const std::string& S)
{
    std::string r;
    r.reserve(S.size());
    AppendEscaped(r, S);
    return r;
}

std::string Base64Encode(TStream& Stream)
{
    Stream.SetPosition(0);
    std::string r;
    int64_t size = Stream.GetSize();
    if (size > 0) {
        // One group per full six bytes plus the final one: 6 bytes make 16 characters, as the loop
        // below does.
        r.reserve(static_cast<size_t>(size / 6 + 1) * 8);
    }
    while (true) {
        // Zeroed anew in each round, so bytes the stream did not fill count as zero in the last
        // group.
        uint8_t buf[6] = {0, 0, 0, 0, 0, 0};
        int32_t got = ReadUpTo(Stream, buf, 6);
        uint64_t acc = 0;
        for (int i = 0; i < 6; ++i) {
            // Byte i lands at bits 8i and up, and the characters take 6 bits each from the low
            // end. A single byte 255 gives 63 and 3, hence "/DAAAAAA". Standard Base64 starts from
            // the high bits, so its decoders do not read this text.
            acc |= static_cast<uint64_t>(buf[i]) << (8 * i);
        }
        for (int k = 0; k < 8; ++k) {
            r.push_back(kBase64Alphabet[(acc >> (6 * k)) & 63]);
        }
        if (got < 6) {
            break;
        }
    }
    return r;
}

void Base64Decode(const std::string& S, TStream& Stream)
{
    size_t groups = S.size() / 8;
    for (size_t g = 0; g < groups; ++g) {
        uint64_t acc = 0;
        for (int k = 0; k < 8; ++k) {
            auto c = static_cast<unsigned char>(S[g * 8 + static_cast<size_t>(k)]);
            int32_t v = Base64Index(c);
            if (v < 0) {
                // Groups before the bad one have already been written to Stream when this raises.
                throw Exception("Base64 Decryption Error: Unknown Character " + IntToStr(c));
            }
            // Mirrors the encoder: "/DAAAAAA" gives 63 + 3 * 64 = 255, so the first byte is 255
            // and the other five are zero.
            acc |= static_cast<uint64_t>(v) << (6 * k);
        }
        uint8_t buf[6];
        for (int i = 0; i < 6; ++i) {
            buf[i] = static_cast<uint8_t>(acc >> (8 * i));
        }
        Stream.WriteBuffer(buf, 6);
    }
}

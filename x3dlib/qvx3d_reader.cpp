// The scene reader: the scanner's events build a small node tree (only the
// nodes and fields the geometry needs are kept), then an explicit-stack walk
// below Scene collects the Shape instances with their world transforms,
// and each instance becomes one record.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "foundation/math/Unit_XmlScanner.h"
#include "x3dlib/X3DModel.h"

namespace qvx3d {

namespace {

// The kind decides three things for a node: whether NewNode gives it a payload, which attributes
// ReadFields takes, and how the walk in ReadScene treats it. Elements that behave alike share one
// kind, so a new element name often needs just an entry in KindOf.
enum class TKind : uint8_t {
    Other,
    X3D,
    Head,
    Unit,
    Scene,
    Transform, // also CADPart
    Group,     // Group, StaticGroup, Billboard, Anchor, CADAssembly, CADLayer, CADFace
    Collision,
    Switch,
    LOD,
    Shape,
    Appearance,
    Material,
    ImageTexture,
    IndexedFaceSet,
    IndexedTriangleSet,
    TriangleSet,
    Coordinate, // also CoordinateDouble
    Color,
    ColorRGBA,
    TextureCoordinate,
};

// Maps an element name to its kind. The match is exact and case-sensitive, so "group" or an
// unlisted name becomes Other, and the walk skips such a node together with its subtree.
TKind KindOf(const std::string& Name)
{
    static const std::unordered_map<std::string, TKind> Kinds = {
        {"X3D", TKind::X3D},
        {"head", TKind::Head},
        {"unit", TKind::Unit},
        {"Scene", TKind::Scene},
        {"Transform", TKind::Transform},
        {"CADPart", TKind::Transform},
        {"Group", TKind::Group},
        {"StaticGroup", TKind::Group},
        {"Billboard", TKind::Group},
        {"Anchor", TKind::Group},
        {"CADAssembly", TKind::Group},
        {"CADLayer", TKind::Group},
        {"CADFace", TKind::Group},
        {"Collision", TKind::Collision},
        {"Switch", TKind::Switch},
        {"LOD", TKind::LOD},
        {"Shape", TKind::Shape},
        {"Appearance", TKind::Appearance},
        {"Material", TKind::Material},
        {"ImageTexture", TKind::ImageTexture},
        {"IndexedFaceSet", TKind::IndexedFaceSet},
        {"IndexedTriangleSet", TKind::IndexedTriangleSet},
        {"TriangleSet", TKind::TriangleSet},
        {"Coordinate", TKind::Coordinate},
        {"CoordinateDouble", TKind::Coordinate},
        {"Color", TKind::Color},
        {"ColorRGBA", TKind::ColorRGBA},
        {"TextureCoordinate", TKind::TextureCoordinate},
    };
    const auto It = Kinds.find(Name);
    return It == Kinds.end() ? TKind::Other : It->second;
}

// Has the signature FirstChild expects, so it can be passed there as the test.
bool IsGeometry(TKind K)
{
    return K == TKind::IndexedFaceSet || K == TKind::IndexedTriangleSet || K == TKind::TriangleSet;
}

// The fields of the nodes the reader uses; kept only for those.
struct TPayload {
    // Transform
    std::array<double, 3> Translation{0, 0, 0};
    // The axis x, y, z followed by the angle in radians. The default angle of 0 makes the rotation
    // an identity.
    std::array<double, 4> Rotation{0, 0, 1, 0};
    std::array<double, 3> Scale{1, 1, 1};
    // Laid out like Rotation. LocalMatrix uses it twice, once with the angle negated, so it only
    // turns the axes along which Scale acts.
    std::array<double, 4> ScaleOrientation{0, 0, 1, 0};
    std::array<double, 3> Center{0, 0, 0};
    // Switch
    int32_t WhichChoice = -1;
    // Geometry
    bool Ccw = true;
    // Also decides whether MakeRecord reverses ColorIndex along with the corners: per-face colour
    // indices have no corners to reverse.
    bool ColorPerVertex = true;
    // The coordIndex of an IndexedFaceSet or the index of an IndexedTriangleSet. It stays empty
    // for a TriangleSet, whose indices MakeRecord generates.
    std::vector<int32_t> Index;
    std::vector<int32_t> ColorIndex;
    std::vector<int32_t> TexCoordIndex;
    // Coordinate (doubles), Color / ColorRGBA / TextureCoordinate (floats)
    std::vector<double> Points;
    // Flat tuples whose width depends on the node's kind: 3 floats for Color, 4 for ColorRGBA, 2
    // for TextureCoordinate. ReadFields cuts the list to whole tuples.
    std::vector<float> Values;
    // ImageTexture
    std::string Url;
    // Set as soon as a url attribute occurs, even when its first string is empty.
    bool HasUrl = false;
    // Material
    float AmbientIntensity = 0.2f;
    float Shininess = 0.2f;
    float Transparency = 0.0f;
    std::array<float, 3> DiffuseColor{0.8f, 0.8f, 0.8f};
    std::array<float, 3> SpecularColor{0, 0, 0};
    std::array<float, 3> EmissiveColor{0, 0, 0};
};

// One element of the tree. TTreeBuilder owns the nodes, and Children holds plain pointers. A USE
// adds the same pointer to another parent, so the structure is a graph without cycles rather than
// a strict tree.
struct TNode {
    TKind Kind = TKind::Other;
    // Becomes true at the node's end tag. Open refuses a USE of a node that is not complete, which
    // keeps a node from becoming its own descendant.
    bool Complete = false;
    // Children in document order; those in the proxy or metadata field are
    // left out.
    std::vector<TNode*> Children;
    // Null for kinds without fields of interest. The walk and MakeRecord dereference it without a
    // test, so a kind they read fields from must be listed in NewNode.
    std::unique_ptr<TPayload> Data;
    // Instances still to be made into records (the last one may take the
    // node's arrays instead of copying them).
    int64_t PendingUses = 0;
};

// Reports a failure by exception. Being noreturn, it lets functions such as ParseBool end in a
// call to it without returning a value.
[[noreturn]] void Fail(const std::string& Text) { throw EX3DError(Text); }

bool IsSeparator(char C) { return C == ' ' || C == ',' || C == '\t' || C == '\n' || C == '\r'; }

// The numbers of an MF or SF field; separators are blanks and commas.
template <typename T, typename TParse>
void ParseList(std::string_view Text, const char* Field, std::vector<T>& Out, TParse Parse)
{
    // The field's old content is dropped first, so the result holds the numbers of this text
    // alone. Text made only of separators gives an empty list, and "1, 2,,3" gives 1 2 3 because a
    // run of separators counts as one.
    Out.clear();
    const char* P = Text.data();
    const char* E = P + Text.size();
    while (true) {
        while (P < E && IsSeparator(*P))
            ++P;
        if (P >= E)
            break;
        const char* Start = P;
        while (P < E && !IsSeparator(*P))
            ++P;
        T Value{};
        // The parser must accept the whole token from Start to P. On failure the message quotes at
        // most 40 characters of it, so a huge token cannot swell the error text.
        if (!Parse(Start, P, Value))
            Fail(std::string("bad number in field ") + Field + ": \"" +
                 std::string(Start, static_cast<size_t>(std::min<ptrdiff_t>(P - Start, 40))) + "\"");
        Out.push_back(Value);
    }
}

// Reads one integer, decimal or hexadecimal with 0x, and fails unless the token is used up to its
// end. The leading plus is removed by hand because from_chars does not accept one.
bool ParseInt(const char* B, const char* E, int32_t& V)
{
    if (B < E && *B == '+')
        ++B;
    bool Negative = false;
    const char* D = B;
    if (D < E && *D == '-') {
        Negative = true;
        ++D;
    }
    // from_chars knows no 0x prefix, so sign and prefix are taken off here. More than two
    // characters are required, so a bare "0x" falls through to the decimal branch, which stops at
    // the x and fails.
    if (E - D > 2 && D[0] == '0' && (D[1] == 'x' || D[1] == 'X')) {
        uint32_t U = 0;
        const auto R = std::from_chars(D + 2, E, U, 16);
        // Values above 0x7FFFFFFF are refused so that neither the cast nor the negation can
        // overflow: "-0x10" gives -16, but "0xFFFFFFFF" is an error and not -1.
        if (R.ec != std::errc() || R.ptr != E || U > 0x7FFFFFFFu)
            return false;
        V = Negative ? -static_cast<int32_t>(U) : static_cast<int32_t>(U);
        return true;
    }
    const auto R = std::from_chars(B, E, V);
    return R.ec == std::errc() && R.ptr == E;
}

template <typename TFloat>
bool ParseReal(const char* B, const char* E, TFloat& V)
{
    if (B < E && *B == '+')
        ++B;
    const auto R = std::from_chars(B, E, V, std::chars_format::general);
    // from_chars also reads "inf" and "nan", so finiteness is tested separately. A number outside
    // the type's range, such as 1e39 for a float, already fails through R.ec.
    return R.ec == std::errc() && R.ptr == E && std::isfinite(V);
}

void ParseInts(std::string_view Text, const char* Field, std::vector<int32_t>& Out)
{
    ParseList(Text, Field, Out, ParseInt);
}
void ParseDoubles(std::string_view Text, const char* Field, std::vector<double>& Out)
{
    ParseList(Text, Field, Out, ParseReal<double>);
}
void ParseFloats(std::string_view Text, const char* Field, std::vector<float>& Out)
{
    ParseList(Text, Field, Out, ParseReal<float>);
}

// Reads a field of exactly N numbers; more or fewer is an error. Out is written only after the
// whole text has passed, so it keeps its default until then.
template <size_t N, typename T>
void ParseFixed(std::string_view Text, const char* Field, std::array<T, N>& Out)
{
    std::vector<T> V;
    if constexpr (std::is_same_v<T, double>)
        ParseDoubles(Text, Field, V);
    else
        ParseFloats(Text, Field, V);
    if (V.size() != N)
        Fail(std::string("field ") + Field + " needs " + std::to_string(N) + " numbers");
    std::copy(V.begin(), V.end(), Out.begin());
}

bool ParseBool(std::string_view Text, const char* Field)
{
    // Blanks and commas around the word are ignored. Of the spellings, only all lower case and all
    // upper case are accepted, so "True" or "1" fails.
    while (!Text.empty() && IsSeparator(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && IsSeparator(Text.back()))
        Text.remove_suffix(1);
    if (Text == "true" || Text == "TRUE")
        return true;
    if (Text == "false" || Text == "FALSE")
        return false;
    Fail(std::string("bad value of field ") + Field + ": \"" + std::string(Text.substr(0, 40)) + "\"");
}

// The first string of an MFString as written: the text of its first quoted
// string, or the whole value when it is not quoted.
std::string FirstString(std::string_view Text)
{
    size_t P = 0;
    while (P < Text.size() && IsSeparator(Text[P]))
        ++P;
    if (P >= Text.size())
        return "";
    // An unquoted value is taken whole, inner blanks included, with just the separators at its end
    // cut off.
    if (Text[P] != '"') {
        size_t E = Text.size();
        while (E > P && IsSeparator(Text[E - 1]))
            --E;
        return std::string(Text.substr(P, E - P));
    }
    std::string R;
    // Reads up to the closing quote or, if there is none, to the end of the text. A backslash is
    // dropped and the character after it kept, so a\"b inside quotes gives a"b and does not end
    // the string. Further strings of the list are not looked at.
    for (++P; P < Text.size() && Text[P] != '"'; ++P) {
        if (Text[P] == '\\' && P + 1 < Text.size())
            ++P;
        R += Text[P];
    }
    return R;
}

using TValueKind = TAttributeValue::TKind;

[[noreturn]] void FailKind(const char* Field)
{
    Fail(std::string("field ") + Field + " holds the wrong kind of numbers");
}

// The numbers of a field: parsed from text, or taken as the decoder gave
// them (floats widen to doubles exactly).
void GetInts(TAttributeValue& V, const char* Field, std::vector<int32_t>& Out)
{
    if (V.Kind == TValueKind::Text)
        ParseInts(V.Text, Field, Out);
    else if (V.Kind == TValueKind::Ints)
        Out = std::move(V.Ints);
    else
        FailKind(Field);
}

void GetDoubles(TAttributeValue& V, const char* Field, std::vector<double>& Out)
{
    if (V.Kind == TValueKind::Text)
        ParseDoubles(V.Text, Field, Out);
    else if (V.Kind == TValueKind::Doubles)
        Out = std::move(V.Doubles);
    else if (V.Kind == TValueKind::Floats)
        Out.assign(V.Floats.begin(), V.Floats.end());
    else
        FailKind(Field);
    // Parsed text is already finite here; the loop matters for decoded arrays, whose bit patterns
    // can hold infinities and NaN. One such value in a matrix or a point would spread through the
    // whole transform.
    for (double D : Out)
        if (!std::isfinite(D))
            Fail(std::string("bad number in field ") + Field);
}

void GetFloats(TAttributeValue& V, const char* Field, std::vector<float>& Out)
{
    if (V.Kind == TValueKind::Text)
        ParseFloats(V.Text, Field, Out);
    else if (V.Kind == TValueKind::Floats)
        Out = std::move(V.Floats);
    else if (V.Kind == TValueKind::Doubles) {
        // Doubles are narrowed before the finiteness check below, so a value too large for a
        // float, which narrows to infinity, is rejected as well.
        Out.resize(V.Doubles.size());
        for (size_t i = 0; i < Out.size(); ++i)
            Out[i] = static_cast<float>(V.Doubles[i]);
    } else
        FailKind(Field);
    for (float F : Out)
        if (!std::isfinite(F))
            Fail(std::string("bad number in field ") + Field);
}

// The counterpart of ParseFixed for both sources of a value: text is parsed, decoded numbers are
// fetched and then held to the same count of N.
template <size_t N, typename T>
void GetFixed(TAttributeValue& V, const char* Field, std::array<T, N>& Out)
{
    if (V.Kind == TValueKind::Text) {
        ParseFixed(V.Text, Field, Out);
        return;
    }
    std::vector<T> L;
    // The branch must be chosen at compile time: L is a vector of T, and each of the two functions
    // takes a vector of just one element type.
    if constexpr (std::is_same_v<T, double>)
        GetDoubles(V, Field, L);
    else
        GetFloats(V, Field, L);
    if (L.size() != N)
        Fail(std::string("field ") + Field + " needs " + std::to_string(N) + " numbers");
    std::copy(L.begin(), L.end(), Out.begin());
}

// A single number is read as a fixed field of length 1, so an empty value or two numbers fail here
// too.
float GetSingle(TAttributeValue& V, const char* Field)
{
    std::array<float, 1> R{};
    GetFixed(V, Field, R);
    return R[0];
}

bool GetBool(TAttributeValue& V, const char* Field)
{
    if (V.Kind != TValueKind::Text)
        FailKind(Field);
    return ParseBool(V.Text, Field);
}

// Builds the node tree from the scanner's or the binary decoder's events.
class TTreeBuilder : public IXMLScannerEvents, public IElementEvents {
public:
    // The scanner hands over read-only attributes while Open wants values it may move from, so
    // they are first copied into FAttributes. The binary decoder's StartElement passes its own
    // list straight through.
    void OnStartTag(const std::string& Name, const TXMLAttributeList& Attributes) override
    {
        ToValues(Attributes);
        Open(Name, FAttributes);
    }
    void OnEmptyTag(const std::string& Name, const TXMLAttributeList& Attributes) override
    {
        ToValues(Attributes);
        Open(Name, FAttributes);
        // An empty tag is opened and closed at once, which marks its node complete, so it can be
        // the target of a USE from the next element on.
        Close(Name);
    }
    void OnEndTag(const std::string& Name) override { Close(Name); }
    void OnText(const std::string&) override {}

    void StartElement(const std::string& Name, std::vector<TAttribute>& Attributes) override
    {
        Open(Name, Attributes);
    }
    void EndElement() override
    {
        if (FStack.empty())
            Fail("an element ends that was not opened");
        // The decoder gives no name at an end, so the innermost open element is closed. The
        // argument refers to the string inside that stack entry, which Close removes.
        Close(FStack.back().Name);
    }

    // Must be called after the last event and before Root or Scene is used. It catches input that
    // ended too early, which no single event can notice.
    void CheckDone() const
    {
        if (Root == nullptr)
            Fail("not an X3D document: no root element");
        if (!FStack.empty())
            Fail("element <" + FStack.back().Name + "> is not closed");
    }

    TNode* Root = nullptr;
    // The first Scene element directly below the root. It stays null when there is none, and the
    // load then succeeds with no records.
    TNode* Scene = nullptr;
    // Metres per unit of length in the file. A later length unit replaces an earlier one.
    double LengthFactor = 1.0;

private:
    // One entry per open element, USE elements included, so that end tags can be matched against
    // Name.
    struct TOpenElement {
        std::string Name;
        TNode* Node;       // nullptr inside a USE element
        bool Real;         // false for a USE element: its node is elsewhere
    };

    TNode* NewNode(TKind Kind)
    {
        TNode& N = FNodes.emplace_back();
        N.Kind = Kind;
        // Just these kinds get a payload. Groups, Shape, Appearance and the like are described by
        // their children alone, and a document may hold a great many of them.
        switch (Kind) {
        case TKind::Transform:
        case TKind::Switch:
        case TKind::Material:
        case TKind::ImageTexture:
        case TKind::IndexedFaceSet:
        case TKind::IndexedTriangleSet:
        case TKind::TriangleSet:
        case TKind::Coordinate:
        case TKind::Color:
        case TKind::ColorRGBA:
        case TKind::TextureCoordinate:
            N.Data = std::make_unique<TPayload>();
            break;
        default:
            break;
        }
        return &N;
    }

    void ToValues(const TXMLAttributeList& Attributes)
    {
        // FAttributes is reused for each tag, which saves allocating the list anew. Kind is set
        // again on each entry because the same slots serve tag after tag.
        FAttributes.resize(Attributes.size());
        for (size_t i = 0; i < Attributes.size(); ++i) {
            FAttributes[i].Name = Attributes[i].Name;
            FAttributes[i].Value.Kind = TValueKind::Text;
            FAttributes[i].Value.Text = Attributes[i].Value;
        }
    }

    // The text of an attribute that must be text (DEF, USE, containerField).
    static const std::string& TextOf(const TAttribute& A)
    {
        if (A.Value.Kind != TValueKind::Text)
            Fail("attribute " + A.Name + " is not text");
        return A.Value.Text;
    }

    void Open(const std::string& Name, std::vector<TAttribute>& Attributes)
    {
        // The first element must be X3D. After that, an empty stack means the root has been
        // closed, so a second top-level element is an error.
        if (Root == nullptr && !FRootSeen) {
            FRootSeen = true;
            if (Name != "X3D")
                Fail("not an X3D document: the root element is <" + Name + ">");
        } else if (FStack.empty()) {
            Fail("content after the X3D element");
        }
        const std::string* Def = nullptr;
        const std::string* Use = nullptr;
        bool SkipField = false;
        // DEF, USE and containerField are collected in a pass of their own because attributes come
        // in no fixed order, and a USE must be known before a node is made. The pointers refer
        // into Attributes, which is not changed while they are in use.
        for (const TAttribute& A : Attributes) {
            if (A.Name == "DEF")
                Def = &TextOf(A);
            else if (A.Name == "USE")
                Use = &TextOf(A);
            else if (A.Name == "containerField")
                SkipField = TextOf(A) == "proxy" || TextOf(A) == "metadata";
        }
        TNode* Parent = FStack.empty() ? nullptr : FStack.back().Node;
        if (Use != nullptr) {
            const auto It = FDefs.find(*Use);
            if (It == FDefs.end())
                Fail("USE of the unknown node \"" + *Use + "\"");
            // A DEF is registered when its element opens but completed when it closes. So <Group
            // DEF="A"><Group USE="A"/></Group> finds A incomplete and fails, where otherwise the
            // walk would go round for ever.
            if (!It->second->Complete)
                Fail("USE cycle: \"" + *Use + "\" is used inside itself");
            if (Parent != nullptr && !SkipField)
                Parent->Children.push_back(It->second);
            // The USE element makes no node of its own but still needs a stack entry for its end
            // tag. With the node null, whatever stands inside it is attached to no parent, and the
            // shared node's children stay unchanged.
            FStack.push_back({Name, nullptr, false});
            return;
        }
        const TKind Kind = KindOf(Name);
        TNode* N = NewNode(Kind);
        if (Root == nullptr)
            Root = N;
        if (Kind == TKind::Scene && Parent == Root && Scene == nullptr)
            Scene = N;
        // Registered before the children are read, so that a USE inside the node is recognised as
        // a cycle. When a name is defined twice, later USEs get the newer node, while earlier ones
        // keep the pointer they already took.
        if (Def != nullptr && !Def->empty())
            FDefs[*Def] = N;
        // The test is on the parent, not on N: children of an Other node are never walked and so
        // need no link, but an Other child of a known node is still listed. It therefore keeps its
        // place in the count that whichChoice refers to.
        if (Parent != nullptr && !SkipField && Parent->Kind != TKind::Other)
            Parent->Children.push_back(N);
        // A unit statement counts only directly below head.
        if (Kind == TKind::Unit && Parent != nullptr && Parent->Kind == TKind::Head)
            ReadUnit(Attributes);
        if (N->Data != nullptr)
            ReadFields(*N, Attributes);
        FStack.push_back({Name, N, true});
    }

    void Close(const std::string& Name)
    {
        if (FStack.empty() || FStack.back().Name != Name)
            Fail("end tag </" + Name + "> does not match");
        // A USE entry has no node to complete.
        if (FStack.back().Real)
            FStack.back().Node->Complete = true;
        // This may destroy the string Name refers to, when the call came from EndElement, so
        // nothing may read Name after it.
        FStack.pop_back();
    }

    // Both attributes are gathered before anything is decided, since conversionFactor may come
    // ahead of category. Units of other categories are ignored, though their factor must still be
    // a single number. A missing factor counts as 1.
    void ReadUnit(std::vector<TAttribute>& Attributes)
    {
        bool Length = false;
        double Factor = 1.0;
        for (TAttribute& A : Attributes) {
            if (A.Name == "category")
                Length = TextOf(A) == "length";
            else if (A.Name == "conversionFactor") {
                std::array<double, 1> V{};
                GetFixed(A.Value, "conversionFactor", V);
                Factor = V[0];
            }
        }
        if (!Length)
            return;
        // A zero factor would collapse the model. A negative one would mirror it unnoticed,
        // because MakeRecord judges mirroring by the world matrix alone, without this factor.
        if (!(Factor > 0.0))
            Fail("the length unit needs a positive conversionFactor");
        LengthFactor = Factor;
    }

    // Fills the payload from the attributes, moving decoded arrays out of them. Unknown attribute
    // names are passed over, and a field that is absent keeps its default from TPayload.
    static void ReadFields(TNode& N, std::vector<TAttribute>& Attributes)
    {
        TPayload& D = *N.Data;
        for (TAttribute& A : Attributes) {
            const std::string& F = A.Name;
            TAttributeValue& V = A.Value;
            // The kind comes before the name because the same name means different things: "point"
            // is a list of doubles in threes in a Coordinate, but of floats in pairs in a
            // TextureCoordinate.
            switch (N.Kind) {
            case TKind::Transform:
                if (F == "translation")
                    GetFixed(V, "translation", D.Translation);
                else if (F == "rotation")
                    GetFixed(V, "rotation", D.Rotation);
                else if (F == "scale")
                    GetFixed(V, "scale", D.Scale);
                else if (F == "scaleOrientation")
                    GetFixed(V, "scaleOrientation", D.ScaleOrientation);
                else if (F == "center")
                    GetFixed(V, "center", D.Center);
                break;
            case TKind::Switch:
                if (F == "whichChoice") {
                    std::vector<int32_t> W;
                    GetInts(V, "whichChoice", W);
                    // An SFInt32 is read as a list, so its length has to be checked before W[0] is
                    // touched.
                    if (W.size() != 1)
                        Fail("field whichChoice needs 1 number");
                    D.WhichChoice = W[0];
                }
                break;
            case TKind::IndexedFaceSet:
            case TKind::IndexedTriangleSet:
            case TKind::TriangleSet:
                if (F == "ccw")
                    D.Ccw = GetBool(V, "ccw");
                else if (F == "colorPerVertex")
                    D.ColorPerVertex = GetBool(V, "colorPerVertex");
                else if (N.Kind == TKind::IndexedFaceSet && F == "coordIndex")
                    GetInts(V, "coordIndex", D.Index);
                else if (N.Kind == TKind::IndexedTriangleSet && F == "index")
                    GetInts(V, "index", D.Index);
                else if (N.Kind == TKind::IndexedFaceSet && F == "colorIndex")
                    GetInts(V, "colorIndex", D.ColorIndex);
                else if (N.Kind == TKind::IndexedFaceSet && F == "texCoordIndex")
                    GetInts(V, "texCoordIndex", D.TexCoordIndex);
                break;
            case TKind::Coordinate:
                if (F == "point")
                    GetDoubles(V, "point", D.Points);
                break;
            case TKind::Color:
            case TKind::ColorRGBA:
                if (F == "color")
                    GetFloats(V, "color", D.Values);
                break;
            case TKind::TextureCoordinate:
                if (F == "point")
                    GetFloats(V, "point", D.Values);
                break;
            case TKind::ImageTexture:
                if (F == "url") {
                    D.Url = FirstString(V.Text);
                    D.HasUrl = true;
                }
                break;
            case TKind::Material:
                if (F == "ambientIntensity")
                    D.AmbientIntensity = GetSingle(V, "ambientIntensity");
                else if (F == "shininess")
                    D.Shininess = GetSingle(V, "shininess");
                else if (F == "transparency")
                    D.Transparency = GetSingle(V, "transparency");
                else if (F == "diffuseColor")
                    GetFixed(V, "diffuseColor", D.DiffuseColor);
                else if (F == "specularColor")
                    GetFixed(V, "specularColor", D.SpecularColor);
                else if (F == "emissiveColor")
                    GetFixed(V, "emissiveColor", D.EmissiveColor);
                break;
            default:
                break;
            }
        }
        // Incomplete tuples are dropped, as X3D browsers do.
        if (N.Kind == TKind::Coordinate)
            D.Points.resize(D.Points.size() / 3 * 3);
        else if (N.Kind == TKind::Color)
            D.Values.resize(D.Values.size() / 3 * 3);
        else if (N.Kind == TKind::ColorRGBA)
            D.Values.resize(D.Values.size() / 4 * 4);
        else if (N.Kind == TKind::TextureCoordinate)
            D.Values.resize(D.Values.size() / 2 * 2);
    }

    // A deque, because emplace_back leaves its existing elements where they are. Children, FDefs,
    // Root, Scene and the stack all hold pointers to nodes, which a growing vector would
    // invalidate.
    std::deque<TNode> FNodes;
    std::vector<TOpenElement> FStack;
    // The latest node for each DEF name. Names are known only from their element's start tag on,
    // so a USE ahead of its DEF fails.
    std::unordered_map<std::string, TNode*> FDefs;
    std::vector<TAttribute> FAttributes;
    bool FRootSeen = false;

public:
    std::deque<TNode>& Nodes() { return FNodes; }
};

// A 3 x 4 affine matrix in doubles (row-major, the last column the
// translation).
struct TMatrix {
    double M[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

    // The product applies B first and then this matrix. The missing bottom row is taken as 0 0 0
    // 1, which is why the own translation is added in the last column only. Translation(1, 0, 0) *
    // Scaling(2, 2, 2) takes x = 3 to 2 * 3 + 1 = 7.
    TMatrix operator*(const TMatrix& B) const
    {
        TMatrix R;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) {
                double S = j == 3 ? M[i][3] : 0.0;
                for (int k = 0; k < 3; ++k)
                    S += M[i][k] * B.M[k][j];
                R.M[i][j] = S;
            }
        return R;
    }
    static TMatrix Translation(double X, double Y, double Z)
    {
        TMatrix R;
        R.M[0][3] = X;
        R.M[1][3] = Y;
        R.M[2][3] = Z;
        return R;
    }
    static TMatrix Scaling(double X, double Y, double Z)
    {
        TMatrix R;
        R.M[0][0] = X;
        R.M[1][1] = Y;
        R.M[2][2] = Z;
        return R;
    }
    // Rotation about the axis (X, Y, Z) by Angle radians (right-handed); a
    // zero axis is no rotation.
    static TMatrix Rotation(double X, double Y, double Z, double Angle)
    {
        TMatrix R;
        const double L = std::sqrt(X * X + Y * Y + Z * Z);
        // Written as a negated comparison so that a NaN length also ends here. The identity is
        // returned before the division by L, which would otherwise fill the matrix with NaN.
        if (!(L > 0.0) || !std::isfinite(L))
            return R;
        X /= L;
        Y /= L;
        Z /= L;
        // The axis-angle formula for a unit axis. About (0, 0, 1) by a quarter turn, C is 0 and S
        // is 1, so M[0][1] is -1 and M[1][0] is 1, and the point (1, 0, 0) goes to (0, 1, 0).
        const double C = std::cos(Angle), S = std::sin(Angle), T = 1.0 - C;
        R.M[0][0] = T * X * X + C;
        R.M[0][1] = T * X * Y - S * Z;
        R.M[0][2] = T * X * Z + S * Y;
        R.M[1][0] = T * X * Y + S * Z;
        R.M[1][1] = T * Y * Y + C;
        R.M[1][2] = T * Y * Z - S * X;
        R.M[2][0] = T * X * Z - S * Y;
        R.M[2][1] = T * Y * Z + S * X;
        R.M[2][2] = T * Z * Z + C;
        return R;
    }
    // Of the 3 x 3 part alone, since the translation has no influence on it. A negative value
    // means the transform mirrors: a scale of -1 1 1 gives -1, while -1 -1 1 gives 1 and is a mere
    // rotation.
    double Determinant() const
    {
        return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
               M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
    }
};

// T * C * R * SR * S * -SR * -C, as X3D composes a Transform.
TMatrix LocalMatrix(const TPayload& D)
{
    const auto& T = D.Translation;
    const auto& C = D.Center;
    const auto& R = D.Rotation;
    const auto& SR = D.ScaleOrientation;
    const auto& S = D.Scale;
    // Read from right to left: move the centre to the origin, scale along the turned axes, rotate,
    // move back, translate. With center 1 0 0 and scale 2 2 2, x = 3 becomes 2, then 4, then 5,
    // while the centre itself stays at 1.
    return TMatrix::Translation(T[0], T[1], T[2]) * TMatrix::Translation(C[0], C[1], C[2]) *
           TMatrix::Rotation(R[0], R[1], R[2], R[3]) * TMatrix::Rotation(SR[0], SR[1], SR[2], SR[3]) *
           TMatrix::Scaling(S[0], S[1], S[2]) * TMatrix::Rotation(SR[0], SR[1], SR[2], -SR[3]) *
           TMatrix::Translation(-C[0], -C[1], -C[2]);
}

// The first match in document order wins and later ones are ignored. Nodes brought in by USE are
// found like the others, since they stand in Children as ordinary pointers.
TNode* FirstChild(const TNode& N, bool (*Test)(TKind))
{
    for (TNode* C : N.Children)
        if (Test(C->Kind))
            return C;
    return nullptr;
}

// The nodes that make up one Shape; a null pointer means the part is absent. They may be shared
// with other shapes through USE.
struct TShapeParts {
    TNode* Geometry = nullptr;
    TNode* Coord = nullptr;
    TNode* Color = nullptr;
    TNode* TexCoord = nullptr;
    TNode* Material = nullptr;
    TNode* Texture = nullptr;
};

// Called once in the walk and again in MakeRecord. The tree does not change in between, so both
// calls find the same nodes, and the PendingUses counted on the first is the one lowered on the
// second.
TShapeParts PartsOf(const TNode& Shape)
{
    TShapeParts P;
    P.Geometry = FirstChild(Shape, IsGeometry);
    if (P.Geometry == nullptr)
        return P;
    P.Coord = FirstChild(*P.Geometry, [](TKind K) { return K == TKind::Coordinate; });
    P.Color = FirstChild(*P.Geometry, [](TKind K) { return K == TKind::Color || K == TKind::ColorRGBA; });
    P.TexCoord = FirstChild(*P.Geometry, [](TKind K) { return K == TKind::TextureCoordinate; });
    if (TNode* A = FirstChild(Shape, [](TKind K) { return K == TKind::Appearance; })) {
        P.Material = FirstChild(*A, [](TKind K) { return K == TKind::Material; });
        P.Texture = FirstChild(*A, [](TKind K) { return K == TKind::ImageTexture; });
    }
    return P;
}

// The values one instance of the shape adds to the records.
int64_t ValuesOf(const TShapeParts& P)
{
    if (P.Geometry == nullptr || P.Coord == nullptr)
        return 0;
    const TPayload& G = *P.Geometry->Data;
    int64_t N = static_cast<int64_t>(P.Coord->Data->Points.size());
    N += static_cast<int64_t>(G.Index.size() + G.ColorIndex.size() + G.TexCoordIndex.size());
    // A TriangleSet stores no index, but MakeRecord makes one per point. N holds just the
    // coordinates at this stage, so 9 coordinates (3 points) add 3 indices and give 12.
    if (P.Geometry->Kind == TKind::TriangleSet)
        N += N / 3;
    if (P.Color != nullptr)
        N += static_cast<int64_t>(P.Color->Data->Values.size());
    if (P.TexCoord != nullptr)
        N += static_cast<int64_t>(P.TexCoord->Data->Values.size());
    return N;
}

// The matrix is held by value because the walk drops its own copy as soon as the Transform's
// subtree is done.
struct TInstance {
    TNode* Shape;
    TMatrix World;
};

// Copies the vector, or takes it when this is the node's last instance.
template <typename T>
std::vector<T> Take(std::vector<T>& Source, bool Last)
{
    // Moving empties Source, so Last may be true only when no later record needs this array.
    return Last ? std::move(Source) : Source;
}

// Reverses every run of corners (ended by -1 in face data, triples
// otherwise) of Index, and the same positions of the per-corner lists.
void ReverseCorners(std::vector<int32_t>& Index, bool FaceData, std::vector<int32_t>* A, std::vector<int32_t>* B)
{
    auto ReverseRange = [&](size_t From, size_t To) {
        std::reverse(Index.begin() + static_cast<ptrdiff_t>(From), Index.begin() + static_cast<ptrdiff_t>(To));
        for (std::vector<int32_t>* L : {A, B}) {
            if (L == nullptr || L->empty())
                continue;
            // The attribute lists may be shorter than Index, so the range is cut at the end of the
            // list and skipped when it starts beyond it.
            const size_t E = std::min(To, L->size());
            if (From < E)
                std::reverse(L->begin() + static_cast<ptrdiff_t>(From), L->begin() + static_cast<ptrdiff_t>(E));
        }
    };
    if (!FaceData) {
        for (size_t i = 0; i + 3 <= Index.size(); i += 3)
            ReverseRange(i, i + 3);
        return;
    }
    size_t Start = 0;
    // The loop runs one step past the end to close a last face without its -1. The list 0 1 2 -1 3
    // 4 5 6 gives the ranges 0 to 3 and 4 to 8 and becomes 2 1 0 -1 6 5 4 3; the separators keep
    // their places.
    for (size_t i = 0; i <= Index.size(); ++i)
        if (i == Index.size() || Index[i] == -1) {
            if (i > Start)
                ReverseRange(Start, i);
            Start = i + 1;
        }
}

// Expects a shape with both geometry and coordinates, which the walk has checked. Must run exactly
// once for each collected instance, as each run lowers the geometry's PendingUses.
std::unique_ptr<TRecord> MakeRecord(const TInstance& I, double LengthFactor)
{
    const TShapeParts P = PartsOf(*I.Shape);
    auto R = std::make_unique<TRecord>();
    TPayload& G = *P.Geometry->Data;
    const bool LastGeometry = --P.Geometry->PendingUses == 0;
    const std::vector<double>& Source = P.Coord->Data->Points;
    R->Points.resize(Source.size());
    for (size_t i = 0; i + 3 <= Source.size(); i += 3) {
        const double X = Source[i], Y = Source[i + 1], Z = Source[i + 2];
        const auto& M = I.World.M;
        // The sum stays in double and is narrowed last, which keeps the digits when large offsets
        // cancel. The unit factor is applied after the matrix and so covers translations too: x =
        // 500 moved by 1000 with a factor of 0.001 gives 1.5.
        for (int k = 0; k < 3; ++k)
            R->Points[i + static_cast<size_t>(k)] =
                static_cast<float>((M[k][0] * X + M[k][1] * Y + M[k][2] * Z + M[k][3]) * LengthFactor);
    }
    const bool HasColor = P.Color != nullptr;
    const bool HasTexCoord = P.TexCoord != nullptr;
    R->ColorPerVertex = G.ColorPerVertex;
    switch (P.Geometry->Kind) {
    case TKind::IndexedFaceSet:
        R->IndexIsFaceData = true;
        R->Index = Take(G.Index, LastGeometry);
        // Colour indices without a Color node would refer to nothing, so they are left out; the
        // same holds for texture-coordinate indices below.
        if (HasColor)
            R->ColorIndex = Take(G.ColorIndex, LastGeometry);
        if (HasTexCoord)
            R->TexCoordIndex = Take(G.TexCoordIndex, LastGeometry);
        break;
    case TKind::IndexedTriangleSet:
        R->IndexIsFaceData = false;
        R->Index = Take(G.Index, LastGeometry);
        R->Index.resize(R->Index.size() / 3 * 3);
        break;
    default: {
        R->IndexIsFaceData = false;
        // Source holds three values per point, so the first division gives points and the second
        // whole triangles. With 5 points, 15 / 3 / 3 * 3 gives 3 indices; the two spare points
        // stay in Points but are not used.
        const size_t N = Source.size() / 3 / 3 * 3;
        R->Index.resize(N);
        for (size_t i = 0; i < N; ++i)
            R->Index[i] = static_cast<int32_t>(i);
        break;
    }
    }
    const bool Mirrored = I.World.Determinant() < 0.0;
    // True when exactly one of the two holds: a mirrored transform and ccw="false" cancel each
    // other out. Per-face colour indices are withheld from the reversal, since their positions
    // stand for faces and not for corners.
    if (Mirrored != !G.Ccw)
        ReverseCorners(R->Index, R->IndexIsFaceData, G.ColorPerVertex ? &R->ColorIndex : nullptr,
                       &R->TexCoordIndex);
    if (HasColor) {
        // Copied even for the geometry's last instance: PendingUses counts uses of the geometry,
        // and other geometries may share this Color node.
        R->Colors = P.Color->Data->Values;
        R->ColorHasAlpha = P.Color->Kind == TKind::ColorRGBA;
    }
    if (HasTexCoord)
        R->TexCoords = P.TexCoord->Data->Values;
    if (P.Texture != nullptr && P.Texture->Data->HasUrl)
        R->TextureName = P.Texture->Data->Url;
    // Without a Material the record keeps the values it was created with. With one, absent
    // attributes yield the defaults from TPayload.
    if (P.Material != nullptr) {
        const TPayload& M = *P.Material->Data;
        R->Shininess = M.Shininess;
        R->AmbientIntensity = M.AmbientIntensity;
        R->Transparency = M.Transparency;
        std::copy(M.DiffuseColor.begin(), M.DiffuseColor.end(), R->DiffuseColor);
        std::copy(M.SpecularColor.begin(), M.SpecularColor.end(), R->SpecularColor);
        std::copy(M.EmissiveColor.begin(), M.EmissiveColor.end(), R->EmissiveColor);
    }
    return R;
}

} // namespace

// Works in three stages: the events build the tree, the walk collects instances and counts them
// against the limits, and only then are records made. The tree lives in Builder for the whole
// call, so the node pointers in Instances stay valid until the records, which own their data, are
// returned.
std::vector<std::unique_ptr<TRecord>> ReadScene(std::string_view Text, const TReadLimits& Limits)
{
    TTreeBuilder Builder;
    if (IsFastInfoset(Text)) {
        DecodeFastInfoset(Text, Builder, Limits.MaxValues);
    } else {
        if (Text.find('\0') != std::string_view::npos)
            Fail("not an XML file (it holds a zero byte)");
        XMLScan(Text, Builder);
    }
    Builder.CheckDone();

    std::vector<TInstance> Instances;
    int64_t Values = 0;
    if (Builder.Scene != nullptr) {
        // Frames: a node with the index of its parent's world matrix, or a
        // marker (Node nullptr) that drops the matrix a Transform pushed
        // once its children are done.
        struct TFrame {
            TNode* Node;
            size_t Matrix;
        };
        std::vector<TFrame> Stack;
        // Entry 0 is the identity, the matrix of the scene itself. The others form a stack of the
        // Transforms now being walked.
        std::vector<TMatrix> Matrices(1);
        int64_t Visits = 0;
        auto Push = [&](TNode* N, size_t M) {
            // Counted per instance and not per node. A chain of 30 groups that each use the one
            // before twice is a tiny file but has about 2^30 instances at its deepest level; the
            // limit stops it while the stack is still bounded.
            if (++Visits > Limits.MaxVisits)
                Fail("the scene has too many node instances");
            Stack.push_back({N, M});
        };
        auto PushChildren = [&](const TNode& N, size_t M) {
            // Pushed in reverse, so that the first child is on top of the stack and shapes are met
            // in document order.
            for (auto It = N.Children.rbegin(); It != N.Children.rend(); ++It)
                Push(*It, M);
        };
        PushChildren(*Builder.Scene, 0);
        while (!Stack.empty()) {
            // Must be a copy: the entry is popped at once, and the pushes below may move the
            // stack's storage.
            const TFrame F = Stack.back();
            Stack.pop_back();
            if (F.Node == nullptr) {
                Matrices.pop_back();
                continue;
            }
            TNode& N = *F.Node;
            switch (N.Kind) {
            case TKind::Transform: {
                const TMatrix World = Matrices[F.Matrix] * LocalMatrix(*N.Data);
                // The marker goes in before the children and so comes out after their whole
                // subtree, when no frame refers to this matrix any more. It bypasses Push because
                // it is not a node visit.
                Stack.push_back({nullptr, 0});
                Matrices.push_back(World);
                PushChildren(N, Matrices.size() - 1);
                break;
            }
            case TKind::Group:
            case TKind::Collision:
                PushChildren(N, F.Matrix);
                break;
            case TKind::Switch: {
                const int32_t W = N.Data->WhichChoice;
                // A choice of -1 or one beyond the last child shows nothing, which is not an
                // error.
                if (W >= 0 && static_cast<size_t>(W) < N.Children.size())
                    Push(N.Children[static_cast<size_t>(W)], F.Matrix);
                break;
            }
            case TKind::LOD:
                if (!N.Children.empty())
                    Push(N.Children.front(), F.Matrix);
                break;
            case TKind::Shape: {
                const TShapeParts P = PartsOf(N);
                if (P.Geometry == nullptr || P.Coord == nullptr)
                    break;
                // Both limits are checked before the instance is stored and long before arrays are
                // copied, so a scene that is too big fails cheaply.
                if (static_cast<int64_t>(Instances.size()) >= Limits.MaxRecords)
                    Fail("the scene has too many shape instances");
                Values += ValuesOf(P);
                if (Values > Limits.MaxValues)
                    Fail("the scene's shape instances hold too many values");
                // Counts how many records will need this geometry's arrays, across all shapes that
                // share it.
                ++P.Geometry->PendingUses;
                Instances.push_back({&N, Matrices[F.Matrix]});
                break;
            }
            default:
                break;
            }
        }
    }
    std::vector<std::unique_ptr<TRecord>> Records;
    Records.reserve(Instances.size());
    // Starts only after the walk has ended, because PendingUses must be final: with a count still
    // growing, the first record could move an array out that a later one needs.
    for (const TInstance& I : Instances)
        Records.push_back(MakeRecord(I, Builder.LengthFactor));
    return Records;
}

std::string ReadWholeFile(const char* FileName)
{
    std::FILE* F = std::fopen(FileName, "rb");
    if (F == nullptr)
        Fail(std::string("could not open the file (") + std::strerror(errno) + ")");
    std::string Text;
    char Buffer[1 << 16];
    while (true) {
        const size_t N = std::fread(Buffer, 1, sizeof Buffer, F);
        Text.append(Buffer, N);
        // A short read means either the end of the file or an error; ferror tells the two apart
        // afterwards.
        if (N < sizeof Buffer)
            break;
    }
    const bool Error = std::ferror(F) != 0;
    // Saved at once because fclose may change errno, and the file is closed before Fail throws so
    // that the handle does not leak.
    const int Saved = errno;
    std::fclose(F);
    if (Error)
        Fail(std::string("could not read the file (") + std::strerror(Saved) + ")");
    return Text;
}

} // namespace qvx3d

/*
 * Finds the library's file beside the executable, binds its C functions to function pointers, and
 * wraps its handler and writer handles in objects that free them. Loading goes from LoadFromFile,
 * which turns the library's result code into an exception or a list of records, to the
 * TXiotModelData constructor, which copies counts, flags, colours and the texture name but keeps
 * only pointers to the arrays. Writing passes each call straight to the library, so nodes must be
 * opened, filled and closed in file order. Handlers and writers call through a bare TXiotLibrary
 * pointer even in their destructors, so the library object must outlive them.
 */
#include "mesh/formats/Unit_Xiot.h"

#include <algorithm>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_UniCode.h"

// Drops any folder FileName carries and puts the executable's folder in its place: with
// "/opt/app/" as that folder, "old/libxiot.so" gives "/opt/app/libxiot.so". A name ending in '/'
// has no bare part and gives an empty string, which PathToLoad turns into an exception.
std::string TXiotLibrary::LibraryPath(const std::string& FileName)
{
    const std::string Folder = GetApplicationPath();
    // Without a folder the bare name would be searched along the loader's
    // path.
    if (Folder.empty() || Folder.back() != '/')
        return "";
    const size_t Slash = FileName.rfind('/');
    const std::string Bare = Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
    if (Bare.empty())
        return "";
    return Folder + Bare;
}

namespace {

// Called in the base class initialiser, so an empty path throws before the base constructor is
// entered.
std::string PathToLoad(const std::string& FileName)
{
    const std::string Path = TXiotLibrary::LibraryPath(FileName);
    if (Path.empty())
        throw Exception("could not load so file: " + FileName);
    return Path;
}

} // namespace

// The load error names the file as registered, not the path it was looked
// for at.
TXiotLibrary::TXiotLibrary(const std::string& FileName)
try : TDynamicLibraryWrapper(PathToLoad(FileName))
{
    // A symbol found by name carries no signature, so each pointer's declaration in the header has
    // to match the library's own function exactly.
    Bind(qvx3d_create_modelhandler, "qvx3d_create_modelhandler");
    Bind(qvx3d_free_modelhandler, "qvx3d_free_modelhandler");
    Bind(qvx3d_load_model, "qvx3d_load_model");
    Bind(qvx3d_getlasterror, "qvx3d_getlasterror");
    Bind(qvx3d_getmodeldata_count, "qvx3d_getmodeldata_count");
    Bind(qvx3d_getmodeldata, "qvx3d_getmodeldata");
    Bind(qvx3d_modeldata_getindexcount, "qvx3d_modeldata_getindexcount");
    Bind(qvx3d_modeldata_getindexdata, "qvx3d_modeldata_getindexdata");
    Bind(qvx3d_modeldata_getcolorindexcount, "qvx3d_modeldata_getcolorindexcount");
    Bind(qvx3d_modeldata_getcolorindexdata, "qvx3d_modeldata_getcolorindexdata");
    Bind(qvx3d_modeldata_gettexcoordindexcount, "qvx3d_modeldata_gettexcoordindexcount");
    Bind(qvx3d_modeldata_gettexcoordindexdata, "qvx3d_modeldata_gettexcoordindexdata");
    Bind(qvx3d_modeldata_getpointcount, "qvx3d_modeldata_getpointcount");
    Bind(qvx3d_modeldata_getpointdata, "qvx3d_modeldata_getpointdata");
    Bind(qvx3d_modeldata_gettexturename, "qvx3d_modeldata_gettexturename");
    Bind(qvx3d_modeldata_getcolorcount, "qvx3d_modeldata_getcolorcount");
    Bind(qvx3d_modeldata_colorhasalpha, "qvx3d_modeldata_colorhasalpha");
    Bind(qvx3d_modeldata_getcolordata, "qvx3d_modeldata_getcolordata");
    Bind(qvx3d_modeldata_indexdataisfacedata, "qvx3d_modeldata_indexdataisfacedata");
    Bind(qvx3d_modeldata_colorpervertex, "qvx3d_modeldata_colorpervertex");
    Bind(qvx3d_create_modelwriter, "qvx3d_create_modelwriter");
    Bind(qvx3d_free_modelwriter, "qvx3d_free_modelwriter");
    Bind(qvx3d_modelwriter_startnode, "qvx3d_modelwriter_startnode");
    Bind(qvx3d_modelwriter_endnode, "qvx3d_modelwriter_endnode");
    Bind(qvx3d_modelwriter_sf_int, "qvx3d_modelwriter_sf_int");
    Bind(qvx3d_modelwriter_sf_bool, "qvx3d_modelwriter_sf_bool");
    Bind(qvx3d_modelwriter_sf_float, "qvx3d_modelwriter_sf_float");
    Bind(qvx3d_modelwriter_sf_vec3f, "qvx3d_modelwriter_sf_vec3f");
    Bind(qvx3d_modelwriter_sf_vec2f, "qvx3d_modelwriter_sf_vec2f");
    Bind(qvx3d_modelwriter_sf_color, "qvx3d_modelwriter_sf_color");
    Bind(qvx3d_modelwriter_sf_string, "qvx3d_modelwriter_sf_string");
    Bind(qvx3d_modelwriter_mf_int, "qvx3d_modelwriter_mf_int");
    Bind(qvx3d_modelwriter_mf_float, "qvx3d_modelwriter_mf_float");
    Bind(qvx3d_modeldata_gettexcoordcount, "qvx3d_modeldata_gettexcoordcount");
    Bind(qvx3d_modeldata_gettexcoorddata, "qvx3d_modeldata_gettexcoorddata");
    Bind(qvx3d_modeldata_getpropertyvalue, "qvx3d_modeldata_getpropertyvalue");
    Bind(qvx3d_modeldata_getpropertycolor, "qvx3d_modeldata_getpropertycolor");
} catch (const Exception& E) {
    // Only messages that start with this prefix are rebuilt with FileName; others, such as the one
    // for a missing function, are rethrown as they came. The handler of a constructor's try block
    // may still read the parameters, but no longer the members.
    const std::string Prefix = "could not load so file: ";
    if (std::string(E.what()).compare(0, Prefix.size(), Prefix) == 0)
        throw Exception(Prefix + FileName);
    throw;
}

int32_t TXiotLibrary::GetLibraryClassID() { return 1; }

namespace {

// The constructor runs during static initialisation, so the registration needs no call from
// elsewhere.
struct TRegistration {
    TRegistration() { RegisterDynamicLibraryClass<TXiotLibrary>(TXiotLibrary::LibraryFileName); }
} Registration;

// A text the library answers by length first, then into a buffer of
// length + 1 bytes.
template <typename TGetter>
std::string LibraryText(TGetter Get, void* Object)
{
    // A null buffer asks for the length alone; zero or less is taken as no text.
    const int32_t Length = Get(Object, nullptr);
    if (Length < 1)
        return "";
    std::string Buffer(static_cast<size_t>(Length) + 1, '\0');
    Get(Object, Buffer.data());
    // Cuts the spare byte and anything after an earlier terminator: a length of 5 gives a 6 byte
    // buffer, and an answer of "ab" ends at index 2, so 2 characters stay. Without a terminator
    // find gives npos and the minimum is Length.
    Buffer.resize(std::min(static_cast<size_t>(Length), Buffer.find('\0')));
    return Buffer;
}

} // namespace

// The caller passes the index, point and texture coordinate arrays; the colours, the remaining
// index lists, flags and material values are queried here. The array pointers are stored as they
// come, so a record must not be used after its handler is gone.
TXiotModelData::TXiotModelData(TXiotLibrary& ALibrary, void* ANativeData, int32_t AIndexCount,
                               const int32_t* AIndexData, int32_t APointCount, const float* APointData,
                               int32_t ATexCoordCount, const float* ATexCoordData)
    : IndexCount(AIndexCount), IndexData(AIndexData), PointCount(APointCount), PointData(APointData),
      TexCoordCount(ATexCoordCount), TexCoordData(ATexCoordData), Library(&ALibrary), NativeData(ANativeData)
{
    TXiotLibrary& L = ALibrary;
    ColorCount = L.qvx3d_modeldata_getcolorcount(NativeData);
    ColorData = L.qvx3d_modeldata_getcolordata(NativeData);
    ColorIndexCount = L.qvx3d_modeldata_getcolorindexcount(NativeData);
    ColorIndexData = L.qvx3d_modeldata_getcolorindexdata(NativeData);
    TexCoordIndexCount = L.qvx3d_modeldata_gettexcoordindexcount(NativeData);
    TexCoordIndexData = L.qvx3d_modeldata_gettexcoordindexdata(NativeData);
    ColorHasAlpha = L.qvx3d_modeldata_colorhasalpha(NativeData) != 0;
    ColorPerVertex = L.qvx3d_modeldata_colorpervertex(NativeData) != 0;
    IndexDataIsFaceData = L.qvx3d_modeldata_indexdataisfacedata(NativeData) != 0;
    Shininess = L.qvx3d_modeldata_getpropertyvalue(NativeData, 1);
    MaterialValue2 = L.qvx3d_modeldata_getpropertyvalue(NativeData, 2);
    MaterialValue3 = L.qvx3d_modeldata_getpropertyvalue(NativeData, 3);
    // The three colour arrays already hold -1 from their member initialisers, so a component the
    // library leaves unwritten stays negative and reads as unset in HasMaterialColor.
    L.qvx3d_modeldata_getpropertycolor(NativeData, 129, SpecularColor);
    L.qvx3d_modeldata_getpropertycolor(NativeData, 128, DiffuseColor);
    L.qvx3d_modeldata_getpropertycolor(NativeData, 130, ThirdColor);
    TextureName = LibraryText(L.qvx3d_modeldata_gettexturename, NativeData);
    // Strips every double quote, not just an enclosing pair: "a.png" "b.png" becomes a.png b.png.
    TextureName.erase(std::remove(TextureName.begin(), TextureName.end(), '"'), TextureName.end());
}

// Zero counts as set, so a black diffuse colour of 0, 0, 0 gives true even when the specular one
// is still -1, -1, -1. ThirdColor plays no part.
bool TXiotModelData::HasMaterialColor() const
{
    const auto AllSet = [](const float* C) { return C[0] >= 0 && C[1] >= 0 && C[2] >= 0; };
    return AllSet(SpecularColor) || AllSet(DiffuseColor);
}

TXiotModelHandler::TXiotModelHandler(TXiotLibrary& ALibrary) : Library(&ALibrary)
{
    NativeHandler = Library->qvx3d_create_modelhandler();
}

TXiotModelHandler::~TXiotModelHandler()
{
    // The records point into arrays the native handler owns, so they are dropped before it is
    // freed.
    Models.clear();
    if (NativeHandler != nullptr)
        Library->qvx3d_free_modelhandler(NativeHandler);
}

void TXiotModelHandler::LoadFromFile(const std::string& FileName)
{
    const int32_t Result = Library->qvx3d_load_model(NativeHandler, FileName.c_str());
    if (Result == 1)
        throw Exception("null pointer exception in XiotModelHandler.LoadFromFile");
    // Only this result comes with a text, which is fetched from the same handler that failed.
    if (Result == 2) {
        const std::string Text = LibraryText(Library->qvx3d_getlasterror, NativeHandler);
        if (Text.empty())
            throw Exception("generic parse error in XiotModelHandler.LoadFromFile!");
        throw Exception(Text);
    }
    if (Result != 0)
        throw Exception("unknown parse error in XiotModelHandler.LoadFromFile!");
    const int32_t Count = Library->qvx3d_getmodeldata_count(NativeHandler);
    // Reached only with result 0. Records are appended in the library's order, so after a first
    // load GetModel(i) matches the library's record i.
    for (int32_t i = 0; i < Count; ++i) {
        void* Data = Library->qvx3d_getmodeldata(NativeHandler, i);
        TXiotLibrary& L = *Library;
        Models.push_back(std::make_unique<TXiotModelData>(
            L, Data, L.qvx3d_modeldata_getindexcount(Data), L.qvx3d_modeldata_getindexdata(Data),
            L.qvx3d_modeldata_getpointcount(Data), L.qvx3d_modeldata_getpointdata(Data),
            L.qvx3d_modeldata_gettexcoordcount(Data), L.qvx3d_modeldata_gettexcoorddata(Data)));
    }
}

TXiotModelData* TXiotModelHandler::GetModel(int32_t Index) const
{
    // The check comes before the cast because a negative index would turn into a huge size_t. With
    // 3 records, 0 to 2 pass. The returned pointer stays owned by Models, so callers must not
    // delete it.
    if (Index < 0 || Index >= GetModelCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return Models[static_cast<size_t>(Index)].get();
}

TXiotModelWriter::TXiotModelWriter(TXiotLibrary& ALibrary, const std::string& FileName, bool Binary)
    : Library(&ALibrary)
{
    try {
        // The stream lives only inside this block, so it is closed again before the library opens
        // the same file by name. Whatever standard exception it raises becomes the one message
        // below.
        TUniCodeFileStream Create(FileName, fmCreate);
    } catch (const std::exception&) {
        throw Exception("Could not create x3d file: " + FileName);
    }
    // The library takes a plain C string in the file system's encoding, hence the conversion; the
    // error messages keep FileName as given.
    NativeWriter = Library->qvx3d_create_modelwriter(Utf8ToFileSystemName(FileName).c_str(), Binary ? 1 : 0);
    if (NativeWriter == nullptr)
        throw Exception("Could not create x3d file: " + FileName);
}

TXiotModelWriter::~TXiotModelWriter()
{
    if (NativeWriter != nullptr)
        Library->qvx3d_free_modelwriter(NativeWriter);
}

// Field calls carry no node, only a field id, so they belong between StartNode and its matching
// EndNode, as in WriteNameValueNode.
void TXiotModelWriter::StartNode(int32_t NodeID) { Library->qvx3d_modelwriter_startnode(NativeWriter, NodeID); }
void TXiotModelWriter::EndNode() { Library->qvx3d_modelwriter_endnode(NativeWriter); }
void TXiotModelWriter::SFInt(int32_t FieldID, int32_t Value)
{
    Library->qvx3d_modelwriter_sf_int(NativeWriter, FieldID, Value);
}
void TXiotModelWriter::SFBool(int32_t FieldID, bool Value)
{
    // The entry point takes a byte, so the flag is spelled out as 1 or 0.
    Library->qvx3d_modelwriter_sf_bool(NativeWriter, FieldID, Value ? 1 : 0);
}
void TXiotModelWriter::SFFloat(int32_t FieldID, float Value)
{
    Library->qvx3d_modelwriter_sf_float(NativeWriter, FieldID, Value);
}
void TXiotModelWriter::SFVec3f(int32_t FieldID, float X, float Y, float Z)
{
    Library->qvx3d_modelwriter_sf_vec3f(NativeWriter, FieldID, X, Y, Z);
}
void TXiotModelWriter::SFVec2f(int32_t FieldID, float X, float Y)
{
    Library->qvx3d_modelwriter_sf_vec2f(NativeWriter, FieldID, X, Y);
}
void TXiotModelWriter::SFColor(int32_t FieldID, float R, float G, float B)
{
    Library->qvx3d_modelwriter_sf_color(NativeWriter, FieldID, R, G, B);
}
void TXiotModelWriter::SFString(int32_t FieldID, const std::string& Value)
{
    // Passed as a C string, so the value ends at its first zero byte.
    Library->qvx3d_modelwriter_sf_string(NativeWriter, FieldID, Value.c_str());
}
void TXiotModelWriter::MFInt(int32_t FieldID, const int32_t* Values, int32_t Count)
{
    Library->qvx3d_modelwriter_mf_int(NativeWriter, FieldID, Values, Count);
}
void TXiotModelWriter::MFFloat(int32_t FieldID, const float* Values, int32_t Count)
{
    Library->qvx3d_modelwriter_mf_float(NativeWriter, FieldID, Values, Count);
}

// A complete node that can be written in one call wherever a child node may stand; "title" and
// "Cube" give <meta name="title" content="Cube"/>.
void TXiotModelWriter::WriteNameValueNode(const std::string& Name, const std::string& Value)
{
    StartNode(144);
    SFString(7, Name);
    SFString(90, Value);
    EndNode();
}

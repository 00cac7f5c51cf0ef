// The C entry points of the X3D model library. No exception leaves them:
// loads report result 2 with a text, writer calls mark the writer failed.
#include "x3dlib/qvx3d.h"

#include <cstring>
#include <new>

#include "x3dlib/X3DModel.h"

namespace {

// Owns the records of the last load. Callers get bare pointers into them, which stay valid until
// the next load on this handler or until it is freed.
struct THandler {
    std::vector<std::unique_ptr<qvx3d::TRecord>> Records;
    std::string LastError;
};

int32_t CopyText(const std::string& Text, char* Buffer)
{
    // A null buffer asks for the length only. The length leaves out the terminator, so the caller
    // must provide one byte more than the result: "abc" returns 3 and writes 4 bytes.
    if (Buffer != nullptr) {
        std::memcpy(Buffer, Text.data(), Text.size());
        Buffer[Text.size()] = '\0';
    }
    return static_cast<int32_t>(Text.size());
}

qvx3d::TRecord* Rec(void* Data) { return static_cast<qvx3d::TRecord*>(Data); }

template <typename T>
int32_t CountOf(const std::vector<T>& V)
{
    return static_cast<int32_t>(V.size());
}

template <typename T>
const T* DataOf(const std::vector<T>& V)
{
    // An empty vector may return any pointer from data(), so callers get a definite null instead.
    return V.empty() ? nullptr : V.data();
}

qvx3d::TWriter* Writer(void* W) { return static_cast<qvx3d::TWriter*>(W); }

// Runs a writer call; any exception marks the writer failed.
template <typename F>
void WithWriter(void* W, F Call)
{
    // A null writer is ignored, so a caller whose create call failed can still run through its
    // whole sequence of writer calls.
    if (W == nullptr)
        return;
    try {
        Call(*Writer(W));
    } catch (...) {
        Writer(W)->Fail();
    }
}

} // namespace

extern "C" {

// The nothrow form reports lack of memory as null, which the other handler functions accept.
void* qvx3d_create_modelhandler(void) { return new (std::nothrow) THandler(); }

void qvx3d_free_modelhandler(void* handler) { delete static_cast<THandler*>(handler); }

int32_t qvx3d_load_model(void* handler, const char* filename)
{
    if (handler == nullptr || filename == nullptr)
        return QVX3D_NULL_POINTER;
    auto* H = static_cast<THandler*>(handler);
    // The old records go before the file is read, so a failed load leaves an empty handler and not
    // the previous model.
    H->Records.clear();
    H->LastError.clear();
    // Building an error text allocates and may throw inside a handler. The handlers beside it do
    // not catch that, so a second try encloses them.
    try {
        try {
            const std::string Text = qvx3d::ReadWholeFile(filename);
            H->Records = qvx3d::ReadScene(Text);
            return QVX3D_OK;
        } catch (const std::bad_alloc&) {
            // bad_alloc derives from std::exception, so its handler has to come before the general
            // one to be reached.
            H->Records.clear();
            H->LastError = std::string("X3D file ") + filename + ": out of memory";
        } catch (const std::exception& E) {
            H->Records.clear();
            H->LastError = std::string("X3D file ") + filename + ": " + E.what();
        } catch (...) {
            H->Records.clear();
            H->LastError = std::string("X3D file ") + filename + ": unknown error";
        }
    } catch (...) {
        // Not even the text could be made.
        H->Records.clear();
        // The caller then sees the error result together with an empty text.
        H->LastError.clear();
    }
    return QVX3D_PARSE_ERROR;
}

int32_t qvx3d_getlasterror(void* handler, char* buffer)
{
    if (handler == nullptr)
        return 0;
    return CopyText(static_cast<THandler*>(handler)->LastError, buffer);
}

int32_t qvx3d_getmodeldata_count(void* handler)
{
    return handler == nullptr ? 0 : CountOf(static_cast<THandler*>(handler)->Records);
}

void* qvx3d_getmodeldata(void* handler, int32_t index)
{
    if (handler == nullptr)
        return nullptr;
    auto& R = static_cast<THandler*>(handler)->Records;
    // Valid indices run from 0 to count - 1. Anything else gives null, which the modeldata
    // functions treat as a record without content.
    if (index < 0 || static_cast<size_t>(index) >= R.size())
        return nullptr;
    // The handler keeps ownership; the caller must not free this pointer.
    return R[static_cast<size_t>(index)].get();
}

int32_t qvx3d_modeldata_getindexcount(void* data) { return data ? CountOf(Rec(data)->Index) : 0; }
const int32_t* qvx3d_modeldata_getindexdata(void* data) { return data ? DataOf(Rec(data)->Index) : nullptr; }
int32_t qvx3d_modeldata_getcolorindexcount(void* data) { return data ? CountOf(Rec(data)->ColorIndex) : 0; }
const int32_t* qvx3d_modeldata_getcolorindexdata(void* data)
{
    return data ? DataOf(Rec(data)->ColorIndex) : nullptr;
}
int32_t qvx3d_modeldata_gettexcoordindexcount(void* data) { return data ? CountOf(Rec(data)->TexCoordIndex) : 0; }
const int32_t* qvx3d_modeldata_gettexcoordindexdata(void* data)
{
    return data ? DataOf(Rec(data)->TexCoordIndex) : nullptr;
}
// Counts single floats and not points: a triangle's three points give 9. The colour and texture
// coordinate counts below are in whole tuples instead.
int32_t qvx3d_modeldata_getpointcount(void* data) { return data ? CountOf(Rec(data)->Points) : 0; }
const float* qvx3d_modeldata_getpointdata(void* data) { return data ? DataOf(Rec(data)->Points) : nullptr; }

int32_t qvx3d_modeldata_gettexturename(void* data, char* buffer)
{
    return data ? CopyText(Rec(data)->TextureName, buffer) : 0;
}

int32_t qvx3d_modeldata_getcolorcount(void* data)
{
    if (data == nullptr)
        return 0;
    const qvx3d::TRecord* R = Rec(data);
    // Eight values with alpha are two colours, and so are six without. An incomplete last colour
    // is dropped by the integer division.
    return static_cast<int32_t>(R->Colors.size() / (R->ColorHasAlpha ? 4 : 3));
}
int32_t qvx3d_modeldata_colorhasalpha(void* data) { return data && Rec(data)->ColorHasAlpha ? 1 : 0; }
const float* qvx3d_modeldata_getcolordata(void* data) { return data ? DataOf(Rec(data)->Colors) : nullptr; }
int32_t qvx3d_modeldata_indexdataisfacedata(void* data) { return data && Rec(data)->IndexIsFaceData ? 1 : 0; }
int32_t qvx3d_modeldata_colorpervertex(void* data) { return data && Rec(data)->ColorPerVertex ? 1 : 0; }
int32_t qvx3d_modeldata_gettexcoordcount(void* data)
{
    // Two floats make one coordinate, so six values count as 3.
    return data ? static_cast<int32_t>(Rec(data)->TexCoords.size() / 2) : 0;
}
const float* qvx3d_modeldata_gettexcoorddata(void* data) { return data ? DataOf(Rec(data)->TexCoords) : nullptr; }

float qvx3d_modeldata_getpropertyvalue(void* data, int32_t property)
{
    if (data == nullptr)
        return -1.0f;
    const qvx3d::TRecord* R = Rec(data);
    switch (property) {
    case QVX3D_SHININESS: return R->Shininess;
    case QVX3D_AMBIENTINTENSITY: return R->AmbientIntensity;
    case QVX3D_TRANSPARENCY: return R->Transparency;
    // An unknown property gives the same -1 as a record without a Material, so the caller cannot
    // tell the two apart.
    default: return -1.0f;
    }
}

void qvx3d_modeldata_getpropertycolor(void* data, int32_t property, float* color)
{
    if (color == nullptr)
        return;
    // Stays selected for a null record or an unknown property, so a non-null color always receives
    // three defined floats.
    const float None[3] = {-1.0f, -1.0f, -1.0f};
    const float* C = None;
    if (data != nullptr) {
        const qvx3d::TRecord* R = Rec(data);
        if (property == QVX3D_DIFFUSECOLOR)
            C = R->DiffuseColor;
        else if (property == QVX3D_SPECULARCOLOR)
            C = R->SpecularColor;
        else if (property == QVX3D_EMISSIVECOLOR)
            C = R->EmissiveColor;
    }
    std::memcpy(color, C, 3 * sizeof(float));
}

void* qvx3d_create_modelwriter(const char* filename, uint8_t binary)
{
    if (filename == nullptr)
        return nullptr;
    // Opening with "wb" empties an existing file at once, before the writer has produced anything.
    std::FILE* F = std::fopen(filename, "wb");
    if (F == nullptr)
        return nullptr;
    try {
        return new qvx3d::TWriter(F, filename, binary != 0);
    } catch (...) {
        // A writer whose construction failed never runs its destructor, so the file is closed
        // here, and the started file is removed.
        std::fclose(F);
        std::remove(filename);
        return nullptr;
    }
}

void qvx3d_free_modelwriter(void* writer)
{
    if (writer == nullptr)
        return;
    // Finish decides whether the file stays, and its answer is not passed on. Each started node
    // must be ended before this call, or the file is removed. An exception is swallowed so that
    // the delete below still runs.
    try {
        Writer(writer)->Finish();
    } catch (...) {
    }
    delete Writer(writer);
}

void qvx3d_modelwriter_startnode(void* writer, int32_t node)
{
    WithWriter(writer, [&](qvx3d::TWriter& W) { W.StartNode(node); });
}
void qvx3d_modelwriter_endnode(void* writer)
{
    WithWriter(writer, [&](qvx3d::TWriter& W) { W.EndNode(); });
}
void qvx3d_modelwriter_sf_int(void* writer, int32_t field, int32_t value)
{
    // A single value travels as an array of one, so it takes the same path as mf_int.
    WithWriter(writer, [&](qvx3d::TWriter& W) { W.IntField(field, &value, 1); });
}
void qvx3d_modelwriter_sf_bool(void* writer, int32_t field, uint8_t value)
{
    WithWriter(writer, [&](qvx3d::TWriter& W) { W.BoolField(field, value != 0); });
}
void qvx3d_modelwriter_sf_float(void* writer, int32_t field, float value)
{
    WithWriter(writer, [&](qvx3d::TWriter& W) { W.FloatField(field, &value, 1); });
}
void qvx3d_modelwriter_sf_vec3f(void* writer, int32_t field, float x, float y, float z)
{
    const float V[3] = {x, y, z};
    // The count is in floats, so one vector is 3; mf_float likewise needs 9 for three vectors.
    WithWriter(writer, [&](qvx3d::TWriter& W) { W.FloatField(field, V, 3); });
}
void qvx3d_modelwriter_sf_vec2f(void* writer, int32_t field, float x, float y)
{
    const float V[2] = {x, y};
    WithWriter(writer, [&](qvx3d::TWriter& W) { W.FloatField(field, V, 2); });
}
void qvx3d_modelwriter_sf_color(void* writer, int32_t field, float r, float g, float b)
{
    const float V[3] = {r, g, b};
    WithWriter(writer, [&](qvx3d::TWriter& W) { W.FloatField(field, V, 3); });
}
void qvx3d_modelwriter_sf_string(void* writer, int32_t field, const char* value)
{
    // A string_view must not be built from a null pointer, so null is written as an empty string.
    WithWriter(writer, [&](qvx3d::TWriter& W) { W.Field(field, value != nullptr ? value : ""); });
}
void qvx3d_modelwriter_mf_int(void* writer, int32_t field, const int32_t* values, int32_t count)
{
    // The count goes on unchanged, so values must hold at least that many elements.
    WithWriter(writer, [&](qvx3d::TWriter& W) { W.IntField(field, values, count); });
}
void qvx3d_modelwriter_mf_float(void* writer, int32_t field, const float* values, int32_t count)
{
    WithWriter(writer, [&](qvx3d::TWriter& W) { W.FloatField(field, values, count); });
}

} // extern "C"

/*
 * Builds a mesh from the geometry records an X3D library hands over. Load first scans the records
 * to decide which channels to create, then adds each record's points as nodes and walks its index
 * list face by face. The values of the current face wait in FaceTexCoords and FaceColors, and
 * CornerOfPoint leads AddX3DFace from a node back to its corner, so triangles cut from a polygon
 * through the callbacks still get the right values. Each record has its own nodes, so edges are
 * not shared between records. GetOrAddEdge and AddX3DFace rely on this state and work only during
 * Load.
 */
#include "mesh/formats/Unit_QGM_Mesh_X3D.h"

#include <cmath>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_UniCode.h"
#include "mesh/formats/Unit_QGM_Mesh_OBJ.h"
#include "mesh/formats/Unit_Xiot.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_NodeColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_TexCoords.h"

TQGM_Mesh_X3DFile::TQGM_Mesh_X3DFile(TXiotLibrary& Library, const std::string& FileName)
{
    Load(Library, FileName);
}

TQGM_Mesh_X3DFile::TQGM_Mesh_X3DFile(const std::string& FileName)
{
    Load(GetDynamicLibrary<TXiotLibrary>(), FileName);
}

TQGM_Mesh_X3DFile::~TQGM_Mesh_X3DFile() = default;

uint32_t TQGM_Mesh_X3DFile::ColorComponent(float Value)
{
    // For example 0.5 gives 127.5, which rounds to the even 128.
    const double Scaled = 255.0 * static_cast<double>(Value);
    // X3D colours lie in 0 .. 1: what rounds below 0 is 0, above 255 is
    // 255 (NaN counts as 0).
    if (!(Scaled > -0.5))
        return 0;
    // Tested before rounding, so that huge or infinite values never reach the integer conversion;
    // 255.4 passes and still rounds to 255.
    if (Scaled >= 255.5)
        return 255;
    const int64_t R = PascalRound(Scaled);
    return static_cast<uint32_t>(R < 0 ? 0 : (R > 255 ? 255 : R));
}

TMeshEdge* TQGM_Mesh_X3DFile::GetOrAddEdge(TMeshNode* A, TMeshNode* B)
{
    void* Stored = nullptr;
    if (EdgeMap->TryGetValue(A, B, Stored)) {
        auto* E = static_cast<TMeshEdge*>(Stored);
        // The outline edges of a polygon are made before its triangles, so a callback asking for
        // the same node pair gets the outline edge back as long as it has room for a face.
        if (::GetEdgeFaceCount(E) < 2)
            return E;
    }
    TMeshEdge* E = AddEdge(A, B);
    EdgeMap->SetValue(A, B, E);
    return E;
}

TMeshFace* TQGM_Mesh_X3DFile::AddX3DFace(TMeshEdge* E1, TMeshEdge* E2, TMeshEdge* E3)
{
    if (E1 == E2 || E2 == E3 || E1 == E3)
        return nullptr;
    TMeshFace* F = AddFace(E1, E2, E3);
    if (!IsFaceWellFormed(F)) {
        UnlinkFaceFromEdge(F, E1);
        UnlinkFaceFromEdge(F, E2);
        UnlinkFaceFromEdge(F, E3);
        F->Edge1 = DeletedEdgeMarker;
        F->Edge2 = DeletedEdgeMarker;
        F->Edge3 = DeletedEdgeMarker;
        // Channel records are looked up by face index, so the record of the rejected face is reset
        // along with its links.
        if (TQGM_MeshInformationHandler* Handler = GetInformationHandler())
            Handler->ResetElement(F->Index);
        return nullptr;
    }
    TMeshNode* V[3];
    GetFaceNodes(F, V[0], V[1], V[2]);
    int32_t Corner[3];
    // The face's nodes need not come in the order of the polygon's corners, so each is traced
    // back: with NodeBase 100 and a face on points 7, 2, 9, 4, the node tagged 109 is point 9 and
    // therefore corner 2.
    for (int32_t j = 0; j < 3; ++j)
        Corner[j] = CornerOfPoint[static_cast<size_t>(V[j]->Tag - NodeBase)];
    if (TexCoordChannel != nullptr)
        if (TQGM_MeshInformation_TexCoordFaceInfo* R = TexCoordChannel->GetInfo(F->Index)) {
            R->TextureIndex = static_cast<uint16_t>(TextureInfoIndex);
            for (int32_t j = 0; j < 3; ++j) {
                const TGF2DPoint& P = FaceTexCoords[static_cast<size_t>(Corner[j])];
                R->Corners[j].U = P.x;
                R->Corners[j].V = P.y;
            }
        }
    // A colour channel may exist because of another record. For a record without colours
    // FaceColors is empty and must not be indexed.
    if (ModelHasColors) {
        uint32_t C[3];
        for (int32_t j = 0; j < 3; ++j)
            C[j] = FaceColors[static_cast<size_t>(Corner[j])];
        // Both colour channels are served whatever the record's own mode: a colour per face
        // reaches the corner channel as three equal colours, and colours per vertex reach the face
        // channel as their average.
        if (NodeColorChannel != nullptr)
            if (TQGM_MeshInformation_NodeColorFaceInfo* R = NodeColorChannel->GetInfo(F->Index))
                for (int32_t j = 0; j < 3; ++j)
                    R->Colors[j] = C[j];
        if (FaceColorChannel != nullptr)
            if (TQGM_MeshInformation_ColoredFaceInfo* R = FaceColorChannel->GetInfo(F->Index)) {
                uint32_t Average = 0;
                for (int32_t Shift = 0; Shift < 32; Shift += 8) {
                    // Each byte is summed by itself so that no carry spills into its neighbour:
                    // 10, 20 and 31 add up to 61 and give 20. The alpha byte is averaged in the
                    // same way.
                    const uint32_t Sum = ((C[0] >> Shift) & 0xFFu) + ((C[1] >> Shift) & 0xFFu) + ((C[2] >> Shift) & 0xFFu);
                    Average |= (Sum / 3) << Shift;
                }
                R->Color = Average;
            }
    }
    return F;
}

void TQGM_Mesh_X3DFile::Load(TXiotLibrary& Library, const std::string& FileName)
{
    EdgeMap = std::make_unique<TPairMatchingTree>(false);
    FaceEdges = std::make_unique<TFastPointerList>(32);
    {
        TXiotModelHandler Handler(Library);
        Handler.LoadFromFile(Utf8ToFileSystemName(FileName));

        bool NeedTexCoords = false, NeedNodeColors = false, NeedFaceColors = false;
        // A channel covers the faces of the whole mesh, so one record that needs it is enough. The
        // channels have to exist before the first face is added, because AddX3DFace fills them as
        // it goes.
        for (const auto& M : Handler.Models) {
            if (M->TexCoordData != nullptr || M->HasMaterialColor())
                NeedTexCoords = true;
            if (M->ColorData != nullptr && M->ColorPerVertex)
                NeedNodeColors = true;
            if (M->ColorData != nullptr && !M->ColorPerVertex)
                NeedFaceColors = true;
        }
        if (NeedTexCoords) {
            auto C = std::make_unique<TQGM_MeshInformation_TexCoords>(FaceCount());
            // The plain pointer is taken before ownership moves into the mesh; AddX3DFace writes
            // through it later.
            TexCoordChannel = C.get();
            AddInformation(std::move(C));
        }
        if (NeedNodeColors) {
            auto C = std::make_unique<TQGM_MeshInformation_ColoredNodes>(FaceCount());
            NodeColorChannel = C.get();
            AddInformation(std::move(C));
        }
        if (NeedFaceColors) {
            auto C = std::make_unique<TQGM_MeshInformation_ColoredFaces>(FaceCount());
            FaceColorChannel = C.get();
            AddInformation(std::move(C));
        }

        const auto AddEdgeCallback = [this](TMeshNode* A, TMeshNode* B) { return GetOrAddEdge(A, B); };
        const auto AddFaceCallback = [this](TMeshEdge* A, TMeshEdge* B, TMeshEdge* C) {
            return AddX3DFace(A, B, C);
        };
        for (const auto& Owned : Handler.Models) {
            const TXiotModelData& M = *Owned;
            if (M.IndexCount < 0 || M.PointCount < 0 || M.IndexData == nullptr || M.PointData == nullptr)
                continue;
            // PointCount counts floats, so 12 means four points. TexCoordCount and ColorCount, in
            // contrast, count whole entries and are multiplied by their width on access.
            const int32_t P = M.PointCount / 3;
            const bool HasColors = M.ColorData != nullptr && M.ColorCount > 0;
            const bool HasTexCoords = M.TexCoordData != nullptr && M.TexCoordCount > 0;
            const bool HasColorIndices = M.ColorIndexData != nullptr && M.ColorIndexCount > 0;
            const bool HasTexCoordIndices = M.TexCoordIndexData != nullptr && M.TexCoordIndexCount > 0;
            // Colour indices per corner sit beside the coordinate indices.
            if (HasColors && M.ColorPerVertex && HasColorIndices && M.ColorIndexCount < M.IndexCount)
                throw Exception("not enough color index entries for color by vertex");

            TextureInfoIndex = 0;
            // Once the channel exists each record that gets here has its own entry, even without
            // texture coordinates, because its faces store the entry's index.
            if (TexCoordChannel != nullptr) {
                TQGM_MeshInformation_TexCoordTextureInfo* Info = TexCoordChannel->AddTextureInfo();
                Info->TextureName = M.TextureName;
                if (M.Shininess >= 0)
                    Info->SetShininess(M.Shininess);
                // Material values outside 0 to 1, NaN included, are not passed on, and the entry
                // keeps what it was created with.
                const auto InUnit = [](float V) { return V >= 0.0f && V <= 1.0f; };
                if (InUnit(M.MaterialValue2))
                    Info->SetMaterialValue2(M.MaterialValue2);
                if (InUnit(M.MaterialValue3))
                    Info->SetMaterialValue3(M.MaterialValue3);
                const auto ColorInUnit = [&](const float* C) { return InUnit(C[0]) && InUnit(C[1]) && InUnit(C[2]); };
                if (ColorInUnit(M.SpecularColor))
                    Info->SetSpecularColor(M.SpecularColor[0], M.SpecularColor[1], M.SpecularColor[2]);
                if (ColorInUnit(M.DiffuseColor))
                    Info->SetDiffuseColor(M.DiffuseColor[0], M.DiffuseColor[1], M.DiffuseColor[2]);
                if (ColorInUnit(M.ThirdColor))
                    Info->SetThirdColor(M.ThirdColor[0], M.ThirdColor[1], M.ThirdColor[2]);
                TextureInfoIndex = Info->Index;
            }

            // Taken before the points are added: point p of this record is node NodeBase + p from
            // here on, which is why unused points get a node too.
            NodeBase = NodeCount();
            CornerOfPoint.assign(static_cast<size_t>(P), 0);
            // Zero means not used yet; the stamps compared with it start at 1.
            std::vector<int32_t> PointStamp(static_cast<size_t>(P), 0);
            for (int32_t i = 0; i < P; ++i) {
                const float* Q = M.PointData + 3 * static_cast<size_t>(i);
                AddNodeXYZ(1000.0f * Q[0], 1000.0f * Q[1], 1000.0f * Q[2]);
            }

            int32_t Cursor = 0;
            int32_t FaceCounter = 0;
            // Each pass takes one face. With IndexDataIsFaceData the list 0 1 2 3 -1 4 5 6 -1
            // gives a quadrangle and a triangle; without it a face ends after three corners, so 0
            // 1 2 2 1 3 gives two triangles.
            while (Cursor < M.IndexCount) {
                FaceCorners.clear();
                FaceTexCoords.clear();
                FaceColors.clear();
                int32_t Corners = 0;
                while (true) {
                    if (Cursor >= M.IndexCount)
                        throw Exception("index overflow");
                    // Only one -1 is skipped after a face, so a second one in a row, or one at the
                    // start of the list, arrives here and ends the load as an invalid point.
                    const int32_t Point = M.IndexData[Cursor];
                    FaceCorners.push_back(Point);
                    if (Point < 0 || Point >= P)
                        throw Exception("invalid point index!");
                    if (HasTexCoords) {
                        int32_t T = Point;
                        if (HasTexCoordIndices) {
                            if (M.TexCoordIndexCount <= Cursor)
                                throw Exception("not enough texcoord indices!");
                            // Read at the same position as the point index. Cursor also steps over
                            // the separators, so this list must have entries in those places too.
                            T = M.TexCoordIndexData[Cursor];
                        }
                        if (T < 0 || T >= M.TexCoordCount)
                            throw Exception("invalid TexCoord Index: " + IntToStr(T));
                        FaceTexCoords.push_back(
                            {M.TexCoordData[2 * static_cast<size_t>(T)], M.TexCoordData[2 * static_cast<size_t>(T) + 1]});
                    } else {
                        // Keeps one entry per corner, since AddX3DFace reads this list whenever
                        // the channel exists, even if only another record asked for it.
                        FaceTexCoords.push_back({0.0f, 0.0f});
                    }
                    ModelHasColors = HasColors;
                    if (HasColors) {
                        int32_t C;
                        if (M.ColorPerVertex) {
                            // No length check is needed here: a list shorter than the point
                            // indices was refused before the loop. Without a list the point number
                            // itself picks the colour.
                            C = HasColorIndices ? M.ColorIndexData[Cursor] : Point;
                        } else if (HasColorIndices) {
                            // The list may be shorter than the faces.
                            if (FaceCounter >= M.ColorIndexCount)
                                throw Exception("not enough color indices!");
                            C = M.ColorIndexData[FaceCounter];
                        } else {
                            // Without indices the nth face of the record takes the nth colour.
                            C = FaceCounter;
                        }
                        if (C < 0 || C >= M.ColorCount)
                            throw Exception("invalid color index: " + IntToStr(C));
                        const int32_t Stride = M.ColorHasAlpha ? 4 : 3;
                        const float* V = M.ColorData + static_cast<size_t>(Stride) * static_cast<size_t>(C);
                        const uint32_t Alpha = M.ColorHasAlpha ? ColorComponent(V[3]) : 255u;
                        // The first component goes into the lowest byte and alpha into the
                        // highest: 1, 0, 0 without alpha packs to 0xFF0000FF.
                        const uint32_t Packed = ColorComponent(V[0]) + 256u * ColorComponent(V[1]) +
                                                65536u * ColorComponent(V[2]) + 16777216u * Alpha;
                        FaceColors.push_back(Packed);
                    }
                    ++Cursor;
                    ++Corners;
                    // Looks ahead without consuming the -1, which is stepped over after the loop.
                    if ((Corners == 3 && !M.IndexDataIsFaceData) || Cursor >= M.IndexCount ||
                        M.IndexData[Cursor] == -1)
                        break;
                }
                // This also holds for plain triangles, so 0 1 2 -1 3 4 5 reads the same as the
                // list without the separator.
                if (Cursor < M.IndexCount && M.IndexData[Cursor] == -1)
                    ++Cursor;

                const int32_t N = static_cast<int32_t>(FaceCorners.size());
                bool Skip = N < 3;
                // A repeated point, found in one pass (a polygon may have
                // millions of corners): each point remembers the last face
                // that used it.
                const int32_t Stamp = FaceCounter + 1;
                for (int32_t i = 0; i < N && !Skip; ++i) {
                    // In the fifth face the stamp is 5: for corners 2, 7, 2 the third finds the 5
                    // left by the first and the face is skipped. Earlier faces left smaller
                    // stamps, so nothing has to be cleared in between.
                    int32_t& Seen = PointStamp[static_cast<size_t>(FaceCorners[static_cast<size_t>(i)])];
                    Skip = Seen == Stamp;
                    Seen = Stamp;
                }
                // With distinct points every pair of neighbouring corners is
                // a different node pair, so no edge can repeat in the face.
                if (!Skip) {
                    FaceEdges->Clear();
                    for (int32_t i = 0; i < N; ++i) {
                        const int32_t A = FaceCorners[static_cast<size_t>(i)];
                        const int32_t B = FaceCorners[static_cast<size_t>((i + 1) % N)];
                        // The whole outline is entered before any triangle is added, because
                        // AddX3DFace looks up all three corners. Entries left by earlier faces are
                        // stale, but only points of the current face are looked up.
                        CornerOfPoint[static_cast<size_t>(A)] = i;
                        CornerOfPoint[static_cast<size_t>(B)] = (i + 1) % N;
                        FaceEdges->Add(GetOrAddEdge(Node(NodeBase + A), Node(NodeBase + B)));
                    }
                }
                if (!Skip) {
                    if (N == 3) {
                        AddX3DFace(static_cast<TMeshEdge*>(FaceEdges->Get(0)),
                                   static_cast<TMeshEdge*>(FaceEdges->Get(1)),
                                   static_cast<TMeshEdge*>(FaceEdges->Get(2)));
                    } else {
                        // A polygon that fails here costs only itself, whereas the index errors
                        // thrown further up lie outside this block and end the whole load.
                        try {
                            TQGM_BasicMeshPolygonTriangulation Polygon(*this, *FaceEdges);
                            Polygon.AddFaces(AddEdgeCallback, AddFaceCallback);
                        } catch (const std::exception&) {
                            // The face is left out.
                        }
                    }
                }
                // Skipped faces count as well; otherwise the colours per face would slide onto the
                // wrong faces after the first skip.
                ++FaceCounter;
            }
        }
    }
    EdgeMap.reset();
    FaceEdges.reset();
    FaceTexCoords = {};
    FaceCorners = {};
    FaceColors = {};
    CornerOfPoint.clear();
    CornerOfPoint.shrink_to_fit();
    // Edges of faces that were left out carry no face.
    for (int32_t i = 0; i < EdgeCount(); ++i) {
        TMeshEdge* E = Edge(i);
        // Faces skipped for a repeated point never made edges. Those retired here come from
        // outlines whose triangles were refused or could not be made, and that no other face
        // shares.
        if (IsEdgeLive(E) && ::GetEdgeFaceCount(E) == 0) {
            E->Node1 = DeletedNodeMarker;
            E->Node2 = DeletedNodeMarker;
        }
    }
}

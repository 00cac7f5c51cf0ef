#pragma once
// The screw: a cylinder head with a hexagon socket on a shank carrying a
// right-handed metric thread (ISO profile, run-in under the head, run-out
// and a chamfered tip). A list of metric sizes fills diameter, pitch, head,
// socket and length; tolerance and edge count, and thread length and turn
// count, follow each other.
//
// The setting classes share their names with the nut's, so each set lives
// in the namespace of its shape.

#include <cstdint>

#include "modules/primitives/Unit_QGPrimitive_Handler.h"

namespace Screw {

// The thread of nominal diameter D and pitch P over Edges ring points.
struct TThreadGeometry {
    float R, H, R1, G, A, C, Z0;
    int32_t E, Half;
    TThreadGeometry(float D, float P, int32_t Edges);
};

// Whole turns of a thread length (may be 0 or negative when the length is
// too short), and the length of N turns.
int32_t TurnCountForLength(float Length, float D, float P, int32_t Edges);
float LengthForTurns(int32_t Turns, float D, float P, int32_t Edges);
// The shortest thread length with one full turn: 37 P / 16 + r1 / 5.
float ShortestLength(float D, float P);

class TQGPrimitive_Metric : public TQGPrimitive_EntitySetting_StringList {
public:
    using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
    void SetValue(int32_t Index) override;
};

class TQGPrimitive_Nom_Diameter : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    void SetValue(float AValue) override;
};

class TQGPrimitive_Pitch : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    void SetValue(float AValue) override;
};

class TQGPrimitive_RadiusHead : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    void SetValue(float AValue) override;
};

class TQGPrimitive_Inbus : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    void SetValue(float AValue) override;
};

class TQGPrimitive_Tolerance : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    void SetValue(float AValue) override;
};

class TQGPrimitive_Edges : public TQGPrimitive_EntitySetting_Integer {
public:
    using TQGPrimitive_EntitySetting_Integer::TQGPrimitive_EntitySetting_Integer;
    void SetValue(int32_t AValue) override;
};

class TQGPrimitive_Length : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    void SetValue(float AValue) override;
};

class TQGPrimitive_Turns : public TQGPrimitive_EntitySetting_Integer {
public:
    using TQGPrimitive_EntitySetting_Integer::TQGPrimitive_EntitySetting_Integer;
    void SetValue(int32_t AValue) override;
};

} // namespace Screw

class TQGPrimitive_Screw : public TQGPrimitive_Entity {
public:
    explicit TQGPrimitive_Screw(TQGPrimitive_Handler* AHandler);
    // A thread length without one full turn refuses the build with
    // "QGPRIMITIVE_MESSAGE_SCREWNOFULLTURN".
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;

    // Set while one side of a mutual assignment assigns the other: the
    // other side then only stores. Each side stores its own value last, so
    // the final values are those of a full back-and-forth, without its
    // depth (which rounding can make unbounded at the limits).
    bool CouplingToleranceEdges = false;
    bool CouplingLengthTurns = false;
};

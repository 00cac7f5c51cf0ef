#pragma once
// The nut: a hexagonal prism of a wrench size and height with a
// right-handed internal metric thread, opened by a selectable clearance so
// that a printed screw of the same size fits. It shares the metric list and
// the tolerance-edges coupling with the screw; its turns follow the height.
//
// The setting classes share their names with the screw's, so each set lives
// in the namespace of its shape.

#include <cstdint>

#include "modules/primitives/Unit_QGPrimitive_Handler.h"

namespace Nut {

// The thread and outline of a nut.
struct TNutGeometry {
    float H, Ra, Ri, Rho, A, B, C, O, Zb, Zt;
    int32_t N;
    TNutGeometry(float D, float P, float Wrench, float Height, float Clearance);
};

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

class TQGPrimitive_WrenchSize : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    void SetValue(float AValue) override;
};

class TQGPrimitive_Height : public TQGPrimitive_EntitySetting_Float {
public:
    using TQGPrimitive_EntitySetting_Float::TQGPrimitive_EntitySetting_Float;
    void SetValue(float AValue) override;
};

class TQGPrimitive_Turns : public TQGPrimitive_EntitySetting_Integer {
public:
    using TQGPrimitive_EntitySetting_Integer::TQGPrimitive_EntitySetting_Integer;
    void SetValue(int32_t AValue) override;
};

class TQGPrimitive_Clearance : public TQGPrimitive_EntitySetting_StringList {
public:
    using TQGPrimitive_EntitySetting_StringList::TQGPrimitive_EntitySetting_StringList;
    void SetValue(int32_t Index) override;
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

} // namespace Nut

class TQGPrimitive_Nut : public TQGPrimitive_Entity {
public:
    explicit TQGPrimitive_Nut(TQGPrimitive_Handler* AHandler);
    void BuildMesh(TQGM_VirtualMesh& Mesh) override;

    // The diametral play of the clearance setting (0 ... 0.8).
    float Clearance();

    // Set while one side of a mutual assignment assigns the other (see the
    // screw): the other side then only stores.
    bool CouplingToleranceEdges = false;
    bool CouplingHeightTurns = false;
};

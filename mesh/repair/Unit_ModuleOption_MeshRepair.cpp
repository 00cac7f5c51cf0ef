/*
 * Ties the repair's working object to the lifetime of a module option: the constructor builds it
 * from the container and the destructor frees it. A shared class record carries the type id, the
 * name and the factory through which options are created, and registration hands that record to
 * the global registrator.
 */
#include "mesh/repair/Unit_ModuleOption_MeshRepair.h"

TModuleOption_MeshRepair::TModuleOption_MeshRepair(const TModuleOptionMeshContainer& Container,
                                                   TModuleOptionHandler* AOwner)
    : TModuleOption(OptionClass(), Container, AOwner),
      RepairObject(std::make_unique<TQGM_MeshRepairObject>(Container))
{
}

TModuleOption_MeshRepair::~TModuleOption_MeshRepair() { RepairObject.reset(); }

const TModuleOptionClass& TModuleOption_MeshRepair::OptionClass()
{
    // Built on the first call and kept until the program ends, so the reference returned stays
    // valid.
    static const TModuleOptionClass cls = [] {
        TModuleOptionClass c;
        c.TypeID = MODULEOPTION_TYPE_MESHREPAIR;
        c.Name = "meshrepair";
        c.AllowsMultipleInstances = false;
        c.Create = [](const TModuleOptionMeshContainer& Container, TModuleOptionHandler* Owner) {
            return std::unique_ptr<TModuleOption>(std::make_unique<TModuleOption_MeshRepair>(Container, Owner));
        };
        return c;
    }();
    return cls;
}

void RegisterMeshRepairOptionClass()
{
    if (!GlobalModuleOptionRegistrator().FindOptionClass(MODULEOPTION_TYPE_MESHREPAIR))
        GlobalModuleOptionRegistrator().RegisterOptionClass(TModuleOption_MeshRepair::OptionClass());
}

#pragma once
// A measurement option: one named set of markings on a part, with the
// measuring state that made them (modes, cut views), the camera under which
// they were made, a lock flag and the time of the last change. A part may
// carry any number of them; the project saves them as option elements.

#include <memory>
#include <string>

#include "foundation/math/Unit_ViewPort.h"
#include "mesh/model/Unit_ModuleOption.h"

class TMessungHandler;
class TMeshMarkingHandler;

class TModuleOption_Messung : public TModuleOption {
public:
    // A new measurement: the measuring modes from the user's defaults of the
    // group "measuring", no camera, nothing cut, LastChange now.
    TModuleOption_Messung(const TModuleOptionMeshContainer& Container, TModuleOptionHandler* AOwner);
    ~TModuleOption_Messung() override;

    // Type 6, several per part.
    static const TModuleOptionClass& OptionClass();

    void SaveToXML(TXMLNode& Node, TObject* Context) const override;
    // Starts again from the measuring handler's own defaults and reads the
    // stored markings, name, camera, cut views, lock and time. Markings
    // that cannot be read are left out with a warning naming the
    // measurement; the rest of the option loads.
    void LoadFromXML(const TXMLNode& Node, TObject* Context) override;

    TMessungHandler& GetMessungHandler() const { return *MessungHandler; }
    TMeshMarkingHandler& GetMarkingHandler() const { return *MarkingHandler; }

    std::string Name;
    double LastChange = 0.0; // days since 1899-12-30, local time
    bool Locked = false;
    TViewPortStatus ViewPortStatus;
    bool HasViewPortStatus = false;
    // The numeric id of older files (-1 when there was none); never written.
    int32_t ID = -1;

private:
    std::unique_ptr<TMessungHandler> MessungHandler;
    std::unique_ptr<TMeshMarkingHandler> MarkingHandler;
};

// The option class with the option registrator and the defaults of the
// settings group "measuring"; a second call changes nothing.
void RegisterMeasurementOptionClass();

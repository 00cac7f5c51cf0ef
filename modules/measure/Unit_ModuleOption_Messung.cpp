/*
 * Ties a measurement's markings and measuring state to the option system, which creates it through
 * a factory and stores it as XML. Construction makes two handlers, one for the measuring modes and
 * cut views and one for the markings, and sets up the first from the configuration. Loading
 * discards both handlers and fills new ones from the node, then the camera, lock and time. The
 * registration function supplies the option class and the two setting defaults that the
 * constructor reads.
 */
#include "modules/measure/Unit_ModuleOption_Messung.h"

#include <chrono>
#include <ctime>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_QGM_Culling.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_QGM_Messungen.h"

namespace {

constexpr const char* MeasuringGroup = "measuring";

// Whole seconds, the UTC offset and the microseconds below one second are summed and divided by
// 86400. 25569 is the day number of 1970-01-01, so noon UTC on that day, seen at UTC+1, gives
// 25569 + 46800 / 86400 = 25569.5417.
double NowDays()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const double micros = static_cast<double>(
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000);
    const double seconds = static_cast<double>(t) + static_cast<double>(local.tm_gmtoff) + micros / 1e6;
    return 25569.0 + seconds / 86400.0;
}

// The node's missing-value error first, then the number.
double RequiredFloat(const TXMLNode& Node, const std::string& Name)
{
    // Called only for its error: without it, a missing value would quietly become the default 0.0
    // below.
    Node.GetValue(Name);
    return Node.GetFloatValueDef(Name, 0.0);
}

// The modes the frame offers: every mode but the cylinder and the two
// plane angles.
bool IsOfferedMeasureMode(int32_t Mode) { return (Mode >= 0 && Mode < 11) || Mode == 12 || Mode == 15; }

} // namespace

TModuleOption_Messung::TModuleOption_Messung(const TModuleOptionMeshContainer& Container,
                                             TModuleOptionHandler* AOwner)
    : TModuleOption(OptionClass(), Container, AOwner), MessungHandler(std::make_unique<TMessungHandler>()),
      MarkingHandler(std::make_unique<TMeshMarkingHandler>())
{
    if (TConfigHandler* config = GlobalConfigHandler()) {
        const int32_t measureMode = config->GetIntegerSetting(MeasuringGroup, "defaultmeasuremode");
        const int32_t pointMode = config->GetIntegerSetting(MeasuringGroup, "defaultpointmode");
        // The stored number is checked before the cast, so 12 is taken while 11, 13 or a negative
        // number leaves the handler's own mode in place.
        if (IsOfferedMeasureMode(measureMode))
            MessungHandler->SetMeasureMode(static_cast<TMeasureMode>(measureMode));
        // A point mode the handler does not know would leave the snapping
        // undefined: the corner mode stays.
        if (pointMode >= mmExact && pointMode <= mmSliceCorner)
            MessungHandler->SetPointMode(static_cast<TPointMeasureMode>(pointMode));
    }
    MessungHandler->ResetSteps();
    TQGM_CullingOptions culling;
    ResetCullingOptions(culling);
    MessungHandler->SetCulling(culling, GetMeshContainer());
    LastChange = NowDays();
}

TModuleOption_Messung::~TModuleOption_Messung() = default;

const TModuleOptionClass& TModuleOption_Messung::OptionClass()
{
    // Built on first use and kept until the program ends, so the constructor can pass it to the
    // base class even before registration.
    static const TModuleOptionClass cls = [] {
        TModuleOptionClass c;
        c.TypeID = MODULEOPTION_TYPE_MESSUNG;
        c.Name = "messung";
        c.AllowsMultipleInstances = true;
        c.Create = [](const TModuleOptionMeshContainer& Container, TModuleOptionHandler* Owner) {
            return std::unique_ptr<TModuleOption>(std::make_unique<TModuleOption_Messung>(Container, Owner));
        };
        return c;
    }();
    return cls;
}

void TModuleOption_Messung::SaveToXML(TXMLNode& Node, TObject* Context) const
{
    TModuleOption::SaveToXML(Node, Context);
    MarkingHandler->SaveToXML(*Node.GetOrAddChild("marking"));
    Node.SetValue("name", Name, true);
    // The flag and a filled status are both needed; otherwise the child is not written here.
    if (HasViewPortStatus && !ViewPortStatus.Empty)
        ViewPortStatus.SaveToXML(*Node.GetOrAddChild("viewportstatus"));
    SaveCullingOptions(MessungHandler->Culling, *Node.GetOrAddChild("culling"));
    Node.SetFloatValue("lastchange", LastChange);
    Node.SetIntValue("locked", Locked ? 1 : 0);
}

void TModuleOption_Messung::LoadFromXML(const TXMLNode& Node, TObject* /*Context*/)
{
    // References obtained earlier from GetMessungHandler or GetMarkingHandler dangle after this
    // and must be fetched again.
    MessungHandler = std::make_unique<TMessungHandler>();
    MarkingHandler = std::make_unique<TMeshMarkingHandler>();

    // Read before the markings because the warning below names the measurement.
    Name = Node.FindChild("name", false) != nullptr ? Node.GetValue("name") : Node.GetValue("description");
    ID = Node.GetIntValueDef("id", -1);

    if (const TXMLNode* markings = Node.FindChild("marking", false)) {
        if (!MarkingHandler->LoadFromXML(*markings)) {
            if (TCrashLogger* log = GlobalCrashLogger())
                log->AddWarning(Format(GetText("MEASURING_MARKINGSNOTLOADED"), Name), WarningCategoryGeneral, true,
                                true);
        }
    }

    if (const TXMLNode* v = Node.FindChild("viewportstatus", false)) {
        ViewPortStatus.LoadFromXML(*v);
        HasViewPortStatus = true;
    } else if (const TXMLNode* m = Node.FindChild("viewmatrix", false)) {
        // The camera of older files: the matrix, the zoom and maybe the
        // centre as separate children.
        TMMatrix matrix;
        matrix.SetAsText(m->Value);
        // A missing zoom raises here, while the values are still in locals, so the camera fields
        // are not left half changed.
        const float zoom = static_cast<float>(RequiredFloat(Node, "zoom"));
        TVector3f centre = ViewPortStatus.Center;
        if (const TXMLNode* c = Node.FindChild("centerpoint", false))
            TextToVector3f(c->Value, centre);
        matrix.GetOGLMatrix(ViewPortStatus.Matrix);
        ViewPortStatus.Zoom = zoom;
        ViewPortStatus.Center = centre;
        ViewPortStatus.Empty = false;
        HasViewPortStatus = true;
    } else {
        // Only the flag is cleared; ViewPortStatus keeps its previous contents, so readers must
        // test the flag first.
        HasViewPortStatus = false;
    }

    TQGM_CullingOptions culling;
    LoadCullingOptions(culling, Node.FindChild("culling", false));
    MessungHandler->SetCulling(culling, GetMeshContainer());

    int32_t locked = 0;
    // A missing child, text that is not a number and 0 all mean unlocked. Testing for the child
    // first keeps GetValue from being asked for a missing one.
    Locked = Node.FindChild("locked", false) != nullptr && TryStrToInt(Node.GetValue("locked"), locked) &&
             locked != 0;
    // Required, unlike the lock: when it is missing the error comes after the fields above have
    // already been replaced.
    LastChange = RequiredFloat(Node, "lastchange");
}

void RegisterMeasurementOptionClass()
{
    if (TConfigHandler* config = GlobalConfigHandler()) {
        if (config->FindSetting(MeasuringGroup, "defaultmeasuremode", false) == nullptr)
            config->RegisterSettingDefault(MeasuringGroup, "defaultmeasuremode", "0");
        if (config->FindSetting(MeasuringGroup, "defaultpointmode", false) == nullptr)
            config->RegisterSettingDefault(MeasuringGroup, "defaultpointmode", "2");
    }
    // The type is looked up first, so repeated calls do not register the class twice.
    if (!GlobalModuleOptionRegistrator().FindOptionClass(MODULEOPTION_TYPE_MESSUNG))
        GlobalModuleOptionRegistrator().RegisterOptionClass(TModuleOption_Messung::OptionClass());
}

// Test helper on OpenCASCADE: writes STEP and IGES fixtures and computes the
// volume OpenCASCADE finds for a model, for the tests of the CAD import.
//
//   occ_tool box DX DY DZ OUT        a box from the origin
//   occ_tool cylinder R H OUT        a cylinder on the z axis, base at z = 0
//   occ_tool volume IN               prints the model's volume (mm^3)
//   occ_tool area IN                 prints the model's surface area (mm^2)
//
// OUT and IN end in ".step"/".stp" or ".iges"/".igs". Exit code 0 on
// success, 1 for bad arguments, 2 when OpenCASCADE fails.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepGProp.hxx>
#include <Bnd_Box.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESControl_Writer.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS_Shape.hxx>

// OpenCASCADE keeps some of its static data until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libTKernel.so\nleak:libTKXSBase.so\nleak:libTKSTEP.so\nleak:libTKIGES.so\n";
}

namespace {

bool EndsWith(const std::string& S, const std::string& Tail)
{
    return S.size() >= Tail.size() && S.compare(S.size() - Tail.size(), Tail.size(), Tail) == 0;
}

bool IsIGES(const std::string& Name) { return EndsWith(Name, ".iges") || EndsWith(Name, ".igs"); }
bool IsSTEP(const std::string& Name) { return EndsWith(Name, ".step") || EndsWith(Name, ".stp"); }

bool Write(const TopoDS_Shape& Shape, const std::string& Name)
{
    if (IsSTEP(Name)) {
        STEPControl_Writer Writer;
        if (Writer.Transfer(Shape, STEPControl_AsIs) != IFSelect_RetDone)
            return false;
        return Writer.Write(Name.c_str()) == IFSelect_RetDone;
    }
    if (IsIGES(Name)) {
        IGESControl_Controller::Init();
        // Faces as B-rep entities (a solid), not as trimmed surfaces only.
        IGESControl_Writer Writer("MM", 1);
        if (!Writer.AddShape(Shape))
            return false;
        Writer.ComputeModel();
        return Writer.Write(Name.c_str());
    }
    return false;
}

bool Read(const std::string& Name, TopoDS_Shape& Shape)
{
    if (IsSTEP(Name)) {
        STEPControl_Reader Reader;
        if (Reader.ReadFile(Name.c_str()) != IFSelect_RetDone)
            return false;
        Reader.TransferRoots();
        Shape = Reader.OneShape();
        return !Shape.IsNull();
    }
    if (IsIGES(Name)) {
        IGESControl_Reader Reader;
        if (Reader.ReadFile(Name.c_str()) != IFSelect_RetDone)
            return false;
        Reader.TransferRoots();
        Shape = Reader.OneShape();
        if (Shape.IsNull())
            return false;
        // IGES models are often loose faces: sewn into shells they enclose
        // the volume of the part.
        Bnd_Box Box;
        BRepBndLib::Add(Shape, Box);
        BRepBuilderAPI_Sewing Sewing(Box.IsVoid() ? 1e-6 : 1e-4 * std::sqrt(Box.SquareExtent()));
        Sewing.Add(Shape);
        Sewing.Perform();
        if (!Sewing.SewedShape().IsNull())
            Shape = Sewing.SewedShape();
        return true;
    }
    return false;
}

double Number(const char* Text, bool& Ok)
{
    char* End = nullptr;
    const double V = std::strtod(Text, &End);
    Ok = Ok && End != Text && *End == '\0';
    return V;
}

} // namespace

int main(int argc, char** argv)
{
    Message::DefaultMessenger()->ChangePrinters().Clear();
    if (argc < 3)
        return 1;
    const std::string Command = argv[1];
    try {
        bool Ok = true;
        if (Command == "box" && argc == 6) {
            const double DX = Number(argv[2], Ok), DY = Number(argv[3], Ok), DZ = Number(argv[4], Ok);
            if (!Ok)
                return 1;
            return Write(BRepPrimAPI_MakeBox(DX, DY, DZ).Shape(), argv[5]) ? 0 : 2;
        }
        if (Command == "cylinder" && argc == 5) {
            const double R = Number(argv[2], Ok), H = Number(argv[3], Ok);
            if (!Ok)
                return 1;
            return Write(BRepPrimAPI_MakeCylinder(R, H).Shape(), argv[4]) ? 0 : 2;
        }
        if ((Command == "volume" || Command == "area") && argc == 3) {
            TopoDS_Shape Shape;
            if (!Read(argv[2], Shape))
                return 2;
            GProp_GProps Props;
            if (Command == "volume")
                BRepGProp::VolumeProperties(Shape, Props);
            else
                BRepGProp::SurfaceProperties(Shape, Props);
            std::printf("%.9g\n", Props.Mass());
            return 0;
        }
    } catch (const Standard_Failure&) {
        return 2;
    }
    return 1;
}

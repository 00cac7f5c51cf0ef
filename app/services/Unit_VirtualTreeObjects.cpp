/*
 * Default bodies for the edit operations of a property-tree row: the base row edits nothing, and
 * each body ends in RaiseAbstract, which throws an Exception carrying a short operation name. The
 * operations come in pairs, an Init step that gives the editor its starting value through
 * reference parameters and a Result step that takes the edited value back. A derived row that
 * returns a kind from GetEditKind has to override both halves of the matching pair, or calling
 * either one ends in the exception. The row itself is not changed here.
 */
#include "app/services/Unit_VirtualTreeObjects.h"

#include "foundation/containers/Unit_Exception.h"

namespace {

// Marked noreturn because the throw is its sole statement, so callers need no code after it.
// "dropdowneditresult" becomes "abstract function (dropdowneditresult)".
[[noreturn]] void RaiseAbstract(const char* Name)
{
    throw Exception(std::string("abstract function (") + Name + ")");
}

} // namespace

void TGUISettingHandlerTreeObject::InitDropDownEdit(std::vector<std::string>& /*Items*/, int32_t& ItemIndex,
                                                    TDropDownLiveChange& /*OnLiveChange*/)
{
    // Reset before the throw, so a caller that catches the exception holds index 0 and no
    // leftover; Items and OnLiveChange stay as passed in.
    ItemIndex = 0;
    RaiseAbstract("initdropdownedit");
}

void TGUISettingHandlerTreeObject::DropDownEditResult(int32_t /*ItemIndex*/)
{
    RaiseAbstract("dropdowneditresult");
}

void TGUISettingHandlerTreeObject::InitTextEditField(std::string& Text, char32_t& /*PasswordChar*/)
{
    Text.clear();
    RaiseAbstract("inittexteditfield");
}

void TGUISettingHandlerTreeObject::TextFieldEditResult(const std::string& /*Text*/)
{
    RaiseAbstract("textfieldeditresult");
}

void TGUISettingHandlerTreeObject::InitHostFieldEdit(std::string& Host, int32_t& /*Port*/)
{
    Host.clear();
    RaiseAbstract("inithostfieldedit");
}

void TGUISettingHandlerTreeObject::HostFieldEditResult(const std::string& /*Host*/, int32_t /*Port*/)
{
    RaiseAbstract("hostfieldeditresult");
}

void TGUISettingHandlerTreeObject::InitPlatformSizeFieldEdit(float& /*X*/, float& /*Y*/, float& /*Z*/, bool& /*Flag*/)
{
    // None of the four outputs is touched, so after the exception they still hold what the caller
    // put in.
    RaiseAbstract("ini_platformsize_field_edit");
}

void TGUISettingHandlerTreeObject::PlatformSizeFieldEditResult(bool /*Flag*/, float /*X*/, float /*Y*/, float /*Z*/)
{
    RaiseAbstract("platformsize_field_edit_result");
}

void TGUISettingHandlerTreeObject::InitPathEditFieldEdit(std::string& Path)
{
    Path.clear();
    RaiseAbstract("ini_pathedit_field_edit");
}

void TGUISettingHandlerTreeObject::PathEditFieldEditResult(const std::string& /*Path*/, bool /*Browse*/)
{
    RaiseAbstract("pathedit_field_edit_result");
}

void TGUISettingHandlerTreeObject::InitIntValueFieldEdit(TIntLiveChange& /*OnLiveChange*/, int32_t& /*Value*/)
{
    // The "ini_" prefix is what tells this message from the one of IntValueFieldEditResult; the
    // rest of the two names is the same.
    RaiseAbstract("ini_intvalue_field_edit_result");
}

void TGUISettingHandlerTreeObject::IntValueFieldEditResult(int32_t /*Value*/)
{
    RaiseAbstract("intvalue_field_edit_result");
}

void TGUISettingHandlerTreeObject::InitFloatValueFieldEdit(TFloatLiveChange& /*OnLiveChange*/, float& /*Value*/)
{
    RaiseAbstract("ini_floatvalue_field_edit_result");
}

void TGUISettingHandlerTreeObject::FloatValueFieldEditResult(float /*Value*/)
{
    RaiseAbstract("floatvalue_field_edit_result");
}

void TGUISettingHandlerTreeObject::InitVectorValueFieldEdit(double& /*X*/, double& /*Y*/, double& /*Z*/,
                                                            TFloatLiveChange& /*OnLiveChangeX*/,
                                                            TFloatLiveChange& /*OnLiveChangeY*/,
                                                            TFloatLiveChange& /*OnLiveChangeZ*/)
{
    RaiseAbstract("IniVectorValue_field_edit_result");
}

void TGUISettingHandlerTreeObject::VectorValueFieldEditResult(double /*X*/, double /*Y*/, double /*Z*/)
{
    RaiseAbstract("VectorValue_field_edit_result");
}

void TGUISettingHandlerTreeObject::InitCustomButtonEditField(std::string& Text, bool& /*Flag1*/, bool& /*Flag2*/)
{
    Text.clear();
    RaiseAbstract("ustomButtonEditField_field_edit_fieldedit");
}

void TGUISettingHandlerTreeObject::CustomButtonEditFieldResult(bool /*Clicked*/)
{
    RaiseAbstract("ustomButtonEditField_field_edit_result");
}

void TGUISettingHandlerTreeObject::InitCustomButtonField(std::string& Caption)
{
    Caption.clear();
    RaiseAbstract("ustomButtonField_field_edit_fieldedit");
}

void TGUISettingHandlerTreeObject::CustomButtonFieldResult(bool /*Clicked*/)
{
    RaiseAbstract("ustomButtonField_field_edit_result");
}

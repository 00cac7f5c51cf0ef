#pragma once
// The program's window with all its modules registered, on an empty scene,
// with message dialogs answered by MessageAnswer and recorded in Messages.

#include <string>
#include <vector>

#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "project/qt/Unit_ProgramModules.h"
#include "tests/modules/system/qt/QuarVixFormTestBase.h"

class TProgramWindowTestBase : public TQuarVixFormTestBase {
protected:
    explicit TProgramWindowTestBase(int32_t AMessageAnswer) : MessageAnswer(AMessageAnswer) {}
    void SetUp() override
    {
        TQuarVixFormTestBase::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterProgramModules();
        // The parts trees outlive a window; each test starts on an empty scene.
        GlobalMeshTreeHandler->Clear();
        DialogTestHooks() = {};
        DialogTestHooks().Message = [this](const std::string& Text, int32_t, int32_t) {
            Messages.push_back(Text);
            return MessageAnswer;
        };
    }
    void TearDown() override
    {
        DialogTestHooks() = {};
        TQuarVixFormTestBase::TearDown();
        GlobalMeshTreeHandler->Clear();
    }

    int32_t MessageAnswer;
    std::vector<std::string> Messages;
};

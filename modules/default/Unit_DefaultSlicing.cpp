#include "modules/default/Unit_DefaultSlicing.h"

#include <utility>

namespace {

std::unique_ptr<IDefaultSlicingCommands>& Commands()
{
    static std::unique_ptr<IDefaultSlicingCommands> C;
    return C;
}

} // namespace

void SetDefaultSlicingCommands(std::unique_ptr<IDefaultSlicingCommands> C)
{
    Commands() = std::move(C);
}

IDefaultSlicingCommands* GetDefaultSlicingCommands()
{
    return Commands().get();
}

#pragma once
// The pricing engines of the application. The default module makes the
// handler with the application folder, where the engines would be found;
// nothing asks it for a price yet.

#include <string>

#include "foundation/containers/Unit_Object.h"

class TPricingHandler : public TObject {
public:
    explicit TPricingHandler(std::string AApplicationFolder);
    TPricingHandler(const TPricingHandler&) = delete;
    TPricingHandler& operator=(const TPricingHandler&) = delete;

    const std::string& GetApplicationFolder() const { return FApplicationFolder; }

private:
    std::string FApplicationFolder;
};

/*
 * Keeps the application folder given at construction and hands it out read-only.
 */
#include "modules/system/Unit_PricingHandler.h"

#include <utility>

TPricingHandler::TPricingHandler(std::string AApplicationFolder) : FApplicationFolder(std::move(AApplicationFolder))
{
}

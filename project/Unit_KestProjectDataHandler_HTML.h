#pragma once
// The common base of the handlers of network projects: the entries live on
// a web server and their data in the project data cache.

#include <functional>

#include "project/Unit_KestProjectDataHandler.h"

class TKestProjectDataHandlerCache;

// Told when the server refused to keep the project's lock; Sender is nil.
using TNetProjectNotify = std::function<void(TObject* Sender)>;

class TKestProjectDataHandler_HTML : public TKestProjectDataHandler {
public:
    virtual TKestProjectDataHandlerCache* GetCache() = 0;
    // Renews the session where the protocol asks the owner to.
    virtual void KeepAlive() {}
};

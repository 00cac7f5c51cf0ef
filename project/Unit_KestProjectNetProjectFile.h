#pragma once
// A ".netproject" file names the server, the protocol and the credentials of
// a network project: an XML document whose values may be attributes of the
// root or child elements of it. The opener picks the handler by the
// protocol number (below 200 version 1, up to 299 version 2, 300 or more is
// refused) and returns it having read the project from the server.

#include <memory>
#include <string>

#include "project/Unit_KestProjectDataHandler_HTML.h"

class TKestProjectDataHandlerCache;
class TXMLNode;

// Raises "netproject protocol is too new for this version!" for 300 and up.
int32_t NetProjectProtocolVersion(const TXMLNode& Root);

std::unique_ptr<TKestProjectDataHandler_HTML> OpenNetProjectHandler(TKestProjectDataHandlerCache* Cache,
                                                                    const std::string& FileName,
                                                                    TNetProjectNotify OnConnectionLost);

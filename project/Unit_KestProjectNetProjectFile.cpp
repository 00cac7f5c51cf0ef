/*
 * Opens a network project from its ".netproject" file: the file is parsed, its protocol number
 * selects one of two handler classes, and that handler is created from the same XML root.
 */
#include "project/Unit_KestProjectNetProjectFile.h"

#include <algorithm>
#include <climits>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_XmlNode.h"
#include "project/Unit_KestProjectDataHandler_HTMLv1.h"
#include "project/Unit_KestProjectDataHandler_HTMLv2.h"

int32_t NetProjectProtocolVersion(const TXMLNode& Root)
{
    // A file without "protocol" counts as 100 and so gets version 1; 200 and 299 both give version
    // 2.
    const int32_t Protocol = Root.GetIntValueDef("protocol", 100);
    if (Protocol >= 300)
        throw Exception("netproject protocol is too new for this version!");
    return Protocol >= 200 ? 2 : 1;
}

std::unique_ptr<TKestProjectDataHandler_HTML> OpenNetProjectHandler(TKestProjectDataHandlerCache* Cache,
                                                                    const std::string& FileName,
                                                                    TNetProjectNotify OnConnectionLost)
{
    if (!Cache)
        throw Exception("no network project cache");
    std::unique_ptr<TXMLFile> Document;
    {
        // The inner scope closes the file before the server is contacted.
        TUniCodeFileStream S(FileName, fmOpenRead | fmShareDenyWrite);
        // Counts from the current position, so bytes already consumed on opening are not included
        // in the length.
        const int64_t Rest = S.GetSize() - S.GetPosition();
        Document = std::make_unique<TXMLFile>(S, static_cast<int32_t>(std::clamp<int64_t>(Rest, 0, INT32_MAX)), true);
    }
    if (NetProjectProtocolVersion(*Document->Root) == 2)
        return TKestProjectDataHandler_HTMLv2::CreateFromNetProject(Cache, *Document->Root, std::move(OnConnectionLost));
    return TKestProjectDataHandler_HTMLv1::CreateFromNetProject(Cache, *Document->Root, std::move(OnConnectionLost));
}

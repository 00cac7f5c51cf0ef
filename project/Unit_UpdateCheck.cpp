/*
 * Reads an XML reply and unpacks its combined version number.
 */
#include "project/Unit_UpdateCheck.h"

#include "foundation/math/Unit_XmlNode.h"

TQuarvixVersionInformation ReadUpdateReply(TStream& Stream, int32_t Count)
{
    TXMLFile Document(Stream, Count, false);
    TQuarvixVersionInformation R;
    const int32_t V = Document.Root->GetIntValue("version");
    // For example, 1283 gives major 5 and minor 3, as 5 * 256 + 3 = 1283.
    R.Major = V / 256;
    R.Minor = V % 256;
    R.Release = Document.Root->GetIntValueDef("subversion", -1);
    return R;
}

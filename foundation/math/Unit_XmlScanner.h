#pragma once
// A small, strict, non-validating XML scanner under the element tree. It
// reports start tags, empty-element tags, end tags and text, and checks the
// markup it passes over: names, quoting, references, comments, processing
// instructions, CDATA sections and the document type declaration. Anything
// malformed raises Exception("xml parse error").
//
// - Text is packed: leading and trailing blanks, tabs, CR and LF go, every
//   inner run of them becomes one blank, and text of nothing but them is not
//   reported. Attribute values turn each tab, CR and LF into a blank.
// - Only the predefined entities (lt gt amp quot apos) and numeric character
//   references are expanded. A DOCTYPE, internal subset included, is skipped
//   unread, so entities it declares are never expanded; referring to one is
//   an error.
// - The tree holds UTF-8. Documents in UTF-8 (or declaring no encoding, or
//   US-ASCII) pass unchanged; documents declaring ISO-8859-1 or
//   Windows-1252 are converted to UTF-8; any other declared encoding is
//   refused. Bytes of 0x80 and above are not checked for valid UTF-8, so
//   whatever the tree wrote reads back.
// - Comments, processing instructions, the declaration, the DOCTYPE and
//   CDATA sections produce no event.
// The scanner does not pair start and end tags; its client does.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TXMLAttribute {
    std::string Name;
    std::string Value;
};
using TXMLAttributeList = std::vector<TXMLAttribute>;

class IXMLScannerEvents {
public:
    virtual ~IXMLScannerEvents() = default;
    virtual void OnStartTag(const std::string& Name, const TXMLAttributeList& Attributes) = 0;
    virtual void OnEmptyTag(const std::string& Name, const TXMLAttributeList& Attributes) = 0;
    virtual void OnEndTag(const std::string& Name) = 0;
    virtual void OnText(const std::string& Text) = 0;
};

// Scans the whole of Text (which may hold no zero byte; callers cut the text
// at the first one) and reports to Events. Raises Exception("xml parse
// error") on malformed markup; exceptions of the events pass through.
void XMLScan(std::string_view Text, IXMLScannerEvents& Events);

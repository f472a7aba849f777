// Reports whether a DOM is read and written back in a process where no XML
// parser was ever made, so that nothing but the DOM sets the library up.
#include "bags_xml/IXMLDomWrapper.h"
#include "core/VBlob.h"
#include "core/VString.h"

#include <cstdio>
#include <string>

int main()
{
	using namespace qirn;
	const std::string xml = "<r a=\"1\"><c>text</c></r>";
	VXMLDOMNode_opaque* document = IXMLDomWrapper::CreateNodeDocumentFromBuffer(xml.data(), xml.size(), nullptr);
	std::printf("parsed=%d\n", document != nullptr ? 1 : 0);
	if (document == nullptr)
		return 1;
	VBlobWithPtr blob;
	size_t size = 0;
	const bool written = IXMLDomWrapper::SerializeToBlob(document, &blob, 0, size, false);
	std::printf("written=%d\n", written && size > 0 ? 1 : 0);
	IXMLDomWrapper::ReleaseNode(document);
	return 0;
}

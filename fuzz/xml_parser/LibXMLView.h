#pragma once

// What libxml2's SAX reader (installed for the benchmarks) sees of a
// document: each element's name, then its attributes' names and values, in
// document order, as one UTF-8 text. External entities and the network are
// never loaded.
#include <libxml/parser.h>
#include <libxml/SAX.h>

#include <cstring>
#include <string>

namespace qirn::fuzz {

class VLibXMLView {
public:
	// False when libxml2 refuses the document.
	static bool Read(const uint8_t* inData, size_t inSize, std::string& outView)
	{
		VLibXMLView view;
		xmlSAXHandler handler;
		std::memset(&handler, 0, sizeof handler);
		handler.initialized = 1;
		handler.startElement = &VLibXMLView::_StartElement;
		handler.warning = &VLibXMLView::_Message;
		handler.error = &VLibXMLView::_Error;
		handler.fatalError = &VLibXMLView::_Error;
		xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, &view, nullptr, 0, nullptr);
		if (context == nullptr)
			return false;
		xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
		const bool parsed = xmlParseChunk(context, reinterpret_cast<const char*>(inData), static_cast<int>(inSize),
										  1) == 0 &&
							context->wellFormed != 0;
		xmlFreeParserCtxt(context);
		outView.swap(view.fView);
		return parsed && !view.fFailed;
	}

private:
	static void _StartElement(void* inView, const xmlChar* inName, const xmlChar** inAttributes)
	{
		auto* view = static_cast<VLibXMLView*>(inView);
		view->fView += "<";
		view->fView += reinterpret_cast<const char*>(inName);
		for (const xmlChar** attribute = inAttributes; attribute != nullptr && attribute[0] != nullptr;
			 attribute += 2) {
			view->fView += " ";
			view->fView += reinterpret_cast<const char*>(attribute[0]);
			view->fView += "=";
			view->fView += attribute[1] != nullptr ? reinterpret_cast<const char*>(attribute[1]) : "";
		}
		view->fView += ">";
	}
	static void _Message(void*, const char*, ...) {}
	static void _Error(void* inView, const char*, ...) { static_cast<VLibXMLView*>(inView)->fFailed = true; }

	std::string fView;
	bool fFailed = false;
};

} // namespace qirn::fuzz

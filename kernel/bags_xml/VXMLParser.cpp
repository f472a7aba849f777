#include "bags_xml/VXMLParser.h"

#include "bags_xml/SAX_Handlers.h"
#include "core/VMemoryBuffer.h"
#include "files/IFile.h"
#include "files/PathStyles.h"
#include "files/VFile.h"
#include "files/VFileDesc.h"
#include "files/VStream.h"
#include "files/VFolder.h"
#include "files/platform/XLinuxFile.h"
#include "files/platform/XLinuxFolder.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/framework/XMLValidator.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include <algorithm>
#include <bit>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace qirn {

namespace {

constexpr XMLCh kFromMemory[] = u"frommem";

// Shows where the scanner stands, and tells the bridge of each entity
// declared and of each list of attribute declarations.
class _SAXParser : public xercesc::SAXParser {
public:
	using xercesc::SAXParser::getScanner;
	using xercesc::SAXParser::SAXParser;

	void SetBridge(SAX_Handlers* inBridge) { fBridge = inBridge; }

	// The scanner calls the bridge itself: the parser would only pass each
	// element and text piece on, a call of its own for each.
	void SendDocumentTo(xercesc::XMLDocumentHandler* inHandler)
	{
		const_cast<xercesc::XMLScanner&>(getScanner()).setDocHandler(inHandler);
	}

	void entityDecl(const xercesc::DTDEntityDecl& inDecl, bool inIsPE, bool inIsIgnored) override
	{
		xercesc::SAXParser::entityDecl(inDecl, inIsPE, inIsIgnored);
		if (fBridge != nullptr && !inIsIgnored)
			fBridge->DeclareEntity(inDecl, inIsPE);
	}

	void startAttList(const xercesc::DTDElementDecl& inDecl) override
	{
		xercesc::SAXParser::startAttList(inDecl);
		if (fBridge != nullptr)
			fBridge->StartAttributeList();
	}
	void endAttList(const xercesc::DTDElementDecl& inDecl) override
	{
		xercesc::SAXParser::endAttList(inDecl);
		if (fBridge != nullptr)
			fBridge->EndAttributeList();
	}

private:
	SAX_Handlers* fBridge = nullptr;
};

// The position the scanner had reached when the parse was broken off.
void _RaiseBrokenParse(const _SAXParser& inParser, const XMLCh* inMessage)
{
	sLONG8 line = 0;
	sLONG8 column = 0;
	const XMLCh* systemID = nullptr;
	const XMLCh* publicID = nullptr;
	if (const xercesc::Locator* locator = inParser.getScanner().getLocator(); locator != nullptr) {
		line = static_cast<sLONG8>(locator->getLineNumber());
		column = static_cast<sLONG8>(locator->getColumnNumber());
		systemID = locator->getSystemId();
		publicID = locator->getPublicId();
	}
	SAX_Handlers::RaiseError(VE_XML_FATAL_ERROR, inMessage, systemID, publicID, line, column);
}

// An open file read a piece at a time as the library asks: a document
// read whole first cost a fresh block of its size, a page fault every four
// kilobytes, and a copy. A read that fails is remembered: the library
// would take it for the document's end.
class _FileStream : public xercesc::BinInputStream {
public:
	_FileStream(VFileDesc& inDesc, bool& outFailed) : fDesc(inDesc), fFailed(outFailed) {}

	XMLFilePos curPos() const override { return fPosition; }
	XMLSize_t readBytes(XMLByte* const outBytes, const XMLSize_t inMaxBytes) override
	{
		if (fFailed)
			return 0;
		VSize read = 0;
		const VError error = fDesc.GetDataAtPos(outBytes, inMaxBytes, 0, &read);
		if (error != VE_OK && error != VE_STREAM_EOF)
			fFailed = true;
		fPosition += read;
		return static_cast<XMLSize_t>(read);
	}
	const XMLCh* getContentType() const override { return nullptr; }

private:
	VFileDesc& fDesc;
	bool& fFailed;
	XMLFilePos fPosition = 0;
};

class _FileSource : public xercesc::InputSource {
public:
	_FileSource(VFileDesc& inDesc, const XMLCh* inSystemID)
		: xercesc::InputSource(inSystemID), fDesc(inDesc)
	{
	}

	xercesc::BinInputStream* makeStream() const override { return new _FileStream(fDesc, fFailed); }
	bool Failed() const { return fFailed; }

private:
	VFileDesc& fDesc;
	mutable bool fFailed = false;
};

// The document's bytes shown to the bridge as the library reads them, before
// it scans them, so that the entities they name are weighed before they are
// expanded.
class _WatchedStream : public xercesc::BinInputStream {
public:
	_WatchedStream(xercesc::BinInputStream* inStream, SAX_Handlers& inBridge, const XMLCh* inGivenEncoding)
		: fStream(inStream), fBridge(inBridge), fGivenEncoding(inGivenEncoding)
	{
	}

	XMLFilePos curPos() const override { return fStream->curPos(); }
	XMLSize_t readBytes(XMLByte* const outBytes, const XMLSize_t inMaxBytes) override
	{
		const XMLSize_t read = fStream->readBytes(outBytes, inMaxBytes);
		fBridge.ReadDocument(outBytes, read, fGivenEncoding != nullptr ? fGivenEncoding : fStream->getEncoding());
		return read;
	}
	const XMLCh* getContentType() const override { return fStream->getContentType(); }
	const XMLCh* getEncoding() const override { return fStream->getEncoding(); }

private:
	std::unique_ptr<xercesc::BinInputStream> fStream;
	SAX_Handlers& fBridge;
	const XMLCh* fGivenEncoding;
};

class _WatchedSource : public xercesc::InputSource {
public:
	_WatchedSource(const xercesc::InputSource& inSource, SAX_Handlers& inBridge)
		: xercesc::InputSource(inSource.getSystemId(), inSource.getPublicId()), fSource(inSource),
		  fBridge(inBridge)
	{
		if (inSource.getEncoding() != nullptr)
			setEncoding(inSource.getEncoding());
		setIssueFatalErrorIfNotFound(inSource.getIssueFatalErrorIfNotFound());
	}

	xercesc::BinInputStream* makeStream() const override
	{
		xercesc::BinInputStream* stream = fSource.makeStream();
		if (stream == nullptr)
			return nullptr;
		return new _WatchedStream(stream, fBridge, getEncoding());
	}

private:
	const xercesc::InputSource& fSource;
	SAX_Handlers& fBridge;
};

} // namespace

VXMLParser::VXMLParser() : fInitialized(Init()) {}

VXMLParser::~VXMLParser()
{
	if (fEntitiesFolder != nullptr)
		fEntitiesFolder->Release();
	if (fInitialized)
		DeInit();
}

void VXMLParser::SetEntitiesLocalFolder(const VString& inPath, VFolder* inFolder)
{
	if (inFolder != fEntitiesFolder) {
		if (inFolder != nullptr)
			inFolder->Retain();
		if (fEntitiesFolder != nullptr)
			fEntitiesFolder->Release();
		fEntitiesFolder = inFolder;
	}
	fEntitiesPath = inPath;
}

VFile* VXMLParser::ResolveEntity(const VString& inSystemID)
{
	return ResolveEntityFromFolder(fEntitiesPath, fEntitiesFolder, inSystemID);
}

VFile* VXMLParser::ResolveEntityFromFolder(const VString& inPath, VFolder* inFolder, const VString& inSystemID)
{
	if (inFolder == nullptr || !inSystemID.BeginsWith(inPath, false) || inSystemID.GetLength() < inPath.GetLength())
		return nullptr;
	// The rest names the file below the folder, '/' (or the kernel's ':')
	// between names. Only plain names are taken: an empty one would make
	// the rest absolute, and "." or ".." would step out of the folder.
	const UniChar* units = inSystemID.GetCPointer() + inPath.GetLength();
	const VIndex length = inSystemID.GetLength() - inPath.GetLength();
	VString relative;
	VIndex start = 0;
	for (VIndex i = 0; i <= length; ++i) {
		if (i < length && units[i] != u'/' && units[i] != u':')
			continue;
		const VIndex pieceLength = i - start;
		const UniChar* piece = units + start;
		if (pieceLength == 0 || (pieceLength == 1 && piece[0] == u'.') ||
			(pieceLength == 2 && piece[0] == u'.' && piece[1] == u'.'))
			return nullptr;
		if (!relative.IsEmpty())
			relative.AppendUniChar(u'/');
		relative.AppendUniChars(piece, pieceLength);
		start = i + 1;
	}
	VRefPtr<VFile> file = VRefPtr<VFile>::Adopt(new (std::nothrow) VFile(*inFolder, relative, FPS_POSIX));
	if (file == nullptr || !file->Exists())
		return nullptr;
	// A link inside the folder must not lead out of it.
	const std::string folder = XLinuxFolder::RealPath(inFolder->GetPlatform().GetPosixPathBytes());
	std::string target;
	if (folder.empty() || !XLinuxFile::RealPath(file->GetImpl().GetPosixBytes(), true, target) ||
		target.size() <= folder.size() || target.compare(0, folder.size(), folder) != 0)
		return nullptr;
	return file.Forget();
}

// The library is set up once, by the first user, and stays so until the
// process ends: set up and torn down around each parse, it cost a small load
// most of its time, and a DOM used while nobody held it set up crashed.
// Tearing it down at exit would race with tasks still parsing then.
bool VXMLParser::Init()
{
	static const bool sSetUp = []() {
		try {
			xercesc::XMLPlatformUtils::Initialize();
		} catch (...) {
			return false;
		}
		return true;
	}();
	return sSetUp;
}

void VXMLParser::DeInit() {}

namespace {

bool _Run(VXMLParser* inOwner, xercesc::InputSource& inSource, uint64_t inInputBytes, IXMLHandler* inHandler,
		  unsigned inFlags)
{
	_SAXParser parser(nullptr, xercesc::XMLPlatformUtils::fgMemoryManager);
	if ((inFlags & XML_VALIDATE_ALWAYS) != 0)
		parser.setValidationScheme(xercesc::SAXParser::Val_Always);
	else if ((inFlags & XML_VALIDATE_NEVER) != 0)
		parser.setValidationScheme(xercesc::SAXParser::Val_Never);
	else
		parser.setValidationScheme(xercesc::SAXParser::Val_Auto);
	parser.setDoSchema(false);
	parser.setDoNamespaces((inFlags & XML_NAMESPACES) != 0);
	if ((inFlags & XML_SCHEMA) != 0 && (inFlags & XML_VALIDATE_NEVER) == 0) {
		parser.setDoSchema(true);
		parser.setDoNamespaces(true);
	}
	parser.setLoadExternalDTD((inFlags & XML_LOAD_EXTERNAL_DTD) != 0);
	parser.setDisableDefaultEntityResolution(true);
	xercesc::SecurityManager security;
	security.setEntityExpansionLimit(kXMLExpansionCountLimit);
	parser.setSecurityManager(&security);

	SAX_Handlers bridge(&parser, inOwner, inHandler, (inFlags & XML_DEFAULTED_ATTRIBUTES) != 0, inInputBytes);
	bridge.SetLocator(parser.getScanner().getLocator());
	bridge.SetScanner(&const_cast<xercesc::XMLScanner&>(parser.getScanner()));
	parser.SetBridge(&bridge);
	// The parser tells of declarations only to a parser with a DTD handler.
	xercesc::HandlerBase noDeclarations;
	parser.setDTDHandler(&noDeclarations);
	parser.installAdvDocHandler(&bridge);
	parser.setErrorHandler(&bridge);
	parser.setEntityResolver(&bridge);
	parser.SendDocumentTo(&bridge);
	try {
		_WatchedSource watched(inSource, bridge);
		parser.parse(watched);
	} catch (const XMLParseStopped& stopped) {
		SAX_Handlers::RaiseError(VE_XML_FATAL_ERROR, stopped.fMessage, stopped.fSystemID.c_str(),
								 stopped.fPublicID.c_str(), stopped.fLine, stopped.fColumn);
		return false;
	} catch (const xercesc::XMLException& e) {
		_RaiseBrokenParse(parser, e.getMessage());
		return false;
	} catch (const xercesc::SAXException& e) {
		_RaiseBrokenParse(parser, e.getMessage());
		return false;
	} catch (const xercesc::OutOfMemoryException&) {
		_RaiseBrokenParse(parser, u"out of memory");
		return false;
	} catch (...) {
		_RaiseBrokenParse(parser, u"parse broken off");
		return false;
	}
	return parser.getErrorCount() == 0;
}

} // namespace

bool VXMLParser::Parse(const void* inData, size_t inSize, IXMLHandler* inHandler, unsigned inFlags)
{
	fDefaultedAttributes = (inFlags & XML_DEFAULTED_ATTRIBUTES) != 0;
	if (!fInitialized)
		return false;
	try {
		xercesc::MemBufInputSource source(static_cast<const XMLByte*>(inData), inSize, kFromMemory, false);
		return _Run(this, source, inSize, inHandler, inFlags);
	} catch (...) {
		SAX_Handlers::RaiseError(VE_XML_FATAL_ERROR, u"out of memory", kFromMemory, nullptr, 0, 0);
		return false;
	}
}

bool VXMLParser::Parse(const VString& inText, IXMLHandler* inHandler, unsigned inFlags)
{
	fDefaultedAttributes = (inFlags & XML_DEFAULTED_ATTRIBUTES) != 0;
	if (!fInitialized)
		return false;
	try {
		xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(inText.GetCPointer()),
										  static_cast<XMLSize_t>(inText.GetLength()) * 2, kFromMemory, false);
		// The string's units are in the machine's byte order.
		source.setEncoding(std::endian::native == std::endian::little ? xercesc::XMLUni::fgUTF16LEncodingString
																	   : xercesc::XMLUni::fgUTF16BEncodingString);
		return _Run(this, source, static_cast<uint64_t>(inText.GetLength()) * 2, inHandler, inFlags);
	} catch (...) {
		SAX_Handlers::RaiseError(VE_XML_FATAL_ERROR, u"out of memory", kFromMemory, nullptr, 0, 0);
		return false;
	}
}

bool VXMLParser::Parse(IFile* inFile, IXMLHandler* inHandler, unsigned inFlags)
{
	fDefaultedAttributes = (inFlags & XML_DEFAULTED_ATTRIBUTES) != 0;
	if (!fInitialized || inFile == nullptr)
		return false;
	VString path;
	inFile->GetPlatformPath(path, FPS_SYSTEM);
	// A document that cannot be read is the parse's fatal error, as when
	// the library reads the file itself; the read's own error, raised
	// before, is its cause.
	if (const auto* file = dynamic_cast<const VFile*>(inFile)) {
		VFileDesc* opened = nullptr;
		if (file->Open(FA_READ, &opened, FO_FollowLink | XLinuxFile::kOpenRegularOnly) != VE_OK) {
			SAX_Handlers::RaiseError(VE_XML_FATAL_ERROR, u"the document cannot be read", path.GetCPointer(),
									 nullptr, 0, 0);
			return false;
		}
		std::unique_ptr<VFileDesc> desc(opened);
		try {
			_FileSource source(*desc, path.GetCPointer());
			const sLONG8 size = desc->GetSize();
			const bool parsed = _Run(this, source, static_cast<uint64_t>(std::max<sLONG8>(size, 0)), inHandler,
									 inFlags);
			if (source.Failed()) {
				SAX_Handlers::RaiseError(VE_XML_FATAL_ERROR, u"the document cannot be read", path.GetCPointer(),
										 nullptr, 0, 0);
				return false;
			}
			return parsed;
		} catch (...) {
			SAX_Handlers::RaiseError(VE_XML_FATAL_ERROR, u"out of memory", path.GetCPointer(), nullptr, 0, 0);
			return false;
		}
	}
	VMemoryBuffer<> content;
	if (inFile->GetContent(content) != VE_OK) {
		SAX_Handlers::RaiseError(VE_XML_FATAL_ERROR, u"the document cannot be read", path.GetCPointer(), nullptr, 0,
								 0);
		return false;
	}
	try {
		xercesc::MemBufInputSource source(static_cast<const XMLByte*>(content.GetDataPtr()), content.GetDataSize(),
										  path.GetCPointer(), false);
		return _Run(this, source, content.GetDataSize(), inHandler, inFlags);
	} catch (...) {
		SAX_Handlers::RaiseError(VE_XML_FATAL_ERROR, u"out of memory", path.GetCPointer(), nullptr, 0, 0);
		return false;
	}
}

} // namespace qirn

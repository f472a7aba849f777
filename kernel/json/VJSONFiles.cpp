// JSON text in files: reading and writing a file's whole content as UTF-8.

#include "core/VTextConverters.h"
#include "files/IFile.h"
#include "json/VJSONImporter.h"
#include "json/VJSONValue.h"
#include "json/VJSONWriter.h"
#include "runtime/VErrorContext.h"

#include <algorithm>
#include <string>

namespace qirn {

VError VJSONImporter::ParseFile(IFile* inFile, VJSONValue& outValue, uint32 inOptions)
{
	if (inFile == nullptr) {
		outValue.SetUndefined();
		return VE_OK;
	}
	VString path;
	inFile->GetPlatformPath(path, FPS_POSIX);
	VMemoryBuffer<> content;
	VError error = VE_OK;
	{
		StErrorContextInstaller scope(true, false);
		error = inFile->GetContent(content);
		if (scope.GetLastError() != VE_OK)
			error = scope.GetLastError();
	}
	if (error != VE_OK) {
		if ((inOptions & kOption_UndefinedOnFailure) != 0)
			outValue.SetUndefined();
		return error;
	}
	return ParseFileContent(static_cast<const char*>(content.GetDataPtr()), content.GetDataSize(), path, outValue,
							inOptions);
}

VError VJSONImporter::ParseFileContent(const char* inBytes, VSize inSize, const VString& inSourceName,
									   VJSONValue& outValue, uint32 inOptions)
{
	// UTF-8 is read as it stands, after its mark if any. A file that marks
	// itself as another form, or is UTF-16 by its pattern of NULs, is decoded
	// first, as any text of a file is.
	VSize bomSize = 0;
	CharSet charSet = VTC_UTF_8;
	if (!VTextConverters::ParseBOM(inBytes, inSize, &bomSize, &charSet)) {
		charSet = VTC_UTF_8;
		VTextConverters::GuessCharsetWithNoBom(inBytes, static_cast<sLONG>(std::min<VSize>(inSize, 0x7FFFFFFF)), charSet,
											   false);
	}
	if (charSet != VTC_UTF_8 || inSize - bomSize > static_cast<VSize>(VString::kMaxLength)) {
		VString text;
		text.FromBlockWithOptionalBOM(inBytes, inSize, VTC_UTF_8);
		VJSONImporter importer(text, inOptions);
		importer.fSourceName = inSourceName;
		importer.fParsesOnce = true;
		return importer.Parse(outValue);
	}
	VJSONImporter importer(inBytes + bomSize, inSize - bomSize, inOptions);
	importer.fSourceName = inSourceName;
	importer.fParsesOnce = true;
	return importer.Parse(outValue);
}

VError VJSONWriter::StringifyValueToFile(IFile* inFile, const VJSONValue& inValue, uint32 inOptions)
{
	if (inFile == nullptr)
		return VE_OK;
	std::string bytes;
	VJSONWriter writer(inOptions);
	VError error = writer.StringifyValueToUTF8(inValue, bytes);
	if (error != VE_OK)
		return error;
	StErrorContextInstaller scope(true, false);
	error = bytes.empty() ? inFile->SetContent(nullptr, 0) : inFile->SetContent(bytes.data(), bytes.size());
	return scope.GetLastError() != VE_OK ? scope.GetLastError() : error;
}

VError VJSONValue::LoadFromFile(IFile* inFile, bool inDates)
{
	return VJSONImporter::ParseFile(inFile, *this, inDates ? 0xC0 : 0);
}

VError VJSONValue::SaveToFile(IFile* inFile, uint32 inOptions) const
{
	return VJSONWriter::StringifyValueToFile(inFile, *this, inOptions);
}

} // namespace qirn

// Texts that drive a formatter or a decoder: {Name} placeholders filled
// from a bag and a JSON object, {{path}} templates, custom time patterns,
// XML character references, locale settings read as language tags. The
// first input byte picks the reader; the rest is the text (UTF-8). What
// must hold: no reader goes past its text or grows without bound; text
// written with XML references reads back as it was; a language tag is
// read as itself, and the preferred languages hold no empty or repeated
// tag.
#include "FuzzSupport.h"

#include "bags_xml/VValueBag.h"
#include "core/VIntlMgr.h"
#include "core/VRefPtr.h"
#include "core/VString.h"
#include "core/VTime.h"
#include "host/HostLanguages.h"
#include "json/VJSONObject.h"
#include "json/VJSONValue.h"

#include <cstdlib>
#include <set>
#include <string>

namespace QIRN_FUZZ_LOCAL {

using namespace qirn;

// Values longer than the longest name that may call them: a placeholder
// grows the text by at most this much.
constexpr VIndex kLongestValue = 16;

const VValueBag& Bag()
{
	static const VValueBag* sBag = [] {
		auto* bag = new VValueBag;
		bag->SetString(StPackedDictionaryKey("a"), VString("x"));
		bag->SetString(StPackedDictionaryKey("name"), VString("{a}{name}"));
		bag->SetString(StPackedDictionaryKey("long"), VString("0123456789abcdef"));
		bag->SetString(StPackedDictionaryKey("empty"), VString());
		return bag;
	}();
	return *sBag;
}

// Made for each input: what the formatters do to it is released with it.
VRefPtr<VJSONObject> Object()
{
	auto object = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
	{
		object->SetProperty(VString("a"), VJSONValue(VString("x")));
		object->SetProperty(VString("name"), VJSONValue(VString("{{a}}")));
		object->SetProperty(VString("n"), VJSONValue(12.5));
		auto inner = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
		inner->SetProperty(VString("b"), VJSONValue(VString("0123456789abcdef")));
		object->SetProperty(VString("inner"), VJSONValue(inner.Get()));
	}
	return object;
}

void CheckPlaceholders(const VString& inText)
{
	for (const bool removeMissing : {false, true}) {
		const VIndex bound = inText.GetLength() + (inText.GetLength() / 2 + 1) * kLongestValue;
		VString fromBag(inText);
		fromBag.Format(&Bag(), removeMissing);
		QIRN_FUZZ_CHECK(fromBag.GetLength() <= bound);
		VString fromObject(inText);
		fromObject.Format(Object().Get(), removeMissing);
		QIRN_FUZZ_CHECK(fromObject.GetLength() <= bound);
	}
	VString result;
	inText.FormatWithTemplate(Object().Get(), result);
	QIRN_FUZZ_CHECK(result.GetLength() <= inText.GetLength() + (inText.GetLength() / 4 + 1) * kLongestValue);
}

void CheckTimePattern(const VString& inText)
{
	VTime time;
	time.FromUTCTime(2024, 2, 29, 23, 59, 58, 999);
	VString text;
	VIntlMgr::GetDefaultMgr()->CustomFormatTime(time, true, inText, text);
	VString local;
	VIntlMgr::GetDefaultMgr()->CustomFormatTime(time, false, inText, local);
}

void CheckXMLReferences(const VString& inText)
{
	VString decoded(inText);
	decoded.TranscodeFromXML();
	for (const bool controls : {false, true}) {
		// U+0000 is written as a reference with the controls, which XML has
		// no room for, and that the reader keeps as it stands.
		if (controls && inText.FindUniChar(0) > 0)
			continue;
		VString written(inText);
		written.TranscodeToXML(controls);
		written.TranscodeFromXML();
		QIRN_FUZZ_CHECK(written.EqualToStringRaw(inText));
	}
}

void CheckLanguages(const uint8_t* inData, size_t inSize)
{
	const std::string setting(reinterpret_cast<const char*>(inData), inSize);
	const std::string tag = host::LanguageTagFromLocaleName(setting);
	QIRN_FUZZ_CHECK(tag.find_first_of("_.@") == std::string::npos);
	QIRN_FUZZ_CHECK(host::LanguageTagFromLocaleName(tag) == tag);
	if (setting.find('\0') != std::string::npos)
		return;
	// The process's own settings, put back after: the kernel read them at
	// its start.
	const char* old = std::getenv("LANGUAGE");
	const std::string kept = old != nullptr ? old : "";
	::setenv("LANGUAGE", setting.c_str(), 1);
	const std::vector<std::string> languages = host::CopyPreferredLanguages();
	if (old != nullptr)
		::setenv("LANGUAGE", kept.c_str(), 1);
	else
		::unsetenv("LANGUAGE");
	std::set<std::string> seen;
	for (const std::string& language : languages) {
		QIRN_FUZZ_CHECK(!language.empty());
		QIRN_FUZZ_CHECK(seen.insert(language).second);
	}
}

int FuzzInitialize(int*, char***)
{
	fuzz::StartKernel();
	(void)Bag();
	return 0;
}

int FuzzOneInput(const uint8_t* inData, size_t inSize)
{
	fuzz::StartKernel();
	if (inSize == 0)
		return 0;
	fuzz::StFuzzInput input;
	const VString text = fuzz::TextFromBytes(inData + 1, inSize - 1, false);
	switch (inData[0] % 4) {
		case 0: CheckPlaceholders(text); break;
		case 1: CheckTimePattern(text); break;
		case 2: CheckXMLReferences(text); break;
		default: CheckLanguages(inData + 1, inSize - 1); break;
	}
	return 0;
}

} // namespace QIRN_FUZZ_LOCAL

QIRN_FUZZ_ENTRY_INITIALIZE(FuzzInitialize);
QIRN_FUZZ_ENTRY_ONE_INPUT(FuzzOneInput);

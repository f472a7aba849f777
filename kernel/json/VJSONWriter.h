#pragma once

#include "core/VObject.h"
#include "core/VString.h"
#include "json/VJSONArray.h"
#include "json/VJSONObject.h"

#include <map>
#include <string>
#include <vector>

namespace qirn {

class IFile;
class VDBLanguageContext;
class VJSONArray;
class VJSONObject;
class VJSONValue;

// Writes JSON values, objects and arrays as JSON text, compact or indented.
// It refuses containers that contain themselves and, on request, objects met
// twice, objects of a derived class and objects with a binary form; it can
// also cut a long text short for a description. One writer serves one
// top-level call: what it has written and counted is never reset.
class VJSONWriter : public VObject {
public:
	// Options. Bits not listed go on unchanged to the texts of strings and
	// dates.
	static constexpr uint32 kOption_Quotes = 0x1;
	static constexpr uint32 kOption_Pretty = 0x8;
	static constexpr uint32 kOption_Raw = 0x10;
	static constexpr uint32 kOption_DatesAtLocalMidnight = 0x80;
	static constexpr uint32 kOption_RefuseBinaryObjects = 0x100;
	static constexpr uint32 kOption_EscapeAmpAndApos = 0x400;
	static constexpr uint32 kOption_BinaryFallback = 0x800;
	static constexpr uint32 kOption_CircularAsText = 0x2000;
	static constexpr uint32 kOption_Truncate = 0x4000;
	static constexpr uint32 kOption_RefuseDerivedObjects = 0x8000;
	static constexpr uint32 kOption_RefuseObjectsWrittenTwice = 0x10000;

	// The running count past which a truncating writer closes off.
	static constexpr uint32 kTruncateAfter = 512;

	VJSONWriter(VDBLanguageContext* inContext, uint32 inOptions);
	explicit VJSONWriter(uint32 inOptions);
	~VJSONWriter() override;

	VJSONWriter(const VJSONWriter&) = delete;
	VJSONWriter& operator=(const VJSONWriter&) = delete;

	uint32 GetOptions() const { return fOptions; }

	// Each replaces outText with the text; on failure outText is left as
	// it was. A null container gives "undefined".
	VError StringifyValue(const VJSONValue& inValue, VString& outText);
	VError StringifyObject(const VJSONObject* inObject, VString& outText);
	VError StringifyArray(const VJSONArray* inArray, VString& outText);
	// The value's text in UTF-8, appended to outBytes as it is made (no
	// UTF-16 text in between); on failure outBytes is left as it was.
	VError StringifyValueToUTF8(const VJSONValue& inValue, std::string& outBytes);
	// The value's text as the file's whole content, in UTF-8. A null file
	// does nothing; when the value cannot be written the file is left as it
	// was.
	static VError StringifyValueToFile(IFile* inFile, const VJSONValue& inValue, uint32 inOptions);

	// The nesting level and, when pretty, the indent that follows it.
	void IncrementLevel();
	void DecrementLevel();
	void InsertIndentString(VString& ioText) const;
	void AppendIndentString(VString& ioText) const;

	// Tests reach the longest text without gigabytes of memory.
	void _SetMaxLength(VIndex inMaxLength) { fMaxLength = inMaxLength; }

private:
	// Each appends to the text being made: UTF-16 units into a string, or
	// UTF-8 bytes into a buffer (see VJSONWriter.cpp).
	template <class Out>
	VError _Stringify(const VJSONValue* inValue, const VJSONObject* inObject, const VJSONArray* inArray, Out& ioOut);
	template <class Out>
	VError _WriteValue(const VJSONValue& inValue, Out& ioOut);
	template <class Out>
	VError _WriteObject(const VJSONObject* inObject, Out& ioOut);
	template <class Out>
	VError _WriteArray(const VJSONArray* inArray, Out& ioOut);
	template <class Out>
	VError _WriteDate(const VJSONValue& inValue, Out& ioOut);
	// Whether inCount more units fit; 107 raised when not.
	template <class Out>
	bool _Fits(const Out& inOut, VIndex inCount) const;
	template <class Out>
	bool _AppendUnits(Out& ioOut, const UniChar* inUnits, VIndex inCount) const;
	template <class Out>
	bool _AppendASCII(Out& ioOut, const char* inText, VIndex inLength) const;
	template <class Out>
	bool _AppendASCII(Out& ioOut, const char* inText) const;
	template <class Out>
	bool _AppendChar(Out& ioOut, char inChar) const;
	// A string's JSON text with the writer's options; a member's name with
	// what follows it.
	template <class Out, class Text>
	VError _AppendJSONText(const Text& inText, Out& ioOut, bool inIsName = false) const;
	bool _OnStack(const void* inContainer) const;
	// Before code that may change the tree runs (an implementation, a
	// getter): every object being walked in place takes a copy of the
	// members it has still to write, the one being written included, and
	// every array a hold on the element being written.
	void _HoldWalks();
	// The walk of a container entered (an object's map, or an array's
	// values), its index in fWalks answered; and left.
	size_t _EnterWalk(const VJSONPropertyMap* inMap, const VJSONArray::Values* inValues);
	void _LeaveWalk();
	// Adds a part's length to the running count; true when the count had
	// already passed the limit, so that the container stops there.
	bool _CountPart(VIndex inLength);
	template <class Out>
	bool _CloseOff(Out& ioOut, bool inTruncated, char inClosing);
	// One member or element after its separator (and indent when pretty);
	// false when the container stops there, with ioError or ioTruncated set.
	// The name is a string or the text of an object's entry, read in place.
	template <class Out, class Name>
	bool _WritePart(const Name* inName, const VJSONValue& inValue, bool inFirst, char inOpening, Out& ioOut,
					VError& ioError, bool& ioTruncated);

	VDBLanguageContext* fContext;
	uint32 fOptions;
	int32 fLevel = 0;
	VString fIndentUnit;
	VString fIndent;
	std::vector<const void*> fStack;
	// The objects written, held for the writer's life: an object made on
	// request and released after its writing may leave its address to the
	// next one, which is no object written twice.
	std::map<const VJSONObject*, VJSONValue> fWritten;
	// The containers being walked, outermost first. Plain objects are read
	// in place, at no cost, as long as no code runs; arrays are read live.
	struct Walk {
		const VJSONPropertyMap* fMap = nullptr; // null for an array
		size_t fNext = 0;						// the slot, or the held member, being written
		bool fHeld = false;
		std::vector<std::pair<VString, VJSONValue>> fMembers;
		const VJSONArray::Values* fValues = nullptr;
		VJSONValue fElement;
	};
	// Entered at fWalks[fDepth]; kept from one container to the next.
	std::vector<Walk> fWalks;
	size_t fDepth = 0;
	// See JSONStackFloor: measured at each call.
	uintptr_t fStackFloor = 0;
	uint32 fCount = 0;
	bool fEllipsis = false;
	VIndex fMaxLength;
};

} // namespace qirn

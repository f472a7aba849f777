#pragma once

#include "core/VObject.h"
#include "core/VRefPtr.h"
#include "core/VString.h"
#include "json/VJSONPendingStack.h"
#include "json/VJSONPropertyMap.h"
#include "json/VJSONValue.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qirn {

class IFile;
class StPackedDictionaryKey;
class VJSONClass;
class VJSONContainer;
class VJSONObject;
class VJSONParseStore;
class VStorageLocker;
class VValueBag;
class VValueSingle;

// Reads JSON text (UTF-16, or UTF-8 read as it stands, only the texts of
// names and strings decoded) into a tree of JSON values. Tolerant by default:
// names need no quotes, a bare word that is no keyword or number is a
// string, a string left open at the end is taken. Only the first value of
// the text is read; what follows it is not looked at.
class VJSONImporter : public VObject {
public:
	enum JsonToken : int32 {
		jsonNone = 0,
		jsonBeginObject = 1,
		jsonEndObject = 2,
		jsonBeginArray = 3,
		jsonEndArray = 4,
		jsonSeparator = 5,
		jsonAssigne = 6,
		jsonString = 7,
		jsonUnknown = 8,
	};

	// Options.
	static constexpr uint32 kOption_UndefinedOnFailure = 1;
	static constexpr uint32 kOption_Strict = 2;
	static constexpr uint32 kOption_QuietInvalidTokens = 4;
	static constexpr uint32 kOption_Symbols = 8;
	static constexpr uint32 kOption_Dates = 64;
	static constexpr uint32 kOption_SharedLocker = 256;
	static constexpr uint32 kOption_NonAmbiguousDates = 512;
	static constexpr uint32 kOption_ISODates = 0x80000000;

	VJSONImporter(const VString& inText, uint32 inOptions);
	// UTF-8 bytes, which must outlive the importer; read as they would be
	// once decoded (stray bytes leniently), positions in errors and symbols
	// counted in UTF-16 units all the same.
	VJSONImporter(const char* inUTF8, size_t inLength, uint32 inOptions);
	~VJSONImporter() override;

	VJSONImporter(const VJSONImporter&) = delete;
	VJSONImporter& operator=(const VJSONImporter&) = delete;

	// One value from the current position; 0 or the error (550 last).
	VError Parse(VJSONValue& outValue);
	static VError ParseString(const VString& inText, VJSONValue& outValue, uint32 inOptions);
	static VError ParseString(const char* inUTF8, size_t inLength, VJSONValue& outValue, uint32 inOptions);
	// The file's whole content as UTF-8 text, its POSIX path naming the
	// source in parse errors. A null file gives undefined and 0; a read
	// error is answered as it stands, without parsing.
	static VError ParseFile(IFile* inFile, VJSONValue& outValue, uint32 inOptions);
	// An object text straight into the bag (built with the bags): members
	// become typed attributes, objects child bags, arrays runs of child bags.
	VError JSONObjectToBag(VValueBag& ioBag);

	// The tokenizer, with and without the token's text.
	JsonToken GetNextJSONToken(VString& outText, bool* outQuoted, VError* outError);
	JsonToken GetNextJSONToken(VError* outError);

	// Where each name and element stood (option 8), not retained; null
	// without the option.
	VJSONObject* GetPathsLines() const { return fSymbols; }

	static const VString sNameOfThePropertyWithPathsAndLines;
	static const VString sLine;
	static const VString sOffset;
	static const VString sFakeArrayElement;

private:
	// A token: its text lies in the source text when it needed no decoding
	// (UTF-16 only), else in fScratch (valid until the next token). A
	// string value read from UTF-8 without escapes may be left as its run
	// of bytes (fRun, only when fRunsLeftRaw asks), decoded by its taker.
	struct Token {
		JsonToken fKind = jsonNone;
		bool fQuoted = false;
		const UniChar* fUnits = nullptr;
		VIndex fLength = 0;
		const uint8* fRun = nullptr;
		VIndex fRunLength = 0;
	};
	// Saves the current path and puts it back when it ends.
	class StPathUpdater {
	public:
		explicit StPathUpdater(VJSONImporter& inImporter);
		~StPathUpdater();

	private:
		VJSONImporter& fImporter;
		VIndex fLength;
	};

	JsonToken _NextToken(Token& outToken, VError* outError)
	{
		return fBytes != nullptr ? _NextTokenIn(fBytes, outToken, outError) : _NextTokenIn(fText, outToken, outError);
	}
	// The tokenizer over the source's units, UTF-16 or UTF-8 bytes.
	template <class Unit>
	JsonToken _NextTokenIn(const Unit* inText, Token& outToken, VError* outError);
	template <class Unit>
	JsonToken _ScanString(const Unit* inText, Token& outToken, VError* outError);
	// Appends the text of the source's units from inFrom to inTo to fScratch.
	void _AppendRun(const UniChar* inText, VIndex inFrom, VIndex inTo)
	{
		fScratch.Append(inText + inFrom, static_cast<size_t>(inTo - inFrom));
	}
	void _AppendRun(const uint8* inText, VIndex inFrom, VIndex inTo);
	// The unit at inPos, for the checks of ASCII characters (the bytes of
	// UTF-8 sequences are all past ASCII).
	unsigned _At(VIndex inPos) const { return fBytes != nullptr ? fBytes[inPos] : fText[inPos]; }
	template <class Unit>
	void _CountLine(const Unit* inText, VIndex inPos)
	{
		unsigned c = inText[inPos];
		if (c == 10 || (c == 13 && (inPos + 1 >= fLength || inText[inPos + 1] != 10))) {
			++fLine;
			fLineStart = inPos + 1;
		}
	}
	// Takes the next token when it is inUnit right at the current place, as
	// most texts write their colons and commas, as the tokenizer would
	// (no blank to skip, no line to count) but without it.
	bool _TakeAdjacent(unsigned inUnit)
	{
		if (fPos >= fLength || _At(fPos) != inUnit)
			return false;
		fTokenStart = fPos++;
		return true;
	}
	// The UTF-16 units of the source from inFrom to inTo.
	VIndex _Units(VIndex inFrom, VIndex inTo) const;
	// The UTF-16 units from the start of the current line to inPos.
	VIndex _Column(VIndex inPos);

	// The token of a member's value or an element: a plain string's bytes
	// may be left raw, to be decoded straight into its buffer.
	JsonToken _NextValueToken(Token& outToken, VError* outError)
	{
		fRunsLeftRaw = fBytes != nullptr && fSymbols == nullptr;
		const JsonToken kind = _NextToken(outToken, outError);
		fRunsLeftRaw = false;
		return kind;
	}
	// Decodes a token's raw run into fScratch, as other tokens are.
	void _DecodeRun(Token& ioToken);
	VError _ParseValue(VJSONValue& outValue);
	// A new empty container for the token ("{" or "["), after the nesting
	// check; the caller stores it, then its contents are read into it, so
	// that each container joins the tree's graph once, while still empty.
	VError _NewContainer(JsonToken inKind, VJSONValue& outValue);
	VError _ParseContents(VJSONContainer* ioContainer);
	// An object parsed whole that carries a tree in the binary form (a
	// string "__PRIVATE_BINARY_OBJECT") is replaced by that tree. Called
	// just after the object's close, which tells whether it may (fClosedMayBeBinary).
	VError _ExpandBinaryObject(VJSONValue& ioValue);
	VError _ParseObject(VJSONObject* ioObject);
	VError _ParseArray(VJSONArray* ioArray);
	// Stores the members (elements) read since inBase into the container,
	// in one block sized for them, and drops them from the pending stack.
	// A store that fails sets ioError when it is still 0.
	// inPlain: every name kept once (_InternName), every value this reader
	// made and, for containers, filled: they may then go in one move.
	void _StoreMembers(VJSONObject* ioObject, size_t inBase, bool inPlain, VError& ioError);
	void _StoreElements(VJSONArray* ioArray, size_t inBase, bool inPlain, VError& ioError);
	// The record of an object's entry's name, with the count the entry
	// takes: most often one taken ahead, without more ado. Null for the
	// empty name.
	VJSONPropertyMap::Name* _CountedName(const VString& inName, uint32 inPlace)
	{
		if (inPlace != 0 && fNameCounts[inPlace - 1].fLeft > 0) {
			--fNameCounts[inPlace - 1].fLeft;
			return fNameRecords[inPlace - 1].Get();
		}
		return _CountedNameAhead(inName, inPlace);
	}
	VJSONPropertyMap::Name* _CountedNameAhead(const VString& inName, uint32 inPlace);
	// Gives back the counts taken ahead and not handed out.
	void _SettleNameCounts();
	// A quoted text becomes a date under the date options when it reads as
	// one, unless inMayBeDate is false.
	VError _StringToValue(Token& ioToken, VJSONValue& outValue, const char* inExpected, bool inMayBeDate = true);
	void _SetStringValue(VJSONValue& outValue, const UniChar* inUnits, VIndex inLength);
	// A bare word's bytes as a keyword or a number; false for anything else.
	bool _BareRunToValue(const uint8* inRun, VIndex inLength, VJSONValue& outValue);
	// UTF-8 bytes decoded straight into the string's buffer.
	void _SetStringValue(VJSONValue& outValue, const uint8* inRun, VIndex inLength);
	// Decodes the UTF-8 from inFrom to inTo (a run ending before ASCII or
	// at the text's end) into room for as many units as bytes; answers the
	// end of the units.
	UniChar* _DecodeRun(const uint8* inText, VIndex inFrom, VIndex inTo, UniChar* outUnits) const;
	VError _ObjectToBag(VValueBag& ioBag);
	VError _ArrayToBag(VValueBag& ioBag, const StPackedDictionaryKey& inKey);
	VError _NestedObjectToBag(VValueBag& ioParent, const StPackedDictionaryKey& inKey, bool inMarked);
	VValueSingle* _NewBagScalar(const Token& inToken) const;
	// The name as a string sharing one buffer with every earlier name of the
	// same text, so that an object's keys take no memory of their own: a
	// document repeats its names in every record.
	// ioPrevious: the place of the object's previous name (0 before its
	// first), set to this one's (0 for a name not kept).
	const VString& _InternName(const UniChar* inUnits, VIndex inLength, uint32& ioPrevious);
	const VString& _InternNameHashed(const UniChar* inUnits, VIndex inLength);
	// Keeps a new name, with its record and counts (not in the index).
	VString& _KeepName(const UniChar* inUnits, VIndex inLength);
	// Makes the index of the names kept once they are too many to compare
	// one by one, or doubles it.
	void _GrowNameIndex();
	static constexpr size_t kNamesScanned = 32;
	void _RecordSymbol(VIndex inOffset);
	void SetPathLineForEncompasingObject();
	VStorageLocker* _SharedLocker();
	// The class of the objects read.
	VJSONClass* _ObjectClass();
	// The name blocks the thread's last reading left, taken for this one and
	// given back at its end.
	struct NameBlocks;
	static NameBlocks* _ThreadNameBlocks();
	void _TakeThreadNames();
	void _GiveThreadNames();
	bool fTookThreadNames = false;

	static VString _TokenToString(JsonToken inKind);
	static VString _TokenText(const Token& inToken);
	// The first non-blank character from the token start, or empty text.
	VString _GetStartTokenFirstChar() const;

	VError _ThrowErrorMalformed();
	VError _ThrowErrorInvalidToken(const VString& inFound, const char* inExpected);
	VError _ThrowErrorUnterminated();
	VError _ThrowErrorExtraComma(const char* inToken);

	VString fSource;
	const UniChar* fText = nullptr;
	const uint8* fBytes = nullptr;
	uint32 fOptions;
	VIndex fLength;
	VIndex fPos = 0;
	VIndex fTokenStart = 0;
	VString fSourceName;
	uint32 fDepth = 0;
	// Below this frame address, each container measures the free stack
	// (JSONStackFloor); all of them outside a reading's Parse.
	uintptr_t fStackFloor = UINTPTR_MAX;
	// The stamps and string tags of the values read, drawn from the
	// process's counters many at a time.
	uint32 _NewStamp()
	{
		if (fStampsLeft == 0 || fNextStamp == 0)
			_DrawStamps();
		--fStampsLeft;
		return fNextStamp++;
	}
	void _DrawStamps();
	uint32 _NextStringTag()
	{
		if (fTagsLeft == 0) {
			fNextTag = VJSONValue::_DrawStringTags(kDrawnAtOnce);
			fTagsLeft = kDrawnAtOnce;
		}
		--fTagsLeft;
		return fNextTag++;
	}
	static constexpr uint32 kDrawnAtOnce = 256;
	uint32 fNextStamp = 0;
	uint32 fStampsLeft = 0;
	uint32 fNextTag = 0;
	uint32 fTagsLeft = 0;
	bool fRunsLeftRaw = false;
	// Whether the object closed last had a member of a binary object's name.
	bool fClosedMayBeBinary = false;
	VString fPath;
	VJSONObject* fSymbols = nullptr;
	// The characters of every path recorded so far: paths grow with the
	// nesting, so deep text would otherwise record the square of its size.
	uint64 fSymbolChars = 0;
	int32 fLine = 1;
	VIndex fLineStart = 0;
	// The last column counted in UTF-8 text, so that the columns of one long
	// line are counted once: its line start, place and units.
	VIndex fColumnLineStart = -1;
	VIndex fColumnPos = 0;
	VIndex fColumnUnits = 0;
	VRefPtr<VStorageLocker> fLocker;
	VJSONClass* fObjectClass = nullptr;
	bool fObjectClassResolved = false;
	// Where the containers and strings of the tree are carved; the tree
	// keeps the slabs it uses after the reader goes.
	std::unique_ptr<VJSONParseStore> fStore;
	bool fNonAmbiguousDates;
	// The decoded text of the current token, grown as needed, never filled
	// ahead of what is written into it.
	class Scratch {
	public:
		Scratch() = default;
		Scratch(const Scratch&) = delete;
		Scratch& operator=(const Scratch&) = delete;

		void clear() { fSize = 0; }
		size_t size() const { return fSize; }
		const UniChar* data() const { return fUnits; }
		void push_back(UniChar inUnit)
		{
			*Room(1) = inUnit;
			++fSize;
		}
		void Append(const UniChar* inUnits, size_t inCount)
		{
			std::memcpy(Room(inCount), inUnits, inCount * sizeof(UniChar));
			fSize += inCount;
		}
		// Room for inCount more units past the text; Grow counts those written.
		UniChar* Room(size_t inCount)
		{
			if (inCount > fCapacity - fSize)
				_Reserve(fSize + inCount);
			return fUnits + fSize;
		}
		void Grow(size_t inCount) { fSize += inCount; }

	private:
		void _Reserve(size_t inCount);

		UniChar fInline[64];
		UniChar* fUnits = fInline;
		std::unique_ptr<UniChar[]> fHeap;
		size_t fSize = 0;
		size_t fCapacity = 64;
	};
	Scratch fScratch;
	// What the open containers have read so far, innermost last: each is
	// filled at its close, sized once, instead of regrown member by member.
	// The members wait in their final form, so that a plain container takes
	// them in one copy. fUnfilled: the places in the stacks of containers
	// this reader did not fill itself (a binary object's tree), which are
	// stored one by one.
	VJSONPendingStack<VJSONPropertyMap::Entry> fPendingMembers;
	VJSONPendingStack<VJSONValue> fPendingElements;
	std::vector<size_t> fUnfilledMembers;
	std::vector<size_t> fUnfilledElements;
	// The names kept, and an open-addressed index of them (linear probing, a
	// power of two at least twice their count; 0 empty, else 1 + the
	// name's place): one block each, a name costing only its own buffer.
	struct NameCell {
		uint32 fPlace = 0;
		uint32 fHash = 0;
	};
	std::vector<VString> fNames;
	// By place too, each name's record, which the objects' entries share
	// (null for the empty name).
	std::vector<VRefPtr<VJSONPropertyMap::Name>> fNameRecords;
	// By place, the counts on the name's record taken ahead for the
	// objects' entries and not handed out yet, so that an entry takes its
	// name without an atomic operation; taken four, then eight and so on,
	// so that a name met once or twice costs no more than its counts. Those
	// left are given back at the end of the reading.
	struct NameCounts {
		int32 fLeft = 0;
		int32 fNext = 1;
		bool fShared = false;
		// The name of a binary object's text.
		bool fBinaryText = false;
	};
	std::vector<NameCounts> fNameCounts;
	std::vector<NameCell> fNameIndex;
	// By place (0: an object's start), the place of the name that followed
	// it last, 0 for none yet.
	std::vector<uint32> fSuccessors;
	VString fLongName;
};

} // namespace qirn

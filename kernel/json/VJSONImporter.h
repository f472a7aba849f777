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
	// The same on a file's whole content read by the caller (through a
	// descriptor it checked, say), inSourceName naming it in parse errors.
	static VError ParseFileContent(const char* inBytes, VSize inSize, const VString& inSourceName, VJSONValue& outValue,
								   uint32 inOptions);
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
	// The same, a quoted text of UTF-8 read straight when it starts right at
	// the current place, as most names and values do.
	JsonToken _NextTokenQuoted(Token& outToken, VError* outError);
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
		const JsonToken kind = _NextTokenQuoted(outToken, outError);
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
	// inHolder: the place of the name of the member holding the container,
	// or of the array holding it (0 for none or a name not kept).
	VError _ParseContents(VJSONContainer* ioContainer, uint32 inHolder = 0);
	// An object parsed whole that carries a tree in the binary form (a
	// string "__PRIVATE_BINARY_OBJECT") is replaced by that tree. Called
	// just after the object's close, which tells whether it may (fClosedMayBeBinary).
	VError _ExpandBinaryObject(VJSONValue& ioValue);
	VError _ParseObject(VJSONObject* ioObject, uint32 inHolder);
	VError _ParseArray(VJSONArray* ioArray, uint32 inHolder);
	// Stores the members (elements) read since inBase into the container,
	// in one block sized for them, and drops them from the pending stack.
	// A store that fails sets ioError when it is still 0.
	// inPlain: every name kept once (_InternName) and named once in the
	// object, every value this reader made and, for containers, filled:
	// they may then go in one move.
	void _StoreMembers(VJSONObject* ioObject, size_t inBase, bool inPlain, VError& ioError);
	void _StoreElements(VJSONArray* ioArray, size_t inBase, bool inPlain, VError& ioError);
	// The record of an object's entry's name, with the count the entry
	// takes: most often one taken ahead, without more ado. Null for the
	// empty name.
	// inPlace 0: the name not kept, in fLongName.
	VJSONPropertyMap::Name* _CountedName(uint32 inPlace)
	{
		if (inPlace != 0 && fNameCounts[inPlace - 1].fLeft > 1) {
			--fNameCounts[inPlace - 1].fLeft;
			return fNameRecords[inPlace - 1];
		}
		return _CountedNameAhead(inPlace);
	}
	VJSONPropertyMap::Name* _CountedNameAhead(uint32 inPlace);
	// Gives back the counts taken ahead and not handed out, all of them
	// (the records may go then) or all but the one that keeps each record.
	void _SettleNameCounts(bool inAll);
	// Set by the readings that parse once and go: the counts are then
	// settled once, when the reader goes.
	bool fParsesOnce = false;
	// A quoted text becomes a date under the date options when it reads as
	// one, unless inMayBeDate is false.
	VError _StringToValue(Token& ioToken, VJSONValue& outValue, const char* inExpected, bool inMayBeDate = true);
	void _SetStringValue(VJSONValue& outValue, const UniChar* inUnits, VIndex inLength);
	// A bare word's bytes as a keyword or a number; false for anything else.
	bool _BareRunToValue(const uint8* inRun, VIndex inLength, VJSONValue& outValue);
	// UTF-8 bytes decoded straight into the string's buffer.
	void _SetStringValue(VJSONValue& outValue, const uint8* inRun, VIndex inLength);
	// Decodes the UTF-8 from inFrom to inTo (a run ending before ASCII or
	// at the text's end) into room for kDecodeSpare units more than it has
	// bytes, which it may write into; answers the end of the units.
	static constexpr VIndex kDecodeSpare = 16;
	UniChar* _DecodeRun(const uint8* inText, VIndex inFrom, VIndex inTo, UniChar* outUnits) const;
	VError _ObjectToBag(VValueBag& ioBag);
	VValueSingle* _NewBagScalar(const Token& inToken) const;
	// The name kept once with one record for every object of the text that
	// names it, so that an object's keys take no memory of their own: a
	// document repeats its names in every record.
	// Answers its place (0 for a name not kept, left in fLongName).
	// inAfter: where the name stands (_Guess), which tells the name tried first.
	// inBytes: the name's UTF-8 bytes when read without an escape, or null.
	uint32 _InternName(const UniChar* inUnits, VIndex inLength, const uint8* inBytes, VIndex inByteLength,
					   uint64 inAfter, bool inNew);
	// The place of a kept name, or 0 (the name then in fLongName).
	// inNew: the name is known not to be kept yet.
	uint32 _InternNameHashed(const UniChar* inUnits, VIndex inLength, bool inNew = false);
	// A name read from UTF-8 without an escape, found by its bytes among
	// those kept with theirs, without decoding it: the name that followed
	// the previous one last time, then, for a document of few names, each
	// in turn. 0 when not found so; outNew then tells whether every kept
	// name was compared, and the name is thus new.
	uint32 _InternNameBytes(const uint8* inBytes, VIndex inLength, uint64 inAfter, bool& outNew);
	// Where a name stands: first in an object held under the name at
	// inHolder, or after the name at inPrevious (0: one not kept).
	static uint64 _After(bool inFirst, uint32 inPrevious, uint32 inHolder)
	{
		return inFirst ? (uint64(1) << 32) | inHolder : inPrevious;
	}
	// The place of the name met there last time (records repeat their names
	// in the same order, and objects held under the same name begin alike),
	// or null where no guess is kept.
	uint32* _Guess(uint64 inAfter)
	{
		if ((inAfter >> 32) != 0)
			return &fOpeners[static_cast<uint32>(inAfter)];
		return inAfter != 0 ? &fSuccessors[inAfter] : nullptr;
	}
	// Keeps a new name, with its record and counts (not in the index); its place.
	uint32 _KeepName(const UniChar* inUnits, VIndex inLength);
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
	// Uses of the class taken ahead for the objects, as the names' counts
	// are, given back when the reader goes.
	int32 fClassUsesLeft = 0;
	// The objects read so far, each one's serial.
	uint32 fObjectSerial = 0;
	int32 fClassUsesNext = 16;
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
	// A kept name: its text in its record's buffer, and the UTF-8 bytes of
	// the source it was read from without an escape (null otherwise; the
	// source outlives the reading).
	struct KeptName {
		const UniChar* fUnits = nullptr;
		VIndex fLength = 0;
		const uint8* fBytes = nullptr;
		VIndex fByteLength = 0;
	};
	std::vector<KeptName> fNames;
	// The kept names without their bytes, and a bit (NameBytesBit) for
	// each one with them: a name whose bit is clear is new.
	size_t fNamesWithoutBytes = 0;
	uint64 fNameBytesBits[4] = {};
	// By place too, each name's record, which the objects' entries share
	// (null for the empty name), which holds the name's text.
	std::vector<VJSONPropertyMap::Name*> fNameRecords;
	// By place, the counts the reader holds on the name's record: one that
	// keeps the record while the reader lasts, and those taken ahead for
	// the objects' entries, so that an entry takes its name without an
	// atomic operation: the record is born with four, then eight more are
	// taken and so on. They are given back when the reading ends.
	static constexpr int32 kFirstCountsAhead = 4;
	struct NameCounts {
		int32 fLeft = 1 + kFirstCountsAhead;
		int32 fNext = 2 * kFirstCountsAhead;
		bool fShared = false;
		// The name of a binary object's text.
		bool fBinaryText = false;
		// The serial of the last object that named it (_ParseObject).
		uint32 fLastObject = 0;
	};
	std::vector<NameCounts> fNameCounts;
	std::vector<NameCell> fNameIndex;
	// By place (0 unused), the place of the name that followed it last, 0
	// for none yet; and the place of the first name of the object held under
	// it last (0: objects held under no kept name).
	std::vector<uint32> fSuccessors;
	std::vector<uint32> fOpeners;
	VString fLongName;
};

} // namespace qirn

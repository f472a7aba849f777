// The text converters of every character set the kernel lists. The first
// input byte picks the set, the second the room given to a decoding in
// small pieces; the rest is decoded, encoded back and decoded again. What
// must hold: no more bytes are consumed than given, a decoding in pieces
// gives the same text as one in a single run (for a set with shift states,
// in counted runs that resume in the shift in force), and text read from the
// set that its writer can write (nothing replaced by U+FFFD, no character
// the writer lacks) encodes to bytes that decode to it again.
#include "FuzzCharSets.h"
#include "FuzzSupport.h"

#include "core/TextUnits.h"
#include "core/VMemoryBuffer.h"
#include "core/VString.h"
#include "core/VTextConverter.h"
#include "core/VTextConverters.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace QIRN_FUZZ_LOCAL {

using namespace qirn;
using fuzz::CharSets;

// Whether the set's writer writes the character as itself: a character
// its reader has and its writer lacks (ISO-2022-JP reads the kanji of rows
// JIS X 0208 leaves empty, and half-width katakana, which its writer writes
// as "?" and as full-width ones) does not come back.
bool WritesItself(VFromUnicodeConverter& inFrom, VToUnicodeConverter& inTo, const UniChar* inUnits, VIndex inCount)
{
	VMemoryBuffer<> bytes;
	inFrom.ConvertToBuffer(inUnits, inCount, bytes, 0);
	VString back;
	VSize consumed = 0;
	inTo.ConvertString(bytes.GetDataPtr(), static_cast<VSize>(bytes.GetDataSize()), &consumed, back);
	return back.GetLength() == inCount && std::equal(inUnits, inUnits + inCount, back.GetCPointer());
}

// Text the set's writer can write back as it stands: no U+FFFD from a byte
// that could not be read, no lone surrogate (which no encoding but UTF-16
// carries), no character the writer lacks. What each character gives is
// kept for the run.
bool Writable(CharSet inCharSet, VFromUnicodeConverter& inFrom, VToUnicodeConverter& inTo, const VString& inText)
{
	static std::map<std::pair<CharSet, uint32_t>, bool> sWritten;
	const UniChar* units = inText.GetCPointer();
	const VIndex length = inText.GetLength();
	for (VIndex i = 0; i < length; ++i) {
		VIndex count = 1;
		if (units[i] == 0xFFFD)
			return false;
		if (IsHighSurrogate(units[i]) && i + 1 < length && IsLowSurrogate(units[i + 1]))
			count = 2;
		else if (IsHighSurrogate(units[i]) || IsLowSurrogate(units[i]))
			return false;
		const uint32_t key = count == 2 ? (static_cast<uint32_t>(units[i]) << 16) | units[i + 1] : units[i];
		auto [at, added] = sWritten.try_emplace({inCharSet, key}, false);
		if (added)
			at->second = WritesItself(inFrom, inTo, units + i, count);
		if (!at->second)
			return false;
		i += count - 1;
	}
	return true;
}

struct StConverters {
	explicit StConverters(CharSet inCharSet)
		: fTo(VTextConverters::Get()->RetainToUnicodeConverter(inCharSet)),
		  fFrom(VTextConverters::Get()->RetainFromUnicodeConverter(inCharSet))
	{
	}
	~StConverters()
	{
		if (fTo != nullptr)
			fTo->Release();
		if (fFrom != nullptr)
			fFrom->Release();
	}
	StConverters(const StConverters&) = delete;
	StConverters& operator=(const StConverters&) = delete;

	VToUnicodeConverter* fTo;
	VFromUnicodeConverter* fFrom;
};

// A set with shift states, decoded a few units at a time as a stream reads
// a count of characters: each run resumes from where the last one cut, in
// the shift in force there. Together the runs give the text decoded whole,
// or a beginning of it when the end cuts a character.
void CheckCountedPieces(VToUnicodeConverter& inTo, const uint8_t* inBytes, VSize inCount, VIndex inPieceRoom,
						const VString& inWhole)
{
	std::string source(reinterpret_cast<const char*>(inBytes), inCount);
	VString pieces;
	VIndex skip = 0;
	// Each run takes at least one unit or a byte, or ends.
	for (size_t runs = 0; runs <= 2 * inCount + 2; ++runs) {
		VSize cut = 0;
		std::string prefix;
		VIndex resumeSkip = 0;
		const VIndex before = pieces.GetLength();
		const auto result =
			inTo.ConvertCounted(source.data(), source.size(), true, skip, inPieceRoom, pieces, cut, prefix, resumeSkip);
		QIRN_FUZZ_CHECK(cut <= source.size());
		QIRN_FUZZ_CHECK(pieces.GetLength() - before <= inPieceRoom + 1);
		if (result != VToUnicodeConverter::ECountedText::kDone)
			break;
		std::string next = prefix + source.substr(cut);
		if (pieces.GetLength() == before && next == source && resumeSkip == skip)
			break;
		source.swap(next);
		skip = resumeSkip;
	}
	QIRN_FUZZ_CHECK(inWhole.BeginsWithRawString(pieces));
}

std::u16string WithoutReplacements(const VString& inText)
{
	std::u16string units(reinterpret_cast<const char16_t*>(inText.GetCPointer()),
						 static_cast<size_t>(inText.GetLength()));
	std::erase(units, u'\uFFFD');
	return units;
}

void CheckFedInPieces(VToUnicodeConverter& inTo, const uint8_t* inBytes, VSize inCount, VSize inPiece,
					  const VString& inWhole)
{
	std::string pending;
	VString pieces;
	std::vector<UniChar> room;
	for (VSize at = 0; at < inCount; at += inPiece) {
		pending.append(reinterpret_cast<const char*>(inBytes) + at, std::min(inPiece, inCount - at));
		while (!pending.empty()) {
			room.resize(pending.size() + 1);
			VSize used = 0;
			VIndex produced = 0;
			const bool ok = inTo.Convert(pending.data(), pending.size(), &used, room.data(),
										 static_cast<VIndex>(room.size()), &produced);
			QIRN_FUZZ_CHECK(ok || (used == 0 && produced == 0));
			QIRN_FUZZ_CHECK(used <= pending.size() && produced >= 0 && produced <= static_cast<VIndex>(room.size()));
			pieces.AppendUniChars(room.data(), produced);
			pending.erase(0, used);
			if (used == 0)
				break;
		}
	}
	VSize used = 0;
	inTo.ConvertString(pending.data(), pending.size(), &used, pieces);
	// One run refuses an escape straight after another one (a U+FFFD); a
	// call that ends between the two cannot tell, and the next one starts
	// with an escape as a text may. Else the texts are the same.
	QIRN_FUZZ_CHECK(WithoutReplacements(pieces) == WithoutReplacements(inWhole));
	QIRN_FUZZ_CHECK(pieces.GetLength() <= inWhole.GetLength());
}

int FuzzInitialize(int*, char***)
{
	fuzz::StartKernel();
	// The registry and its shared converters live for the whole run.
	CharSets();
	return 0;
}

int FuzzOneInput(const uint8_t* inData, size_t inSize)
{
	fuzz::StartKernel();
	if (inSize < 2 || CharSets().empty())
		return 0;
	fuzz::StFuzzInput input;
	const CharSet charSet = CharSets()[inData[0] % CharSets().size()];
	const VIndex pieceRoom = 2 + inData[1] % 15;
	const uint8_t* bytes = inData + 2;
	const VSize count = inSize - 2;

	StConverters converters(charSet);
	QIRN_FUZZ_CHECK(converters.fTo != nullptr && converters.fFrom != nullptr);
	if (!converters.fTo->IsValid() || !converters.fFrom->IsValid())
		return 0;

	VString text;
	VSize consumed = 0;
	converters.fTo->ConvertString(bytes, count, &consumed, text);
	QIRN_FUZZ_CHECK(consumed <= count);

	// In pieces of a few units, each from where the last stopped.
	if (!converters.fTo->IsStateful()) {
		VString pieces;
		VSize at = 0;
		std::vector<UniChar> room(static_cast<size_t>(pieceRoom));
		while (at < consumed) {
			VSize used = 0;
			VIndex produced = 0;
			converters.fTo->Convert(bytes + at, count - at, &used, room.data(), pieceRoom, &produced);
			QIRN_FUZZ_CHECK(used <= count - at);
			QIRN_FUZZ_CHECK(produced >= 0 && produced <= pieceRoom);
			pieces.AppendUniChars(room.data(), produced);
			if (used == 0)
				break;
			at += used;
		}
		if (at >= consumed)
			QIRN_FUZZ_CHECK(pieces.EqualToStringRaw(text));
		else
			QIRN_FUZZ_CHECK(text.BeginsWithRawString(pieces));
	} else {
		// Bytes that come in pieces, what a call leaves put before the next
		// piece, with room to spare: a call stops only where the set is in
		// its initial state, so the pieces read as the whole text (what the
		// last call leaves, a shift the text leaves open, is read whole).
		CheckFedInPieces(*converters.fTo, bytes, count, static_cast<VSize>(pieceRoom), text);
		// With little room, each call still stays inside it.
		std::vector<UniChar> room(static_cast<size_t>(pieceRoom));
		for (VSize at = 0; at < count;) {
			VSize used = 0;
			VIndex produced = 0;
			converters.fTo->Convert(bytes + at, count - at, &used, room.data(), pieceRoom, &produced);
			QIRN_FUZZ_CHECK(used <= count - at);
			QIRN_FUZZ_CHECK(produced >= 0 && produced <= pieceRoom);
			if (used == 0)
				break;
			at += used;
		}
		if (!fuzz::Skipped("counted-stateful"))
			CheckCountedPieces(*converters.fTo, bytes, count, pieceRoom, text);
	}

	VMemoryBuffer<> encoded;
	converters.fFrom->ConvertToBuffer(text.GetCPointer(), text.GetLength(), encoded, 0);
	VString again;
	VSize consumedAgain = 0;
	converters.fTo->ConvertString(encoded.GetDataPtr(), static_cast<VSize>(encoded.GetDataSize()), &consumedAgain,
								  again);
	QIRN_FUZZ_CHECK(consumedAgain <= static_cast<VSize>(encoded.GetDataSize()));
	if (Writable(charSet, *converters.fFrom, *converters.fTo, text)) {
		QIRN_FUZZ_CHECK(consumedAgain == static_cast<VSize>(encoded.GetDataSize()));
		QIRN_FUZZ_CHECK(again.EqualToStringRaw(text));
	}
	return 0;
}

} // namespace QIRN_FUZZ_LOCAL

QIRN_FUZZ_ENTRY_INITIALIZE(FuzzInitialize);
QIRN_FUZZ_ENTRY_ONE_INPUT(FuzzOneInput);

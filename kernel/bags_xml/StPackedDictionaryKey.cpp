/*
 * Builds dictionary keys from C strings, byte ranges, VString and wchar_t text. Each constructor
 * starts from the empty usable key, then either points at the caller's bytes or fills a buffer of
 * its own, and _SetBytes records the bytes, length, KeyIndexHash and whether the length fits
 * kMaxLength. Any failed allocation or conversion goes through _SetUnusable, which frees the
 * buffer and leaves an empty key that Equal never matches. Copies duplicate an owned buffer and
 * share a borrowed one; moves take the buffer and reset the source to the empty key.
 */
#include "bags_xml/StPackedDictionaryKey.h"

#include "bags_xml/KeyIndexHash.h"
#include "core/VString.h"
#include "core/VTextConverter_UTF8.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <utility>

namespace qirn {

namespace {

// A converted name needs room for its longest form and a terminator.
constexpr size_t kConvertedBufferSize = StPackedDictionaryKey::kMaxLength + 1;

char* NewBuffer(size_t inSize)
{
	// Null on failure rather than an exception; every caller turns null into an unusable key.
	return new (std::nothrow) char[inSize];
}

} // namespace

StPackedDictionaryKey::StPackedDictionaryKey()
	: fKey(""), fLength(0), fOwned(nullptr), fHash(0), fUsable(true), fHashed(true)
{
}

StPackedDictionaryKey::StPackedDictionaryKey(const char* inUTF8CString) : StPackedDictionaryKey()
{
	// The bytes are borrowed, not copied, so an over-long literal is kept but marked unusable by
	// _SetBytes; a null pointer leaves the empty usable key.
	if (inUTF8CString != nullptr)
		_SetBytes(inUTF8CString, std::strlen(inUTF8CString), nullptr);
}

StPackedDictionaryKey::StPackedDictionaryKey(const char* inBytes, size_t inLength) : StPackedDictionaryKey()
{
	if (inLength == 0)
		return;
	// A null inBytes with a nonzero length skips the allocation and so also ends unusable.
	char* owned = inBytes != nullptr ? NewBuffer(inLength + 1) : nullptr;
	if (owned == nullptr) {
		_SetUnusable();
		return;
	}
	// The byte after the key is the caller's business: reading it could
	// leave the caller's block, so the copy ends with its own terminator.
	std::memcpy(owned, inBytes, inLength);
	owned[inLength] = 0;
	_SetBytes(owned, inLength, owned);
}

StPackedDictionaryKey::StPackedDictionaryKey(const VString& inName) : StPackedDictionaryKey()
{
	if (inName.IsEmpty())
		return;
	// Output is capped at kMaxLength bytes; the extra byte holds the terminator.
	char* owned = NewBuffer(kConvertedBufferSize);
	if (owned == nullptr) {
		_SetUnusable();
		return;
	}
	VFromUnicodeConverter_UTF8 converter;
	VIndex consumed = 0;
	VSize produced = 0;
	bool done = converter.Convert(inName.GetCPointer(), inName.GetLength(), &consumed, owned, kMaxLength, &produced);
	// A false result or fewer units consumed than given means the name did not convert whole, so
	// the key becomes unusable instead of matching a truncated name.
	if (!done || consumed != inName.GetLength() || produced > kMaxLength) {
		delete[] owned;
		_SetUnusable();
		return;
	}
	owned[produced] = 0;
	_SetBytes(owned, produced, owned);
}

StPackedDictionaryKey::StPackedDictionaryKey(const wchar_t* inName) : StPackedDictionaryKey()
{
	size_t length = inName != nullptr ? std::wcslen(inName) : 0;
	if (length == 0)
		return;
	char* owned = NewBuffer(kConvertedBufferSize);
	// The wide length must fit a VIndex for the converter; the buffer is deleted here in case it
	// was allocated before the length check failed.
	if (owned == nullptr || length > static_cast<size_t>(VString::kMaxLength)) {
		delete[] owned;
		_SetUnusable();
		return;
	}
	VFromUnicodeConverter_UTF8 converter;
	VIndex consumed = 0;
	VSize produced = 0;
	bool done = converter.ConvertFrom_wchar(inName, static_cast<VIndex>(length), &consumed, owned, kMaxLength,
											&produced);
	if (!done || consumed != static_cast<VIndex>(length) || produced > kMaxLength) {
		delete[] owned;
		_SetUnusable();
		return;
	}
	owned[produced] = 0;
	_SetBytes(owned, produced, owned);
}

StPackedDictionaryKey::StPackedDictionaryKey(const StPackedDictionaryKey& inOther) : StPackedDictionaryKey()
{
	_CopyFrom(inOther);
}

// Taking fOwned leaves exactly one key to free it; the source becomes the default empty usable
// key.
StPackedDictionaryKey::StPackedDictionaryKey(StPackedDictionaryKey&& inOther) noexcept
	: fKey(inOther.fKey), fLength(inOther.fLength), fOwned(std::exchange(inOther.fOwned, nullptr)),
	  fHash(inOther.fHash), fUsable(inOther.fUsable), fHashed(inOther.fHashed)
{
	inOther.fKey = "";
	inOther.fLength = 0;
	inOther.fHash = 0;
	inOther.fUsable = true;
	inOther.fHashed = true;
}

StPackedDictionaryKey StPackedDictionaryKey::NoCopy(const char* inBytes, size_t inLength)
{
	StPackedDictionaryKey key;
	// No hash now (inHash false): GetHash computes it when asked.
	if (inBytes != nullptr && inLength != 0)
		key._SetBytes(inBytes, inLength, nullptr, false);
	return key;
}

StPackedDictionaryKey& StPackedDictionaryKey::operator=(const StPackedDictionaryKey& inOther)
{
	// Without this check, _Free would delete the very buffer _CopyFrom is about to copy.
	if (this != &inOther) {
		_Free();
		_CopyFrom(inOther);
	}
	return *this;
}

StPackedDictionaryKey& StPackedDictionaryKey::operator=(StPackedDictionaryKey&& inOther) noexcept
{
	if (this != &inOther) {
		_Free();
		fKey = std::exchange(inOther.fKey, "");
		fLength = std::exchange(inOther.fLength, 0);
		fOwned = std::exchange(inOther.fOwned, nullptr);
		fHash = std::exchange(inOther.fHash, 0);
		fUsable = std::exchange(inOther.fUsable, true);
		fHashed = std::exchange(inOther.fHashed, true);
	}
	return *this;
}

StPackedDictionaryKey::~StPackedDictionaryKey()
{
	_Free();
}

bool StPackedDictionaryKey::Equal(const char* inBytes, size_t inLength) const
{
	// fUsable is tested first, so an unusable key matches nothing, not even an empty name against
	// its empty fKey.
	return fUsable && inLength == fLength && std::memcmp(inBytes, fKey, fLength) == 0;
}

uint32 StPackedDictionaryKey::GetHashCode(const char* inBytes, size_t inLength)
{
	const uint8* bytes = reinterpret_cast<const uint8*>(inBytes);
	// Example, "abc": hash starts at 3, then 3*257+97 = 868, 868*257+98 = 223174, 223174*257+99 =
	// 57355817.
	uint32 hash = static_cast<uint32>(inLength);
	// From 17 bytes on only the first and last eight are read, so names differing only in between
	// share a hash.
	if (inLength >= 17) {
		// Long names mostly differ at their ends (common prefixes, numbered
		// suffixes): their first and last eight bytes stand for them.
		for (size_t i = 0; i < 8; ++i)
			hash = hash * 257 + bytes[i];
		for (size_t i = inLength - 8; i < inLength; ++i)
			hash = hash * 257 + bytes[i];
	} else {
		for (size_t i = 0; i < inLength; ++i)
			hash = hash * 257 + bytes[i];
	}
	return hash;
}

void StPackedDictionaryKey::_CopyFrom(const StPackedDictionaryKey& inOther)
{
	fUsable = inOther.fUsable;
	fLength = inOther.fLength;
	fHash = inOther.fHash;
	fHashed = inOther.fHashed;
	// Borrowed bytes are shared; fOwned is already null because callers free or start empty first.
	if (inOther.fOwned == nullptr) {
		fKey = inOther.fKey;
		return;
	}
	char* owned = NewBuffer(inOther.fLength + 1);
	if (owned == nullptr) {
		_SetUnusable();
		return;
	}
	// Copies the terminator too, hence fLength + 1.
	std::memcpy(owned, inOther.fOwned, inOther.fLength + 1);
	fOwned = owned;
	fKey = owned;
}

void StPackedDictionaryKey::_Free()
{
	delete[] fOwned;
	fOwned = nullptr;
}

void StPackedDictionaryKey::_SetUnusable()
{
	_Free();
	fKey = "";
	fLength = 0;
	fHash = 0;
	fUsable = false;
	// Marked hashed with hash 0 so GetHash does not hash the empty string.
	fHashed = true;
}

void StPackedDictionaryKey::_SetBytes(const char* inBytes, size_t inLength, char* inOwned, bool inHash)
{
	fKey = inBytes;
	fLength = inLength;
	fOwned = inOwned;
	fHash = inHash ? KeyIndexHash(inBytes, inLength) : 0;
	fHashed = inHash;
	// The hash is computed even for an over-long key; only fUsable records that it is too long,
	// e.g. 256 bytes.
	fUsable = inLength <= kMaxLength;
}

} // namespace qirn

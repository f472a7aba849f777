#pragma once

#include "core/VObject.h"
#include "core/VRefPtr.h"
#include "core/VString.h"
#include "json/VJSONValue.h"

#include <vector>

namespace qirn {

class VJSONArray;
class VJSONContainer;
class VJSONObject;
class VJSONStamp;

// The data end before the value does (a tag, a length, a text, a count, a
// member name or a signature block runs past the end).
constexpr VError VE_JSON_BINARY_CUT_SHORT = MAKE_VERROR(kCOMPONENT_SIGNATURE_KERNEL, 200);

// Reads one JSON tree written by VJSONBinaryWriter. The data are untrusted:
// every count, length and size is checked against the bytes left before
// anything is allocated or copied, the nesting is bounded by the stack, and
// references are JSON Pointers resolved inside the tree being read (never a
// file, never URL-decoded). A reference that designates no container already
// read stays as its {"$ref": pointer} object. Objects with a signature block
// get their native implementation from VJSONObjectFactory or their class from
// the process's class store.
class VJSONBinaryImporter : public VObject {
public:
	// The bytes are not copied and must outlive the importer. Every object
	// and array made gets the stamp, when one is given.
	VJSONBinaryImporter(const void* inData, size_t inSize, VJSONStamp* inStamp = nullptr);
	~VJSONBinaryImporter() override;

	VJSONBinaryImporter(const VJSONBinaryImporter&) = delete;
	VJSONBinaryImporter& operator=(const VJSONBinaryImporter&) = delete;

	// Reads one value. No data at all (a null pointer) reads as undefined.
	// Errors: 200 (cut short, or references that expand the tree past 64
	// values per byte read: the value is then undefined), 108 (nested deeper
	// than the stack allows), 100 (memory). The containers built before any
	// other error stay in the value.
	VError GetValue(VJSONValue& outValue);

	// The property under which JSON text carries a tree in the binary form,
	// Base64-encoded: "__PRIVATE_BINARY_OBJECT".
	static const VString& GetTextPropertyName();
	// Decodes such a text and reads its tree. A text that is not Base64
	// reads as no data: error 200.
	static VError ReadBase64(const VString& inText, VJSONValue& outValue);

	// Where the next value starts, counted from the data's start.
	size_t GetPosition() const { return static_cast<size_t>(fPos - fStart); }

private:
	// The tag and payload; a new container is empty and outHasContents set,
	// with the element count an array's contents are to be read for.
	VError _GetValue(VJSONValue& outValue, bool* outHasContents, uint32* outCount);
	// The members or elements of a container just read, into the container
	// itself: references among them may point at it already.
	VError _GetValueContents(const VJSONValue& inValue, uint32 inCount);
	VError _GetObjectContents(VJSONObject* ioObject);
	// The array grows as its elements are read: its count only bounds them,
	// so that a count taken at its word costs nothing before the bytes
	// behind it do.
	VError _GetArrayContents(VJSONArray* ioArray, uint32 inCount);
	VError _ReadSignatureBlock(VJSONObject* ioObject);
	void _CreateObjectWithClass(VJSONObject* ioObject, const unsigned char* inPayload, size_t inSize);
	// The container a pointer designates in the tree read so far, or an
	// undefined value.
	VJSONValue _Resolve(const UniChar* inUnits, size_t inLength) const;
	// Whether the tree, each container counted as often as references reach
	// it, stays within a fixed multiple of the bytes read: a few kilobytes of
	// references to references must not stand for a tree of billions.
	bool _ExpandsWithinBounds(const VJSONValue& inRoot) const;
	static constexpr uint64 kMaxVisitsPerByte = 64;
	static constexpr uint64 kMinVisitsAllowed = 65536;
	// As each container's contents end: at least how many values it expands
	// to (what it refers to counted as known so far), kept for the
	// references to it that follow. False when that alone passes the bound
	// the whole data would allow: the tree is refused without reading on.
	bool _SizeWithinBounds(const VJSONContainer* inContainer);
	// What the tree read so far may expand to.
	uint64 _Bound() const { return kMaxVisitsPerByte * static_cast<uint64>(GetPosition()) + kMinVisitsAllowed; }
	void _Stamp(VJSONValue& ioValue) const;
	size_t _Left() const { return static_cast<size_t>(fEnd - fPos); }

	VJSONStamp* fStamp;
	const unsigned char* fPos;
	const unsigned char* fStart;
	const unsigned char* fEnd;
	uint32 fDepth = 0;
	// The root of the tree being read: references resolve inside it.
	VJSONValue fRoot;
	// The sizes _SizeWithinBounds found, by container: open addressing,
	// linear probing, at most half full (a document has containers by the
	// hundred thousand, one lookup for each of their children).
	struct SizeSlot {
		const VJSONContainer* fContainer = nullptr;
		uint64 fSize = 0;
	};
	std::vector<SizeSlot> fSizes;
	size_t fSizeCount = 0;
	const SizeSlot* _FindSize(const VJSONContainer* inContainer) const;
	void _AddSize(const VJSONContainer* inContainer, uint64 inSize);
	bool fExpandsTooFar = false;
	// A container referred to before it ended (a cycle), or one the reader
	// did not make (a native implementation's): the sizes are then only
	// lower bounds, and the tree is walked at the end.
	bool fMetOpen = false;
};

} // namespace qirn

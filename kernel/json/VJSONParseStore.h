#pragma once

#include "core/VKernelTypes.h"
#include "core/VMemToolHooks.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace qirn {

// The memory of one reading of JSON text: the containers it makes and the
// buffers of its strings are carved one after the other from slabs, instead
// of a heap block each, and go back with the slab in one piece.
//
// A slab counts the pieces alive in it and goes when the last one does,
// whichever thread releases it. Slabs are small and counted apart, so that a
// string or a container a caller keeps after the rest of the tree holds its
// own slab only, not the whole document. A piece too large for a slab is
// left to the caller (null), which takes it from the heap as usual. Member
// blocks come through VJSONBlocks, which tells a slab's from the heap's by a
// map of the slabs' addresses.
//
// A string buffer keeps the layout of a shared string buffer (the units, the
// terminating zero, the count after them), its count carrying
// VString::kCount_Store: strings share it without a copy, never write into
// it, and hand it back here with their last count.
class VJSONParseStore {
public:
	static constexpr size_t kSlabSize = 64 * 1024;
	static constexpr size_t kLargestPiece = 4 * 1024;

private:
	struct Slab;

	static Slab* _SlabOf(const void* inPiece)
	{
		return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(inPiece) & ~(uintptr_t(kSlabSize) - 1));
	}
	static void _Poison(void* inPiece, size_t inSize)
	{
		if (__asan_poison_memory_region != nullptr)
			__asan_poison_memory_region(inPiece, (inSize + 7) & ~size_t(7));
	}

public:

	VJSONParseStore() = default;
	// Hands the open slab over to its pieces: it goes with the last of them.
	~VJSONParseStore();

	VJSONParseStore(const VJSONParseStore&) = delete;
	VJSONParseStore& operator=(const VJSONParseStore&) = delete;

	// inSize bytes aligned for inAlign (at most 16), or null when the piece
	// is too large or memory is short. Inline while the open slab has room:
	// a reading carves millions of pieces.
	void* Allocate(size_t inSize, size_t inAlign)
	{
		const uintptr_t size = (inSize + 7) & ~uintptr_t(7);
		const uintptr_t mask = static_cast<uintptr_t>(inAlign < 8 ? 8 : inAlign) - 1;
		const uintptr_t piece = (reinterpret_cast<uintptr_t>(fNext) + mask) & ~mask;
		if (inSize > kLargestPiece || inAlign > 16 || piece + size > reinterpret_cast<uintptr_t>(fEnd))
			return _AllocateInNewSlab(inSize, inAlign);
		fNext = reinterpret_cast<char*>(piece + size);
		++fHandedOut;
		if (__asan_unpoison_memory_region != nullptr)
			__asan_unpoison_memory_region(reinterpret_cast<void*>(piece), size);
		return reinterpret_cast<void*>(piece);
	}
	// A string buffer holding a copy of the units and inHolders counts (0:
	// its first holder takes one), or null: too long, or no memory.
	UniChar* NewStringBuffer(const UniChar* inUnits, VIndex inLength, int32 inHolders = 0);

	// A string buffer to decode into, with room for inMostUnits, or null
	// (too long, or no memory). Nothing else may be carved before
	// EndStringBuffer ends it at inLength units (at most inMostUnits), with
	// inHolders counts, and takes back the room it did not use.
	UniChar* BeginStringBuffer(VIndex inMostUnits);
	void EndStringBuffer(UniChar* ioBuffer, VIndex inMostUnits, VIndex inLength, int32 inHolders);
	// Adds inCounts (negative: removes them) to the count of a string
	// buffer made here with inLength units, which keeps one holder after.
	static void AddStringCounts(UniChar* inBuffer, VIndex inLength, int32 inCounts);

	// Gives back a piece of inSize bytes; the last piece of a closed slab
	// frees it. Any thread.
	static void ReleasePiece(void* inPiece, size_t inSize);

	// Gives pieces back a run at a time, for a teardown that releases many:
	// the pieces of one slab met one after the other lower its count in one
	// atomic operation. The slab of the current run stays until the run
	// ends, at the latest when the batch goes. One thread at a time.
	class StReleaseBatch {
	public:
		StReleaseBatch() = default;
		~StReleaseBatch() { Flush(); }
		StReleaseBatch(const StReleaseBatch&) = delete;
		StReleaseBatch& operator=(const StReleaseBatch&) = delete;

		void ReleasePiece(void* inPiece, size_t inSize)
		{
			Slab* slab = _SlabOf(inPiece);
			_Poison(inPiece, inSize);
			if (slab != fSlab)
				_StartRun(slab);
			++fCount;
		}
		// A string buffer the store made (VString::kCount_Store), whatever
		// its count says: its holders are gone.
		void ReleaseStringBuffer(UniChar* inBuffer, VIndex inMaxLength)
		{
			ReleasePiece(inBuffer, StringBufferSize(inMaxLength));
		}
		// A member block (VJSONBlocks): a slab's piece, or a heap block.
		void ReleaseBlock(void* inBlock, size_t inSize)
		{
			if (_SlabOf(inBlock) == fSlab || IsInSlab(inBlock))
				ReleasePiece(inBlock, inSize);
			else
				::operator delete(inBlock);
		}
		// Ends the current run.
		void Flush() { _StartRun(nullptr); }

	private:
		void _StartRun(Slab* inSlab);

		Slab* fSlab = nullptr;
		int64 fCount = 0;
	};

	// The bytes of a string buffer of the store, from its capacity.
	static size_t StringBufferSize(VIndex inMaxLength)
	{
		return ((static_cast<size_t>(inMaxLength) | 1) + 3) * sizeof(UniChar);
	}

	// Tests: the slabs in use in the process (cached empty ones left out).
	static size_t GetLiveSlabCount();
	// Whether the block lies in a slab (of any reading, any thread).
	static bool IsInSlab(const void* inBlock);

	// While it lives, the member blocks of the containers this thread sizes
	// come from the store (VJSONBlocks).
	class StBlocksFrom {
	public:
		explicit StBlocksFrom(VJSONParseStore& inStore);
		~StBlocksFrom();
		StBlocksFrom(const StBlocksFrom&) = delete;
		StBlocksFrom& operator=(const StBlocksFrom&) = delete;

	private:
		VJSONParseStore* fPrevious;
	};

private:
	void* _AllocateInNewSlab(size_t inSize, size_t inAlign);
	void _OpenSlab();
	void _CloseSlab();

	Slab* fSlab = nullptr;
	char* fNext = nullptr;
	char* fEnd = nullptr;
	// Pieces handed out from the open slab: its count is settled at its
	// close, so that carving one costs no atomic operation.
	int64 fHandedOut = 0;
};

} // namespace qirn

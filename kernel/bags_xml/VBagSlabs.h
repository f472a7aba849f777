#pragma once

// Internal to bags: the memory of the bags a loading builds.
#include <cstddef>
#include <cstdint>
#include <new>

namespace qirn {

// The bags, bag arrays and element stores that one loading builds are carved
// one after the other from shared slabs instead of a heap block each, so
// that building a document costs a pointer bump per piece and freeing it a
// count per piece.
//
// A slab counts the pieces alive in it and goes when the last one does,
// whichever thread releases it (a loaded bag may be handed to another
// task). Slabs are small and counted apart, so that a bag a caller keeps
// after the rest of its document holds its own slab only. Slabs are aligned
// on their size, so that a piece finds its slab by masking its address; a
// map of the slabs' addresses tells a slab's piece from a heap block.
class VBagSlabs {
public:
	static constexpr size_t kSlabSize = 32 * 1024;
	static constexpr size_t kLargestPiece = 1024;

	VBagSlabs() = default;
	// Hands the open slab over to its pieces: it goes with the last of them.
	~VBagSlabs();

	VBagSlabs(const VBagSlabs&) = delete;
	VBagSlabs& operator=(const VBagSlabs&) = delete;

	// inSize bytes aligned on 8, or null when the piece is too large or
	// memory is short.
	void* Allocate(size_t inSize);

	// Gives back a piece of inSize bytes; the last piece of a closed slab
	// frees it. Any thread.
	static void ReleasePiece(void* inPiece, size_t inSize);
	// Whether the block lies in a slab (of any loading, any thread).
	static bool IsInSlab(const void* inBlock);
	// Tests: the slabs in use in the process (cached empty ones left out).
	static size_t GetLiveSlabCount();

	// What the bag classes' own operator new and delete call: a piece of the
	// store this thread builds with (StPiecesFrom), the heap otherwise.
	static void* New(size_t inSize);
	static void* NewNoThrow(size_t inSize) noexcept;
	static void Delete(void* inBlock, size_t inSize) noexcept;

	// While it lives, the bags, arrays and element stores this thread makes
	// come from the store.
	class StPiecesFrom {
	public:
		explicit StPiecesFrom(VBagSlabs& inStore);
		~StPiecesFrom();
		StPiecesFrom(const StPiecesFrom&) = delete;
		StPiecesFrom& operator=(const StPiecesFrom&) = delete;

	private:
		VBagSlabs* fPrevious;
	};

private:
	struct Slab;

	void _OpenSlab();
	void _CloseSlab();

	Slab* fSlab = nullptr;
	char* fNext = nullptr;
	char* fEnd = nullptr;
	// Pieces handed out from the open slab: its count is settled at its
	// close, so that carving one costs no atomic operation.
	int64_t fHandedOut = 0;
};

// The operators a bag class declares so that its instances come from the
// slabs while a loading builds them.
#define QIRN_BAG_SLAB_PIECES(Class)                                                                                   \
	static void* operator new(size_t inSize) { return VBagSlabs::New(inSize); }                                       \
	static void* operator new(size_t inSize, const std::nothrow_t&) noexcept { return VBagSlabs::NewNoThrow(inSize); } \
	static void operator delete(void* inBlock, size_t inSize) noexcept { VBagSlabs::Delete(inBlock, inSize); }        \
	static void operator delete(void* inBlock, const std::nothrow_t&) noexcept                                        \
	{                                                                                                                  \
		VBagSlabs::Delete(inBlock, sizeof(Class));                                                                     \
	}

} // namespace qirn

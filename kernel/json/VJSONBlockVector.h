#pragma once

#include "json/VJSONBlocks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace qirn {

// The members of a JSON container: a vector in 16 bytes (the block and two
// 32-bit counts) rather than a std::vector's 24, as a parsed document holds
// a million containers. The block comes from VJSONBlocks: a reading's slab
// while it sizes the container, else the heap. Elements move by their move
// constructor, which must not throw.
template <class T>
class VJSONBlockVector {
public:
	using value_type = T;
	using size_type = size_t;
	using iterator = T*;
	using const_iterator = const T*;

	VJSONBlockVector() = default;
	VJSONBlockVector(VJSONBlockVector&& ioOther) noexcept { swap(ioOther); }
	VJSONBlockVector& operator=(VJSONBlockVector&& ioOther) noexcept
	{
		if (this != &ioOther) {
			VJSONBlockVector gone(std::move(ioOther));
			swap(gone);
		}
		return *this;
	}
	VJSONBlockVector(const VJSONBlockVector&) = delete;
	VJSONBlockVector& operator=(const VJSONBlockVector&) = delete;
	~VJSONBlockVector()
	{
		clear();
		_Free();
	}

	size_t size() const { return fSize; }
	bool empty() const { return fSize == 0; }
	size_t capacity() const { return fCapacity; }
	T* data() { return fBlock; }
	const T* data() const { return fBlock; }
	T& operator[](size_t inIndex) { return fBlock[inIndex]; }
	const T& operator[](size_t inIndex) const { return fBlock[inIndex]; }
	T* begin() { return fBlock; }
	T* end() { return fBlock + fSize; }
	const T* begin() const { return fBlock; }
	const T* end() const { return fBlock + fSize; }
	T& back() { return fBlock[fSize - 1]; }
	const T& back() const { return fBlock[fSize - 1]; }

	void reserve(size_t inCount)
	{
		if (inCount > fCapacity)
			_Move(inCount);
	}

	// The argument may be one of the elements: the new one is made before
	// the others move to a larger block.
	template <class... Args>
	T& emplace_back(Args&&... ioArgs)
	{
		if (fSize < fCapacity) {
			T* made = ::new (static_cast<void*>(fBlock + fSize)) T(std::forward<Args>(ioArgs)...);
			++fSize;
			return *made;
		}
		const size_t capacity = _Grown(fSize + 1);
		T* block = _NewBlock(capacity);
		T* made = ::new (static_cast<void*>(block + fSize)) T(std::forward<Args>(ioArgs)...);
		_MoveTo(block, capacity);
		++fSize;
		return *made;
	}
	void push_back(const T& inValue) { emplace_back(inValue); }
	void push_back(T&& ioValue) { emplace_back(std::move(ioValue)); }

	void resize(size_t inCount, const T& inValue)
	{
		if (inCount <= fSize) {
			_DestroyFrom(inCount);
			return;
		}
		// A copy first: the value may be one of the elements.
		const T model(inValue);
		reserve(inCount);
		while (fSize < inCount)
			emplace_back(model);
	}

	T* erase(T* inFirst, T* inLast)
	{
		if (inFirst == inLast)
			return inFirst;
		T* to = inFirst;
		for (T* from = inLast; from != end(); ++from, ++to)
			*to = std::move(*from);
		_DestroyFrom(static_cast<size_t>(to - fBlock));
		return inFirst;
	}

	template <class It>
	void assign(It inFirst, It inLast)
	{
		clear();
		reserve(static_cast<size_t>(std::distance(inFirst, inLast)));
		for (; inFirst != inLast; ++inFirst)
			emplace_back(*inFirst);
	}

	// Destroys the elements and keeps the block.
	void clear() { _DestroyFrom(0); }

	// For a teardown that has released what the elements held: the block,
	// handed to the caller with its size in bytes (to go back through
	// VJSONBlocks or a batch of its own), the elements not destroyed. The
	// vector is empty after.
	T* _Abandon(size_t& outBytes)
	{
		T* block = fBlock;
		outBytes = fCapacity * sizeof(T);
		fBlock = nullptr;
		fSize = 0;
		fCapacity = 0;
		return block;
	}

	// For a reader filling an empty vector in one move: the elements are
	// taken over by copying their bytes, in a block sized for them. The
	// source's elements then belong here: the caller forgets them without
	// destroying them. Only for types with no pointer into themselves.
	void _AdoptRelocated(const T* inFrom, size_t inCount)
	{
		if (inCount == 0)
			return;
		_Free();
		fBlock = _NewBlock(inCount);
		fCapacity = static_cast<uint32_t>(inCount);
		std::memcpy(static_cast<void*>(fBlock), static_cast<const void*>(inFrom), inCount * sizeof(T));
		fSize = static_cast<uint32_t>(inCount);
	}

	void swap(VJSONBlockVector& ioOther) noexcept
	{
		std::swap(fBlock, ioOther.fBlock);
		std::swap(fSize, ioOther.fSize);
		std::swap(fCapacity, ioOther.fCapacity);
	}

private:
	static constexpr size_t kMaxCount = std::numeric_limits<uint32_t>::max();

	static size_t _Grown(size_t inNeeded)
	{
		const size_t doubled = inNeeded <= kMaxCount / 2 ? 2 * (inNeeded - 1) : kMaxCount;
		return doubled < inNeeded ? inNeeded : doubled;
	}

	static T* _NewBlock(size_t inCapacity)
	{
		if (inCapacity > kMaxCount)
			throw std::length_error("JSON container too large");
		return static_cast<T*>(VJSONBlocks::Allocate(inCapacity * sizeof(T), alignof(T)));
	}

	void _Move(size_t inCapacity) { _MoveTo(_NewBlock(inCapacity), inCapacity); }

	// Moves the elements into a block of inCapacity, which takes the old
	// one's place.
	void _MoveTo(T* inBlock, size_t inCapacity)
	{
		for (uint32_t i = 0; i < fSize; ++i) {
			::new (static_cast<void*>(inBlock + i)) T(std::move(fBlock[i]));
			fBlock[i].~T();
		}
		_Free();
		fBlock = inBlock;
		fCapacity = static_cast<uint32_t>(inCapacity);
	}

	void _DestroyFrom(size_t inCount)
	{
		while (fSize > inCount)
			fBlock[--fSize].~T();
	}

	void _Free()
	{
		if (fBlock != nullptr)
			VJSONBlocks::Free(fBlock, fCapacity * sizeof(T));
		fBlock = nullptr;
		fCapacity = 0;
	}

	T* fBlock = nullptr;
	uint32_t fSize = 0;
	uint32_t fCapacity = 0;
};

} // namespace qirn

#pragma once

// Internal to the kernel's containers: the vector behind bag dictionaries,
// bag arrays and the members of JSON containers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace qirn {

// Where a compact vector's block comes from when its owner names no other
// place.
struct VCompactVectorHeap {
	static void* Allocate(size_t inSize, size_t /*inAlign*/) { return ::operator new(inSize); }
	static void Free(void* inBlock, size_t /*inSize*/) { ::operator delete(inBlock); }
};

// A vector with 32-bit counts, as the stream forms count them, whose first
// kInline elements may live inside the object: a million small containers
// each save a std::vector's third word, and those that hold a few values
// inline save their block too. The heap block's address shares the inline
// room, and a vector is inline while its capacity is kInline (a block is
// always larger). Blocks come from Blocks::Allocate(bytes, alignment) and
// go back through Blocks::Free(block, bytes).
//
// Elements move by their move constructor, which may not throw. Inline room
// needs values that move as bytes (they are copied across when two vectors
// swap). Like std::vector, a failed allocation throws std::bad_alloc, also
// past 2^32 - 1 elements, and leaves the vector as it was.
template <class T, size_t kInline = 0, class Blocks = VCompactVectorHeap>
class VCompactVector {
	static_assert(std::is_nothrow_move_constructible_v<T>, "elements move by a constructor that cannot throw");
	static_assert(kInline == 0 || std::is_trivially_copyable_v<T>, "inline values are moved as bytes");
	static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks have the heap's alignment");

	static constexpr bool kBytes = std::is_trivially_copyable_v<T>;

public:
	using value_type = T;
	using size_type = size_t;
	using iterator = T*;
	using const_iterator = const T*;

	// The address is set with the inline room empty too: the compiler cannot
	// tell that the one is never read while the other is in use.
	VCompactVector() noexcept { fHeap = nullptr; }
	VCompactVector(const VCompactVector& inOther)
		requires kBytes
		: VCompactVector()
	{
		const size_t count = inOther.fSize;
		if (count > fCapacity)
			_Adopt(_NewBlock(count), count);
		_CopyBytes(data(), inOther.data(), count);
		fSize = static_cast<uint32_t>(count);
	}
	VCompactVector& operator=(const VCompactVector& inOther)
		requires kBytes
	{
		if (this != &inOther) {
			// Room first, so that a failure leaves this vector untouched.
			if (inOther.fSize > fCapacity) {
				VCompactVector copy(inOther);
				swap(copy);
			} else {
				_CopyBytes(data(), inOther.data(), inOther.fSize);
				fSize = inOther.fSize;
			}
		}
		return *this;
	}
	VCompactVector(VCompactVector&& ioOther) noexcept : VCompactVector() { swap(ioOther); }
	VCompactVector& operator=(VCompactVector&& ioOther) noexcept
	{
		if (this != &ioOther) {
			VCompactVector gone(std::move(ioOther));
			swap(gone);
		}
		return *this;
	}
	~VCompactVector()
	{
		clear();
		_FreeBlock();
	}

	size_t size() const { return fSize; }
	size_t capacity() const { return fCapacity; }
	bool empty() const { return fSize == 0; }
	// Whether the values lie in the object itself (or nowhere).
	bool IsInline() const { return fCapacity == kInline; }

	T* data() { return const_cast<T*>(static_cast<const VCompactVector*>(this)->data()); }
	const T* data() const
	{
		if constexpr (kInline == 0)
			return fHeap;
		else
			return IsInline() ? reinterpret_cast<const T*>(fInline) : fHeap;
	}
	T& operator[](size_t inIndex) { return data()[inIndex]; }
	const T& operator[](size_t inIndex) const { return data()[inIndex]; }
	T& back() { return data()[fSize - 1]; }
	const T& back() const { return data()[fSize - 1]; }
	iterator begin() { return data(); }
	iterator end() { return data() + fSize; }
	const_iterator begin() const { return data(); }
	const_iterator end() const { return data() + fSize; }

	void reserve(size_t inCapacity)
	{
		if (inCapacity > fCapacity)
			_MoveTo(_NewBlock(inCapacity), inCapacity);
	}

	// The arguments may be, or point into, one of the elements: the new one
	// is made before the others move to a larger block.
	template <class... Args>
	T& emplace_back(Args&&... ioArgs)
	{
		if (fSize < fCapacity) {
			T* made = ::new (static_cast<void*>(data() + fSize)) T(std::forward<Args>(ioArgs)...);
			++fSize;
			return *made;
		}
		const size_t capacity = _Grown(size_t(fSize) + 1);
		T* block = _NewBlock(capacity);
		T* made = nullptr;
		if constexpr (std::is_nothrow_constructible_v<T, Args&&...>) {
			made = ::new (static_cast<void*>(block + fSize)) T(std::forward<Args>(ioArgs)...);
		} else {
			try {
				made = ::new (static_cast<void*>(block + fSize)) T(std::forward<Args>(ioArgs)...);
			} catch (...) {
				Blocks::Free(block, capacity * sizeof(T));
				throw;
			}
		}
		_MoveTo(block, capacity);
		++fSize;
		return *made;
	}
	void push_back(const T& inValue) { emplace_back(inValue); }
	void push_back(T&& ioValue) { emplace_back(std::move(ioValue)); }

	// Adds inCount values for the caller to set and answers the first: an
	// append written in place, with one check of the room.
	T* Extend(size_t inCount)
		requires kBytes
	{
		if (inCount > kMaxSize - fSize)
			throw std::bad_alloc();
		if (fSize + inCount > fCapacity)
			reserve(_Grown(fSize + inCount));
		T* added = data() + fSize;
		fSize += static_cast<uint32_t>(inCount);
		return added;
	}

	// The value may be one of the elements: it is copied first.
	iterator insert(const_iterator inPosition, const T& inValue)
		requires kBytes
	{
		const T value = inValue;
		return insert(inPosition, &value, &value + 1);
	}

	// A range that lies in this vector is only taken when the vector grows.
	iterator insert(const_iterator inPosition, const T* inFirst, const T* inLast)
		requires kBytes
	{
		const size_t offset = static_cast<size_t>(inPosition - data());
		const size_t count = static_cast<size_t>(inLast - inFirst);
		if (count == 0)
			return data() + offset;
		if (count > kMaxSize - fSize)
			throw std::bad_alloc();
		if (fSize + count > fCapacity) {
			// The old block stays until the new one is filled.
			const size_t capacity = _Grown(fSize + count);
			T* block = _NewBlock(capacity);
			const T* values = data();
			_CopyBytes(block, values, offset);
			_CopyBytes(block + offset, inFirst, count);
			_CopyBytes(block + offset + count, values + offset, fSize - offset);
			_Adopt(block, capacity);
		} else {
			T* values = data();
			std::memmove(static_cast<void*>(values + offset + count), values + offset, (fSize - offset) * sizeof(T));
			_CopyBytes(values + offset, inFirst, count);
		}
		fSize += static_cast<uint32_t>(count);
		return data() + offset;
	}

	iterator erase(const_iterator inFirst, const_iterator inLast)
	{
		T* values = data();
		const size_t offset = static_cast<size_t>(inFirst - values);
		const size_t count = static_cast<size_t>(inLast - inFirst);
		if (count == 0)
			return values + offset;
		if constexpr (kBytes) {
			std::memmove(static_cast<void*>(values + offset), values + offset + count,
						 (fSize - offset - count) * sizeof(T));
			fSize -= static_cast<uint32_t>(count);
		} else {
			T* to = values + offset;
			for (T* from = to + count; from != end(); ++from, ++to)
				*to = std::move(*from);
			_DestroyFrom(static_cast<size_t>(to - values));
		}
		return values + offset;
	}
	iterator erase(const_iterator inPosition) { return erase(inPosition, inPosition + 1); }

	void resize(size_t inSize)
		requires std::is_default_constructible_v<T>
	{
		resize(inSize, T());
	}
	void resize(size_t inSize, const T& inValue)
	{
		if (inSize <= fSize) {
			_DestroyFrom(inSize);
			return;
		}
		// A copy first: the value may be one of the elements.
		const T model(inValue);
		if (inSize > fCapacity)
			reserve(_Grown(inSize));
		while (fSize < inSize) {
			::new (static_cast<void*>(data() + fSize)) T(model);
			++fSize;
		}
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
	// Empties the vector and gives its block back.
	void Reset()
	{
		clear();
		_FreeBlock();
	}

	// For a teardown that has released what the elements held: the block,
	// handed to the caller with its size in bytes (to go back through Blocks
	// or a batch of its own), the elements not destroyed. The vector is
	// empty after.
	T* _Abandon(size_t& outBytes)
		requires(kInline == 0)
	{
		T* block = fHeap;
		outBytes = fCapacity * sizeof(T);
		fHeap = nullptr;
		fSize = 0;
		fCapacity = 0;
		return block;
	}

	// For a reader filling an empty vector in one move: the elements are
	// taken over by copying their bytes, in a block sized for them. The
	// source's elements then belong here: the caller forgets them without
	// destroying them. Only for types with no pointer into themselves.
	void _AdoptRelocated(const T* inFrom, size_t inCount)
		requires(kInline == 0)
	{
		if (inCount == 0)
			return;
		T* block = _NewBlock(inCount);
		Reset();
		std::memcpy(static_cast<void*>(block), static_cast<const void*>(inFrom), inCount * sizeof(T));
		fHeap = block;
		fCapacity = static_cast<uint32_t>(inCount);
		fSize = static_cast<uint32_t>(inCount);
	}

	void swap(VCompactVector& ioOther) noexcept
	{
		if constexpr (kInline == 0) {
			std::swap(fHeap, ioOther.fHeap);
		} else if (!IsInline() && !ioOther.IsInline()) {
			std::swap(fHeap, ioOther.fHeap);
		} else {
			VCompactVector& inlineOne = IsInline() ? *this : ioOther;
			VCompactVector& other = IsInline() ? ioOther : *this;
			// Values held inline are copied across; a block changes owner.
			// The capacities, swapped below, say which is which.
			T saved[kInline];
			const size_t savedSize = inlineOne.fSize;
			_CopyBytes(saved, inlineOne.data(), savedSize);
			if (other.IsInline())
				_CopyBytes(reinterpret_cast<T*>(inlineOne.fInline), other.data(), other.fSize);
			else
				inlineOne.fHeap = other.fHeap;
			_CopyBytes(reinterpret_cast<T*>(other.fInline), saved, savedSize);
		}
		std::swap(fSize, ioOther.fSize);
		std::swap(fCapacity, ioOther.fCapacity);
	}

private:
	static constexpr size_t kMaxSize = 0xFFFFFFFFu;

	static void _CopyBytes(T* outValues, const T* inValues, size_t inCount)
	{
		if (inCount != 0)
			std::memcpy(static_cast<void*>(outValues), static_cast<const void*>(inValues), inCount * sizeof(T));
	}

	// Twice the room, or what is needed when that is more.
	size_t _Grown(size_t inNeeded) const
	{
		return std::max(inNeeded, std::min<size_t>(size_t(fCapacity) * 2, kMaxSize));
	}

	static T* _NewBlock(size_t inCapacity)
	{
		if (inCapacity > kMaxSize || inCapacity > static_cast<size_t>(PTRDIFF_MAX) / sizeof(T))
			throw std::bad_alloc();
		return static_cast<T*>(Blocks::Allocate(inCapacity * sizeof(T), alignof(T)));
	}

	// Moves the elements into a block of inCapacity, which takes the old
	// one's place.
	void _MoveTo(T* inBlock, size_t inCapacity) noexcept
	{
		T* values = data();
		if constexpr (kBytes) {
			_CopyBytes(inBlock, values, fSize);
		} else {
			for (uint32_t i = 0; i < fSize; ++i) {
				::new (static_cast<void*>(inBlock + i)) T(std::move(values[i]));
				values[i].~T();
			}
		}
		_Adopt(inBlock, inCapacity);
	}

	// The block filled, in place of the old one.
	void _Adopt(T* inBlock, size_t inCapacity) noexcept
	{
		_FreeBlock();
		fHeap = inBlock;
		fCapacity = static_cast<uint32_t>(inCapacity);
	}

	void _DestroyFrom(size_t inCount)
	{
		if constexpr (std::is_trivially_destructible_v<T>) {
			if (fSize > inCount)
				fSize = static_cast<uint32_t>(inCount);
		} else {
			T* values = data();
			while (fSize > inCount)
				values[--fSize].~T();
		}
	}

	void _FreeBlock() noexcept
	{
		if (!IsInline())
			Blocks::Free(fHeap, fCapacity * sizeof(T));
		if constexpr (kInline == 0)
			fHeap = nullptr;
		fCapacity = kInline;
	}

	static constexpr size_t kInlineRoom = kInline == 0 ? 1 : kInline * sizeof(T);

	uint32_t fSize = 0;
	uint32_t fCapacity = kInline;
	union {
		alignas(T) unsigned char fInline[kInlineRoom];
		T* fHeap;
	};
};

} // namespace qirn

#pragma once

// Internal to bags: the vector behind dictionaries and bag arrays.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace qirn {

// A vector of plain values whose first kInline elements live inside the
// object, the rest on the heap. Nearly every bag holds a few attributes, one
// or two element names and arrays of one bag: kept inside their owner, they
// cost no block of their own, and a document of many small bags is built and
// freed with a fraction of the allocations. Like std::vector, a failed
// allocation throws std::bad_alloc and leaves the vector as it was.
//
// Only the operations the bags use; the values are copied as bytes. Sizes
// are 32-bit, as the stream forms count them: the vector takes no more than
// 2^32 - 1 values (std::bad_alloc past them). The heap block's address
// shares the inline room, and a vector is inline while its capacity is
// kInline (a heap block is always larger): a bag holds several of these,
// and each byte of a bag is touched once for every bag a load builds.
template <class T, size_t kInline>
class VInlineVector {
	static_assert(std::is_trivially_copyable_v<T>, "the values are moved as bytes");
	static_assert(kInline > 0, "an inline vector holds at least one value inline");

public:
	using value_type = T;
	using iterator = T*;
	using const_iterator = const T*;

	VInlineVector() = default;
	VInlineVector(const VInlineVector& inOther) { _Assign(inOther.begin(), inOther.end()); }
	VInlineVector& operator=(const VInlineVector& inOther)
	{
		if (this != &inOther) {
			// Room first, so that a failure leaves this vector untouched.
			if (inOther.fSize > fCapacity) {
				VInlineVector copy(inOther);
				swap(copy);
			} else {
				_CopyValues(data(), inOther.data(), inOther.fSize);
				fSize = inOther.fSize;
			}
		}
		return *this;
	}
	~VInlineVector() { _FreeHeap(); }

	size_t size() const { return fSize; }
	size_t capacity() const { return fCapacity; }
	bool empty() const { return fSize == 0; }
	// Whether the values lie in the object itself.
	bool IsInline() const { return fCapacity == kInline; }

	T* data() { return IsInline() ? _InlineData() : fHeap; }
	const T* data() const { return IsInline() ? _InlineData() : fHeap; }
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
			_Reallocate(inCapacity);
	}

	void push_back(const T& inValue)
	{
		if (fSize == fCapacity) {
			// inValue may lie in this vector: copied before the values move.
			const T value = inValue;
			_Reallocate(_Grown(size_t(fSize) + 1));
			data()[fSize++] = value;
			return;
		}
		data()[fSize++] = inValue;
	}

	// Adds inCount values for the caller to set and answers the first: an
	// append written in place, with one check of the room.
	T* Extend(size_t inCount)
	{
		if (inCount > kMaxSize - fSize)
			throw std::bad_alloc();
		if (fSize + inCount > fCapacity)
			_Reallocate(_Grown(fSize + inCount));
		T* added = data() + fSize;
		fSize += static_cast<uint32_t>(inCount);
		return added;
	}

	iterator insert(const_iterator inPosition, const T& inValue) { return insert(inPosition, &inValue, &inValue + 1); }

	// The range may not lie in this vector.
	iterator insert(const_iterator inPosition, const T* inFirst, const T* inLast)
	{
		const size_t offset = static_cast<size_t>(inPosition - data());
		const size_t count = static_cast<size_t>(inLast - inFirst);
		if (count == 0)
			return data() + offset;
		if (fSize + count > fCapacity)
			_Reallocate(_Grown(fSize + count));
		T* values = data();
		std::memmove(static_cast<void*>(values + offset + count), values + offset, (fSize - offset) * sizeof(T));
		_CopyValues(values + offset, inFirst, count);
		fSize += static_cast<uint32_t>(count);
		return values + offset;
	}

	iterator erase(const_iterator inFirst, const_iterator inLast)
	{
		T* values = data();
		const size_t offset = static_cast<size_t>(inFirst - values);
		const size_t count = static_cast<size_t>(inLast - inFirst);
		std::memmove(static_cast<void*>(values + offset), values + offset + count,
					 (fSize - offset - count) * sizeof(T));
		fSize -= static_cast<uint32_t>(count);
		return values + offset;
	}
	iterator erase(const_iterator inPosition) { return erase(inPosition, inPosition + 1); }

	void resize(size_t inSize) { resize(inSize, T()); }
	void resize(size_t inSize, const T& inValue)
	{
		if (inSize > fCapacity) {
			const T value = inValue;
			_Reallocate(std::max(inSize, _Grown(size_t(fSize) + 1)));
			std::fill(data() + fSize, data() + inSize, value);
		} else if (inSize > fSize) {
			std::fill(data() + fSize, data() + inSize, inValue);
		}
		fSize = static_cast<uint32_t>(inSize);
	}

	void clear() { fSize = 0; }
	// Empties the vector and gives its heap block back.
	void Reset()
	{
		_FreeHeap();
		fSize = 0;
		fCapacity = kInline;
	}

	void swap(VInlineVector& ioOther) noexcept
	{
		if (!IsInline() && !ioOther.IsInline()) {
			std::swap(fHeap, ioOther.fHeap);
		} else {
			VInlineVector& inlineOne = IsInline() ? *this : ioOther;
			VInlineVector& other = IsInline() ? ioOther : *this;
			// Values held inline are copied across; a heap block changes
			// owner. The capacities, swapped below, say which is which.
			T saved[kInline];
			const size_t savedSize = inlineOne.fSize;
			_CopyValues(saved, inlineOne._InlineData(), savedSize);
			if (other.IsInline())
				_CopyValues(inlineOne._InlineData(), other._InlineData(), other.fSize);
			else
				inlineOne.fHeap = other.fHeap;
			_CopyValues(other._InlineData(), saved, savedSize);
		}
		std::swap(fSize, ioOther.fSize);
		std::swap(fCapacity, ioOther.fCapacity);
	}

private:
	T* _InlineData() { return reinterpret_cast<T*>(fInline); }
	const T* _InlineData() const { return reinterpret_cast<const T*>(fInline); }

	static void _CopyValues(T* outValues, const T* inValues, size_t inCount)
	{
		if (inCount != 0)
			std::memcpy(static_cast<void*>(outValues), inValues, inCount * sizeof(T));
	}

	size_t _Grown(size_t inNeeded) const
	{
		return std::max(inNeeded, std::min<size_t>(size_t(fCapacity) * 2, kMaxSize));
	}

	void _Reallocate(size_t inCapacity)
	{
		if (inCapacity > kMaxSize || inCapacity > static_cast<size_t>(PTRDIFF_MAX) / sizeof(T))
			throw std::bad_alloc();
		T* block = static_cast<T*>(::operator new(inCapacity * sizeof(T)));
		_CopyValues(block, data(), fSize);
		_FreeHeap();
		// Over the inline values, copied above.
		fHeap = block;
		fCapacity = static_cast<uint32_t>(inCapacity);
	}

	void _Assign(const T* inFirst, const T* inLast)
	{
		const size_t count = static_cast<size_t>(inLast - inFirst);
		if (count > fCapacity)
			_Reallocate(count);
		_CopyValues(data(), inFirst, count);
		fSize = static_cast<uint32_t>(count);
	}

	void _FreeHeap()
	{
		if (!IsInline())
			::operator delete(fHeap);
	}

	static constexpr size_t kMaxSize = 0xFFFFFFFFu;

	uint32_t fSize = 0;
	uint32_t fCapacity = kInline;
	union {
		alignas(T) unsigned char fInline[kInline * sizeof(T)];
		T* fHeap;
	};
};

} // namespace qirn

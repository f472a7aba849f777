#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace qirn {

// A reader's stack of the members that wait for their container's close.
// Its items move by their bytes (the types it holds have no pointer into
// themselves): the stack grows without moving them one by one, and a
// container takes its members in one copy, after which the stack forgets
// them without destroying them.
template <class T>
class VJSONPendingStack {
public:
	VJSONPendingStack() = default;
	~VJSONPendingStack()
	{
		DestroyFrom(0);
		std::free(static_cast<void*>(fItems));
	}
	VJSONPendingStack(const VJSONPendingStack&) = delete;
	VJSONPendingStack& operator=(const VJSONPendingStack&) = delete;

	size_t size() const { return fCount; }
	T* data() { return fItems; }
	T& operator[](size_t inIndex) { return fItems[inIndex]; }

	void reserve(size_t inCount)
	{
		if (inCount > fCapacity)
			_Grow(inCount);
	}

	template <class... Args>
	T& emplace_back(Args&&... ioArgs)
	{
		if (fCount == fCapacity)
			_Grow(fCapacity < 16 ? 16 : 2 * fCapacity);
		T* made = ::new (static_cast<void*>(fItems + fCount)) T(std::forward<Args>(ioArgs)...);
		++fCount;
		return *made;
	}

	// Destroys the items from inBase on.
	void DestroyFrom(size_t inBase)
	{
		while (fCount > inBase)
			fItems[--fCount].~T();
	}
	// Drops the items from inBase on without destroying them: their bytes
	// were taken over.
	void ForgetFrom(size_t inBase) { fCount = inBase; }

private:
	void _Grow(size_t inCapacity)
	{
		void* items = std::realloc(static_cast<void*>(fItems), inCapacity * sizeof(T));
		if (items == nullptr)
			throw std::bad_alloc();
		fItems = static_cast<T*>(items);
		fCapacity = inCapacity;
	}

	T* fItems = nullptr;
	size_t fCount = 0;
	size_t fCapacity = 0;
};

} // namespace qirn

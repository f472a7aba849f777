#pragma once

#include "core/VKernelTypes.h"

#include <atomic>

namespace qirn {

// Intrusive, thread-safe reference count. A new object holds one reference
// for its creator; the Release that takes the count to zero hands the object
// to DoOnRefCountZero, which deletes it unless a class recycles instances.
class IRefCountable {
public:
	IRefCountable() : fRefCount(1) {}
	IRefCountable(const IRefCountable&) : fRefCount(1) {}
	IRefCountable& operator=(const IRefCountable&) { return *this; }
	virtual ~IRefCountable() = default;

	virtual uint32 Retain(const char* inDebugInfo = nullptr) const;
	virtual uint32 Release(const char* inDebugInfo = nullptr) const;

	// Classes that hold references in cycles drop them here.
	virtual void ReleaseDependencies() {}

	uint32 GetRefCount() const { return fRefCount.load(std::memory_order_relaxed); }
	// The count, read in the one order of every operation that reads or
	// writes in it with that order (taking a count is one).
	uint32 _GetRefCountInOrder() const { return fRefCount.load(std::memory_order_seq_cst); }

	// Takes a reference only while the count is above 0, never from an
	// object whose last reference went: for registries that hold none and
	// find an object while it is being destroyed.
	bool RetainIfAlive() const;

	// For owners that take down many objects at once: drops a reference and
	// answers whether it was the last, the object then being the caller's to
	// destroy (DoOnRefCountZero is not called). The only holder's reference
	// goes without an atomic write, so this is only for objects that no
	// registry finds without a reference (RetainIfAlive).
	// Whether the caller's reference is the only one, read with what the
	// last other holder did before letting it go: what it wrote into the
	// object is seen after.
	bool _IsOnlyReference() const { return fRefCount.load(std::memory_order_acquire) == 1; }

	bool _ReleaseIsLast() const
	{
		return fRefCount.load(std::memory_order_acquire) == 1 || fRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1;
	}

protected:
	virtual void DoOnRefCountZero();

	// Release for classes whose objects no registry finds (RetainIfAlive):
	// the only holder's reference goes without an atomic write, nobody being
	// able to take one meanwhile.
	uint32 _ReleaseUnregistered() const
	{
		if (fRefCount.load(std::memory_order_acquire) == 1) {
			const_cast<IRefCountable*>(this)->DoOnRefCountZero();
			return 0;
		}
		return IRefCountable::Release();
	}

private:
	mutable std::atomic<uint32> fRefCount;
};

// Convenience helpers that accept null.
template <class T>
inline T* RetainRefCountable(T* inObject)
{
	if (inObject != nullptr)
		inObject->Retain();
	return inObject;
}

template <class T>
inline void ReleaseRefCountable(T** ioObject)
{
	if (*ioObject != nullptr) {
		T* object = *ioObject;
		*ioObject = nullptr;
		object->Release();
	}
}

} // namespace qirn

#pragma once

#include "core/VObject.h"
#include "json/VJSONValue.h"

#include <map>
#include <vector>

namespace qirn {

class VJSONArray;
class VJSONObject;
class VStorageLocker;

// Deep-copies JSON trees. A container reached twice is copied once, so
// shared references and cycles are reproduced in the copy. A copy is made
// empty and its members copied later, from a list of the cloner's, so that a
// tree built by code may be a chain of any length: each call below returns
// with everything it copied complete.
class VJSONCloner : public VObject {
public:
	// 0: everything is copied; 1: shared containers are referenced, not
	// copied; 2: the copies are put under one locker of the cloner's.
	static constexpr uint32 kModeDeep = 0;
	static constexpr uint32 kModeKeepShared = 1;
	static constexpr uint32 kModeOneLocker = 2;

	explicit VJSONCloner(uint32 inMode = kModeDeep) : fMode(inMode) {}
	~VJSONCloner() override;

	VJSONCloner(const VJSONCloner&) = delete;
	VJSONCloner& operator=(const VJSONCloner&) = delete;

	uint32 GetMode() const { return fMode; }

	// Replaces an object or array value by its copy; other values stay.
	VError CloneValue(VJSONValue& ioValue);
	VError CloneObject(const VJSONObject* inObject, VJSONValue& outValue);
	VError CloneArray(const VJSONArray* inArray, VJSONValue& outValue);

	// The first call makes the cloner's locker (fresh); later calls clear its
	// fresh flag.
	VStorageLocker* GetStorageLockerAndAssignIfNecessary();
	void SetStorageLocker(VStorageLocker* inLocker);

	// What a copy calls for each member of its source: the member's copy,
	// whose own members the outermost call copies.
	VError _CloneMember(VJSONValue& ioValue);
	// A container's copy, made empty, to be filled with copies of the
	// source's members (an object's properties, an array's elements).
	VError _FillLater(const VJSONValue& inSource, const VJSONValue& inCopy);

private:
	struct Pending {
		VJSONValue fSource;
		VJSONValue fCopy;
	};

	template <class Container>
	VError _Clone(const Container* inSource, VJSONValue& outValue);
	VError _CloneContainer(VJSONValue& ioValue);
	// Runs inWork, then fills the copies it left pending.
	template <class Work>
	VError _Complete(Work inWork);
	VError _Fill(const Pending& inPending);

	std::map<const VObject*, VJSONValue> fCopies;
	std::vector<Pending> fPending;
	// The calls under way: copies are left pending only inside one.
	uint32 fActive = 0;
	uint32 fMode;
	VStorageLocker* fLocker = nullptr;
};

} // namespace qirn

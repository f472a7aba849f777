/*
 * Implements the JSON object: an ordered property map, an optional class giving methods, getters
 * and setters, and an optional side record with an IJSONObject implementation and a storage
 * locker. Reads and writes ask the implementation first and take its answer unless it is
 * NotHandled, then the class, then the own properties under the object's read or read-write lock;
 * the class is asked outside that lock because getters and setters run code. Every write keeps the
 * container graph (VJSONGraph Connect and Disconnect) and the JSON stamp up to date, and a shared
 * object, one with a locker, accepts changes only from the task using it. Path helpers split
 * "a.b[2]" into names and walk, or build, containers along them.
 */
#include "json/VJSONObject.h"


#include "core/VCompareOptions.h"
#include "json/IJSONClassStore.h"
#include "json/VJSONArray.h"
#include "json/VJSONClass.h"
#include "json/VJSONCloner.h"
#include "json/VJSONErrors.h"
#include "json/VJSONFunctionContext.h"
#include "json/VJSONGraph.h"
#include "json/VJSONPropertyIterator.h"
#include "json/VJSONStamp.h"
#include "json/VJSONWriter.h"
#include "json/VStorageLocker.h"
#include "runtime/VError.h"
#include "runtime/VTaskMgr.h"

namespace qirn {

// A parsed document holds many objects: what only some need is apart.
static_assert(sizeof(VJSONObject) == 64);

// When nonzero, each object that is not internal and is made or destroyed on this task moves
// sTaskCounter up or down.
std::atomic<int32> VJSONObject::sTaskToMonitor{0};
std::atomic<int32> VJSONObject::sTaskCounter{0};

namespace {

// A property every shared object seems to have: it reads as the shared ID and can never be set.
const VString& LockerIDName()
{
	static const VString sName("__LockerID");
	return sName;
}

// An unshared object gets no locker; a shared one gets a new locker of its own.
VRefPtr<VStorageLocker> NewFreshLocker(bool inShared)
{
	if (!inShared)
		return nullptr;
	return VRefPtr<VStorageLocker>::Adopt(new VStorageLocker(false, true));
}

VJSONClass* ResolveClass(VJSONObject* inClassObject)
{
	// A null class object means the process store's Object class, when a store exists.
	if (inClassObject == nullptr) {
		if (IJSONClassStore* store = IJSONClassStore::GetProcessStore(); store != nullptr)
			inClassObject = store->GetObjectClassObject();
	}
	return VJSONClass::FromClassObject(inClassObject);
}

bool IsLengthName(const VString& inName)
{
	static const VString sLength("length");
	return inName.CompareToStringRawCase(sLength) == CR_EQUAL;
}

} // namespace

size_t VJSONNameHash::operator()(const VString& inName) const noexcept
{
	// FNV-1a over the code units.
	size_t hash = 14695981039346656037ull;
	const UniChar* units = inName.GetCPointer();
	for (VIndex i = 0, n = inName.GetLength(); i < n; ++i) {
		hash ^= units[i];
		hash *= 1099511628211ull;
	}
	return hash;
}

// ---------------------------------------------------------------------------
// Life

VJSONObject::VJSONObject(VJSONObject* inClassObject, IJSONObject* inImpl, VStorageLocker* inLocker, bool inInternal)
: VJSONObject(WithClass{}, ResolveClass(inClassObject), inImpl, inLocker, inInternal)
{
}

VJSONClass* VJSONObject::_ProcessObjectClass()
{
	return ResolveClass(nullptr);
}

// fClassUsed says the caller has already counted this object's use of the class object; otherwise
// UseClassObject counts it here, and _DetachClass in the destructor drops it.
VJSONObject::VJSONObject(WithClass inWith, VJSONClass* inClass, IJSONObject* inImpl, VStorageLocker* inLocker,
						 bool inInternal)
: VJSONContainer(false), fClass(inClass)
{
	if (inInternal)
		_SetFlag(kFlag_Internal);
	if (inImpl != nullptr) {
		// The object keeps its own reference to the implementation, released in the destructor.
		inImpl->Retain();
		_GetSide().fImpl = inImpl;
	}
	if (inLocker != nullptr) {
		inLocker->Retain();
		_GetSide().fLocker.store(inLocker, std::memory_order_release);
	}
	if (int32 task = sTaskToMonitor.load(std::memory_order_relaxed);
		!IsInternal() && task != 0 && task == VTaskMgr::GetCurrentTaskID())
		sTaskCounter.fetch_add(1, std::memory_order_relaxed);
	if (fClass != nullptr && !inWith.fClassUsed)
		fClass->UseClassObject();
	// Dependencies are connected last, once the implementation and locker are in place.
	if (inImpl != nullptr)
		inImpl->IJSON_DoConnectDependencies(this);
}

// The locker made for a shared object is retained by the delegated constructor; the temporary's
// reference goes at the end of the expression.
VJSONObject::VJSONObject(VJSONObject* inClassObject, IJSONObject* inImpl, bool inShared)
: VJSONObject(inClassObject, inImpl, NewFreshLocker(inShared).Get(), false)
{
}

VRefPtr<VJSONObject> VJSONObject::_CreateWithoutClass(IJSONObject* inImpl, bool inShared)
{
	VRefPtr<VStorageLocker> locker = NewFreshLocker(inShared);
	// The class stays null here, unlike the public constructor, which resolves null to the store's
	// Object class.
	return VRefPtr<VJSONObject>::Adopt(new VJSONObject(WithClass{}, nullptr, inImpl, locker.Get(), false));
}

void VJSONObject::_SetImplementation(IJSONObject* inImpl)
{
	// Only an object without an implementation takes one; any later call is ignored.
	if (inImpl == nullptr || GetImplementation() != nullptr)
		return;
	inImpl->Retain();
	_GetSide().fImpl = inImpl;
	inImpl->IJSON_DoConnectDependencies(this);
	if (VJSONStamp* stamp = GetJSONStamp(); stamp != nullptr)
		inImpl->IJSON_SetJSONStamp(stamp);
	// Linked before it could be shared between tasks, its graph locks from
	// now on, as it would have had the object been made with it.
	if (_IsSharedOrSharable())
		MakeGraphShared();
}

VJSONObject::~VJSONObject()
{
	// Without a side there is no implementation, graph or locker; emptied
	// too (a tree's release walk took its entries), there is nothing to
	// leave nor drop: the walk ends its many objects here.
	if (_FindSide() != nullptr || fProperties.SlotCount() != 0) {
		// The implementation is disconnected before the properties go and released only after
		// them.
		IJSONObject* impl = GetImplementation();
		if (impl != nullptr)
			impl->IJSON_DoDisconnectDependencies(this);
		// When _LeaveGraph returns false, each child is unlinked here one by one.
		if (!_LeaveGraph())
			fProperties.ForEachValue([](const VJSONValue& inValue) { _UnlinkChild(inValue); });
		_DropProperties();
		if (impl != nullptr)
			impl->Release();
	}
	if (int32 task = sTaskToMonitor.load(std::memory_order_relaxed);
		!IsInternal() && task != 0 && task == VTaskMgr::GetCurrentTaskID())
		sTaskCounter.fetch_sub(1, std::memory_order_relaxed);
	// Last: the class object may go with it, and the class with its
	// prototype and functions.
	_DetachClass();
}

void VJSONObject::_GetChildValues(void (*inFn)(const VJSONValue&, void*), void* inContext) const
{
	fProperties.ForEachValue([&](const VJSONValue& inValue) { inFn(inValue, inContext); });
}

void VJSONObject::ClearFromGraph()
{
	_DisconnectAll();
	_DropProperties();
}

// Swapping first leaves the object empty before any value is handed to _ReleaseContainerLater.
void VJSONObject::_DropProperties()
{
	VJSONPropertyMap properties;
	properties.swap(fProperties);
	properties.ForEachValue([](const VJSONValue& inValue) { _ReleaseContainerLater(const_cast<VJSONValue&>(inValue)); });
}

void VJSONObject::_DropValuesFromGraph()
{
	VJSONPropertyMap properties;
	properties.swap(fProperties);
	for (const auto& entry : properties) {
		// Each value is moved out, disconnected from this object's graph, then handed to
		// _ReleaseLater.
		VJSONValue value = std::move(const_cast<VJSONValue&>(entry.GetValue()));
		VJSONGraph::Disconnect(_GetGraph(), value);
		_ReleaseLater(std::move(value));
	}
}

bool VJSONObject::_IsSharedOrSharable() const
{
	if (_GetStorageLocker() != nullptr)
		return true;
	// flag is only an output the implementation may fill; the answer is the call's result.
	bool flag = false;
	IJSONObject* impl = GetImplementation();
	return impl != nullptr && impl->IJSON_IsSharable(this, flag);
}

bool VJSONObject::IsShared() const
{
	return _IsSharedOrSharable();
}

void VJSONObject::_StampChanged(VJSONStamp* inStamp)
{
	if (IJSONObject* impl = GetImplementation(); impl != nullptr)
		impl->IJSON_SetJSONStamp(inStamp);
}

bool VJSONObject::_CheckInUse() const
{
	VStorageLocker* locker = _GetStorageLocker();
	// An unshared object always passes; a shared one passes only on the task using its locker,
	// else VE_JSON_OBJECT_NOT_IN_USE is raised.
	if (locker == nullptr || locker->IsUsedByCurrentTask())
		return true;
	_ThrowError(VE_JSON_OBJECT_NOT_IN_USE);
	return false;
}

// ---------------------------------------------------------------------------
// Reading

VJSONValue VJSONObject::GetProperty(const VString& inName, VDBLanguageContext* inContext) const
{
	VJSONValue result(JSON_undefined);
	{
		VJSONReadLock lock(this);
		// The implementation's answer, Failed included, is returned as it left result; only
		// NotHandled falls through to the own properties.
		if (IJSONObject* impl = GetImplementation();
			impl != nullptr && impl->IJSON_GetProperty(this, inName, result, inContext) != eJSONStatus_NotHandled)
			return result;
		result = _GetOwnProperty(inName);
	}
	// Outside the lock, the string is given a buffer of its own.
	result._OwnShortParsedString();
	// The class answers for what the object lacks, outside the object's
	// locks: a getter runs code of its own.
	if (!result.IsUndefined() || fClass == nullptr)
		return result;
	// A class method is returned as the value itself; only when no method has the name is a getter
	// called, with this object as this and result receiving what it returns.
	if (VJSONObject* method = fClass->GetFunction(inName); method != nullptr)
		return VJSONValue(method);
	if (VJSONObject* getter = fClass->GetGetter(inName); getter != nullptr)
		getter->CallAsFunction(const_cast<VJSONObject*>(this), nullptr, nullptr, result, nullptr, inContext);
	return result;
}

VJSONValue VJSONObject::GetOwnProperty(const VString& inName) const
{
	VJSONReadLock lock(this);
	return _GetOwnProperty(inName);
}

VJSONValue VJSONObject::_GetOwnProperty(const VString& inName) const
{
	// On a shared object "__LockerID" is answered with the shared ID before the map is searched,
	// so a stored entry of that name is never seen.
	if (_GetStorageLocker() != nullptr && inName.EqualToStringRaw(LockerIDName()))
		return VJSONValue(static_cast<double>(GetSharedID()));
	const VJSONPropertyMap::value_type* found = fProperties.Find(inName);
	if (found == nullptr)
		return VJSONValue(JSON_undefined);
	return VJSONValue(found->GetValue());
}

bool VJSONObject::HasProperty(const VString& inName, VDBLanguageContext* inContext) const
{
	{
		VJSONReadLock lock(this);
		EJSONStatus status = eJSONStatus_NotHandled;
		if (IJSONObject* impl = GetImplementation(); impl != nullptr) {
			VJSONValue scratch(JSON_undefined);
			// Handled with undefined, or Failed, skips the own properties but still asks the
			// prototypes; only NotHandled looks in the map.
			status = impl->IJSON_GetProperty(this, inName, scratch, inContext);
			if (status == eJSONStatus_Handled && !scratch.IsUndefined())
				return true;
		}
		if (status == eJSONStatus_NotHandled && _HasOwnProperty(inName))
			return true;
	}
	// The prototypes up the superclasses, as the functions map holds the
	// inherited methods too: a method GetProperty finds is a property the
	// object has. Outside the object's locks, as a prototype has a locker of
	// its own.
	for (const VJSONClass* walk = fClass; walk != nullptr; walk = walk->GetSuperClass()) {
		if (walk->GetPrototype()->HasProperty(inName))
			return true;
	}
	return false;
}

bool VJSONObject::HasOwnProperty(const VString& inName) const
{
	VJSONReadLock lock(this);
	return _HasOwnProperty(inName);
}

bool VJSONObject::_HasOwnProperty(const VString& inName) const
{
	if (_GetStorageLocker() != nullptr && inName.EqualToStringRaw(LockerIDName()))
		return true;
	return fProperties.Find(inName) != nullptr;
}

VJSONValue VJSONObject::GetPropertyByIndex(size_t inIndex, EJSONStatus* outStatus) const
{
	// Indexed properties come only from the implementation: without one the result is undefined
	// and the status NotHandled.
	VJSONValue result(JSON_undefined);
	EJSONStatus status = eJSONStatus_NotHandled;
	{
		VJSONReadLock lock(this);
		if (IJSONObject* impl = GetImplementation(); impl != nullptr)
			status = impl->IJSON_GetPropertyByIndex(this, inIndex, result);
	}
	if (outStatus != nullptr)
		*outStatus = status;
	return result;
}

size_t VJSONObject::GetCountPropertiesByIndex(EJSONStatus* outStatus) const
{
	size_t count = 0;
	EJSONStatus status = eJSONStatus_NotHandled;
	{
		VJSONReadLock lock(this);
		if (IJSONObject* impl = GetImplementation(); impl != nullptr)
			status = impl->IJSON_GetCountPropertiesByIndex(this, &count);
	}
	if (outStatus != nullptr)
		*outStatus = status;
	// NotHandled counts as zero, whatever the implementation wrote.
	return status == eJSONStatus_NotHandled ? 0 : count;
}

VJSONObject::PropertyMap VJSONObject::GetInternalProperties() const
{
	PropertyMap copy;
	VJSONReadLock lock(this);
	copy.reserve(fProperties.size());
	// index records each entry's place in the map's order.
	uint64 index = 0;
	for (const auto& entry : fProperties) {
		// Each short name and string of a parsed document in a buffer of its
		// own, as GetProperty hands them out.
		VString name;
		VJSONValue::_KeepText(entry.GetNameText(), name);
		VJSONValue value(entry.GetValue());
		value._OwnShortParsedString();
		copy.try_emplace(std::move(name), std::move(value), index++);
	}
	return copy;
}

size_t VJSONObject::GetOwnPropertyCount() const
{
	VJSONReadLock lock(this);
	return fProperties.size();
}

bool VJSONObject::IsEmpty() const
{
	{
		VJSONReadLock lock(this);
		if (!fProperties.empty())
			return false;
	}
	if (IJSONObject* impl = GetImplementation(); impl != nullptr && !impl->IJSON_IsEmpty(this))
		return false;
	// A class with getters makes every instance non-empty, as its getters give it properties.
	return fClass == nullptr || !fClass->HasGetters();
}

void VJSONObject::GetClassName(VString& outName) const
{
	// The implementation's name wins when handled and not empty, then the class's name, then a
	// generic name that tells shared from unshared.
	if (IJSONObject* impl = GetImplementation(); impl != nullptr) {
		VString name;
		EJSONStatus status = impl->IJSON_GetClassName(this, name);
		if (status != eJSONStatus_NotHandled && !name.IsNull() && !name.IsEmpty()) {
			outName.FromString(name);
			return;
		}
	}
	if (fClass != nullptr && !fClass->GetName().IsEmpty()) {
		outName.FromString(fClass->GetName());
		return;
	}
	outName.FromCString(_GetStorageLocker() != nullptr ? "Shared Object" : "Object");
}

// ---------------------------------------------------------------------------
// Class

VJSONObject* VJSONObject::GetClassObject() const
{
	return fClass != nullptr ? fClass->GetClassObject() : nullptr;
}

VJSONObject* VJSONObject::_GetPrototype() const
{
	return fClass != nullptr ? fClass->GetPrototype() : nullptr;
}

void VJSONObject::_SetClass(VJSONClass* inClass)
{
	// Null or the same class changes nothing; the new class object is counted before the old one
	// is released.
	if (inClass == nullptr || inClass == fClass)
		return;
	inClass->UseClassObject();
	if (VJSONClass* old = std::exchange(fClass, inClass); old != nullptr)
		old->UnuseClassObject();
}

void VJSONObject::_DetachClass()
{
	if (VJSONClass* old = std::exchange(fClass, nullptr); old != nullptr)
		old->UnuseClassObject();
}

bool VJSONObject::IsGenericObject() const
{
	// No class, or a class at depth 0, is generic.
	return fClass == nullptr || fClass->GetDepth() == 0;
}

bool VJSONObject::IsInstanceOf(const VJSONClass* inClass) const
{
	return fClass != nullptr && inClass != nullptr && fClass->DerivesFrom(inClass);
}

bool VJSONObject::IsInstanceOf(const VJSONObject* inClassObject) const
{
	// A value that is not a class object raises VE_JSON_NOT_A_CLASS_OBJECT and counts as no
	// instance.
	const VJSONClass* theClass = VJSONClass::FromClassObject(inClassObject);
	if (theClass == nullptr) {
		_ThrowError(VE_JSON_NOT_A_CLASS_OBJECT);
		return false;
	}
	return IsInstanceOf(theClass);
}

EJSONStatus VJSONObject::CallAsFunction(VJSONObject* inThisObject, VJSONArray* inThisArray,
										std::vector<VJSONValue>* inParameters, VJSONValue& outResult,
										CDBQXBaseContext* inBaseContext, VDBLanguageContext* inContext) const
{
	IJSONObject* impl = GetImplementation();
	// Without an implementation the object is not callable and outResult is left as it was.
	if (impl == nullptr)
		return eJSONStatus_NotHandled;
	VJSONFunctionContext context(inThisObject, inThisArray, nullptr);
	context.SetParameters(inParameters);
	context.SetContexts(inBaseContext, inContext);
	context.SetScope(const_cast<VJSONObject*>(this), inThisObject);
	EJSONStatus status = impl->IJSON_CallAsFunction(this, &context);
	// The result is read back whatever the status.
	context.GetResult(outResult);
	return status;
}

// ---------------------------------------------------------------------------
// Paths

bool VJSONObject::isvalidnumber(const VString& inText)
{
	// Indices are 1-based; an empty text passes, since the loop never runs. "12" passes, "1a"
	// fails.
	for (VIndex i = 1, n = inText.GetLength(); i <= n; ++i) {
		UniChar unit = inText.GetUniChar(i);
		if (unit < u'0' || unit > u'9')
			return false;
	}
	return true;
}

VError VJSONObject::ExtractPath(const VString& inPath, std::vector<VString>& outNames)
{
	outNames.clear();
	std::vector<VString> parts;
	inPath.GetSubStrings(u'.', parts, true, true);
	// An empty split still yields one empty name, which fails with VE_JSON_PATH_EMPTY_NAME.
	if (parts.empty())
		parts.emplace_back();
	for (const VString& part : parts) {
		if (part.FindUniChar(u'[') == 0) {
			if (part.IsEmpty()) {
				_ThrowError(VE_JSON_PATH_EMPTY_NAME);
				return VE_JSON_PATH_EMPTY_NAME;
			}
			outNames.push_back(part);
			continue;
		}
		std::vector<VString> pieces;
		part.GetSubStrings(u'[', pieces, true, true);
		for (size_t i = 0; i < pieces.size(); ++i) {
			VString piece = pieces[i];
			if (i > 0) {
				// After the first piece each must end in ']', which is cut: "b[2]" gives the
				// pieces b and 2], hence the names b and 2; "a[]" cuts to an empty name and fails.
				if (piece.GetUniChar(piece.GetLength()) != u']') {
					_ThrowError(VE_JSON_PATH_MISSING_BRACKET);
					return VE_JSON_PATH_MISSING_BRACKET;
				}
				piece.Truncate(piece.GetLength() - 1);
			}
			if (piece.IsEmpty()) {
				_ThrowError(VE_JSON_PATH_EMPTY_NAME);
				return VE_JSON_PATH_EMPTY_NAME;
			}
			outNames.push_back(piece);
		}
	}
	return VE_OK;
}

VJSONValue VJSONObject::GetPropertyWithPath(const VString& inPath, VDBLanguageContext* inContext) const
{
	std::vector<VString> names;
	if (ExtractPath(inPath, names) != VE_OK)
		return VJSONValue(JSON_undefined);
	return GetPropertyWithPath(names, inContext);
}

VJSONValue VJSONObject::GetPropertyWithPath(const std::vector<VString>& inNames, VDBLanguageContext* inContext) const
{
	VJSONValue current(const_cast<VJSONObject*>(this));
	for (const VString& name : inNames) {
		if (VJSONObject* object = current.GetObject(); object != nullptr) {
			current = object->GetProperty(name, inContext);
		} else if (VJSONArray* array = current.GetArray(); array != nullptr) {
			// On an array "length" gives its count; any other name is read as an index, and one
			// out of range gives undefined, on which the next step ends.
			if (IsLengthName(name)) {
				current = VJSONValue(static_cast<double>(array->GetCount()));
			} else {
				int32 index = name.GetLong();
				if (index < 0 || static_cast<size_t>(index) >= array->GetCount())
					current = VJSONValue(JSON_undefined);
				else
					current = array->GetAt(static_cast<size_t>(index));
			}
		} else {
			return VJSONValue(JSON_undefined);
		}
	}
	return current;
}

bool VJSONObject::SetPropertyWithPath(const VString& inPath, const VJSONValue& inValue, VDBLanguageContext* inContext)
{
	std::vector<VString> names;
	if (ExtractPath(inPath, names) != VE_OK)
		return false;
	// Example: "a.list.3" on an empty object makes a an object and list an array, which is resized
	// to four entries of null before slot 3 is set.
	VJSONValue current(this);
	for (size_t i = 0; i < names.size(); ++i) {
		const VString& name = names[i];
		const bool last = (i + 1 == names.size());
		// A missing container is an array before a name of digits.
		auto newContainer = [&]() {
			// Called only before a later name, so names[i + 1] exists.
			return isvalidnumber(names[i + 1]) ? VJSONValue(JSON_array) : VJSONValue(JSON_object);
		};
		if (VJSONObject* object = current.GetObject(); object != nullptr) {
			if (last)
				return object->SetProperty(name, inValue, inContext);
			VJSONValue child = object->GetProperty(name, inContext);
			if (child.IsUndefined() || child.IsNull())
				child = newContainer();
			// The new container is stored in its parent before the walk goes into it.
			if (!object->SetProperty(name, child, inContext))
				return false;
			current = std::move(child);
		} else if (VJSONArray* array = current.GetArray(); array != nullptr) {
			int32 index = name.GetLong();
			// An array too short is grown with nulls to index + 1: count 2 and index 4 give five
			// entries, 2 and 3 null.
			if (index >= 0 && array->GetCount() <= static_cast<size_t>(index) &&
				!array->Resize(static_cast<size_t>(index) + 1, JSON_null))
				return false;
			if (last)
				return index < 0 || array->SetAt(static_cast<size_t>(index), inValue, false);
			VJSONValue child = index >= 0 ? array->GetAt(static_cast<size_t>(index)) : VJSONValue(JSON_undefined);
			if (child.IsUndefined() || child.IsNull()) {
				child = newContainer();
				if (index >= 0 && !array->SetAt(static_cast<size_t>(index), child, false))
					return false;
			}
			current = std::move(child);
		} else {
			// A scalar on the way: nothing can be set below it.
			const VString& previous = i > 0 ? names[i - 1] : VString::sEmpty;
			// The error names the step before, the one that held the scalar.
			_ThrowError(isvalidnumber(name) ? VE_JSON_PATH_INDEX_ON_SCALAR : VE_JSON_PATH_NAME_ON_SCALAR, &previous);
			return false;
		}
	}
	return true;
}

// ---------------------------------------------------------------------------
// Writing

bool VJSONObject::SetProperty(const VString& inName, const VJSONValue& inValue, VDBLanguageContext* inContext)
{
	// Setting undefined removes the property and counts as success.
	if (inValue.IsUndefined()) {
		RemoveProperty(inName);
		return true;
	}
	if (IJSONObject* impl = GetImplementation(); impl != nullptr) {
		EJSONStatus status = impl->IJSON_SetProperty(this, inName, inValue, inContext);
		if (status != eJSONStatus_NotHandled)
			return status == eJSONStatus_Handled;
	}
	if (fClass != nullptr && fClass->HasSetters()) {
		// A setter runs with the value as its only parameter; NotHandled falls through to the own
		// properties.
		if (VJSONObject* setter = fClass->GetSetter(inName); setter != nullptr) {
			std::vector<VJSONValue> parameters{inValue};
			VJSONValue result(JSON_undefined);
			EJSONStatus status = setter->CallAsFunction(this, nullptr, &parameters, result, nullptr, inContext);
			if (status != eJSONStatus_NotHandled)
				return status == eJSONStatus_Handled;
		}
	}
	// The graph is locked too when linking this value needs it.
	VJSONReadWriteLock lock(this, _MustLockGraphForChange(&inValue));
	return _SetOwnProperty(inName, inValue);
}

bool VJSONObject::SetOwnProperty(const VString& inName, const VJSONValue& inValue)
{
	if (inValue.IsUndefined()) {
		RemoveOwnProperty(inName);
		return true;
	}
	VJSONReadWriteLock lock(this, _MustLockGraphForChange(&inValue));
	return _SetOwnProperty(inName, inValue);
}

bool VJSONObject::_SetOwnProperty(const VString& inName, const VJSONValue& inValue)
{
	if (VStorageLocker* locker = _GetStorageLocker(); locker != nullptr) {
		// On a shared object the reserved name is refused, the task must be using it, container
		// values must join this locker, and a containers-only locker accepts no scalar except null
		// or undefined.
		if (inName.EqualToStringRaw(LockerIDName()))
			return false;
		if (!_CheckInUse())
			return false;
		if (VJSONContainer::FromValue(inValue) != nullptr) {
			if (!VStorageLocker::Assign(this, locker, inValue))
				return false;
		} else if (locker->IsContainersOnly() && !inValue.IsNull() && !inValue.IsUndefined()) {
			_ThrowError(VE_JSON_SCALAR_IN_CONTAINERS_ONLY);
			return false;
		}
	}
	VJSONValue old(JSON_undefined);
	VJSONPropertyMap::value_type* found = fProperties.Find(inName);
	if (found == nullptr) {
		// A new name is appended, so the order is that in which names were first set.
		fProperties.Append(inName, VJSONValue(inValue));
	} else {
		// The entry keeps its place in the order.
		old = std::move(found->GetValue());
		found->GetValue() = inValue;
	}
	// A container grown without a graph held the old value by a link its
	// new graph (if the new value gave it one) never counted.
	const bool hadGraph = _GetGraph() != nullptr;
	VJSONGraph::Connect(this, inValue);
	// The old value leaves the graph while it is still held here, so that a
	// cycle only it reached is broken before it is released.
	VJSONGraph::Disconnect(hadGraph ? _GetGraph() : nullptr, old);
	VJSONValue::CheckAndUpdateJsonStamp(inValue, GetJSONStamp());
	return true;
}

// The parser's path: anything needing an implementation, setters, a locker or graph locking goes
// through SetProperty, and a name seen again replaces its value in place; otherwise the value and
// shared name are moved into a new entry.
bool VJSONObject::_SetParsedProperty(VString inName, VJSONValue&& ioValue, bool inFilled, VJSONPropertyMap::Name* inShared)
{
	if (ioValue.IsUndefined() || GetImplementation() != nullptr || (fClass != nullptr && fClass->HasSetters()) ||
		_GetStorageLocker() != nullptr || _MustLockGraphForChange(&ioValue))
		return SetProperty(inName, ioValue);
	if (fProperties.Find(inName) != nullptr)
		return _SetOwnProperty(inName, ioValue);
	VJSONPropertyMap::value_type& entry = fProperties.Append(inName, std::move(ioValue), inShared);
	if (inFilled)
		VJSONGraph::ConnectFilled(this, entry.GetValue());
	else
		VJSONGraph::Connect(this, entry.GetValue());
	VJSONValue::CheckAndUpdateJsonStamp(entry.GetValue(), GetJSONStamp());
	return true;
}

bool VJSONObject::_AdoptParsed(const VJSONPropertyMap::value_type* inEntries, size_t inCount)
{
	// All or nothing: every entry is checked before any is linked, so a refusal leaves the object
	// untouched.
	if (GetImplementation() != nullptr || (fClass != nullptr && fClass->HasSetters()) || !_IsFresh() || !fProperties.empty())
		return false;
	for (size_t i = 0; i < inCount; ++i) {
		if (inEntries[i].GetValue().IsUndefined() || !_IsFreshChild(inEntries[i].GetValue()))
			return false;
	}
	for (size_t i = 0; i < inCount; ++i)
		_LinkFreshChild(inEntries[i].GetValue());
	fProperties._AdoptParsed(inEntries, inCount);
	return true;
}

void VJSONObject::_RemoveInternalProperty(VJSONPropertyMap::value_type& ioEntry)
{
	// The entry is taken out, its value unlinked from the graph, then handed to _ReleaseLater.
	VJSONValue value = fProperties.Remove(ioEntry);
	VJSONGraph::Disconnect(_GetGraph(), value);
	_ReleaseLater(std::move(value));
}

bool VJSONObject::RemoveProperty(const VString& inName)
{
	// The implementation may handle the removal; otherwise the own property is removed.
	if (IJSONObject* impl = GetImplementation(); impl != nullptr) {
		EJSONStatus status = impl->IJSON_RemoveProperty(this, inName);
		if (status != eJSONStatus_NotHandled)
			return status == eJSONStatus_Handled;
	}
	return RemoveOwnProperty(inName);
}

bool VJSONObject::RemoveOwnProperty(const VString& inName)
{
	VJSONReadWriteLock lock(this, _MustLockGraphForChange(nullptr));
	return _RemoveOwnProperty(inName);
}

bool VJSONObject::_RemoveOwnProperty(const VString& inName)
{
	if (!_CheckInUse())
		return false;
	// The stamp moves even when no such property exists, and a missing name still returns true.
	if (VJSONStamp* stamp = GetJSONStamp(); stamp != nullptr)
		stamp->Touch();
	if (VJSONPropertyMap::value_type* found = fProperties.Find(inName); found != nullptr)
		_RemoveInternalProperty(*found);
	return true;
}

bool VJSONObject::ClearProperty(const VString& inName, VDBLanguageContext* inContext)
{
	// A missing property is not created; an existing one is cleared in a copy and set back,
	// through the implementation or a setter as any set is.
	VJSONValue value = GetProperty(inName, inContext);
	if (value.IsUndefined())
		return true;
	value.Clear();
	return SetProperty(inName, value, inContext);
}

void VJSONObject::Clear()
{
	// The implementation is cleared first, then the own properties, whatever it answered.
	if (IJSONObject* impl = GetImplementation(); impl != nullptr)
		impl->IJSON_Clear(this);
	ClearInternalProperties();
}

bool VJSONObject::ClearInternalProperties()
{
	VJSONReadWriteLock lock(this, _MustLockGraphForChange(nullptr));
	if (!_CheckInUse())
		return false;
	// Each value leaves as a removed property does: a cycle that only this
	// object reached is broken now rather than when the object goes.
	_DropValuesFromGraph();
	if (VJSONStamp* stamp = GetJSONStamp(); stamp != nullptr)
		stamp->Touch();
	return true;
}

bool VJSONObject::SetProperties(const std::vector<std::pair<VString, VJSONValue>>& inProperties,
								VDBLanguageContext* inContext)
{
	if (inProperties.empty())
		return true;
	// The sets run between BeginChangeProperties and EndChangeProperties; the first failure stops
	// the loop and leaves earlier sets in place, and End is still called.
	if (IJSONObject* impl = GetImplementation();
		impl != nullptr && impl->IJSON_BeginChangeProperties() == eJSONStatus_Failed)
		return false;
	bool ok = true;
	for (const auto& property : inProperties) {
		if (!SetProperty(property.first, property.second, inContext)) {
			ok = false;
			break;
		}
	}
	if (IJSONObject* impl = GetImplementation();
		impl != nullptr && impl->IJSON_EndChangeProperties() == eJSONStatus_Failed)
		ok = false;
	return ok;
}

bool VJSONObject::SetPropertiesWithPaths(const std::vector<std::pair<VString, VJSONValue>>& inProperties,
										 VDBLanguageContext* inContext)
{
	bool ok = true;
	for (const auto& property : inProperties) {
		// Stops at the first path that fails; earlier ones stay set.
		ok = SetPropertyWithPath(property.first, property.second, inContext);
		if (!ok)
			break;
	}
	return ok;
}

VError VJSONObject::MergeWith(const VJSONObject* inOther, bool inOnlyMissing)
{
	if (inOther == nullptr)
		return VE_OK;
	for (VJSONPropertyConstOrderedIterator it(inOther, VJSONPropertyConstOrderedIterator::_kSharingTexts); it.IsValid();
		 ++it) {
		// With inOnlyMissing an own property already here is kept; a failed set is not reported,
		// and the result is always VE_OK.
		if (!inOnlyMissing || !HasOwnProperty(it.GetName()))
			SetProperty(it.GetName(), it.GetValue(), nullptr);
	}
	return VE_OK;
}

VError VJSONObject::Clone(VJSONValue& outValue, VJSONCloner& ioCloner) const
{
	// In keep-shared mode a shared object is not copied: the result is the object itself.
	if (ioCloner.GetMode() == VJSONCloner::kModeKeepShared && IsShared()) {
		outValue.SetObject(const_cast<VJSONObject*>(this));
		return VE_OK;
	}
	VRefPtr<IJSONObject> impl;
	if (IJSONObject* own = GetImplementation(); own != nullptr) {
		VError error = VE_OK;
		// The implementation may clone itself, giving the clone's implementation, or else clone
		// the whole value; a Failed status returns its error.
		EJSONStatus status = own->IJSON_CloneImpl(this, ioCloner, impl, &error);
		if (status == eJSONStatus_Failed)
			return error;
		if (status == eJSONStatus_NotHandled) {
			status = own->IJSON_Clone(this, ioCloner, outValue, &error);
			if (status != eJSONStatus_NotHandled)
				return error;
		}
	}
	// The same class, none included: an object of no class does not become
	// one of the store's "Object".
	VRefPtr<VJSONObject> clone =
		VRefPtr<VJSONObject>::Adopt(new VJSONObject(WithClass{}, fClass, impl.Get(), nullptr, false));
	clone->_SetConstructionLevel(_GetConstructionLevel());
	// In one-locker mode every clone joins the cloner's locker.
	if (ioCloner.GetMode() == VJSONCloner::kModeOneLocker)
		clone->SetStorageLocker(ioCloner.GetStorageLockerAndAssignIfNecessary());
	VJSONUser user(clone.Get(), false);
	outValue.SetObject(clone.Get());
	// The properties are not copied here: the cloner fills the clone later from this object.
	return ioCloner._FillLater(VJSONValue(const_cast<VJSONObject*>(this)), outValue);
}

VError VJSONObject::CloneProperties(VJSONCloner& ioCloner, VJSONObject* ioTarget) const
{
	if (ioTarget == nullptr)
		return VE_OK;
	// The target is emptied first; each value is cloned before it is set, and the first error
	// returns with the target partly filled.
	ioTarget->ClearInternalProperties();
	for (VJSONPropertyConstOrderedIterator it(this, 3 | VJSONPropertyConstOrderedIterator::_kSharingTexts); it.IsValid();
		 ++it) {
		VJSONValue value = it.GetValue();
		if (VError error = ioCloner._CloneMember(value); error != VE_OK)
			return error;
		ioTarget->SetOwnProperty(it.GetName(), value);
	}
	return VE_OK;
}

void VJSONObject::ConnectImplementationProperty(const VJSONValue& inValue)
{
	// For values an implementation holds outside the map: they join or leave this object's graph
	// as properties would.
	StGraphLocker lock(_MustLockGraphForChange(&inValue));
	VJSONGraph::Connect(this, inValue);
}

void VJSONObject::DisconnectImplementationProperty(const VJSONValue& inValue)
{
	StGraphLocker lock(_MustLockGraphForChange(&inValue));
	VJSONGraph::Disconnect(_GetGraph(), inValue);
}

// ---------------------------------------------------------------------------
// Comparison

bool VJSONObject::DeepEqualTo(const VJSONObject* inOther, const VCompareOptions& inOptions) const
{
	VJSONDeepEqualPairs pairs;
	return _DeepEqualTo(inOther, inOptions, pairs);
}

// ---------------------------------------------------------------------------
// Stamps

uint32 VJSONObject::GetPropertyStamp(const VString& inName) const
{
	uint32 stamp = 0;
	// The implementation may give the stamp; otherwise it is the entry's stamp, 0 when the name is
	// missing.
	if (IJSONObject* impl = GetImplementation();
		impl == nullptr || impl->IJSON_GetPropertyStamp(inName, &stamp) == eJSONStatus_NotHandled) {
		VJSONReadLock lock(this);
		const VJSONPropertyMap::value_type* found = fProperties.Find(inName);
		stamp = found == nullptr ? 0 : found->GetValue().GetStamp();
	}
	// A getter's value may change with anything in the object: the object's
	// counter stands for it.
	if (fClass != nullptr && fClass->GetGetter(inName) != nullptr)
		return const_cast<VJSONObject*>(this)->_GetStampCounterMakingStamp();
	return stamp;
}

void VJSONObject::TouchPropertyStamp(const VString& inName)
{
	VJSONReadLock lock(this);
	// Unless the implementation handles it, both the object's stamp and the entry's stamp are
	// renewed.
	if (IJSONObject* impl = GetImplementation();
		impl != nullptr && impl->IJSON_TouchPropertyStamp(inName) != eJSONStatus_NotHandled)
		return;
	if (VJSONStamp* stamp = GetJSONStamp(); stamp != nullptr)
		stamp->Touch();
	if (VJSONPropertyMap::value_type* found = fProperties.Find(inName); found != nullptr)
		found->GetValue()._NewStamp();
}

uint32 VJSONObject::GetPropertyStampWithPath(const VString& inPath) const
{
	std::vector<VString> names;
	// For "a.b.c" the holder a.b is found by path and asked for the stamp of c; on an array
	// "length" gives the count as stamp, an index gives the element's stamp, and one out of range
	// gives 0.
	if (ExtractPath(inPath, names) != VE_OK || names.empty())
		return 0;
	if (names.size() == 1)
		return GetPropertyStamp(names[0]);
	VString last = names.back();
	names.pop_back();
	VJSONValue holder = GetPropertyWithPath(names, nullptr);
	if (VJSONObject* object = holder.GetObject(); object != nullptr)
		return object->GetPropertyStamp(last);
	if (VJSONArray* array = holder.GetArray(); array != nullptr) {
		if (IsLengthName(last))
			return static_cast<uint32>(array->GetCount());
		int32 index = last.GetLong();
		if (index < 0 || static_cast<size_t>(index) >= array->GetCount())
			return 0;
		return array->GetStampAt(static_cast<size_t>(index));
	}
	return 0;
}

void VJSONObject::TouchPropertyStampWithPath(const VString& inPath)
{
	std::vector<VString> names;
	if (ExtractPath(inPath, names) != VE_OK || names.empty())
		return;
	if (names.size() == 1) {
		TouchPropertyStamp(names[0]);
		return;
	}
	VString last = names.back();
	names.pop_back();
	VJSONValue holder = GetPropertyWithPath(names, nullptr);
	if (VJSONObject* object = holder.GetObject(); object != nullptr) {
		object->TouchPropertyStamp(last);
	} else if (VJSONArray* array = holder.GetArray(); array != nullptr && !IsLengthName(last)) {
		int32 index = last.GetLong();
		if (index >= 0 && static_cast<size_t>(index) < array->GetCount())
			array->TouchStampAt(static_cast<size_t>(index));
	}
}

// ---------------------------------------------------------------------------
// Description

void VJSONObject::GetDescription(VString& outText, bool inTruncate, VDBLanguageContext* inContext) const
{
	// An implementation's description wins; otherwise the object is written by a VJSONWriter with
	// kOption_Quotes and, when asked, kOption_Truncate, under the read lock.
	if (IJSONObject* impl = GetImplementation();
		impl != nullptr && impl->IJSON_GetDescription(this, outText) != eJSONStatus_NotHandled)
		return;
	VJSONReadLock lock(this);
	VJSONWriter writer(inContext, VJSONWriter::kOption_Quotes | (inTruncate ? VJSONWriter::kOption_Truncate : 0));
	writer.StringifyObject(this, outText);
}

} // namespace qirn

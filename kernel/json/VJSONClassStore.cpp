/*
 * Keeps a store's classes by name in two maps, one with every class and one with the visible ones,
 * plus named component stores, all guarded by fLock, which each public method takes.
 * AddRootClasses builds the Object, Class and Function classes that every other class rests on.
 * Other classes come in through AddClass and leave through RemoveObsoleteClasses. Lookups accept a
 * plain name or a "component.name" identifier. The store also answers as a read-only JSON object
 * whose properties are its classes and component stores. Where entries are dropped, the references
 * are moved out and released only after the lock is left.
 */
#include "json/VJSONClassStore.h"

#include "files/IFile.h"
#include "json/VJSONErrors.h"
#include "json/VJSONMemberFunction.h"
#include "json/VStorageLocker.h"
#include "runtime/VError.h"

namespace qirn {

VJSONClassStore::VJSONClassStore(const VString& inName) : fName(inName)
{
}

VJSONClassStore::~VJSONClassStore()
{
	// Singletons go first, while every class is still in fClasses to be reached.
	ReleaseSingletons();
	RemoveComponentClassStores();
	// The root classes hold each other in a ring: "Class" is its own class
	// and that of "Object", its superclass, and of "Function", whose
	// member functions ("call", "apply", and "new" of "Class") are of
	// "Function" in turn. Unlinked, they go with their last holder.
	for (VJSONObject* root : {fObjectClass.Get(), fClassClass.Get(), fFunctionClass.Get()}) {
		if (root == nullptr)
			continue;
		VJSONClass::FromClassObject(root)->_DetachMemberFunctionClasses();
		root->_DetachClass();
	}
	// The maps are moved into locals under the lock and destroyed at the end of the destructor,
	// after the lock is left, so a class object that goes then may reach back into the store
	// without the lock held.
	ClassMap classes;
	ClassMap visible;
	{
		StGraphThenLock lock(fLock);
		classes.swap(fClasses);
		visible.swap(fVisibleClasses);
	}
}

// ---------------------------------------------------------------------------
// Classes

void VJSONClassStore::AddRootClasses()
{
	StGraphThenLock lock(fLock);
	// Runs once: a second call finds Object already made and returns.
	if (fObjectClass != nullptr)
		return;
	// Object has no superclass and Class has Object as its superclass. Neither can be given its
	// class at creation because Class does not exist yet, so both get Class afterwards.
	VRefPtr<VJSONObject> object = VJSONClass::_Create(VString("Object"), nullptr, nullptr, nullptr, fName, 0);
	VRefPtr<VJSONObject> classObject = VJSONClass::_Create(VString("Class"), object.Get(), nullptr, nullptr, fName, 0);
	VJSONClass* classClass = VJSONClass::FromClassObject(classObject.Get());
	object->_SetClass(classClass);
	classObject->_SetClass(classClass);
	object->_SetConstructionLevel(1);
	classObject->_SetConstructionLevel(2);
	// _AddClassLocked rather than AddClass, since fLock is already held here. Both classes are
	// added visible (flags 0).
	_AddClassLocked(object.Get(), 0);
	_AddClassLocked(classObject.Get(), 0);
	fObjectClass = object;
	fClassClass = classObject;

	// Function must exist before any member function is made, because the lambda below passes it
	// to each one.
	VRefPtr<VJSONObject> function =
		VJSONClass::_Create(VString("Function"), object.Get(), classObject.Get(), nullptr, fName, 0);
	_AddClassLocked(function.Get(), 0);
	fFunctionClass = function;

	VJSONClass* functionClass = VJSONClass::FromClassObject(function.Get());
	// Builds one (name, member function) pair: the function is owned by inOwner and made with
	// Function's class object.
	auto member = [&](VJSONClass* inOwner, const char* inName, VJSONClass::NativeFunction inFunction) {
		VString name(inName);
		return std::make_pair(name, VJSONMemberFunction::_Create(inFunction, name, inOwner, 0, function.Get()));
	};
	// Object gets an empty function set, Class gets "new", and Function gets "apply" and "call".
	VJSONClass::FromClassObject(object.Get())
		->SetFunctions(std::vector<std::pair<VString, VRefPtr<VJSONObject>>>{}, nullptr, nullptr);
	classClass->SetFunctions({member(classClass, "new", VJSONClass::do_new)}, nullptr, nullptr);
	functionClass->SetFunctions(
		{member(functionClass, "apply", VJSONMemberFunction::do_apply),
		 member(functionClass, "call", VJSONMemberFunction::do_call)},
		nullptr, nullptr);
}

void VJSONClassStore::_Put(ClassMap& ioMap, const VString& inName, VJSONObject* inClassObject)
{
	// operator[] inserts an entry for a new name, so a name already present is replaced, not
	// duplicated.
	ioMap[inName].Set(inClassObject);
}

void VJSONClassStore::_AddClassLocked(VJSONObject* inClassObject, uint32 inFlags)
{
	// Callers hold fLock. An object with no class behind it is ignored, so every map entry holds a
	// class.
	VJSONClass* theClass = VJSONClass::FromClassObject(inClassObject);
	if (theClass == nullptr)
		return;
	// Every class goes in fClasses whatever the flags; only kAddHidden decides fVisibleClasses.
	_Put(fClasses, theClass->GetName(), inClassObject);
	// A hidden class replaces a visible one of its name everywhere: left
	// visible, the old class would still answer for the name.
	if ((inFlags & kAddHidden) == 0)
		_Put(fVisibleClasses, theClass->GetName(), inClassObject);
	else
		fVisibleClasses.erase(theClass->GetName());
}

void VJSONClassStore::AddClass(VJSONObject* inClassObject, uint32 inFlags)
{
	StGraphThenLock lock(fLock);
	_AddClassLocked(inClassObject, inFlags);
}

VRefPtr<VJSONObject> VJSONClassStore::AddClass(const VString& inName,
											   const std::vector<VJSONClass::FunctionDescriptor>& inFunctions,
											   VJSONObject* inSuperClassObject,
											   VJSONClass::NativeFunction inConstructor,
											   VJSONClass::Instantiator inInstantiator, uint32 inFlags)
{
	// inFlags reach only Create. The class is then added with flags 0, so it always ends up
	// visible. A null result is returned without being added.
	VRefPtr<VJSONObject> classObject =
		VJSONClass::Create(inName, inFunctions, inSuperClassObject, inConstructor, inInstantiator, fName, inFlags);
	if (classObject != nullptr)
		AddClass(classObject.Get(), 0);
	return classObject;
}

bool VJSONClassStore::EqualClassName(const VString& inA, const VString& inB, bool inCaseInsensitive)
{
	return inCaseInsensitive ? inA.CompareToStringRawCase(inB) == CR_EQUAL : inA.EqualToStringRaw(inB);
}

VRefPtr<VJSONObject> VJSONClassStore::_Find(const ClassMap& inMap, const VString& inName, bool inCaseInsensitive)
{
	// An exact name is a direct lookup. Ignoring case scans every entry and returns the first
	// match in the map's order, so two names that differ only in case give whichever comes first.
	if (!inCaseInsensitive) {
		auto found = inMap.find(inName);
		return found != inMap.end() ? found->second : nullptr;
	}
	for (const auto& [name, classObject] : inMap) {
		if (EqualClassName(name, inName, true))
			return classObject;
	}
	return nullptr;
}

VRefPtr<VJSONObject> VJSONClassStore::GetClassObject(const VString& inName, bool inCaseInsensitive) const
{
	StGraphThenLock lock(fLock);
	return _Find(fClasses, inName, inCaseInsensitive);
}

VRefPtr<VJSONObject> VJSONClassStore::GetVisibleClassObject(const VString& inName, bool inCaseInsensitive) const
{
	StGraphThenLock lock(fLock);
	return _Find(fVisibleClasses, inName, inCaseInsensitive);
}

void VJSONClassStore::GetClasses(ClassMap& outClasses) const
{
	StGraphThenLock lock(fLock);
	// Copies the whole map under the lock, references included.
	outClasses = fClasses;
}

void VJSONClassStore::GetVisibleClasses(ClassMap& outClasses) const
{
	StGraphThenLock lock(fLock);
	outClasses = fVisibleClasses;
}

size_t VJSONClassStore::GetCount() const
{
	StGraphThenLock lock(fLock);
	return fClasses.size();
}

void VJSONClassStore::RemoveObsoleteClasses(const FileMap& inSources, std::vector<VString>& ioRemovedNames)
{
	// Released once the lock is left: a class object's end may reach back.
	std::vector<VRefPtr<VJSONObject>> removed;
	// removed is declared before the lock, so it outlives the lock and the class objects go after
	// it is released.
	StGraphThenLock lock(fLock);
	for (auto entry = fClasses.begin(); entry != fClasses.end();) {
		VJSONClass* theClass = VJSONClass::FromClassObject(entry->second.Get());
		// Trace: a class with a file whose name is listed stays. One with a file but unlisted
		// goes, and its name is reported. One without a file but listed goes unreported. Any
		// obsolete class goes, reported only when it has a file.
		const bool listed = inSources.find(entry->first) != inSources.end();
		const bool hasFile = theClass->GetFile() != nullptr;
		// A listed class with a file, and an unlisted one without, stay
		// unless obsolete.
		const bool remove = hasFile != listed || theClass->IsObsolete();
		if (!remove) {
			++entry;
			continue;
		}
		if (hasFile)
			ioRemovedNames.push_back(entry->first);
		// A hidden class was never in the visible map; erasing an absent name does nothing.
		fVisibleClasses.erase(entry->first);
		removed.push_back(std::move(entry->second));
		// erase returns the next entry, so the loop stays valid.
		entry = fClasses.erase(entry);
	}
}

void VJSONClassStore::ReleaseSingletons()
{
	StGraphThenLock lock(fLock);
	// Every class in fClasses, visible or hidden.
	for (auto& entry : fClasses)
		VJSONClass::FromClassObject(entry.second.Get())->ReleaseSingleton();
}

// ---------------------------------------------------------------------------
// Component stores

void VJSONClassStore::AddComponentClassStore(const VString& inName, VJSONClassStore* inStore)
{
	if (inStore == nullptr)
		return;
	StGraphThenLock lock(fLock);
	// try_emplace leaves an existing store of that name in place, so the first store added under a
	// name stays.
	fComponentStores.try_emplace(inName, inStore);
}

VRefPtr<VJSONClassStore> VJSONClassStore::GetComponentClassStore(const VString& inName) const
{
	StGraphThenLock lock(fLock);
	auto found = fComponentStores.find(inName);
	return found != fComponentStores.end() ? found->second : nullptr;
}

void VJSONClassStore::GetComponentClassStores(StoreMap& outStores) const
{
	StGraphThenLock lock(fLock);
	outStores = fComponentStores;
}

void VJSONClassStore::RemoveComponentClassStores()
{
	// stores is declared before the lock, so the stores are released after the lock is left.
	StoreMap stores;
	StGraphThenLock lock(fLock);
	stores.swap(fComponentStores);
}

VRefPtr<VJSONObject> VJSONClassStore::GetClassObjectFromIdentifier(const VString& inIdentifier) const
{
	// A 1-based position, 0 when there is no dot. For example, "comp.Klass" (length 10) gives dot
	// 5, so the component name is GetSubString(1, 4) = "comp" and the class name is
	// GetSubString(6, 5) = "Klass". Only the first dot splits.
	const VIndex dot = inIdentifier.FindUniChar(u'.');
	if (dot == 0)
		return GetClassObject(inIdentifier);
	VRefPtr<VJSONClassStore> component = GetComponentClassStore(inIdentifier.GetSubString(1, dot - 1));
	// An unknown component gives null; this store is not searched instead.
	if (component == nullptr)
		return nullptr;
	return component->GetClassObject(inIdentifier.GetSubString(dot + 1, inIdentifier.GetLength() - dot));
}

VRefPtr<VJSONObject> VJSONClassStore::GetSingletonObjectFromIdentifier(const VString& inIdentifier,
																	   VDBLanguageContext* inLanguageContext) const
{
	VRefPtr<VJSONObject> classObject = GetClassObjectFromIdentifier(inIdentifier);
	VJSONClass* theClass = VJSONClass::FromClassObject(classObject.Get());
	// Null when the identifier names no class.
	return theClass != nullptr ? theClass->GetSingleton(inLanguageContext, nullptr) : nullptr;
}

void VJSONClassStore::GetPublicSharedSingletonIdentifiers(std::vector<VString>& ioIdentifiers,
														  const VString& inPrefix) const
{
	// Both flags must be set; either one alone does not count.
	constexpr uint32 kSharedSingleton = VJSONClass::kFlagShared | VJSONClass::kFlagSingleton;
	auto isSharedSingleton = [](const VJSONObject* inClassObject) {
		return (VJSONClass::FromClassObject(inClassObject)->GetFlags() & kSharedSingleton) == kSharedSingleton;
	};
	StoreMap components;
	{
		StGraphThenLock lock(fLock);
		for (const auto& [name, classObject] : fVisibleClasses) {
			if (isSharedSingleton(classObject.Get())) {
				// Own classes are named with inPrefix, component classes with their component's
				// name and a dot. Results are appended; ioIdentifiers is not cleared.
				VString identifier(inPrefix);
				identifier.AppendString(name);
				ioIdentifiers.push_back(identifier);
			}
		}
		// The component map is copied so that the stores can be asked after this store's lock is
		// left.
		components = fComponentStores;
	}
	// Each component store is asked under its own lock only.
	for (const auto& [componentName, store] : components) {
		ClassMap classes;
		store->GetVisibleClasses(classes);
		for (const auto& [name, classObject] : classes) {
			if (isSharedSingleton(classObject.Get())) {
				VString identifier(componentName);
				identifier.AppendUniChar(u'.');
				identifier.AppendString(name);
				ioIdentifiers.push_back(identifier);
			}
		}
	}
}

// ---------------------------------------------------------------------------
// The store as a JSON object

EJSONStatus VJSONClassStore::IJSON_GetProperty(const VJSONObject* /*inObject*/, const VString& inName,
											   VJSONValue& outValue, VDBLanguageContext* /*inContext*/)
{
	StGraphThenLock lock(fLock);
	// All classes, hidden ones included, are looked up before components, so a class shadows a
	// component store of the same name. A component store is returned wrapped in an object that
	// has no class.
	if (auto found = fClasses.find(inName); found != fClasses.end()) {
		outValue = VJSONValue(found->second.Get());
	} else if (auto component = fComponentStores.find(inName); component != fComponentStores.end()) {
		VRefPtr<VJSONObject> wrapper = VJSONObject::_CreateWithoutClass(component->second.Get(), false);
		outValue = VJSONValue(wrapper.Get());
	} else {
		// An unknown name still answers Handled, with undefined.
		outValue = VJSONValue(JSON_undefined);
	}
	return eJSONStatus_Handled;
}

EJSONStatus VJSONClassStore::IJSON_SetProperty(VJSONObject* /*inObject*/, const VString& /*inName*/,
											   const VJSONValue& /*inValue*/, VDBLanguageContext* /*inContext*/)
{
	// Every write fails; the store can only be read as JSON.
	_ThrowError(VE_JSON_OBJECT_READ_ONLY);
	return eJSONStatus_Failed;
}

EJSONStatus VJSONClassStore::IJSON_GetPropertyNames(std::vector<VString>& outNames)
{
	StGraphThenLock lock(fLock);
	// Only visible classes are named; hidden classes and component stores, though readable through
	// IJSON_GetProperty, are left out. Names are appended.
	for (const auto& entry : fVisibleClasses)
		outNames.push_back(entry.first);
	return eJSONStatus_Handled;
}

EJSONStatus VJSONClassStore::IJSON_GetDescription(const VJSONObject* /*inObject*/, VString& outText)
{
	outText.FromCString("<<Class Store>>");
	return eJSONStatus_Handled;
}

EJSONStatus VJSONClassStore::IJSON_Stringify(const VJSONObject* inObject, VJSONWriter& /*inWriter*/,
											 VString& outText, VError* /*outError*/)
{
	// The stringified form is the description text.
	return IJSON_GetDescription(inObject, outText);
}

} // namespace qirn

/*
 * Implements the classes of JSON objects: each VJSONClass is made together with a class object
 * that carries and owns it. The class takes its ID from a process-wide counter, its depth from its
 * superclass chain and its modification date from its source file. SetFunctions installs the
 * members once: it starts from the superclass maps, puts each function on the prototype, and sorts
 * the "get", "set" and "init" names into their maps, adding error functions for any getter or
 * setter left unpaired. Instances count their uses of the class, and the class object stays
 * retained while any use is counted. As the class object's native implementation, the class
 * answers a fixed set of read-only properties, refuses cloning and serves "new".
 */
#include "json/VJSONClass.h"

#include "files/IFile.h"
#include "json/IJSONClassStore.h"
#include "json/IJSONFunctionContext.h"
#include "json/VJSONErrors.h"
#include "json/VJSONFunctionContext.h"
#include "json/VJSONMemberFunction.h"
#include "json/VStorageLocker.h"
#include "runtime/VError.h"
#include "runtime/VErrorContext.h"

namespace qirn {

// Each constructor takes the previous value plus one, so the first class made gets ID 1 and the
// next gets ID 2.
std::atomic<uint32> VJSONClass::sSequenceID{0};
// Null until SetSessionSingletonProvider stores one, and then session singletons are none.
std::atomic<VJSONClass::SessionSingletonProvider> VJSONClass::sSessionSingletonProvider{nullptr};

const VString VJSONClass::sFunctionProperty_local("local");
const VString VJSONClass::sFunctionProperty_exposed("exposed");
const VString VJSONClass::sFunctionProperty_onHTTPGet("onHTTPGet");
const VString VJSONClass::sFunctionProperty_eventName("eventName");
const VString VJSONClass::sFunctionProperty_resultType("resultType");
const VString VJSONClass::sFunctionProperty_resultTypeCode("resultTypeCode");
const VString VJSONClass::sFunctionProperty_resultClass("resultClass");
const VString VJSONClass::sFunctionProperty_shared("shared");
const VString VJSONClass::sClassProperty_singleton("singleton");
const VString VJSONClass::sClassProperty_session("session");
const VString VJSONClass::sClassProperty_aliases("aliases");
const VString VJSONClass::sAliasProperty_name("name");
const VString VJSONClass::sAliasProperty_path("path");
const VString VJSONClass::sClassProperty_properties("properties");
const VString VJSONClass::sClassProperty_property_value("value");
const VString VJSONClass::sClassProperty_property_type("type");
const VString VJSONClass::sClassProperty_property_content("content");
const VString VJSONClass::sFunctionType_init("init");
// The same kind followed by a space, to match the start of a member name such as "init size".
const VString VJSONClass::sFunctionType_init_withSpace("init ");

namespace {

// Holds the same text as sFunctionProperty_eventName. As a function-local static it is built on
// its first call.
const VString& EventNameProperty()
{
	static const VString sName("eventName");
	return sName;
}

// What a class object answers of itself.
struct ClassKeys {
	VString fName{"name"};
	VString fSuperclass{"superclass"};
	VString fPrototype{"__prototype"};
	VString fFile{"__file"};
	VString fID{"_id"};
	VString fMe{"me"};
	VString fIsSingleton{"isSingleton"};
	VString fIsShared{"isShared"};
	VString fIsSessionSingleton{"isSessionSingleton"};
	VString fProperties{"__properties"};
};

const ClassKeys& Keys()
{
	static const ClassKeys sKeys;
	return sKeys;
}

// Turns a C++ Boolean into JSON true or false for the flag properties.
VJSONValue Flag(bool inSet)
{
	return VJSONValue(inSet ? JSON_true : JSON_false);
}

// The file's modification date, read without leaving an error behind.
bool ReadModificationDate(const IFile& inFile, VTime& outDate)
{
	StErrorContextInstaller silent(false, true);
	return inFile.GetTimeAttributes(&outDate, nullptr, nullptr) == VE_OK;
}

} // namespace

// Shared and session-singleton classes get SharedInstantiator, and all others get
// GenericInstantiator. The depth is 0 for a root class and one more than the superclass's depth
// otherwise. A session singleton implies the other two flags, so 0x80 is stored as 0xE0.
VJSONClass::VJSONClass(const VString& inName, VJSONClass* inSuperClass, VJSONObject* inSuperClassObject,
					   IFile* inFile, const VString& inStoreName, uint32 inFlags)
: fName(inName)
, fStoreName(inStoreName)
, fSuperClass(inSuperClass)
, fSuperClassObject(inSuperClassObject)
, fPrototype(VJSONObject::_CreateWithoutClass(nullptr, true))
, fInstantiator((inFlags & (kFlagShared | kFlagSessionSingleton)) != 0 ? SharedInstantiator : GenericInstantiator)
, fDepth(inSuperClass != nullptr ? inSuperClass->fDepth + 1 : 0)
, fID(sSequenceID.fetch_add(1, std::memory_order_relaxed) + 1)
, fFile(inFile)
, fFlags((inFlags & kFlagSessionSingleton) != 0 ? inFlags | kFlagShared | kFlagSingleton : inFlags)
{
	// Without a file, or when its date cannot be read, the creation time stands in. IsObsolete
	// then compares the file's later dates against that time.
	if (fFile == nullptr || !ReadModificationDate(*fFile, fModificationDate))
		VTime::Now(fModificationDate);
}

VJSONClass::~VJSONClass() = default;

// A null superclass object defaults to the store's "Object". Without a process store, the class
// has no superclass and its class object has no class.
VRefPtr<VJSONObject> VJSONClass::Create(const VString& inName, VJSONObject* inSuperClassObject, IFile* inFile,
										const VString& inStoreName, uint32 inFlags)
{
	IJSONClassStore* store = IJSONClassStore::GetProcessStore();
	VJSONObject* superObject = inSuperClassObject;
	if (superObject == nullptr && store != nullptr)
		superObject = store->GetObjectClassObject();
	return _Create(inName, superObject, store != nullptr ? store->GetClassClassObject() : nullptr, inFile,
				   inStoreName, inFlags);
}

VRefPtr<VJSONObject> VJSONClass::Create(const VString& inName, const std::vector<FunctionDescriptor>& inFunctions,
										VJSONObject* inSuperClassObject, NativeFunction inConstructor,
										Instantiator inInstantiator, const VString& inStoreName, uint32 inFlags)
{
	// The class object is made first, so the member functions can be created pointing at the new
	// class.
	VRefPtr<VJSONObject> classObject = Create(inName, inSuperClassObject, nullptr, inStoreName, inFlags);
	if (classObject != nullptr)
		FromClassObject(classObject.Get())->SetFunctions(inFunctions, inConstructor, inInstantiator);
	return classObject;
}

// Fails with an error and answers null when the superclass object carries no VJSONClass.
VRefPtr<VJSONObject> VJSONClass::_Create(const VString& inName, VJSONObject* inSuperClassObject,
										 VJSONObject* inClassClassObject, IFile* inFile, const VString& inStoreName,
										 uint32 inFlags)
{
	VJSONObject* superObject = inSuperClassObject;
	VJSONClass* superClass = nullptr;
	if (superObject != nullptr) {
		superClass = FromClassObject(superObject);
		if (superClass == nullptr) {
			_ThrowError(VE_JSON_SUPERCLASS_NOT_A_CLASS);
			return nullptr;
		}
	}
	auto* created = new VJSONClass(inName, superClass, superObject, inFile, inStoreName, inFlags);
	// The store's root classes are made before its "Class" exists: their
	// class objects get their class afterwards.
	VRefPtr<VJSONObject> classObject =
		inClassClassObject != nullptr
			? VRefPtr<VJSONObject>::Adopt(new VJSONObject(inClassClassObject, created, true))
			: VJSONObject::_CreateWithoutClass(created, true);
	// fClassObject is a raw back pointer, not a reference.
	created->fClassObject = classObject.Get();
	// Drops this function's own reference to the class. From here the class object owns it, so the
	// class lives as long as its class object.
	created->Release();
	return classObject;
}

VJSONClass* VJSONClass::FromClassObject(const VJSONObject* inClassObject)
{
	// dynamic_cast answers null when the object's implementation is something other than a class.
	return inClassObject != nullptr ? dynamic_cast<VJSONClass*>(inClassObject->GetImplementation()) : nullptr;
}

VJSONObject* VJSONClass::_Find(const FunctionMap& inMap, const VString& inName)
{
	auto found = inMap.find(inName);
	return found != inMap.end() ? found->second.Get() : nullptr;
}

void VJSONClass::GetGetterNames(std::vector<VString>& ioNames) const
{
	for (const auto& entry : fGetters)
		ioNames.push_back(entry.first);
}

bool VJSONClass::DerivesFrom(const VJSONClass* inClass) const
{
	// The walk starts at this class, so a class derives from itself.
	for (const VJSONClass* walk = this; walk != nullptr; walk = walk->fSuperClass) {
		if (walk == inClass)
			return true;
	}
	return false;
}

bool VJSONClass::IsFunctionHidden(const VJSONObject* inFunction)
{
	static const VString sHidden("__hidden");
	VJSONValue hidden = inFunction->GetOwnProperty(sHidden);
	// A missing "__hidden" counts as not hidden.
	return !hidden.IsUndefined() && hidden.GetBool();
}

// Obsolescence is sticky: once set, the file is no longer read. A class whose file date cannot be
// read is obsolete only when the file no longer exists.
bool VJSONClass::IsObsolete()
{
	if (!fObsolete.load(std::memory_order_acquire) && fFile != nullptr) {
		VTime fileDate;
		bool obsolete;
		if (ReadModificationDate(*fFile, fileDate)) {
			// For example, a class made at 10:00 from a file touched at 10:05 compares smaller and
			// becomes obsolete.
			obsolete = fModificationDate.CompareTo(fileDate) == CR_SMALLER;
		} else {
			StErrorContextInstaller silent(false, true);
			obsolete = !fFile->Exists();
		}
		if (obsolete)
			fObsolete.store(true, std::memory_order_release);
	}
	if (fObsolete.load(std::memory_order_acquire))
		return true;
	// Recurses up the chain, so a change to any ancestor's file makes every class derived from it
	// obsolete.
	return fSuperClass != nullptr && fSuperClass->IsObsolete();
}

void VJSONClass::ReleaseSingleton()
{
	VRefPtr<VJSONObject> singleton;
	{
		StLocker<VCriticalSection> lock(fSingletonLock);
		// Leaves fInternalSingleton empty, so the next GetInternalSingleton makes a new instance.
		singleton = std::move(fInternalSingleton);
	}
	// Released out of the lock: the instance's end may reach its class.
}

void VJSONClass::UseClassObject()
{
	// Only the first use (count 0 to 1) retains the class object, so a single retain covers all
	// users.
	if (fUseCount.fetch_add(1, std::memory_order_acq_rel) == 0)
		fClassObject->Retain();
}

void VJSONClass::UseClassObject(int32 inCount)
{
	// A count of zero or less changes nothing. From 0, UseClassObject(5) retains once and leaves
	// the count at 5.
	if (inCount > 0 && fUseCount.fetch_add(inCount, std::memory_order_acq_rel) == 0)
		fClassObject->Retain();
}

// Releases only when the count falls to zero. For example, with 5 uses, UnuseClassObject(5) sees
// fetch_sub answer 5 and releases.
void VJSONClass::UnuseClassObject(int32 inUses)
{
	// The release may delete the class object, and this class with it.
	if (inUses > 0 && fUseCount.fetch_sub(inUses, std::memory_order_acq_rel) == inUses)
		fClassObject->Release();
}

// ---------------------------------------------------------------------------
// Members

void VJSONClass::_AddTo(VRefPtr<VJSONObject>& ioHolder, FunctionMap& ioMap, const VString& inName,
						VJSONObject* inFunction)
{
	// Without class: an object of "Object" here would keep the class object
	// of "Object" alive from inside it.
	if (ioHolder == nullptr)
		ioHolder = VJSONObject::_CreateWithoutClass(nullptr, true);
	VJSONUser user(ioHolder.Get(), false);
	ioHolder->SetProperty(inName, VJSONValue(inFunction));
	// Setting the map entry replaces any inherited function of the same name.
	ioMap[inName].Set(inFunction);
}

void VJSONClass::SetFunctions(const std::vector<std::pair<VString, VRefPtr<VJSONObject>>>& inFunctions,
							  VJSONObject* inConstructor, Instantiator inInstantiator)
{
	// A second call returns at once, even with other functions.
	if (fFunctionsSet)
		return;
	fConstructor.Set(inConstructor);
	fInstantiator = inInstantiator;
	if (fSuperClass != nullptr) {
		// The superclass maps are copied as they stand now, so a superclass whose members are
		// installed later contributes none. Initialisers are not copied: each class keeps its own.
		fFunctions = fSuperClass->fFunctions;
		fGetters = fSuperClass->fGetters;
		fSetters = fSuperClass->fSetters;
	}
	static const VString sGet("get");
	static const VString sSet("set");
	static const VString sInit("init");
	VJSONUser prototypeUser(fPrototype.Get(), false);
	for (const auto& [name, function] : inFunctions) {
		// Null functions, and those the prototype refuses to take, stay out of every map.
		if (function == nullptr || !fPrototype->SetProperty(name, VJSONValue(function.Get())))
			continue;
		fFunctions[name] = function;
		// A name without a space answers 0 and is a plain function. In "get size" the space is at
		// 4, so the kind is characters 1 to 3 ("get") and the member is the 4 characters after the
		// space ("size").
		VIndex space = name.FindUniChar(u' ');
		if (space == 0)
			continue;
		VString kind = name.GetSubString(1, space - 1);
		VString member = name.GetSubString(space + 1, name.GetLength() - space);
		{
			VJSONUser functionUser(function.Get(), false);
			// Every spaced name gets its kind as "eventName", including kinds other than get, set
			// and init, which then go in no map.
			function->SetOwnProperty(EventNameProperty(), VJSONValue(kind));
		}
		if (kind.EqualToStringRaw(sGet))
			_AddTo(fGettersObject, fGetters, member, function.Get());
		else if (kind.EqualToStringRaw(sSet))
			_AddTo(fSettersObject, fSetters, member, function.Get());
		else if (kind.EqualToStringRaw(sInit))
			_AddTo(fInitializersObject, fInitializers, member, function.Get());
	}
	// A getter without setter refuses writes; a setter without getter reads
	// as undefined.
	for (const auto& [name, getter] : fGetters) {
		// All getter-only names share one error setter, named after the first of them. Inherited
		// pairs, already completed in the superclass, are skipped.
		if (fSetters.find(name) == fSetters.end())
			fSetters[name].Set(_ErrorFunction(fReadOnlyErrorSetter, "set ", name, do_errorReadOnlyAttribute));
	}
	for (const auto& [name, setter] : fSetters) {
		// This loop runs after the setters were completed, so names that only just received an
		// error setter already have a getter and are skipped here.
		if (fGetters.find(name) == fGetters.end())
			fGetters[name].Set(_ErrorFunction(fWriteOnlyErrorGetter, "get ", name, do_errorWriteOnlyAttribute));
	}
	fFunctionsSet = true;
}

void VJSONClass::SetFunctions(const std::vector<FunctionDescriptor>& inFunctions, NativeFunction inConstructor,
							  Instantiator inInstantiator)
{
	if (fFunctionsSet)
		return;
	// The class flag 0x02 becomes the member-function flag 0x01 and is added to each descriptor's
	// own flags.
	const uint32 finalFlag = (fFlags & kFlagFinal) != 0 ? VJSONMemberFunction::kFlagFinal : 0;
	std::vector<std::pair<VString, VRefPtr<VJSONObject>>> functions;
	functions.reserve(inFunctions.size());
	for (const FunctionDescriptor& descriptor : inFunctions) {
		functions.emplace_back(descriptor.fName, VJSONMemberFunction::Create(descriptor.fFunction, descriptor.fName,
																			  this, descriptor.fFlags | finalFlag));
	}
	static const VString sConstructor("constructor");
	VRefPtr<VJSONObject> constructor;
	if (inConstructor != nullptr)
		constructor = VJSONMemberFunction::Create(inConstructor, sConstructor, this, 0);
	SetFunctions(functions, constructor.Get(), inInstantiator);
}

void VJSONClass::_DetachMemberFunctionClasses()
{
	for (FunctionMap* map : {&fFunctions, &fGetters, &fSetters, &fInitializers}) {
		for (auto& entry : *map)
			entry.second->_DetachClass();
	}
	// Each of these may be absent: a class without a constructor, or one that never needed an
	// error function.
	for (VJSONObject* function : {fConstructor.Get(), fReadOnlyErrorSetter.Get(), fWriteOnlyErrorGetter.Get()}) {
		if (function != nullptr)
			function->_DetachClass();
	}
}

VJSONObject* VJSONClass::_ErrorFunction(VRefPtr<VJSONObject>& ioHolder, const char* inKind, const VString& inName,
										EJSONStatus (*inFunction)(const VJSONObject*, IJSONFunctionContext*))
{
	if (ioHolder == nullptr) {
		VString name(inKind);
		name.AppendString(inName);
		// Made final, under the name built from the kind and the member, for example "set size".
		ioHolder = VJSONMemberFunction::Create(inFunction, name, this, VJSONMemberFunction::kFlagFinal);
	}
	return ioHolder.Get();
}

EJSONStatus VJSONClass::do_errorReadOnlyAttribute(const VJSONObject* /*inThis*/, IJSONFunctionContext* /*inContext*/)
{
	// A write to a getter-only name fails with an error.
	_ThrowError(VE_JSON_READ_ONLY_PROPERTY);
	return eJSONStatus_Failed;
}

EJSONStatus VJSONClass::do_errorOverridingFinalFunction(const VJSONObject* inThis,
														 IJSONFunctionContext* /*inContext*/)
{
	static const VString sDescription("_description");
	// inThis is the overriding function. Its "_description", when it is a string, names it in the
	// error.
	VJSONValue description = inThis != nullptr ? inThis->GetProperty(sDescription) : VJSONValue(JSON_undefined);
	VString name;
	if (description.IsString())
		description.GetString(name);
	_ThrowError(VE_JSON_FINAL_FUNCTION_OVERRIDDEN, description.IsString() ? &name : nullptr);
	return eJSONStatus_Failed;
}

EJSONStatus VJSONClass::do_errorWriteOnlyAttribute(const VJSONObject* /*inThis*/, IJSONFunctionContext* inContext)
{
	// A read of a setter-only name answers undefined, with no error.
	inContext->SetResult(VJSONValue(JSON_undefined));
	return eJSONStatus_Handled;
}

} // namespace qirn

namespace qirn {

// ---------------------------------------------------------------------------
// The class object's own properties

bool VJSONClass::_IsReservedName(const VString& inName)
{
	const ClassKeys& keys = Keys();
	for (const VString* reserved : {&keys.fPrototype, &keys.fName, &keys.fSuperclass, &keys.fFile, &keys.fProperties,
									&keys.fIsSingleton, &keys.fMe, &keys.fIsShared, &keys.fIsSessionSingleton}) {
		if (inName.EqualToStringRaw(*reserved))
			return true;
	}
	return false;
}

EJSONStatus VJSONClass::IJSON_GetProperty(const VJSONObject* /*inObject*/, const VString& inName,
										  VJSONValue& outValue, VDBLanguageContext* inContext)
{
	const ClassKeys& keys = Keys();
	// "me" is answered only for singleton classes. On any other class it falls through to
	// NotHandled.
	if (inName.EqualToStringRaw(keys.fMe) && (fFlags & kFlagSingleton) != 0) {
		VRefPtr<VJSONObject> singleton = GetSingleton(inContext, nullptr);
		outValue = singleton != nullptr ? VJSONValue(singleton.Get()) : VJSONValue(JSON_null);
	} else if (inName.EqualToStringRaw(keys.fPrototype))
		outValue = VJSONValue(fPrototype.Get());
	else if (inName.EqualToStringRaw(keys.fIsSingleton))
		outValue = Flag((fFlags & kFlagSingleton) != 0);
	else if (inName.EqualToStringRaw(keys.fIsShared))
		outValue = Flag((fFlags & kFlagShared) != 0);
	else if (inName.EqualToStringRaw(keys.fIsSessionSingleton))
		outValue = Flag((fFlags & kFlagSessionSingleton) != 0);
	else if (inName.EqualToStringRaw(keys.fName))
		outValue = VJSONValue(fName);
	else if (inName.EqualToStringRaw(keys.fSuperclass) && fSuperClassObject != nullptr)
		outValue = VJSONValue(fSuperClassObject.Get());
	else if (inName.EqualToStringRaw(keys.fFile) && fFile != nullptr)
		outValue = VJSONValue(fFile->GetPathWithFileSystem());
	else if (inName.EqualToStringRaw(keys.fID))
		outValue = VJSONValue(static_cast<double>(fID));
	else
		return eJSONStatus_NotHandled;
	return eJSONStatus_Handled;
}

EJSONStatus VJSONClass::IJSON_GetPropertyNames(std::vector<VString>& outNames)
{
	const ClassKeys& keys = Keys();
	// Only these five names are listed. "__prototype", "__file", "_id" and "me" are answered when
	// asked but never enumerated.
	for (const VString* name : {&keys.fName, &keys.fSuperclass, &keys.fIsSingleton, &keys.fIsShared,
								&keys.fIsSessionSingleton})
		outNames.push_back(*name);
	return eJSONStatus_Handled;
}

EJSONStatus VJSONClass::IJSON_GetDescription(const VJSONObject* /*inObject*/, VString& outText)
{
	outText.FromCString("Class: ");
	outText.AppendString(fName);
	return eJSONStatus_Handled;
}

EJSONStatus VJSONClass::IJSON_SetProperty(VJSONObject* /*inObject*/, const VString& inName,
										  const VJSONValue& /*inValue*/, VDBLanguageContext* /*inContext*/)
{
	if (!_IsReservedName(inName))
		return eJSONStatus_NotHandled;
	_ThrowError(VE_JSON_READ_ONLY_PROPERTY);
	return eJSONStatus_Failed;
}

EJSONStatus VJSONClass::IJSON_RemoveProperty(VJSONObject* /*inObject*/, const VString& inName)
{
	if (!_IsReservedName(inName))
		return eJSONStatus_NotHandled;
	_ThrowError(VE_JSON_READ_ONLY_PROPERTY);
	return eJSONStatus_Failed;
}

EJSONStatus VJSONClass::IJSON_Clone(const VJSONObject* /*inObject*/, VJSONCloner& /*inCloner*/,
									VJSONValue& /*outValue*/, VError* /*outError*/)
{
	// No error is set, so the failure carries no message.
	return eJSONStatus_Failed;
}

// ---------------------------------------------------------------------------
// "new"

EJSONStatus VJSONClass::do_new(const VJSONObject* inThis, IJSONFunctionContext* inContext)
{
	VJSONClass* theClass = FromClassObject(inThis);
	// On an object that is not a class object, "new" is passed on unanswered.
	if (theClass == nullptr)
		return eJSONStatus_NotHandled;
	VRefPtr<VJSONObject> instance;
	EJSONStatus status = eJSONStatus_Handled;
	// A singleton class hands back its one instance with status Handled, even when there is none.
	// Any other class answers with _MakeInstance's status.
	if ((theClass->fFlags & kFlagSingleton) != 0)
		instance = theClass->GetSingleton(inContext->GetLanguageContext(), nullptr);
	else
		status = theClass->_MakeInstance(inContext, instance);
	// A missing instance becomes a null result rather than no result.
	inContext->SetResult(instance != nullptr ? VJSONValue(instance.Get()) : VJSONValue(JSON_null));
	return status;
}

} // namespace qirn

/*
 * Makes a native function callable as a JSON function object and implements call and apply for it.
 * _Create wraps a VJSONMemberFunction in a shared VJSONObject of the function class, named
 * "Owner.name", with "final" and "__hidden" set from the flags. As that object's implementation it
 * answers only "_description", refuses sets and removals, prints a banner for description and
 * stringify, and on a call passes the context's this object to fFunction. do_call and do_apply
 * take this from the first parameter and the rest, or an array's values, as parameters;
 * CallWithThis runs the target in a fresh context and copies its result back.
 */
#include "json/VJSONMemberFunction.h"

#include "json/IJSONClassStore.h"
#include "json/IJSONFunctionContext.h"
#include "json/VJSONArray.h"
#include "json/VJSONClass.h"
#include "json/VJSONErrors.h"
#include "json/VJSONFunctionContext.h"
#include "json/VStorageLocker.h"
#include "runtime/VError.h"

namespace qirn {

namespace {

// Built on first use and kept for the life of the process.
const VString& DescriptionProperty()
{
	static const VString sName("_description");
	return sName;
}

// Calls a function object with the this of the first parameter and the
// given parameters; the callee's result is the caller's.
EJSONStatus CallWithThis(const VJSONObject* inFunction, const VJSONValue& inThis,
						 std::vector<VJSONValue>& ioParameters, IJSONFunctionContext* inContext)
{
	IJSONObject* impl = inFunction != nullptr ? inFunction->GetImplementation() : nullptr;
	// A null function, or one without an implementation, cannot be called.
	if (impl == nullptr) {
		_ThrowError(VE_JSON_NOT_A_FUNCTION);
		return eJSONStatus_Failed;
	}
	VJSONFunctionContext context(inThis.GetObject(), inThis.GetArray(), nullptr);
	context.SetParameters(&ioParameters);
	context.SetContexts(inContext->GetBaseContext(), inContext->GetLanguageContext());
	context.SetScope(const_cast<VJSONObject*>(inFunction), inThis.GetObject());
	EJSONStatus status = impl->IJSON_CallAsFunction(inFunction, &context);
	VJSONValue result;
	// The callee's result is copied back whatever its status.
	context.GetResult(result);
	inContext->SetResult(result, context.GetResultLegacyValueKind());
	// An implementation that does not handle calls raises VE_JSON_NOT_A_FUNCTION, but the status
	// still goes back as NotHandled.
	if (status == eJSONStatus_NotHandled)
		_ThrowError(VE_JSON_NOT_A_FUNCTION);
	return status;
}

} // namespace

VJSONMemberFunction::VJSONMemberFunction(NativeFunction inFunction, const VString& inFullName, VJSONClass* inOwner)
: fFunction(inFunction), fFullName(inFullName), fOwner(inOwner)
{
}

VRefPtr<VJSONObject> VJSONMemberFunction::Create(NativeFunction inFunction, const VString& inName, VJSONClass* inOwner,
												 uint32 inFlags)
{
	IJSONClassStore* store = IJSONClassStore::GetProcessStore();
	return _Create(inFunction, inName, inOwner, inFlags, store != nullptr ? store->GetFunctionClassObject() : nullptr);
}

VRefPtr<VJSONObject> VJSONMemberFunction::_Create(NativeFunction inFunction, const VString& inName,
												  VJSONClass* inOwner, uint32 inFlags,
												  VJSONObject* inFunctionClassObject)
{
	// With no owner the full name is "." followed by inName.
	VString fullName;
	if (inOwner != nullptr)
		fullName.FromString(inOwner->GetName());
	fullName.AppendUniChar(u'.');
	fullName.AppendString(inName);
	auto* function = new VJSONMemberFunction(inFunction, fullName, inOwner);
	auto object = VRefPtr<VJSONObject>::Adopt(new VJSONObject(inFunctionClassObject, function, true));
	// The object retained the implementation in its constructor; this drops the reference new
	// gave, so the object alone keeps it alive.
	function->Release();
	static const VString sFinal("final");
	static const VString sHidden("__hidden");
	VJSONUser user(object.Get(), false);
	if ((inFlags & kFlagFinal) != 0)
		object->SetOwnProperty(sFinal, VJSONValue(JSON_true));
	if ((inFlags & kFlagHidden) != 0)
		object->SetOwnProperty(sHidden, VJSONValue(JSON_true));
	return object;
}

EJSONStatus VJSONMemberFunction::IJSON_GetProperty(const VJSONObject* /*inObject*/, const VString& inName,
												   VJSONValue& outValue, VDBLanguageContext* /*inContext*/)
{
	// Any other name is NotHandled, so the object's own properties and class answer for it.
	if (!inName.EqualToStringRaw(DescriptionProperty()))
		return eJSONStatus_NotHandled;
	outValue = VJSONValue(fFullName);
	return eJSONStatus_Handled;
}

EJSONStatus VJSONMemberFunction::IJSON_SetProperty(VJSONObject* /*inObject*/, const VString& /*inName*/,
												   const VJSONValue& /*inValue*/, VDBLanguageContext* /*inContext*/)
{
	_ThrowError(VE_JSON_READ_ONLY_PROPERTY);
	return eJSONStatus_Failed;
}

EJSONStatus VJSONMemberFunction::IJSON_RemoveProperty(VJSONObject* /*inObject*/, const VString& /*inName*/)
{
	_ThrowError(VE_JSON_READ_ONLY_PROPERTY);
	return eJSONStatus_Failed;
}

EJSONStatus VJSONMemberFunction::IJSON_CloneImpl(const VJSONObject* /*inObject*/, VJSONCloner& /*inCloner*/,
												 VRefPtr<IJSONObject>& outImpl, VError* /*outError*/)
{
	// The clone keeps the full name but has no owner.
	outImpl = VRefPtr<IJSONObject>::Adopt(new VJSONMemberFunction(fFunction, fFullName, nullptr));
	return eJSONStatus_Handled;
}

EJSONStatus VJSONMemberFunction::IJSON_GetDescription(const VJSONObject* /*inObject*/, VString& outText)
{
	outText.FromCString("<<Native Function: ");
	outText.AppendString(fFullName);
	outText.AppendString(VString(" >>"));
	return eJSONStatus_Handled;
}

EJSONStatus VJSONMemberFunction::IJSON_Stringify(const VJSONObject* inObject, VJSONWriter& /*inWriter*/,
												 VString& outText, VError* /*outError*/)
{
	return IJSON_GetDescription(inObject, outText);
}

EJSONStatus VJSONMemberFunction::do_call(const VJSONObject* inThis, IJSONFunctionContext* inContext)
{
	std::vector<VJSONValue> parameters;
	const int32 count = inContext->GetParamCount();
	// Parameter 1 is the new this: f.call(o, a, b) has a count of 3 and passes a and b.
	for (int32 index = 2; index <= count; ++index)
		parameters.push_back(inContext->GetParam(index));
	return CallWithThis(inThis, inContext->GetParam(1), parameters, inContext);
}

EJSONStatus VJSONMemberFunction::do_apply(const VJSONObject* inThis, IJSONFunctionContext* inContext)
{
	std::vector<VJSONValue> parameters;
	// A second parameter that is not an array gives no parameters at all.
	if (VJSONValue list = inContext->GetParam(2); list.IsArray())
		list.GetArray()->_GetValuesSharing(parameters);
	return CallWithThis(inThis, inContext->GetParam(1), parameters, inContext);
}

EJSONStatus VJSONMemberFunction::IJSON_CallAsFunction(const VJSONObject* /*inObject*/, IJSONFunctionContext* inContext)
{
	return fFunction(inContext->GetThisObject(), inContext);
}

} // namespace qirn

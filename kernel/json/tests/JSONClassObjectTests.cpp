/*
 * Tests for class objects of the JSON layer, run against the root Object, Function and Class class
 * objects that the fixture's ScopedClassStore provides. Classes are made with VJSONClass::Create,
 * either bare or from descriptors that become member functions. Tests then check the reserved
 * properties a class object reports, that those names refuse writes, how the root Function's
 * "call" and "apply" pass the this and the parameters to a native function, and how the root
 * Class's "new" builds instances. Native callbacks report what they saw through the global gSeen,
 * so every test that reads gSeen resets it before calling.
 */
#include "files/VFile.h"
#include "json/IJSONFunctionContext.h"
#include "json/VJSONClass.h"
#include "json/VJSONCloner.h"
#include "json/VJSONErrors.h"
#include "json/VJSONMemberFunction.h"
#include "json/VJSONPropertyIterator.h"
#include "json/VStorageLocker.h"
#include "json/tests/JSONScopedClassStore.h"
#include "testing/RaisedErrors.h"
#include "testing/TempFolder.h"
#include "json/tests/JSONTestSupport.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace qirn {
namespace {

using testing::NewArray;
using testing::NewObject;
using testing::RaisedErrors;
using testing::ScopedClassStore;
using testing::U;
using testing::StringOf;

// Gives the VJSONClass behind a class object; tests also compare its result with nullptr to tell a
// class object from any other object.
VJSONClass* ClassOf(const VJSONObject* inClassObject)
{
	return VJSONClass::FromClassObject(inClassObject);
}

// What a called function saw, for the test to read.
struct Seen {
	const VJSONObject* thisObject = nullptr;
	VJSONArray* thisArray = nullptr;
	std::vector<std::string> parameters;
	VDBLanguageContext* language = nullptr;
	CDBQXBaseContext* base = nullptr;
};
// Shared by every test in the file; a test that reads it assigns Seen{} first, so values left by
// an earlier call cannot make it pass.
Seen gSeen;

// Native callback that copies its this, its this array, each parameter as a string, and both
// contexts into gSeen. It then sets the result "done" with kind 3, which CallHandsOnTheResultKind
// expects to reach the caller unchanged.
EJSONStatus Record(const VJSONObject* inThis, IJSONFunctionContext* inContext)
{
	gSeen.thisObject = inThis;
	gSeen.thisArray = inContext->GetThisArray();
	gSeen.parameters.clear();
	// Parameters are numbered from 1, so the loop runs from 1 up to and including GetParamCount.
	for (int32 i = 1; i <= inContext->GetParamCount(); ++i)
		gSeen.parameters.push_back(StringOf(inContext->GetParam(i)));
	gSeen.language = inContext->GetLanguageContext();
	gSeen.base = inContext->GetBaseContext();
	inContext->SetResult(VJSONValue(U("done")), 3);
	return eJSONStatus_Handled;
}

// Returns NotHandled so tests can check that call and apply hand this status back to their caller.
EJSONStatus Decline(const VJSONObject* /*inThis*/, IJSONFunctionContext* /*inContext*/)
{
	return eJSONStatus_NotHandled;
}

// Reports success without setting a result; used wherever a member or constructor only needs to
// exist.
EJSONStatus Nothing(const VJSONObject* /*inThis*/, IJSONFunctionContext* /*inContext*/)
{
	return eJSONStatus_Handled;
}

// Instantiator given to Create; it builds a plain object of the given class, and the tests compare
// GetInstantiator with this function's address.
VJSONObject* MakeInstance(VJSONObject* inClassObject, IJSONFunctionContext* /*inContext*/)
{
	return new VJSONObject(inClassObject, nullptr, false);
}

class JSONClassObject : public ::testing::Test {
protected:
	// The function objects of the root classes' own members.
	VJSONObject* Root(VJSONObject* inClassObject, const char* inName) const
	{
		// Looks up a member function that a root class owns, such as Function's "call" or Class's
		// "new".
		return ClassOf(inClassObject)->GetFunction(U(inName));
	}

	ScopedClassStore fStore;
	// Wraps Record as a function object, so it can be passed as the this of "call" or as a
	// parameter.
	VRefPtr<VJSONObject> fRecord = VJSONMemberFunction::Create(Record, U("record"), nullptr, 0);
	VRefPtr<VJSONObject> fDecline = VJSONMemberFunction::Create(Decline, U("decline"), nullptr, 0);
	// fLanguage and fBase point into fMarks only to get two distinct addresses that the tests
	// compare after a call; they are never used as real contexts. Only the addresses are taken, so
	// it does not matter that fMarks is initialised after these members.
	VDBLanguageContext* fLanguage = reinterpret_cast<VDBLanguageContext*>(&fMarks[0]);
	CDBQXBaseContext* fBase = reinterpret_cast<CDBQXBaseContext*>(&fMarks[1]);

private:
	int fMarks[2] = {};
};

TEST_F(JSONClassObject, ClassObjectsShowTheirClass)
{
	testing::TempFolder folder;
	const std::string path = folder / "shape.js";
	// The file must exist on disk before a VFile is made for it.
	std::ofstream(path) << "class";
	auto file = VRefPtr<VFile>::Adopt(new VFile(VString(path.c_str()), FPS_POSIX));
	// Shape gets a file and raw flags; Square gets Shape as its superclass and kFlagShared, but no
	// file.
	VRefPtr<VJSONObject> shape = VJSONClass::Create(U("Shape"), nullptr, file.Get(), U("qx"), 0x80);
	VRefPtr<VJSONObject> square = VJSONClass::Create(U("Square"), shape.Get(), U("qx"), VJSONClass::kFlagShared);
	ASSERT_NE(shape, nullptr);
	ASSERT_NE(square, nullptr);
	struct Case {
		VJSONObject* classObject;
		const char* name;
		std::string expected;
	};
	// The expected "_id" comes from Square's own class, so the case does not depend on the order
	// in which ids are handed out.
	const std::string id = std::to_string(ClassOf(square.Get())->GetID());
	for (const Case& c : {Case{shape.Get(), "name", "Shape"}, Case{square.Get(), "name", "Square"},
						  Case{shape.Get(), "isSingleton", "true"}, Case{shape.Get(), "isShared", "true"},
						  Case{shape.Get(), "isSessionSingleton", "true"}, Case{square.Get(), "isSingleton", "false"},
						  Case{square.Get(), "isShared", "true"}, Case{square.Get(), "isSessionSingleton", "false"},
						  Case{square.Get(), "_id", id}, Case{shape.Get(), "__file", to_string(file->GetPathWithFileSystem())},
						  Case{square.Get(), "__file", "undefined"}}) {
		SCOPED_TRACE(c.name);
		VJSONValue value = c.classObject->GetProperty(U(c.name));
		// Undefined is mapped to the text "undefined" so that it can be compared with the expected
		// strings like any other value.
		EXPECT_EQ(value.IsUndefined() ? "undefined" : StringOf(value), c.expected);
	}
	EXPECT_EQ(square->GetProperty(U("superclass")).GetObject(), shape.Get());
	// A class made with no superclass reports the root Object class object.
	EXPECT_EQ(shape->GetProperty(U("superclass")).GetObject(), fStore.GetObjectClassObject());
	EXPECT_EQ(shape->GetProperty(U("__prototype")).GetObject(), ClassOf(shape.Get())->GetPrototype());
	EXPECT_EQ(ClassOf(shape.Get())->GetFile(), file.Get());

	std::vector<std::string> names;
	// Enumeration yields only these five names; "_id", "__file" and "__prototype" can be read but
	// are not listed.
	for (VJSONPropertyConstIterator it(square.Get()); it.IsValid(); ++it)
		names.push_back(to_string(it.GetName()));
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"isSessionSingleton", "isShared", "isSingleton", "name", "superclass"}));

	VString description;
	square->GetDescription(description, false);
	EXPECT_EQ(to_string(description), "Class: Square");
	// Class objects are not copied: the hook fails, quietly.
	VJSONCloner cloner;
	VJSONValue copy;
	RaisedErrors errors;
	// The class's clone hook answers Failed, and Clone then gives no new class object, without
	// raising any error.
	EXPECT_EQ(ClassOf(square.Get())->IJSON_Clone(square.Get(), cloner, copy, nullptr), eJSONStatus_Failed);
	square->Clone(copy, cloner);
	EXPECT_FALSE(copy.IsObject() && copy.GetObject() != square.Get() && ClassOf(copy.GetObject()) != nullptr);
	EXPECT_TRUE(errors.Codes().empty());
}

TEST_F(JSONClassObject, TheClassOwnNamesCannotBeWrittenOrRemoved)
{
	// Create without a file, so "__file" is undefined here.
	VRefPtr<VJSONObject> shape = VJSONClass::Create(U("Shape"), nullptr, U("qx"), 0);
	for (const char* name : {"__prototype", "name", "superclass", "__file", "__properties", "isSingleton", "me",
							 "isShared", "isSessionSingleton"}) {
		SCOPED_TRACE(name);
		// A fresh RaisedErrors for each name, cleared between the set and the remove so that Last
		// reflects the remove only.
		RaisedErrors errors;
		EXPECT_FALSE(shape->SetProperty(U(name), VJSONValue(1.0)));
		EXPECT_EQ(errors.Last(), VE_JSON_READ_ONLY_PROPERTY);
		errors.Clear();
		EXPECT_FALSE(shape->RemoveProperty(U(name)));
		EXPECT_EQ(errors.Last(), VE_JSON_READ_ONLY_PROPERTY);
	}
	// The refused writes left the name as it was.
	EXPECT_EQ(StringOf(shape->GetProperty(U("name"))), "Shape");
	// Other names are the class object's own (a shared object's).
	RaisedErrors errors;
	VJSONUser user(shape.Get(), false);
	// A name outside the reserved set can be written, read back and removed on the class object
	// with no error.
	EXPECT_TRUE(shape->SetProperty(U("version"), VJSONValue(2.0)));
	EXPECT_EQ(shape->GetProperty(U("version")).GetNumber(), 2.0);
	EXPECT_TRUE(shape->RemoveProperty(U("version")));
	EXPECT_TRUE(errors.Codes().empty());
}

TEST_F(JSONClassObject, DescriptorsBecomeMemberFunctions)
{
	// The "get " prefix makes "label" a getter rather than a plain member.
	const std::vector<VJSONClass::FunctionDescriptor> members{
		{U("area"), Nothing, 0},
		{U("secret"), Nothing, VJSONClass::FunctionDescriptor::kFlagHidden},
		{U("locked"), Nothing, VJSONClass::FunctionDescriptor::kFlagFinal},
		{U("get label"), Nothing, 0},
	};
	struct Case {
		uint32 classFlags;
		const char* name;
		bool final;
		bool hidden;
	};
	// Hidden comes only from the descriptor flag, while final comes either from the descriptor or
	// from kFlagFinal on the class, which makes every member final.
	for (const Case& c : {Case{0, "area", false, false}, Case{0, "secret", false, true}, Case{0, "locked", true, false},
						  Case{VJSONClass::kFlagFinal, "area", true, false},
						  Case{VJSONClass::kFlagFinal, "secret", true, true}}) {
		SCOPED_TRACE(std::string(c.name) + (c.classFlags != 0 ? " of a final class" : ""));
		// A new class for each case, because the members are fixed when the class is created.
		VRefPtr<VJSONObject> shape =
			VJSONClass::Create(U("Shape"), members, nullptr, Nothing, MakeInstance, U("qx"), c.classFlags);
		VJSONObject* function = ClassOf(shape.Get())->GetFunction(U(c.name));
		ASSERT_NE(function, nullptr);
		// Member functions are instances of the root Function class.
		EXPECT_EQ(function->GetClassObject(), fStore.GetFunctionClassObject());
		EXPECT_EQ(function->GetOwnProperty(U("final")).GetBool(), c.final);
		EXPECT_EQ(VJSONClass::IsFunctionHidden(function), c.hidden);
		EXPECT_EQ(StringOf(function->GetProperty(U("_description"))), "Shape." + std::string(c.name));
		// Only getters carry an "eventName"; plain members leave it undefined.
		EXPECT_TRUE(function->GetOwnProperty(U("eventName")).IsUndefined());
	}
	VRefPtr<VJSONObject> shape = VJSONClass::Create(U("Shape"), members, nullptr, Nothing, MakeInstance, U("qx"), 0);
	VJSONClass* theClass = ClassOf(shape.Get());
	EXPECT_EQ(StringOf(theClass->GetGetter(U("label"))->GetOwnProperty(U("eventName"))), "get");
	// The Nothing passed to Create becomes the constructor, described as "Shape.constructor".
	ASSERT_NE(theClass->GetConstructor(), nullptr);
	EXPECT_EQ(StringOf(theClass->GetConstructor()->GetProperty(U("_description"))), "Shape.constructor");
	EXPECT_EQ(theClass->GetConstructor()->GetClassObject(), fStore.GetFunctionClassObject());
	EXPECT_EQ(theClass->GetInstantiator(), &MakeInstance);
	// Once only.
	theClass->SetFunctions({{U("more"), Nothing, 0}}, nullptr, nullptr);
	EXPECT_EQ(theClass->GetFunction(U("more")), nullptr);
	EXPECT_NE(theClass->GetConstructor(), nullptr);
	EXPECT_EQ(theClass->GetInstantiator(), &MakeInstance);
	// Without a constructor there is none.
	VRefPtr<VJSONObject> plain = VJSONClass::Create(U("Plain"), members, nullptr, nullptr, nullptr, U("qx"), 0);
	EXPECT_EQ(ClassOf(plain.Get())->GetConstructor(), nullptr);
}

TEST_F(JSONClassObject, CallAndApplyPassTheThisAndTheParameters)
{
	VJSONObject* call = Root(fStore.GetFunctionClassObject(), "call");
	VJSONObject* apply = Root(fStore.GetFunctionClassObject(), "apply");
	VRefPtr<VJSONObject> target = NewObject();
	VRefPtr<VJSONArray> list = NewArray();
	VRefPtr<VJSONArray> arguments = NewArray();
	arguments->Push(VJSONValue(U("x")));
	arguments->Push(VJSONValue(2.0));
	struct Case {
		const char* label;
		VJSONObject* through;
		std::vector<VJSONValue> parameters;
		const VJSONObject* thisObject;
		VJSONArray* thisArray;
		std::vector<std::string> seen;
	};
	// Through "call", the first parameter is the this: an object sets thisObject, an array sets
	// thisArray, and anything else sets neither. The rest are passed on. Through "apply", the
	// elements of a second array parameter become the parameters; if that parameter is not an
	// array, no parameters are passed, and extra ones such as 4 are dropped.
	const std::vector<Case> cases{
		{"call with an object", call, {VJSONValue(target.Get()), VJSONValue(1.0), VJSONValue(U("b"))}, target.Get(),
		 nullptr, {"1", "b"}},
		{"call with an array", call, {VJSONValue(list.Get()), VJSONValue(1.0)}, nullptr, list.Get(), {"1"}},
		{"call with a number", call, {VJSONValue(5.0), VJSONValue(1.0)}, nullptr, nullptr, {"1"}},
		{"call with nothing", call, {}, nullptr, nullptr, {}},
		{"apply with an array", apply, {VJSONValue(target.Get()), VJSONValue(arguments.Get())}, target.Get(), nullptr,
		 {"x", "2"}},
		{"apply with no array", apply, {VJSONValue(target.Get()), VJSONValue(3.0), VJSONValue(4.0)}, target.Get(),
		 nullptr, {}},
		{"apply with nothing", apply, {}, nullptr, nullptr, {}},
	};
	// Taken by copy because cases is const, while CallAsFunction is given a pointer to the
	// parameters.
	for (Case c : cases) {
		SCOPED_TRACE(c.label);
		gSeen = Seen{};
		VJSONValue result;
		RaisedErrors errors;
		// fRecord is the this of "call", so it is the function called; the base and language
		// contexts should pass through unchanged.
		EXPECT_EQ(c.through->CallAsFunction(fRecord.Get(), nullptr, &c.parameters, result, fBase, fLanguage),
				  eJSONStatus_Handled);
		EXPECT_EQ(gSeen.thisObject, c.thisObject);
		EXPECT_EQ(gSeen.thisArray, c.thisArray);
		EXPECT_EQ(gSeen.parameters, c.seen);
		EXPECT_EQ(gSeen.language, fLanguage);
		EXPECT_EQ(gSeen.base, fBase);
		EXPECT_EQ(StringOf(result), "done");
		EXPECT_TRUE(errors.Codes().empty());
	}
}

// The callee's result kind reaches a caller that keeps it.
TEST_F(JSONClassObject, CallHandsOnTheResultKind)
{
	VJSONObject* call = Root(fStore.GetFunctionClassObject(), "call");
	VJSONObject* callee = fRecord.Get();
	// A minimal caller context whose this is the function that "call" should run; with no
	// parameters, Record sees no this at all.
	struct Caller : IJSONFunctionContext {
		VJSONObject* GetThisObject() const override { return fThis; }
		VJSONArray* GetThisArray() const override { return nullptr; }
		void SetResult(const VJSONValue& inValue, uint8 inKind) override
		{
			fResult = inValue;
			fKind = inKind;
		}
		void GetResult(VJSONValue& outValue) const override { outValue = fResult; }
		uint8 GetResultLegacyValueKind() const override { return fKind; }
		bool GetResultIsExpected() const override { return true; }
		VError GetParametersAsJSONValues(std::vector<VJSONValue>** outParameters) const override
		{
			*outParameters = nullptr;
			return VE_OK;
		}
		CDBQXBaseContext* GetBaseContext() const override { return nullptr; }
		VDBLanguageContext* GetLanguageContext() const override { return nullptr; }
		int32 GetParamCount() const override { return 0; }
		VJSONValue GetParam(int32) const override { return VJSONValue(JSON_undefined); }
		VJSONObject* GetScopeThisObject() const override { return nullptr; }
		VJSONObject* GetScopeFunctionObject() const override { return nullptr; }
		VJSONObject* fThis = nullptr;
		VJSONValue fResult;
		uint8 fKind = 0;
	} caller;
	caller.fThis = callee;
	// The implementation is called directly with this context, so the kind 3 set by Record must
	// come back through SetResult.
	EXPECT_EQ(call->GetImplementation()->IJSON_CallAsFunction(call, &caller), eJSONStatus_Handled);
	EXPECT_EQ(StringOf(caller.fResult), "done");
	EXPECT_EQ(caller.fKind, 3);
}

TEST_F(JSONClassObject, CallingWhatIsNoFunctionFails)
{
	VJSONObject* call = Root(fStore.GetFunctionClassObject(), "call");
	VJSONObject* apply = Root(fStore.GetFunctionClassObject(), "apply");
	VRefPtr<VJSONObject> plain = NewObject();
	struct Case {
		const char* label;
		VJSONObject* through;
		VJSONObject* function;
		EJSONStatus status;
	};
	// Every case, including a function that declines, raises exactly one VE_JSON_NOT_A_FUNCTION. A
	// plain object or nullptr gives Failed, while a declining function's NotHandled is passed
	// back.
	for (const Case& c : {Case{"call on a plain object", call, plain.Get(), eJSONStatus_Failed},
						  Case{"apply on a plain object", apply, plain.Get(), eJSONStatus_Failed},
						  Case{"call on nothing", call, nullptr, eJSONStatus_Failed},
						  Case{"a function that declines", call, fDecline.Get(), eJSONStatus_NotHandled},
						  Case{"applying one that declines", apply, fDecline.Get(), eJSONStatus_NotHandled}}) {
		SCOPED_TRACE(c.label);
		VJSONValue result;
		RaisedErrors errors;
		EXPECT_EQ(c.through->CallAsFunction(c.function, nullptr, nullptr, result, nullptr, nullptr), c.status);
		EXPECT_EQ(errors.Codes(), std::vector<VError>{VE_JSON_NOT_A_FUNCTION});
	}
}

// "call" itself can be called through "call": the first this is "call".
TEST_F(JSONClassObject, CallThroughCall)
{
	VJSONObject* call = Root(fStore.GetFunctionClassObject(), "call");
	VRefPtr<VJSONObject> target = NewObject();
	// Trace: the outer call runs "call" itself with fRecord as its this. That inner call runs
	// Record with target as its this and 7 as its only parameter.
	std::vector<VJSONValue> parameters{VJSONValue(fRecord.Get()), VJSONValue(target.Get()), VJSONValue(7.0)};
	VJSONValue result;
	gSeen = Seen{};
	EXPECT_EQ(call->CallAsFunction(call, nullptr, &parameters, result, nullptr, nullptr), eJSONStatus_Handled);
	EXPECT_EQ(gSeen.thisObject, target.Get());
	EXPECT_EQ(gSeen.parameters, std::vector<std::string>{"7"});
	EXPECT_EQ(StringOf(result), "done");
}

TEST_F(JSONClassObject, NewMakesAnInstanceOfTheClass)
{
	VJSONObject* newFunction = Root(fStore.GetClassClassObject(), "new");
	VRefPtr<VJSONObject> shape =
		VJSONClass::Create(U("Shape"), {{U("area"), Nothing, 0}}, nullptr, nullptr, MakeInstance, U("qx"), 0);
	VRefPtr<VJSONObject> square =
		VJSONClass::Create(U("Square"), {}, shape.Get(), nullptr, MakeInstance, U("qx"), 0);
	VJSONValue result;
	RaisedErrors errors;
	// The this of "new" is the class to instantiate.
	ASSERT_EQ(newFunction->CallAsFunction(square.Get(), nullptr, nullptr, result, nullptr, nullptr),
			  eJSONStatus_Handled);
	ASSERT_TRUE(result.IsObject());
	EXPECT_EQ(result.GetObject()->GetClassObject(), square.Get());
	// The expected level for Square, whose superclass is Shape, is 2.
	EXPECT_EQ(result.GetObject()->_GetConstructionLevel(), 2u);
	// The inherited member "area" can be reached from the instance.
	EXPECT_TRUE(result.GetObject()->GetProperty(U("area")).IsObject());
	// Through the class object's own "new", as a script would.
	VJSONValue viaProperty = shape->GetProperty(U("new"));
	ASSERT_TRUE(viaProperty.IsObject());
	EXPECT_EQ(viaProperty.GetObject()->CallAsFunction(shape.Get(), nullptr, nullptr, result, nullptr, nullptr),
			  eJSONStatus_Handled);
	EXPECT_EQ(result.GetObject()->GetClassObject(), shape.Get());
	EXPECT_TRUE(errors.Codes().empty());

	// Members not set yet: no instance; set without instantiator: an error.
	VRefPtr<VJSONObject> bare = VJSONClass::Create(U("Bare"), nullptr, U("qx"), 0);
	EXPECT_EQ(newFunction->CallAsFunction(bare.Get(), nullptr, nullptr, result, nullptr, nullptr),
			  eJSONStatus_Handled);
	EXPECT_TRUE(result.IsNull());
	EXPECT_TRUE(errors.Codes().empty());
	// Members set with no instantiator: "new" still answers Handled with null, but now raises
	// VE_JSON_NO_INSTANTIATOR. One RaisedErrors has watched since the first "new", so this is the
	// only error for the whole test.
	ClassOf(bare.Get())->SetFunctions(std::vector<VJSONClass::FunctionDescriptor>{}, nullptr, nullptr);
	EXPECT_EQ(newFunction->CallAsFunction(bare.Get(), nullptr, nullptr, result, nullptr, nullptr),
			  eJSONStatus_Handled);
	EXPECT_TRUE(result.IsNull());
	EXPECT_EQ(errors.Codes(), std::vector<VError>{VE_JSON_NO_INSTANTIATOR});
}

TEST_F(JSONClassObject, MemberFunctionsWriteTheirDescription)
{
	VRefPtr<VJSONObject> shape =
		VJSONClass::Create(U("Shape"), {{U("area"), Nothing, 0}}, nullptr, nullptr, nullptr, U("qx"), 0);
	VString text;
	// Stringifying a member function gives its "Class.member" description wrapped as a native
	// function.
	VJSONValue(ClassOf(shape.Get())->GetFunction(U("area"))).Stringify(text);
	EXPECT_EQ(to_string(text), "<<Native Function: Shape.area >>");
}

} // namespace
} // namespace qirn

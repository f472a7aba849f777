#include "json/IJSONClassStore.h"
#include "json/VJSONClass.h"
#include "json/VJSONClassStore.h"
#include "json/VJSONObject.h"
#include "process/VProcess.h"

#include <gtest/gtest.h>

namespace qirn {
namespace {

// Start-up makes the class store "qx" with its root classes and hands it to
// the JSON objects.
TEST(ProcessClassStore, StartUpMakesTheStoreOfTheObjects)
{
	VProcess* process = VProcess::sInstance;
	ASSERT_NE(process, nullptr);
	VJSONClassStore* store = process->GetClassStore();
	ASSERT_NE(store, nullptr);
	EXPECT_EQ(to_string(store->GetName()), "qx");
	EXPECT_EQ(store->GetCount(), 3u);
	EXPECT_EQ(IJSONClassStore::GetProcessStore(), static_cast<IJSONClassStore*>(store));
	auto plain = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
	EXPECT_EQ(plain->GetClassObject(), store->GetObjectClassObject());
}

TEST(ProcessClassStore, ClassObjectsByStoreAndClassNames)
{
	VProcess* process = VProcess::sInstance;
	VJSONClassStore* store = process->GetClassStore();
	ASSERT_NE(store, nullptr);
	struct Case {
		const char* storeName;
		const char* className;
		VJSONObject* expected;
	};
	for (const Case& c : {Case{"qx", "Object", store->GetObjectClassObject()},
						  Case{"qx", "Function", store->GetFunctionClassObject()}, Case{"QX", "Object", nullptr},
						  Case{"", "Object", nullptr}, Case{"qx", "object", nullptr}, Case{"qx", "Nothing", nullptr}}) {
		SCOPED_TRACE(std::string(c.storeName) + " " + c.className);
		EXPECT_EQ(process->GetClassObject(VString(c.storeName), VString(c.className)).Get(), c.expected);
	}
}

// A class added hidden under the name of a visible one replaces it in both
// maps: no lookup answers with the old class any more.
TEST(ProcessClassStore, AHiddenAddTakesTheNameFromTheVisibleClasses)
{
	auto store = VRefPtr<VJSONClassStore>::Adopt(new VJSONClassStore(VString("qx")));
	VRefPtr<VJSONObject> visible = VJSONClass::Create(VString("Shape"), nullptr, nullptr, VString("qx"), 0);
	VRefPtr<VJSONObject> hidden = VJSONClass::Create(VString("Shape"), nullptr, nullptr, VString("qx"), 0);
	store->AddClass(visible.Get(), 0);
	store->AddClass(hidden.Get(), VJSONClassStore::kAddHidden);
	EXPECT_EQ(store->GetClassObject(VString("Shape")).Get(), hidden.Get());
	EXPECT_EQ(store->GetVisibleClassObject(VString("Shape")), nullptr);
	// Visible again once added so.
	store->AddClass(visible.Get(), 0);
	EXPECT_EQ(store->GetVisibleClassObject(VString("Shape")).Get(), visible.Get());
	EXPECT_EQ(store->GetClassObject(VString("Shape")).Get(), visible.Get());
}

} // namespace
} // namespace qirn

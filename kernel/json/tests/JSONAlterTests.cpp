/*
 * Checks that VJSONAlter turns a non-object root into an object, creates intermediate objects
 * along dotted paths, and stores booleans, numbers, strings, null and dates. It also checks that
 * an indexed path pads a new array with null and returns the inner array, that a path alone
 * removes a property, and that the root alone turns null into an object.
 */
#include "core/VTime.h"
#include "json/VJSONAlter.h"
#include "json/VJSONWriter.h"
#include "json/tests/JSONTestSupport.h"

namespace qirn {
namespace {

using testing::U;
using testing::QuotedJSON;

TEST(JSONAlter, SetsValuesAtPathsMakingTheRootAnObject)
{
	VJSONValue root(3.0);
	VJSONAlter(root, U("a.b"), true);
	EXPECT_EQ(QuotedJSON(root), "{\"a\":{\"b\":true}}");
	VJSONAlter(root, U("n"), static_cast<sLONG>(4));
	VJSONAlter(root, U("r"), 0.5);
	VJSONAlter(root, U("s"), U("t"));
	VJSONAlter(root, U("c"), "u");
	VJSONAlter(root, U("w"), u"v");
	VJSONAlter(root, U("j"), VJSONValue::sNull);
	VTime time;
	time.FromUTCTime(2024, 2, 29, 10, 0, 0, 0);
	VJSONAlter(root, U("d"), time);
	EXPECT_TRUE(root.GetProperty(U("d")).IsDate());
	VJSONArray* array = nullptr;
	// The list is absent, so index 1 yields an array holding null at 0 and the new array at 1,
	// which is handed back through the pointer.
	VJSONAlter(root, U("list[1]"), JSON_array, &array);
	ASSERT_NE(array, nullptr);
	array->Push(VJSONValue(1.0));
	// Given only a path, the call drops "d", which is why the expected text has no date.
	VJSONAlter(root, U("d"));
	EXPECT_EQ(QuotedJSON(root), "{\"a\":{\"b\":true},\"n\":4,\"r\":0.5,\"s\":\"t\",\"c\":\"u\",\"w\":\"v\",\"j\":null,"
						  "\"list\":[null,[1]]}");
	VJSONValue other(JSON_null);
	VJSONAlter make(other);
	EXPECT_TRUE(other.IsObject());
}

} // namespace
} // namespace qirn

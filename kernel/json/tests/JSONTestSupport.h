#pragma once

#include "json/IJSONObject.h"
#include "json/VJSONArray.h"
#include "json/VJSONImporter.h"
#include "json/VJSONObject.h"
#include "json/VJSONWriter.h"
#include "runtime/VTaskMgr.h"

#include <gtest/gtest.h>

#include <string>

namespace qirn::testing {

inline VString U(const char* inText)
{
	return VString(inText);
}

inline VRefPtr<VJSONObject> NewObject()
{
	return VRefPtr<VJSONObject>::Adopt(new VJSONObject());
}

inline VRefPtr<VJSONArray> NewArray()
{
	return VRefPtr<VJSONArray>::Adopt(new VJSONArray());
}

// A value read as a string (GetString), and a value written as JSON text
// with its strings quoted.
inline std::string StringOf(const VJSONValue& inValue)
{
	VString text;
	inValue.GetString(text);
	return to_string(text);
}

inline std::string QuotedJSON(const VJSONValue& inValue)
{
	VString text;
	EXPECT_EQ(inValue.Stringify(text, VJSONWriter::kOption_Quotes), VE_OK);
	return to_string(text);
}

// A strict reading of inText, which must succeed.
inline VJSONValue ParseStrict(const std::string& inText)
{
	VJSONValue value;
	EXPECT_EQ(VJSONImporter::ParseString(inText.data(), inText.size(), value, VJSONImporter::kOption_Strict), VE_OK);
	return value;
}

// An array of inCount records, enough of them for many slabs: each has an
// id, a name (inNamePrefix and its id), two tags and inWhere as "where".
inline std::string RecordsText(int inCount, const std::string& inNamePrefix, const std::string& inWhere)
{
	std::string text = "[";
	for (int i = 0; i < inCount; ++i) {
		if (i > 0)
			text += ',';
		text += "{\"id\":" + std::to_string(i) + ",\"name\":\"" + inNamePrefix + std::to_string(i) +
				"\",\"tags\":[\"a\",\"b\"],\"where\":" + inWhere + "}";
	}
	return text + "]";
}

// A chain of inDepth containers built by code, objects and arrays in turn:
// deeper than any stack could follow link by link when long.
inline VJSONValue Chain(uint32 inDepth)
{
	VJSONValue root(JSON_array);
	VJSONValue current = root;
	for (uint32 i = 1; i < inDepth; ++i) {
		VJSONValue child(i % 2 == 0 ? JSON_array : JSON_object);
		if (current.IsArray())
			current.GetArray()->Push(child);
		else
			current.SetProperty(U("next"), child);
		current = child;
	}
	return root;
}

// An object whose members are made on request gives a new container at each
// read, which the allocator may place where the last one was: a writer must
// write each whole, never as a reference to an earlier one.
class FreshMembers : public IJSONObject {
public:
	EJSONStatus IJSON_GetPropertyNames(std::vector<VString>& outNames) override
	{
		for (const char* name : {"x", "y", "z"})
			outNames.push_back(U(name));
		return eJSONStatus_Handled;
	}
	EJSONStatus IJSON_GetProperty(const VJSONObject*, const VString& inName, VJSONValue& outValue,
								  VDBLanguageContext*) override
	{
		VJSONValue member(JSON_object);
		member.SetProperty(U("n"), VJSONValue(static_cast<double>(inName.GetCPointer()[0] - u'w')));
		outValue = member;
		return eJSONStatus_Handled;
	}
};

// Counts the objects and arrays the test's task makes and destroys, so that
// a test can tell that everything it built is gone.
class JSONLeakMonitor {
public:
	JSONLeakMonitor()
	{
		VJSONObject::sTaskCounter = 0;
		VJSONArray::sTaskCounter = 0;
		VJSONObject::sTaskToMonitor = VTaskMgr::GetCurrentTaskID();
		VJSONArray::sTaskToMonitor = VTaskMgr::GetCurrentTaskID();
	}
	~JSONLeakMonitor()
	{
		VJSONObject::sTaskToMonitor = 0;
		VJSONArray::sTaskToMonitor = 0;
	}
	int32 Objects() const { return VJSONObject::sTaskCounter; }
	int32 Arrays() const { return VJSONArray::sTaskCounter; }
};

} // namespace qirn::testing

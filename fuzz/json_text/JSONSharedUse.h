#pragma once

// A tree read on one thread and used on two: a part of it (the first
// container it holds) goes to a second thread, which reads it, writes it
// and links it into containers of its own, while the first thread releases
// the rest. Run under the thread sanitizer, what the two do to the shared
// counts and links must be free of races; under the address sanitizer, no
// container may go while the other thread holds it.
//
// The second thread is no kernel task: containers it releases are not
// counted by StJSONLeakCount, so this runs outside one.
#include "FuzzSupport.h"
#include "FuzzThreads.h"
#include "JSONTreeSize.h"

#include "core/VRefPtr.h"
#include "core/VString.h"
#include "json/VJSONArray.h"
#include "json/VJSONBinaryWriter.h"
#include "json/VJSONObject.h"
#include "json/VJSONValue.h"
#include "json/VJSONWriter.h"

#include "core/VMemoryBuffer.h"

#include <functional>

namespace qirn::fuzz {

inline VJSONValue FirstContainerIn(const VJSONValue& inTree)
{
	if (const VJSONArray* array = inTree.GetArray()) {
		for (size_t i = 0; i < array->GetCount(); ++i) {
			VJSONValue element = array->GetAt(i);
			if (element.IsObject() || element.IsArray())
				return element;
		}
	} else if (const VJSONObject* object = inTree.GetObject()) {
		for (const auto& member : object->_GetMap()) {
			if (member.GetValue().IsObject() || member.GetValue().IsArray())
				return member.GetValue();
		}
	}
	return VJSONValue();
}

// Uses a part of ioTree on another thread while this one releases ioTree
// (left undefined).
inline void ShareWithAnotherThread(VJSONValue& ioTree)
{
	if (Skipped("shared-json")) {
		ioTree.SetUndefined();
		return;
	}
	VJSONValue part = FirstContainerIn(ioTree);
	if (part.IsUndefined()) {
		ioTree.SetUndefined();
		return;
	}
	const std::function<void()> work = [&part]() {
		if (VJSONTreeSize::AtMost(part)) {
			VString text;
			(void)part.Stringify(text, VJSONWriter::kOption_Quotes | VJSONWriter::kOption_BinaryFallback);
			VJSONBinaryWriter writer;
			VMemoryBuffer<> bytes;
			(void)writer.StreamValue(part, bytes);
		}
		auto holder = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
		(void)holder->SetProperty(VString("part"), part);
		auto twice = VRefPtr<VJSONArray>::Adopt(new VJSONArray());
		(void)twice->Push(part);
		(void)twice->Push(VJSONValue(holder.Get()));
		part.SetUndefined();
	};
	VFuzzThread& second = VFuzzThread::Second();
	second.Start(work);
	ioTree.SetUndefined();
	second.Wait();
}

} // namespace qirn::fuzz

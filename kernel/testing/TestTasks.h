#pragma once

// A preemptive task around a body, owned by the test.

#include "runtime/VTask.h"

#include <functional>
#include <utility>

namespace qirn::testing {

inline VRefPtr<VTask> MakeTask(std::function<void()> inBody)
{
	return VRefPtr<VTask>::Adopt(new VTask(0, ETaskStyle::kPreemptive, std::move(inBody)));
}

} // namespace qirn::testing

#include "runtime/VMessagingContext.h"

#include "runtime/VTask.h"
#include "runtime/VTaskHandle.h"
#include "runtime/VTaskMgr.h"

#include <algorithm>
#include <utility>

namespace qirn {

VMessagingContext::VMessagingContext(IMessageable* inTarget, int32 inTaskID, VTaskHandle* inTask)
	: fTarget(inTarget), fTaskID(inTaskID), fTask(RetainRefCountable(inTask))
{
}

namespace {

// The readings the calling thread is inside.
thread_local int tReadings = 0;

} // namespace

VMessagingContext::~VMessagingContext()
{
	if (VTaskHandle* task = fTask.load(std::memory_order_acquire))
		task->Release();
	for (VTaskHandle* handle : fLeftBehind)
		handle->Release();
}

VMessagingContext::StReading::StReading(const VMessagingContext* inContext) : fContext(inContext)
{
	if (fContext == nullptr)
		return;
	fContext->Retain();
	fSide = static_cast<int>(fContext->fEpoch.load(std::memory_order_seq_cst) & 1);
	fContext->fReadings[fSide].fetch_add(1, std::memory_order_seq_cst);
	++tReadings;
}

void VMessagingContext::StReading::End()
{
	if (fContext == nullptr)
		return;
	const VMessagingContext* context = fContext;
	fContext = nullptr;
	context->fReadings[fSide].fetch_sub(1, std::memory_order_release);
	--tReadings;
	context->Release();
}

VTaskHandle* VMessagingContext::StReading::GetReceivingHandle() const
{
	if (fContext == nullptr || fContext->GetTarget() == nullptr)
		return nullptr;
	// After the reading was counted: a move that did not see it has
	// installed its handle before this.
	VTaskHandle* handle = fContext->fTask.load(std::memory_order_seq_cst);
	return handle != nullptr && handle->IsReceiving() ? handle : nullptr;
}

int32 VMessagingContext::GetMessagingTask() const
{
	return GetTarget() != nullptr ? fTaskID.load(std::memory_order_acquire) : 0;
}

VTask* VMessagingContext::RetainReceivingTask() const
{
	StReading reading(this);
	if (GetTarget() == nullptr)
		return nullptr;
	VTaskHandle* handle = fTask.load(std::memory_order_seq_cst);
	return handle != nullptr ? handle->RetainReceivingTask() : nullptr;
}

void VMessagingContext::_WaitForReadings()
{
	for (int turn = 0; turn < 2; ++turn) {
		const uint32 left = fEpoch.fetch_add(1, std::memory_order_seq_cst) & 1;
		// A reading lasts a post: a few instructions, or the few
		// milliseconds a post waits for room.
		while (fReadings[left].load(std::memory_order_seq_cst) != 0)
			VTaskMgr::YieldNow();
	}
}

void VMessagingContext::_SetMessagingTask(int32 inTaskID, VTaskHandle* inTask)
{
	std::lock_guard<std::mutex> lock(fMoveMutex);
	fTaskID.store(inTaskID, std::memory_order_release);
	if (fTask.load(std::memory_order_acquire) == inTask)
		return;
	VTaskHandle* old = fTask.exchange(RetainRefCountable(inTask), std::memory_order_seq_cst);
	if (old != nullptr) {
		if (std::find(fLeftBehind.begin(), fLeftBehind.end(), old) == fLeftBehind.end())
			fLeftBehind.push_back(old);
		else
			old->Release(); // left behind already, and held there
	}
	// A delivery may be reading those left behind now: they go once none
	// can. A thread inside a reading would wait for itself.
	if (fLeftBehind.empty() || tReadings > 0)
		return;
	_WaitForReadings();
	for (VTaskHandle* handle : fLeftBehind)
		handle->Release();
	fLeftBehind.clear();
}

} // namespace qirn

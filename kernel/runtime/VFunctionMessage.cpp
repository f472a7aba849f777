/*
 * Wraps a std::function in a message so that it runs on a task's thread. The function is either
 * posted without waiting, or posted while the caller keeps executing its own messages until it has
 * run or the wait times out. Posting to the main task runs the function at once on the caller's
 * thread when asked to, when no main task queue exists yet, or when the caller is the main task.
 */
#include "runtime/VFunctionMessage.h"

#include "runtime/MessageBlocks.h"
#include "runtime/VTask.h"
#include "runtime/VTaskMgr.h"

namespace qirn {

// The message of every posted function comes from a recycled block.
static_assert(sizeof(VFunctionMessage) <= MessageBlocks::kBlockSize);

void VFunctionMessage::DoExecute()
{
	if (fFunction)
		fFunction();
}

bool VFunctionMessage::PostFunctionTo(VTask* inTask, std::function<void()>&& inFunction)
{
	// A null task or an empty function is refused before any block is allocated.
	if (inTask == nullptr || !inFunction)
		return false;
	// _PostOnce takes the new message's only reference and releases it if the post fails.
	return _PostOnce(new VFunctionMessage(std::move(inFunction)), inTask);
}

bool VFunctionMessage::PostToAndWait(VTask* inTask, std::function<void()>&& inFunction)
{
	if (inTask == nullptr || !inFunction)
		return false;
	// Adopt takes the construction reference, so the message goes away once the wait ends, whether
	// or not it ran.
	VRefPtr<VMessage> message = VRefPtr<VMessage>::Adopt(new VFunctionMessage(std::move(inFunction)));
	return message->PostToAndWaitExecutingMessages(inTask);
}

bool VFunctionMessage::PostToAndWait(VTask* inTask, std::function<void()>&& inFunction, int32 inTimeoutMilliseconds)
{
	if (inTask == nullptr || !inFunction)
		return false;
	VRefPtr<VMessage> message = VRefPtr<VMessage>::Adopt(new VFunctionMessage(std::move(inFunction)));
	return message->PostToAndWaitExecutingMessages(inTask, inTimeoutMilliseconds);
}

bool VFunctionMessage::_PostToMainTask(std::function<void()>&& inFunction, bool inCallDirectly, bool inWait)
{
	if (!inFunction)
		return false;
	VTaskMgr* manager = VTaskMgr::Get();
	VTask* main = manager != nullptr ? manager->GetMainTask() : nullptr;
	// Before the manager is up (or without a main task) there is no queue to
	// post to: the caller is, or stands for, the main task.
	const bool direct = inCallDirectly || main == nullptr || !VTaskMgr::IsInited() || VTask::IsCurrentMain();
	if (direct) {
		// Run inline, the function has finished on return, so inWait makes no difference here.
		inFunction();
		return true;
	}
	return inWait ? PostToAndWait(main, std::move(inFunction)) : PostFunctionTo(main, std::move(inFunction));
}

bool VFunctionMessage::PostToMainTask(std::function<void()>&& inFunction, bool inCallDirectly)
{
	return _PostToMainTask(std::move(inFunction), inCallDirectly, false);
}

bool VFunctionMessage::PostToMainTaskAndWait(std::function<void()>&& inFunction, bool inCallDirectly)
{
	return _PostToMainTask(std::move(inFunction), inCallDirectly, true);
}

} // namespace qirn

#include "runtime/XIdleMessage.h"

#include "runtime/IdleableLink.h"
#include "runtime/VTask.h"

namespace qirn {

namespace {

constexpr int32 kIdleMessageDelayMilliseconds = 16;

} // namespace

XIdleMessage::XIdleMessage(IIdleable* inIdleable)
	: fLink(inIdleable != nullptr ? inIdleable->_GetLink() : nullptr)
{
}

void XIdleMessage::DoExecute()
{
	// An idleable that stopped in its DoIdle may be destroyed next: no
	// message of the chain outlives that.
	if (fLink == nullptr || !fLink->CallIdle())
		return;
	VRefPtr<VMessage> next = VRefPtr<VMessage>::Adopt(new XIdleMessage(fLink));
	next->PostTo(VTask::GetCurrent(), false, kIdleMessageDelayMilliseconds);
}

} // namespace qirn

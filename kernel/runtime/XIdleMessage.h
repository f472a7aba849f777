#pragma once

#include "runtime/IIdleable.h"
#include "runtime/VMessage.h"

#include <memory>

namespace qirn {

// Idles an idleable through messages: each execution calls its DoIdle and
// posts a fresh message 16 ms later, until the idleable stops idling. The
// message holds the idleable's link, not the idleable: one that is
// destroyed ends the chain.
class XIdleMessage : public VMessage {
public:
	explicit XIdleMessage(IIdleable* inIdleable);

protected:
	void DoExecute() override;

private:
	explicit XIdleMessage(std::shared_ptr<IIdleable::Link> inLink) : fLink(std::move(inLink)) {}

	std::shared_ptr<IIdleable::Link> fLink;
};

} // namespace qirn

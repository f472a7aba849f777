#pragma once

// The message a log entry (a bag the logger takes) carries, as UTF-8.

#include "bags_xml/VValueBag.h"
#include "core/VString.h"
#include "process/ILoggerBagKeys.h"

#include <string>

namespace qirn::testing {

inline std::string LoggedMessage(const VValueBag* inBag)
{
	VString message;
	inBag->GetString(ILoggerBagKeys::message, message);
	return to_string(message);
}

} // namespace qirn::testing

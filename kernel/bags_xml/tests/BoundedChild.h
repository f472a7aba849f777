#pragma once

// A parse that must be refused cheaply, run where a failure to refuse
// cannot take the test process down: a forked child whose processor time is
// limited, which answers its text and, when it happened, that its peak
// memory grew by more than 100 MB.
#include "testing/TestChild.h"

#include <sys/resource.h>

#include <functional>
#include <string>

namespace qirn::testing {

inline std::string RunBounded(const std::function<std::string()>& inWork)
{
	return RunInChild([&inWork]() {
		// Far above what a refusal takes under the sanitizers, far below
		// what building the document takes.
		const rlimit cpu{30, 30};
		::setrlimit(RLIMIT_CPU, &cpu);
		rusage before{};
		::getrusage(RUSAGE_SELF, &before);
		std::string answer = inWork();
		rusage after{};
		::getrusage(RUSAGE_SELF, &after);
		if (after.ru_maxrss - before.ru_maxrss > 100 * 1024)
			answer += " (grew by more than 100 MB)";
		return answer;
	});
}

} // namespace qirn::testing

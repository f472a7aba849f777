#pragma once

// The size a benchmark measures: its full size, or a hundredth of it when
// QIRN_BENCH_SMOKE is set, as the test that runs each benchmark once sets
// it: that run shows the benchmark still works, not how fast it is.
#include <cstddef>
#include <cstdlib>

inline size_t BenchScaled(size_t inFullSize)
{
	static const bool smoke = std::getenv("QIRN_BENCH_SMOKE") != nullptr;
	return smoke ? (inFullSize + 99) / 100 : inFullSize;
}

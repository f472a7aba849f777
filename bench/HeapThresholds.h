#pragma once

#include <malloc.h>

// glibc maps large blocks afresh and gives the top of the heap back at
// thresholds it adapts to the blocks freed so far: left to adapt, every
// side's timings depend on what the run happened to free before (a page
// fault costs microseconds on a virtual machine; a peer's load swung from 15
// to 400 ms, a peer's parse from 120 to 400 ms, with the order of the
// benchmarks). A benchmark that compares allocating sides fixes them first,
// for every side alike.
inline void FixHeapThresholds()
{
	::mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
	::mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

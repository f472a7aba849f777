#pragma once

// Threads of the harnesses: the small stack a thread of a caller may have,
// and a second thread that gets part of what one input made.
#include "FuzzSupport.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <type_traits>

namespace qirn::fuzz {

// The stack of a thread a caller makes with its own size: every input of a
// nesting reader is also read, written and released on one.
constexpr size_t kSmallStack = 128 * 1024;

// Runs inWork on a plain thread (no kernel task) whose stack is inBytes
// exactly, above a guard page, and waits for it. Given as a size only, the
// stack may be a larger one the C library kept from an earlier thread.
// The thread sanitizer places its thread-local data (close to 1 MB) on the
// thread's own stack: that much is added, so that the work still has about
// inBytes.
template <class Work>
void OnSmallStack(Work&& inWork, size_t inBytes = kSmallStack)
{
#if defined(__SANITIZE_THREAD__)
	inBytes += 1024 * 1024;
#endif
	const size_t guard = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
	void* memory =
		::mmap(nullptr, guard + inBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
	QIRN_FUZZ_CHECK(memory != MAP_FAILED);
	QIRN_FUZZ_CHECK(::mprotect(memory, guard, PROT_NONE) == 0);
	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	pthread_attr_setstack(&attributes, static_cast<char*>(memory) + guard, inBytes);
	auto run = [](void* inWork) -> void* {
		(*static_cast<std::remove_reference_t<Work>*>(inWork))();
		return nullptr;
	};
	pthread_t thread;
	const int created = pthread_create(&thread, &attributes, run, &inWork);
	if (created == 0)
		pthread_join(thread, nullptr);
	pthread_attr_destroy(&attributes);
	::munmap(memory, guard + inBytes);
	QIRN_FUZZ_CHECK(created == 0);
}

} // namespace qirn::fuzz

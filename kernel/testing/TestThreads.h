#pragma once

// Plain threads for tests: threads that are no kernel task, each known to
// the kernel by its own id.

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qirn::testing {

// Runs inWork(index) on inThreads threads at once and waits for them all.
template <class Work>
void RunOnThreads(int inThreads, Work inWork)
{
	std::vector<std::thread> threads;
	for (int t = 0; t < inThreads; ++t)
		threads.emplace_back([&inWork, t]() { inWork(t); });
	for (std::thread& thread : threads)
		thread.join();
}

// The answer of inCall made on a thread of its own.
template <class Call>
auto OnAnotherThread(Call inCall)
{
	decltype(inCall()) answer{};
	std::thread([&]() { answer = inCall(); }).join();
	return answer;
}

// Runs inWork on a plain thread whose stack is inBytes exactly, above a
// guard page. Given as a size only, the stack may be a larger one the C
// library kept from an earlier thread (up to four times as large), and the
// nesting the sanitizers then follow costs them gigabytes.
// The thread sanitizer's thread-local data, which the C library places on
// the thread's own stack, takes close to 1 MB of it: a stack smaller than
// that gets it added, so that the thread can start and the stack left for
// the work is about what was asked. A larger one is left as it is: the
// deeper nesting the sanitizer would then follow costs it gigabytes.
template <class Work>
void OnSmallStack(size_t inBytes, Work inWork)
{
#if defined(__SANITIZE_THREAD__)
	if (inBytes < 1024 * 1024)
		inBytes += 1024 * 1024;
#endif
	const size_t guard = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
	void* memory = ::mmap(nullptr, guard + inBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
						  -1, 0);
	ASSERT_NE(memory, MAP_FAILED);
	ASSERT_EQ(::mprotect(memory, guard, PROT_NONE), 0);
	pthread_attr_t attributes;
	pthread_attr_init(&attributes);
	pthread_attr_setstack(&attributes, static_cast<char*>(memory) + guard, inBytes);
	pthread_t thread;
	auto run = [](void* inWork) -> void* {
		(*static_cast<Work*>(inWork))();
		return nullptr;
	};
	const int created = pthread_create(&thread, &attributes, run, &inWork);
	if (created == 0)
		pthread_join(thread, nullptr);
	pthread_attr_destroy(&attributes);
	::munmap(memory, guard + inBytes);
	ASSERT_EQ(created, 0);
}

} // namespace qirn::testing

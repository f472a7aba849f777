#pragma once

// Threads of the harnesses: the small stack a thread of a caller may have,
// and a second thread that gets part of what one input made.
#include "FuzzSupport.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace qirn::fuzz {

// The stack of a thread a caller makes with its own size: every input of a
// nesting reader is also read, written and released on one.
constexpr size_t kSmallStack = 128 * 1024;

// A plain thread (no kernel task) made once and kept for the run, that runs
// the work it is given: a thread made per input cost more than most inputs.
// With a stack size, the stack is that size exactly, above a guard page
// (given as a size only, it may be a larger one the C library kept from an
// earlier thread). The thread sanitizer places its thread-local data (close
// to 1 MB) on the thread's own stack: that much is added, so that the work
// still has about the size asked.
class VFuzzThread {
public:
	// The thread with a stack of kSmallStack.
	static VFuzzThread& SmallStack()
	{
		// Never destroyed: the engine ends the process from inside an input.
		static VFuzzThread* sThread = new VFuzzThread(kSmallStack);
		return *sThread;
	}

	// A second thread with the default stack.
	static VFuzzThread& Second()
	{
		static VFuzzThread* sThread = new VFuzzThread(0);
		return *sThread;
	}

	// Starts inWork on the thread, which must outlive the next Wait.
	void Start(const std::function<void()>& inWork)
	{
		std::lock_guard<std::mutex> lock(fMutex);
		QIRN_FUZZ_CHECK(fWork == nullptr);
		fWork = &inWork;
		fChanged.notify_all();
	}

	// Waits for the work started to end.
	void Wait()
	{
		std::unique_lock<std::mutex> lock(fMutex);
		fChanged.wait(lock, [this]() { return fWork == nullptr; });
	}

	void Run(const std::function<void()>& inWork)
	{
		Start(inWork);
		Wait();
	}

private:
	explicit VFuzzThread(size_t inStackBytes)
	{
		pthread_attr_t attributes;
		pthread_attr_init(&attributes);
		if (inStackBytes != 0) {
#if defined(__SANITIZE_THREAD__)
			inStackBytes += 1024 * 1024;
#endif
			const size_t guard = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
			void* memory = ::mmap(nullptr, guard + inStackBytes, PROT_READ | PROT_WRITE,
								  MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
			QIRN_FUZZ_CHECK(memory != MAP_FAILED);
			QIRN_FUZZ_CHECK(::mprotect(memory, guard, PROT_NONE) == 0);
			pthread_attr_setstack(&attributes, static_cast<char*>(memory) + guard, inStackBytes);
		}
		pthread_t thread;
		QIRN_FUZZ_CHECK(pthread_create(&thread, &attributes, &VFuzzThread::_Main, this) == 0);
		pthread_attr_destroy(&attributes);
		pthread_detach(thread);
	}

	static void* _Main(void* inThread)
	{
		auto* self = static_cast<VFuzzThread*>(inThread);
		for (;;) {
			const std::function<void()>* work;
			{
				std::unique_lock<std::mutex> lock(self->fMutex);
				self->fChanged.wait(lock, [self]() { return self->fWork != nullptr; });
				work = self->fWork;
			}
			(*work)();
			std::lock_guard<std::mutex> lock(self->fMutex);
			self->fWork = nullptr;
			self->fChanged.notify_all();
		}
		return nullptr;
	}

	std::mutex fMutex;
	std::condition_variable fChanged;
	const std::function<void()>* fWork = nullptr;
};

// Runs inWork on the small-stack thread and waits for it.
template <class Work>
void OnSmallStack(Work&& inWork)
{
	VFuzzThread::SmallStack().Run(std::function<void()>(std::forward<Work>(inWork)));
}

} // namespace qirn::fuzz

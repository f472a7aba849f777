#include "runtime/MessageBlocks.h"
#include "testing/TestThreads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace qirn {
namespace {

using MessageBlocks::kBlockSize;

std::vector<void*> AllocateFilled(int inCount, unsigned char inPattern)
{
	std::vector<void*> blocks;
	for (int b = 0; b < inCount; ++b) {
		blocks.push_back(MessageBlocks::Allocate(kBlockSize));
		std::memset(blocks.back(), inPattern, kBlockSize);
	}
	return blocks;
}

TEST(MessageBlocks, BlocksMadeOnOneThreadAndFreedOnAnotherServeAThird)
{
	// The way of a message: made by its sender, released by its receiver.
	// The sanitizers see every block change hands between threads.
	constexpr int kCount = 5 * MessageBlocks::kBatch + 3;
	std::vector<void*> blocks;
	std::thread([&]() { blocks = AllocateFilled(kCount, 0xA5); }).join();
	std::thread([&]() {
		for (void* block : blocks) {
			EXPECT_EQ(static_cast<unsigned char*>(block)[kBlockSize - 1], 0xA5);
			MessageBlocks::Free(block, kBlockSize);
		}
	}).join();
	// The freeing thread has ended: its cache went to the depot.
	EXPECT_GE(MessageBlocks::_CountDepotBlocks(), static_cast<size_t>(kCount / MessageBlocks::kBatch * MessageBlocks::kBatch));
	std::thread([&]() {
		std::vector<void*> again = AllocateFilled(kCount, 0x5A);
		for (void* block : again)
			MessageBlocks::Free(block, kBlockSize);
	}).join();
}

TEST(MessageBlocks, SendersAndReceiversAtOnceShareNoBlock)
{
	// Two threads make blocks, two free them, all at once: a block handed
	// out twice would carry another thread's pattern.
	constexpr int kRounds = 2000;
	std::vector<void*> handedOver[2];
	std::mutex lock;
	testing::RunOnThreads(4, [&](int inThread) {
		const int pair = inThread % 2;
		if (inThread < 2) {
			for (int r = 0; r < kRounds; ++r) {
				void* block = MessageBlocks::Allocate(kBlockSize);
				std::memset(block, 0x10 + pair, kBlockSize);
				std::lock_guard<std::mutex> guard(lock);
				handedOver[pair].push_back(block);
			}
			return;
		}
		for (int freed = 0; freed < kRounds;) {
			void* block = nullptr;
			{
				std::lock_guard<std::mutex> guard(lock);
				if (!handedOver[pair].empty()) {
					block = handedOver[pair].back();
					handedOver[pair].pop_back();
				}
			}
			if (block == nullptr) {
				std::this_thread::yield();
				continue;
			}
			const auto* bytes = static_cast<const unsigned char*>(block);
			EXPECT_EQ(bytes[0], 0x10 + pair);
			EXPECT_EQ(bytes[kBlockSize - 1], 0x10 + pair);
			MessageBlocks::Free(block, kBlockSize);
			++freed;
		}
	});
}

TEST(MessageBlocks, TheDepotKeepsABoundedNumberOfBlocks)
{
	// A burst of messages must not be kept for ever: what the depot has no
	// room for goes back to the allocator.
	std::thread([]() {
		std::vector<void*> blocks = AllocateFilled(3 * MessageBlocks::kDepotCapacity, 0);
		for (void* block : blocks)
			MessageBlocks::Free(block, kBlockSize);
	}).join();
	EXPECT_LE(MessageBlocks::_CountDepotBlocks(), static_cast<size_t>(MessageBlocks::kDepotCapacity));
}

TEST(MessageBlocks, LargerRequestsComeFromTheAllocator)
{
	const size_t depot = MessageBlocks::_CountDepotBlocks();
	const size_t cached = MessageBlocks::_CountCachedBlocks();
	void* large = MessageBlocks::Allocate(kBlockSize + 1);
	std::memset(large, 1, kBlockSize + 1);
	MessageBlocks::Free(large, kBlockSize + 1);
	EXPECT_EQ(MessageBlocks::_CountDepotBlocks(), depot);
	EXPECT_EQ(MessageBlocks::_CountCachedBlocks(), cached);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(MessageBlocks, AFreedBlockStaysForbiddenUntilItIsHandedOutAgain)
{
	// Recycled, a block is never given back to the allocator: without the
	// poison a message used after its release would go unreported.
	void* block = MessageBlocks::Allocate(kBlockSize);
	MessageBlocks::Free(block, kBlockSize);
	EXPECT_TRUE(__asan_address_is_poisoned(block));
	EXPECT_TRUE(__asan_address_is_poisoned(static_cast<char*>(block) + kBlockSize - 1));
	void* again = MessageBlocks::Allocate(kBlockSize);
	EXPECT_EQ(again, block); // the cache gives the warmest block first
	EXPECT_FALSE(__asan_address_is_poisoned(again));
	MessageBlocks::Free(again, kBlockSize);
}
#endif

} // namespace
} // namespace qirn

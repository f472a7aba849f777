// The memory manager and VMemoryBuffer against the C library and std::vector.
#include "BenchScale.h"
#include "core/VMemory.h"
#include "core/VMemoryBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// Unscaled, 256 MiB is appended in 64 KiB chunks: 4,096 appends per iteration.
const size_t kTotal = BenchScaled(256u << 20);
constexpr size_t kChunk = 64u << 10;

const std::vector<char>& Chunk()
{
	// The source chunk is filled once, outside every timed loop.
	static const std::vector<char> sChunk(kChunk, 'x');
	return sChunk;
}

void BM_Append256MiB_Ours(benchmark::State& state)
{
	const char* data = Chunk().data();
	for (auto _ : state) {
		// A fresh buffer each iteration, so growth from empty is part of what is timed, as with
		// the vector below.
		qirn::VMemoryBuffer<> buffer;
		for (size_t done = 0; done < kTotal; done += kChunk)
			buffer.AddData(data, kChunk);
		benchmark::DoNotOptimize(buffer.GetDataPtr());
	}
	// Bytes reported are iterations times kTotal, giving a throughput figure comparable with the
	// peer's.
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_Append256MiB_Ours)->Unit(benchmark::kMillisecond);

void BM_Append256MiB_Peer(benchmark::State& state)
{
	const char* data = Chunk().data();
	for (auto _ : state) {
		std::vector<char> buffer;
		for (size_t done = 0; done < kTotal; done += kChunk)
			buffer.insert(buffer.end(), data, data + kChunk);
		benchmark::DoNotOptimize(buffer.data());
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_Append256MiB_Peer)->Unit(benchmark::kMillisecond);

void BM_SmallBlock_Ours(benchmark::State& state)
{
	// state.range(0) is the size from the Arg list.
	const size_t size = static_cast<size_t>(state.range(0));
	for (auto _ : state) {
		void* block = qirn::VMemory::NewPtr(size, 'test');
		// DoNotOptimize keeps the block from being elided; each NewPtr is paired with DisposePtr
		// so no block outlives its iteration.
		benchmark::DoNotOptimize(block);
		qirn::VMemory::DisposePtr(block);
	}
}
BENCHMARK(BM_SmallBlock_Ours)->Arg(16)->Arg(128)->Arg(1024);

void BM_SmallBlock_Peer(benchmark::State& state)
{
	const size_t size = static_cast<size_t>(state.range(0));
	for (auto _ : state) {
		void* block = std::malloc(size);
		benchmark::DoNotOptimize(block);
		std::free(block);
	}
}
BENCHMARK(BM_SmallBlock_Peer)->Arg(16)->Arg(128)->Arg(1024);

} // namespace

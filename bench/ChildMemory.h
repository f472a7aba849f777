#pragma once

// Memory figures taken in a forked child of their own, whose peak resident
// size is reset first: what one side of a benchmark uses is then its own,
// not what the benchmarks before it left in the process.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

// A "Vm..." field of /proc/self/status, in KiB (0 when it cannot be read).
inline uint64_t ReadStatusKiB(const char* inField)
{
	FILE* status = std::fopen("/proc/self/status", "re");
	if (status == nullptr)
		return 0;
	char line[256];
	uint64_t kib = 0;
	const size_t length = std::strlen(inField);
	while (std::fgets(line, sizeof(line), status) != nullptr)
		if (std::strncmp(line, inField, length) == 0)
			kib = std::strtoull(line + length, nullptr, 10);
	std::fclose(status);
	return kib;
}

// Runs inWork in a child whose peak is reset first (after inPrepare) and
// hands back the N figures it returns; a child that does not report marks
// the benchmark failed and leaves outFigures as they were.
template <size_t N, class Prepare, class Work>
void MeasureInChild(benchmark::State& state, Prepare&& inPrepare, Work&& inWork, std::array<uint64_t, N>& outFigures)
{
	int channel[2];
	if (::pipe(channel) != 0) {
		state.SkipWithError("no pipe");
		return;
	}
	const pid_t child = ::fork();
	if (child == 0) {
		::close(channel[0]);
		inPrepare();
		if (FILE* clear = std::fopen("/proc/self/clear_refs", "we")) {
			std::fputs("5", clear);
			std::fclose(clear);
		}
		const std::array<uint64_t, N> figures = inWork();
		const ssize_t written = ::write(channel[1], figures.data(), sizeof(figures));
		::_exit(written == static_cast<ssize_t>(sizeof(figures)) ? 0 : 1);
	}
	::close(channel[1]);
	std::array<uint64_t, N> figures{};
	if (child < 0 || ::read(channel[0], figures.data(), sizeof(figures)) != static_cast<ssize_t>(sizeof(figures)))
		state.SkipWithError("the child did not report");
	else
		outFigures = figures;
	::close(channel[0]);
	if (child > 0)
		::waitpid(child, nullptr, 0);
}

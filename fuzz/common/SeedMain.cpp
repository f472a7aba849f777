// Runs a harness without a fuzzing engine: the first argument names the
// harness; each file named after it, and each file in each folder named (in
// name order), goes once through its FuzzOneInput, after its FuzzInitialize
// where it has one. Every build with tests runs every harness this way over
// its seeds, so the inputs the fuzzer found stay regression tests. No file
// at all is a failure: a harness whose corpus went missing would otherwise
// pass by testing nothing.
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace qirn::fuzz {

namespace {

struct VReplayEntries {
	InitializeEntry fInitialize = nullptr;
	OneInputEntry fOneInput = nullptr;
};

// Filled while the harnesses' statics are built, before main.
std::map<std::string, VReplayEntries>& Harnesses()
{
	static std::map<std::string, VReplayEntries> sHarnesses;
	return sHarnesses;
}

} // namespace

bool AddReplayInitialize(const char* inHarness, InitializeEntry inEntry)
{
	Harnesses()[inHarness].fInitialize = inEntry;
	return true;
}

bool AddReplayOneInput(const char* inHarness, OneInputEntry inEntry)
{
	Harnesses()[inHarness].fOneInput = inEntry;
	return true;
}

} // namespace qirn::fuzz

namespace {

bool RunFile(qirn::fuzz::OneInputEntry inOneInput, const std::filesystem::path& inPath)
{
	std::ifstream stream(inPath, std::ios::binary);
	if (!stream) {
		std::fprintf(stderr, "cannot read %s\n", inPath.c_str());
		return false;
	}
	std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
	// A copy of its own, exactly as long as the input, so that a read past
	// the end reaches the address sanitizer's red zone. Never null, even for
	// an empty file: the fuzzing engine hands an empty input as a pointer
	// to no bytes, and some readers take null for "no data" instead.
	std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
	std::copy(bytes.begin(), bytes.end(), exact.get());
	inOneInput(exact.get(), bytes.size());
	return true;
}

} // namespace

int main(int argc, char** argv)
{
	const auto& harnesses = qirn::fuzz::Harnesses();
	const auto harness = argc > 1 ? harnesses.find(argv[1]) : harnesses.end();
	if (harness == harnesses.end() || harness->second.fOneInput == nullptr) {
		std::fprintf(stderr, "usage: %s <harness> <seed file or folder>...\nharnesses:", argv[0]);
		for (const auto& [name, entries] : harnesses)
			std::fprintf(stderr, " %s", name.c_str());
		std::fprintf(stderr, "\n");
		return 1;
	}
	// The harness sees the program's name and its inputs, as under the engine.
	std::vector<char*> arguments(argv, argv + argc);
	arguments.erase(arguments.begin() + 1);
	arguments.push_back(nullptr);
	int argumentCount = argc - 1;
	char** inputs = arguments.data();
	if (harness->second.fInitialize != nullptr)
		harness->second.fInitialize(&argumentCount, &inputs);
	size_t count = 0;
	for (int i = 1; i < argumentCount; ++i) {
		std::filesystem::path path(inputs[i]);
		std::vector<std::filesystem::path> files;
		std::error_code error;
		if (std::filesystem::is_directory(path, error)) {
			for (const auto& entry : std::filesystem::directory_iterator(path, error))
				if (entry.is_regular_file())
					files.push_back(entry.path());
			std::sort(files.begin(), files.end());
		} else {
			files.push_back(path);
		}
		for (const auto& file : files) {
			if (!RunFile(harness->second.fOneInput, file))
				return 1;
			++count;
		}
	}
	std::printf("%zu inputs ran\n", count);
	return count > 0 ? 0 : 1;
}

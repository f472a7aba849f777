#pragma once

// What every fuzz harness shares: the kernel started once, a scope per input
// that keeps the errors the input raises and drops them after, and a check
// that stops the run (so the engine keeps the input) when a property fails.
#include "core/VString.h"
#include "runtime/VErrorContext.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qirn::fuzz {

// Starts the kernel (a process object on the calling thread's task) and the
// XML library the first time it is called; later calls do nothing. Harnesses
// call it from FuzzInitialize or at the top of each input.
void StartKernel();

// The input's bytes as a text: UTF-16 units in little-endian order (an odd
// last byte left out), or UTF-8.
VString TextFromBytes(const uint8_t* inData, size_t inSize, bool inUTF16);

// A text for a failure message: ASCII as it is, every other unit as \uXXXX.
std::string Printable(const VString& inText);

// True when QIRN_FUZZ_SKIP (names separated by spaces) names inCheck: a
// replay leaves out a check whose fault is known and being mended, so that
// the rest of its inputs keep being checked meanwhile.
bool Skipped(const char* inCheck);

// Prints what failed and aborts: the engine saves the input that did it.
[[noreturn]] void Fail(const char* inWhat, const char* inFile, int inLine);

// Errors raised while one input is read are kept here, for the harness to
// check, and dropped when the scope ends, so no input grows the error stack.
class StFuzzInput {
public:
	StFuzzInput() : fScope(false) {}
	VErrorContext* Errors() const { return fScope.GetContext(); }
	VError LastError() const { return fScope.GetLastError(); }

private:
	StErrorContextInstaller fScope;
};

} // namespace qirn::fuzz

#define QIRN_FUZZ_CHECK(inCondition) \
	((inCondition) ? static_cast<void>(0) : ::qirn::fuzz::Fail(#inCondition, __FILE__, __LINE__))

// A harness keeps its own names in `namespace QIRN_FUZZ_LOCAL`, its entries
// (FuzzInitialize where it has one, FuzzOneInput) with them, and hands the
// entries on after the namespace with QIRN_FUZZ_ENTRY_INITIALIZE and
// QIRN_FUZZ_ENTRY_ONE_INPUT, each followed by a semicolon.
//
// Linked with the fuzzing engine, a harness is a program of its own: the
// namespace is anonymous and the entries become the engine's extern "C"
// functions. The seed replays instead build every harness into one program,
// compiled together (the headers they share are parsed once, not once a
// harness): a generated source names the namespace after the harness
// (QIRN_FUZZ_LOCAL, QIRN_FUZZ_NAME) before including it, so that helpers of
// the same name in two harnesses stay apart, and the entries are listed
// under the harness's name for the replay's main.
#if defined(QIRN_FUZZ_REPLAY)

namespace qirn::fuzz {

using InitializeEntry = int (*)(int* ioArgc, char*** ioArgv);
using OneInputEntry = int (*)(const uint8_t* inData, size_t inSize);

// Keep the entries of the harness named inHarness; answer true.
bool AddReplayInitialize(const char* inHarness, InitializeEntry inEntry);
bool AddReplayOneInput(const char* inHarness, OneInputEntry inEntry);

} // namespace qirn::fuzz

#define QIRN_FUZZ_ENTRY_INITIALIZE(inEntry)         \
	namespace QIRN_FUZZ_LOCAL {                     \
	extern const bool sInitializeListed;            \
	}                                               \
	const bool QIRN_FUZZ_LOCAL::sInitializeListed = \
		::qirn::fuzz::AddReplayInitialize(QIRN_FUZZ_NAME, &QIRN_FUZZ_LOCAL::inEntry)
#define QIRN_FUZZ_ENTRY_ONE_INPUT(inEntry)        \
	namespace QIRN_FUZZ_LOCAL {                   \
	extern const bool sOneInputListed;            \
	}                                             \
	const bool QIRN_FUZZ_LOCAL::sOneInputListed = \
		::qirn::fuzz::AddReplayOneInput(QIRN_FUZZ_NAME, &QIRN_FUZZ_LOCAL::inEntry)

#else

// Each ends with a declaration of the entry again, which takes the semicolon.
#define QIRN_FUZZ_LOCAL
#define QIRN_FUZZ_ENTRY_INITIALIZE(inEntry)                          \
	extern "C" int LLVMFuzzerInitialize(int* ioArgc, char*** ioArgv) \
	{                                                                \
		return inEntry(ioArgc, ioArgv);                              \
	}                                                                \
	extern "C" int LLVMFuzzerInitialize(int* ioArgc, char*** ioArgv)
#define QIRN_FUZZ_ENTRY_ONE_INPUT(inEntry)                                      \
	extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) \
	{                                                                           \
		return inEntry(inData, inSize);                                         \
	}                                                                           \
	extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize);

#endif

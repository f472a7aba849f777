#pragma once

// What ICU's reader of a set with shift states (ISO-2022-JP, UTF-7) is in
// after some bytes, for the converters that cut or resume its text. The
// reader is asked rather than the bytes scanned: an escape the set does not
// take changes nothing, a line end leaves some shifts and not others, and
// an escape straight after another one is refused.

#include "core/VKernelTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct UConverter;

namespace qirn {

class XLinuxShiftStates {
public:
	// What tells the states of an ISO-2022-JP reader apart: what it reads
	// 0x5C 0x21 as, which differs in each of its shifts (ASCII, JIS-Roman,
	// half-width katakana, the two-byte set), and whether it refuses an
	// escape there, as it does straight after another one.
	struct ReaderState {
		std::u16string fReads;
		bool fAfterEscape = false;

		bool operator==(const ReaderState&) const = default;
	};

	static bool IsBase64Byte(char inByte);

	// What the reader, from the state it is in, reads a few more bytes as:
	// the units of those bytes, not those of bytes it held back before them.
	static std::u16string ReadOn(UConverter* inConverter, std::string_view inBytes);

	// Puts the reader in the state it is in after the first inEnd bytes,
	// read from the initial state; answers how many of them it holds back.
	static VSize ReadInto(UConverter* ioConverter, const char* inBytes, VSize inEnd);

	// The state the reader is in, which asking leaves behind.
	static ReaderState StateOf(UConverter* ioConverter);

	// Where a call that starts in the initial state may stop so that the
	// next one, which starts there too, reads on as one run would: for each
	// position from 0 to inEnd (the end of the source's whole characters),
	// whether the reader is in its initial state there, holding nothing
	// back. inOffsets are where the source's inUnits units start, as the
	// reader gave them. The reader is left in an undefined state.
	static std::vector<char> InitialPositions(UConverter* ioConverter, const char* inBytes, int32_t inEnd,
											  const int32_t* inOffsets, int32_t inUnits);
};

} // namespace qirn

#pragma once
// What a run holding a bundle's lock is doing beside the bundle, kept in the
// lock file: the run that next holds the lock reads it to finish or undo
// what a killed run left (a staging to delete, a bundle between two
// renames, an old bundle still under the staging's name).

#include "BundleSwap.h"

#include <string>

namespace qirn {

struct SwapRecord {
	// The staging folder's name beside the bundle; empty when there is none.
	std::string fStagedName;
	// The staging folder once made; unknown before.
	EntryIdentity fStaged;
	// The bundle at the path when the swap began; unknown before.
	EntryIdentity fOutdated;
	// Where the two renames move the bundle aside; empty with an exchange.
	std::string fAsideName;

	bool IsEmpty() const { return fStagedName.empty(); }
	bool operator==(const SwapRecord&) const = default;
};

// One line of text; names in hexadecimal, so that any byte may be in them.
std::string EncodeSwapRecord(const SwapRecord& inRecord);
// False, with the record emptied, for a text that is no record (an empty
// one included).
bool DecodeSwapRecord(const std::string& inText, SwapRecord& outRecord);

} // namespace qirn

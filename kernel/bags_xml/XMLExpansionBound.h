#pragma once

// What the entity references read in a document can make, expanded in full.
// Internal to the XML parsers.
#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qirn {

// The most that the references read (in the document's text and its entity
// files) can make once every entity they name is expanded in full: each
// reference weighs its entity's replacement text with the entities that
// text names expanded in turn. An upper bound, whatever the library counts
// or not, and reached without expanding anything. A parameter entity's text
// is read anew where it is named: a reference to one weighs its text with
// what that text names, general and parameter entities alike. The
// references written in an entity's own declaration are not read as uses:
// using that entity weighs them already. They are only set apart when that
// is sure to be what they are: not once a character reference was read (it
// can write "&name;" that no byte shows) nor once a parameter entity names
// a general one (its text may declare entities anew, or hold a default
// value).
//
// The total is kept as names are read and entities declared, at a cost
// that does not grow with what was read before: a reference to a name not
// declared yet leaves a weight on that name, which its declaration turns
// into the size of its text and passes on to the names that text names.
// The library binds the first declaration of a name, so a declared entity's
// size only grows as the names its text reaches get declared. Once the
// declarations are over (the first element), nothing more is read: no list
// of attribute declarations can follow.
class XMLExpansionBound {
public:
	// Past this, every size is the same: over any limit.
	static constexpr uint64_t kOver = uint64_t(1) << 62;

	// inScanned: weighs instead what the library scans of parameter
	// entities' texts, where each reference to one reads its text again,
	// with the parameter entities that text names: general entities and
	// their references count for nothing.
	explicit XMLExpansionBound(bool inScanned = false) : fScanned(inScanned) {}

	// Bytes read, searched or not.
	void ReadBytes(size_t inSize);
	// A reference found in the text read.
	void Read(uint64_t inHash, bool inParameter);
	// An entity, general or parameter, as the library keeps it: its
	// replacement text (null for an external one, which the library reads
	// as a file of its own).
	void Declare(const XMLCh* inName, const XMLCh* inText, size_t inLength, bool inParameter);
	// A reason to count every reference read as a use.
	void CountDeclarations();
	// A text read whose references cannot be found: each reference is then
	// weighed as the largest entity declared, and every three bytes read
	// (a reference's fewest characters, a character's fewest bytes) as one
	// reference.
	void Unsearched();
	void EndDeclarations();

	// What the references read may make; saturates at kOver.
	uint64_t Total();

private:
	using Names = std::vector<std::pair<uint64_t, uint64_t>>;
	struct _Entity {
		uint64_t fLength = 0;
		// The names its text refers to, each with its count.
		Names fNames;
	};
	// An entity's size as known now: what the declared entities its text
	// reaches make, and the names not declared yet that it reaches, each as
	// many times as it names them.
	struct _Form {
		uint64_t fKnown = 0;
		Names fPending;
	};
	struct _Name {
		uint64_t fReads = 0;
		bool fParameter = false;
	};

	uint64_t _Uses(uint64_t inHash, const _Name& inName) const;
	// Adds (or takes away) inCount uses of a name to the total.
	void _Use(uint64_t inHash, uint64_t inCount, bool inTakeAway);
	const _Form& _FormOf(uint64_t inHash);
	void _Rebuild();

	std::unordered_map<uint64_t, _Entity> fEntities;
	std::unordered_map<uint64_t, _Name> fRead;
	std::unordered_map<uint64_t, uint64_t> fInDeclarations;
	// The forms of declared entities, made when first needed; a form's
	// pending names may have been declared since, which _FormOf catches up.
	std::unordered_map<uint64_t, _Form> fForms;
	// Names not declared yet: how many times their size counts in the total
	// once they are.
	std::unordered_map<uint64_t, uint64_t> fWaiting;
	// Saturates at kOver; what is taken out of a saturated sum leaves the
	// sum to be made again.
	uint64_t fTotal = 0;
	bool fStale = false;
	uint64_t fBytesRead = 0;
	bool fCountDeclarations = false;
	bool fUnsearched = false;
	bool fDeclarationsOver = false;
	bool fScanned;
};

} // namespace qirn

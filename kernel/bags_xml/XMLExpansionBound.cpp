#include "bags_xml/XMLExpansionBound.h"

#include "bags_xml/XMLEntityReferences.h"

#include <algorithm>
#include <unordered_set>

namespace qirn {

namespace {

constexpr uint64_t kOver = XMLExpansionBound::kOver;

uint64_t _Add(uint64_t inA, uint64_t inB)
{
	return std::min(kOver, inA + std::min(inB, kOver));
}

uint64_t _Times(uint64_t inCount, uint64_t inSize)
{
	if (inSize != 0 && inCount > kOver / inSize)
		return kOver;
	return std::min(kOver, inCount * inSize);
}

} // namespace

void XMLExpansionBound::ReadBytes(size_t inSize)
{
	if (!fDeclarationsOver)
		fBytesRead = _Add(fBytesRead, inSize);
}

void XMLExpansionBound::Read(uint64_t inHash, bool inParameter)
{
	if (fUnsearched || fDeclarationsOver || (fScanned && !inParameter))
		return;
	_Name& name = fRead[inHash];
	name.fParameter = inParameter;
	const uint64_t before = _Uses(inHash, name);
	++name.fReads;
	const uint64_t after = _Uses(inHash, name);
	if (after > before)
		_Use(inHash, after - before, false);
}

void XMLExpansionBound::Declare(const XMLCh* inName, const XMLCh* inText, size_t inLength, bool inParameter)
{
	if (fDeclarationsOver || (fScanned && !inParameter))
		return;
	const uint64_t hash = XMLReferenceFinder::HashOfName(inName, inParameter);
	// Two names of one hash are weighed as one: the larger of each.
	const bool again = fEntities.count(hash) != 0;
	_Entity& entity = fEntities[hash];
	entity.fLength = std::max<uint64_t>(entity.fLength, inLength);
	std::unordered_map<uint64_t, uint64_t> names;
	if (inText != nullptr) {
		XMLReferenceFinder references;
		const bool scanned = fScanned;
		references.Find(inText, inLength, [&names, inParameter, scanned](uint64_t inNamed, bool inNamedParameter) {
			// A general entity's text is read where a value is built: "%"
			// is nothing there. A parameter entity's text scans only the
			// parameter entities it names.
			if (scanned ? inNamedParameter : (inParameter || !inNamedParameter))
				++names[inNamed];
		});
	}
	for (const auto& [named, count] : names) {
		const auto known = std::find_if(entity.fNames.begin(), entity.fNames.end(),
										[named = named](const auto& inKnown) { return inKnown.first == named; });
		if (known != entity.fNames.end())
			known->second = std::max(known->second, count);
		else
			entity.fNames.emplace_back(named, count);
	}
	// The references written in the declaration are no uses of their own.
	if (!inParameter) {
		for (const auto& [named, count] : names) {
			const auto read = fRead.find(named);
			if (read == fRead.end() || again) {
				fInDeclarations[named] += count;
				continue;
			}
			const uint64_t before = _Uses(named, read->second);
			fInDeclarations[named] += count;
			const uint64_t after = _Uses(named, read->second);
			if (after < before)
				_Use(named, before - after, true);
		}
	}
	// A name declared again changes the sizes known.
	if (again) {
		fForms.clear();
		return _Rebuild();
	}
	// What waited for the declaration now weighs its text.
	if (const auto waiting = fWaiting.find(hash); waiting != fWaiting.end()) {
		const uint64_t count = waiting->second;
		fWaiting.erase(waiting);
		_Use(hash, count, false);
	}
}

void XMLExpansionBound::CountDeclarations()
{
	if (fCountDeclarations)
		return;
	fCountDeclarations = true;
	_Rebuild();
}

void XMLExpansionBound::Unsearched()
{
	fUnsearched = true;
	fRead.clear();
	fWaiting.clear();
	fTotal = 0;
	fStale = false;
}

void XMLExpansionBound::EndDeclarations()
{
	fDeclarationsOver = true;
	fRead.clear();
	fWaiting.clear();
	fInDeclarations.clear();
	fForms.clear();
}

uint64_t XMLExpansionBound::Total()
{
	if (fUnsearched) {
		uint64_t largest = 0;
		std::vector<uint64_t> declared;
		for (const auto& entry : fEntities)
			declared.push_back(entry.first);
		for (const uint64_t hash : declared)
			largest = std::max(largest, _FormOf(hash).fKnown);
		return _Times(fBytesRead / 3, largest);
	}
	if (fStale)
		_Rebuild();
	return fTotal;
}

uint64_t XMLExpansionBound::_Uses(uint64_t inHash, const _Name& inName) const
{
	uint64_t uses = inName.fReads;
	if (!inName.fParameter && !fCountDeclarations) {
		const auto declared = fInDeclarations.find(inHash);
		if (declared != fInDeclarations.end())
			uses -= std::min(uses, declared->second);
	}
	return uses;
}

void XMLExpansionBound::_Use(uint64_t inHash, uint64_t inCount, bool inTakeAway)
{
	if (fUnsearched || inCount == 0)
		return;
	// Weighs inCount times inSize into ioSum, or takes it out; a sum past
	// the limit cannot give anything back.
	const auto Apply = [this, inTakeAway](uint64_t& ioSum, uint64_t inWeight) {
		if (!inTakeAway) {
			ioSum = _Add(ioSum, inWeight);
		} else if (ioSum >= kOver || inWeight >= kOver) {
			fStale = true;
		} else {
			ioSum -= std::min(ioSum, inWeight);
		}
	};
	if (fEntities.count(inHash) == 0)
		return Apply(fWaiting[inHash], inCount);
	const _Form& form = _FormOf(inHash);
	Apply(fTotal, _Times(inCount, form.fKnown));
	for (const auto& [pending, count] : form.fPending)
		Apply(fWaiting[pending], _Times(inCount, count));
}

// Without recursion: a chain of entities may be as long as the document
// made it. An entity that names itself, directly or not, is over any limit
// (the library refuses it anyway). A form made before some of its pending
// names were declared is caught up from their own forms, not from its
// entity's names again, so that a chain declared one name at a time is
// caught up one step at a time.
const XMLExpansionBound::_Form& XMLExpansionBound::_FormOf(uint64_t inHash)
{
	const auto IsCurrent = [this](const _Form& inForm) {
		return std::none_of(inForm.fPending.begin(), inForm.fPending.end(),
							[this](const auto& inPending) { return fEntities.count(inPending.first) != 0; });
	};
	if (const auto known = fForms.find(inHash); known != fForms.end() && IsCurrent(known->second))
		return known->second;
	struct Frame {
		uint64_t fHash;
		// What is left to add: names with their counts.
		Names fParts;
		size_t fNext;
		uint64_t fKnown;
		std::unordered_map<uint64_t, uint64_t> fPending;
	};
	std::vector<Frame> path;
	std::unordered_set<uint64_t> onPath;
	const auto Enter = [&](uint64_t inEntered) {
		Frame frame{inEntered, {}, 0, 0, {}};
		if (const auto known = fForms.find(inEntered); known != fForms.end()) {
			frame.fKnown = known->second.fKnown;
			frame.fParts = known->second.fPending;
		} else {
			const _Entity& entity = fEntities.at(inEntered);
			frame.fKnown = entity.fLength;
			frame.fParts = entity.fNames;
		}
		onPath.insert(inEntered);
		path.push_back(std::move(frame));
	};
	// Adds inCount times a form to the frame on top.
	const auto Fold = [&path](uint64_t inCount, uint64_t inKnown, const Names& inPending) {
		Frame& top = path.back();
		top.fKnown = _Add(top.fKnown, _Times(inCount, inKnown));
		for (const auto& [pending, count] : inPending) {
			uint64_t& sum = top.fPending[pending];
			sum = _Add(sum, _Times(inCount, count));
		}
	};
	Enter(inHash);
	while (true) {
		Frame& frame = path.back();
		if (frame.fNext == frame.fParts.size()) {
			_Form& form = fForms[frame.fHash];
			form.fKnown = frame.fKnown;
			form.fPending.assign(frame.fPending.begin(), frame.fPending.end());
			onPath.erase(frame.fHash);
			path.pop_back();
			if (path.empty())
				return form;
			Frame& parent = path.back();
			Fold(parent.fParts[parent.fNext - 1].second, form.fKnown, form.fPending);
			continue;
		}
		const auto [named, count] = frame.fParts[frame.fNext++];
		if (fEntities.count(named) == 0) {
			uint64_t& sum = frame.fPending[named];
			sum = _Add(sum, count);
		} else if (onPath.count(named) != 0) {
			frame.fKnown = kOver;
		} else if (const auto known = fForms.find(named); known != fForms.end() && IsCurrent(known->second)) {
			Fold(count, known->second.fKnown, known->second.fPending);
		} else {
			Enter(named);
		}
	}
}

// Weighs every name read anew.
void XMLExpansionBound::_Rebuild()
{
	fTotal = 0;
	fWaiting.clear();
	fStale = false;
	for (const auto& [hash, name] : fRead)
		_Use(hash, _Uses(hash, name), false);
}

} // namespace qirn

#include "bags_xml/XMLEntityReferences.h"
#include "bags_xml/XMLExpansionBound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace qirn {
namespace {

constexpr uint64_t kOver = XMLExpansionBound::kOver;

// The total summed again from scratch after each step, as a walk over every
// name read: what the kept total must always equal.
class SummedAgain {
public:
	void Read(uint64_t inHash, bool inParameter)
	{
		++fReads[inHash];
		fParameters[inHash] = inParameter;
	}
	void Declare(const std::u16string& inName, const std::u16string& inText, bool inParameter)
	{
		const uint64_t hash = XMLReferenceFinder::HashOfName(reinterpret_cast<const XMLCh*>(inName.c_str()), inParameter);
		std::map<uint64_t, uint64_t> names;
		XMLReferenceFinder references;
		references.Find(reinterpret_cast<const XMLCh*>(inText.data()), inText.size(),
						[&names, inParameter](uint64_t inNamed, bool inNamedParameter) {
							if (inParameter || !inNamedParameter)
								++names[inNamed];
						});
		Entity& entity = fEntities[hash];
		entity.fLength = std::max<uint64_t>(entity.fLength, inText.size());
		for (const auto& [named, count] : names) {
			entity.fNames[named] = std::max(entity.fNames[named], count);
			if (!inParameter)
				fInDeclarations[named] += count;
		}
	}
	void CountDeclarations() { fCountDeclarations = true; }

	uint64_t Total() const
	{
		fSizes.clear();
		uint64_t total = 0;
		for (const auto& [hash, reads] : fReads) {
			uint64_t uses = reads;
			if (!fParameters.at(hash) && !fCountDeclarations && fInDeclarations.count(hash) != 0)
				uses -= std::min(uses, fInDeclarations.at(hash));
			std::set<uint64_t> path;
			total = Add(total, Times(uses, Size(hash, path)));
		}
		return total;
	}

private:
	struct Entity {
		uint64_t fLength = 0;
		std::map<uint64_t, uint64_t> fNames;
	};
	static uint64_t Add(uint64_t inA, uint64_t inB) { return std::min(kOver, inA + inB); }
	static uint64_t Times(uint64_t inCount, uint64_t inSize)
	{
		if (inSize != 0 && inCount > kOver / inSize)
			return kOver;
		return std::min(kOver, inCount * inSize);
	}
	// A size is over the limit exactly where a cycle can be reached, by
	// whatever path: it can be kept for the walk.
	uint64_t Size(uint64_t inHash, std::set<uint64_t>& ioPath) const
	{
		const auto entity = fEntities.find(inHash);
		if (entity == fEntities.end())
			return 0;
		if (const auto known = fSizes.find(inHash); known != fSizes.end())
			return known->second;
		if (!ioPath.insert(inHash).second)
			return kOver;
		uint64_t size = entity->second.fLength;
		for (const auto& [named, count] : entity->second.fNames)
			size = Add(size, Times(count, Size(named, ioPath)));
		ioPath.erase(inHash);
		fSizes[inHash] = size;
		return size;
	}

	std::map<uint64_t, Entity> fEntities;
	std::map<uint64_t, uint64_t> fReads;
	std::map<uint64_t, bool> fParameters;
	std::map<uint64_t, uint64_t> fInDeclarations;
	bool fCountDeclarations = false;
	mutable std::map<uint64_t, uint64_t> fSizes;
};

// Random steps over a few names (general and parameter, read before or
// after their declarations, declared again, naming each other in chains and
// cycles, many times over so that sums pass the limit and come back under
// it): the total kept as they come is the one summed again after each.
TEST(XMLExpansionBound, KeepsTheTotalThatSummingAgainGives)
{
	std::mt19937 random(20261214);
	for (int round = 0; round < 400; ++round) {
		SCOPED_TRACE("round " + std::to_string(round));
		XMLExpansionBound kept;
		SummedAgain summed;
		const int nameCount = 2 + static_cast<int>(random() % 12);
		const auto Name = [](int inIndex) { return u"n" + std::u16string(1, static_cast<char16_t>(u'a' + inIndex)); };
		for (int step = 0; step < 60; ++step) {
			const int what = static_cast<int>(random() % 100);
			const bool parameter = random() % 4 == 0;
			const int index = static_cast<int>(random() % nameCount);
			if (what < 45) {
				const uint64_t hash =
					XMLReferenceFinder::HashOfName(reinterpret_cast<const XMLCh*>(Name(index).c_str()), parameter);
				const int times = random() % 3 == 0 ? 1000 : 1;
				for (int i = 0; i < times; ++i) {
					kept.Read(hash, parameter);
					summed.Read(hash, parameter);
				}
			} else if (what < 95) {
				std::u16string text(random() % 40, u'x');
				const int references = static_cast<int>(random() % 6);
				for (int i = 0; i < references; ++i) {
					const std::u16string named = (random() % 4 == 0 ? u"%" : u"&") +
												 Name(static_cast<int>(random() % nameCount)) + u";";
					const int times = random() % 5 == 0 ? 1000 : 1 + static_cast<int>(random() % 3);
					for (int t = 0; t < times; ++t)
						text += named;
				}
				const std::u16string name = Name(index);
				kept.Declare(reinterpret_cast<const XMLCh*>(name.c_str()), reinterpret_cast<const XMLCh*>(text.data()),
							 text.size(), parameter);
				summed.Declare(name, text, parameter);
			} else {
				kept.CountDeclarations();
				summed.CountDeclarations();
			}
			ASSERT_EQ(kept.Total(), summed.Total()) << "step " << step;
		}
	}
}

// A chain of entities each naming the next, declared one at a time after a
// name read at its head, with a total asked after each: each step costs as
// little as the first (a walk down the chain at each would take minutes).
TEST(XMLExpansionBound, AChainDeclaredOneNameAtATimeIsWeighedOneStepAtATime)
{
	XMLExpansionBound bound;
	const auto Name = [](int inIndex) {
		const std::string digits = std::to_string(inIndex);
		return u"c" + std::u16string(digits.begin(), digits.end());
	};
	bound.Read(XMLReferenceFinder::HashOfName(reinterpret_cast<const XMLCh*>(Name(0).c_str())), false);
	bound.CountDeclarations();
	constexpr int kLength = 100000;
	for (int i = 0; i < kLength; ++i) {
		const std::u16string text = u"&" + Name(i + 1) + u";";
		bound.Read(XMLReferenceFinder::HashOfName(reinterpret_cast<const XMLCh*>(Name(i + 1).c_str())), false);
		bound.Declare(reinterpret_cast<const XMLCh*>(Name(i).c_str()), reinterpret_cast<const XMLCh*>(text.data()),
					  text.size(), false);
		ASSERT_LT(bound.Total(), kOver);
	}
	// c0 makes every text of the chain, each later name its own part again.
	EXPECT_GT(bound.Total(), 0u);
}

} // namespace
} // namespace qirn

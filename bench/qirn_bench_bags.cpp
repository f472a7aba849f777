// Bags against a std::unordered_map<std::u16string, long long>: 10,000
// attributes set by name and each looked up again. The bag's lookup map
// keeps this linear; a bag scanned key by key would be quadratic.
//
// Against a std::unordered_map<std::string, std::string>: a bag of 200,000
// text attributes built by UTF-8 name, and as many names it lacks looked
// for. A lookup map let to fill makes both cliffs (every absent name walks
// all the buckets).
#include "BenchScale.h"
#include "bags_xml/VValueBag.h"
#include "core/VString.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Unlike the 200,000-name sizes below, this count is not passed through BenchScaled, so a smoke
// run still sets and looks up all 10,000 attributes.
constexpr int kAttributeCount = 10'000;

// Builds "attribute0" through "attribute9999". Each side calls this before its timed loop, so
// making the names is not measured.
std::vector<qirn::VString> Names()
{
	std::vector<qirn::VString> names;
	for (int i = 0; i < kAttributeCount; ++i)
		names.push_back(qirn::VString(("attribute" + std::to_string(i)).c_str()));
	return names;
}

void BM_BagAttributes10k_Ours(benchmark::State& state)
{
	std::vector<qirn::VString> names = Names();
	for (auto _ : state) {
		// Each iteration takes a new bag, so every pass times a cold bag's growth. The Release at
		// the end of the pass is timed too, as the peer's map is destroyed inside its pass.
		qirn::VValueBag* bag = new qirn::VValueBag;
		for (int i = 0; i < kAttributeCount; ++i)
			bag->SetLong(names[static_cast<size_t>(i)], i);
		// When every name is found, the sum is 0 + 1 + … + 9999 = 49,995,000. Both sides compute
		// it so the lookups cannot be dropped.
		long long sum = 0;
		for (const qirn::VString& name : names) {
			// The value starts at 0 for each name, as the peer adds 0 for a key it lacks.
			qirn::sLONG value = 0;
			bag->GetLong(name, value);
			sum += value;
		}
		benchmark::DoNotOptimize(sum);
		bag->Release();
	}
	state.SetItemsProcessed(state.iterations() * kAttributeCount);
}
BENCHMARK(BM_BagAttributes10k_Ours)->Unit(benchmark::kMillisecond);

void BM_BagAttributes10k_Peer(benchmark::State& state)
{
	std::vector<qirn::VString> names = Names();
	// The UTF-16 keys are copied out of the names before the loop, so converting them is not
	// measured.
	std::vector<std::u16string> keys;
	for (const qirn::VString& name : names)
		keys.emplace_back(name.GetCPointer(), static_cast<size_t>(name.GetLength()));
	for (auto _ : state) {
		// This map lives only for one pass, so its freeing is timed alongside its building.
		std::unordered_map<std::u16string, long long> map;
		for (int i = 0; i < kAttributeCount; ++i)
			map[keys[static_cast<size_t>(i)]] = i;
		long long sum = 0;
		for (const std::u16string& key : keys) {
			auto found = map.find(key);
			sum += found != map.end() ? found->second : 0;
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * kAttributeCount);
}
BENCHMARK(BM_BagAttributes10k_Peer)->Unit(benchmark::kMillisecond);

std::vector<std::string> LargeBagNames(const char* inPrefix)
{
	std::vector<std::string> names;
	// The full size is 200,000. A smoke run makes (200,000 + 99) / 100 = 2,000.
	const size_t count = BenchScaled(200'000);
	for (size_t i = 0; i < count; ++i)
		names.push_back(inPrefix + std::to_string(i));
	return names;
}

qirn::VValueBag* LargeBag(const std::vector<std::string>& inNames, const qirn::VString& inValue)
{
	qirn::VValueBag* bag = new qirn::VValueBag;
	// Every attribute gets the same value, keyed by the UTF-8 name.
	for (const std::string& name : inNames)
		bag->SetString(qirn::StPackedDictionaryKey(name.c_str()), inValue);
	return bag;
}

std::unordered_map<std::string, std::string> LargeMap(const std::vector<std::string>& inNames,
													  const std::string& inValue)
{
	std::unordered_map<std::string, std::string> map;
	for (const std::string& name : inNames)
		map[name] = inValue;
	return map;
}

void BM_BagBuild200k_Ours(benchmark::State& state)
{
	const std::vector<std::string> names = LargeBagNames("name");
	const qirn::VString value("some value");
	for (auto _ : state) {
		// Both building the 200,000 attributes and releasing the bag fall inside the timed pass.
		qirn::VValueBag* bag = LargeBag(names, value);
		benchmark::DoNotOptimize(bag);
		bag->Release();
	}
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_BagBuild200k_Ours)->Unit(benchmark::kMillisecond);

void BM_BagBuild200k_Peer(benchmark::State& state)
{
	const std::vector<std::string> names = LargeBagNames("name");
	const std::string value("some value");
	for (auto _ : state) {
		std::unordered_map<std::string, std::string> map = LargeMap(names, value);
		benchmark::DoNotOptimize(map);
	}
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_BagBuild200k_Peer)->Unit(benchmark::kMillisecond);

void BM_BagAbsentNames200k_Ours(benchmark::State& state)
{
	const std::vector<std::string> names = LargeBagNames("name");
	// The names "other0", "other1" and so on share no name with the "name…" set, so every lookup
	// below misses.
	const std::vector<std::string> absent = LargeBagNames("other");
	// The bag is built once, before timing starts, so only the lookups are measured. It is
	// released after the loop.
	qirn::VValueBag* bag = LargeBag(names, qirn::VString("some value"));
	for (auto _ : state) {
		size_t found = 0;
		for (const std::string& name : absent)
			found += bag->AttributeExists(qirn::StPackedDictionaryKey(name.c_str())) ? 1 : 0;
		benchmark::DoNotOptimize(found);
	}
	bag->Release();
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(absent.size()));
}
BENCHMARK(BM_BagAbsentNames200k_Ours)->Unit(benchmark::kMillisecond);

void BM_BagAbsentNames200k_Peer(benchmark::State& state)
{
	const std::vector<std::string> names = LargeBagNames("name");
	const std::vector<std::string> absent = LargeBagNames("other");
	const std::unordered_map<std::string, std::string> map = LargeMap(names, "some value");
	for (auto _ : state) {
		size_t found = 0;
		for (const std::string& name : absent)
			found += map.count(name);
		benchmark::DoNotOptimize(found);
	}
	state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(absent.size()));
}
BENCHMARK(BM_BagAbsentNames200k_Peer)->Unit(benchmark::kMillisecond);

} // namespace


// String building, search and decoding: VString against std::u16string and
// ICU's UnicodeString, in the same run.
#include "BenchScale.h"
#include "core/VString.h"

#include <benchmark/benchmark.h>
#include <unicode/unistr.h>

#include <codecvt>
#include <locale>
#include <string>

using namespace qirn;

namespace {

// Characters appended per iteration, scaled by BenchScaled; items processed uses the same count.
const int kAppendCount = static_cast<int>(BenchScaled(10'000'000));
// The build loops stop at the first length at or above this. The string can overshoot by up to 32
// units (the 33-character piece), but items processed still counts exactly this many.
constexpr int kBuiltLength = 1 << 20;
constexpr int kSearchLength = 1 << 20;
// 64u << 20 is 67,108,864 bytes before scaling.
const size_t kDecodeBytes = BenchScaled(64u << 20);

// ---------------------------------------------------------------------------
// Appending single characters

void BM_Append_Ours(benchmark::State& state)
{
	for (auto _ : state) {
		// A fresh string each iteration, so growth from empty is part of what is timed.
		VString s;
		for (int i = 0; i < kAppendCount; ++i)
			s.AppendUniChar(static_cast<UniChar>(u'a' + (i & 15)));
		benchmark::DoNotOptimize(s.GetCPointer());
	}
	state.SetItemsProcessed(state.iterations() * kAppendCount);
}
BENCHMARK(BM_Append_Ours)->Unit(benchmark::kMillisecond);

void BM_Append_Peer(benchmark::State& state)
{
	for (auto _ : state) {
		std::u16string s;
		for (int i = 0; i < kAppendCount; ++i)
			s.push_back(static_cast<char16_t>(u'a' + (i & 15)));
		benchmark::DoNotOptimize(s.data());
	}
	state.SetItemsProcessed(state.iterations() * kAppendCount);
}
BENCHMARK(BM_Append_Peer)->Unit(benchmark::kMillisecond);

void BM_Append_PeerICU(benchmark::State& state)
{
	for (auto _ : state) {
		icu::UnicodeString s;
		for (int i = 0; i < kAppendCount; ++i)
			s.append(static_cast<char16_t>(u'a' + (i & 15)));
		benchmark::DoNotOptimize(s.getBuffer());
	}
	state.SetItemsProcessed(state.iterations() * kAppendCount);
}
BENCHMARK(BM_Append_PeerICU)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Building 1 MB from C-string pieces

const char* const kPieces[] = {"key=", "value", "; ", "a somewhat longer piece of text, ", "42", "\n"};

void BM_Build_Ours(benchmark::State& state)
{
	for (auto _ : state) {
		VString s;
		for (int i = 0; s.GetLength() < kBuiltLength; ++i)
			s.AppendCString(kPieces[i % 6]);
		benchmark::DoNotOptimize(s.GetCPointer());
	}
	state.SetItemsProcessed(state.iterations() * kBuiltLength);
}
BENCHMARK(BM_Build_Ours)->Unit(benchmark::kMillisecond);

void BM_Build_Peer(benchmark::State& state)
{
	for (auto _ : state) {
		std::u16string s;
		for (int i = 0; s.size() < static_cast<size_t>(kBuiltLength); ++i) {
			const char* piece = kPieces[i % 6];
			// Widens each char to one char16_t, since the pieces are plain ASCII.
			s.append(piece, piece + std::char_traits<char>::length(piece));
		}
		benchmark::DoNotOptimize(s.data());
	}
	state.SetItemsProcessed(state.iterations() * kBuiltLength);
}
BENCHMARK(BM_Build_Peer)->Unit(benchmark::kMillisecond);

void BM_Build_PeerICU(benchmark::State& state)
{
	for (auto _ : state) {
		icu::UnicodeString s;
		for (int i = 0; s.length() < kBuiltLength; ++i) {
			const char* piece = kPieces[i % 6];
			// A temporary UnicodeString is built per piece through the US_INV conversion, so each
			// append also pays for a construction.
			s.append(icu::UnicodeString(piece, static_cast<int32_t>(std::char_traits<char>::length(piece)), US_INV));
		}
		benchmark::DoNotOptimize(s.getBuffer());
	}
	state.SetItemsProcessed(state.iterations() * kBuiltLength);
}
BENCHMARK(BM_Build_PeerICU)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Raw search in 1 MB of text

std::u16string SearchText()
{
	// English-like text with many near misses of the pattern.
	std::u16string text;
	// Four of the seven words begin with "need", and "needle " matches the pattern's first seven
	// units before failing, so the search meets many partial matches.
	const char16_t* words[] = {u"the ", u"needle ", u"needs ", u"need ", u"a ", u"needless ", u"haystack "};
	uint32_t seed = 7;
	while (text.size() < static_cast<size_t>(kSearchLength)) {
		// A linear congruential step from seed 7 makes the word sequence the same in every run;
		// (seed >> 16) % 7 chooses the word.
		seed = seed * 1103515245u + 12345u;
		text += words[(seed >> 16) % 7];
	}
	// Cut to kSearchLength - 16 and closed with the 16-unit "needle in place!", so the text is
	// exactly kSearchLength units. Since no word holds "in" or "place", the pattern first appears
	// at index 1,048,560.
	text.resize(kSearchLength - 16);
	text += u"needle in place!";
	return text;
}

// Fifteen units: the tail without its '!'.
const char16_t kPattern[] = u"needle in place";

void BM_Find_Ours(benchmark::State& state)
{
	std::u16string text = SearchText();
	// The haystack is copied into a VString before the timed loop, as the peers make their own
	// copies.
	VString haystack(text.data(), static_cast<VIndex>(text.size()));
	VString pattern(kPattern);
	for (auto _ : state)
		benchmark::DoNotOptimize(haystack.FindRawString(pattern, 1));
	// Two bytes per UTF-16 unit, so 2 MiB of text per iteration.
	state.SetBytesProcessed(state.iterations() * kSearchLength * 2);
}
BENCHMARK(BM_Find_Ours)->Unit(benchmark::kMicrosecond);

void BM_Find_Peer(benchmark::State& state)
{
	std::u16string text = SearchText();
	std::u16string pattern(kPattern);
	for (auto _ : state)
		benchmark::DoNotOptimize(text.find(pattern));
	state.SetBytesProcessed(state.iterations() * kSearchLength * 2);
}
BENCHMARK(BM_Find_Peer)->Unit(benchmark::kMicrosecond);

void BM_Find_PeerICU(benchmark::State& state)
{
	std::u16string text = SearchText();
	icu::UnicodeString haystack(text.data(), static_cast<int32_t>(text.size()));
	icu::UnicodeString pattern(kPattern);
	for (auto _ : state)
		benchmark::DoNotOptimize(haystack.indexOf(pattern));
	state.SetBytesProcessed(state.iterations() * kSearchLength * 2);
}
BENCHMARK(BM_Find_PeerICU)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Decoding 64 MB of UTF-8

const std::string& DecodeText()
{
	// Built once; later calls return the same text.
	static const std::string text = [] {
		std::string t;
		const char* pieces[] = {"plain ASCII words and numbers 12345, ", "d\xC3\xA9j\xC3\xA0 vu ",
								"\xE2\x82\xAC" "100 ", "\xF0\x9F\x98\x80 ", "\xD0\x9F\xD1\x80\xD0\xB8 "};
		// Six picks in ten take the ASCII piece. For i % 10 from 6 to 9, i % 5 runs from 1 to 4,
		// so each multi-byte piece comes once per ten; for example, i = 7 gives i % 5 = 2.
		for (int i = 0; t.size() < kDecodeBytes; ++i)
			t += pieces[i % 10 < 6 ? 0 : i % 5];
		// Trimmed and padded with 64 'x' so the text is exactly kDecodeBytes long.
		t.resize(kDecodeBytes - 64);
		t += std::string(64, 'x');
		return t;
	}();
	return text;
}

void BM_Decode_Ours(benchmark::State& state)
{
	const std::string& text = DecodeText();
	for (auto _ : state) {
		VString s;
		// A fresh VString per iteration decodes the whole block as UTF-8.
		s.FromBlock(text.data(), text.size(), VTC_UTF_8);
		benchmark::DoNotOptimize(s.GetCPointer());
	}
	// Throughput counts input bytes, the same for all three decoders.
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Decode_Ours)->Unit(benchmark::kMillisecond);

void BM_Decode_Peer(benchmark::State& state)
{
	const std::string& text = DecodeText();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
	std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t> convert;
	for (auto _ : state) {
		std::u16string s = convert.from_bytes(text);
		benchmark::DoNotOptimize(s.data());
	}
#pragma GCC diagnostic pop
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Decode_Peer)->Unit(benchmark::kMillisecond);

void BM_Decode_PeerICU(benchmark::State& state)
{
	const std::string& text = DecodeText();
	for (auto _ : state) {
		// The size is narrowed to the int32_t that StringPiece takes; the unscaled 64 MiB fits.
		icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
		benchmark::DoNotOptimize(s.getBuffer());
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Decode_PeerICU)->Unit(benchmark::kMillisecond);

} // namespace

// The binary JSON form against nlohmann-json's CBOR (to_cbor, from_cbor) and
// against our own JSON text writer and importer: a document of about
// 1,000,000 values, 28,000 records of which each refers to one of 64 shared
// objects. The binary form writes each shared object once and then a
// reference; CBOR and text have no references, so they write it out at every
// use (and read back copies), as a document without references must.
#include "BenchScale.h"
#include "json/VJSONArray.h"
#include "json/VJSONBinaryImporter.h"
#include "json/VJSONBinaryWriter.h"
#include "json/VJSONImporter.h"
#include "json/VJSONObject.h"
#include "json/VJSONWriter.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace {

using namespace qirn;

// With 28,000 records at full scale, each of the 64 shared objects is used by 437 or 438 records,
// since 28000 / 64 = 437.5.
const int kRecords = static_cast<int>(BenchScaled(28000));
constexpr int kShared = 64;
constexpr int kNumbers = 20;
constexpr int kTags = 5;

VString Str(const std::string& inText)
{
	return VString(inText.c_str());
}

// id, name, price, tags (5), flags (3), meta, values (20): with the record
// and its two arrays, about 36 values a record.
const VJSONValue& OurDocument()
{
	// The tree is built once, on the first call, by a function-local static. Every later benchmark
	// reads the same tree, so building it never falls inside a timed loop.
	static const VJSONValue sDocument = [] {
		std::vector<VJSONValue> shared;
		for (int i = 0; i < kShared; ++i) {
			VJSONValue meta(JSON_object);
			meta.SetProperty(Str("kind"), VJSONValue(Str("kind" + std::to_string(i))));
			meta.SetProperty(Str("level"), VJSONValue(static_cast<double>(i)));
			shared.push_back(meta);
		}
		VJSONValue root(JSON_array);
		for (int r = 0; r < kRecords; ++r) {
			VJSONValue record(JSON_object);
			record.SetProperty(Str("id"), VJSONValue(static_cast<double>(r)));
			record.SetProperty(Str("name"), VJSONValue(Str("item " + std::to_string(r))));
			record.SetProperty(Str("price"), VJSONValue(r * 1.5));
			VJSONValue tags(JSON_array);
			for (int t = 0; t < kTags; ++t)
				tags.GetArray()->Push(VJSONValue(Str("tag" + std::to_string((r + t) % 50))));
			record.SetProperty(Str("tags"), tags);
			VJSONValue flags(JSON_array);
			flags.GetArray()->Push(VJSONValue(JSON_true));
			flags.GetArray()->Push(VJSONValue(JSON_false));
			flags.GetArray()->Push(VJSONValue(JSON_null));
			record.SetProperty(Str("flags"), flags);
			// Every record whose index agrees modulo 64 is handed the same entry of shared. For
			// example, records 0, 64 and 128 all get shared[0].
			record.SetProperty(Str("meta"), shared[static_cast<size_t>(r % kShared)]);
			VJSONValue values(JSON_array);
			for (int n = 0; n < kNumbers; ++n)
				values.GetArray()->Push(VJSONValue(r * 0.25 + n));
			record.SetProperty(Str("values"), values);
			root.GetArray()->Push(record);
		}
		return root;
	}();
	return sDocument;
}

const nlohmann::json& PeerDocument()
{
	// This is the same content as OurDocument, but each record's meta is built afresh from r %
	// kShared. The values match entry for entry, yet no two records hold the same object.
	static const nlohmann::json sDocument = [] {
		nlohmann::json root = nlohmann::json::array();
		for (int r = 0; r < kRecords; ++r) {
			nlohmann::json record = nlohmann::json::object();
			record["id"] = static_cast<double>(r);
			record["name"] = "item " + std::to_string(r);
			record["price"] = r * 1.5;
			nlohmann::json tags = nlohmann::json::array();
			for (int t = 0; t < kTags; ++t)
				tags.push_back("tag" + std::to_string((r + t) % 50));
			record["tags"] = tags;
			record["flags"] = nlohmann::json::array({true, false, nullptr});
			// The keys and values match shared[r % kShared] in OurDocument, so both documents
			// carry equal data.
			record["meta"] = {{"kind", "kind" + std::to_string(r % kShared)},
							  {"level", static_cast<double>(r % kShared)}};
			nlohmann::json values = nlohmann::json::array();
			for (int n = 0; n < kNumbers; ++n)
				values.push_back(r * 0.25 + n);
			record["values"] = values;
			root.push_back(std::move(record));
		}
		return root;
	}();
	return sDocument;
}

const VMemoryBuffer<>& OurBytes()
{
	// The bytes are written once. They are used both as the input of the read benchmark and for
	// the size counter of the write benchmark.
	static const VMemoryBuffer<> sBytes = [] {
		VMemoryBuffer<> bytes;
		VJSONBinaryWriter writer;
		writer.StreamValue(OurDocument(), bytes);
		return bytes;
	}();
	return sBytes;
}

const VString& OurText()
{
	static const VString sText = [] {
		VString text;
		OurDocument().Stringify(text, VJSONWriter::kOption_Quotes);
		return text;
	}();
	return sText;
}

const std::vector<uint8_t>& PeerBytes()
{
	// The size counter and the read benchmark take their bytes from here, so CBOR encoding runs
	// only once outside the timed loops.
	static const std::vector<uint8_t> sBytes = nlohmann::json::to_cbor(PeerDocument());
	return sBytes;
}

void BM_JSONBinaryWrite_Ours(benchmark::State& state)
{
	const VJSONValue& document = OurDocument();
	for (auto _ : state) {
		VMemoryBuffer<> bytes;
		VJSONBinaryWriter writer;
		// A fresh writer and buffer are made on each iteration, so every iteration pays for the
		// buffer's growth as well as the encoding.
		benchmark::DoNotOptimize(writer.StreamValue(document, bytes));
		benchmark::DoNotOptimize(bytes.GetDataPtr());
	}
	// The counter is read after the loop, so building OurBytes on the first call is not timed.
	state.counters["bytes"] = static_cast<double>(OurBytes().GetDataSize());
}
BENCHMARK(BM_JSONBinaryWrite_Ours)->Unit(benchmark::kMillisecond);

void BM_JSONBinaryWrite_PeerCbor(benchmark::State& state)
{
	const nlohmann::json& document = PeerDocument();
	for (auto _ : state) {
		std::vector<uint8_t> bytes = nlohmann::json::to_cbor(document);
		benchmark::DoNotOptimize(bytes.data());
	}
	state.counters["bytes"] = static_cast<double>(PeerBytes().size());
}
BENCHMARK(BM_JSONBinaryWrite_PeerCbor)->Unit(benchmark::kMillisecond);

void BM_JSONBinaryWrite_PeerOurText(benchmark::State& state)
{
	const VJSONValue& document = OurDocument();
	for (auto _ : state) {
		VString text;
		benchmark::DoNotOptimize(document.Stringify(text, VJSONWriter::kOption_Quotes));
		benchmark::DoNotOptimize(text.GetCPointer());
	}
	// The length is in VString units. It is doubled to count bytes, because the VString holds
	// two-byte UTF-16 units.
	state.counters["bytes"] = static_cast<double>(OurText().GetLength()) * 2;
}
BENCHMARK(BM_JSONBinaryWrite_PeerOurText)->Unit(benchmark::kMillisecond);

void BM_JSONBinaryRead_Ours(benchmark::State& state)
{
	const VMemoryBuffer<>& bytes = OurBytes();
	for (auto _ : state) {
		VJSONValue value;
		// A new importer over the same bytes is made on each iteration. The value goes out of
		// scope at the end of the iteration, so freeing the tree is timed as well.
		VJSONBinaryImporter importer(bytes.GetDataPtr(), bytes.GetDataSize());
		benchmark::DoNotOptimize(importer.GetValue(value));
	}
}
BENCHMARK(BM_JSONBinaryRead_Ours)->Unit(benchmark::kMillisecond);

void BM_JSONBinaryRead_PeerCbor(benchmark::State& state)
{
	const std::vector<uint8_t>& bytes = PeerBytes();
	for (auto _ : state) {
		// CBOR has no references, so reading builds a separate meta object for every record.
		nlohmann::json value = nlohmann::json::from_cbor(bytes);
		benchmark::DoNotOptimize(value.size());
	}
}
BENCHMARK(BM_JSONBinaryRead_PeerCbor)->Unit(benchmark::kMillisecond);

void BM_JSONBinaryRead_PeerOurText(benchmark::State& state)
{
	const VString& text = OurText();
	for (auto _ : state) {
		VJSONValue value;
		benchmark::DoNotOptimize(VJSONImporter::ParseString(text, value, 0));
	}
}
BENCHMARK(BM_JSONBinaryRead_PeerOurText)->Unit(benchmark::kMillisecond);

// Each chain repeats one level 40 times, and both a and b of a level hold the level below. Written
// with sharing, a chain costs about one object per level. Written out in full, its leaf would
// appear 2^40 times, about 1.1 trillion copies.
constexpr int kChains = 1000;
constexpr int kChainLevels = 40;

const VMemoryBuffer<>& SharingBytes()
{
	static const VMemoryBuffer<> sBytes = [] {
		VJSONValue root(JSON_object);
		for (int c = 0; c < kChains; ++c) {
			VJSONValue level(JSON_object);
			level.SetProperty(Str("leaf"), VJSONValue(static_cast<double>(c)));
			for (int l = 0; l < kChainLevels; ++l) {
				VJSONValue up(JSON_object);
				up.SetProperty(Str("a"), level);
				up.SetProperty(Str("b"), level);
				// Rebinding level makes the next pass wrap the object just built, so the sharing
				// nests one level deeper each time.
				level = up;
			}
			root.SetProperty(Str("chain" + std::to_string(c)), level);
		}
		VMemoryBuffer<> bytes;
		VJSONBinaryWriter writer;
		writer.StreamValue(root, bytes);
		return bytes;
	}();
	return sBytes;
}

// Records of plain JSON up to the size of the sharing bytes.
const std::string& PlainTextOfTheSameSize()
{
	static const std::string sText = [] {
		// The plain text is sized to SharingBytes, so the refusal rows compare readers over about
		// the same number of bytes. The loop stops once the size is reached, so the text can
		// overshoot by up to one record plus the closing bracket.
		const size_t size = SharingBytes().GetDataSize();
		std::string text = "[";
		for (int r = 0; text.size() < size; ++r) {
			if (r > 0)
				text += ',';
			// These records have ten numbers and two tags but no meta, unlike the benchmark
			// document above.
			text.append("{\"id\":").append(std::to_string(r));
			text.append(",\"name\":\"item ").append(std::to_string(r));
			text.append("\",\"price\":").append(std::to_string(r * 1.5));
			text.append(",\"tags\":[\"tag").append(std::to_string(r % 50));
			text.append("\",\"tag").append(std::to_string((r + 1) % 50));
			text.append("\"],\"flags\":[true,false,null],\"values\":[");
			for (int n = 0; n < 10; ++n) {
				if (n > 0)
					text += ',';
				text.append(std::to_string(r * 0.25 + n));
			}
			text.append("]}");
		}
		return text + "]";
	}();
	return sText;
}

void BM_JSONBinaryRefusal_Ours(benchmark::State& state)
{
	const VMemoryBuffer<>& bytes = SharingBytes();
	for (auto _ : state) {
		VJSONValue value;
		VJSONBinaryImporter importer(bytes.GetDataPtr(), bytes.GetDataSize());
		// Only the VE_JSON_BINARY_CUT_SHORT result counts as expected here. Success or any other
		// error ends the run with an error, so the timing stands only for that outcome.
		if (importer.GetValue(value) != VE_JSON_BINARY_CUT_SHORT) {
			state.SkipWithError("the sharing chains were not refused");
			break;
		}
	}
	// The input size is recorded so this row can be set against the plain-text rows that follow.
	state.counters["bytes"] = static_cast<double>(bytes.GetDataSize());
}
BENCHMARK(BM_JSONBinaryRefusal_Ours)->Unit(benchmark::kMillisecond);

void BM_JSONBinaryRefusal_PeerOurPlainText(benchmark::State& state)
{
	const std::string& text = PlainTextOfTheSameSize();
	for (auto _ : state) {
		VJSONValue value;
		// Any parse error ends the run, so the timing always covers a full successful read of the
		// text.
		if (VJSONImporter::ParseString(text.data(), text.size(), value, 0) != VE_OK) {
			state.SkipWithError("the plain text was not read");
			break;
		}
	}
	state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_JSONBinaryRefusal_PeerOurPlainText)->Unit(benchmark::kMillisecond);

void BM_JSONBinaryRefusal_PeerRapidJSON(benchmark::State& state)
{
	const std::string& text = PlainTextOfTheSameSize();
	for (auto _ : state) {
		rapidjson::Document document;
		// This uses RapidJSON's default flags, without the full-precision flag used elsewhere. The
		// generated numbers are printed by std::to_string.
		document.Parse(text.data(), text.size());
		if (document.HasParseError()) {
			state.SkipWithError("the plain text was not read");
			break;
		}
		// Reading the root's size keeps the parsed document in use.
		benchmark::DoNotOptimize(document.Size());
	}
	state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_JSONBinaryRefusal_PeerRapidJSON)->Unit(benchmark::kMillisecond);

} // namespace

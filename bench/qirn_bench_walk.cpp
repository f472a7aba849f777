// A recursive walk of a folder's files against nftw(FTW_PHYS), each file
// counted, over three trees: 100,000 empty files in 110 folders (ten folders
// of ten folders of 1,000 files); 10,000 folders of 9 files (a hundred
// folders of a hundred); and a chain of folders 400 deep, a file in each.
// Under QIRN_BENCH_SMOKE the first two trees have a hundredth of their files
// (ten a folder; a hundred folders of one) and the chain its depth.
#include "BenchScale.h"
#include "files/IFile.h"
#include "files/VFolder.h"
#include "files/platform/PosixFileOps.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace ops = qirn::PosixFileOps;

// The trees, made once for the whole program and removed at its end.
class WalkTrees {
public:
	// The trees go under a new mkdtemp folder in TMPDIR, or in /tmp when TMPDIR is unset or empty;
	// if mkdtemp fails, fRoot stays empty, fReady stays false and the destructor removes nothing.
	WalkTrees()
	{
		const char* temporary = std::getenv("TMPDIR");
		std::string pattern =
			std::string(temporary != nullptr && *temporary != 0 ? temporary : "/tmp") + "/qirn-bench-walk-XXXXXX";
		if (::mkdtemp(pattern.data()) == nullptr)
			return;
		fRoot = pattern;
		// The && chain stops at the first tree that fails, leaving fReady false so every benchmark
		// skips; fRoot is already set, so a partly built tree is still removed at exit.
		fReady = MakeWide(Wide(), 10, 10, kWidePerFolder) && MakeWide(Folders(), 100, kFoldersPerFolder, 9) &&
				 MakeChain(Chain(), 400);
	}
	~WalkTrees()
	{
		if (!fRoot.empty())
			ops::RemoveTree(fRoot.c_str(), true);
	}

	bool IsReady() const { return fReady; }
	std::string Wide() const { return fRoot + "/wide"; }
	std::string Folders() const { return fRoot + "/folders"; }
	std::string Chain() const { return fRoot + "/chain"; }
	// At full scale kWideFiles is 10 × 10 × 1,000 = 100,000 and kFolderFiles is 100 × 100 × 9 =
	// 90,000; these are the counts each walk must report.
	static inline const int kWidePerFolder = static_cast<int>(BenchScaled(1000));
	static inline const int kFoldersPerFolder = static_cast<int>(BenchScaled(100));
	static inline const long kWideFiles = 10L * 10 * kWidePerFolder;
	static inline const long kFolderFiles = 100L * kFoldersPerFolder * 9;
	// The chain is not scaled: 400 levels, one file each.
	static constexpr long kChainFiles = 400;

private:
	static bool MakeFile(const std::string& inPath)
	{
		// O_CREAT without O_EXCL also succeeds on an existing file; the descriptor is closed at
		// once, since only the file's existence matters.
		const int descriptor = ::open(inPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
		if (descriptor < 0)
			return false;
		::close(descriptor);
		return true;
	}

	// inTop folders of inMiddle folders of inFiles files.
	static bool MakeWide(const std::string& inRoot, int inTop, int inMiddle, int inFiles)
	{
		// mkdir fails on a path that already exists, so each tree must be built in a fresh root.
		if (::mkdir(inRoot.c_str(), 0755) != 0)
			return false;
		for (int top = 0; top < inTop; ++top) {
			const std::string topPath = inRoot + "/top" + std::to_string(top);
			if (::mkdir(topPath.c_str(), 0755) != 0)
				return false;
			for (int middle = 0; middle < inMiddle; ++middle) {
				const std::string folder = topPath + "/middle" + std::to_string(middle);
				if (::mkdir(folder.c_str(), 0755) != 0)
					return false;
				for (int file = 0; file < inFiles; ++file) {
					if (!MakeFile(folder + "/file" + std::to_string(file) + ".txt"))
						return false;
				}
			}
		}
		return true;
	}

	// Each level is a folder holding file.txt and a subfolder named level, so a depth of 400 gives
	// 400 folders and 400 files.
	static bool MakeChain(const std::string& inRoot, int inDepth)
	{
		std::string folder = inRoot;
		for (int level = 0; level < inDepth; ++level) {
			if (::mkdir(folder.c_str(), 0755) != 0 || !MakeFile(folder + "/file.txt"))
				return false;
			// The path grows by six characters a level; the deepest folder is inRoot followed by
			// 399 × "/level", or 2,394 characters.
			folder += "/level";
		}
		return true;
	}

	std::string fRoot;
	bool fReady = false;
};

// The function-local static builds the trees on first use, shares them among all benchmarks, and
// destroys them, removing the files, at program exit.
WalkTrees& Trees()
{
	static WalkTrees sTrees;
	return sTrees;
}

void WalkOurs(benchmark::State& state, const std::string& inRoot, long inFiles)
{
	if (!Trees().IsReady()) {
		state.SkipWithError("no tree");
		return;
	}
	// The folder object is made once, outside the timed loop, so only the walk itself is measured.
	qirn::VRefPtr<qirn::VFolder> root = qirn::VRefPtr<qirn::VFolder>::Adopt(
		new qirn::VFolder(qirn::VString((inRoot + "/").c_str()), qirn::FPS_POSIX));
	for (auto _ : state) {
		long files = 0;
		// The comma expression counts the file and then yields true, so the walk goes on through
		// every file.
		root->IterateFiles([&](qirn::IFile*, qirn::IFileAttributeAccessor*) { return ++files, true; }, 1);
		// A walk that reports a different count than the tree holds ends the benchmark with an
		// error rather than a misleading time.
		if (files != inFiles) {
			state.SkipWithError("files missed");
			break;
		}
	}
}

// nftw's callback takes no user pointer, so the count lives in a global that is reset before each
// walk.
long sPeerFiles = 0;

int CountFile(const char*, const struct stat*, int inType, FTW*)
{
	// Only regular files count; with FTW_PHYS, symbolic links come as FTW_SL and are neither
	// followed nor counted.
	if (inType == FTW_F)
		++sPeerFiles;
	return 0;
}

void WalkPeer(benchmark::State& state, const std::string& inRoot, long inFiles)
{
	if (!Trees().IsReady()) {
		state.SkipWithError("no tree");
		return;
	}
	for (auto _ : state) {
		sPeerFiles = 0;
		// 64 caps the descriptors nftw holds open at once; CountFile always returns 0, so a
		// nonzero result means the walk itself failed.
		if (::nftw(inRoot.c_str(), CountFile, 64, FTW_PHYS) != 0 || sPeerFiles != inFiles) {
			state.SkipWithError("nftw failed");
			break;
		}
	}
}

void BM_WalkFiles_Ours(benchmark::State& state)
{
	WalkOurs(state, Trees().Wide(), WalkTrees::kWideFiles);
}
// UseRealTime reports wall-clock time, which also covers time spent blocked in file-system calls
// that CPU time would leave out.
BENCHMARK(BM_WalkFiles_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WalkFiles_Peer(benchmark::State& state)
{
	WalkPeer(state, Trees().Wide(), WalkTrees::kWideFiles);
}
BENCHMARK(BM_WalkFiles_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WalkFolders_Ours(benchmark::State& state)
{
	WalkOurs(state, Trees().Folders(), WalkTrees::kFolderFiles);
}
BENCHMARK(BM_WalkFolders_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WalkFolders_Peer(benchmark::State& state)
{
	WalkPeer(state, Trees().Folders(), WalkTrees::kFolderFiles);
}
BENCHMARK(BM_WalkFolders_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WalkDeepChain_Ours(benchmark::State& state)
{
	WalkOurs(state, Trees().Chain(), WalkTrees::kChainFiles);
}
BENCHMARK(BM_WalkDeepChain_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WalkDeepChain_Peer(benchmark::State& state)
{
	WalkPeer(state, Trees().Chain(), WalkTrees::kChainFiles);
}
BENCHMARK(BM_WalkDeepChain_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

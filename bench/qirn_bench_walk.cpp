// A recursive walk of a folder's files against nftw(FTW_PHYS): a tree of
// 100,000 empty files in 110 folders (ten folders of ten folders of 1,000
// files), walked whole, each file counted.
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

constexpr int kTop = 10;
constexpr int kMiddle = 10;
constexpr int kFilesPerFolder = 1000;
constexpr long kFiles = long(kTop) * kMiddle * kFilesPerFolder;

// The tree, made once for the whole program and removed at its end.
class WalkTree {
public:
	WalkTree()
	{
		const char* temporary = std::getenv("TMPDIR");
		std::string pattern =
			std::string(temporary != nullptr && *temporary != 0 ? temporary : "/tmp") + "/qirn-bench-walk-XXXXXX";
		if (::mkdtemp(pattern.data()) == nullptr)
			return;
		fRoot = pattern;
		for (int top = 0; top < kTop; ++top) {
			const std::string topPath = fRoot + "/top" + std::to_string(top);
			::mkdir(topPath.c_str(), 0755);
			for (int middle = 0; middle < kMiddle; ++middle) {
				const std::string folder = topPath + "/middle" + std::to_string(middle);
				::mkdir(folder.c_str(), 0755);
				for (int file = 0; file < kFilesPerFolder; ++file) {
					const std::string path = folder + "/file" + std::to_string(file) + ".txt";
					const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
					if (descriptor < 0) {
						fRoot.clear();
						return;
					}
					::close(descriptor);
				}
			}
		}
	}
	~WalkTree()
	{
		if (!fRoot.empty())
			ops::RemoveTree(fRoot.c_str(), true);
	}

	bool IsReady() const { return !fRoot.empty(); }
	const std::string& Root() const { return fRoot; }

private:
	std::string fRoot;
};

WalkTree& Tree()
{
	static WalkTree sTree;
	return sTree;
}

void BM_WalkFiles_Ours(benchmark::State& state)
{
	if (!Tree().IsReady()) {
		state.SkipWithError("no tree");
		return;
	}
	qirn::VRefPtr<qirn::VFolder> root = qirn::VRefPtr<qirn::VFolder>::Adopt(
		new qirn::VFolder(qirn::VString((Tree().Root() + "/").c_str()), qirn::FPS_POSIX));
	for (auto _ : state) {
		long files = 0;
		root->IterateFiles([&](qirn::IFile*, qirn::IFileAttributeAccessor*) { return ++files, true; }, 1);
		if (files != kFiles) {
			state.SkipWithError("files missed");
			break;
		}
	}
}
BENCHMARK(BM_WalkFiles_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

long sPeerFiles = 0;

int CountFile(const char*, const struct stat*, int inType, FTW*)
{
	if (inType == FTW_F)
		++sPeerFiles;
	return 0;
}

void BM_WalkFiles_Peer(benchmark::State& state)
{
	if (!Tree().IsReady()) {
		state.SkipWithError("no tree");
		return;
	}
	for (auto _ : state) {
		sPeerFiles = 0;
		if (::nftw(Tree().Root().c_str(), CountFile, 64, FTW_PHYS) != 0 || sPeerFiles != kFiles) {
			state.SkipWithError("nftw failed");
			break;
		}
	}
}
BENCHMARK(BM_WalkFiles_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

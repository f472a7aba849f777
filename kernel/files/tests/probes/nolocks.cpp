// Writes and copies in the folder its command line names, and prints
// "<step>=<code>" (the kernel code answered, in decimal) for each: run with
// a shim that takes every lock away, they must work as they do with locks.

#include "files/VFile.h"
#include "files/VFolder.h"
#include "testing/FileObjects.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

void Report(const char* inStep, qirn::VError inResult)
{
	std::printf("%s=%llu\n", inStep, static_cast<unsigned long long>(inResult));
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 2)
		return 2;
	using qirn::testing::FileAt;
	using qirn::testing::FolderAt;
	const std::string folder = argv[1];
	Report("new", FileAt(folder + "/new.txt")->SetContent("new", 3));
	Report("existing", FileAt(folder + "/new.txt")->SetContent("again", 5));
	Report("filecopy", FileAt(folder + "/new.txt")->CopyTo(qirn::testing::PosixFilePath(folder + "/copied.txt"), nullptr));
	if (::mkdir((folder + "/source").c_str(), 0755) != 0 || ::mkdir((folder + "/target").c_str(), 0755) != 0)
		return 3;
	Report("inner", FileAt(folder + "/source/inner.txt")->SetContent("inner", 5));
	const qirn::VRefPtr<qirn::VFolder> source = FolderAt(folder + "/source");
	const qirn::VRefPtr<qirn::VFolder> target = FolderAt(folder + "/target");
	Report("foldercopy", source->CopyTo(*target, nullptr, 0));
	Report("folderreplace", source->CopyTo(*target, nullptr, qirn::VFolder::kCopyReplace));
	Report("merge", source->CopyContentsTo(*target, 0));
	return 0;
}

// Releases bags of three levels while the program runs, then one held by a
// static object, after the main thread's thread-local objects are gone:
// a bag released at exit must not need them.
#include "bags_xml/VValueBag.h"
#include "core/VRefPtr.h"

#include <cstdio>

namespace {

using namespace qirn;

VRefPtr<VValueBag> MakeTree()
{
	VRefPtr<VValueBag> root = VRefPtr<VValueBag>::Adopt(new VValueBag);
	for (int i = 0; i < 100; ++i) {
		VRefPtr<VValueBag> item = VRefPtr<VValueBag>::Adopt(new VValueBag);
		VRefPtr<VValueBag> leaf = VRefPtr<VValueBag>::Adopt(new VValueBag);
		item->AddElement("leaf", leaf.Get());
		root->AddElement("item", item.Get());
	}
	return root;
}

struct HeldUntilExit {
	VRefPtr<VValueBag> fBag;
};

HeldUntilExit sHeld;

} // namespace

int main()
{
	sHeld.fBag = MakeTree();
	MakeTree();
	std::printf("released=1\n");
	return 0;
}

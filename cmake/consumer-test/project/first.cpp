// The first program of the README: the process, a task, a JSON text.
#include "Kernel.h"

#include <cstdio>
#include <string>

class VFirstProcess : public qirn::VProcess {};

int main()
{
	using namespace qirn;
	VFirstProcess process;	// the kernel's services live as long as it does
	if (!process.Init(0))
		return 1;
	std::string text;
	VTask* task = new VTask(0, ETaskStyle::kPreemptive, [&text] {
		VJSONValue greeting(JSON_object);
		greeting.SetProperty(VString("to"), VJSONValue(VString("world")));
		VString json;
		greeting.Stringify(json, VJSONWriter::kOption_Quotes);	// names and strings quoted
		text = to_string(json);
	});
	const bool ended = task->Run() && task->WaitForDeath(10000);
	task->Release();
	std::printf("%s\n", text.c_str());
	return ended ? 0 : 1;
}

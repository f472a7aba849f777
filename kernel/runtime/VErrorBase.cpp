/*
 * Implements raised errors that carry a code, the task that built them and named parameters in a
 * JSON object, together with a process-wide registry of localizers keyed by component signature. A
 * description comes from the first source that gives one: the "message" parameter, then the
 * registered localizer of the code's component, then the platform text for POSIX codes, then the
 * generic "Error code" line. The registry is guarded by a shared mutex that a thread takes only
 * once, however deeply its descriptions nest. Registry changes made while that thread reads are
 * queued and applied in order when its outermost reading ends. Errors convert to and from JSON
 * objects and value bags.
 */
#include "runtime/VErrorBase.h"

#include "bags_xml/VBagArray.h"
#include "bags_xml/VValueBag.h"
#include "json/VJSONCloner.h"
#include "json/VJSONObject.h"
#include "process/VProcess.h"
#include "runtime/ILocalizer.h"
#include "runtime/VTask.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace qirn {

const VString VErrorBase::sKeyComponentSignature("componentSignature");
const VString VErrorBase::sKeyErrCode("errCode");
const VString VErrorBase::sKeyMessage("message");
std::map<OsType, ILocalizer*> VErrorBase::sLocalizers;

const StBagKeyNoDefault ErrorBagKeys::parameters("parameters");
const StBagKeyNoDefault ErrorBagKeys::error("error");
const StBagKeyNoDefault ErrorBagKeys::error_stack("error_stack");

namespace {

const StBagKeyNoDefault kKeyErrorCode("error_code");

// The localizer registry changes while tasks run (a logger may describe an
// error meanwhile): readers share it, and unregistering waits for the
// descriptions made with the registry, so that the localizer may go next.
std::shared_mutex& LocalizersLock()
{
	// The lock is built on first use, so a localizer registered during static initialization finds
	// it ready whatever order statics are initialized in.
	static std::shared_mutex sLock;
	return sLock;
}

// A localizer may describe errors of its own: a thread takes the shared
// lock once, however deep.
thread_local int tLocalizersReadDepth = 0;

// A localizer may also register or unregister localizers while it describes
// an error. Its thread holds the shared lock then, which the writer would
// wait for: such a change is kept, in order, until the thread's outermost
// description ends.
struct DeferredLocalizerChange {
	OsType fSignature;
	ILocalizer* fLocalizer;
	bool fRegister;
};
thread_local std::vector<DeferredLocalizerChange> tDeferredLocalizers;

class StLocalizersReader {
public:
	StLocalizersReader()
	{
		// Only the outermost reader locks, because std::shared_mutex does not let one thread take
		// shared ownership twice.
		if (tLocalizersReadDepth++ == 0)
			LocalizersLock().lock_shared();
	}
	~StLocalizersReader()
	{
		if (--tLocalizersReadDepth != 0)
			return;
		// The lock is released before the queued changes run, because each of them takes it
		// exclusively.
		LocalizersLock().unlock_shared();
		std::vector<DeferredLocalizerChange> deferred;
		// The queue is emptied before the loop, so the loop walks a vector that nothing appends
		// to. With the depth now 0, each change is applied at once rather than queued again.
		deferred.swap(tDeferredLocalizers);
		for (const DeferredLocalizerChange& change : deferred) {
			if (change.fRegister)
				VErrorBase::RegisterLocalizer(change.fSignature, change.fLocalizer);
			else
				VErrorBase::UnregisterLocalizer(change.fSignature);
		}
	}
	StLocalizersReader(const StLocalizersReader&) = delete;
	StLocalizersReader& operator=(const StLocalizersReader&) = delete;
};

// Answers whether the change waits for the thread's description to end.
bool Deferred(const DeferredLocalizerChange& inChange)
{
	// A depth of 0 means this thread holds no shared lock, so the caller can take the exclusive
	// lock without waiting on itself.
	if (tLocalizersReadDepth == 0)
		return false;
	tDeferredLocalizers.push_back(inChange);
	return true;
}

const StBagKeyNoDefault kKeyTaskID("task_id");
const StBagKeyNoDefault kKeyTaskName("task_name");

const VString kKeyActionDescription("action_description");

// The signature's four characters in reading order (first character in the
// high byte), for "%.4s".
struct SignatureChars {
	explicit SignatureChars(OsType inSignature)
	{
		for (int i = 0; i < 4; ++i)
			fChars[i] = static_cast<char>((inSignature >> (24 - 8 * i)) & 0xFF);
		fChars[4] = 0;
	}
	char fChars[5];
};

// Outside values of "errCode" can be anything: the number saturates to 32
// bits, and what is no finite number counts as -1.
int32 SaturatedErrorNumber(double inNumber)
{
	// For example, NaN gives -1, 3e10 gives the int32 maximum, and -12.7 truncates toward zero to
	// -12.
	if (!std::isfinite(inNumber))
		return -1;
	if (inNumber >= static_cast<double>(std::numeric_limits<int32>::max()))
		return std::numeric_limits<int32>::max();
	if (inNumber <= static_cast<double>(std::numeric_limits<int32>::min()))
		return std::numeric_limits<int32>::min();
	return static_cast<int32>(inNumber);
}

// strerror_r comes in two forms: the one that answers a code fills the buffer.
[[maybe_unused]] const char* StrErrorText(int inResult, const char* inBuffer)
{
	// An ERANGE result still answers the buffer, so whatever fit in it is used.
	return inResult == 0 || inResult == ERANGE ? inBuffer : nullptr;
}
[[maybe_unused]] const char* StrErrorText(const char* inResult, const char* /*inBuffer*/)
{
	return inResult;
}

} // namespace

VErrorBase::VErrorBase() : fParameters(VRefPtr<VJSONObject>::Adopt(new VJSONObject())) {}

VErrorBase::VErrorBase(VError inError) : fError(inError), fParameters(VRefPtr<VJSONObject>::Adopt(new VJSONObject()))
{
	_RecordCurrentTask();
	// The code is stored split into its number and signature, the same two properties Create reads
	// back to rebuild it.
	fParameters->SetProperty(sKeyErrCode, VJSONValue(static_cast<double>(ERRCODE_FROM_VERROR(inError))));
	fParameters->SetProperty(sKeyComponentSignature, VJSONValue(VOsTypeString(COMPONENT_FROM_VERROR(inError))));
}

VErrorBase::VErrorBase(VError inError, VJSONObject* inParameters) : fError(inError), fParameters(inParameters)
{
	_RecordCurrentTask();
	if (fParameters == nullptr)
		fParameters = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
}

VErrorBase::VErrorBase(const VErrorBase& inOther)
	: VObject(), IRefCountable(), fError(inOther.fError), fTaskID(inOther.fTaskID), fTaskName(inOther.fTaskName)
{
	VJSONValue clone;
	VJSONCloner cloner;
	// The copy gets no stack frames, because fStackCrawl is left out of the initializer list.
	inOther.fParameters->Clone(clone, cloner);
	if (clone.IsObject())
		fParameters.Set(clone.GetObject());
	else
		fParameters = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
}

VErrorBase::~VErrorBase() = default;

void VErrorBase::_RecordCurrentTask()
{
	if (VTask* task = VTask::GetCurrent(); task != nullptr) {
		fTaskID = task->GetID();
		task->GetName(fTaskName);
	}
}

VErrorBase* VErrorBase::Create(VJSONObject* inParameters, OsType inDefaultSignature)
{
	// Defaults are written into the caller's own object, which the new error then shares rather
	// than copies.
	VRefPtr<VJSONObject> parameters(inParameters);
	if (parameters == nullptr)
		parameters = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
	OsType signature = inDefaultSignature;
	const VJSONValue signatureValue = parameters->GetProperty(sKeyComponentSignature);
	if (signatureValue.IsString()) {
		VString text;
		signatureValue.GetString(text);
		signature = text.GetOsType();
	} else {
		parameters->SetProperty(sKeyComponentSignature, VJSONValue(VOsTypeString(inDefaultSignature)));
	}
	int32 number = -1;
	const VJSONValue numberValue = parameters->GetProperty(sKeyErrCode);
	if (numberValue.IsNumber())
		number = SaturatedErrorNumber(numberValue.GetNumber());
	else
		parameters->SetProperty(sKeyErrCode, VJSONValue(-1.0));
	// A missing "errCode" becomes -1, so VE_UNKNOWN_ERROR is chosen only for signature 0 with an
	// explicit errCode of 0. A signature "ABCD" with errCode 5 gives MAKE_VERROR of those two
	// values.
	const VError code = signature == 0 && number == 0 ? VE_UNKNOWN_ERROR : MAKE_VERROR(signature, number);
	return new VErrorBase(code, parameters.Get());
}

void VErrorBase::SetString(const VString& inName, const VString& inValue)
{
	fParameters->SetProperty(inName, VJSONValue(inValue));
}

void VErrorBase::SetLong(const VString& inName, int32 inValue)
{
	fParameters->SetProperty(inName, VJSONValue(static_cast<double>(inValue)));
}

void VErrorBase::SetLong8(const VString& inName, int64 inValue)
{
	fParameters->SetProperty(inName, VJSONValue(static_cast<double>(inValue)));
}

void VErrorBase::SetDescription(const VString& inDescription)
{
	SetString(sKeyMessage, inDescription);
}

void VErrorBase::FreezeDescription()
{
	// Any string counts as frozen, even an empty one. An empty message still makes
	// GetErrorDescription fall back to the error string.
	if (fParameters->GetProperty(sKeyMessage).IsString())
		return;
	VString description;
	GetErrorDescription(description);
	SetDescription(description);
}

void VErrorBase::GetErrorString(VString& outText) const
{
	const SignatureChars signature(COMPONENT_FROM_VERROR(fError));
	outText.Printf("Error code: %d (%.4s)", ERRCODE_FROM_VERROR(fError), signature.fChars);
}

void VErrorBase::GetErrorDescription(VString& outText) const
{
	outText.Clear();
	const VJSONValue message = fParameters->GetProperty(sKeyMessage);
	if (message.IsString()) {
		message.GetString(outText);
	} else if (fError != VE_OK) {
		// The reading spans both the lookup and the localizer's call, so UnregisterLocalizer
		// cannot return while this call is still using the localizer.
		StLocalizersReader reading;
		ILocalizer* localizer = GetLocalizer(COMPONENT_FROM_VERROR(fError));
		// On failure CallLocalizer clears the text, so the native lookup starts from empty.
		if (localizer != nullptr && CallLocalizer(localizer, fError, outText))
			return;
		_GetNativeDescription(fError, outText);
	}
	// An error with code VE_OK and no message ends here with the generic line.
	if (outText.IsEmpty() || outText.IsNull())
		GetErrorString(outText);
}

void VErrorBase::_GetNativeDescription(VError inError, VString& outText)
{
	outText.Clear();
	// Linux has texts for errno values only; the other wrapped platforms'
	// codes fall back to the error string.
	if (COMPONENT_FROM_VERROR(inError) != kCOMPONENT_SIGNATURE_POSIX)
		return;
	// The buffer is zeroed, so a call that writes nothing leaves an empty string, which the check
	// below rejects.
	char buffer[1024] = {};
	const char* text = StrErrorText(strerror_r(ERRCODE_FROM_VERROR(inError), buffer, sizeof(buffer)), buffer);
	if (text != nullptr && text[0] != 0)
		outText.FromBlock(text, std::strlen(text), VTC_UTF_8);
}

void VErrorBase::GetActionDescription(VString& outText) const
{
	outText.Clear();
	const VJSONValue action = fParameters->GetProperty(kKeyActionDescription);
	// The action text is optional; the placeholders are filled from the parameters even when it is
	// empty.
	if (!action.IsNull() && !action.IsUndefined())
		action.GetString(outText);
	outText.Format(fParameters.Get(), true);
}

void VErrorBase::GetLocation(VString& outText) const
{
	const OsType signature = COMPONENT_FROM_VERROR(fError);
	if (signature == kCOMPONENT_SIGNATURE_KERNEL) {
		outText.FromCString("qirnkit");
		return;
	}
	const SignatureChars chars(signature);
	outText.Printf("component: '%c%c%c%c'", chars.fChars[0], chars.fChars[1], chars.fChars[2], chars.fChars[3]);
}

void VErrorImported::GetLocation(VString& outText) const
{
	outText.FromCString("REST Imported Error");
}

void VErrorBase::GetTaskName(VString& outName, int32* outTaskID) const
{
	outName.FromString(fTaskName);
	if (outTaskID != nullptr)
		*outTaskID = fTaskID;
}

void VErrorBase::DumpToString(VString& outText) const
{
	GetErrorString(outText);
	outText.AppendUniChar(u'\n');
	VString line;
	GetErrorDescription(line);
	if (!line.IsEmpty()) {
		outText.AppendString(line);
		outText.AppendUniChar(u'\n');
	}
	GetLocation(line);
	if (!line.IsEmpty()) {
		outText.AppendString(line);
		outText.AppendUniChar(u'\n');
	}
	GetActionDescription(line);
	if (!line.IsEmpty()) {
		outText.AppendString(line);
		outText.AppendUniChar(u'\n');
	}
	if (!fTaskName.IsEmpty() && !fTaskName.IsNull())
		outText.AppendPrintf("task %d, name: '%S'", fTaskID, &fTaskName);
	else
		outText.AppendPrintf("task %d", fTaskID);
	outText.AppendUniChar(u'\n');
}

CharSet VErrorBase::DebugDump(char* ioBuffer, int32& ioSize) const
{
	// A null buffer or a non-positive size only asks which character set a dump would use, and
	// sets ioSize to 0.
	if (ioBuffer == nullptr || ioSize <= 0) {
		ioSize = 0;
		return VProcess::sInstance.load() != nullptr ? VTC_UTF_16_SMALLENDIAN : VTC_UTF_8;
	}
	if (VProcess::sInstance.load() != nullptr) {
		VString dump;
		DumpToString(dump);
		// UTF-16 takes two bytes per unit, so the text is cut to half the byte count: an ioSize of
		// 100 keeps 50 units.
		if (dump.GetLength() > ioSize / 2)
			dump.Truncate(ioSize / 2);
		ioSize = static_cast<int32>(dump.ToBlock(ioBuffer, static_cast<VSize>(ioSize), VTC_UTF_16_SMALLENDIAN, false, false));
		return VTC_UTF_16_SMALLENDIAN;
	}
	const SignatureChars signature(COMPONENT_FROM_VERROR(fError));
	const int written = std::snprintf(ioBuffer, static_cast<size_t>(ioSize), "Error code: %ld, component: '%.4s', task ID: %d",
									  static_cast<long>(ERRCODE_FROM_VERROR(fError)), signature.fChars, fTaskID);
	// A cut line reports what the buffer holds, not what it would have taken.
	ioSize = written < 0 ? 0 : (written >= ioSize ? ioSize - 1 : written);
	return VTC_UTF_8;
}

void VErrorBase::GetStackCrawl(VString& ioText) const
{
	if (fStackCrawl.GetCount() > 0)
		fStackCrawl.Dump(ioText);
}

VJSONObject* VErrorBase::CreateJSONObject() const
{
	VJSONObject* object = new VJSONObject();
	object->SetProperty(sKeyErrCode, VJSONValue(static_cast<double>(ERRCODE_FROM_VERROR(fError))));
	object->SetProperty(sKeyComponentSignature, VJSONValue(VOsTypeString(COMPONENT_FROM_VERROR(fError))));
	VString description;
	GetErrorDescription(description);
	object->SetProperty(sKeyMessage, VJSONValue(description));
	return object;
}

VError VErrorBase::SaveToBag(VValueBag& ioBag) const
{
	ioBag.SetLong8(kKeyErrorCode, static_cast<sLONG8>(fError));
	ioBag.SetLong(kKeyTaskID, fTaskID);
	ioBag.SetString(kKeyTaskName, fTaskName);
	VRefPtr<VValueBag> parameters = VRefPtr<VValueBag>::Adopt(new VValueBag());
	// If the conversion fails, the bag gets no parameters element, yet the call still answers
	// VE_OK.
	if (parameters->FromJSONValue(VJSONValue(fParameters.Get())) == VE_OK)
		ioBag.ReplaceElement(ErrorBagKeys::parameters, parameters.Get());
	return VE_OK;
}

VError VErrorBase::LoadFromBag(const VValueBag& inBag)
{
	sLONG8 code = 0;
	// A bag without "error_code" leaves the current code in place.
	if (inBag.GetLong8(kKeyErrorCode, code))
		fError = static_cast<VError>(code);
	inBag.GetLong(kKeyTaskID, fTaskID);
	if (!inBag.GetString(kKeyTaskName, fTaskName))
		fTaskName.Clear();
	const VBagArray* parameters = inBag.GetElements(ErrorBagKeys::parameters);
	// Only element 1 is read. A bag without the element keeps the current parameters, while a
	// non-object value replaces them with an empty object.
	if (parameters != nullptr && parameters->GetCount() > 0) {
		VJSONValue value;
		parameters->GetNth(1)->GetJSONValue(value, 0);
		if (value.IsObject())
			fParameters.Set(value.GetObject());
		else
			fParameters = VRefPtr<VJSONObject>::Adopt(new VJSONObject());
	}
	return VE_OK;
}

void VErrorBase::RegisterLocalizer(OsType inSignature, ILocalizer* inLocalizer)
{
	// Inside a description the change is queued and this call returns before it takes effect.
	if (Deferred({inSignature, inLocalizer, true}))
		return;
	std::unique_lock<std::shared_mutex> lock(LocalizersLock());
	// Registering a signature again replaces its localizer.
	sLocalizers[inSignature] = inLocalizer;
}

void VErrorBase::UnregisterLocalizer(OsType inSignature)
{
	if (Deferred({inSignature, nullptr, false}))
		return;
	std::unique_lock<std::shared_mutex> lock(LocalizersLock());
	sLocalizers.erase(inSignature);
}

ILocalizer* VErrorBase::GetLocalizer(OsType inSignature)
{
	// When called from GetErrorDescription this reading nests inside the caller's reading and
	// takes no lock of its own.
	StLocalizersReader reading;
	const auto found = sLocalizers.find(inSignature);
	return found != sLocalizers.end() ? found->second : nullptr;
}

bool VErrorBase::CallLocalizer(ILocalizer* inLocalizer, VError inError, VString& ioText) const
{
	// Code 0 needs no message: the text is left as it is.
	if (inError == VE_OK)
		return true;
	if (inLocalizer != nullptr && inLocalizer->LocalizeErrorMessage(inError, ioText)) {
		// The localizer's text may name parameters, which the error's JSON object fills in.
		ioText.Format(fParameters.Get(), true);
		return true;
	}
	ioText.Clear();
	return false;
}

} // namespace qirn

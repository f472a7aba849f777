/*
 * Loads localized strings and group bags from XLIFF (.xlf) and .strings files into lookup tables,
 * and reloads them when those files change. Loading runs from a bundle or resources folder through
 * ScanAndLoadFolder, which loads each visible file in name order via _LoadFile. From there it goes
 * to AnalyzeXLIFFFile, which uses the XML parser with the handler built on this manager, or to
 * AnalyzeDotStringsFile; the _Insert methods fill the tables. The tables, the remembered sources
 * and the per-file modification dates share fLock, and nested calls take it again on the same
 * thread. DoesNeedAnUpdate compares the remembered dates and folders with the disk, and
 * UpdateIfNeeded clears the tables and replays each remembered source.
 */
#include "bags_xml/VLocalizationManager.h"

#include "bags_xml/VLocalizationXMLHandler.h"
#include "bags_xml/VValueBag.h"
#include "bags_xml/VXMLParser.h"
#include "core/VIntlMgr.h"
#include "files/FileErrorCodes.h"
#include "files/IFile.h"
#include "files/IFolder.h"
#include "files/VFile.h"
#include "files/VFolder.h"
#include "runtime/VErrorContext.h"

#include <algorithm>
#include <string>

namespace qirn {

namespace {

constexpr VError kNullArgument = MAKE_VERROR(kCOMPONENT_SIGNATURE_KERNEL, 3);
// Files only, without invisible ones.
constexpr uint32 kVisibleFiles = 4;

bool SamePath(const VFilePath& inA, const VFilePath& inB)
{
	VString a;
	VString b;
	inA.GetPath(a);
	inB.GetPath(b);
	// The comparison is raw, so paths that differ only in letter case count as different sources.
	return a.EqualToStringRaw(b);
}

bool IsQuoted(const VString& inText)
{
	// GetUniChar counts from 1 here, so this tests the first and last characters; a single quote
	// mark alone is too short to count.
	return inText.GetLength() >= 2 && inText.GetUniChar(1) == u'"' && inText.GetUniChar(inText.GetLength()) == u'"';
}

} // namespace

bool VLocalizationManager::PathOrder::operator()(const VFilePath& inA, const VFilePath& inB) const
{
	VString a;
	VString b;
	inA.GetPath(a);
	inB.GetPath(b);
	return a.CompareToStringRaw(b) == CR_SMALLER;
}

VLocalizationManager::VLocalizationManager(DialectCode inDialect)
	: fDialect(inDialect), fParser(std::make_unique<VXMLParser>()), fHandler(new VLocalizationXMLHandler(this))
{
}

VLocalizationManager::~VLocalizationManager()
{
	fHandler->Release();
	fParser.reset();
	fLocalizationFolders.clear();
	_ClearTables();
	fSources.clear();
	fFileDates.clear();
	fStoppedFileDates.clear();
}

// Lookups ---------------------------------------------------------------------

bool VLocalizationManager::LocalizeStringWithKey(const VString& inKey, VString& outText)
{
	StLocker<VCriticalSection> lock(fLock);
	const auto found = fStrings.find(inKey);
	if (found == fStrings.end())
		return false;
	outText.FromString(found->second);
	return true;
}

bool VLocalizationManager::LocalizeStringWithDotStringsKey(const VString& inKey, VString& outText)
{
	StLocker<VCriticalSection> lock(fLock);
	const auto found = fDotStrings.find(inKey);
	if (found == fDotStrings.end())
		return false;
	outText.FromString(found->second);
	return true;
}

bool VLocalizationManager::LocalizeErrorMessage(VError inError, VString& outMessage)
{
	// Built whole: a number of any length names its own key, never a key
	// that only shares its first digits.
	const OsType signature = COMPONENT_FROM_VERROR(inError);
	VString key("ERR_");
	// The four bytes of the component signature are appended high byte first as characters, then
	// the decimal code follows: a signature 'abcd' with code 12 gives the key ERR_abcd_12.
	for (int shift = 24; shift >= 0; shift -= 8)
		key.AppendUniChar(static_cast<UniChar>((static_cast<uint32>(signature) >> shift) & 0xFF));
	key.AppendUniChar(u'_');
	key.AppendString(VString(std::to_string(ERRCODE_FROM_VERROR(inError)).c_str()));
	return LocalizeStringWithKey(key, outMessage);
}

const VValueBag* VLocalizationManager::RetainGroupBag(const VString& inResName)
{
	StLocker<VCriticalSection> lock(fLock);
	const auto found = fGroupBagsByResName.find(inResName);
	// The caller gets its own copy and owns it; the answer is null when no bag has that name.
	return found != fGroupBagsByResName.end() ? found->second->Clone() : nullptr;
}

bool VLocalizationManager::LocalizeStringWithSTRSharpCodes(const STRSharpCodes& inCodes, VString& outText)
{
	StLocker<VCriticalSection> lock(fLock);
	const auto found = fNumberedStrings.find(inCodes);
	if (found == fNumberedStrings.end())
		return false;
	outText.FromString(found->second);
	return true;
}

bool VLocalizationManager::LocalizeGroupOfStringsWithAStrSharpID(sLONG inGroupID, std::vector<VString>& outStrings)
{
	StLocker<VCriticalSection> lock(fLock);
	outStrings.clear();
	// Indexes run from 1 and stop at the first gap: with strings 1, 2 and 4 in the group, only the
	// first two come back.
	for (uLONG index = 1;; ++index) {
		const auto found = fNumberedStrings.find(STRSharpCodes(inGroupID, index));
		if (found == fNumberedStrings.end())
			break;
		outStrings.push_back(found->second);
	}
	return !outStrings.empty();
}

bool VLocalizationManager::GetOrderedStringsOfGroup(const VString& inGroupResName, std::vector<VString>& outStrings)
{
	StLocker<VCriticalSection> lock(fLock);
	outStrings.clear();
	const auto found = fGroups.find(inGroupResName);
	if (found == fGroups.end() || found->second.empty())
		return false;
	for (const auto& [id, text] : found->second)
		outStrings.push_back(text);
	return true;
}

void VLocalizationManager::RetainGroupBagsByRestype(const VString& inRestype,
													 std::vector<VRefPtr<const VValueBag>>& ioBags)
{
	StLocker<VCriticalSection> lock(fLock);
	const auto [first, last] = fGroupBagsByRestype.equal_range(inRestype);
	for (auto entry = first; entry != last; ++entry) {
		// A clone that fails is skipped, and the others are appended after whatever ioBags already
		// holds.
		if (VValueBag* copy = entry->second->Clone())
			ioBags.push_back(VRefPtr<const VValueBag>::Adopt(copy));
	}
}

// Inserts ---------------------------------------------------------------------

bool VLocalizationManager::_InsertSTRSharpCodeAndString(const STRSharpCodes& inCodes, const VString& inText,
														bool inOverride)
{
	StLocker<VCriticalSection> lock(fLock);
	// try_emplace keeps the first text stored for a code, and only inOverride lets a later load
	// replace it; the answer is always true.
	const auto [entry, inserted] = fNumberedStrings.try_emplace(inCodes, inText);
	if (!inserted && inOverride)
		entry->second = inText;
	return true;
}

bool VLocalizationManager::_InsertObjectURLAndString(const VString& inKey, const VString& inText, bool inOverride)
{
	StLocker<VCriticalSection> lock(fLock);
	const auto [entry, inserted] = fStrings.try_emplace(inKey, inText);
	if (!inserted && inOverride)
		entry->second = inText;
	return true;
}

bool VLocalizationManager::_InsertIDAndStringInAGroup(uLONG inStringID, const VString& inText,
													  const VString& inGroupResName, bool)
{
	StLocker<VCriticalSection> lock(fLock);
	// Unlike the other inserts, this one does not read the override flag: the last text for an ID
	// in a group always wins.
	fGroups[inGroupResName][inStringID] = inText;
	return true;
}

void VLocalizationManager::_InsertGroupBag(const VString& inResName, const VString& inRestype, const VValueBag* inBag)
{
	StLocker<VCriticalSection> lock(fLock);
	const VRefPtr<const VValueBag> bag(inBag);
	// A bag with an empty name can be found only by its restype. Among equal names the first bag
	// stays, while the restype index keeps every bag.
	if (!inResName.IsEmpty())
		fGroupBagsByResName.try_emplace(inResName, bag);
	fGroupBagsByRestype.emplace(inRestype, bag);
}

void VLocalizationManager::_AnalyseDotString(const VString& inLine)
{
	// "key" = "value"; with or without its quotes, blanks around the parts
	// or after the ";". A value holding "=" cannot be told from a broken
	// line and is skipped.
	VString line(inLine);
	line.RemoveWhiteSpaces(false, true);
	if (line.GetUniChar(line.GetLength()) == u';')
		line.Truncate(line.GetLength() - 1);
	std::vector<VString> parts;
	// Example: "title" = "Hello"; loses its ';' and splits on '=' into two parts, which are
	// trimmed and then unquoted, giving the key title and the text Hello.
	line.GetSubStrings(u'=', parts, false, false);
	if (parts.size() != 2)
		return;
	VString key = parts[0];
	VString value = parts[1];
	if (key.IsEmpty() || value.IsEmpty())
		return;
	key.RemoveWhiteSpaces();
	value.RemoveWhiteSpaces();
	if (IsQuoted(key))
		key.SubString(2, key.GetLength() - 2);
	if (IsQuoted(value))
		value.SubString(2, value.GetLength() - 2);
	if (key.IsEmpty() || value.IsEmpty())
		return;
	StLocker<VCriticalSection> lock(fLock);
	// The pair goes into fStrings, the table LocalizeStringWithKey reads, and a later line with
	// the same key replaces the earlier one.
	fStrings[key] = value;
}

// Loading ---------------------------------------------------------------------

bool VLocalizationManager::LoadDefaultLocalizationFoldersForComponentOrPlugin(const IFolder* inBundleFolder)
{
	if (inBundleFolder == nullptr || !inBundleFolder->Exists())
		return false;
	// Builds the path <bundle>/Contents/Resources and loads it as a resources folder.
	VFilePath resources(inBundleFolder->GetPath());
	resources.ToSubFolder(VString("Contents"));
	resources.ToSubFolder(VString("Resources"));
	const VRefPtr<VFolder> folder =
		VRefPtr<VFolder>::Adopt(new VFolder(resources, inBundleFolder->GetFileSystem()));
	return LoadDefaultLocalizationFolders(folder.Get());
}

bool VLocalizationManager::LoadDefaultLocalizationFolders(const IFolder* inResourcesFolder)
{
	if (inResourcesFolder == nullptr || !inResourcesFolder->Exists())
		return false;
	StLocker<VCriticalSection> lock(fLock);
	// The resources folder itself is loaded for any language before the dialect folders, and its
	// result does not count toward the answer.
	ScanAndLoadFolder(inResourcesFolder, true);
	std::vector<VRefPtr<IFolder>> folders;
	if (!VIntlMgr::GetLocalizationFoldersWithDialect(fDialect, inResourcesFolder, folders))
		return false;
	// The remembered localization folders are replaced only when the dialect lookup succeeds.
	fLocalizationFolders = std::move(folders);
	bool loaded = false;
	for (const VRefPtr<IFolder>& folder : fLocalizationFolders) {
		// ScanAndLoadFolder answers VE_OK for any existing folder, whatever its files give, so
		// this turns true once one dialect folder exists.
		if (ScanAndLoadFolder(folder.Get(), false) == VE_OK)
			loaded = true;
	}
	return loaded;
}

VError VLocalizationManager::ScanAndLoadFolder(const IFolder* inFolder, bool inLoadAnyLanguage)
{
	if (inFolder == nullptr)
		return kNullArgument;
	if (!inFolder->Exists())
		return VE_FILE_NOT_FOUND;
	std::vector<VRefPtr<IFile>> files;
	{
		StErrorContextInstaller quiet(false, true);
		inFolder->IterateFiles(
			[&files](IFile* inFile, IFileAttributeAccessor*) {
				files.emplace_back(inFile);
				return true;
			},
			kVisibleFiles);
	}
	// The document handler's language flags carry over from one XLIFF file
	// to the next, so the order of the files is part of the result: name
	// order, whatever order the directory keeps.
	std::vector<std::pair<VString, IFile*>> byName;
	// files keeps each file referenced while byName holds only raw pointers, so it must outlive
	// the loading loop below.
	byName.reserve(files.size());
	for (const VRefPtr<IFile>& file : files) {
		VString name;
		file->GetName(name);
		byName.emplace_back(std::move(name), file.Get());
	}
	std::sort(byName.begin(), byName.end(), [](const auto& inA, const auto& inB) {
		return inA.first.CompareToStringRaw(inB.first) == CR_SMALLER;
	});
	StLocker<VCriticalSection> lock(fLock);
	for (const auto& [name, file] : byName)
		_LoadFile(file, true, inLoadAnyLanguage);
	_RememberSource(inFolder->GetPath(), inLoadAnyLanguage);
	return VE_OK;
}

VError VLocalizationManager::LoadFile(const IFile* inFile, bool inLoadAnyLanguage)
{
	StLocker<VCriticalSection> lock(fLock);
	return _LoadFile(inFile, false, inLoadAnyLanguage);
}

VError VLocalizationManager::_LoadFile(const IFile* inFile, bool inFromFolderScan, bool inLoadAnyLanguage)
{
	if (inFile == nullptr)
		return kNullArgument;
	if (!inFile->Exists())
		return VE_FILE_NOT_FOUND;
	// Only XLIFF files are dated and remembered; a .strings file is read once and never checked
	// for changes.
	if (inFile->MatchExtension(VString("xlf"))) {
		StLocker<VCriticalSection> lock(fLock);
		const VError error = AnalyzeXLIFFFile(inFile, inLoadAnyLanguage);
		VTime modified;
		StErrorContextInstaller quiet(false, true);
		inFile->GetTimeAttributes(&modified, nullptr, nullptr);
		if (error != VE_OK) {
			// The date of a failed file is kept apart, so DoesNeedAnUpdate does not ask for a
			// reload until that file changes.
			fStoppedFileDates[inFile->GetPath()] = modified;
			return error;
		}
		// Success clears any earlier failure. A file loaded directly becomes a source of its own,
		// while a scanned file is covered by its folder.
		fStoppedFileDates.erase(inFile->GetPath());
		if (!inFromFolderScan)
			_RememberSource(inFile->GetPath(), inLoadAnyLanguage);
		fFileDates[inFile->GetPath()] = modified;
		return VE_OK;
	}
	if (inFile->MatchExtension(VString("strings")))
		return AnalyzeDotStringsFile(inFile);
	return VE_LOCALIZATION_FILE_KIND;
}

VError VLocalizationManager::AnalyzeXLIFFFile(const IFile* inFile, bool inLoadAnyLanguage)
{
	if (inFile == nullptr)
		return kNullArgument;
	StLocker<VCriticalSection> lock(fLock);
	// A file that cannot be read or parsed only contributes nothing: its
	// errors are the caller's answer, not the task's.
	StErrorContextInstaller quiet(false, true);
	// The flag holds for this parse only and is reset to false afterwards, so a later parse made
	// without it does not inherit it.
	fHandler->SetLoadAnyLanguage(inLoadAnyLanguage);
	VString text;
	VError error = inFile->GetContentAsString(text, VTC_UTF_8, eCRM_NONE);
	// What the units read before a parse stops stay, as from any file; the
	// file itself answers the parser's error.
	if (error == VE_OK && !fParser->Parse(text, fHandler, XML_VALIDATE_NEVER))
		error = VE_XML_FATAL_ERROR;
	fHandler->SetLoadAnyLanguage(false);
	return error;
}

VError VLocalizationManager::AnalyzeDotStringsFile(const IFile* inFile)
{
	if (inFile == nullptr)
		return kNullArgument;
	if (!inFile->Exists())
		return VE_FILE_NOT_FOUND;
	VString text;
	{
		StErrorContextInstaller quiet(false, true);
		// The file is read as big-endian UTF-16 with LF line ends, which the split on '\n' relies
		// on. A file that cannot be read gives empty text and still answers VE_OK.
		inFile->GetContentAsString(text, VTC_UTF_16_BIGENDIAN, eCRM_LF);
	}
	std::vector<VString> lines;
	text.GetSubStrings(u'\n', lines, false, false);
	StLocker<VCriticalSection> lock(fLock);
	for (const VString& line : lines)
		_AnalyseDotString(line);
	return VE_OK;
}

void VLocalizationManager::_RememberSource(const VFilePath& inPath, bool inLoadAnyLanguage)
{
	// A path already remembered keeps the load-any-language flag it was first stored with.
	for (const Source& source : fSources) {
		if (SamePath(source.fPath, inPath))
			return;
	}
	fSources.push_back({inPath, inLoadAnyLanguage});
}

// Reloading -------------------------------------------------------------------

void VLocalizationManager::_ClearTables()
{
	fNumberedStrings.clear();
	fStrings.clear();
	fGroups.clear();
	fDotStrings.clear();
	fGroupBagsByResName.clear();
	fGroupBagsByRestype.clear();
}

bool VLocalizationManager::ClearLocalizations()
{
	StLocker<VCriticalSection> lock(fLock);
	_ClearTables();
	return true;
}

bool VLocalizationManager::DoesNeedAnUpdate()
{
	StLocker<VCriticalSection> lock(fLock);
	StErrorContextInstaller quiet(false, true);
	bool needed = false;
	for (auto entry = fFileDates.begin(); entry != fFileDates.end();) {
		// First pass: a vanished file asks for an update and is forgotten, and a file whose date
		// cannot be read is forgotten silently. A changed date asks for an update and is stored at
		// once, so the next call no longer sees that change.
		const VRefPtr<VFile> file = VRefPtr<VFile>::Adopt(new VFile(entry->first));
		if (!file->Exists()) {
			needed = true;
			entry = fFileDates.erase(entry);
			continue;
		}
		VTime modified;
		if (file->GetTimeAttributes(&modified, nullptr, nullptr) != VE_OK) {
			entry = fFileDates.erase(entry);
			continue;
		}
		if (modified != entry->second) {
			needed = true;
			entry->second = modified;
		}
		++entry;
	}
	if (needed)
		return true;
	// The second pass runs only when no known file changed. A remembered folder holding an XLIFF
	// file with no stored date counts as a new file, unless that file failed before and has not
	// changed since.
	for (const Source& source : fSources) {
		if (!source.fPath.IsFolder())
			continue;
		const VRefPtr<VFolder> folder = VRefPtr<VFolder>::Adopt(new VFolder(source.fPath));
		if (!folder->Exists())
			continue;
		folder->IterateFiles(
			[this, &needed](IFile* inFile, IFileAttributeAccessor*) {
				if (inFile->MatchExtension(VString("xlf")) && fFileDates.find(inFile->GetPath()) == fFileDates.end())
					needed = !_StoppedAndUnchanged(inFile);
				// Returning false stops the listing at the first new file, so needed is never set
				// back to false.
				return !needed;
			},
			kVisibleFiles);
		if (needed)
			break;
	}
	return needed;
}

bool VLocalizationManager::_StoppedAndUnchanged(IFile* inFile) const
{
	const auto stopped = fStoppedFileDates.find(inFile->GetPath());
	if (stopped == fStoppedFileDates.end())
		return false;
	VTime modified;
	return inFile->GetTimeAttributes(&modified, nullptr, nullptr) == VE_OK && modified == stopped->second;
}

bool VLocalizationManager::UpdateIfNeeded()
{
	// Held from the test to the last file read: a lookup from another task
	// waits for the new tables rather than finding them emptied.
	StLocker<VCriticalSection> lock(fLock);
	// DoesNeedAnUpdate stores the new dates as it finds them, so when it answers true the reload
	// has to follow here, in the same locked call.
	const bool needed = DoesNeedAnUpdate();
	if (!needed)
		return false;
	// Only the tables are cleared: sources and dates stay, and each reload below overwrites the
	// dates of the XLIFF files it reads.
	ClearLocalizations();
	// A copy: the walk's loads would otherwise remember into the list walked.
	const std::vector<Source> sources = fSources;
	for (const Source& source : sources) {
		if (!source.fPath.IsValid() || source.fPath.IsEmpty())
			continue;
		if (source.fPath.IsFolder()) {
			const VRefPtr<VFolder> folder = VRefPtr<VFolder>::Adopt(new VFolder(source.fPath));
			if (folder->Exists())
				ScanAndLoadFolder(folder.Get(), source.fLoadAnyLanguage);
		} else {
			const VRefPtr<VFile> file = VRefPtr<VFile>::Adopt(new VFile(source.fPath));
			if (file->Exists())
				_LoadFile(file.Get(), false, source.fLoadAnyLanguage);
		}
	}
	return needed;
}

} // namespace qirn

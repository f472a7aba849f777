/*
 * Copies the whole of a memory stream's underlying data, from its start up to its size, into
 * either a byte vector or a string, without going through the stream's read calls.
 */
#pragma once

// What a memory stream holds, read without moving it.

#include "core/VKernelTypes.h"
#include "files/VStream.h"

#include <string>
#include <vector>

namespace qirn::testing {

inline std::vector<uint8> StreamBytes(const VStream& inStream)
{
	VStreamUnderlyingData data = inStream.GetUnderlyingData();
	const uint8* bytes = static_cast<const uint8*>(data.fData);
	return std::vector<uint8>(bytes, bytes + data.fSize);
}

inline std::string StreamText(const VStream& inStream)
{
	VStreamUnderlyingData data = inStream.GetUnderlyingData();
	// Copies exactly fSize bytes, so zero bytes inside the data stay in the text rather than
	// ending it.
	return std::string(static_cast<const char*>(data.fData), static_cast<size_t>(data.fSize));
}

} // namespace qirn::testing

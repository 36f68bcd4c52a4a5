/*
 * Implements reading, writing and cloning for the leaf value types. Fixed-size values copy their
 * raw bytes. Strings and byte blobs use the 7-bit length-prefixed form of CBinaryReader and
 * CBinaryWriter. Object and function values hold a reference on what they wrap. Every Read and
 * Write opens a CArgumentStreamScope, so leaves count toward the nesting depth and run under the
 * outermost scope's hold on the stream.
 */
#include <Engine/Argument.h>

#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Memory.h>
#include <Engine/Scripting.h>

#include "ArgumentStreamScope.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Talvex3D
{

// Fixed-size payloads (integers, binary32 and binary64 values, and vectors and matrices as runs
// of binary32) are their little-endian bytes, which is their memory on this platform.
static_assert(std::endian::native == std::endian::little, "fixed-size payloads are copied as they lie in memory");

template <typename T, uint8_t TYPE, class TDerived> bool CArgumentValue<T, TYPE, TDerived>::Read(Stream* pStream)
{
	CArgumentStreamScope Scope(pStream);
	// The payload is exactly sizeof(T) bytes, for example 8 for an int64_t.
	return ReadExactly(pStream, &m_Value, sizeof(T));
}

template <typename T, uint8_t TYPE, class TDerived> bool CArgumentValue<T, TYPE, TDerived>::Write(Stream* pStream) const
{
	CArgumentStreamScope Scope(pStream);
	return WriteExactly(pStream, &m_Value, sizeof(T));
}

// These explicit instantiations emit the members defined above, since their bodies live in this
// file.
template class CArgumentValue<int32_t, ARGUMENT_INTEGER, CArgumentInteger>;
template class CArgumentValue<int64_t, ARGUMENT_LONGINTEGER, CArgumentLongInteger>;
template class CArgumentValue<float, ARGUMENT_FLOAT, CArgumentFloat>;
template class CArgumentValue<double, ARGUMENT_DOUBLE, CArgumentDouble>;
template class CArgumentValue<CVector2D, ARGUMENT_VECTOR2D, CArgumentVector2D>;
template class CArgumentValue<CVector3D, ARGUMENT_VECTOR3D, CArgumentVector3D>;
template class CArgumentValue<CMatrix4x4, ARGUMENT_MATRIX4X4, CArgumentMatrix4x4>;

bool CArgumentBoolean::Read(Stream* pStream)
{
	CArgumentStreamScope Scope(pStream);
	uint8_t iByte;
	if (!ReadExactly(pStream, &iByte, 1))
		return false;
	// Any nonzero byte reads as true; Write only ever produces 0 or 1.
	m_bValue = iByte != 0;
	return true;
}

bool CArgumentBoolean::Write(Stream* pStream) const
{
	CArgumentStreamScope Scope(pStream);
	uint8_t iByte = m_bValue ? 1 : 0;
	return WriteExactly(pStream, &iByte, 1);
}

CArgumentString::CArgumentString(const char* szText) : CArgument(ARGUMENT_STRING)
{
	SetString(szText);
}

CArgumentString::CArgumentString(const char* pText, size_t iLength) : CArgument(ARGUMENT_STRING)
{
	SetString(pText, iLength);
}

CArgumentString::~CArgumentString()
{
	_GFree(m_pszString);
}

void CArgumentString::SetString(const char* szText)
{
	SetString(szText, szText != nullptr ? std::strlen(szText) : 0);
}

void CArgumentString::SetString(const char* pText, size_t iLength)
{
	// Copied before the old text goes: the new one may be part of it.
	char* pszString = nullptr;
	// A null text leaves the value unset with length 0, which ToString reports as the empty
	// string.
	if (pText != nullptr)
	{
		pszString = static_cast<char*>(std::malloc(iLength + 1));
		if (pszString == nullptr)
			throw std::bad_alloc();
		std::memcpy(pszString, pText, iLength);
		// The text is stored NUL-terminated so it works as a C string, while m_iLength still
		// counts any embedded NULs.
		pszString[iLength] = '\0';
	}
	_GFree(m_pszString);
	m_pszString = pszString;
	m_iLength = pszString != nullptr ? iLength : 0;
}

bool CArgumentString::Read(Stream* pStream)
{
	CArgumentStreamScope Scope(pStream);
	size_t iLength;
	char* pszString = CBinaryReader::ReadString(pStream, &iLength);
	// On a failed read the old text stays.
	if (pszString == nullptr)
		return false;
	// ReadString's malloc buffer, already NUL-terminated, is adopted without copying.
	_GFree(m_pszString);
	m_pszString = pszString;
	m_iLength = iLength;
	return true;
}

bool CArgumentString::GetSize(size_t& iSize) const
{
	iSize = CBinaryWriter::GetStringSize(m_iLength);
	return true;
}

bool CArgumentString::Write(Stream* pStream) const
{
	CArgumentStreamScope Scope(pStream);
	return CBinaryWriter::WriteString(pStream, m_pszString, m_iLength);
}

CArgument* CArgumentString::Clone() const
{
	auto* pClone = new CArgumentString();
	pClone->SetString(m_pszString, m_iLength);
	return pClone;
}

CArgumentBytes::CArgumentBytes(const uint8_t* pData, size_t iLength) : CArgument(ARGUMENT_BYTES)
{
	if (pData == nullptr || iLength == 0)
		return;
	m_pData = static_cast<uint8_t*>(std::malloc(iLength));
	if (m_pData == nullptr)
		throw std::bad_alloc();
	std::memcpy(m_pData, pData, iLength);
	m_iLength = iLength;
}

CArgumentBytes::~CArgumentBytes()
{
	_GFree(m_pData);
}

bool CArgumentBytes::Read(Stream* pStream)
{
	CArgumentStreamScope Scope(pStream);
	// The old payload is dropped first, so a failed read leaves an empty value.
	_GFree(m_pData);
	m_pData = nullptr;
	m_iLength = 0;
	// Same form as a string; the reader's closing NUL is simply not counted.
	size_t iLength;
	char* pData = CBinaryReader::ReadString(pStream, &iLength);
	if (pData == nullptr)
		return false;
	// An empty blob keeps no buffer, the same state the constructor gives for null data or zero
	// length.
	if (iLength == 0)
		_GFree(pData);
	else
	{
		m_pData = reinterpret_cast<uint8_t*>(pData);
		m_iLength = iLength;
	}
	return true;
}

bool CArgumentBytes::GetSize(size_t& iSize) const
{
	// Same encoding as a string, so a 300-byte blob takes 2 + 300 bytes.
	iSize = CBinaryWriter::GetStringSize(m_iLength);
	return true;
}

bool CArgumentBytes::Write(Stream* pStream) const
{
	CArgumentStreamScope Scope(pStream);
	// With no data, WriteString sends a zero length.
	return CBinaryWriter::WriteString(pStream, reinterpret_cast<const char*>(m_pData), m_iLength);
}

CArgument* CArgumentBytes::Clone() const
{
	return new CArgumentBytes(m_pData, m_iLength);
}

CArgumentObject::CArgumentObject(CBaseObject* pObject, uint8_t iType) : CArgument(iType), m_pObject(pObject)
{
	if (m_pObject != nullptr)
		m_pObject->AddRef();
}

CArgumentObject::~CArgumentObject()
{
	if (m_pObject != nullptr)
		m_pObject->Release();
}

// Object values cannot cross a stream: Read, GetSize and Write all fail, so an array or map stops
// writing when it reaches one.
bool CArgumentObject::Read(Stream*)
{
	return false;
}

bool CArgumentObject::GetSize(size_t&) const
{
	return false;
}

bool CArgumentObject::Write(Stream*) const
{
	return false;
}

CArgument* CArgumentObject::Clone() const
{
	// The clone shares the same object with one more reference and keeps the tag, so a net object
	// stays a net object.
	auto* pClone = new CArgumentObject(m_pObject, GetType());
	pClone->SetContext(GetContext());
	return pClone;
}

CArgumentFunction::CArgumentFunction(CFunction* pFunction) : CArgument(ARGUMENT_FUNCTION), m_pFunction(pFunction)
{
	if (m_pFunction != nullptr)
		m_pFunction->AddRef();
}

CArgumentFunction::~CArgumentFunction()
{
	if (m_pFunction != nullptr)
		m_pFunction->Release();
}

CArgument* CArgumentFunction::Clone() const
{
	// The clone shares the function with one more reference.
	return new CArgumentFunction(m_pFunction);
}

} // namespace Talvex3D

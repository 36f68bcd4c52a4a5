/*
 * Implements a growable array that owns its values. The pointers sit in a small inline buffer
 * until Reserve moves them to a malloc block. On the wire it is one count byte, then for each
 * element a type byte and that element's payload. Read rebuilds elements through CreateForRead,
 * and Clone copies each element through the element's own Clone.
 */
#include <Engine/ArgumentArray.h>
#include <Engine/ArgumentReadFailure.h>

#include <Engine/Context.h>
#include <Engine/Memory.h>

#include "ArgumentStreamScope.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Talvex3D
{

void CArgumentArray::FreeStorage()
{
	_GFree(m_ppItems);
	// Storage falls back to the inline buffer, so a later Reserve compares against InlineCapacity.
	m_ppItems = m_rgInline;
	m_iCapacity = InlineCapacity;
}

void CArgumentArray::Reserve(size_t iCapacity)
{
	// Never shrinks; with 3 items inline, Reserve(10) copies the 3 pointers into a new block of
	// 10.
	if (iCapacity <= m_iCapacity)
		return;
	auto* ppItems = static_cast<CArgument**>(std::malloc(iCapacity * sizeof(CArgument*)));
	if (ppItems == nullptr)
		throw std::bad_alloc();
	if (m_iCount != 0)
		std::memcpy(ppItems, m_ppItems, m_iCount * sizeof(CArgument*));
	// The inline buffer is part of the object and must never be freed.
	if (m_ppItems != m_rgInline)
		_GFree(m_ppItems);
	m_ppItems = ppItems;
	m_iCapacity = iCapacity;
}

void CArgumentArray::AddObject(CBaseObject* pObject)
{
	Push(Create(pObject));
}

void CArgumentArray::Add(const CArgument* pArgument)
{
	CArgument* pClone = pArgument != nullptr ? pArgument->Clone() : nullptr;
	// A null or unclonable argument still takes a slot, as an undefined value, so indexes line up
	// with the source.
	Push(pClone != nullptr ? pClone : Create(ARGUMENT_UNDEFINED));
}

void CArgumentArray::Resize(size_t iReserve)
{
	ReleaseAll();
	Reserve(iReserve);
}

void CArgumentArray::Move(CArgumentArray* pTarget)
{
	if (pTarget == this)
		return;
	// The target's old elements are released first; the pointers that move over are then owned
	// only by the target, and the source is left empty on its inline buffer.
	pTarget->ReleaseAll();
	if (m_ppItems != m_rgInline)
	{
		// Hand over the heap block itself.
		if (pTarget->m_ppItems != pTarget->m_rgInline)
			_GFree(pTarget->m_ppItems);
		pTarget->m_ppItems = m_ppItems;
		pTarget->m_iCapacity = m_iCapacity;
		m_ppItems = m_rgInline;
		m_iCapacity = InlineCapacity;
	}
	else
	{
		pTarget->Reserve(m_iCount);
		if (m_iCount != 0)
			std::memcpy(pTarget->m_ppItems, m_ppItems, m_iCount * sizeof(CArgument*));
	}
	pTarget->m_iCount = m_iCount;
	m_iCount = 0;
}

bool CArgumentArray::GetSize(size_t& iSize) const
{
	CArgumentStreamScope Scope(nullptr);
	if (m_iCount > MaxSerialisedCount || Scope.IsTooDeep())
		return false;
	// One count byte, then per element one type byte plus that element's own size. An element
	// whose GetSize fails, such as an object, adds only its type byte, so an array holding the
	// string "ab" comes to 1 + 1 + 3 = 5.
	iSize = 1;
	for (size_t i = 0; i < m_iCount; i++)
	{
		size_t iElementSize;
		iSize += 1;
		if (m_ppItems[i]->GetSize(iElementSize))
			iSize += iElementSize;
	}
	return true;
}

bool CArgumentArray::Write(Stream* pStream) const
{
	CArgumentStreamScope Scope(pStream);
	if (m_iCount > MaxSerialisedCount || Scope.IsTooDeep())
		return false;
	uint8_t iCount = static_cast<uint8_t>(m_iCount);
	if (!WriteExactly(pStream, &iCount, 1))
		return false;
	for (size_t i = 0; i < m_iCount; i++)
	{
		uint8_t iType = m_ppItems[i]->GetType();
		if (!WriteExactly(pStream, &iType, 1) || !m_ppItems[i]->Write(pStream))
			return false;
	}
	return true;
}

bool CArgumentArray::Read(Stream* pStream)
{
	CArgumentStreamScope Scope(pStream);
	if (Scope.IsTooDeep())
	{
		CArgumentReadFailure::Report("CArgumentArray::Read - Values nested deeper than %d levels",
		                             CArgumentStreamScope::MaxDepth);
		return false;
	}
	uint8_t iCount;
	// A stream that ends before the count byte reads as an empty array.
	if (!ReadExactly(pStream, &iCount, 1))
		iCount = 0;
	Resize(iCount);
	for (unsigned i = 0; i < iCount; i++)
	{
		uint8_t iType;
		if (!ReadExactly(pStream, &iType, 1))
			return false;
		CArgument* pElement = CreateForRead(iType);
		if (pElement == nullptr)
		{
			CArgumentReadFailure::Report("CArgument::Create(%s) - Failed. (Argument %u of %u)", GetTypeEnumName(iType),
			                             i + 1, iCount);
			return false;
		}
		// Each element inherits the array's context before its payload is read.
		pElement->SetContext(GetContext());
		if (!pElement->Read(pStream))
		{
			pElement->Release();
			return false;
		}
		Push(pElement);
	}
	return true;
}

CArgument* CArgumentArray::Clone() const
{
	auto* pClone = new CArgumentArray(m_iCount);
	pClone->SetContext(GetContext());
	for (size_t i = 0; i < m_iCount; i++)
		pClone->Add(m_ppItems[i]);
	return pClone;
}

} // namespace Talvex3D

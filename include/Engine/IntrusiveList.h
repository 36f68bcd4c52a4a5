#pragma once

namespace Talvex3D
{

// Doubly linked lists threaded through their nodes' own m_pPrevious and m_pNext, so that linking
// and unlinking never allocate. A list is its head (and tail, for lists appended at the end).

template <typename T> void IntrusiveAppend(T*& pHead, T*& pTail, T* pNode)
{
	pNode->m_pPrevious = pTail;
	pNode->m_pNext = nullptr;
	if (pTail != nullptr)
		pTail->m_pNext = pNode;
	else
		pHead = pNode;
	pTail = pNode;
}

template <typename T> void IntrusivePushFront(T*& pHead, T* pNode)
{
	pNode->m_pPrevious = nullptr;
	pNode->m_pNext = pHead;
	if (pHead != nullptr)
		pHead->m_pPrevious = pNode;
	pHead = pNode;
}

// Unlinks a node of a list with a tail.
template <typename T> void IntrusiveUnlink(T*& pHead, T*& pTail, T* pNode)
{
	if (pNode->m_pPrevious != nullptr)
		pNode->m_pPrevious->m_pNext = pNode->m_pNext;
	else
		pHead = pNode->m_pNext;
	if (pNode->m_pNext != nullptr)
		pNode->m_pNext->m_pPrevious = pNode->m_pPrevious;
	else
		pTail = pNode->m_pPrevious;
	pNode->m_pPrevious = pNode->m_pNext = nullptr;
}

// Unlinks a node of a list without a tail.
template <typename T> void IntrusiveUnlink(T*& pHead, T* pNode)
{
	T* pTail = nullptr;
	IntrusiveUnlink(pHead, pTail, pNode);
}

} // namespace Talvex3D

#pragma once

#include <Engine/BaseObject.h>

#include <utility>

namespace Talvex3D
{

// Holds one reference to a reference-counted object.
template <typename T> class Strong
{
  public:
	Strong() = default;
	// Shares the object: takes a reference of its own.
	explicit Strong(T* pObject) : m_pObject(pObject)
	{
		if (m_pObject != nullptr)
			m_pObject->AddRef();
	}
	Strong(const Strong& other) : Strong(other.m_pObject)
	{
	}
	Strong(Strong&& other) noexcept : m_pObject(std::exchange(other.m_pObject, nullptr))
	{
	}
	~Strong()
	{
		if (m_pObject != nullptr)
			m_pObject->Release();
	}

	// Takes over the caller's reference, as for an object just created with count 1.
	static Strong Adopt(T* pObject)
	{
		Strong strong;
		strong.m_pObject = pObject;
		return strong;
	}

	Strong& operator=(const Strong& other)
	{
		Assign(other.m_pObject);
		return *this;
	}
	Strong& operator=(T* pObject)
	{
		Assign(pObject);
		return *this;
	}
	Strong& operator=(Strong&& other) noexcept
	{
		if (this != &other)
		{
			T* pOld = std::exchange(m_pObject, std::exchange(other.m_pObject, nullptr));
			if (pOld != nullptr)
				pOld->Release();
		}
		return *this;
	}

	// Gives the reference to the caller without releasing it.
	T* Detach()
	{
		return std::exchange(m_pObject, nullptr);
	}

	T* Get() const
	{
		return m_pObject;
	}
	T* operator->() const
	{
		return m_pObject;
	}
	T& operator*() const
	{
		return *m_pObject;
	}
	operator T*() const
	{
		return m_pObject;
	}

  private:
	void Assign(T* pObject)
	{
		if (pObject == m_pObject)
			return;
		T* pOld = m_pObject;
		m_pObject = pObject;
		if (m_pObject != nullptr)
			m_pObject->AddRef();
		if (pOld != nullptr)
			pOld->Release();
	}

	T* m_pObject = nullptr;
};

// Points at an object without holding it; reads null once the object is destroyed.
template <typename T> class Weak
{
  public:
	Weak() = default;
	Weak(T* pObject)
	{
		Assign(pObject);
	}
	Weak(const Weak& other)
	{
		Assign(other.Get());
	}
	~Weak()
	{
		Assign(nullptr);
	}

	Weak& operator=(const Weak& other)
	{
		Assign(other.Get());
		return *this;
	}
	Weak& operator=(T* pObject)
	{
		Assign(pObject);
		return *this;
	}

	T* Get() const
	{
		return static_cast<T*>(m_pObject);
	}
	T* operator->() const
	{
		return Get();
	}
	operator T*() const
	{
		return Get();
	}

  private:
	void Assign(T* pObject)
	{
		CBaseObject* pNew = pObject;
		if (pNew == m_pObject)
			return;
		if (m_pObject != nullptr)
			m_pObject->RemoveReference(&m_pObject);
		m_pObject = pNew;
		if (m_pObject != nullptr && !m_pObject->CreateReference(&m_pObject))
			m_pObject = nullptr;
	}

	// Kept as the base type: this variable's address is what the object clears.
	CBaseObject* m_pObject = nullptr;
};

} // namespace Talvex3D

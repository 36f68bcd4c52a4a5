#pragma once

namespace Talvex3D
{

class ReflectedClass;
class ReflectedNamespace;

// The script classes "XmlElement" and "XmlDocument", one set per resource manager.
class CXmlInterface
{
  public:
	// Registers both classes in the namespace.
	explicit CXmlInterface(ReflectedNamespace* pNamespace);

	ReflectedClass* GetElementClass() const
	{
		return m_pElementClass;
	}
	ReflectedClass* GetDocumentClass() const
	{
		return m_pDocumentClass;
	}

  private:
	ReflectedClass* m_pElementClass;
	ReflectedClass* m_pDocumentClass;
};

} // namespace Talvex3D

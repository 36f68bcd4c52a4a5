/*
 * Registers the script classes "XmlElement" and "XmlDocument" with their natives. Hand-written
 * natives receive the CXmlInterface as user data and check the call's this against its classes.
 * Bound properties and methods read the element's chunk or its cached child elements. Attribute
 * getters look the name up on the chunk and convert its text, failing with one error for a missing
 * attribute.
 */
#include <Scripting/XmlElement.h>
#include <Scripting/XmlInterface.h>

#include <Engine/ArgumentArray.h>
#include <Engine/ArgumentMap.h>
#include <Engine/ElementChunk.h>
#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/StringManager.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace Talvex3D
{

namespace
{

CXmlInterface* Interface(void* pUser)
{
	return static_cast<CXmlInterface*>(pUser);
}

// Null when this is no XmlElement; every caller then returns false to the script engine.
CXmlElement* ThisElement(CNativeState* pState, void* pUser)
{
	CBaseObject* pThis;
	if (!pState->GetThis(Interface(pUser)->GetElementClass(), &pThis))
		return nullptr;
	return static_cast<CXmlElement*>(pThis);
}

CXmlDocument* ThisDocument(CNativeState* pState, void* pUser)
{
	CBaseObject* pThis;
	if (!pState->GetThis(Interface(pUser)->GetDocumentClass(), &pThis))
		return nullptr;
	return static_cast<CXmlDocument*>(pThis);
}

// Hand-written: the constructors, load (a Stream, with its own error when closed) and attributes
// (a map).

bool FunctionXmlDocumentCreate(CNativeState* pState, int, void* pUser)
{
	// The reference from new is dropped once the script's object has taken its own.
	auto* pDocument = new CXmlDocument(Interface(pUser));
	pState->ReturnObject(pDocument);
	pDocument->Release();
	return true;
}

bool FunctionXmlDocumentLoad(CNativeState* pState, int, void* pUser)
{
	CXmlDocument* pDocument = ThisDocument(pState, pUser);
	if (pDocument == nullptr)
		return false;
	Stream* pStream = pState->CheckStream(0);
	if (pStream == nullptr)
		return false;
	// False leaves the previous root element in place.
	pState->ReturnBoolean(pDocument->Load(pStream));
	return true;
}

bool FunctionXmlElementCreate(CNativeState* pState, int, void* pUser)
{
	// With a null chunk the element makes an empty one and, having no parent, owns it.
	auto* pElement = new CXmlElement(Interface(pUser), nullptr, nullptr);
	pState->ReturnObject(pElement);
	pElement->Release();
	return true;
}

CArgumentArray* Children(const CXmlElement& Element)
{
	// Sized to the cache, with one entry per element child in chunk order; text chunks get no
	// entry.
	auto* pChildren = new CArgumentArray(Element.GetChildren().size());
	for (const Strong<CXmlElement>& pChild : Element.GetChildren())
		pChildren->AddObject(pChild);
	return pChildren;
}

int ChildrenCount(const CXmlElement& Element)
{
	return static_cast<int>(Element.GetChildren().size());
}

const std::string& Name(const CXmlElement& Element)
{
	return Element.GetChunk()->GetNameString();
}

std::string_view Text(const CXmlElement& Element)
{
	size_t iLength = 0;
	// The length comes with the text, so the view needs no terminator.
	const char* szText = Element.GetChunk()->GetValue(&iLength);
	return {szText, iLength};
}

bool FunctionXmlElementGetAttributes(CNativeState* pState, int, void* pUser)
{
	CXmlElement* pElement = ThisElement(pState, pUser);
	if (pElement == nullptr)
		return false;
	const CArgumentMap* pAttributes = pElement->GetChunk()->GetAttributes();
	// Each value is cloned, so changes the script makes to this map do not reach the chunk's
	// attributes.
	auto* pCopy = new CArgumentMap(pAttributes->GetCount());
	for (const auto& [strKey, pValue] : *pAttributes)
		pCopy->Set(strKey.data(), strKey.size(), pValue->Clone());
	pState->Return(pCopy);
	return true;
}

// The text of the named attribute; an error when there is none.
Result<const char*> StringAttribute(const CXmlElement& Element, const char* szName)
{
	const char* szText = Element.GetChunk()->Attribute(szName);
	if (szText == nullptr)
		return Fail("attribute %s doesn't exist", szName);
	return szText;
}

// A text that is no boolean is the same error.
Result<bool> BoolAttribute(const CXmlElement& Element, const char* szName)
{
	const char* szText = Element.GetChunk()->Attribute(szName);
	bool bValue = false;
	// Text that ToBoolean rejects fails with the missing-attribute message too.
	if (szText == nullptr || !StringManager::ToBoolean(szText, &bValue))
		return Fail("attribute %s doesn't exist", szName);
	return bValue;
}

Result<long> IntegerAttribute(const CXmlElement& Element, const char* szName)
{
	Result<const char*> Text = StringAttribute(Element, szName);
	// Passes on the failure of a missing attribute.
	if (!Text.m_bDone)
		return Failure();
	// Base 10 with no end check: "42px" gives 42 and "abc" gives 0.
	return strtol(Text.m_Value, nullptr, 10);
}

Result<double> FloatAttribute(const CXmlElement& Element, const char* szName)
{
	Result<const char*> Text = StringAttribute(Element, szName);
	if (!Text.m_bDone)
		return Failure();
	// No end check here either: "2.5m" gives 2.5 and "x" gives 0.0.
	return strtod(Text.m_Value, nullptr);
}

} // namespace

CXmlInterface::CXmlInterface(ReflectedNamespace* pNamespace)
{
	m_pElementClass = pNamespace->NewClass("XmlElement");
	m_pElementClass->RegisterConstructor("t", FunctionXmlElementCreate, this);
	BindProperty<&ChildrenCount>(m_pElementClass, "childrenCount");
	BindProperty<&Children>(m_pElementClass, "children");
	// Weak link: null for a root or a new element, and for a child once its parent has cleared or
	// released it.
	BindProperty<&CXmlElement::GetParent>(m_pElementClass, "parent");
	BindProperty<&Name>(m_pElementClass, "name");
	BindProperty<&Text>(m_pElementClass, "text");
	// Read through the hand-written getter, so each read builds a new copy.
	m_pElementClass->AddProperty(this, "attributes", ARGUMENT_MAP, FunctionXmlElementGetAttributes, nullptr);
	// Child elements that scripts hold survive clear with their own chunks, but lose their parent.
	BindMethod<&CXmlElement::Clear>(m_pElementClass, "clear");
	BindMethod<&StringAttribute>(m_pElementClass, "getStringAttribute");
	BindMethod<&BoolAttribute>(m_pElementClass, "getBoolAttribute");
	BindMethod<&IntegerAttribute>(m_pElementClass, "getIntegerAttribute");
	BindMethod<&FloatAttribute>(m_pElementClass, "getFloatAttribute");

	m_pDocumentClass = pNamespace->NewClass("XmlDocument");
	m_pDocumentClass->RegisterConstructor("t", FunctionXmlDocumentCreate, this);
	BindProperty<&CXmlDocument::GetRootElement>(m_pDocumentClass, "rootElement");
	m_pDocumentClass->RegisterFunction("load", "tx", FunctionXmlDocumentLoad, this);
}

} // namespace Talvex3D

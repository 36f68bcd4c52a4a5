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

// Hand-written: the constructors, load (a Stream, with its own error when closed), children and
// attributes (an array and a map) and the attribute getters (an error of their own).

bool FunctionXmlDocumentCreate(CNativeState* pState, int, void* pUser)
{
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
	pState->ReturnBoolean(pDocument->Load(pStream));
	return true;
}

bool FunctionXmlElementCreate(CNativeState* pState, int, void* pUser)
{
	auto* pElement = new CXmlElement(Interface(pUser), nullptr, nullptr);
	pState->ReturnObject(pElement);
	pElement->Release();
	return true;
}

bool FunctionXmlElementGetChildren(CNativeState* pState, int, void* pUser)
{
	CXmlElement* pElement = ThisElement(pState, pUser);
	if (pElement == nullptr)
		return false;
	auto* pChildren = new CArgumentArray(pElement->GetChildren().size());
	for (const Strong<CXmlElement>& pChild : pElement->GetChildren())
		pChildren->AddObject(pChild);
	pState->Return(pChildren);
	return true;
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
	const char* szText = Element.GetChunk()->GetValue(&iLength);
	return {szText, iLength};
}

bool FunctionXmlElementGetAttributes(CNativeState* pState, int, void* pUser)
{
	CXmlElement* pElement = ThisElement(pState, pUser);
	if (pElement == nullptr)
		return false;
	const CArgumentMap* pAttributes = pElement->GetChunk()->GetAttributes();
	auto* pCopy = new CArgumentMap(pAttributes->GetCount());
	for (const auto& [strKey, pValue] : *pAttributes)
		pCopy->Set(strKey.data(), strKey.size(), pValue->Clone());
	pState->Return(pCopy);
	return true;
}

// The text of the attribute named by argument 0; null after the script error when there is none.
const char* AttributeText(CNativeState* pState, void* pUser)
{
	CXmlElement* pElement = ThisElement(pState, pUser);
	if (pElement == nullptr)
		return nullptr;
	const char* szName = pState->CheckString(0);
	if (szName == nullptr)
		return nullptr;
	const char* szText = pElement->GetChunk()->Attribute(szName);
	if (szText == nullptr)
		pState->Error("attribute %s doesn't exist", szName);
	return szText;
}

bool FunctionXmlElementGetStringAttribute(CNativeState* pState, int, void* pUser)
{
	const char* szText = AttributeText(pState, pUser);
	if (szText == nullptr)
		return false;
	pState->ReturnString(szText);
	return true;
}

bool FunctionXmlElementGetBoolAttribute(CNativeState* pState, int, void* pUser)
{
	const char* szText = AttributeText(pState, pUser);
	if (szText == nullptr)
		return false;
	bool bValue = false;
	if (!StringManager::ToBoolean(szText, &bValue))
		return pState->Error("attribute %s doesn't exist", pState->CheckString(0));
	pState->ReturnBoolean(bValue);
	return true;
}

bool FunctionXmlElementGetIntegerAttribute(CNativeState* pState, int, void* pUser)
{
	const char* szText = AttributeText(pState, pUser);
	if (szText == nullptr)
		return false;
	pState->ReturnNumber(strtol(szText, nullptr, 10));
	return true;
}

bool FunctionXmlElementGetFloatAttribute(CNativeState* pState, int, void* pUser)
{
	const char* szText = AttributeText(pState, pUser);
	if (szText == nullptr)
		return false;
	pState->ReturnNumber(strtod(szText, nullptr));
	return true;
}

} // namespace

CXmlInterface::CXmlInterface(ReflectedNamespace* pNamespace)
{
	m_pElementClass = pNamespace->NewClass("XmlElement");
	m_pElementClass->RegisterConstructor("t", FunctionXmlElementCreate, this);
	BindProperty<&ChildrenCount>(m_pElementClass, "childrenCount");
	m_pElementClass->AddProperty(this, "children", ARGUMENT_ARRAY, FunctionXmlElementGetChildren, nullptr);
	BindProperty<&CXmlElement::GetParent>(m_pElementClass, "parent");
	BindProperty<&Name>(m_pElementClass, "name");
	BindProperty<&Text>(m_pElementClass, "text");
	m_pElementClass->AddProperty(this, "attributes", ARGUMENT_MAP, FunctionXmlElementGetAttributes, nullptr);
	BindMethod<&CXmlElement::Clear>(m_pElementClass, "clear");
	m_pElementClass->RegisterFunction("getStringAttribute", "ts", FunctionXmlElementGetStringAttribute, this);
	m_pElementClass->RegisterFunction("getBoolAttribute", "ts", FunctionXmlElementGetBoolAttribute, this);
	m_pElementClass->RegisterFunction("getIntegerAttribute", "ts", FunctionXmlElementGetIntegerAttribute, this);
	m_pElementClass->RegisterFunction("getFloatAttribute", "ts", FunctionXmlElementGetFloatAttribute, this);

	m_pDocumentClass = pNamespace->NewClass("XmlDocument");
	m_pDocumentClass->RegisterConstructor("t", FunctionXmlDocumentCreate, this);
	BindProperty<&CXmlDocument::GetRootElement>(m_pDocumentClass, "rootElement");
	m_pDocumentClass->RegisterFunction("load", "tx", FunctionXmlDocumentLoad, this);
}

} // namespace Talvex3D

/*
 * Writes the running server's script API as four XML files through TinyXML: defines, event types,
 * console commands and the reflected namespace tree. Execute resolves the file system root and
 * calls Dump. Dump makes the folder and runs each per-document writer; each writer builds a fresh
 * TiXmlDocument with NewDocument, links elements into it and hands it to Save. The namespace
 * writer recurses through child namespaces and records every class it writes in m_WrittenClasses,
 * which DumpReflection clears afterwards.
 */
#include <Scripting/CommandHandlers.h>
#include <Scripting/DumpDocumentation.h>
#include <Scripting/EventHandlers.h>
#include <Scripting/EventType.h>
#include <Scripting/ResourceMgr.h>

#include <Engine/Argument.h>
#include <Engine/Context.h>
#include <Engine/DefineHandlers.h>
#include <Engine/FileMgr.h>
#include <Engine/FileSystem.h>
#include <Engine/Reflection.h>
#include <Engine/Scripting.h>

#include <tinyxml.h>

#include <cstdio>

namespace Talvex3D
{

namespace
{

// Stored as an XML comment at the top of Documentation.xml so readers can decode each function's
// Mask attribute; its 't', '|' and '*' are the letters RequiredArguments skips or stops at.
const char* const MaskLegend =
    "\n        Mask Values\n\n        b - bool\n        i - int32\n        f - float\n"
    "        s - string\n        c - function/callback\n        x - class/instance\n"
    "        z - vector2D\n        v - vector3D\n        t - thiscall\n"
    "        | - optional arguments\n        * - infinite arguments\n        . - any type\n    ";

// Unknown codes give null so callers can leave the Type attribute out; float and double both map
// to number.
const char* TypeName(uint8_t iType)
{
	switch (iType)
	{
	case ARGUMENT_NIL:
		return "void";
	case ARGUMENT_BOOLEAN:
		return "bool";
	case ARGUMENT_STRING:
		return "string";
	case ARGUMENT_INTEGER:
		return "int";
	case ARGUMENT_FLOAT:
	case ARGUMENT_DOUBLE:
		return "number";
	case ARGUMENT_NETOBJECT:
		return "NetObject";
	case ARGUMENT_OBJECT:
		return "Object";
	case ARGUMENT_VECTOR2D:
		return "Vector2D";
	case ARGUMENT_VECTOR3D:
		return "Vector3D";
	case ARGUMENT_VECTOR4D:
		return "Vector4D";
	case ARGUMENT_MATRIX4X4:
		return "Matrix4x4";
	case ARGUMENT_LONGINTEGER:
		return "int64";
	default:
		return nullptr;
	}
}

// The mask letters before the first "|" or "*", 't' not counted.
int RequiredArguments(const char* szMask)
{
	int iCount = 0;
	// Example: "tsi|f" skips 't', counts 's' and 'i', stops at '|' and gives 2; "s|x*" gives 1,
	// and an empty mask gives 0.
	for (const char* p = szMask; *p != '\0' && *p != '|' && *p != '*'; ++p)
	{
		if (*p != 't')
			iCount++;
	}
	return iCount;
}

const char* Boolean(bool bValue)
{
	return bValue ? "true" : "false";
}

std::string Unsigned(uint32_t uiValue)
{
	// Sixteen bytes hold the ten digits of 4294967295 plus the terminator, so the text is never
	// cut.
	char szText[16];
	snprintf(szText, sizeof(szText), "%u", uiValue);
	return szText;
}

// A new document with its declaration and the root element of that name.
TiXmlElement* NewDocument(TiXmlDocument& Document, const char* szRoot)
{
	// LinkEndChild makes the document own the new node and delete it along with itself, so the
	// nodes created with new here and in the writers below are never freed by hand.
	Document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
	return static_cast<TiXmlElement*>(Document.LinkEndChild(new TiXmlElement(szRoot)));
}

bool Save(TiXmlDocument& Document, const std::string& strPath)
{
	if (Document.SaveFile(strPath.c_str()))
		return true;
	Context::LogError("Failed to write the documentation file %s", strPath.c_str());
	return false;
}

void AddProperties(TiXmlElement* pParent, const std::vector<std::unique_ptr<ReflectedProperty>>& Properties)
{
	for (const std::unique_ptr<ReflectedProperty>& pProperty : Properties)
	{
		auto* pElement = new TiXmlElement("Property");
		pElement->SetAttribute("Name", pProperty->GetName());
		pElement->SetAttribute("ReadOnly", Boolean(pProperty->IsReadOnly()));
		pElement->SetAttribute("Obsolete", Boolean(pProperty->m_bFlag));
		if (const char* szType = TypeName(pProperty->m_iType))
			pElement->SetAttribute("Type", szType);
		pParent->LinkEndChild(pElement);
	}
}

void AddFunctions(TiXmlElement* pParent, const std::vector<std::unique_ptr<ReflectedFunction>>& Functions)
{
	for (const std::unique_ptr<ReflectedFunction>& pFunction : Functions)
	{
		auto* pElement = new TiXmlElement("Function");
		pElement->SetAttribute("Name", pFunction->m_Function.GetName());
		pElement->SetAttribute("Mask", pFunction->m_Function.GetSignature());
		// Derived from the same signature written as Mask, so the two attributes always agree.
		pElement->SetAttribute("RequiredArguments", RequiredArguments(pFunction->m_Function.GetSignature()));
		pElement->SetAttribute("Obsolete", Boolean(pFunction->m_bFlag));
		pParent->LinkEndChild(pElement);
	}
}

} // namespace

void CDumpDocumentationCommandHandler::Execute(const char*, const char*, CBaseObject*)
{
	CFileSystem* pFileSystem = m_pResourceMgr->GetFileSystem();
	std::string strRoot;
	// With no file system, or a root that does not resolve to a path on disk, nothing is written
	// and only the error is logged.
	if (pFileSystem == nullptr || !pFileSystem->ResolvePath("/", strRoot))
	{
		Context::LogError("Failed to dump the documentation: the server's folder is not on disk");
		return;
	}
	// The info line is logged only when all four files were written.
	if (Dump(strRoot + "Documentation/"))
		GetCommandHandlers()->GetLogger()->Log(LOGTYPE_INFO, "Documentation dumped");
}

bool CDumpDocumentationCommandHandler::Dump(const std::string& strDirectory)
{
	// No document is attempted when the folder cannot be made, so false here means none was
	// written.
	if (!CFileMgr::MakeDirectory(strDirectory.c_str()))
	{
		Context::LogError("Failed to make the documentation folder %s", strDirectory.c_str());
		return false;
	}
	// Every document is tried, so one failure does not hide another.
	bool bWritten = DumpDefines(strDirectory + "Defines.xml");
	// The writer sits left of && so it runs even after an earlier failure; the other way round,
	// short-circuiting would skip it.
	bWritten = DumpEventTypes(strDirectory + "EventTypes.xml") && bWritten;
	bWritten = DumpCommands(strDirectory + "Commands.xml") && bWritten;
	bWritten = DumpReflection(strDirectory + "Documentation.xml") && bWritten;
	return bWritten;
}

bool CDumpDocumentationCommandHandler::DumpDefines(const std::string& strPath)
{
	TiXmlDocument Document;
	TiXmlElement* pRoot = NewDocument(Document, "Defines");
	if (const CDefineHandlers* pDefines = m_pResourceMgr->GetDefineHandlers())
	{
		for (const tDefine& Define : pDefines->GetDefines())
		{
			auto* pElement = new TiXmlElement("Define");
			pElement->SetAttribute("Name", Define.m_strName.c_str());
			// Signed defines are cast so a stored 0xFFFFFFFF prints as -1; unsigned ones go
			// through Unsigned so the same bits print as 4294967295.
			if (Define.m_eKind == DEFINE_SIGNED)
				pElement->SetAttribute("Value", static_cast<int32_t>(Define.m_uiValue));
			else
				pElement->SetAttribute("Value", Unsigned(Define.m_uiValue).c_str());
			pRoot->LinkEndChild(pElement);
		}
	}
	return Save(Document, strPath);
}

bool CDumpDocumentationCommandHandler::DumpEventTypes(const std::string& strPath)
{
	TiXmlDocument Document;
	TiXmlElement* pRoot = NewDocument(Document, "EventTypes");
	// Elements come out in the hash map's iteration order, each preceded by a comment holding the
	// type's description, which is empty when none was given.
	for (const auto& [uiKey, pType] : m_pResourceMgr->GetEventHandlers()->GetEventTypes())
	{
		auto* pComment = new TiXmlComment();
		pComment->SetValue(pType->GetDescription());
		pRoot->LinkEndChild(pComment);
		auto* pElement = new TiXmlElement("EventType");
		pElement->SetAttribute("Name", pType->GetName());
		// Written as unsigned text so hashes of 2^31 and above do not appear negative.
		pElement->SetAttribute("Hash", Unsigned(pType->GetHash()).c_str());
		pElement->SetAttribute("Arguments", pType->GetRequiredArguments());
		pElement->SetAttribute("CanPreventDefault", Boolean(pType->CanPreventDefault()));
		pRoot->LinkEndChild(pElement);
	}
	return Save(Document, strPath);
}

bool CDumpDocumentationCommandHandler::DumpCommands(const std::string& strPath)
{
	TiXmlDocument Document;
	TiXmlElement* pRoot = NewDocument(Document, "Commands");
	for (const auto& [uiKey, pHandler] : m_pResourceMgr->GetCommandHandlers()->GetCommandHandlers())
	{
		auto* pElement = new TiXmlElement("Command");
		pElement->SetAttribute("Name", pHandler->GetName());
		pElement->SetAttribute("Hash", Unsigned(pHandler->GetHash()).c_str());
		pRoot->LinkEndChild(pElement);
	}
	return Save(Document, strPath);
}

bool CDumpDocumentationCommandHandler::DumpReflection(const std::string& strPath)
{
	TiXmlDocument Document;
	TiXmlElement* pRoot = NewDocument(Document, "Documentation");
	auto* pLegend = new TiXmlComment();
	pLegend->SetValue(MaskLegend);
	pRoot->LinkEndChild(pLegend);
	// The walk starts at the scripting global namespace and nests each child namespace inside its
	// parent's element.
	DumpNamespace(pRoot, &m_pResourceMgr->GetScripting()->m_Global);
	// Cleared after the walk so a later dump writes every class again instead of finding them all
	// marked.
	m_WrittenClasses.clear();
	return Save(Document, strPath);
}

void CDumpDocumentationCommandHandler::DumpNamespace(TiXmlElement* pParent, const ReflectedNamespace* pNamespace)
{
	auto* pElement = new TiXmlElement("Namespace");
	pElement->SetAttribute("Name", pNamespace->GetName());
	pParent->LinkEndChild(pElement);
	AddProperties(pElement, pNamespace->GetProperties());
	AddFunctions(pElement, pNamespace->GetFunctions());
	for (const std::unique_ptr<ReflectedClass>& pClass : pNamespace->GetClasses())
	{
		// insert reports false for a class already written, so a class listed in several
		// namespaces appears only under the first one this depth-first walk reaches.
		if (!m_WrittenClasses.insert(pClass.get()).second)
			continue;
		auto* pClassElement = new TiXmlElement("Class");
		pClassElement->SetAttribute("Name", pClass->GetName());
		AddProperties(pClassElement, pClass->GetProperties());
		AddFunctions(pClassElement, pClass->GetFunctions());
		pElement->LinkEndChild(pClassElement);
	}
	for (const std::unique_ptr<ReflectedNamespace>& pChild : pNamespace->GetNamespaces())
		DumpNamespace(pElement, pChild.get());
}

} // namespace Talvex3D

#pragma once

#include <Scripting/CommandHandler.h>

#include <string>
#include <unordered_set>

class TiXmlElement;

namespace Talvex3D
{

class CResourceMgr;
class ReflectedClass;
class ReflectedNamespace;

// Console command "dumpdoc": writes the whole script API as four XML documents in the folder
// "Documentation" at the file system's root (Defines.xml, EventTypes.xml, Commands.xml and
// Documentation.xml), in registration order, so it documents whatever the running server has
// registered.
class CDumpDocumentationCommandHandler : public CCommandHandler
{
  public:
	explicit CDumpDocumentationCommandHandler(CResourceMgr* pResourceMgr) : m_pResourceMgr(pResourceMgr)
	{
	}

	void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) override;

	// Writes the four documents into the directory (with its trailing "/"); false, with the
	// failure logged, when any of them could not be written.
	bool Dump(const std::string& strDirectory);

  private:
	bool DumpDefines(const std::string& strPath);
	bool DumpEventTypes(const std::string& strPath);
	bool DumpCommands(const std::string& strPath);
	bool DumpReflection(const std::string& strPath);
	void DumpNamespace(TiXmlElement* pParent, const ReflectedNamespace* pNamespace);

	CResourceMgr* m_pResourceMgr;
	// The classes written during this dump: a class reachable twice is written once.
	std::unordered_set<const ReflectedClass*> m_WrittenClasses;
};

} // namespace Talvex3D

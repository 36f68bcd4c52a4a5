#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Talvex3D
{

class CElementChunk;
class Stream;

// The typed, read-only view of server.xml. A key is the first child element of the root whose
// name matches it without regard to letter case; its value is that element's text.
class CServerConfiguration
{
  public:
	CServerConfiguration();
	~CServerConfiguration();
	CServerConfiguration(const CServerConfiguration&) = delete;
	CServerConfiguration& operator=(const CServerConfiguration&) = delete;

	// Loads the document (XML or HBF); false when it does not parse.
	bool Read(Stream* pStream);
	// Reads the server's configuration file (a plain file relative to the working directory, not
	// the virtual file system); false, with the reason logged, when it does not open or parse.
	bool ReadFile(const char* szPath);

	const CElementChunk* GetRoot() const
	{
		return m_pRoot.get();
	}
	// The key's element, or null.
	const CElementChunk* GetElement(const char* szKey) const;

	// The text; the default when the element or its text is missing.
	const char* GetStringValue(const char* szKey, const char* szDefault) const;
	// The text as a decimal number without a check (not a number gives 0).
	int32_t GetInt32Value(const char* szKey, int32_t iDefault) const;
	float GetFloatValue(const char* szKey, float fDefault) const;
	// "true"/"1" and "false"/"0" exactly; any other text, or none, gives the default.
	bool GetBoolValue(const char* szKey, bool bDefault) const;

	// The entries of a list element such as `resources`: its first child named szFirst, then
	// every element child after that one whatever its name.
	static std::vector<const CElementChunk*> GetEntries(const CElementChunk* pList, const char* szFirst);
	// The children of the root with that name (letter case ignored), in document order.
	std::vector<const CElementChunk*> GetElements(const char* szName) const;
	// The attribute's text, or null.
	static const char* GetAttribute(const CElementChunk* pElement, const char* szName);

  private:
	std::unique_ptr<CElementChunk> m_pRoot;
};

} // namespace Talvex3D

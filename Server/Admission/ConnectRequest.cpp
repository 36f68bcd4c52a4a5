#include <Server/Admission/ConnectRequest.h>

#include <Engine/BinaryReader.h>
#include <Engine/Memory.h>
#include <Engine/Stream.h>
#include <Engine/StringManager.h>

namespace Talvex3D
{

void tConnectRequest::Read(Stream* pStream)
{
	CBinaryReader reader(pStream);
	if (!reader.ReadUInt32(&m_uiProtocol))
		m_uiProtocol = 0;
	for (uint32_t& uiPart : m_Version)
	{
		if (!reader.ReadUInt32(&uiPart))
			uiPart = 0;
	}

	size_t iLength = 0;
	char* szPassword = CBinaryReader::ReadString(pStream, &iLength);
	m_bPasswordRead = szPassword != nullptr;
	if (!m_bPasswordRead)
		return;
	m_strPassword.assign(szPassword, iLength);
	_GFree(szPassword);

	if (!reader.ReadUInt16(&m_usNicknameLength))
		m_usNicknameLength = 0;
	if (m_usNicknameLength == 0 || m_usNicknameLength > MaxNicknameLength)
		return;
	char buffer[256] = {};
	m_bNicknameRead = reader.Read(buffer, m_usNicknameLength);
	if (!m_bNicknameRead)
		return;
	_strlcpy(m_szNickname, buffer, sizeof(m_szNickname));

	if (!reader.ReadUInt8(&m_ucGame))
		m_ucGame = 0;
	if (!reader.ReadUInt8(&m_ucGameVersion))
		m_ucGameVersion = 0;
}

bool tConnectRequest::IsVersionAccepted(const uint32_t version[4], const int32_t minimum[4])
{
	for (int i = 0; i < 3; ++i)
	{
		if (int64_t(version[i]) != int64_t(minimum[i]))
			return int64_t(version[i]) > int64_t(minimum[i]);
	}
	return int64_t(version[3]) >= int64_t(minimum[3]);
}

} // namespace Talvex3D

#pragma once

// The parts of the server that packet handlers take after their record (RecordRow in
// PacketDispatcher.h), each as PartOf gives it.
#include <Server/Base/BaseServer.h>

#include <type_traits>

namespace Talvex3D
{

inline CAdmission& PartOf(CBaseServer& Server, std::type_identity<CAdmission&>)
{
	return Server.GetAdmission();
}

inline CServerChat& PartOf(CBaseServer& Server, std::type_identity<CServerChat&>)
{
	return Server.GetChat();
}

inline CServerScripts& PartOf(CBaseServer& Server, std::type_identity<CServerScripts&>)
{
	return Server.GetScripts();
}

inline CClientRegistry& PartOf(CBaseServer& Server, std::type_identity<CClientRegistry&>)
{
	return Server.GetClients();
}

inline const CServerSettings& PartOf(CBaseServer& Server, std::type_identity<const CServerSettings&>)
{
	return Server.GetSettings();
}

inline const CServerIdentity& PartOf(CBaseServer& Server, std::type_identity<const CServerIdentity&>)
{
	return Server.GetIdentity();
}

// Null until the game server has made its manager.
inline CNetObjectMgr* PartOf(CBaseServer& Server, std::type_identity<CNetObjectMgr*>)
{
	return Server.GetElementManager();
}

// Only for rows whose condition is HasElements.
inline CNetObjectMgr& PartOf(CBaseServer& Server, std::type_identity<CNetObjectMgr&>)
{
	return *Server.GetElementManager();
}

// The condition of packets about elements: a server without elements ignores them.
inline bool HasElements(CNetObjectMgr* pElements)
{
	return pElements != nullptr;
}

} // namespace Talvex3D

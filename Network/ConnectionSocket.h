#pragma once

#include <functional>

struct mg_connection;

namespace Talvex3D
{

// civetweb gives no handle to a connection's socket, nor the address of one that has sent
// nothing yet, while ending a connection that waits in a read takes its socket: the sockets are
// found among the process's descriptors by their ends. Each costs a look at every descriptor.

// Calls Visit(socket, peer address, peer port) for each connected socket of this process whose
// own end has the port.
void ForEachConnection(unsigned short usLocalPort, const std::function<void(int, const char*, int)>& Visit);
// Connects to this process's listener on the port, and lets go at once: civetweb's accept loop
// waits a second between looks at whether its server stops, unless a connection comes.
void WakeListener(unsigned short usLocalPort);
// The socket of a connection whose request came; -1 when none matches.
int FindConnectionSocket(const mg_connection* pConnection);

} // namespace Talvex3D

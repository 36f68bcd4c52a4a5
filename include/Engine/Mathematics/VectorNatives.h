#pragma once

namespace Talvex3D
{

class ReflectedNamespace;

// Registers the script classes Vec2, Vec3 and Matrix4x4 (instances: CObjectValue of the plain
// value) in the namespace, which is the registry's global one.
void RegisterVectorNatives(ReflectedNamespace* pNamespace);

} // namespace Talvex3D

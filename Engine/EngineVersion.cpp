// placeholder until the engine has sources
namespace Talvex3D { const char* EngineName() { return "Talvex3D"; } }

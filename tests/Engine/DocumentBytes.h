#pragma once

// Hand-built bytes of HBF documents for the document and texture tests: little-endian integers,
// 7-bit counts, and chunk bodies in the version 6 and version 7/8 layouts.

#include <Engine/MemoryStream.h>
#include <Engine/TalvexReference.h>

#include <cstdint>
#include <string>
#include <vector>

namespace DocumentBytes
{

using Bytes = std::vector<uint8_t>;

class CBytes
{
  public:
	CBytes& U8(uint8_t i)
	{
		m_Data.push_back(i);
		return *this;
	}
	CBytes& U16(uint16_t i)
	{
		return U8(i & 0xFF).U8(i >> 8);
	}
	CBytes& U32(uint32_t i)
	{
		return U16(i & 0xFFFF).U16(i >> 16);
	}
	CBytes& Varint(uint32_t i)
	{
		for (; i >= 0x80; i >>= 7)
			U8(static_cast<uint8_t>(i | 0x80));
		return U8(static_cast<uint8_t>(i));
	}
	// A 7-bit length and the bytes.
	CBytes& Str(const std::string& s)
	{
		return Varint(static_cast<uint32_t>(s.size())).Raw(s);
	}
	CBytes& Raw(const std::string& s)
	{
		m_Data.insert(m_Data.end(), s.begin(), s.end());
		return *this;
	}
	CBytes& Raw(const Bytes& b)
	{
		m_Data.insert(m_Data.end(), b.begin(), b.end());
		return *this;
	}

	operator const Bytes&() const
	{
		return m_Data;
	}
	const Bytes& Get() const
	{
		return m_Data;
	}

  private:
	Bytes m_Data;
};

struct tChild
{
	uint32_t iType;
	Bytes Body;
};

// Version 7 and 8: name, u32 data size, data, u32 child count, then type id and body per child.
inline Bytes Body7(const std::string& strName, const Bytes& Data, const std::vector<tChild>& Children = {})
{
	CBytes b;
	b.Str(strName).U32(static_cast<uint32_t>(Data.size())).Raw(Data).U32(static_cast<uint32_t>(Children.size()));
	for (const tChild& Child : Children)
		b.U32(Child.iType).Raw(Child.Body);
	return b;
}

// Version 6: u16 header size, name, header tail; u32 body size, u32 data size, data, body tail;
// u16 child count, then type id and body per child.
inline Bytes Body6(const std::string& strName, const Bytes& Data, const std::vector<tChild>& Children = {},
                   const std::string& strHeaderTail = "", const std::string& strBodyTail = "")
{
	CBytes Name;
	Name.Str(strName).Raw(strHeaderTail);
	CBytes b;
	b.U16(static_cast<uint16_t>(Name.Get().size())).Raw(Name);
	b.U32(static_cast<uint32_t>(4 + Data.size() + strBodyTail.size())).U32(static_cast<uint32_t>(Data.size()));
	b.Raw(Data).Raw(strBodyTail).U16(static_cast<uint16_t>(Children.size()));
	for (const tChild& Child : Children)
		b.U32(Child.iType).Raw(Child.Body);
	return b;
}

// Element data: the text as a string, then the map (7-bit count; per entry tag, key, payload).
// Entries here are string values only: tag 2.
inline Bytes ElementData(const std::string& strText,
                         const std::vector<std::pair<std::string, std::string>>& Attributes = {})
{
	CBytes b;
	b.Str(strText).Varint(static_cast<uint32_t>(Attributes.size()));
	for (const auto& [strKey, strValue] : Attributes)
		b.U8(2).Str(strKey).Str(strValue);
	return b;
}

// "HBF", mode 0xFF, the version (and the version 8 extra word), the root's type id and body.
inline Bytes PlainFile(uint32_t iVersion, const Bytes& RootBody, uint32_t iRootType = 0)
{
	CBytes b;
	b.Raw("HBF").U8(0xFF).U32(iVersion);
	if (iVersion == 8)
		b.U32(0x12345678);
	b.U32(iRootType).Raw(RootBody);
	return b;
}

// A stream over a copy of the bytes that lives as long as the stream.
class CByteStream
{
  public:
	explicit CByteStream(const Bytes& Data) : m_Data(Data)
	{
		m_pStream = Talvex3D::Strong<Talvex3D::CMemoryStream>::Adopt(
		    new Talvex3D::CMemoryStream(m_Data.data(), m_Data.size(), true, false));
	}
	explicit CByteStream(const std::string& strText) : CByteStream(Bytes(strText.begin(), strText.end()))
	{
	}
	CByteStream(const CByteStream&) = delete;
	CByteStream& operator=(const CByteStream&) = delete;
	Talvex3D::CMemoryStream* Get() const
	{
		return m_pStream;
	}
	operator Talvex3D::Stream*() const
	{
		return m_pStream;
	}

  private:
	Bytes m_Data;
	Talvex3D::Strong<Talvex3D::CMemoryStream> m_pStream;
};

} // namespace DocumentBytes

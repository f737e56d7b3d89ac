#include "quicktime/mov/file_reader.h"

#include <cstring>

namespace mov {

std::shared_ptr<DiskFileReader> DiskFileReader::Open(const std::string& path)
{
    auto reader = std::make_shared<DiskFileReader>();
    reader->m_stream.open(path, std::ios::in | std::ios::binary);
    if (!reader->m_stream.is_open())
        return nullptr;
    reader->m_stream.seekg(0, std::ios::end);
    const std::streamoff end = reader->m_stream.tellg();
    if (end < 0)
        return nullptr;
    reader->m_cbSize = uint64_t(end);
    return reader;
}

bool DiskFileReader::ReadAt(uint64_t offset, void* buffer, size_t count)
{
    if (offset > m_cbSize || count > m_cbSize - offset)
        return false;
    if (count == 0)
        return true;
    std::lock_guard<std::mutex> hold(m_lock);
    m_stream.clear();
    m_stream.seekg(std::streamoff(offset), std::ios::beg);
    m_stream.read(static_cast<char*>(buffer), std::streamsize(count));
    return m_stream.gcount() == std::streamsize(count);
}

bool MemoryFileReader::ReadAt(uint64_t offset, void* buffer, size_t count)
{
    if (offset > m_bytes.size() || count > m_bytes.size() - offset)
        return false;
    if (count)
        std::memcpy(buffer, m_bytes.data() + offset, count);
    return true;
}

} // namespace mov

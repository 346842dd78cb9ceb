#include "FileBytes.h"

#include <QFile>

#include <sys/mman.h>

FileBytes::FileBytes(QFile &file)
{
    const qint64 size = file.size();
    if (size > 0) {
        m_length = size_t(size) + hugePage;
        void *memory = mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED)
            m_memory = memory;
    }
    if (!m_memory) {
        m_bytes = file.readAll();
        return;
    }
    // Huge pages must start on their own boundary.
    const auto start = (quintptr(m_memory) + hugePage - 1) & ~quintptr(hugePage - 1);
    char *data = reinterpret_cast<char *>(start);
    madvise(data, size_t(size), MADV_HUGEPAGE);
    qint64 read = 0;
    while (read < size) {
        const qint64 got = file.read(data + read, size - read);
        if (got <= 0)
            break;
        read += got;
    }
    m_bytes = QByteArray::fromRawData(data, read);
}

FileBytes::~FileBytes()
{
    if (m_memory)
        munmap(m_memory, m_length);
}

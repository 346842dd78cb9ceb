#pragma once

#include <QByteArray>

class QFile;

// A whole file read once into memory of its size taken straight from the system, in huge pages
// where the system gives them on request. A .xls workbook of 65,535 customers is some 6 MB: in
// ordinary pages its reading costs one page fault per 4 KB, more than the copying itself.
class FileBytes
{
public:
    explicit FileBytes(QFile &file);
    ~FileBytes();
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    // Valid while this object lives.
    const QByteArray &bytes() const { return m_bytes; }

private:
    static constexpr size_t hugePage = 2 * 1024 * 1024;

    void *m_memory = nullptr;
    size_t m_length = 0;
    QByteArray m_bytes;
};

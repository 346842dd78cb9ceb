#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>

#include <optional>

// The records of a BIFF5 or BIFF8 workbook stream (the "Workbook" or "Book" stream of a .xls
// file), read where they lie. Every size written inside a record is checked against the bytes
// that hold it; what does not fit throws BiffDamaged.
namespace biff {

struct BiffDamaged
{
};

struct Record
{
    quint16 type;
    QByteArrayView body;
    qsizetype next; // where the record after it begins
};

// The record at `at`; none at the stream's end. Throws for a record running past it.
std::optional<Record> recordAt(QByteArrayView stream, qsizetype at);

// Little-endian fields of a record body, checked against its size.
quint8 u8(QByteArrayView body, qsizetype at);
quint16 u16(QByteArrayView body, qsizetype at);
quint32 u32(QByteArrayView body, qsizetype at);
double f64(QByteArrayView body, qsizetype at);

// The bytes of a record and of the CONTINUE records after it, read as one run. Fields may cross
// from one record into the next; the characters of a string go on after one option byte that says
// how wide they are from there. Positions count in that run.
class ContinuedBytes
{
public:
    ContinuedBytes() = default;
    ContinuedBytes(QByteArrayView stream, const Record &first);

    qsizetype size() const { return m_ends.isEmpty() ? 0 : m_ends.last(); }
    qsizetype position() const { return partStart(m_part) + m_at; }
    void seek(qsizetype position);

    quint8 u8();
    quint16 u16();
    quint32 u32();
    void skip(qsizetype count);

    // A BIFF8 string: its length (1 or 2 bytes), option flags, the counts of formatting runs and
    // extra data when the flags announce them, the characters (Latin-1 bytes or UTF-16), the
    // runs and the extra data. The characters are appended to `text`; skipped without one.
    void readUnicodeString(int lengthSize, QString *text);

private:
    qsizetype partStart(qsizetype part) const { return part == 0 ? 0 : m_ends[part - 1]; }
    void nextPart();

    QVarLengthArray<QByteArrayView, 4> m_parts;
    QVarLengthArray<qsizetype, 4> m_ends; // where each part ends in the run
    qsizetype m_part = 0;
    qsizetype m_at = 0; // within the current part
};

// The characters of a BIFF5 string within one record body: its length (1 or 2 bytes) at `at`,
// then one byte per character in the workbook's code page.
QByteArrayView byteString(QByteArrayView body, qsizetype at, int lengthSize);

// A BIFF8 string held within one record body, at `at`: where its characters begin, how many there
// are and whether they are two bytes wide. Throws when they run past the body.
struct StringInRecord
{
    qsizetype start;
    qsizetype count;
    bool wide;
};
StringInRecord unicodeString(QByteArrayView body, qsizetype at, int lengthSize);
void appendUnicodeString(QByteArrayView body, qsizetype at, int lengthSize, QString &text);

} // namespace biff

#include "BiffRecords.h"

#include <QtEndian>

#include <algorithm>
#include <bit>

namespace biff {

namespace {

constexpr quint16 recordContinue = 0x003C;

void need(QByteArrayView body, qsizetype at, qsizetype size)
{
    if (at < 0 || size < 0 || at + size > body.size())
        throw BiffDamaged();
}

// Appends `count` characters of a string, one byte each (the code points U+0000 to U+00FF) or
// UTF-16 little-endian.
void appendCharacters(const char *data, qsizetype count, bool wide, QString &text)
{
    if (!wide) {
        text.append(QLatin1StringView(data, count));
        return;
    }
    const qsizetype start = text.size();
    text.resize(start + count);
    qFromLittleEndian<char16_t>(data, count, text.data() + start);
}

} // namespace

std::optional<Record> recordAt(QByteArrayView stream, qsizetype at)
{
    if (at + 4 > stream.size())
        return std::nullopt;
    const quint16 length = u16(stream, at + 2);
    need(stream, at + 4, length);
    return Record{u16(stream, at), stream.sliced(at + 4, length), at + 4 + length};
}

quint8 u8(QByteArrayView body, qsizetype at)
{
    need(body, at, 1);
    return quint8(body[at]);
}

quint16 u16(QByteArrayView body, qsizetype at)
{
    need(body, at, 2);
    return qFromLittleEndian<quint16>(body.data() + at);
}

quint32 u32(QByteArrayView body, qsizetype at)
{
    need(body, at, 4);
    return qFromLittleEndian<quint32>(body.data() + at);
}

double f64(QByteArrayView body, qsizetype at)
{
    need(body, at, 8);
    return std::bit_cast<double>(qFromLittleEndian<quint64>(body.data() + at));
}

QByteArrayView byteString(QByteArrayView body, qsizetype at, int lengthSize)
{
    const qsizetype count = lengthSize == 2 ? u16(body, at) : u8(body, at);
    need(body, at + lengthSize, count);
    return body.sliced(at + lengthSize, count);
}

StringInRecord unicodeString(QByteArrayView body, qsizetype at, int lengthSize)
{
    const qsizetype count = lengthSize == 2 ? u16(body, at) : u8(body, at);
    const quint8 flags = u8(body, at + lengthSize);
    qsizetype start = at + lengthSize + 1;
    if (flags & 0x08)
        start += 2; // the count of formatting runs, which follow the characters
    if (flags & 0x04)
        start += 4; // the size of the extra data
    const bool wide = flags & 0x01;
    need(body, start, count * (wide ? 2 : 1));
    return {start, count, wide};
}

void appendUnicodeString(QByteArrayView body, qsizetype at, int lengthSize, QString &text)
{
    const StringInRecord string = unicodeString(body, at, lengthSize);
    appendCharacters(body.data() + string.start, string.count, string.wide, text);
}

ContinuedBytes::ContinuedBytes(QByteArrayView stream, const Record &first)
{
    m_parts.append(first.body);
    m_ends.append(first.body.size());
    for (std::optional<Record> record = recordAt(stream, first.next); record && record->type == recordContinue;
         record = recordAt(stream, record->next)) {
        m_parts.append(record->body);
        m_ends.append(size() + record->body.size());
    }
}

void ContinuedBytes::seek(qsizetype position)
{
    if (position < 0 || position > size())
        throw BiffDamaged();
    m_part = std::upper_bound(m_ends.cbegin(), m_ends.cend(), position) - m_ends.cbegin();
    if (m_part == m_ends.size())
        --m_part; // the end of the last part
    m_at = position - partStart(m_part);
}

void ContinuedBytes::nextPart()
{
    if (m_part + 1 >= m_parts.size())
        throw BiffDamaged();
    ++m_part;
    m_at = 0;
}

quint8 ContinuedBytes::u8()
{
    while (m_at == m_parts[m_part].size())
        nextPart();
    return quint8(m_parts[m_part][m_at++]);
}

quint16 ContinuedBytes::u16()
{
    const quint16 low = u8();
    return quint16(low | u8() << 8);
}

quint32 ContinuedBytes::u32()
{
    const quint32 low = u16();
    return low | quint32(u16()) << 16;
}

void ContinuedBytes::skip(qsizetype count)
{
    while (count > 0) {
        while (m_at == m_parts[m_part].size())
            nextPart();
        const qsizetype taken = qMin(count, m_parts[m_part].size() - m_at);
        m_at += taken;
        count -= taken;
    }
}

void ContinuedBytes::readUnicodeString(int lengthSize, QString *text)
{
    qsizetype count = lengthSize == 2 ? u16() : u8();
    quint8 flags = u8();
    const qsizetype runs = (flags & 0x08) ? u16() : 0;
    const qsizetype extra = (flags & 0x04) ? qsizetype(u32()) : 0;
    while (count > 0) {
        if (m_at == m_parts[m_part].size()) {
            nextPart();
            flags = u8();
        }
        const QByteArrayView part = m_parts[m_part];
        const qsizetype width = (flags & 0x01) ? 2 : 1;
        const qsizetype taken = qMin(count, (part.size() - m_at) / width);
        if (taken == 0)
            throw BiffDamaged(); // a character cut in two
        if (text)
            appendCharacters(part.data() + m_at, taken, width == 2, *text);
        m_at += taken * width;
        count -= taken;
    }
    skip(4 * runs + extra);
}

} // namespace biff

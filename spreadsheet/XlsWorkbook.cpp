#include "XlsWorkbook.h"

#include "BiffRecords.h"
#include "CompoundFile.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <optional>

using namespace biff;

namespace {

// The workbook globals' records this reader needs.
constexpr quint16 recordBof = 0x0809;
constexpr quint16 recordEof = 0x000A;
constexpr quint16 recordFilePass = 0x002F;
constexpr quint16 recordCodePage = 0x0042;
constexpr quint16 recordDateMode = 0x0022;
constexpr quint16 recordWindow1 = 0x003D;
constexpr quint16 recordBoundSheet = 0x0085;
constexpr quint16 recordFormat = 0x041E;
constexpr quint16 recordXf = 0x00E0;
constexpr quint16 recordSst = 0x00FC;
// A sheet's.
constexpr quint16 recordDimension = 0x0200;
constexpr quint16 recordBlank = 0x0201;
constexpr quint16 recordMulBlank = 0x00BE;
constexpr quint16 recordLabelSst = 0x00FD;
constexpr quint16 recordLabel = 0x0204;
constexpr quint16 recordRString = 0x00D6;
constexpr quint16 recordNumber = 0x0203;
constexpr quint16 recordRk = 0x027E;
constexpr quint16 recordMulRk = 0x00BD;
constexpr quint16 recordBoolErr = 0x0205;
constexpr quint16 recordFormula = 0x0006;
constexpr quint16 recordString = 0x0207;

constexpr quint8 sheetTypeWorksheet = 0;
constexpr quint32 rowsPerSheet = 65536;
constexpr quint32 noText = 0xFFFFFFFF;
constexpr std::size_t noCell = SIZE_MAX;

using Cell = XlsWorkbook::Cell;
using CellKind = XlsWorkbook::CellKind;

// A number packed into 30 bits: an integer or the high bits of a double, either of them perhaps
// a hundredth of the value.
double rkValue(quint32 rk)
{
    const double value = (rk & 0x02) ? double(qint32(rk) >> 2)
                                     : std::bit_cast<double>(quint64(rk & 0xFFFFFFFC) << 32);
    return (rk & 0x01) ? value / 100 : value;
}

QString errorText(quint8 code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A:
    default: return QStringLiteral("#N/A");
    }
}

// The texts of a BIFF5 workbook are bytes in the code page its CODEPAGE record names.
QStringDecoder decoderFor(quint16 codePage)
{
    QByteArray name;
    switch (codePage) {
    case 367: name = "US-ASCII"; break;
    case 932: name = "Shift_JIS"; break;
    case 936: name = "GB18030"; break; // GBK, which GB18030 contains
    case 949: name = "windows-949"; break;
    case 950: name = "Big5"; break;
    case 10000:
    case 32768: name = "macintosh"; break;
    case 32769: name = "windows-1252"; break;
    case 65001: name = "UTF-8"; break;
    default: name = (codePage >= 1250 && codePage <= 1258 ? "windows-" : "cp") + QByteArray::number(codePage); break;
    }
    QStringDecoder decoder(name.constData());
    return decoder.isValid() ? std::move(decoder) : QStringDecoder(QStringDecoder::Latin1);
}

struct Globals
{
    bool biff8 = true;
    bool encrypted = false;
    int activeTab = 0;
    quint16 codePage = 1252;
    QList<quint8> sheetTypes; // one per sheet tab, in tab order
    QList<quint32> sheetOffsets; // where each sheet's records begin in the stream
    QHash<quint16, QString> formatCodes; // the workbook's own number formats, by id
    QList<quint16> xfFormats; // the number format of each XF record
};

} // namespace

// What the workbook stream's records say, read in one pass over the globals and one or two over
// sheets. Only the active sheet's cells are kept.
class XlsWorkbook::Reader
{
public:
    Reader(XlsWorkbook &book, QByteArrayView stream)
        : m_book(book)
        , m_stream(stream)
    {
    }

    Globals readGlobals()
    {
        const std::optional<Record> bof = recordAt(m_stream, 0);
        if (!bof || bof->type != recordBof)
            throw BiffDamaged();
        m_globals.biff8 = u16(bof->body, 0) >= 0x0600;
        bool window1Seen = false;
        for (std::optional<Record> record = recordAt(m_stream, bof->next); record;
             record = recordAt(m_stream, record->next)) {
            const QByteArrayView body = record->body;
            switch (record->type) {
            case recordEof: return m_globals;
            case recordFilePass: m_globals.encrypted = true; return m_globals;
            case recordCodePage: m_globals.codePage = u16(body, 0); break;
            case recordDateMode: m_book.m_date1904 = u16(body, 0) == 1; break;
            case recordWindow1:
                if (!window1Seen)
                    m_globals.activeTab = u16(body, 10);
                window1Seen = true;
                break;
            case recordBoundSheet:
                m_globals.sheetOffsets.append(u32(body, 0));
                m_globals.sheetTypes.append(u8(body, 5));
                break;
            case recordFormat: {
                QString code;
                if (m_globals.biff8)
                    appendUnicodeString(body, 2, 2, code);
                else
                    code = decoded(byteString(body, 2, 1));
                m_globals.formatCodes.insert(u16(body, 0), code);
                break;
            }
            case recordXf: m_globals.xfFormats.append(u16(body, 2)); break;
            case recordSst: readSharedStrings(*record); break;
            default: break;
            }
        }
        return m_globals;
    }

    // The sheet's used rows, from its first row holding a value to its last row, blank cells and
    // the sheet's own dimensions counted; its cells too when `keepCells`.
    int readSheet(quint32 offset, bool keepCells)
    {
        const std::optional<Record> bof = recordAt(m_stream, offset);
        if (!bof || bof->type != recordBof)
            throw BiffDamaged();
        m_keepCells = keepCells;
        m_firstUsedRow.reset();
        m_rowsEnd = 0;
        // A formula's cell whose text comes next, in a STRING record.
        std::size_t awaitingString = noCell;
        int depth = 1; // charts embedded in the sheet have records of their own within
        for (std::optional<Record> record = recordAt(m_stream, bof->next); record && depth > 0;
             record = recordAt(m_stream, record->next)) {
            const QByteArrayView body = record->body;
            if (record->type == recordBof)
                ++depth;
            else if (record->type == recordEof)
                --depth;
            if (depth != 1)
                continue;
            switch (record->type) {
            case recordDimension: {
                // The first row, the row after the last, the first column, the column after the last.
                const bool biff8 = m_globals.biff8;
                const quint32 first = biff8 ? u32(body, 0) : u16(body, 0);
                const quint32 end = biff8 ? u32(body, 4) : u16(body, 2);
                const quint16 columns = u16(body, biff8 ? 10 : 6) - u16(body, biff8 ? 8 : 4);
                if (end > rowsPerSheet)
                    throw BiffDamaged();
                m_rowsEnd = std::max(m_rowsEnd, end);
                // Room for the cells at once, as many as the dimensions say and the records left
                // can hold (a cell record has 14 bytes at least): no copying as the list grows.
                if (keepCells && end > first) {
                    const qsizetype left = (m_stream.size() - record->next) / 14;
                    m_book.m_cells.reserve(std::min(qsizetype(end - first) * columns, left));
                }
                break;
            }
            case recordBlank:
            case recordMulBlank: m_rowsEnd = std::max(m_rowsEnd, quint32(u16(body, 0)) + 1); break;
            case recordLabelSst: {
                const quint32 index = u32(body, 6);
                if (index >= m_sharedStrings)
                    throw BiffDamaged();
                add(body, CellKind::Text, 0, index);
                break;
            }
            case recordLabel:
            case recordRString: add(body, CellKind::Text, 0, keepCells ? text(body, 6) : noText); break;
            case recordNumber: add(body, CellKind::Number, f64(body, 6)); break;
            case recordRk: add(body, CellKind::Number, rkValue(u32(body, 6))); break;
            case recordMulRk: {
                // The row, the first column, then a format and a number per cell, then the last column.
                const quint16 row = u16(body, 0);
                const quint16 first = u16(body, 2);
                for (qsizetype at = 4, column = first; at + 6 <= body.size() - 2; at += 6, ++column)
                    add(row, quint16(column), u16(body, at), CellKind::Number, rkValue(u32(body, at + 2)));
                break;
            }
            case recordBoolErr:
                add(body, u8(body, 7) ? CellKind::Error : CellKind::Boolean, u8(body, 6));
                break;
            case recordFormula:
                awaitingString = noCell;
                if (u16(body, 12) != 0xFFFF) {
                    add(body, CellKind::Number, f64(body, 6));
                } else {
                    // The result held where a number would be: its kind, then a truth value or an
                    // error code. A text result follows in a STRING record.
                    switch (u8(body, 6)) {
                    case 0:
                        add(body, CellKind::Text, 0, noText);
                        if (keepCells)
                            awaitingString = m_book.m_cells.size() - 1;
                        break;
                    case 1: add(body, CellKind::Boolean, u8(body, 8)); break;
                    case 2: add(body, CellKind::Error, u8(body, 8)); break;
                    case 3: add(body, CellKind::Text, 0, keepCells ? storeText({}) : noText); break;
                    default: break;
                    }
                }
                break;
            case recordString:
                if (awaitingString != noCell)
                    m_book.m_cells[awaitingString].text = text(body, 0);
                awaitingString = noCell;
                break;
            default: break;
            }
        }
        if (!m_firstUsedRow)
            return 1;
        return int(m_rowsEnd - *m_firstUsedRow);
    }

private:
    QString decoded(QByteArrayView bytes)
    {
        if (!m_decoder)
            m_decoder = decoderFor(m_globals.codePage);
        return m_decoder->decode(bytes);
    }

    quint32 storeText(QStringView text)
    {
        m_book.m_texts.append(text);
        m_book.m_textEnds.push_back(m_book.m_texts.size());
        return quint32(m_book.m_textEnds.size() - 1);
    }

    // A cell's string at `at` of its record, stored among the texts.
    quint32 text(QByteArrayView body, qsizetype at)
    {
        if (!m_globals.biff8)
            return storeText(decoded(byteString(body, at, 2)));
        appendUnicodeString(body, at, 2, m_book.m_texts);
        m_book.m_textEnds.push_back(m_book.m_texts.size());
        return quint32(m_book.m_textEnds.size() - 1);
    }

    // The shared string table runs on in CONTINUE records; its strings are stored first, so a
    // cell's index into it is its index among the texts.
    void readSharedStrings(const Record &table)
    {
        ContinuedBytes bytes(m_stream, table);
        bytes.skip(4);
        const quint32 count = bytes.u32();
        // Every string takes three bytes at least; every character one.
        m_book.m_textEnds.reserve(std::min<qsizetype>(count, bytes.remaining() / 3));
        m_book.m_texts.reserve(bytes.remaining());
        for (quint32 i = 0; i < count; ++i) {
            bytes.appendUnicodeString(2, m_book.m_texts);
            m_book.m_textEnds.push_back(m_book.m_texts.size());
        }
        m_sharedStrings = count;
    }

    // A cell record begins with its row, its column and its XF record.
    void add(QByteArrayView body, CellKind kind, double number, quint32 text = noText)
    {
        add(u16(body, 0), u16(body, 2), u16(body, 4), kind, number, text);
    }

    void add(quint16 row, quint16 column, quint16 format, CellKind kind, double number, quint32 text = noText)
    {
        m_firstUsedRow = std::min<quint32>(m_firstUsedRow.value_or(row), row);
        m_rowsEnd = std::max(m_rowsEnd, quint32(row) + 1);
        if (m_keepCells)
            m_book.m_cells.push_back({row, column, kind, format, number, text});
    }

    XlsWorkbook &m_book;
    const QByteArrayView m_stream;
    Globals m_globals;
    std::optional<QStringDecoder> m_decoder;
    quint32 m_sharedStrings = 0;
    bool m_keepCells = false;
    std::optional<quint32> m_firstUsedRow;
    quint32 m_rowsEnd = 0;
};

namespace {

bool before(const Cell &a, const Cell &b)
{
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

bool sameCell(const Cell &a, const Cell &b)
{
    return a.row == b.row && a.column == b.column;
}

} // namespace

XlsWorkbook::XlsWorkbook(const QString &path, const CompoundFile &file)
    : m_path(path)
{
    QByteArray book = file.stream(QStringLiteral("Workbook"));
    if (book.isEmpty())
        book = file.stream(QStringLiteral("Book"));
    try {
        Reader reader(*this, book);
        const Globals globals = reader.readGlobals();
        if (globals.encrypted)
            throw SpreadsheetError::encrypted(path);
        const qsizetype worksheets = globals.sheetTypes.count(sheetTypeWorksheet);
        if (worksheets == 0)
            throw SpreadsheetError::damaged(path);
        const int activeTab = globals.activeTab < globals.sheetTypes.size() ? globals.activeTab : 0;
        if (globals.sheetTypes.at(activeTab) != sheetTypeWorksheet)
            throw SpreadsheetError::activeSheetIsNoWorksheet(path);
        const qsizetype firstWorksheet = globals.sheetTypes.indexOf(sheetTypeWorksheet);
        if (firstWorksheet != activeTab)
            m_usedRowCount = reader.readSheet(globals.sheetOffsets.at(firstWorksheet), false);
        const int activeRows = reader.readSheet(globals.sheetOffsets.at(activeTab), true);
        if (firstWorksheet == activeTab)
            m_usedRowCount = activeRows;

        m_formatKinds.reserve(globals.xfFormats.size());
        for (quint16 format : globals.xfFormats)
            m_formatKinds.append(celltext::dateKindOfFormat(format, globals.formatCodes.value(format)));
    } catch (const BiffDamaged &) {
        throw SpreadsheetError::damaged(path);
    }

    // Writers put a sheet's cells in order; a cell written twice keeps its last value.
    if (!std::is_sorted(m_cells.cbegin(), m_cells.cend(), before))
        std::stable_sort(m_cells.begin(), m_cells.end(), before);
    const auto last = std::unique(m_cells.rbegin(), m_cells.rend(), sameCell);
    m_cells.erase(m_cells.begin(), last.base());
}

XlsWorkbook::~XlsWorkbook() = default;

const XlsWorkbook::Cell *XlsWorkbook::find(quint32 row, quint16 column)
{
    const Cell wanted{row, column, CellKind::Text, 0, 0, noText};
    if (m_hint < m_cells.size() && sameCell(m_cells[m_hint], wanted))
        return &m_cells[m_hint++];
    const auto found = std::lower_bound(m_cells.cbegin(), m_cells.cend(), wanted, before);
    if (found == m_cells.cend() || !sameCell(*found, wanted))
        return nullptr;
    m_hint = std::size_t(found - m_cells.cbegin()) + 1;
    return &*found;
}

QString XlsWorkbook::cellText(int row, int column)
{
    if (row < 1 || column < 1 || unsigned(row) > rowsPerSheet || column > 0xFFFF)
        return {};
    const Cell *cell = find(quint32(row - 1), quint16(column - 1));
    if (!cell)
        return {};
    switch (cell->kind) {
    case CellKind::Text: {
        if (cell->text >= m_textEnds.size())
            return {};
        const qsizetype start = cell->text == 0 ? 0 : m_textEnds[cell->text - 1];
        return m_texts.mid(start, m_textEnds[cell->text] - start);
    }
    case CellKind::Number: {
        const auto kind = cell->format < m_formatKinds.size() ? m_formatKinds.at(cell->format) : celltext::DateKind::None;
        return kind == celltext::DateKind::None ? celltext::numberText(cell->number)
                                                : celltext::serialDateText(cell->number, kind, m_date1904);
    }
    case CellKind::Boolean: return cell->number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case CellKind::Error: return errorText(quint8(cell->number));
    }
    return {};
}

void XlsWorkbook::close()
{
    m_cells = {};
    m_textEnds = {};
    m_texts = {};
}

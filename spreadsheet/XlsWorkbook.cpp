#include "XlsWorkbook.h"

#include "CompoundFile.h"
#include "FileBytes.h"

#include <QHash>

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
// A sheet's records.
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
constexpr std::size_t noCell = SIZE_MAX;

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
    bool encrypted = false;
    int activeTab = 0;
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
    explicit Reader(XlsWorkbook &book)
        : m_book(book)
        , m_stream(book.m_stream)
    {
    }

    Globals readGlobals()
    {
        const std::optional<Record> bof = recordAt(m_stream, 0);
        if (!bof || bof->type != recordBof)
            throw BiffDamaged();
        m_book.m_biff8 = u16(bof->body, 0) >= 0x0600;
        bool window1Seen = false;
        for (std::optional<Record> record = recordAt(m_stream, bof->next); record;
             record = recordAt(m_stream, record->next)) {
            const QByteArrayView body = record->body;
            switch (record->type) {
            case recordEof: return m_globals;
            case recordFilePass: m_globals.encrypted = true; return m_globals;
            case recordCodePage:
                if (!m_book.m_biff8)
                    m_book.m_decoder = decoderFor(u16(body, 0));
                break;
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
                if (m_book.m_biff8)
                    appendUnicodeString(body, 2, 2, code);
                else
                    code = m_book.decoded(byteString(body, 2, 1));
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
        const bool biff8 = m_book.m_biff8;
        m_keepCells = keepCells;
        m_firstUsedRow.reset();
        m_rowsEnd = 0;
        // A formula's cell whose text comes next, in a STRING record.
        std::size_t awaitingString = noCell;
        int depth = 1; // charts embedded in the sheet have records of their own within
        for (std::optional<Record> record = recordAt(m_stream, bof->next); record && depth > 0;
             record = recordAt(m_stream, record->next)) {
            const QByteArrayView body = record->body;
            const auto at = quint32(record->body.data() - m_stream.data() - 4);
            if (record->type == recordBof)
                ++depth;
            else if (record->type == recordEof)
                --depth;
            if (depth != 1)
                continue;
            switch (record->type) {
            case recordDimension: {
                // The first row, the row after the last, the first column, the column after the last.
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
                if (index >= m_book.m_sharedStringStarts.size())
                    throw BiffDamaged();
                add(body, {.kind = CellKind::SharedString, .at = index});
                break;
            }
            case recordLabel:
            case recordRString:
                checkText(body, 6);
                add(body, {.kind = CellKind::Text, .textAt = 6, .at = at});
                break;
            case recordNumber: add(body, {.kind = CellKind::Number, .number = f64(body, 6)}); break;
            case recordRk: add(body, {.kind = CellKind::Number, .number = rkValue(u32(body, 6))}); break;
            case recordMulRk: {
                // The row, the first column, then a format and a number per cell, then the last column.
                const quint16 row = u16(body, 0);
                const quint16 first = u16(body, 2);
                for (qsizetype at = 4, column = first; at + 6 <= body.size() - 2; at += 6, ++column) {
                    add(row, quint16(column), u16(body, at),
                        {.kind = CellKind::Number, .number = rkValue(u32(body, at + 2))});
                }
                break;
            }
            case recordBoolErr:
                add(body, {.kind = u8(body, 7) ? CellKind::Error : CellKind::Boolean, .number = double(u8(body, 6))});
                break;
            case recordFormula:
                awaitingString = noCell;
                if (u16(body, 12) != 0xFFFF) {
                    add(body, {.kind = CellKind::Number, .number = f64(body, 6)});
                } else {
                    // The result held where a number would be: its kind, then a truth value or an
                    // error code. A text result follows in a STRING record.
                    switch (u8(body, 6)) {
                    case 0:
                        add(body, {.kind = CellKind::Empty, .number = 0});
                        if (keepCells)
                            awaitingString = m_book.m_cells.size() - 1;
                        break;
                    case 1: add(body, {.kind = CellKind::Boolean, .number = double(u8(body, 8))}); break;
                    case 2: add(body, {.kind = CellKind::Error, .number = double(u8(body, 8))}); break;
                    case 3: add(body, {.kind = CellKind::Empty, .number = 0}); break;
                    default: break;
                    }
                }
                break;
            case recordString:
                if (awaitingString != noCell) {
                    checkText(body, 0);
                    Cell &cell = m_book.m_cells[awaitingString];
                    cell.kind = CellKind::Text;
                    cell.textAt = 0;
                    cell.at = at;
                }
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
    // A cell's string, which is read again when the cell is: it must fit in its record.
    void checkText(QByteArrayView body, qsizetype at) const
    {
        if (m_book.m_biff8)
            unicodeString(body, at, 2);
        else
            byteString(body, at, 2);
    }

    // The shared string table runs on in CONTINUE records. Each string is found here and read
    // when a cell asks for it.
    void readSharedStrings(const Record &table)
    {
        ContinuedBytes &strings = m_book.m_sharedStrings;
        strings = ContinuedBytes(m_stream, table);
        strings.skip(4);
        const quint32 count = strings.u32();
        auto &starts = m_book.m_sharedStringStarts;
        starts.clear();
        // Every string takes three bytes at least.
        starts.reserve(std::min<qsizetype>(count, strings.size() / 3));
        for (quint32 i = 0; i < count; ++i) {
            starts.push_back(quint32(strings.position()));
            strings.readUnicodeString(2, nullptr);
        }
    }

    // A cell record begins with its row, its column and its XF record.
    void add(QByteArrayView body, Cell value) { add(u16(body, 0), u16(body, 2), u16(body, 4), value); }

    void add(quint16 row, quint16 column, quint16 format, Cell value)
    {
        m_firstUsedRow = std::min<quint32>(m_firstUsedRow.value_or(row), row);
        m_rowsEnd = std::max(m_rowsEnd, quint32(row) + 1);
        if (!m_keepCells)
            return;
        value.row = row;
        value.column = column;
        value.format = format;
        m_book.m_cells.push_back(value);
    }

    XlsWorkbook &m_book;
    const QByteArrayView m_stream;
    Globals m_globals;
    bool m_keepCells = false;
    std::optional<quint32> m_firstUsedRow;
    quint32 m_rowsEnd = 0;
};

XlsWorkbook::XlsWorkbook(const QString &path, const CompoundFile &compound, std::unique_ptr<FileBytes> file)
    : m_path(path)
    , m_file(std::move(file))
    , m_decoder(decoderFor(1252))
{
    m_stream = compound.stream(QStringLiteral("Workbook"));
    if (m_stream.isEmpty())
        m_stream = compound.stream(QStringLiteral("Book"));
    try {
        Reader reader(*this);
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
    const auto before = [](const Cell &a, const Cell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    };
    const auto same = [](const Cell &a, const Cell &b) { return a.row == b.row && a.column == b.column; };
    if (!std::is_sorted(m_cells.cbegin(), m_cells.cend(), before))
        std::stable_sort(m_cells.begin(), m_cells.end(), before);
    const auto last = std::unique(m_cells.rbegin(), m_cells.rend(), same);
    m_cells.erase(m_cells.begin(), last.base());
}

XlsWorkbook::~XlsWorkbook() = default;

const XlsWorkbook::Cell *XlsWorkbook::find(quint16 row, quint16 column)
{
    const auto key = [](const Cell &cell) { return quint32(cell.row) << 16 | cell.column; };
    const quint32 wanted = quint32(row) << 16 | column;
    if (m_hint < m_cells.size() && key(m_cells[m_hint]) == wanted)
        return &m_cells[m_hint++];
    const auto found = std::partition_point(m_cells.cbegin(), m_cells.cend(),
                                            [&](const Cell &cell) { return key(cell) < wanted; });
    if (found == m_cells.cend() || key(*found) != wanted)
        return nullptr;
    m_hint = std::size_t(found - m_cells.cbegin()) + 1;
    return &*found;
}

QString XlsWorkbook::cellText(int row, int column)
{
    if (row < 1 || column < 1 || row > int(rowsPerSheet) || column > 0x10000)
        return {};
    const Cell *cell = find(quint16(row - 1), quint16(column - 1));
    if (!cell)
        return {};
    try {
        return text(*cell);
    } catch (const BiffDamaged &) {
        throw SpreadsheetError::damaged(m_path);
    }
}

QString XlsWorkbook::text(const Cell &cell)
{
    QString text;
    switch (cell.kind) {
    case CellKind::SharedString:
        m_sharedStrings.seek(m_sharedStringStarts.at(cell.at));
        m_sharedStrings.readUnicodeString(2, &text);
        return text;
    case CellKind::Text: {
        const QByteArrayView body = recordAt(m_stream, cell.at)->body;
        if (!m_biff8)
            return decoded(byteString(body, cell.textAt, 2));
        appendUnicodeString(body, cell.textAt, 2, text);
        return text;
    }
    case CellKind::Empty: return text;
    case CellKind::Number: {
        const auto kind = cell.format < m_formatKinds.size() ? m_formatKinds.at(cell.format) : celltext::DateKind::None;
        return kind == celltext::DateKind::None ? celltext::numberText(cell.number)
                                                : celltext::serialDateText(cell.number, kind, m_date1904);
    }
    case CellKind::Boolean: return cell.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case CellKind::Error: return errorText(quint8(cell.number));
    }
    return text;
}

QString XlsWorkbook::decoded(QByteArrayView bytes)
{
    // Each text on its own: a damaged one may end within a character.
    m_decoder.resetState();
    return m_decoder.decode(bytes);
}

void XlsWorkbook::close()
{
    m_cells = {};
    m_sharedStrings = {};
    m_sharedStringStarts = {};
    m_stream = {};
    m_file.reset();
}

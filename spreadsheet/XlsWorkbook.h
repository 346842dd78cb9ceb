#pragma once

#include "BiffRecords.h"
#include "CellText.h"
#include "Workbook.h"

#include <QList>
#include <QStringDecoder>

#include <memory>
#include <vector>

class CompoundFile;
class FileBytes;

// A .xls workbook (BIFF5 or BIFF8 in a compound file). Opening it reads where each cell of the
// active sheet is and what kind of value it holds; a cell's text is made from the workbook stream
// only when asked for, so the file's bytes stay with the workbook until it is closed.
class XlsWorkbook final : public Workbook
{
public:
    // `file` holds the bytes `compound` was read from. Throws SpreadsheetError.
    XlsWorkbook(const QString &path, const CompoundFile &compound, std::unique_ptr<FileBytes> file);
    ~XlsWorkbook() override;

    int usedRowCount() const override { return m_usedRowCount; }
    QString cellText(int row, int column) override;
    void close() override;

private:
    class Reader;

    enum class CellKind : quint8 {
        SharedString, // the index of a string of the shared string table
        Text, // a string within the record at a place of the stream
        Empty, // a formula's empty text
        Number,
        Boolean,
        Error,
    };
    struct Cell
    {
        quint16 row = 0; // from 0
        quint16 column = 0;
        quint16 format = 0; // the cell's XF record, which names its number format
        CellKind kind = CellKind::Empty;
        quint8 textAt = 0; // a Text's place within its record
        union {
            double number; // a Number's value; a Boolean's or an Error's code
            quint32 at; // a SharedString's index; where a Text's record begins in the stream
        };
    };

    const Cell *find(quint16 row, quint16 column);
    QString text(const Cell &cell);
    QString decoded(QByteArrayView bytes);

    QString m_path;
    std::unique_ptr<FileBytes> m_file;
    QByteArray m_stream; // the workbook stream, perhaps within m_file's bytes
    bool m_biff8 = true;
    bool m_date1904 = false;
    int m_usedRowCount = 1;
    std::vector<Cell> m_cells; // by row, then column
    std::size_t m_hint = 0; // where the last cell was found: rows are mostly read in order
    biff::ContinuedBytes m_sharedStrings;
    std::vector<quint32> m_sharedStringStarts; // in m_sharedStrings
    QList<celltext::DateKind> m_formatKinds; // by XF record
    QStringDecoder m_decoder; // the code page of a BIFF5 workbook's texts
};

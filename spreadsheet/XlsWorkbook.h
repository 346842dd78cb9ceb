#pragma once

#include "CellText.h"
#include "Workbook.h"

#include <QList>

#include <vector>

class CompoundFile;

// A .xls workbook (BIFF5 or BIFF8 in a compound file). The cells of the active sheet are read
// from the workbook stream at once, as compact values; each turns into text only when asked for.
class XlsWorkbook final : public Workbook
{
public:
    // Throws SpreadsheetError.
    XlsWorkbook(const QString &path, const CompoundFile &file);
    ~XlsWorkbook() override;

    int usedRowCount() const override { return m_usedRowCount; }
    QString cellText(int row, int column) override;
    void close() override;

    enum class CellKind : quint8 { Text, Number, Boolean, Error };
    struct Cell
    {
        quint32 row; // from 0
        quint16 column;
        CellKind kind;
        quint16 format; // the cell's XF record, which names its number format
        double number; // a Number's value; a Boolean's or an Error's code
        quint32 text; // a Text's index among m_textEnds
    };

private:
    class Reader;

    const Cell *find(quint32 row, quint16 column);

    QString m_path;
    int m_usedRowCount = 1;
    bool m_date1904 = false;
    std::vector<Cell> m_cells; // by row, then column
    std::size_t m_hint = 0; // where the last cell was found: rows are mostly read in order
    QString m_texts; // the texts of the shared string table and of the cells, one after the other
    std::vector<qsizetype> m_textEnds;
    QList<celltext::DateKind> m_formatKinds; // by XF record
};

#include "ServerSchema.h"

#include "Database.h"
#include "DatabaseError.h"
#include "DbLog.h"
#include "Statement.h"
#include "Transaction.h"

#include <QFile>
#include <QStringList>

static void loadSchemaResource()
{
    Q_INIT_RESOURCE(schema);
}

QString serverSchemaText()
{
    loadSchemaResource();
    QFile file(QStringLiteral(":/db/schema-postgres.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("The server's schema is missing from the program"));
    return QString::fromUtf8(file.readAll());
}

bool serverHasNoTables(Database &server)
{
    Statement tables(server, QStringLiteral("select count(*) from information_schema.tables "
                                            "where table_schema = current_schema() "
                                            "and table_name in ('客户表', '邮件表', '发送情况', '设置')"));
    return tables.step() && tables.column(0).toLongLong() == 0;
}

QString createTablesQuestion(const DatabaseLocation &location)
{
    return QStringLiteral("数据库“%1”中还没有本程序的表。现在创建这些表吗？").arg(location.text());
}

void createServerTables(Database &server)
{
    const QString schema = serverSchemaText();
    Transaction transaction(server);
    execute(server, schema);
    transaction.commit();
}

void addMissingServerIndexes(Database &server)
{
    // As db/schema-postgres.sql makes them.
    const std::pair<QString, QString> indexes[] = {{QStringLiteral("客户表_客户名称"), QStringLiteral("客户名称")},
                                                   {QStringLiteral("客户表_电子邮件地址"), QStringLiteral("电子邮件地址")}};
    try {
        // One question on every open, so that an up-to-date database is never locked: the making
        // holds back the team's writes to the table. A table of the program always has its key's
        // index, so none at all means there is no table yet.
        Statement present(server, QStringLiteral("select indexname from pg_indexes "
                                                 "where schemaname = current_schema() and tablename = '客户表'"));
        QStringList names;
        while (present.step())
            names.append(present.column(0).toString());
        if (names.isEmpty())
            return;
        for (const auto &[name, column] : indexes) {
            if (!names.contains(name))
                execute(server, QStringLiteral("create index if not exists \"%1\" on \"客户表\" (\"%2\" collate \"C\")")
                                    .arg(name, column));
        }
    } catch (const DatabaseError &e) {
        qCInfo(dbLog) << "the customer indexes are not made:" << e.message();
    }
}

#pragma once

#include <QString>
#include <QStringList>

// Reads the command line into name=value lines; lookups ignore letter case.
class TqorParams
{
public:
    TqorParams();
    explicit TqorParams(const QStringList &arguments); // arguments after the program path

    void ReadParams(const QStringList &arguments);
    bool HasParam(const QString &aName) const;
    QString GetParam(const QString &aName) const;

    static void AddParam(const QString &argument, QStringList &list);

private:
    QStringList fParams;
};

TqorParams &getParams();
QString ParamValue(const QString &aName);

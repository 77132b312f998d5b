/*
 * Turns command-line arguments into name=value lines. Names are looked up ignoring letter case.
 * getParams builds one shared instance from the application's arguments on its first call.
 */
#include "qor_params.h"

#include <QCoreApplication>
#include <memory>

namespace {
QString NameOf(const QString &line)
{
    const int eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}
} // namespace

TqorParams::TqorParams()
{
    QStringList arguments = QCoreApplication::arguments();
    // The first entry is the program path, not a parameter.
    if (!arguments.isEmpty())
        arguments.removeFirst();
    ReadParams(arguments);
}

TqorParams::TqorParams(const QStringList &arguments)
{
    ReadParams(arguments);
}

void TqorParams::ReadParams(const QStringList &arguments)
{
    for (const QString &argument : arguments)
        AddParam(argument, fParams);
}

void TqorParams::AddParam(const QString &argument, QStringList &list)
{
    if (argument.isEmpty())
        return;
    QString rest = argument;
    if (rest.startsWith(QLatin1Char('-')) || rest.startsWith(QLatin1Char('/')) || rest.startsWith(QLatin1Char('\\')))
        rest.remove(0, 1);
    // A bare flag such as "-Verbose" becomes "Verbose=Verbose" and replaces an earlier line with
    // that name. Lines that contain "=" are always appended, so for duplicates GetParam returns
    // the first.
    if (!rest.contains(QLatin1Char('='))) {
        const QString line = rest + QLatin1Char('=') + rest;
        for (QString &existing : list) {
            if (NameOf(existing).compare(rest, Qt::CaseInsensitive) == 0) {
                existing = line;
                return;
            }
        }
        list.append(line);
        return;
    }
    list.append(rest);
}

bool TqorParams::HasParam(const QString &aName) const
{
    for (const QString &line : fParams) {
        // Matches either the part before "=" or the whole line, ignoring case.
        if (NameOf(line).compare(aName, Qt::CaseInsensitive) == 0 || line.compare(aName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString TqorParams::GetParam(const QString &aName) const
{
    for (const QString &line : fParams) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).compare(aName, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

TqorParams &getParams()
{
    // Created on first use, so the command line is read at that moment.
    static std::unique_ptr<TqorParams> params;
    if (!params)
        params = std::make_unique<TqorParams>();
    return *params;
}

QString ParamValue(const QString &aName)
{
    return getParams().GetParam(aName);
}

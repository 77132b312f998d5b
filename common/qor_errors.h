#pragma once

#include <QString>
#include <stdexcept>

// Errors carry a class name so the program log can say what kind of failure it was
// ("(X) <class>: <message>"), the way the log lines have always looked.
class EqorError : public std::runtime_error
{
public:
    explicit EqorError(const QString &message, const char *className = "EqorError")
        : std::runtime_error(message.toStdString()), FMessage(message), FClassName(className)
    {
    }
    QString Message() const { return FMessage; }
    QString ClassName() const { return QString::fromLatin1(FClassName); }

private:
    QString FMessage;
    const char *FClassName;
};

/*
 * Routes error messages either to a replaceable sink or, when no sink is set, to a critical
 * message box; ErrorText prefers an EqorError's own Message over the standard what() text.
 */
#include "tasks_errors.h"

#include "qor_errors.h"

#include <QMessageBox>

namespace {
TtasksErrorSink &sink()
{
    static TtasksErrorSink s;
    return s;
}
} // namespace

void SetErrorSink(TtasksErrorSink s)
{
    sink() = std::move(s);
}

QString ErrorText(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const EqorError *>(&error))
        return own->Message();
    return QString::fromUtf8(error.what());
}

void ShowErrorBox(QWidget *parent, const QString &message)
{
    if (sink()) {
        sink()(message);
        return;
    }
    QMessageBox::critical(parent, QStringLiteral("Vrila"), message);
}

/*
 * Turns a caught exception into the text the user sees and shows it in the program's error box.
 */
#include "tasks_errors.h"

#include "qor_errors.h"
#include "tasks_dialogs.h"

QString ErrorText(const std::exception &error)
{
    // An EqorError gives its own message; any other exception's what() is read as UTF-8.
    if (const auto *own = dynamic_cast<const EqorError *>(&error))
        return own->Message();
    return QString::fromUtf8(error.what());
}

void ShowErrorBox(QWidget *parent, const QString &message)
{
    tasks::dialogs::ShowError(parent, message);
}

#pragma once

#include <QObject>
#include <QString>
#include <exception>

class QWidget;

// The application's standard error box, shown through tasks::dialogs like everything the user sees.
void ShowErrorBox(QWidget *parent, const QString &message);
QString ErrorText(const std::exception &error);

// Runs one UI handler: an error ends the handler and is shown; it never reaches Qt's event loop.
template <typename F>
bool RunHandler(QWidget *parent, F &&handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception &error) {
        ShowErrorBox(parent, ErrorText(error));
    }
    return false;
}

// Runs a window's handler on a signal, the way every user action runs: an error ends it in the box.
template <typename Sender, typename Signal, typename Window>
void ConnectHandler(Sender *sender, Signal signal, Window *window, void (Window::*handler)())
{
    QObject::connect(sender, signal, window, [window, handler] { RunHandler(window, [&] { (window->*handler)(); }); });
}
